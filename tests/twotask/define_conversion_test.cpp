// Received values converted into define types: the wire type and length a
// define expects, truncation reports, number, row-id and locator forms, and
// character data converted, padded, prefixed and terminated.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "callif/handles/handle_records.h"
#include "datatypes/numbers/number_convert.h"
#include "twotask/column/define_conversion.h"
#include "twotask_pair.h"

namespace {

// A connection whose server sets are 870 (UTF8) and, national, 1830 (a
// fixed two-byte set), and a define entry with a define handle.
struct Define {
  TwoTaskPair pair{64, 64, 5, 1};
  kpdDfn dfn{};
  kpuuc col{};
  Define(uint16_t csid, uint8_t form) {
    ttclx *lx = hst_lx(pair.A());
    lx->ttc8scst = 870;
    lx->ttc8sncst = 1830;
    dfn.chrsetId_kpdDfn = csid;
    dfn.chrsetForm_kpdDfn = form;
    col.kpuuccwd = KPUUC_CWD;
    col.kpuuchdl = &dfn;
  }
  hstdef *H() { return pair.A(); }
};

struct Out {
  uint32_t len = 0xEEEE;
  int32_t untrunc = 77;
  uint8_t piece = 0;
  uint32_t bytes = 0;
};

int32_t Convert(Define &d, uint16_t dty, std::vector<uint8_t> &dst, const std::vector<uint8_t> &src,
                Out *o, int plain = 0) {
  return kpcxk2u(d.H(), &d.col, dty, dst.data(), static_cast<uint32_t>(dst.size()), src.data(),
                 static_cast<uint32_t>(src.size()), &o->len, &o->untrunc, &o->piece, &o->bytes,
                 plain);
}

std::vector<uint8_t> Number(int64_t v) {
  uint8_t num[22];
  uint32_t len = 0;
  EXPECT_EQ(0, lnxmin(&v, sizeof v, LNXQ_SIGNED, num, &len));
  return std::vector<uint8_t>(num, num + len);
}

}  // namespace

TEST(DefineConversion, WireTypeAndLengthOfEachDefineType) {
  struct Case {
    uint16_t dty;
    int32_t length;
    int32_t err;
    uint16_t wtype;
    int32_t wlength;
  } cases[] = {
      {1, 50, 0, 1, 50},       {96, 7, 0, 96, 7},      {113, 86, 0, 113, 86},
      {3, 4, 0, 2, 22},        {68, 8, 0, 2, 22},      {4, 8, 0, 2, 22},
      {4, 0, 0, 2, 0},         {4, 6, TTC_ERR_UNSUPPORTED, 0, 0},
      {6, 22, 0, 2, 21},       {5, 10, 0, 1, 9},       {97, 1, 0, 1, 0},
      {9, 12, 0, 1, 10},       {15, 12, 0, 23, 10},    {94, 12, 0, 1, 8},
      {95, 12, 0, 23, 8},      {11, 30, 0, 11, 16},    {69, 10, 0, 11, 16},
      {104, 40, 0, 11, 16},    {12, 7, 0, 12, 7},      {156, 8, 0, 12, 7},
      {108, 1, 0, 109, 4000},  {110, 1, 0, 111, 4000}, {109, 1, 0, 109, 4000},
      {155, 30, 0, 1, 30},     {9, 0, 0, 1, 0},        {9, 1, TTC_ERR_SHORTHOST, 0, 0},
      {94, 3, TTC_ERR_SHORTHOST, 0, 0},                {7, 10, KPCX_ERR_NOCONV, 0, 0},
      {250, 10, KPCX_ERR_NOCONV, 0, 0},
  };
  for (const Case &c : cases) {
    uint16_t t = 0;
    int32_t n = -99;
    EXPECT_EQ(c.err, kpcxkti(c.dty, c.length, &t, &n)) << c.dty << " " << c.length;
    if (c.err == 0) {
      EXPECT_EQ(c.wtype, t) << c.dty;
      EXPECT_EQ(c.wlength, n) << c.dty << " " << c.length;
    }
  }
  // A cursor column arrives as the host's cursor description.
  uint16_t t = 0;
  int32_t n = 0;
  ASSERT_EQ(0, kpcxkti(116, 4, &t, &n));
  EXPECT_EQ(102, t);
  EXPECT_EQ(static_cast<int32_t>(sizeof(kpdcwd)), n);
}

