// LOB and file locators and row-id descriptors: the bytes on the wire, the
// flag bit a received locator loses, and the describe answers.
#include <gtest/gtest.h>

#include <string.h>

#include "callif/handles/handle_records.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask_pair.h"

namespace {
constexpr uint8_t R_L2I = 22, R_RD2R = 27;
}  // namespace

TEST(LocatorForms, AReceivedLocatorLosesItsFlagBitBeforeItsBytesArrive) {
  TwoTaskPair p(4096, 4096, 4, 1);
  for (int t = 112; t <= 115; ++t) {
    p.a->tti[t] = R_L2I;
    p.b->tti[t] = R_L2I;
  }
  std::vector<uint8_t> loc = Seq(86, 1);
  loc[5] = 0x0F;
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), loc.data(), 86, 112, TTC_SEND, &word));
  EXPECT_EQ(Cat({B({86}), loc}), p.wire());
  // A destination whose flag is set, receiving a null value: only the flag
  // bit changes.
  ASSERT_EQ(0, ttcsndb(p.A(), B({253, 1}).data(), 2));
  ttcpeer_flush(p.A());
  std::vector<uint8_t> dst(86, 0xFF);
  word = 0;
  ASSERT_EQ(0, ttcmove(p.B(), dst.data(), 86, 112, TTC_RECEIVE, &word));
  EXPECT_EQ(86, word);
  EXPECT_EQ(loc, dst);  // the sent byte 5 (0x0F) arrived as it was
  word = 0;
  std::vector<uint8_t> nul(86, 0xFF);
  const int32_t e = ttcmove(p.B(), nul.data(), 86, 113, TTC_RECEIVE, &word);
  EXPECT_TRUE(e == 0 || e == TTC_ERR_NULL) << e;
  EXPECT_EQ(0xF7, nul[5]);
  EXPECT_EQ(0xFF, nul[4]);
  EXPECT_EQ(0xFF, nul[6]);
  // A word is required both ways.
  EXPECT_EQ(TTC_ERR_WORD, ttcl2i(p.A(), loc.data(), 86, 112, TTC_SEND, nullptr));
  EXPECT_EQ(TTC_ERR_WORD, ttcl2i(p.B(), loc.data(), 86, 112, TTC_RECEIVE, nullptr));
}

TEST(LocatorForms, DescribeAnswers) {
  TwoTaskPair p(64, 64, 4, 1);
  struct Case {
    ttcrtn r;
    uint8_t type;
    int32_t length;
    int32_t err;
    int32_t answer;
  } cases[] = {
      {ttcl2i, 112, 5, 0, 86},      {ttcl2i, 113, 0, 0, -86},  {ttcl2i, 114, 1, 0, 530},
      {ttcl2i, 115, -3, 0, -530},   {ttcl2i, 23, 1, TTC_ERR_UNSUPPORTED, 0},
      {ttcrd2r, TTC_T_RDD, 0, TTC_ERR_DESCLEN, 0},
      {ttcrd2r, TTC_T_RDD, -1, 0, -16},
      {ttcrd2r, TTC_T_RID, 16, TTC_ERR_UNSUPPORTED, 0},
  };
  for (const Case &c : cases) {
    int32_t word = 0;
    uint8_t area[2] = {0, 0};
    EXPECT_EQ(c.err, c.r(p.A(), area, c.length, c.type, TTC_DESCRIBE, &word)) << int(c.type);
    if (c.err == 0) {
      EXPECT_EQ(c.answer, word) << int(c.type) << " " << c.length;
    }
  }
  uint8_t area[2] = {0, 0};
  ASSERT_EQ(0, ttcl2i(p.A(), area, 0, 114, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(B({114, 1}), std::vector<uint8_t>(area, area + 2));
}

TEST(LocatorForms, RowIdDescriptorCarriesItsSixteenByteRowId) {
  TwoTaskPair p(4096, 4096, 4, 1);
  p.a->tti[TTC_T_RDD] = R_RD2R;
  p.b->tti[TTC_T_RDD] = R_RD2R;
  kpdRdd d{};
  d.MyType_kpdRdd = 54;
  d.rid_kpdRdd.ridtid.tidrba = 0x01020304;
  d.rid_kpdRdd.ridtid.tidpid = 0x0506;
  d.rid_kpdRdd.ridtid.tidtbl = 7;
  d.rid_kpdRdd.ridrba = 0x11121314;
  d.rid_kpdRdd.ridsqn = 0x2122;
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), &d, sizeof d, TTC_T_RDD, TTC_SEND, &word));
  std::vector<uint8_t> rid(16);
  memcpy(rid.data(), &d.rid_kpdRdd, 16);
  EXPECT_EQ(Cat({B({16}), rid}), p.wire());
  kpdRdd back{};
  back.MyType_kpdRdd = 54;
  word = 0;
  ASSERT_EQ(0, ttcmove(p.B(), &back, sizeof back, TTC_T_RDD, TTC_RECEIVE, &word));
  EXPECT_EQ(16, word);
  EXPECT_EQ(54, back.MyType_kpdRdd);
  EXPECT_EQ(0, memcmp(&d.rid_kpdRdd, &back.rid_kpdRdd, 16));
  EXPECT_EQ(TTC_ERR_WORD, ttcrd2r(p.A(), &d, sizeof d, TTC_T_RDD, TTC_SEND, nullptr));
}

