// What the navigator tests share: the routing session fixture, and peers
// (navigators and connection managers) on this library's own listening
// side in child processes. A child listens on an ephemeral loopback port, tells the
// parent the port through a pipe, answers the calls it is told to expect
// one after another and runs its part on each; alarm() bounds its life and
// every wait of the parent is bounded too.
#ifndef MORVEX_TESTS_NETWORK_ROUTING_NAVIGATOR_FIXTURE_H
#define MORVEX_TESTS_NETWORK_ROUTING_NAVIGATOR_FIXTURE_H

#include <arpa/inet.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "network/routing/common/routing_errors.h"
#include "network/routing/navigator/navigator.h"
#include "network/routing/record/routing_record.h"
#include "network/session/data/data_engine.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_close.h"
#include "network/routing/routing_fixture.h"
#include "network/routing/routing_session_fixture.h"

namespace navtest {

using routingtest::tcp;

// Receives exactly n bytes of session data on an answered connection.
inline bool recv_exact(nscxd *cxd, std::string *out, size_t n) {
  out->clear();
  while (out->size() < n) {
    char buf[4096];
    const size_t want = n - out->size() < sizeof buf ? n - out->size() : sizeof buf;
    const long got = nsdrecv(cxd, buf, static_cast<long>(want));
    if (got <= 0) return false;
    out->append(buf, static_cast<size_t>(got));
  }
  return true;
}

// Sends bytes as session data and flushes them.
inline bool send_raw(nscxd *cxd, const std::string &bytes) {
  return nsdwrite(cxd, bytes.data(), static_cast<long>(bytes.size())) ==
         static_cast<long>(bytes.size());
}

// The 16-bit little-endian number at p.
inline size_t le16(const std::string &s, size_t at) {
  return static_cast<uint8_t>(s[at]) | (static_cast<size_t>(static_cast<uint8_t>(s[at + 1])) << 8);
}

// A reply frame made by hand: type, length (little-endian), text.
inline std::string reply_frame(uint8_t type, const std::string &text, size_t length = SIZE_MAX) {
  if (length == SIZE_MAX) length = text.size();
  std::string f(1, static_cast<char>(type));
  f += static_cast<char>(length & 0xFF);
  f += static_cast<char>((length >> 8) & 0xFF);
  return f + text;
}

// A request read by hand: type, buffer size, text.
struct Request {
  uint8_t type = 0;
  size_t bufsize = 0;
  std::string text;
};

inline bool read_request(nscxd *cxd, Request *r) {
  std::string head;
  if (!recv_exact(cxd, &head, 5)) return false;
  r->type = static_cast<uint8_t>(head[0]);
  r->bufsize = le16(head, 1);
  return recv_exact(cxd, &r->text, le16(head, 3));
}

// A navigator's answer: (DESCRIPTION=(REPLY=(M=answer))).
inline std::string reply_text(const std::string &node) {
  return "(DESCRIPTION=(REPLY=(M=" + node + ")))";
}

class NavigatorTest : public routingtest::RoutingSessionTest {
 protected:
  NavigatorTest() : RoutingSessionTest("navigator") {}

  // Builds the routing record with the given navigators (address texts
  // without list) and further navigation lines.
  int32_t record_with(const std::string &navigators, const std::string &more = "") {
    std::string t = "LOCAL_COMMUNITIES = (COMMUNITY_LIST=(COMMUNITY=L1)(COMMUNITY=L2))\n";
    if (!navigators.empty()) t += "PREFERRED_NAVIGATORS = (NAVIGATOR_LIST=" + navigators + ")\n";
    navigation(t + more);
    return nrigbni(gd, "qrmnav.zel", 10, 0);
  }

  // A peer process: listens, reports its port, then for each of calls
  // connections answers the call and runs part(handle, index from 0). part
  // accepts or refuses the call itself and returns 0 when all went as
  // expected. The child's exit status is the first non-zero part result
  // (100 and up: the peer's own set-up failed). The port is left in
  // peer_port.
  template <typename Part>
  pid_t serve(int calls, Part part) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid != 0) {
      close(fds[1]);
      peer_port = 0;
      struct pollfd p = {fds[0], POLLIN, 0};
      if (pid < 0 || poll(&p, 1, 5000) != 1 ||
          read(fds[0], &peer_port, sizeof peer_port) != sizeof peer_port)
        peer_port = 0;
      close(fds[0]);
      return pid;
    }
    close(fds[0]);
    alarm(10);
    std::string text = tcp(0);
    nscnd where{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                reinterpret_cast<uint8_t *>(text.data())};
    nscxd lsn{};
    nsres lres{};
    if (nslisten(gbu, &lsn, &where, nullptr, &lres) != 0) _exit(100);
    nsctx *lctx = static_cast<nsctx *>(lsn.nscxdptr[NSCXD_CTX]);
    const uint16_t port = ntohs(lctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
    if (write(fds[1], &port, sizeof port) != sizeof port) _exit(101);
    close(fds[1]);
    int rc = 0;
    for (int i = 0; i < calls && rc == 0; ++i) {
      nscxd ans{};
      nsinf info{};
      nsres ares{};
      char data[2048];
      nscnd cd{0, sizeof data, reinterpret_cast<uint8_t *>(data)};
      if (nsanswer(gbu, &ans, &cd, &info, &ares, &lsn) != 0) _exit(102);
      rc = part(&ans, i);
      if (ans.nscxdptr[NSCXD_CTX] != nullptr) nsclose(&ans, 0, 0);
    }
    nsclose(&lsn, 0, 0);
    _exit(rc);
  }

  // The navigator's side of an accepted call: serves requests until the
  // client closes and returns 0 when every request was answered.
  template <typename Serve>
  static int navigator(nscxd *ans, Serve serve_one) {
    if (nsaccept(ans, nullptr) != 0) return 110;
    for (int n = 0;; ++n) {
      Request r;
      if (!read_request(ans, &r)) return 0;
      const int rc = serve_one(ans, r, n);
      if (rc != 0) return rc;
    }
  }

  uint16_t peer_port = 0;
};

}  // namespace navtest

#endif  // MORVEX_TESTS_NETWORK_ROUTING_NAVIGATOR_FIXTURE_H
