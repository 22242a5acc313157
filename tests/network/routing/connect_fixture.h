// What the routing-connect tests share: the routing session fixture, and
// scripted listeners in child processes.
#ifndef MORVEX_TESTS_NETWORK_ROUTING_CONNECT_FIXTURE_H
#define MORVEX_TESTS_NETWORK_ROUTING_CONNECT_FIXTURE_H

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "network/routing/common/routing_errors.h"
#include "network/routing/connect/routing_connect.h"
#include "network/session/connect/fake_listener.h"
#include "network/session/connect/session_connect.h"
#include "network/session/open/session_close.h"
#include "network/routing/routing_session_fixture.h"

namespace connecttest {

using routingtest::closed_port;
using routingtest::tcp;

// Waits at most five seconds for the peer to close: true when it did.
inline bool sees_close(int fd) {
  uint8_t buf[256];
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return true;
  }
}

// The peer's side of a closed session: the end-of-data packet, which asks
// for a confirmation, is confirmed and the connection then ends within
// five seconds. True when all of that happened.
inline bool confirms_close(int fd) {
  std::string p;
  if (read_packet(fd, &p) != NSPTDA || p.size() < NSPDADAT) return false;
  const uint16_t flags = nspdaget(reinterpret_cast<const uint8_t *>(p.data()));
  if ((flags & NSPDAFEOF) == 0) return false;
  uint8_t buf[NSPDADAT] = {};
  nspdaput(buf, NSPDAFCFM);
  if ((flags & NSPDAFIMM) != 0 && !send_packet(fd, buf, sizeof buf, NSPTDA)) return false;
  return sees_close(fd);
}

class ConnectTest : public routingtest::RoutingSessionTest {
 protected:
  ConnectTest() : RoutingSessionTest("connect") {}
  void TearDown() override {
    if (cxd.nscxdptr[NSCXD_CTX] != nullptr) nsclose(&cxd, 0, 0);
    RoutingSessionTest::TearDown();
  }

  // A child process that takes one connection on the listener, runs part
  // on it and holds the connection until the caller closes (at most five
  // seconds). The child's exit status is part's result.
  template <typename Part>
  static pid_t serve(const FakeListener &listener, Part part) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int fd = listener.take();
    int rc = fd < 0 ? 100 : part(fd);
    if (fd >= 0) sees_close(fd);
    _exit(rc);
  }

  // nricall over the descriptor text in a buffer of room bytes (its length
  // when 0); the text afterwards is left in *back.
  int32_t call(const std::string &descriptor, nscnd *cdata = nullptr, size_t room = 0,
               std::string *back = nullptr) {
    std::string buf = descriptor;
    buf.resize(room > descriptor.size() ? room : descriptor.size());
    nscnd desc{static_cast<uint32_t>(descriptor.size()), static_cast<uint32_t>(buf.size()),
               reinterpret_cast<uint8_t *>(buf.data())};
    res = nsres{};
    const int32_t rc = nricall(gbu, &cxd, &desc, cdata, &inf, &res);
    if (back != nullptr) *back = buf.substr(0, desc.nscndlen);
    return rc;
  }

  nscxd cxd{};
  nsinf inf{};
  nsres res{};
};

// Answers the CONNECT with an ACCEPT carrying data; 0 when the CONNECT
// packet held expect.
inline int accept_with(int fd, const std::string &expect, const std::string &data) {
  std::string p;
  if (read_packet(fd, &p) != NSPTCN) return 1;
  if (!expect.empty() && p.find(expect) == std::string::npos) return 2;
  uint8_t buf[2048] = {};
  nspac ac{};
  ac.vsn = 310;
  ac.sdu = 2048;
  ac.tdu = 32767;
  ac.adl_data = static_cast<uint16_t>(data.size());
  size_t n = nspacbld(buf, sizeof buf, &ac, reinterpret_cast<const uint8_t *>(data.data()), 1);
  return n != 0 && send_packet(fd, buf, n, NSPTAC) ? 0 : 3;
}

}  // namespace connecttest

#endif  // MORVEX_TESTS_NETWORK_ROUTING_CONNECT_FIXTURE_H
