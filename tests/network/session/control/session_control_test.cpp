// The control requests of a connection, over a TCP/IP loopback connection
// whose peer runs in a child process.
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include "network/session/pool/connection_pool.h"
#include "network/session/listen/connection_info.h"
#include "network/session/security/session_security.h"
#include "network/session/session_fixture.h"

namespace {

int silent(int) { return 0; }

class Control : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    pid = peer_session(&listener, &s, silent);
    ASSERT_GT(pid, 0);
    s.ctx.nsctxlcl[0] = NSOPT_NOBLOCK | NSOPT_PKTCHK;
  }
  void TearDown() override {
    EXPECT_EQ(finish(&s, pid), 0);
    close_all({&listener});
    SessionTest::TearDown();
  }
  int control16(int32_t request, uint16_t value) { return nscontrol(&s.cxd, request, &value); }
  void expect_error(int32_t ns, int32_t ns2 = 0) {
    EXPECT_EQ(s.res.nsresop, NSOP_CONTROL);
    EXPECT_EQ(s.res.nsresns, ns);
    EXPECT_EQ(s.res.nsresns2, ns2);
  }
  Endpoint listener;
  Session s;
  pid_t pid = -1;
};

TEST_F(Control, OptionBitsAreCheckedBeforeAnyChange) {
  EXPECT_EQ(control16(NSCTL_LOCAL_ON, 0x8), -1);
  expect_error(NSE_BADSTATE);
  EXPECT_EQ(control16(NSCTL_LOCAL_OFF, 0x1), -1);
  expect_error(NSE_BADSTATE);
  // 0x4 is a control bit but not allowed on this connection.
  EXPECT_EQ(control16(NSCTL_LOCAL_ON, 0x4), -1);
  expect_error(NSE_UNSUPPORTED);
  uint16_t got = 0xFFFF;
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_LOCAL_GET, &got), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(s.ctx.nsctxrdm, 0);
}

// "noblock": request 2 puts the transport in non-blocking mode, so a read
// on the silent connection answers at once with would-block; request 3
// puts it back.
TEST_F(Control, NoblockSwitchesTheTransport) {
  ASSERT_EQ(control16(NSCTL_LOCAL_ON, NSOPT_NOBLOCK), 0);
  EXPECT_EQ(s.ctx.nsctxrdm, 1);
  EXPECT_EQ(s.ctx.nsctxlcl[1], NSOPT_NOBLOCK);
  EXPECT_NE(s.tcxd()->ntcxdctx->ntctxopt & NTOPT_NOBLOCK, 0);
  uint8_t buf[8];
  size_t len = sizeof buf;
  EXPECT_EQ(s.vec()->ntvecrdf(s.tcxd(), buf, &len, 0), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(s.tcxd()->ntcxdres->ntresnt[0], NTE_WOULDBLOCK);

  ASSERT_EQ(control16(NSCTL_LOCAL_OFF, NSOPT_NOBLOCK), 0);
  EXPECT_EQ(s.ctx.nsctxrdm, 0);
  EXPECT_EQ(s.ctx.nsctxlcl[1], 0);
  EXPECT_EQ(s.tcxd()->ntcxdctx->ntctxopt & NTOPT_NOBLOCK, 0);
}

TEST_F(Control, NodelayGoesToTheAdapterAndIsNotStored) {
  ASSERT_EQ(control16(NSCTL_LOCAL_ON, NSOPT_PKTCHK), 0);
  int on = 0;
  socklen_t n = sizeof on;
  ASSERT_EQ(getsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &on, &n), 0);
  EXPECT_NE(on, 0);
  EXPECT_EQ(s.ctx.nsctxlcl[1], 0);
}

TEST_F(Control, NonBlockingModeIsRefusedWhileRegisteredOrUnsupported) {
  s.ctx.nsctxevt[0] = 0x02;
  EXPECT_EQ(control16(NSCTL_LOCAL_ON, NSOPT_NOBLOCK), -1);
  expect_error(NSE_BADSTATE);
  s.ctx.nsctxevt[0] = 0;
  s.tcxd()->ntcxdctx->ntctxcap &= static_cast<uint16_t>(~NTOPT_NOBLOCK);
  EXPECT_EQ(control16(NSCTL_LOCAL_ON, NSOPT_NOBLOCK), -1);
  expect_error(NSE_UNSUPPORTED);
  EXPECT_EQ(s.ctx.nsctxlcl[1], 0);
  s.tcxd()->ntcxdctx->ntctxcap |= NTOPT_NOBLOCK;
}

