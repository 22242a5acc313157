// The option words of a connection: what a caller may ask for and what is
// in force for the transport's abilities.
#include <gtest/gtest.h>

#include "network/session/open/session_open.h"
#include "network/session/session_fixture.h"

namespace {

class OptionsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    wire(&s);
  }
  int compute(uint16_t cha, uint16_t lcl, uint16_t gbl, int type = NSOPEN_CALL) {
    s.ctx.nsctxnti.nsnticha = cha;
    inf.nsinflcl[1] = lcl;
    inf.nsinfgbl[1] = gbl;
    return nsoptions(&s.ctx, &inf, type);
  }
  Session s;
  nsinf inf{};
};

TEST_F(OptionsTest, PacketChecksumBringsHeaderChecksum) {
  ASSERT_EQ(0, compute(NTCHA_FDX, 0, 0x10));
  EXPECT_EQ(0x18, s.ctx.nsctxgbl[1] & 0x18);
}

TEST_F(OptionsTest, TransportWithoutFullDuplexGivesHalfDuplex) {
  ASSERT_EQ(0, compute(0, 0, 0));
  EXPECT_EQ(NSGBL_HDX, s.ctx.nsctxgbl[1] & NSGBL_HDX);
  Session t;
  wire(&t);
  t.ctx.nsctxnti.nsnticha = NTCHA_FDX;
  nsinf other{};
  ASSERT_EQ(0, nsoptions(&t.ctx, &other, NSOPEN_CALL));
  EXPECT_EQ(0, t.ctx.nsctxgbl[1] & NSGBL_HDX);
}

TEST_F(OptionsTest, WishesOutsideTheAllowedSet) {
  struct Case {
    uint16_t lcl, gbl;
    int32_t error, secondary;
  } cases[] = {
      {0x0200, 0, NSE_REFUSE_SYSTEM, NSE_OPTIONS},  // read-ahead is not offered
      {0x0201, 0, NSE_INVALID, NSE_OPTIONS},      // and may not be set even so
      {0x1001, 0, NSE_INVALID, NSE_OPTIONS},      // nor "nohdx"
      {0, 0x0040, NSE_REFUSE_SYSTEM, NSE_OPTIONS},  // not a global option
      {0, 0x0006, NSE_INVALID, NSE_OPTIONS},      // half and full duplex at once
      {0, 0x0041, 0, 0},                          // "dontcare" tolerates it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.lcl << "/" << c.gbl);
    s.res = nsres{};
    s.ctx.nsctxgbl[1] = 0;
    inf = nsinf{};
    int rc = compute(NTCHA_FDX, c.lcl, c.gbl);
    EXPECT_EQ(c.error == 0 ? 0 : -1, rc);
    EXPECT_EQ(c.error, s.res.nsresns);
    EXPECT_EQ(c.secondary, s.res.nsresns2);
  }
}

TEST_F(OptionsTest, AttentionBitsAreExchangedForTheCaller) {
  ASSERT_EQ(0, compute(NTCHA_FDX | NTCHA_URG, 0, NSGBL_SENDATTN));
  EXPECT_EQ(NSGBL_RECVATTN, s.ctx.nsctxgbl[1] & (NSGBL_SENDATTN | NSGBL_RECVATTN));
}

TEST_F(OptionsTest, MissingCharacteristicIsRefused) {
  inf.nsinfcha = NTCHA_URG;
  ASSERT_EQ(-1, compute(NTCHA_FDX, 0, 0));
  EXPECT_EQ(NSE_REFUSE_SYSTEM, s.res.nsresns);
  EXPECT_EQ(NSE_CHARACTERISTICS, s.res.nsresns2);
}

}  // namespace
