// The stand-in database server's side of the two-task protocol (ttcpeer's
// server loop with the stand-in's calls) fed arbitrary client bytes over
// the in-memory transport. Byte 0 picks the level the server speaks (2 to
// 5), whether it presents another platform's text, and whether it starts
// negotiated; the rest is a list of client turns, each a 2-byte length
// (most significant byte first) and that many bytes (the last turn takes what is left), handed over one by
// one as the server waits for input.
// The session's cursors work on an in-memory SQLite database of their own.
// Properties: the server comes back once the client's turns are read,
// serves no more calls than the turns hold bytes for (3 each), and what it
// sends starts with a message type of the protocol; every allocation is
// released (the leak sanitizer watches the replay).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "standin/standin.h"
#include "standin/standin_cursors.h"
#include "ttcpeer/ttcpeer.h"

namespace {

const std::vector<standin_user> &users() {
  static const std::vector<standin_user> seeded = standin_seed_users();
  return seeded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int level = 2 + (data[0] & 0x03);
  ttcpeer_link *link = ttcpeer_link_new(2048, 2048);
  ttcpeer_timeout(link, 50);
  standin_session session;
  standin_session_init(&session, nullptr, users(), "");
  std::string why;
  FUZZ_CHECK(standin_data_open(&session, ":memory:", &why) == 0);
  ttcpeer *peer = ttcpeer_new(level, 0, standin_handle, &session);
  ttcpeer_memory_limit(peer, STANDIN_CALL_MEMORY);
  if ((data[0] & 0x04) == 0) ttcpeer_require_negotiation(peer);
  if ((data[0] & 0x08) != 0) ttcpeer_platform(peer, standin_other_platform);
  ttcpeer_attach(link, TTCPEER_SERVER, ttcpeer_host(peer));

  size_t at = 1;
  size_t turns = 0;
  while (at < size) {
    size_t n = data[at++];
    if (at < size) n = (n << 8) | data[at++];
    if (n > size - at || turns == 63) n = size - at;
    ttcpeer_feed(link, data + at, n);
    at += n;
    ++turns;
  }
  ttcpeer_link_close(link);
  const int calls = ttcpeer_serve(peer);
  FUZZ_CHECK(calls >= 0 && static_cast<size_t>(calls) * 3 <= size);
  const std::vector<uint8_t> sent = ttcpeer_sent(link, TTCPEER_SERVER);
  if (!sent.empty()) {
    // Message 1 or 2 of the negotiation, a status, a row header, return
    // parameters, the bind I/O vector, a warning or an echo request.
    const uint8_t first = sent[0];
    FUZZ_CHECK(first == 1 || first == 2 || first == 4 || first == 6 || first == 8 || first == 11 ||
               first == 15 || first == 19);
  }
  ttcpeer_release(peer);
  standin_data_close(&session);
  ttcpeer_link_free(link);
  return 0;
}