TEST_F(Control, ReadsOfOptionsAndTimeOuts) {
  s.ctx.nsctxlcl[1] = 0x0102;
  s.ctx.nsctxgbl[1] = 0x2018;
  s.ntx.ltimeout_nsntx = 11;
  s.ntx.rtimeout_nsntx = 22;
  struct Case {
    int32_t request;
    uint16_t want;
  } cases[] = {{NSCTL_LOCAL_GET, 0x0102},
               {NSCTL_GLOBAL_GET, 0x2018},
               {NSCTL_REMOTE_TIMEOUT, 22},
               {NSCTL_LOCAL_TIMEOUT, 11}};
  for (const Case &c : cases) {
    uint16_t got = 0;
    ASSERT_EQ(nscontrol(&s.cxd, c.request, &got), 0) << c.request;
    EXPECT_EQ(got, c.want) << c.request;
  }
  EXPECT_EQ(nscontrol(&s.cxd, NSCTL_NOOP12, nullptr), 0);
  EXPECT_EQ(nscontrol(&s.cxd, NSCTL_NOOP14, nullptr), 0);
  // A request that writes through its argument needs one.
  EXPECT_EQ(nscontrol(&s.cxd, NSCTL_LOCAL_GET, nullptr), -1);
  expect_error(NSE_INVALID);
}

TEST_F(Control, UnknownRequestsAndAdapterRefusals) {
  for (int32_t request : {0, 22, 999, 2000, -1}) {
    s.res = nsres{};
    EXPECT_EQ(nscontrol(&s.cxd, request, nullptr), -1) << request;
    expect_error(NSE_INVALID);
  }
  // The TCP/IP adapter knows no request 1000: its 504 comes back as 12534
  // with the adapter's numbers.
  ntctrl ctrl{};
  EXPECT_EQ(nscontrol(&s.cxd, 1000, &ctrl), -1);
  expect_error(NSE_UNSUPPORTED, NSE_TRANSPORT);
  EXPECT_EQ(s.res.nsresnt[0], NTE_UNSUPP);
  // Nor can it cancel.
  EXPECT_EQ(nscontrol(&s.cxd, NSCTL_CANCEL, nullptr), -1);
  expect_error(NSE_UNSUPPORTED, NSE_TRANSPORT);
  uint32_t answer = 0;
  EXPECT_EQ(nscontrol(&s.cxd, NSCTL_ADAPTER7, &answer), -1);
  expect_error(NSE_UNSUPPORTED);
}

TEST_F(Control, HalfDuplexTurnNeedsEverythingRead) {
  s.ctx.nsctxstate = 100;
  EXPECT_EQ(nscontrol(&s.cxd, NSCTL_TURN, nullptr), -1);
  expect_error(NSE_BADSTATE, NSE_BUSY);
  s.ctx.nsctxstate = 112;
  nsbfs rb{};
  rb.nsbfsgtn = 10;
  rb.nsbfsgtc = 14;
  s.ctx.nsctxrb = &rb;
  EXPECT_EQ(nscontrol(&s.cxd, NSCTL_TURN, nullptr), -1);
  rb.nsbfsgtn = 14;
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_TURN, nullptr), 0);
  EXPECT_EQ(s.ctx.nsctxstate, 128);
}

TEST_F(Control, AddressesAsText) {
  char buf[256];
  nsctltxt text{buf, sizeof buf, 0};
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_PEER_ADDRESS, &text), 0);
  // The session was answered: it has no address to reconnect to.
  EXPECT_EQ(text.nsctltxtlen, 0u);
  EXPECT_STREQ(buf, "");
  s.ntx.addr_nsntx = s.ntx.ntinfo_nsntx.ntinfdad;
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_PEER_ADDRESS, &text), 0);
  std::string got(buf, text.nsctltxtlen);
  EXPECT_NE(got.find("PROTOCOL=tcp"), std::string::npos) << got;
  EXPECT_NE(got.find("127.0.0.1"), std::string::npos) << got;
  // A buffer of one byte holds the empty text only.
  char tiny[1] = {'x'};
  nsctltxt small{tiny, sizeof tiny, 0};
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_PEER_ADDRESS, &small), 0);
  EXPECT_EQ(tiny[0], '\0');

  // No advertised handle: empty; with one, its local address.
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_ADVERTISED_ADDRESS, &text), 0);
  EXPECT_EQ(text.nsctltxtlen, 0u);
  s.cxd.nscxdptr[NSCXD_ADVERT] = &s.cxd;
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_ADVERTISED_ADDRESS, &text), 0);
  got.assign(buf, text.nsctltxtlen);
  EXPECT_NE(got.find("PORT=" + std::to_string(port)), std::string::npos) << got;
}

TEST_F(Control, ConnectionInformation) {
  s.ctx.nsctxlcl[1] = 0x2;
  s.ctx.nsctxgbl[1] = 0x18;
  s.ctx.nsctxtdu = 32767;
  s.ctx.nsctxvsn[0] = 309;
  s.ctx.nsctxone = 0x0100;
  s.ctx.nsctxflg = NSCTX_INITIATOR;
  s.ntx.nsntxsdu = 8192;
  s.ntx.ltimeout_nsntx = 5;
  nsinf info{};
  info.nsinftim[0] = 77;
  info.nsinfred = 3;
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_CONNINFO, &info), 0);
  EXPECT_EQ(info.nsinftim[0], 77u);
  EXPECT_EQ(info.nsinfred, 0);
  EXPECT_EQ(info.nsinflcl[1], 0x2);
  EXPECT_EQ(info.nsinfgbl[1], 0x18);
  EXPECT_EQ(info.nsinfsdu, 8192u);
  EXPECT_EQ(info.nsinfadu, 8182u);
  EXPECT_EQ(info.nsinfvsn[0], 310);
  EXPECT_EQ(info.nsinfvsn[1], 309);
  EXPECT_EQ(info.nsinfdbo, 1);
  EXPECT_EQ(info.nsinfini, 1);
  EXPECT_EQ(info.timeout_nsinf, 5);
}

