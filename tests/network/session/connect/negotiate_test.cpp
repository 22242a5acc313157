// Negotiation from a received CONNECT: the version both speak, the options
// both allow and the smaller units; and copying data into a descriptor.
#include <gtest/gtest.h>

#include "network/session/connect/session_connect.h"
#include "network/session/packets/packet_layout.h"
#include "network/session/packets/packets.h"
#include "network/session/session_fixture.h"

namespace {

// Encodes a peer's CONNECT into a memory buffer and passes it straight to nsconneg, so no socket
// or second process takes part. SetUp fixes the local offer and connect() the peer's; the results
// overwrite that same local offer, so a test negotiating twice must restore what the first round
// changed. The last test covers nsgeti alone.
class NegotiateTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    wire(&s);
    s.ctx.nsctxvsn[0] = 310;
    s.ctx.nsctxvsn[1] = 300;
    s.ctx.nsctxgbl[0] = 0x383F;
    s.ctx.nsctxtdu = 32767;
    s.ntx.nsntxsdu = 8192;
  }
  // A CONNECT as a peer of version v (lowest lo) asking for opt.
  int connect(uint16_t v, uint16_t lo, uint16_t opt, uint16_t sdu = 2048, uint16_t tdu = 4096) {
    nspcn cn{};
    cn.vsn = v;
    cn.lov = lo;
    cn.gbl = opt;
    cn.sdu = sdu;
    cn.tdu = tdu;
    bfs.nsbfsbpt = packet;
    bfs.nsbfsbln = sizeof packet - 1;
    bfs.nsbfsdln = static_cast<uint32_t>(nspcnbld(packet, sizeof packet - 1, &cn, nullptr, 1));
    return nsconneg(&s.ctx, 1, &bfs);
  }
  Session s;
  uint8_t packet[128] = {};
  nsbfs bfs{};
};

// A peer at 204 is accepted although the local second version is 300, while 203 is refused.
// Against local 310, 320/305 settles on 310, but 320/311 fails because the peer's lowest lies
// above it.
TEST_F(NegotiateTest, Versions) {
  struct Case {
    uint16_t v, lo;
    int rc;
    uint16_t agreed;
  } cases[] = {
      {203, 203, -1, 0}, {204, 204, 0, 204}, {320, 305, 0, 310}, {320, 311, -1, 0}, {310, 300, 0, 310},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << "/" << c.lo);
    // The previous round may have left its agreed version here, such as 204, which would cap the
    // next case.
    s.ctx.nsctxvsn[0] = 310;
    s.res = nsres{};
    EXPECT_EQ(c.rc, connect(c.v, c.lo, 0));
    if (c.rc == 0) {
      EXPECT_EQ(c.agreed, s.ctx.nsctxvsn[0]);
    } else {
      EXPECT_EQ(NSE_REFUSE_SYSTEM, s.res.nsresns);
      EXPECT_EQ(NSE_VERSION, s.res.nsresns2);
    }
  }
}

TEST_F(NegotiateTest, OptionsOutsideTheAllowedSetUnlessDontCare) {
  s.ctx.nsctxgbl[0] = 0x001F;
  EXPECT_EQ(-1, connect(310, 300, 0x0040));
  EXPECT_EQ(NSE_OPTIONS, s.res.nsresns2);
  s.res = nsres{};
  // 0x0041 is the refused 0x0040 plus bit 0x0001: the call now succeeds and the option is dropped
  // instead.
  EXPECT_EQ(0, connect(310, 300, 0x0041));
  EXPECT_EQ(0, s.ctx.nsctxgbl[1] & 0x0040);
}

TEST_F(NegotiateTest, UnitsAreTheSmallerOfBoth) {
  ASSERT_EQ(0, connect(310, 300, 0, 1024, 2000));
  EXPECT_EQ(1024u, s.ntx.nsntxsdu);
  EXPECT_EQ(2000u, s.ctx.nsctxtdu);
}

TEST_F(NegotiateTest, OtherPacketTypesAreNotNegotiated) {
  EXPECT_EQ(-1, nsconneg(&s.ctx, 3, &bfs));
}

TEST_F(NegotiateTest, EstablishedStateFollowsDuplex) {
  s.ctx.nsctxgbl[1] = 0;
  EXPECT_EQ(8, nsconist(&s.ctx));
  // With bit 0x2 set, the initiator flag decides: 128 with it, 104 without.
  s.ctx.nsctxgbl[1] = 0x2;
  s.ctx.nsctxflg = NSCTX_INITIATOR;
  EXPECT_EQ(128, nsconist(&s.ctx));
  s.ctx.nsctxflg = 0;
  EXPECT_EQ(104, nsconist(&s.ctx));
}

TEST(ConnectData, CopyIntoDescriptor) {
  uint8_t buf[4];
  nscnd d{0, sizeof buf, buf};
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(0, nsgeti(&d, data, 4));
  EXPECT_EQ(4u, d.nscndlen);
  // Five bytes exceed the capacity of four, and the length of 4 from the earlier copy must not
  // survive the failure.
  EXPECT_EQ(-1, nsgeti(&d, data, 5));
  EXPECT_EQ(0u, d.nscndlen);
  EXPECT_EQ(0, nsgeti(nullptr, data, 5));
}

}  // namespace
