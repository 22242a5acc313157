// Dead-connection detection over a loopback connection to a scripted
// listener: the period from "WIRLEX.EXPIRE_TIME", expiries with and
// without traffic, the probe, a failed probe, a busy connection, and a
// child process that inherited the connection.
#include <poll.h>

#include "network/session/data/data_engine.h"
#include "network/session/global/session_errors.h"
#include "network/session/timers/timers_fixture.h"

namespace {

TEST_F(DeadConnection, ExpireTimeOfTenArmsSixtyThousandCentiseconds) {
  pid_t peer = listener(count_packets);
  const std::string address = fake.address();
  const int body = in_child([&] {
    Caller c;
    // Close below the clock's wrap: the period runs across it.
    c.now = 0xFFFFFFFFu - 20000u;
    c.start();
    c.param("WIRLEX.EXPIRE_TIME", "10");
    CHILD_CHECK(c.call(address, nstimgxt(c.gd)));
    CHILD_CHECK(nstimena(c.gbu) == 1);
    CHILD_CHECK(nstimarmed(c.gbu, c.ctx()) == 1);
    CHILD_CHECK(c.left() == 60000);
    CHILD_CHECK(c.step(59999) == 0);
    CHILD_CHECK(c.step(1) == 1);
    // The first expiry only marks the connection idle and waits again.
    CHILD_CHECK((c.ctx()->nsctxflg & NSCTX_IDLE) != 0);
    CHILD_CHECK(c.left() == 60000);
    nsclose(&c.cxd, 0, 0);
    CHILD_CHECK(c.ctx() == nullptr);
    c.stop();
  });
  EXPECT_EQ(0, body);
  EXPECT_EQ(0, reap(peer));
}

TEST_F(DeadConnection, TrafficInEveryPeriodSendsNoProbe) {
  pid_t peer = listener(count_packets);
  const std::string address = fake.address();
  const int body = in_child([&] {
    Caller c;
    c.start();
    CHILD_CHECK(c.call(address, 10));
    for (int i = 0; i < 4; ++i) {
      CHILD_CHECK(nsdwrite(&c.cxd, "ping", 4) == 4);
      CHILD_CHECK(c.step(60000) == 1);
    }
    nsclose(&c.cxd, 0, 0);
    c.stop();
  });
  EXPECT_EQ(0, body);
  const int status = reap(peer);
  EXPECT_EQ(0, seen(status).probes) << status;
  EXPECT_EQ(4, seen(status).data) << status;
}

TEST_F(DeadConnection, TwoIdleExpiriesSendExactlyOneEmptyData) {
  pid_t peer = listener(count_packets);
  const std::string address = fake.address();
  const int body = in_child([&] {
    Caller c;
    c.start();
    CHILD_CHECK(c.call(address, 10));
    CHILD_CHECK(c.step(60000) == 1);
    CHILD_CHECK(c.step(60000) == 1);
    // The probe went out and left nothing behind for the owner.
    CHILD_CHECK(c.ctx()->nsctxprb == 0 && c.res.nsresns == 0);
    CHILD_CHECK(c.left() == 60000);
    // The probe was traffic: the next expiry only marks the connection.
    CHILD_CHECK(c.step(60000) == 1);
    nsclose(&c.cxd, 0, 0);
    c.stop();
  });
  EXPECT_EQ(0, body);
  const int status = reap(peer);
  EXPECT_EQ(1, seen(status).probes) << status;
  EXPECT_EQ(0, seen(status).data) << status;
}

// The broken-connection callback: how often it ran and with what.
int broken_calls = 0;
void *broken_arg = nullptr;
void on_broken(void *arg) {
  ++broken_calls;
  broken_arg = arg;
}

TEST_F(DeadConnection, FailedProbeCallsTheBrokenConnectionCallback) {
  // The listener accepts and then resets the connection.
  pid_t peer = listener([](int fd) {
    std::string p;
    if (read_packet(fd, &p) != NSPTCN || !send_accept(fd)) return 1;
    struct linger lg = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
    return 0;
  });
  const std::string address = fake.address();
  const int body = in_child([&] {
    signal(SIGPIPE, SIG_IGN);
    Caller c;
    c.start();
    CHILD_CHECK(c.call(address, 10));
    int marker = 0;
    CHILD_CHECK(nstimsbf_SetBrokeFunction(c.gbu, &c.cxd, on_broken, &marker) == 0);
    // Wait for the reset to arrive.
    int fd = -1;
    nsntx *ntx = c.ctx()->nsctxntx;
    ntx->ntvec_nsntx->ntvecexpf(&ntx->ntcxd_nsntx, &fd);
    struct pollfd p = {fd, POLLIN, 0};
    CHILD_CHECK(poll(&p, 1, 5000) == 1);
    CHILD_CHECK(c.step(60000) == 1 && broken_calls == 0);
    CHILD_CHECK(c.step(60000) == 1);
    CHILD_CHECK(broken_calls == 1 && broken_arg == &marker);
    // The probe reports; it neither closes the connection nor leaves its
    // errors behind, and detection goes on.
    CHILD_CHECK(c.ctx() != nullptr);
    CHILD_CHECK(c.res.nsresns == 0 && c.res.nsresns2 == 0 && c.res.nsresnt[0] == 0);
    CHILD_CHECK(ntx->ntres_nsntx.ntresnt[0] == 0 && c.ctx()->nsctxprb == 0);
    CHILD_CHECK(nstimarmed(c.gbu, c.ctx()) == 1);
    nsclose(&c.cxd, 0, NSCLOSE_ABORT);
    c.stop();
  });
  EXPECT_EQ(0, body);
  EXPECT_EQ(0, reap(peer));
}

TEST_F(DeadConnection, BusyConnectionIsProbedAtTheNextExpiry) {
  pid_t peer = listener(count_packets);
  const std::string address = fake.address();
  const int body = in_child([&] {
    Caller c;
    c.start();
    CHILD_CHECK(c.call(address, 10));
    CHILD_CHECK(nstimsbf_SetBrokeFunction(c.gbu, &c.cxd, on_broken, nullptr) == 0);
    CHILD_CHECK(c.step(60000) == 1);
    // As if the expiry came while a receive was in progress.
    const int32_t rank = c.ctx()->nsctxrnk;
    c.ctx()->nsctxrnk = 0x1C0;
    CHILD_CHECK(c.step(60000) == 1);
    CHILD_CHECK(broken_calls == 0 && c.res.nsresns == 0 && c.res.nsresns2 == 0);
    c.ctx()->nsctxrnk = rank;
    CHILD_CHECK(c.step(60000) == 1);
    CHILD_CHECK(broken_calls == 0);
    nsclose(&c.cxd, 0, 0);
    c.stop();
  });
  EXPECT_EQ(0, body);
  const int status = reap(peer);
  EXPECT_EQ(1, seen(status).probes) << status;
}

TEST_F(DeadConnection, ForkedChildCancelsTheInheritedTimer) {
  pid_t peer = listener(count_packets);
  const std::string address = fake.address();
  const int body = in_child([&] {
    Caller c;
    c.start();
    CHILD_CHECK(c.call(address, 10));
    const int child = in_child([&] {
      CHILD_CHECK(c.step(60000) == 1);
      CHILD_CHECK(c.ctx()->nsctxtim != nullptr);
      // The first idle expiry: no probe, no timer any more.
      CHILD_CHECK(c.step(60000) == 1);
      CHILD_CHECK(c.ctx()->nsctxtim == nullptr);
      CHILD_CHECK(c.step(60000) == 0);
    });
    CHILD_CHECK(child == 0);
    // The parent's own timer is untouched.
    CHILD_CHECK(nstimarmed(c.gbu, c.ctx()) == 1 && c.left() == 60000);
    nsclose(&c.cxd, 0, 0);
    c.stop();
  });
  EXPECT_EQ(0, body);
  const int status = reap(peer);
  EXPECT_EQ(0, seen(status).probes) << status;
}

}  // namespace
