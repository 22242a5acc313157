// The conversion routine table and its byte-string, integer and pointer
// routines: golden bytes written by hand from the wire forms, each case run
// over a large packet buffer (the short-value fast path) and over tiny ones
// (every move through the transport), which must give the same bytes.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include "twotask/conversion/byte_moves.h"
#include "twotask/conversion/conversion_table.h"
#include "twotask/records/record_layouts.h"
#include "twotask_pair.h"

namespace {

const uint32_t kBuffers[] = {4096, 1, 7};

// Sends a raw value (type 23) with a word, as the column code does.
std::vector<uint8_t> SendRaw(TwoTaskPair &p, const std::vector<uint8_t> &v, int32_t word) {
  std::vector<uint8_t> copy = v;
  EXPECT_EQ(0, ttcmove(p.A(), copy.data(), static_cast<int32_t>(copy.size()), TTC_T_BIN, TTC_SEND,
                       &word));
  return p.wire();
}

}  // namespace

TEST(ConversionTable, RowsByNumberAndTheNullEnd) {
  EXPECT_EQ(&ttcerr, gytttc[0]);
  EXPECT_EQ(&ttcclr, gytttc[1]);
  EXPECT_EQ(&ttcbur, gytttc[2]);
  EXPECT_EQ(&ttci2u, gytttc[4]);
  EXPECT_EQ(&ttca2u, gytttc[5]);
  // The host forms: characters, strings and numbers.
  const struct { int row; ttcrtn routine; } forms[] = {
      {3, ttcc2u},  {8, ttcs2c},  {9, ttcv2c},  {10, ttcv2n}, {11, ttci2n}, {12, ttcd2n},
      {13, ttcf2n}, {14, ttcp2n}, {16, ttcl2c}, {17, ttcosl}, {18, ttca2c}, {24, ttcov2c},
      {6, ttcoac},  {7, ttcoa7},  {15, ttcoa6}, {21, ttcud7}, {23, ttcrxh7}, {22, ttcl2i},
      {27, ttcrd2r}};
  for (const auto &f : forms) EXPECT_EQ(f.routine, gytttc[f.row]) << f.row;
  EXPECT_EQ(nullptr, gytttc[GYTTTC_COUNT]);
  // Representation codes of raw transfers of the basic types.
  const struct { int type, rep; } reps[] = {{0, 0},  {1, 10}, {2, 10}, {3, 0},  {8, 10},
                                            {12, 10}, {13, 0}, {23, 1}, {24, 1}, {25, 24},
                                            {26, 25}, {27, 10}, {28, 22}, {29, 23}, {30, 23},
                                            {31, 25}, {32, 10}, {33, 10}};
  for (const auto &r : reps) EXPECT_EQ(r.rep, gytrep[r.type]) << r.type;
}

// Rows 19, 20, 25 and 26 hold the object, REF, object-date and result-set
// routines: each one called through its row answers the describe of its
// own element type (what negotiation asks of it) with a transfer form,
// never "type not handled", and sends nothing while describing.
TEST(ConversionTable, ObjectDateAndResultSetRowsDescribeTheirTypes) {
  EXPECT_EQ(&ttca2p, gytttc[19]);
  EXPECT_EQ(&ttcr2i, gytttc[20]);
  EXPECT_EQ(&ttcod2d, gytttc[25]);
  EXPECT_EQ(&ttcrs2c, gytttc[26]);
  TwoTaskPair p(64, 64, 5);
  // Result sets go as their cursor numbers, which travel raw here.
  p.A()->hsttti[TTC_T_RSET] = 26;
  p.A()->hsttti[TTC_T_CUR] = 1;
  const struct {
    int row;
    uint8_t type;
    int32_t length;
    uint8_t form;    // the element type the value travels as, when named
    int32_t answer;  // the describe's word
  } cases[] = {
      {19, 108, 10, 109, 2000},  // a named type travels as its image
      {20, 110, 5, 111, 2000},   // a REF record as its bytes
      // An object date answers as the database's date, and a result set as
      // its cursor number: one element, nothing written to the area.
      {25, 156, 8, 0xEE, 1},
      {26, TTC_T_RSET, 4, 0xEE, 1},
  };
  for (const auto &c : cases) {
    uint8_t area[2] = {0xEE, 0xEE};
    int32_t word = 0;
    EXPECT_EQ(0, gytttc[c.row](p.A(), area, c.length, c.type, TTC_DESCRIBE, &word)) << c.row;
    EXPECT_EQ(c.form, area[0]) << c.row;
    EXPECT_EQ(c.answer, word) << c.row;
  }
  EXPECT_TRUE(p.wire().empty());
}

