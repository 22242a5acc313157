// Two remote-call peers, each a process of its own over one loopback TCP
// connection: a service over each end, and the harness that runs the two
// sides and waits for both (with a timeout on every wait).
#ifndef MORVEX_TESTS_NETWORK_RPC_PEERS_FIXTURE_H
#define MORVEX_TESTS_NETWORK_RPC_PEERS_FIXTURE_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "core/child_check.h"
#include "network/rpc/ops/operation_layer.h"
#include "support/child_wait.h"
#include "support/loopback.h"

namespace rpctest {

// One peer: a remote-call service over its end of the connection.
struct Peer {
  nlstdgd *gd = nullptr;
  ncrogcx *gcx = nullptr;
  ncroscx *scx = nullptr;
  int fd = -1;
  // offer: the version range to offer (hi 0: the default); agreed: no
  // negotiation.
  Peer(int sock, ncrovsn offer, bool agreed, uint32_t options = 0) : fd(sock) {
    nlstdini(&gd);
    CHILD_CHECK(ncroini(nullptr, &gcx, nullptr, gd) == 0);
    ncrobcx b{};
    b.typ = "SOC";
    b.xpt = &fd;
    if (agreed) b.flg = NCROB_AGREED;
    ncrospm spm{};
    spm.flg = options;
    if (offer.hi != 0) {
      spm.flg |= NCROP_OFFER_VSN;
      spm.vsn = offer;
    }
    CHILD_CHECK(ncrocsc(gcx, &scx, &spm, &b) == 0);
  }
  ~Peer() {
    ncrotrm(gcx);
    nlstdtrm(&gd);
  }
};

// Runs the two sides in two processes over one loopback connection; each
// side's checks end its process with 1 on failure.
inline void two_peers(std::function<void(int)> accepting, std::function<void(int)> connecting) {
  uint16_t port = 0;
  const int lsn = testsupport::loopback_listen(&port);
  ASSERT_GE(lsn, 0);
  const pid_t a = fork();
  if (a == 0) {
    alarm(30);
    const int fd = accept(lsn, nullptr, nullptr);
    CHILD_CHECK(fd >= 0);
    accepting(fd);
    _exit(0);
  }
  const pid_t b = fork();
  if (b == 0) {
    alarm(30);
    const int fd = testsupport::loopback_connect(port);
    CHILD_CHECK(fd >= 0);
    connecting(fd);
    _exit(0);
  }
  close(lsn);
  EXPECT_EQ(testsupport::wait_child_for(a, 40), 0) << "accepting side";
  EXPECT_EQ(testsupport::wait_child_for(b, 40), 0) << "connecting side";
}

}  // namespace rpctest

#endif  // MORVEX_TESTS_NETWORK_RPC_PEERS_FIXTURE_H