TEST(DefineConversion, ZeroTerminatedTextCutToItsBufferReportsItsLength) {
  Define d(870, 1);
  std::vector<uint8_t> dst(10, 0xAA);
  const std::vector<uint8_t> src = Seq(20, 'a');
  Out o;
  ASSERT_EQ(0, Convert(d, 5, dst, src, &o));
  EXPECT_EQ(9u, o.len);
  EXPECT_EQ(20, o.untrunc);
  EXPECT_EQ(9u, o.bytes);
  EXPECT_EQ(Cat({Seq(9, 'a'), B({0})}), dst);
}

TEST(DefineConversion, CutValuesOfThirtyTwoKilobytesOrMoreReportMinusTwo) {
  Define d(870, 1);
  const std::vector<uint8_t> src(40000, 0x5A);
  std::vector<uint8_t> dst(100, 0);
  Out o;
  ASSERT_EQ(0, Convert(d, 23, dst, src, &o));
  EXPECT_EQ(100u, o.len);
  EXPECT_EQ(-2, o.untrunc);
  EXPECT_EQ(100u, o.bytes);
  // A value below 32768 bytes reports its length; one in pieces reports none.
  const std::vector<uint8_t> mid(32767, 0x5A);
  ASSERT_EQ(0, Convert(d, 23, dst, mid, &o));
  EXPECT_EQ(32767, o.untrunc);
  Out p;
  p.piece = KPCX_NEXT;
  ASSERT_EQ(0, Convert(d, 23, dst, src, &p));
  EXPECT_EQ(0, p.untrunc);
  // A raw value with a 2-byte prefix holds the copied length.
  std::vector<uint8_t> pre(6, 0);
  ASSERT_EQ(0, Convert(d, 15, pre, Seq(5, 1), &o));
  EXPECT_EQ(Cat({B({4, 0}), Seq(4, 1)}), pre);
  EXPECT_EQ(5, o.untrunc);
}

TEST(DefineConversion, NationalTextCountedInCharactersStoresCharactersInItsPrefix) {
  Define d(1830, 2);
  d.dfn.ChrCnt_kpdDfn = 4;
  std::vector<uint8_t> dst(20, 0xAA);
  const std::vector<uint8_t> src = Seq(8, 0xB0);
  Out o;
  ASSERT_EQ(0, Convert(d, 9, dst, src, &o));
  EXPECT_EQ(8u, o.len);
  EXPECT_EQ(Cat({B({4, 0}), src}), Slice(dst, 0, 10));
  // From level 5 the connection forgets the define's set again.
  EXPECT_EQ(0, d.H()->hstucsid);
  EXPECT_EQ(0, d.H()->hstncflg & 0x02);
  // Counted in bytes the prefix holds 8; a 4-byte prefix the same way.
  d.dfn.ChrCnt_kpdDfn = 0;
  ASSERT_EQ(0, Convert(d, 9, dst, src, &o));
  EXPECT_EQ(B({8, 0}), Slice(dst, 0, 2));
  ASSERT_EQ(0, Convert(d, 94, dst, src, &o));
  EXPECT_EQ(B({8, 0, 0, 0}), Slice(dst, 0, 4));
}

TEST(DefineConversion, NullValueLeavesTheBufferButLocatorsLoseTheirFlag) {
  Define d(870, 1);
  const std::vector<uint8_t> none;
  for (uint16_t dty : {1, 2, 5, 12, 23, 96}) {
    std::vector<uint8_t> dst(16, 0xFF);
    Out o;
    ASSERT_EQ(0, Convert(d, dty, dst, none, &o)) << dty;
    EXPECT_EQ(0u, o.len) << dty;
    EXPECT_EQ(std::vector<uint8_t>(16, 0xFF), dst) << dty;
  }
  for (uint16_t dty = 112; dty <= 115; ++dty) {
    std::vector<uint8_t> dst(86, 0xFF);
    Out o;
    ASSERT_EQ(0, Convert(d, dty, dst, none, &o)) << dty;
    EXPECT_EQ(0u, o.len);
    std::vector<uint8_t> want(86, 0xFF);
    want[5] = 0xF7;
    EXPECT_EQ(want, dst) << dty;
  }
  // A locator value replaces the bytes after the flag is cleared.
  std::vector<uint8_t> dst(86, 0xFF);
  std::vector<uint8_t> loc = Seq(86, 1);
  Out o;
  ASSERT_EQ(0, Convert(d, 112, dst, loc, &o));
  EXPECT_EQ(86u, o.len);
  EXPECT_EQ(loc, dst);
  // A buffer of no room reports the whole length as cut.
  std::vector<uint8_t> empty;
  ASSERT_EQ(0, Convert(d, 1, empty, Seq(3), &o));
  EXPECT_EQ(0u, o.len);
  EXPECT_EQ(3, o.untrunc);
}