TEST_F(Control, PoolEntryPinAndRelease) {
  nscpx *entry = gbu->free_nscpx_nsgbu;
  gbu->free_nscpx_nsgbu = entry->nscpxfre;
  entry->nscpxfre = nullptr;
  entry->nscpxown = &s.ntx;
  s.ntx.connection_slot_nsntx = entry;
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_PIN, nullptr), 0);
  EXPECT_EQ(entry->nscpxflg, static_cast<uint32_t>(NSCPX_PINNED));
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_UNPIN, nullptr), 0);
  EXPECT_EQ(entry->nscpxflg, 0u);
  // Giving the transport up closes it and returns the entry.
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_POOL_RELEASE, nullptr), 0);
  EXPECT_EQ(s.tcxd()->ntcxdctx, nullptr);
  EXPECT_EQ(s.ntx.ntvec_nsntx, nullptr);  // it lived in the adapter context now freed
  EXPECT_EQ(s.ntx.connection_slot_nsntx, nullptr);
  EXPECT_EQ(gbu->free_nscpx_nsgbu, entry);
}

TEST_F(Control, UserNameIsNotAvailableWithoutNativeServices) {
  char name[64];
  nszbuf buf{name, sizeof name, 99};
  EXPECT_EQ(nscontrol(&s.cxd, NSCTL_USERNAME, &buf), -1);
  EXPECT_EQ(buf.nszbuflen, 0u);
}

TEST(ControlWithoutConnection, FailsWithARecordedError) {
  nscxd cxd{};
  EXPECT_EQ(nscontrol(&cxd, NSCTL_LOCAL_GET, nullptr), -1);
  EXPECT_EQ(cxd.nscxdres.nsresns, NSE_INVALID);
  EXPECT_EQ(cxd.nscxdres.nsresop, NSOP_CONTROL);
  EXPECT_EQ(nscontrol(nullptr, NSCTL_LOCAL_GET, nullptr), -1);
}

}  // namespace

namespace {

// Reads one packet of the expected length and compares it with the bytes
// wanted (header and command); the rest of the packet is returned through
// the exit status as 0 (all as wanted) or a small failure number.
struct PacketCheck {
  std::string head;  // the first bytes wanted
  size_t length;     // the whole packet
  std::string tail;  // text the rest must start with
  int operator()(int fd) const {
    std::string got;
    struct pollfd p = {fd, POLLIN, 0};
    while (got.size() < length && poll(&p, 1, 5000) == 1) {
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    if (got.size() != length) return 3;
    if (got.compare(0, head.size(), head) != 0) return 4;
    return got.compare(head.size(), tail.size(), tail) == 0 ? 0 : 5;
  }
};

class ControlPackets : public SessionTest {
 protected:
  void TearDown() override {
    close_all({&listener});
    SessionTest::TearDown();
  }
  Endpoint listener;
  Session s;
};

TEST_F(ControlPackets, PoolTimeOutIsSentAsCommandTwo) {
  const char want[] = {0x00, 0x0C, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x02, 0x12, 0x34};
  pid_t pid = peer_session(&listener, &s, PacketCheck{std::string(want, sizeof want), 12, ""});
  ASSERT_GT(pid, 0);
  uint16_t timeout = 0x1234;
  ASSERT_EQ(nscontrol(&s.cxd, NSCTL_POOL_TIMEOUT, &timeout), 0);
  EXPECT_EQ(s.ntx.ltimeout_nsntx, 0x1234);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(ControlPackets, AdvertisedAddressIsSentAsCommandFour) {
  ASSERT_TRUE(listen(&listener));
  // The text is this side's local address, known once connected.
  Session probe;
  pid_t first = start_peer(port, [](int) { return 0; });
  ASSERT_EQ(answer_session(&listener, &probe), 0);
  char text[256];
  size_t n = sizeof text;
  ASSERT_EQ(nsgetaddr(&probe.cxd, 1, text, &n, 0), 0);
  EXPECT_EQ(finish(&probe, first), 0);

  std::string want = {0x00, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x04};
  want[1] = static_cast<char>(12 + n);
  want += static_cast<char>(n >> 8);
  want += static_cast<char>(n & 0xFF);
  pid_t pid = start_peer(port, PacketCheck{want, 12 + n, std::string(text, n)});
  ASSERT_EQ(answer_session(&listener, &s), 0);
  EXPECT_EQ(nscontrol(&s.cxd, NSCTL_ADVERTISE, &s.cxd), 0);
  EXPECT_EQ(s.cxd.nscxdptr[NSCXD_ADVERT], &s.cxd);
  // No handle: nothing to advertise.
  EXPECT_EQ(nscontrol(&s.cxd, NSCTL_ADVERTISE, nullptr), -1);
  EXPECT_EQ(finish(&s, pid), 0);
}

}  // namespace