namespace {

constexpr uint8_t R_RS2C = 26;

// Both sides carry result sets through ttcrs2c and cursor numbers raw.
void UseResultSets(TwoTaskPair &p) {
  for (hstdef *h : {p.A(), p.B()}) {
    h->hsttti[TTC_T_RSET] = R_RS2C;
    h->hsttti[TTC_T_CUR] = 1;
  }
}

// Sends a marker byte from a and reads it on b: the stream is in step.
void ExpectInStep(TwoTaskPair &p) {
  ASSERT_EQ(0, ttcsndb(p.A(), B({0x5A}).data(), 1));
  ttcpeer_flush(p.A());
  uint8_t m = 0;
  ASSERT_EQ(0, ttcrcvb(p.B(), &m, 1));
  EXPECT_EQ(0x5A, m);
}

}  // namespace

TEST(ResultSets, TheStatementsCursorNumberIsSent) {
  TwoTaskPair p(4096, 4096, 4, 1);
  UseResultSets(p);
  kpdStm stm{};
  stm.Crsr_kpdStm = 0x01020304;
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), &stm, sizeof stm, TTC_T_RSET, TTC_SEND, &word));
  EXPECT_EQ(B({4, 0x04, 0x03, 0x02, 0x01}), p.wire());
  word = -5;
  EXPECT_EQ(TTC_ERR_WORD, ttcrs2c(p.A(), &stm, sizeof stm, TTC_T_RSET, TTC_SEND, &word));
}

// A received result set builds the caller's statement handle; a value
// that is no statement handle is read to its end and then refused as not
// handled, at either level, and the stream stays in step.
TEST(ResultSets, AReceivedResultSetIntoNoStatementHandleIsReadAndRefused) {
  {
    TwoTaskPair p(4096, 4096, 4, 1);
    UseResultSets(p);
    ASSERT_EQ(0, ttcsndb(p.A(), B({4, 7, 0, 0, 0}).data(), 5));
    ttcpeer_flush(p.A());
    kpdStm stm{};
    int32_t word = 0;
    EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcmove(p.B(), &stm, sizeof stm, TTC_T_RSET, TTC_RECEIVE, &word));
    ExpectInStep(p);
  }
  {
    TwoTaskPair p(4096, 4096, 5, 1);
    UseResultSets(p);
    // A description with two describe entries, sent field by field.
    udsdef uds[2] = {};
    uds[0].udsoac.oacdty = 1;
    uds[1].udsoac.oacdty = 2;
    kpdcwd d{};
    d.dcb_kpdcwd.dcbuds = uds;
    d.dcb_kpdcwd.dcbnuds = 2;
    d.cno_kpdcwd = 9;
    int32_t word = 0;
    ASSERT_EQ(0, ttcmove(p.A(), &d, sizeof d, TTC_T_CWD, TTC_SEND, &word));
    ttcpeer_flush(p.A());
    kpdStm stm{};
    word = 0;
    EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcmove(p.B(), &stm, sizeof stm, TTC_T_RSET, TTC_RECEIVE, &word));
    ExpectInStep(p);
  }
  // No length: nothing is read, and the word says 4.
  TwoTaskPair p(64, 64, 5, 1);
  UseResultSets(p);
  kpdStm stm{};
  int32_t word = 0;
  ASSERT_EQ(0, ttcrs2c(p.B(), &stm, 0, TTC_T_RSET, TTC_RECEIVE, &word));
  EXPECT_EQ(4, word);
  EXPECT_EQ(TTC_ERR_WORD, ttcrs2c(p.B(), &stm, sizeof stm, TTC_T_RSET, TTC_RECEIVE, nullptr));
}