TEST(ByteString, WholeValuesOfEveryLengthClass) {
  for (uint32_t buf : kBuffers) {
    SCOPED_TRACE(buf);
    {
      TwoTaskPair p(buf, 4096, 4);
      EXPECT_EQ(Cat({B({252}), Seq(252)}), SendRaw(p, Seq(252), 0));
    }
    {
      TwoTaskPair p(buf, 4096, 4);
      EXPECT_EQ(Cat({B({254, 253}), Seq(253), B({0})}), SendRaw(p, Seq(253), 0));
    }
    {
      const std::vector<uint8_t> v = Seq(600, 9);
      const std::vector<uint8_t> c1(v.begin(), v.begin() + 255), c2(v.begin() + 255, v.begin() + 510),
          c3(v.begin() + 510, v.end());
      TwoTaskPair p(buf, 4096, 4);
      EXPECT_EQ(Cat({B({254, 255}), c1, B({255}), c2, B({90}), c3, B({0})}), SendRaw(p, v, 0));
    }
    {
      TwoTaskPair p(buf, 4096, 4);
      EXPECT_EQ(B({0}), SendRaw(p, {}, 0));
    }
  }
}

TEST(ByteString, ValuesComeBackWithTheirLengths) {
  for (uint32_t buf : kBuffers) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{252}, size_t{253}, size_t{600}}) {
      SCOPED_TRACE(testing::Message() << buf << " " << n);
      TwoTaskPair p(4096, buf, 4);
      const std::vector<uint8_t> v = Seq(n, 3);
      SendRaw(p, v, 0);
      std::vector<uint8_t> got(700, 0xEE);
      int32_t word = 0;
      ASSERT_EQ(0, ttcmove(p.B(), got.data(), 700, TTC_T_BIN, TTC_RECEIVE, &word));
      EXPECT_EQ(static_cast<int32_t>(n), word);
      EXPECT_TRUE(std::equal(v.begin(), v.end(), got.begin()));
      EXPECT_EQ(0xEE, got[n]);
    }
  }
}

TEST(ByteString, NullEscapeByProtocolLevel) {
  {
    TwoTaskPair p(64, 64, 3);
    EXPECT_EQ(B({0}), SendRaw(p, Seq(5), -4));
  }
  TwoTaskPair p(64, 64, 4);
  EXPECT_EQ(B({253, 1}), SendRaw(p, Seq(5), -4));
  uint8_t got[8];
  int32_t word = 0;
  EXPECT_EQ(TTC_ERR_NULL, ttcmove(p.B(), got, 8, TTC_T_BIN, TTC_RECEIVE, &word));
  EXPECT_EQ(0, word);
}

TEST(ByteString, ReturnCodeAndOtherEscapes) {
  TwoTaskPair p(64, 64, 4);
  // A return code in place of the value: 255 and the code as the host's
  // 16-bit image (raw routine for type 25).
  EXPECT_EQ(B({255, 0xC2, 0x05}), SendRaw(p, Seq(5), 1474));
  uint8_t got[8];
  int32_t word = 0;
  EXPECT_EQ(1474, ttcmove(p.B(), got, 8, TTC_T_BIN, TTC_RECEIVE, &word));
  // 253 followed by anything but 1.
  ttcsndb(p.A(), B({253, 7}).data(), 2);
  ttcpeer_flush(p.A());
  word = 0;
  EXPECT_EQ(TTC_ERR_ESCAPE, ttcmove(p.B(), got, 8, TTC_T_BIN, TTC_RECEIVE, &word));
}

