// Options through ntctl on a TCP/IP connection: the modes switch the
// connection's own write and read slots, one mode at a time; "async" asks
// for a status flag sockets refuse.
#include <errno.h>
#include <netinet/tcp.h>

#include "network/transport/tcp/tcp_fixture.h"

namespace {

class TcpControl : public TcpTest {
 protected:
  void SetUp() override {
    TcpTest::SetUp();
    ASSERT_TRUE(pair(&listener, &client, &server));
  }
  void TearDown() override {
    close_all({&client, &server, &listener});
    TcpTest::TearDown();
  }
  uint16_t options() {
    ntctrl c{};
    EXPECT_EQ(ntctl(client.vec, &client.cxd, NTCTL_GET, &c), 0);
    return c.ntctrser;
  }
  Endpoint listener, client, server;
};

TEST_F(TcpControl, NoblockSwitchesSlotsAndClearRestoresThem) {
  ASSERT_EQ(ntctls(client.vec, &client.cxd, NTOPT_NOBLOCK), 0);
  EXPECT_EQ(options(), NTOPT_NOBLOCK);
  EXPECT_EQ(fcntl(client.fd(), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
  EXPECT_EQ(client.vec->ntvecwrf, &nttmwr);
  EXPECT_EQ(client.vec->ntvecrdf, &nttmrd);
  // Nothing to read: the mode read reports nothing transferred.
  uint8_t buf[4];
  size_t len = sizeof buf;
  EXPECT_EQ(client.vec->ntvecrdf(&client.cxd, buf, &len, 0), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(client.res.ntresnt[0], NTE_WOULDBLOCK);
  ASSERT_EQ(ntctlc(client.vec, &client.cxd, NTOPT_NOBLOCK), 0);
  EXPECT_EQ(options(), 0);
  EXPECT_EQ(fcntl(client.fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(client.vec->ntvecwrf, &nttwr);
  EXPECT_EQ(client.vec->ntvecrdf, &nttrd);
  // The listener's vector is its own copy, untouched.
  EXPECT_EQ(listener.vec->ntvecwrf, &nttwr);
}

// The adapter supports noblock but not async or callback: asking for them
// through ntctl fails with 504 before the socket is touched.
TEST_F(TcpControl, UnsupportedModesAndClearingWhatIsNotSet) {
  EXPECT_EQ(ntctls(client.vec, &client.cxd, NTOPT_NOBLOCK | NTOPT_ASYNC), -1);
  EXPECT_EQ(client.res.ntresop, NTOP_RES_CONTROL);
  EXPECT_EQ(client.res.ntresnt[0], NTE_UNSUPP);
  EXPECT_EQ(ntctls(client.vec, &client.cxd, NTOPT_CALLBACK), -1);
  EXPECT_EQ(client.res.ntresnt[0], NTE_UNSUPP);
  EXPECT_EQ(fcntl(client.fd(), F_GETFL) & O_ASYNC, 0);
  EXPECT_EQ(options(), 0);
  EXPECT_EQ(ntctlc(client.vec, &client.cxd, NTOPT_NOBLOCK), -1);
  EXPECT_EQ(client.res.ntresnt[0], NTE_INVALID);
  EXPECT_EQ(client.vec->ntvecwrf, &nttwr);
  EXPECT_EQ(ntctls(client.vec, &client.cxd, 0x0100), -1);  // not a settable bit
  EXPECT_EQ(client.res.ntresnt[0], NTE_INVALID);
  EXPECT_EQ(ntctls(client.vec, &client.cxd, 0x0008), -1);  // settable, not supported
  EXPECT_EQ(client.res.ntresnt[0], NTE_UNSUPP);
}

// With capabilities that allow every mode, two modes at once are refused
// before the adapter is asked, and a new mode first clears the one in
// effect.
TEST_F(TcpControl, OneModeAtATime) {
  client.ctx()->nttcxhd.ntctxcap |= NTOPT_ASYNC | NTOPT_CALLBACK;
  EXPECT_EQ(ntctls(client.vec, &client.cxd, NTOPT_NOBLOCK | NTOPT_CALLBACK), -1);
  EXPECT_EQ(client.res.ntresnt[0], NTE_INVALID);
  EXPECT_EQ(fcntl(client.fd(), F_GETFL) & (O_NONBLOCK | O_ASYNC), 0);
  ASSERT_EQ(ntctls(client.vec, &client.cxd, NTOPT_NOBLOCK), 0);
  ASSERT_EQ(ntctls(client.vec, &client.cxd, NTOPT_CALLBACK), 0);
  EXPECT_EQ(options(), NTOPT_CALLBACK);
  EXPECT_EQ(fcntl(client.fd(), F_GETFL) & (O_NONBLOCK | O_ASYNC), O_ASYNC);
  EXPECT_EQ(client.vec->ntvecrdf, &nttmrd);
  ASSERT_EQ(ntctlc(client.vec, &client.cxd, NTOPT_CALLBACK), 0);
  EXPECT_EQ(fcntl(client.fd(), F_GETFL) & O_ASYNC, 0);
  EXPECT_EQ(client.vec->ntvecrdf, &nttrd);
}

// "async" sets status flag 0x4000, which on Linux is O_DIRECT: sockets
// refuse it with EINVAL, reported as 502.
TEST_F(TcpControl, AsyncStatusFlagIsRefusedBySockets) {
  client.ctx()->nttcxhd.ntctxcap |= NTOPT_ASYNC;
  ASSERT_EQ(ntctls(client.vec, &client.cxd, NTOPT_NOBLOCK), 0);
  EXPECT_EQ(ntctls(client.vec, &client.cxd, NTOPT_ASYNC), -1);
  EXPECT_EQ(client.res.ntresop, NTOP_RES_CONTROL);
  EXPECT_EQ(client.res.ntresnt[0], NTE_INVALID);
  EXPECT_EQ(client.res.ntresnt[1], EINVAL);
  // noblock was cleared first.
  EXPECT_EQ(options(), 0);
  EXPECT_EQ(fcntl(client.fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(client.vec->ntvecwrf, &nttwr);
}

TEST_F(TcpControl, NodelayAndBroken) {
  ASSERT_EQ(ntctls(client.vec, &client.cxd, NTOPT_NODELAY | NTOPT_BROKEN), 0);
  int on = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(getsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  EXPECT_NE(on, 0);
  ASSERT_EQ(getsockopt(client.fd(), SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
  EXPECT_NE(on, 0);
  EXPECT_EQ(options(), NTOPT_NODELAY | NTOPT_BROKEN);
  ASSERT_EQ(ntctlc(client.vec, &client.cxd, NTOPT_BROKEN), 0);
  ASSERT_EQ(getsockopt(client.fd(), SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
  EXPECT_EQ(on, 0);
}

TEST_F(TcpControl, AdapterOperations) {
  ntctrl c{};
  client.ctx()->nttcxhd.ntctxlad.ntaddu.ntaddutcp.nttadport = 0;
  EXPECT_EQ(ntctl(client.vec, &client.cxd, NTCTL_LOCALADDR, &c), 0);
  EXPECT_NE(client.ctx()->nttcxhd.ntctxlad.ntaddu.ntaddutcp.nttadport, 0);
  memset(&client.res, 0, sizeof client.res);
  EXPECT_EQ(ntctl(client.vec, &client.cxd, NTCTL_EIGHT, &c), -1);
  EXPECT_EQ(client.res.ntresnt[0], 0);
  EXPECT_EQ(ntctl(client.vec, &client.cxd, 999, &c), -1);
  EXPECT_EQ(client.res.ntresnt[0], NTE_UNSUPP);
  Endpoint none;
  EXPECT_EQ(ntctl(nullptr, &none.cxd, NTCTL_GET, &c), -1);
}

TEST_F(TcpControl, OtherSlots) {
  EXPECT_EQ(client.vec->ntvecgrtf(&client.cxd, nullptr), 0);
  EXPECT_EQ(client.vec->ntveccanf(&client.cxd), -1);
  EXPECT_EQ(client.res.ntresnt[0], NTE_UNSUPP);
  ntres r{};
  ntcxd *list[] = {&client.cxd};
  EXPECT_EQ(client.vec->ntvecwtf(gd, list, 1, 0, &r), -1);
  EXPECT_EQ(r.ntresnt[0], NTE_UNSUPP);
  char host[80];
  if (client.vec->ntvecmhwk(gd, "", host, sizeof host) == 0) {
    char own[80];
    gethostname(own, sizeof own);
    EXPECT_STREQ(host, own);
  }
}

// Granting a socket to another process asks nothing of the system: the
// grant answers 0 and the connection's options and data flow stay as they
// were.
TEST_F(TcpControl, GrantAsksNothingOfTheSystemAndLeavesTheConnectionAsItWas) {
  EXPECT_EQ(snttgrant(), 0);
  const uint16_t before = options();
  ASSERT_EQ(client.vec->ntvecgrtf(&client.cxd, nullptr), 0);
  EXPECT_EQ(options(), before);
  const uint8_t out[] = "granted";
  size_t len = sizeof out;
  ASSERT_EQ(client.vec->ntvecwrf(&client.cxd, out, &len, 0), 0);
  ASSERT_EQ(len, sizeof out);
  uint8_t in[sizeof out] = {};
  size_t got = 0;
  while (got < sizeof in) {
    struct pollfd p = {server.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    size_t n = sizeof in - got;
    ASSERT_EQ(server.vec->ntvecrdf(&server.cxd, in + got, &n, 0), 0);
    got += n;
  }
  EXPECT_EQ(memcmp(in, out, sizeof out), 0);
}

}  // namespace
