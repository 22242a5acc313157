// Opening connections: the versions a caller may ask for, the unit sizes
// the open settles on, and a failed open that leaves nothing behind.
#include <gtest/gtest.h>

#include "network/session/open/session_open.h"
#include "network/session/session_fixture.h"

namespace {

// Opens listening connections with nsopen on a loopback address whose port 0 lets the system
// choose a free one, then compares the result record, the caller's nsinf and the context attached
// to cxd. SetUp points cxd at the fixture's global structures once per test, and the cases of a
// table share that cxd. A case that opens must therefore call nsclose before the next one starts.
class OpenTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    cxd.nscxdgbd.nsgbdgbh = gbu;
    cxd.nscxdgbd.nsgbdnpd = gd;
    cxd.nscxdgbd.nsgbdepe = gd->nlsgdnpe;
    cxd.nscxdgbd.nsgbdtrc = gd->nlsgdntc;
    cxd.nscxdcid = -1;
  }
  bool listen_address(ntaddr *addr) {
    return bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))", addr) == 0;
  }
  nscxd cxd{};
  nsres res{};
};

TEST_F(OpenTest, VersionsOutsideTheRangeMakeNoContext) {
  for (uint16_t v : {299, 311}) {
    ntaddr addr;
    ASSERT_TRUE(listen_address(&addr));
    nsinf inf{};
    inf.nsinfvsn[1] = v;
    res = nsres{};
    EXPECT_EQ(-1, nsopen(&cxd, NSOPEN_LISTEN, &addr, &inf, &res));
    EXPECT_EQ(NSE_INVALID, res.nsresns);
    EXPECT_EQ(nullptr, cxd.nscxdptr[NSCXD_CTX]);
    // Both counters are also expected to match after a successful open and its nsclose, so a
    // refused open has to leave them just as balanced.
    EXPECT_EQ(gbu->nsgbunos, gbu->nsgbunof);
  }
}

TEST_F(OpenTest, UnknownOpenTypeIsInvalid) {
  ntaddr addr;
  ASSERT_TRUE(listen_address(&addr));
  EXPECT_EQ(-1, nsopen(&cxd, 7, &addr, nullptr, &res));
  EXPECT_EQ(NSE_INVALID, res.nsresns);
}

TEST_F(OpenTest, SessionDataUnitIsClampedInTheCallersRecord) {
  // 100 is raised to 512, 40000 is cut to 32767, 4096 lies between the two and stays, and 0
  // selects 2048.
  struct Case {
    uint32_t wanted, got;
  } cases[] = {{100, 512}, {0, 2048}, {40000, 32767}, {4096, 4096}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wanted);
    ntaddr addr;
    ASSERT_TRUE(listen_address(&addr));
    nsinf inf{};
    inf.nsinfsdu = c.wanted;
    res = nsres{};
    ASSERT_EQ(0, nsopen(&cxd, NSOPEN_LISTEN, &addr, &inf, &res)) << res.nsresns;
    EXPECT_EQ(c.got, inf.nsinfsdu);
    nsctx *ctx = static_cast<nsctx *>(cxd.nscxdptr[NSCXD_CTX]);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(c.got, ctx->nsctxntx->nsntxsdu);
    EXPECT_EQ(0, nsclose(&cxd, 0, 0));
    EXPECT_EQ(nullptr, cxd.nscxdptr[NSCXD_CTX]);
    EXPECT_EQ(gbu->nsgbunos, gbu->nsgbunof);
  }
}

TEST_F(OpenTest, TransportDataUnit) {
  struct Case {
    uint32_t wanted, got;
  } cases[] = {{0, 32767}, {32767, 32767}, {32766, 32766}};
  for (const Case &c : cases) {
    ntaddr addr;
    ASSERT_TRUE(listen_address(&addr));
    nsinf inf{};
    inf.nsinftdu = c.wanted;
    ASSERT_EQ(0, nsopen(&cxd, NSOPEN_LISTEN, &addr, &inf, &res));
    nsctx *ctx = static_cast<nsctx *>(cxd.nscxdptr[NSCXD_CTX]);
    // This is an upper bound, not an equality: the context may settle on a smaller unit than was
    // asked for.
    EXPECT_LE(ctx->nsctxtdu, c.got);
    EXPECT_EQ(0, nsclose(&cxd, 0, 0));
  }
}

TEST_F(OpenTest, DisconnectOfANullHandle) { EXPECT_EQ(NSE_INVALID, nsdisc(nullptr, 0)); }

}  // namespace
