// The stand-in database server's object calls fed arbitrary client bytes:
// the lists of the object data transfer call (code 92: names, locks with
// their type references, object headers with their images, and the REFs
// inside them) and, in later turns or without the call prefix, any call a
// logged-on client may make, such as binds and defines of object values.
//
// A real client reaches these calls only after the encrypted logon, which
// no mutation gets through; the target sets the session's logged_on flag
// directly instead, as the logon's second phase does, and leaves the
// session's user empty.
//
// Byte 0: bit 0 picks the level (4 or 5); bits 1 to 3 the operation of the
// call record (new ids, names, load, flush, system REF, format, one the
// server does not serve) or no call prefix at all.
// - With a prefix, both ends start negotiated at the level with the
//   routines two hosts of one platform agree on (raw copies, as the seeds'
//   clients negotiated); bits 4 and 5 say whether the record carries its
//   count and its REF and format pointers besides the two length words the
//   library's client always hands. The first turn follows the code-92 call
//   message the library's own client side marshalled for that record, so
//   the fuzzed bytes start where the call's lists start.
// - Without one, bit 4 makes the server start unnegotiated (the client's
//   first turns are then the negotiation's messages, as in the seeds taken
//   from clients' sessions with their logons left out) and bit 5 makes it
//   present another platform's text.
// The rest is a list of client turns as in the standin_server target: a
// 2-byte length (most significant byte first) and that many bytes (the
// last turn takes what is left). The session's objects live in an
// in-memory SQLite database of its own.
// Properties: the server comes back once the client's turns are read,
// serves no more calls than the bytes allow, and what it sends starts with
// a message type of the protocol; every allocation is released (the leak
// sanitizer watches the replay).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "standin/standin.h"
#include "standin/standin_cursors.h"
#include "ttcpeer/ttcpeer.h"
#include "twotask/records/record_layouts.h"

namespace {

constexpr uint8_t kObjectCall = 92;
// Operations of the call record: the ones the server serves and one it
// does not; -1 sends no call prefix.
constexpr int32_t kOperations[8] = {2, 3, 4, 5, 6, 9, 7, -1};

const std::vector<standin_user> &users() {
  static const std::vector<standin_user> seeded = standin_seed_users();
  return seeded;
}

// The code-92 call message of a client at `level` for the record: what the
// client's driver sends before its lists. The call has no server behind
// it: its wait for the answer ends at the link's time-out.
std::vector<uint8_t> marshal_call(int level, int32_t op, bool count, bool pointers) {
  ttcpeer_link *link = ttcpeer_link_new(2048, 2048);
  ttcpeer_timeout(link, 1);
  auto *client = static_cast<ttcpeer_client *>(calloc(1, sizeof(ttcpeer_client)));
  ttcpeer_client_init(client, link, level, 1);
  uint32_t cnt = 0;
  uint8_t ref[64] = {};
  uint8_t fdo[64] = {};
  uint16_t refl = 0, fdol = 0;
  okodef rec = {};
  rec.okooper = op;
  if (count) rec.okocnt = &cnt;
  // The library's client always hands the two length words.
  rec.okorfr = &refl;
  rec.okofdl = &fdol;
  if (pointers) {
    rec.okorfp = ref;
    rec.okofdo = fdo;
  }
  ttcpeer_client_call(client, kObjectCall, &rec, nullptr);
  std::vector<uint8_t> sent = ttcpeer_sent(link, TTCPEER_CLIENT);
  ttcpeer_client_fini(client);
  free(client);
  ttcpeer_link_free(link);
  return sent;
}

const std::vector<uint8_t> &call_prefix(int level, int32_t op, bool count, bool pointers) {
  static std::map<int, std::vector<uint8_t>> made;
  const int key = (level << 8) | ((op & 0x3f) << 2) | (count ? 2 : 0) | (pointers ? 1 : 0);
  auto it = made.find(key);
  if (it == made.end()) it = made.emplace(key, marshal_call(level, op, count, pointers)).first;
  return it->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int level = 4 + (data[0] & 0x01);
  const int32_t op = kOperations[(data[0] >> 1) & 0x07];
  static const std::vector<uint8_t> none;
  const std::vector<uint8_t> &prefix =
      op < 0 ? none : call_prefix(level, op, (data[0] & 0x10) != 0, (data[0] & 0x20) != 0);
  if (op >= 0) FUZZ_CHECK(!prefix.empty());

  ttcpeer_link *link = ttcpeer_link_new(2048, 2048);
  ttcpeer_timeout(link, 50);
  standin_session session;
  standin_session_init(&session, nullptr, users(), "");
  session.logged_on = true;
  std::string why;
  FUZZ_CHECK(standin_data_open(&session, ":memory:", &why) == 0);
  ttcpeer *peer = ttcpeer_new(level, 1, standin_handle, &session);
  ttcpeer_memory_limit(peer, STANDIN_CALL_MEMORY);
  if (op < 0 && (data[0] & 0x10) != 0) ttcpeer_require_negotiation(peer);
  if (op < 0 && (data[0] & 0x20) != 0) ttcpeer_platform(peer, standin_other_platform);
  ttcpeer_attach(link, TTCPEER_SERVER, ttcpeer_host(peer));

  size_t at = 1;
  size_t turns = 0;
  std::vector<uint8_t> first(prefix);
  do {
    size_t n = at < size ? data[at++] : 0;
    if (at < size) n = (n << 8) | data[at++];
    if (n > size - at || turns == 63) n = size - at;
    if (turns == 0) {
      first.insert(first.end(), data + at, data + at + n);
      if (!first.empty()) ttcpeer_feed(link, first.data(), first.size());
    } else {
      ttcpeer_feed(link, data + at, n);
    }
    at += n;
    ++turns;
  } while (at < size);
  ttcpeer_link_close(link);
  const int calls = ttcpeer_serve(peer);
  FUZZ_CHECK(calls >= 0 && static_cast<size_t>(calls) * 3 <= size + prefix.size());
  const std::vector<uint8_t> sent = ttcpeer_sent(link, TTCPEER_SERVER);
  if (!sent.empty()) {
    // Message 1 or 2 of the negotiation, a status, a row header, return parameters, the bind I/O vector, a
    // warning, a call-specific message (the object calls' answers) or an
    // echo request.
    const uint8_t first_type = sent[0];
    FUZZ_CHECK(first_type == 1 || first_type == 2 || first_type == 4 || first_type == 6 || first_type == 8 || first_type == 11 ||
               first_type == 13 || first_type == 14 || first_type == 15 || first_type == 19);
  }
  ttcpeer_release(peer);
  standin_data_close(&session);
  ttcpeer_link_free(link);
  return 0;
}