TEST(ByteString, AValueLongerThanTheBufferContinues) {
  for (uint32_t buf : kBuffers) {
    SCOPED_TRACE(buf);
    TwoTaskPair p(4096, buf, 4);
    const std::vector<uint8_t> v = Seq(30, 100);
    SendRaw(p, v, 0);
    // Sent with a trailing marker, so the reads must stop exactly at the value's end.
    ttcsndb(p.A(), B({0x5A}).data(), 1);
    ttcpeer_flush(p.A());
    uint8_t got[10];
    int32_t word = 0;
    ASSERT_EQ(0, ttcmove(p.B(), got, 10, TTC_T_BIN, TTC_RECEIVE, &word));
    EXPECT_EQ(-20, word);
    EXPECT_EQ(0, memcmp(got, v.data(), 10));
    ASSERT_EQ(0, ttcmove(p.B(), got, 10, TTC_T_BIN, TTC_RECEIVE, &word));
    EXPECT_EQ(-10, word);
    EXPECT_EQ(0, memcmp(got, v.data() + 10, 10));
    ASSERT_EQ(0, ttcmove(p.B(), got, 10, TTC_T_BIN, TTC_RECEIVE, &word));
    EXPECT_EQ(10, word);
    EXPECT_EQ(0, memcmp(got, v.data() + 20, 10));
    uint8_t mark = 0;
    ASSERT_EQ(0, ttcrcvb(p.B(), &mark, 1));
    EXPECT_EQ(0x5A, mark);
  }
}

TEST(ByteString, LongFormContinuesAcrossChunks) {
  TwoTaskPair p(4096, 4096, 4);
  const std::vector<uint8_t> v = Seq(600, 1);
  SendRaw(p, v, 0);
  std::vector<uint8_t> got;
  uint8_t part[256];
  int32_t word = 0;
  do {
    ASSERT_EQ(0, ttcmove(p.B(), part, sizeof part, TTC_T_BIN, TTC_RECEIVE, &word));
    const size_t n = word >= 0 ? static_cast<size_t>(word) : sizeof part;
    got.insert(got.end(), part, part + n);
  } while (word < 0);
  EXPECT_EQ(v, got);
}

TEST(ByteString, PiecesMakeOneLongValue) {
  TwoTaskPair p(4096, 4096, 4);
  std::vector<uint8_t> a = Seq(3, 1), b = Seq(2, 9), c = Seq(1, 20);
  int32_t word = -1;
  ASSERT_EQ(0, ttcmove(p.A(), a.data(), 3, TTC_T_BIN, TTC_SEND, &word));
  EXPECT_EQ(-2, word);
  ASSERT_EQ(0, ttcmove(p.A(), b.data(), 2, TTC_T_BIN, TTC_SEND, &word));
  word = -3;
  ASSERT_EQ(0, ttcmove(p.A(), c.data(), 1, TTC_T_BIN, TTC_SEND, &word));
  EXPECT_EQ(0, word);
  EXPECT_EQ(B({254, 3, 1, 2, 3, 2, 9, 10, 1, 20, 0}), p.wire());
}

TEST(ByteString, PlainCopiesMoveInStepsOfTheLargestCopy) {
  TwoTaskPair p(8, 8, 4);
  p.A()->hstmpl = 3;
  std::vector<uint8_t> v = Seq(20, 50);
  // Type 24 takes routine 1 and goes without a word: exactly its bytes.
  ASSERT_EQ(0, ttcmove(p.A(), v.data(), 20, 24, TTC_SEND, nullptr));
  EXPECT_EQ(v, p.wire());
  std::vector<uint8_t> got(20);
  p.B()->hstmpl = 3;
  ASSERT_EQ(0, ttcmove(p.B(), got.data(), 20, 24, TTC_RECEIVE, nullptr));
  EXPECT_EQ(v, got);
}

// A record goes as its host image, but its padding is not the caller's
// memory: the bytes between the fields go as zeros, whole or in steps,
// for one record and for an array of them.
TEST(ByteString, ARecordGoesWithZerosForItsPadding) {
  static_assert(offsetof(rxhdef, rxhcnt) == 2, "one byte of padding after the flags");
  rxhdef rec[2];
  memset(rec, 0xA5, sizeof rec);
  for (uint16_t i = 0; i < 2; ++i) {
    rec[i].rxhflg = static_cast<uint8_t>(0x02 + i);
    rec[i].rxhcnt = static_cast<uint16_t>(0x0301 + i);
    rec[i].rxhitn = 0;
    rec[i].rxhnit = 7;
    rec[i].rxhacl = 0x0504;
  }
  const std::vector<uint8_t> one = B({0x02, 0, 0x01, 0x03, 0, 0, 7, 0, 0x04, 0x05});
  const std::vector<uint8_t> two = Cat({one, B({0x03, 0, 0x02, 0x03, 0, 0, 7, 0, 0x04, 0x05})});
  static_assert(sizeof(rxhdef) == 10, "the image above");
  for (uint32_t step : {0u, 3u}) {
    SCOPED_TRACE(step);
    {
      TwoTaskPair p(64, 64, 4);
      p.A()->hstmpl = step;
      ASSERT_EQ(0, ttcclr(p.A(), rec, sizeof rec[0], TTC_T_RXH, TTC_SEND, nullptr));
      EXPECT_EQ(one, p.wire());
    }
    {
      TwoTaskPair p(64, 64, 4);
      p.A()->hstmpl = step;
      ASSERT_EQ(0, ttcclr(p.A(), rec, sizeof rec, TTC_T_RXH, TTC_SEND, nullptr));
      EXPECT_EQ(two, p.wire());
    }
    // Through the mover, whose plain copies that fit the buffer skip the
    // routine, for the type that takes the routine here.
    {
      TwoTaskPair p(64, 64, 4);
      p.A()->hstmpl = step;
      p.A()->hsttti[TTC_T_RXH] = 1;
      ASSERT_EQ(0, ttcmove(p.A(), rec, sizeof rec, TTC_T_RXH, TTC_SEND, nullptr));
      EXPECT_EQ(two, p.wire());
    }
  }
  // The caller's records are left as they were.
  EXPECT_EQ(0xA5, reinterpret_cast<const uint8_t *>(rec)[1]);
}