TEST(ResultSets, DescribeAnswersAreThoseOfTheCursorNumber) {
  TwoTaskPair p(64, 64, 4, 1);
  UseResultSets(p);
  uint8_t area[2] = {0, 0};
  int32_t word = 0;
  EXPECT_EQ(TTC_ERR_DESCLEN, ttcrs2c(p.A(), area, 0, TTC_T_RSET, TTC_DESCRIBE, &word));
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcrs2c(p.A(), area, 4, TTC_T_CUR, TTC_DESCRIBE, &word));
  int32_t cur = 0;
  ASSERT_EQ(0, ttcrs2c(p.A(), area, 4, TTC_T_RSET, TTC_DESCRIBE, &word));
  ASSERT_EQ(0, ttcclr(p.A(), area, 4, TTC_T_CUR, TTC_DESCRIBE, &cur));
  EXPECT_EQ(cur, word);
}

// A description the transport stops keeps the arrays received so far in
// the routine's frame; a frame dropped instead (its stack cleared, as the
// end of a call, a reset or the next call clears it) gives them back,
// wherever the receive stopped.
TEST(ResultSets, ADescriptionDroppedBeforeItsEndGivesItsArraysBack) {
  udsdef uds[2] = {};
  uds[0].udsoac.oacdty = 1;
  uds[1].udsoac.oacdty = 2;
  char name[] = "ENAME";
  uds[0].udscolnm = reinterpret_cast<decltype(uds[0].udscolnm)>(name);
  uds[0].udscolnl = 5;
  kpdcwd d{};
  d.dcb_kpdcwd.dcbuds = uds;
  d.dcb_kpdcwd.dcbnuds = 2;
  d.cno_kpdcwd = 9;
  size_t total = 0;
  {
    TwoTaskPair p(4096, 4096, 5, 1);
    int32_t word = 0;
    ASSERT_EQ(0, ttcmove(p.B(), &d, sizeof d, TTC_T_CWD, TTC_SEND, &word));
    ttcpeer_flush(p.B());
    total = ttcpeer_sent(p.link, TTCPEER_SERVER).size();
  }
  ASSERT_GT(total, 20u);
  int held = 0;  // stops at which the frame held arrays
  for (size_t stop = 1; stop < total; ++stop) {
    SCOPED_TRACE(stop);
    TwoTaskPair p(1, 4096, 5, 1);
    UseResultSets(p);
    CountAllocations(p.A());
    int32_t word = 0;
    ASSERT_EQ(0, ttcmove(p.B(), &d, sizeof d, TTC_T_CWD, TTC_SEND, &word));
    ttcpeer_flush(p.B());
    kpdStm stm{};
    ttcpeer_block_after(p.link, static_cast<int64_t>(stop), TTC_ERR_WOULDBLOCK);
    word = 0;
    const int32_t e = ttcmove(p.A(), &stm, sizeof stm, TTC_T_RSET, TTC_RECEIVE, &word);
    ttcpeer_block_after(p.link, -1, 0);
    if (e != TTC_ERR_WOULDBLOCK) continue;
    if (LiveAllocations() > 0) ++held;
    ttcpeer_side_reset(p.a.get());
    EXPECT_EQ(0, LiveAllocations());
  }
  EXPECT_GT(held, 0);
}