TEST(DefineConversion, RowIdInItsExternalForms) {
  Define d(870, 1);
  riddef rid{};
  rid.ridtid.tidrba = 0x01020304;
  rid.ridtid.tidpid = 0x0C05;  // only the low ten bits travel: 0x005
  rid.ridtid.tidtbl = 9;
  rid.ridrba = 0x00000A0B;
  rid.ridsqn = 0x1234;
  std::vector<uint8_t> src(sizeof rid);
  memcpy(src.data(), &rid, sizeof rid);
  std::vector<uint8_t> dst(10, 0);
  Out o;
  ASSERT_EQ(0, Convert(d, 69, dst, src, &o));
  EXPECT_EQ(10u, o.len);
  // 0x005 << 22 = 0x01400000, plus the row address 0x0A0B.
  EXPECT_EQ(B({0x01, 0x02, 0x03, 0x04, 0x01, 0x40, 0x0A, 0x0B, 0x12, 0x34}), dst);
  // The row-id descriptor receives the 16 bytes where it keeps them.
  kpdRdd desc{};
  desc.MyType_kpdRdd = 54;
  std::vector<uint8_t> area(sizeof desc);
  memcpy(area.data(), &desc, sizeof desc);
  ASSERT_EQ(0, Convert(d, 104, area, src, &o));
  EXPECT_EQ(16u, o.len);
  memcpy(&desc, area.data(), sizeof desc);
  EXPECT_EQ(0, memcmp(&desc.rid_kpdRdd, &rid, sizeof rid));
  EXPECT_EQ(54, desc.MyType_kpdRdd);
}

TEST(DefineConversion, NumbersIntoIntegersAndFloatingPoint) {
  Define d(870, 1);
  std::vector<uint8_t> dst(4, 0);
  Out o;
  ASSERT_EQ(0, Convert(d, 3, dst, Number(-123456), &o));
  int32_t i = 0;
  memcpy(&i, dst.data(), 4);
  EXPECT_EQ(-123456, i);
  EXPECT_EQ(4u, o.len);
  EXPECT_EQ(TTC_ERR_INTFIT, Convert(d, 68, dst, Number(-1), &o));
  std::vector<uint8_t> small(1, 0);
  EXPECT_EQ(TTC_ERR_INTFIT, Convert(d, 3, small, Number(300), &o));
  std::vector<uint8_t> dbl(8, 0);
  ASSERT_EQ(0, Convert(d, 4, dbl, Number(42), &o));
  double v = 0;
  memcpy(&v, dbl.data(), 8);
  EXPECT_EQ(42.0, v);
  EXPECT_EQ(8u, o.len);
  // A number with its length byte.
  std::vector<uint8_t> vn(22, 0);
  const std::vector<uint8_t> n = Number(7);
  ASSERT_EQ(0, Convert(d, 6, vn, n, &o));
  EXPECT_EQ(n.size(), vn[0]);
  EXPECT_EQ(n, Slice(vn, 1, n.size()));
}