TEST(ByteString, DescribeAnnouncesRawCarriers) {
  TwoTaskPair p(64, 64, 4);
  uint8_t area[2];
  ASSERT_EQ(0, ttcclr(p.A(), area, 0, TTC_T_BIN, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(B({23, 1}), std::vector<uint8_t>(area, area + 2));
  ASSERT_EQ(0, ttcclr(p.A(), area, 0, TTC_T_UB2, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(B({25, 24}), std::vector<uint8_t>(area, area + 2));
  // fundef: two byte fields that cover the record: one block.
  ASSERT_EQ(0, ttcclr(p.A(), area, 0, TTC_T_FUN, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(B({35, 1}), std::vector<uint8_t>(area, area + 2));
  // riddef leaves its last 2 bytes, rxhdef the byte after its flag: no block.
  ASSERT_EQ(0, ttcclr(p.A(), area, 0, TTC_T_RID, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(B({11, 0}), std::vector<uint8_t>(area, area + 2));
  ASSERT_EQ(0, ttcclr(p.A(), area, 0, TTC_T_RXH, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(B({148, 0}), std::vector<uint8_t>(area, area + 2));
  // A field carried by another routine refuses the raw copy of the record.
  p.a->tti[TTC_T_UB2] = 4;
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcclr(p.A(), area, 0, TTC_T_RXH, TTC_DESCRIBE, nullptr));
  p.a->tti[TTC_T_UB2] = 1;
  // Pointers, and records holding them, never go as host bytes.
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcclr(p.A(), area, 0, TTC_T_PB, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcclr(p.A(), area, 0, TTC_T_PW, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcclr(p.A(), area, 0, 62, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcclr(p.A(), area, 0, TTC_T_DCB, TTC_DESCRIBE, nullptr));
  uint8_t ptr[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcclr(p.A(), ptr, 8, TTC_T_PB, TTC_SEND, nullptr));
  EXPECT_TRUE(p.wire().empty());
  // Length translation: bytes of the host into elements of the wire.
  int32_t word = 0;
  ASSERT_EQ(0, ttcclr(p.A(), area, 12, TTC_T_UB4, TTC_DESCRIBE, &word));
  EXPECT_EQ(3, word);
  ASSERT_EQ(0, ttcclr(p.A(), area, -3, TTC_T_UB4, TTC_DESCRIBE, &word));
  EXPECT_EQ(-12, word);
}

TEST(ByteString, CharacterTypesNeedNoConversionAboveLevelTwo) {
  TwoTaskPair p(64, 64, 4);
  ttclx &lx = *hst_lx(p.A());
  lx.ttclcst = lx.ttcricst = lx.ttcrocst = 31;
  uint8_t area[2];
  EXPECT_EQ(0, ttcclr(p.A(), area, 0, TTC_T_CHR, TTC_DESCRIBE, nullptr));
  lx.ttcrocst = 871;
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcclr(p.A(), area, 0, TTC_T_CHR, TTC_DESCRIBE, nullptr));
  lx.ttcrocst = 31;
  lx.ttcflags = TTCLX_CONVERT;
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcclr(p.A(), area, 0, TTC_T_CHR, TTC_DESCRIBE, nullptr));
  p.A()->hstpro = 2;
  EXPECT_EQ(0, ttcclr(p.A(), area, 0, TTC_T_CHR, TTC_DESCRIBE, nullptr));
}

TEST(SelfSizedInteger, GoldenForms) {
  const struct {
    uint8_t type;
    int64_t value;
    std::vector<uint8_t> wire;
  } cases[] = {
      {TTC_T_WORD, 0, B({0x00})},
      {TTC_T_WORD, 300, B({0x02, 0x01, 0x2C})},
      {TTC_T_WORD, -1, B({0x81, 0x01})},
      {TTC_T_UB2, 65535, B({0x02, 0xFF, 0xFF})},
      {TTC_T_B1, -128, B({0x81, 0x80})},
      {TTC_T_UB4, 4294967295LL, B({0x04, 0xFF, 0xFF, 0xFF, 0xFF})},
      {TTC_T_B4, -2147483647LL - 1, B({0x84, 0x80, 0x00, 0x00, 0x00})},
      {TTC_T_B2, -300, B({0x82, 0x01, 0x2C})},
  };
  for (uint32_t buf : kBuffers) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << buf << " type " << int(c.type) << " " << c.value);
      TwoTaskPair p(buf, buf, 4, 0);
      uint8_t host[4] = {};
      const uint32_t w = ttcpie[c.type]->piesiz;
      const int64_t v = c.value;
      memcpy(host, &v, w);  // little-endian host image, truncated to the width
      ASSERT_EQ(0, ttci2u(p.A(), host, static_cast<int32_t>(w), c.type, TTC_SEND, nullptr));
      EXPECT_EQ(c.wire, p.wire());
      uint8_t back[4] = {0xEE, 0xEE, 0xEE, 0xEE};
      ASSERT_EQ(0, ttci2u(p.B(), back, static_cast<int32_t>(w), c.type, TTC_RECEIVE, nullptr));
      EXPECT_EQ(0, memcmp(host, back, w));
    }
  }
}

TEST(SelfSizedInteger, MoreThanFiveMagnitudeBytesIsRefused) {
  TwoTaskPair p(64, 64, 4, 0);
  ttcsndb(p.A(), B({0x06, 1, 2, 3, 4, 5, 6}).data(), 7);
  ttcpeer_flush(p.A());
  int32_t v = 0;
  EXPECT_EQ(TTC_ERR_INTEGER, ttci2u(p.B(), &v, 4, TTC_T_WORD, TTC_RECEIVE, nullptr));
  // The routine's frame is released: the next value reads from a clean stack.
  EXPECT_EQ(reinterpret_cast<ttsdef *>(p.b->stack), p.B()->hsttts);
}

TEST(SelfSizedInteger, ArraysWithAWordTravelAsOneRawValueInPieces) {
  TwoTaskPair p(64, 64, 4, 0);
  p.a->tti[TTC_T_BIN] = 1;
  p.b->tti[TTC_T_BIN] = 1;
  int32_t values[3] = {300, 0, -1};
  int32_t word = 0;
  ASSERT_EQ(0, ttci2u(p.A(), values, 12, TTC_T_WORD, TTC_SEND, &word));
  EXPECT_EQ(B({254, 3, 0x02, 0x01, 0x2C, 1, 0x00, 2, 0x81, 0x01, 0}), p.wire());
  int32_t back[3] = {7, 7, 7};
  word = 0;
  ASSERT_EQ(0, ttci2u(p.B(), back, 12, TTC_T_WORD, TTC_RECEIVE, &word));
  EXPECT_EQ(12, word);
  EXPECT_EQ(300, back[0]);
  EXPECT_EQ(0, back[1]);
  EXPECT_EQ(-1, back[2]);
  // One element with a word: one short value.
  word = 0;
  ASSERT_EQ(0, ttci2u(p.A(), values, 4, TTC_T_WORD, TTC_SEND, &word));
  ttcpeer_clear_sent(p.link);
  ttcpeer_flush(p.A());
  int32_t one = 0;
  word = 0;
  ASSERT_EQ(0, ttci2u(p.B(), &one, 12, TTC_T_WORD, TTC_RECEIVE, &word));
  EXPECT_EQ(4, word);
  EXPECT_EQ(300, one);
}

TEST(SelfSizedInteger, LengthsAndDescribe) {
  TwoTaskPair p(64, 64, 4, 0);
  uint8_t v[6] = {};
  EXPECT_EQ(TTC_ERR_LENGTH, ttci2u(p.A(), v, 6, TTC_T_WORD, TTC_SEND, nullptr));
  uint8_t area[2];
  ASSERT_EQ(0, ttci2u(p.A(), area, 0, TTC_T_CUR, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(B({102, 1}), std::vector<uint8_t>(area, area + 2));
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttci2u(p.A(), area, 0, TTC_T_BIN, TTC_DESCRIBE, nullptr));
  int32_t word = 0;
  ASSERT_EQ(0, ttci2u(p.A(), area, 8, TTC_T_UB2, TTC_DESCRIBE, &word));
  EXPECT_EQ(4, word);
}

// A describe turns a wire length into a host length; a peer may send any
// 32-bit value, and one whose host length no 32-bit length can hold is
// refused by every routine that translates lengths, the word untouched.
TEST(DescribedLengths, ALengthNoHostLengthCanHoldIsRefused) {
  TwoTaskPair raw(64, 64, 4);
  TwoTaskPair own(64, 64, 4, 0);
  uint8_t area[2];
  const struct {
    const char *name;
    hstdef *hst;
    int32_t (*routine)(hstdef *, void *, int32_t, uint8_t, uint8_t, int32_t *);
    uint8_t type;
    int32_t size;
  } cases[] = {
      {"ttcclr", raw.A(), ttcclr, TTC_T_UB4, 4},
      {"ttci2u", own.A(), ttci2u, TTC_T_UB2, 2},
      {"ttcbur", own.A(), ttcbur, TTC_T_OER, static_cast<int32_t>(sizeof(oerdef))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t word = 0;
    ASSERT_EQ(0, c.routine(c.hst, area, -3, c.type, TTC_DESCRIBE, &word));
    EXPECT_EQ(-3 * c.size, word);
    word = 7;
    EXPECT_EQ(TTC_ERR_WORD, c.routine(c.hst, area, INT32_MIN / c.size - 1, c.type, TTC_DESCRIBE, &word));
    EXPECT_EQ(7, word);
    ASSERT_EQ(0, c.routine(c.hst, area, INT32_MIN / c.size, c.type, TTC_DESCRIBE, &word));
    EXPECT_EQ(INT32_MIN / c.size * c.size, word);
  }
}

TEST(PointerPresence, OneByteAndAPlaceholder) {
  TwoTaskPair p(64, 64, 4, 0);
  int target = 5;
  void *set = &target;
  void *unset = nullptr;
  ASSERT_EQ(0, ttca2u(p.A(), &set, sizeof(void *), TTC_T_PB, TTC_SEND, nullptr));
  ASSERT_EQ(0, ttca2u(p.A(), &unset, sizeof(void *), TTC_T_PW, TTC_SEND, nullptr));
  EXPECT_EQ(B({1, 0}), p.wire());
  void *got1 = nullptr, *got2 = &target;
  ASSERT_EQ(0, ttca2u(p.B(), &got1, sizeof(void *), TTC_T_PB, TTC_RECEIVE, nullptr));
  ASSERT_EQ(0, ttca2u(p.B(), &got2, sizeof(void *), TTC_T_PW, TTC_RECEIVE, nullptr));
  EXPECT_EQ(ttcx2yjunkp, got1);
  EXPECT_EQ(nullptr, got2);
  int32_t word = 0;
  EXPECT_EQ(TTC_ERR_WORD, ttca2u(p.A(), &set, sizeof(void *), TTC_T_PB, TTC_SEND, &word));
  EXPECT_EQ(TTC_ERR_WORD, ttca2u(p.A(), &set, 4, TTC_T_PB, TTC_SEND, nullptr));
  EXPECT_EQ(TTC_ERR_MODE, ttca2u(p.A(), &set, sizeof(void *), TTC_T_BIN, TTC_SEND, nullptr));
  uint8_t area[2];
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttca2u(p.A(), area, 0, TTC_T_BIN, TTC_DESCRIBE, nullptr));
  ASSERT_EQ(0, ttca2u(p.A(), area, 8, TTC_T_PW, TTC_DESCRIBE, &word));
  EXPECT_EQ(8, word);
}

TEST(StateStack, NoRoomForAFrameIs3117) {
  TwoTaskPair p(64, 64, 4);
  p.A()->hsttte = reinterpret_cast<ttsdef *>(p.a->stack + 8);
  std::vector<uint8_t> v = Seq(300);
  int32_t word = 0;
  EXPECT_EQ(TTC_ERR_STACK, ttcmove(p.A(), v.data(), 300, TTC_T_BIN, TTC_SEND, &word));
  EXPECT_TRUE(p.wire().empty());
}