TEST(DefineConversion, CharacterDataConvertedWholeAndInPieces) {
  Define d(31, 1);  // the define wants ISO 8859-1; the server sends UTF8
  const std::vector<uint8_t> src = B({'c', 'a', 'f', 0xC3, 0xA9});
  std::vector<uint8_t> dst(8, 0xAA);
  Out o;
  ASSERT_EQ(0, Convert(d, 1, dst, src, &o));
  EXPECT_EQ(4u, o.len);
  EXPECT_EQ(0, o.untrunc);
  EXPECT_EQ(B({'c', 'a', 'f', 0xE9}), Slice(dst, 0, 4));
  // A buffer that fills up reports the source length.
  std::vector<uint8_t> two(2, 0);
  ASSERT_EQ(0, Convert(d, 1, two, src, &o));
  EXPECT_EQ(2u, o.len);
  EXPECT_EQ(5, o.untrunc);
  // With the plain-copy switch the bytes arrive unconverted.
  ASSERT_EQ(0, Convert(d, 1, dst, src, &o, 1));
  EXPECT_EQ(5u, o.len);
  EXPECT_EQ(src, Slice(dst, 0, 5));
  // A first piece that does not fill its buffer is the last one; a piece
  // ending inside a character keeps it for the next.
  Out p;
  p.piece = KPCX_FIRST;
  std::vector<uint8_t> big(16, 0);
  ASSERT_EQ(0, Convert(d, 1, big, B({'c', 'a', 'f', 0xC3}), &p));
  EXPECT_EQ(KPCX_LAST, p.piece);
  EXPECT_EQ(4u, p.bytes);
  EXPECT_EQ(B({'c', 'a', 'f'}), Slice(big, 0, p.len));
  Out q;
  q.piece = KPCX_FIRST;
  std::vector<uint8_t> three(3, 0);
  ASSERT_EQ(0, Convert(d, 1, three, B({'a', 'b', 'c', 'd'}), &q));
  EXPECT_EQ(KPCX_FIRST, q.piece);
  EXPECT_EQ(3u, q.len);
}

TEST(DefineConversion, BlankPaddingFillsTheBufferAndCountsInTheLength) {
  Define d(870, 1);
  std::vector<uint8_t> dst(8, 0);
  Out o;
  d.dfn.pdscl_kpdDfn = 0x8000;
  ASSERT_EQ(0, Convert(d, 96, dst, Text("ab", false), &o));
  EXPECT_EQ(8u, o.len);
  EXPECT_EQ(Text("ab      ", false), dst);
  // The access descriptor's fixed-character flag asks for it too; a
  // terminated type keeps its terminator after the blanks.
  d.dfn.pdscl_kpdDfn = 0;
  d.col.kpuucuac.uacflg = UAC_FIXCHR;
  std::vector<uint8_t> z(6, 0xAA);
  ASSERT_EQ(0, Convert(d, 97, z, Text("ab", false), &o));
  EXPECT_EQ(5u, o.len);
  EXPECT_EQ(Text("ab   "), z);
  d.col.kpuucuac.uacflg = 0;
  ASSERT_EQ(0, Convert(d, 96, dst, Text("xy", false), &o));
  EXPECT_EQ(2u, o.len);
}

TEST(DefineConversion, RefusedDefinesAndBuffers) {
  Define d(870, 1);
  const std::vector<uint8_t> src = Seq(7, 1);
  struct Case {
    uint16_t dty;
    size_t capacity;
    int32_t err;
  } cases[] = {
      {12, 6, KPCX_ERR_DATE},      {11, 15, KPCX_ERR_ROWID},   {69, 9, KPCX_ERR_ROWID},
      {104, 31, KPCX_ERR_ROWID},   {9, 1, TTC_ERR_SHORTHOST},  {94, 3, TTC_ERR_SHORTHOST},
      {69, 10, TTC_ERR_PROTOCOL},  // a source shorter than a row id
      {116, 64, KPCX_ERR_NOCONV},  {7, 8, KPCX_ERR_NOCONV},    {4, 6, TTC_ERR_UNSUPPORTED},
      // Object strings and dates with no object layer on the connection to
      // size or convert them; a date buffer below the object layer's 8 bytes.
      {155, 40, TTC_ERR_UNSUPPORTED}, {156, 8, KPCX_ERR_ODATE}, {156, 7, KPCX_ERR_DATE},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> dst(c.capacity, 0xAA);
    Out o;
    EXPECT_EQ(c.err, Convert(d, c.dty, dst, src, &o)) << c.dty;
    EXPECT_EQ(std::vector<uint8_t>(c.capacity, 0xAA), dst) << c.dty;
  }
}
