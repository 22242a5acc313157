// Conversion between two format descriptors: when the record is filled,
// and how integers, dates and row ids move between byte orders and widths.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/pickler/convert/format_conversion.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_support.h"
#include "objects/pickler/tds/type_descriptors.h"

namespace {

using picklertest::Fdo;
using picklertest::PicklerTest;

constexpr size_t kFlagsAt = 11 + KOPF_TYPES + KOPF_MAPS;

// This machine's FDO with 2-byte integers stored most significant first.
Fdo big_endian(Fdo f) {
  f[kFlagsAt] |= KOPF_B2_MSB_FIRST;
  return f;
}
// A platform whose 2-byte (and 4-byte) integer kinds take 4 (and 8) bytes.
Fdo wide(bool msb_first) {
  std::vector<uint8_t> rep = picklertest::native_rep();
  rep[6] = 0x34;  // 2-byte integers: 4 bytes, aligned to 4
  rep[7] = 0x78;  // 4-byte integers: 8 bytes, aligned to 8
  Fdo f = picklertest::make_fdo(rep);
  return msb_first ? big_endian(f) : f;
}

uint8_t blank(void*, uint8_t*, void*, uint16_t, uint8_t, uint32_t, uint32_t, uint8_t) { return 0; }

class ConversionTest : public PicklerTest {
 protected:
  // Fills xf for a run whose image side is img and object side obj.
  uint8_t init(const Fdo& img, const Fdo& obj) {
    memset(&cbks, 0, sizeof cbks);
    cbks.bhctx_kopefcs = &cbks;
    cbks.blhandle_kopefcs = blank;
    return kopxfinit(ctx, &cbks, img.data(), obj.data(), lds_i, lds_o, &glo, &xf);
  }
  // Converts src from the object side to the image side.
  std::vector<uint8_t> to_image(uint8_t opcode, const std::vector<uint8_t>& src, uint32_t* size) {
    std::vector<uint8_t> in(src);
    in.resize(32, 0);
    std::vector<uint8_t> out(32, 0xCC);
    *size = kopxnpsc(in.data(), out.data(), opcode, &xf.obji_kopxf, &xf.imgi_kopxf);
    out.resize(*size);
    return out;
  }
  kopefcs cbks{};
  kopxf xf{};
  koplds lds_i[4] = {1, 2, 3, 4};
  koplds lds_o[4] = {5, 6, 7, 8};
};

TEST_F(ConversionTest, EqualDescriptorsNeedNoConversionAndKeepNoLayouts) {
  const Fdo f = picklertest::native_fdo();
  memset(&xf, 0x5A, sizeof xf);
  EXPECT_EQ(init(f, f), 0);
  EXPECT_EQ(xf.cnvreq_kopxf, 0);
  EXPECT_EQ(xf.ldsi_kopxf, nullptr);
  EXPECT_EQ(xf.ldso_kopxf, nullptr);
  EXPECT_EQ(xf.imgi_kopxf.fdo_kopxi, nullptr);
  EXPECT_EQ(xf.blhandle_kopxf, nullptr);
  // What any run needs is there all the same.
  EXPECT_EQ(xf.gloptr_kopxf, &glo);
  EXPECT_EQ(xf.lid_kopxf, ctx->lid_kopectx);
  EXPECT_EQ(xf.imgi_kopxf.cs_kopxi, 31);
  EXPECT_EQ(xf.obji_kopxf.ncs_kopxi, 2000);
}

TEST_F(ConversionTest, DifferingDescriptorsFillBothSides) {
  const Fdo img = wide(true);
  const Fdo obj = picklertest::native_fdo();
  EXPECT_EQ(init(img, obj), 1);
  EXPECT_EQ(xf.cnvreq_kopxf, 1);
  EXPECT_EQ(xf.ldsi_kopxf, lds_i);
  EXPECT_EQ(xf.ldso_kopxf, lds_o);
  EXPECT_EQ(xf.imgi_kopxf.fdo_kopxi, img.data());
  EXPECT_EQ(xf.obji_kopxf.fdo_kopxi, obj.data());
  EXPECT_EQ(xf.imgi_kopxf.s2_kopxi, 4);
  EXPECT_EQ(xf.imgi_kopxf.s4_kopxi, 8);
  EXPECT_EQ(xf.obji_kopxf.s2_kopxi, 2);
  EXPECT_EQ(xf.obji_kopxf.s4_kopxi, 4);
  EXPECT_EQ(xf.imgi_kopxf.o2_kopxi, kopxx4[1]);
  EXPECT_EQ(xf.imgi_kopxf.o4_kopxi, kopxx8[1]);
  EXPECT_EQ(xf.obji_kopxf.o2_kopxi, kopxx2[0]);
  EXPECT_EQ(xf.obji_kopxf.o4_kopxi, kopxx4[0]);
  EXPECT_EQ(xf.imgi_kopxf.kopxf_kopxi, &xf);
  EXPECT_EQ(xf.obji_kopxf.kopxf_kopxi, &xf);
  EXPECT_EQ(xf.memctx_kopxf, ctx->stmemctx_kopectx);
  EXPECT_EQ(xf.alc_kopxf, ctx->stalc_kopectx);
  EXPECT_EQ(xf.fre_kopxf, ctx->stfre_kopectx);
  EXPECT_EQ(xf.bhctx_kopxf, &cbks);
  EXPECT_EQ(xf.blhandle_kopxf, &blank);
}

TEST_F(ConversionTest, IntegersMoveBetweenByteOrdersAndWidths) {
  struct Case {
    bool wide_image;  // image side: 4-byte UINT16 and 8-byte UINT32, else 2 and 4
    bool msb_first;   // image side's byte order
    uint8_t opcode;
    std::vector<uint8_t> object;  // native little-endian value
    std::vector<uint8_t> image;
  };
  const Case cases[] = {
      {true, false, KOPM_OTS_SINT16, {0xFE, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}},   // -2
      {true, false, KOPM_OTS_UINT16, {0xFE, 0xFF}, {0xFE, 0xFF, 0x00, 0x00}},   // 65534
      {true, true, KOPM_OTS_SINT16, {0xFE, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFE}},
      {true, true, KOPM_OTS_SINT16, {0x02, 0x01}, {0x00, 0x00, 0x01, 0x02}},
      {false, true, KOPM_OTS_UINT16, {0x02, 0x01}, {0x01, 0x02}},
      {false, true, KOPM_OTS_SINT32, {0x04, 0x03, 0x02, 0x81}, {0x81, 0x02, 0x03, 0x04}},
      {true, false, KOPM_OTS_SINT32, {0xFE, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {true, true, KOPM_OTS_UINT32, {0xFE, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE}},
      {false, true, KOPM_OTS_UINT8, {0x9C}, {0x9C}},
      {false, true, KOPM_OTS_SINT8, {0x9C}, {0x9C}},
  };
  const Fdo obj = picklertest::native_fdo();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << int(c.opcode) << " wide " << c.wide_image << " msb "
                                    << c.msb_first);
    const Fdo img = c.wide_image ? wide(c.msb_first) : big_endian(obj);
    ASSERT_EQ(init(img, obj), 1);
    uint32_t size = 0;
    EXPECT_EQ(to_image(c.opcode, c.object, &size), c.image);
    // And back: the object side's own width and order.
    std::vector<uint8_t> in(c.image);
    in.resize(32, 0);
    std::vector<uint8_t> back(32, 0xCC);
    const uint32_t n = kopxnpsc(in.data(), back.data(), c.opcode, &xf.imgi_kopxf, &xf.obji_kopxf);
    back.resize(n);
    EXPECT_EQ(back, c.object);
  }
}

TEST_F(ConversionTest, BigToLittleEndianDatesMoveOnlyTheYear) {
  const Fdo obj = picklertest::native_fdo();
  const Fdo img = big_endian(obj);  // the record keeps both descriptors
  ASSERT_EQ(init(img, obj), 1);
  // 2026-12-16 04:13:09 with the year most significant byte first.
  const std::vector<uint8_t> be = {0x07, 0xEA, 12, 16, 4, 13, 9};
  std::vector<uint8_t> src(be);
  src.resize(16, 0);
  std::vector<uint8_t> out(16, 0xCC);
  const uint32_t n = kopxnpsc(src.data(), out.data(), KOPM_OTS_DATE, &xf.imgi_kopxf, &xf.obji_kopxf);
  EXPECT_EQ(n, kopfgsize(KOPM_OTS_DATE, obj.data()));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 7),
            (std::vector<uint8_t>{0xEA, 0x07, 12, 16, 4, 13, 9}));
}

TEST_F(ConversionTest, RowIdsMoveFieldByField) {
  const Fdo obj = picklertest::native_fdo();
  const Fdo img = wide(true);
  ASSERT_EQ(init(img, obj), 1);
  koplds ol[KOPL_TEMPLATE_WORDS] = {};
  koplds il[KOPL_TEMPLATE_WORDS] = {};
  kopldsinit(koptrid, obj.data(), ol);
  kopldsinit(koptrid, img.data(), il);
  // Fields of 4, 2, 1, 4 and 2 bytes, native little-endian.
  std::vector<uint8_t> src(64, 0);
  const std::vector<std::vector<uint8_t>> fields = {
      {0x04, 0x03, 0x02, 0x01}, {0x06, 0x05}, {0x07}, {0x0B, 0x0A, 0x09, 0x08}, {0x0D, 0x0C}};
  for (uint32_t n = 1; n <= 5; ++n) memcpy(src.data() + kopeaof(ol, n), fields[n - 1].data(), fields[n - 1].size());
  std::vector<uint8_t> out(64, 0);
  const uint32_t size = kopxnpsc(src.data(), out.data(), KOPM_OTS_ROWID, &xf.obji_kopxf, &xf.imgi_kopxf);
  EXPECT_EQ(size, kopfgsize(KOPM_OTS_ROWID, img.data()));
  // The image side holds them widened, most significant byte first.
  const std::vector<std::vector<uint8_t>> want = {{0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04},
                                                  {0, 0, 0x05, 0x06},
                                                  {0x07},
                                                  {0, 0, 0, 0, 0x08, 0x09, 0x0A, 0x0B},
                                                  {0, 0, 0x0C, 0x0D}};
  for (uint32_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const uint8_t* at = out.data() + kopeaof(il, n);
    EXPECT_EQ(std::vector<uint8_t>(at, at + want[n - 1].size()), want[n - 1]);
  }
}

TEST_F(ConversionTest, PointersCopyFourBytesAndOtherCodesAsTheyAre) {
  const Fdo obj = picklertest::native_fdo();
  const Fdo img = big_endian(obj);
  ASSERT_EQ(init(img, obj), 1);
  ASSERT_EQ(kopfisptr(obj.data(), KOPM_OTS_SQL_VARCHAR2), 1);
  uint32_t size = 0;
  EXPECT_EQ(to_image(KOPM_OTS_SQL_VARCHAR2, {1, 2, 3, 4, 5}, &size), (std::vector<uint8_t>{1, 2, 3, 4}));
  // A code held inline that has no conversion of its own.
  ASSERT_EQ(kopfisptr(obj.data(), 16), 0);
  EXPECT_EQ(to_image(16, {1, 2}, &size).size(), 0u);
  EXPECT_EQ(to_image(KOPM_OTS_NUMBER, std::vector<uint8_t>(22, 0x33), &size),
            std::vector<uint8_t>(kopfgsize(KOPM_OTS_NUMBER, obj.data()), 0x33));
}

// Character sets of the generated data: a single-byte set, a variable-width
// set of up to three bytes, and a fixed two-byte set.
constexpr uint16_t kWe8 = 31, kUtf8 = 870, kFixed2 = 1830;

// A VARCHAR2 opcode of at most `declared` bytes in a form (explicit set id
// for form 3).
std::vector<uint8_t> varchar(uint16_t declared, uint8_t form, uint16_t csid = 0) {
  return {KOPM_OTS_SQL_VARCHAR2, static_cast<uint8_t>(declared >> 8), static_cast<uint8_t>(declared), form,
          static_cast<uint8_t>(csid >> 8), static_cast<uint8_t>(csid)};
}

TEST_F(ConversionTest, LengthCheckCountsTheCharacterWidthOfFixedSets) {
  const Fdo obj = picklertest::make_fdo(picklertest::native_rep(), kFixed2, kUtf8);
  const Fdo img = big_endian(obj);
  ASSERT_EQ(init(img, obj), 1);
  struct Case {
    std::vector<uint8_t> opcode;
    uint32_t length;
    uint8_t over;
  };
  const Case cases[] = {
      {varchar(10, 1), 20, 0},          // two bytes a character: 20 bytes fit
      {varchar(10, 1), 21, 1},
      {varchar(10, 2), 10, 0},          // a variable-width set counts 1
      {varchar(10, 2), 11, 1},
      {varchar(10, 3, kFixed2), 20, 0},
      {varchar(10, 3, kFixed2), 21, 1},
      {varchar(10, 3, kWe8), 11, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << int(c.opcode[3]) << " length " << c.length);
    EXPECT_EQ(kopxccc(&xf, c.opcode.data(), c.length), c.over);
  }
  // The widths of the two forms stay in the record for the rest of the run.
  EXPECT_EQ(xf.csize_kopxf, 2u);
  EXPECT_EQ(xf.ncsize_kopxf, 1u);
}

TEST_F(ConversionTest, MaximumConvertedLengthFollowsTheSetsOfTheForm) {
  const Fdo obj = picklertest::make_fdo(picklertest::native_rep(), kWe8, kUtf8);
  const Fdo img = big_endian(picklertest::make_fdo(picklertest::native_rep(), kUtf8, kUtf8));
  ASSERT_EQ(init(img, obj), 1);
  // Database set: single-byte object side, three-byte image side.
  EXPECT_EQ(kopx_picmaxstrlen(varchar(10, 1).data(), &xf, 10), 30u);
  EXPECT_EQ(kopx_unpmaxstrlen(varchar(10, 1).data(), &xf, 10), 10u);
  EXPECT_EQ(kopx_picmaxstrlen(varchar(10, 1).data(), &xf, UINT32_MAX), UINT32_MAX);
  // National set: the same on both sides. Explicit set: never converted.
  EXPECT_EQ(kopx_picmaxstrlen(varchar(10, 2).data(), &xf, 10), 10u);
  EXPECT_EQ(kopx_picmaxstrlen(varchar(10, 3, kWe8).data(), &xf, 10), 10u);
  // No conversion at all.
  ASSERT_EQ(init(obj, obj), 0);
  EXPECT_EQ(kopx_picmaxstrlen(varchar(10, 1).data(), &xf, 10), 10u);
  EXPECT_EQ(kopx_unpmaxstrlen(varchar(10, 1).data(), &xf, 10), 10u);
}

struct BlankCall {
  int calls = 0;
  uint16_t csid = 0;
  uint32_t length = 0, maxlen = 0;
  uint8_t form = 0;
};
uint8_t record_blank(void* ctx, uint8_t*, void*, uint16_t csid, uint8_t, uint32_t length, uint32_t maxlen,
                     uint8_t form) {
  auto* b = static_cast<BlankCall*>(ctx);
  ++b->calls;
  b->csid = csid;
  b->length = length;
  b->maxlen = maxlen;
  b->form = form;
  return 7;
}

class ValueConversionTest : public ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    obj = picklertest::make_fdo(picklertest::native_rep(), kWe8, kUtf8);
    img = big_endian(picklertest::make_fdo(picklertest::native_rep(), kUtf8, kUtf8));
    ASSERT_EQ(init(img, obj), 1);
    xf.blhandle_kopxf = nullptr;
  }
  // Converts text from the object side to the image side.
  std::vector<uint8_t> convert(const std::vector<uint8_t>& opcode, const std::string& text, uint32_t limit,
                               uint32_t chklen, uint32_t checks, uint32_t* left = nullptr) {
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(text.data());
    uint32_t len = static_cast<uint32_t>(text.size());
    std::vector<uint8_t> out(32, 0);
    status = 0xEE;
    const uint32_t n = kopxcvt(&cursor, &len, out.data(), 32, &xf.obji_kopxf, &xf.imgi_kopxf, opcode.data(), &glo,
                               limit, chklen, checks, &status);
    EXPECT_EQ(cursor, reinterpret_cast<const uint8_t*>(text.data()) + (text.size() - len));
    if (left != nullptr) *left = len;
    out.resize(n);
    return out;
  }
  Fdo obj{}, img{};
  uint8_t status = 0;
};

TEST_F(ValueConversionTest, TextOfDifferingSetsIsConverted) {
  uint32_t left = 99;
  EXPECT_EQ(convert(varchar(10, 1), "caf\xE9", 32, 4, 0, &left),
            (std::vector<uint8_t>{'c', 'a', 'f', 0xC3, 0xA9}));
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(status, 0);
  // An empty value is not converted at all.
  EXPECT_TRUE(convert(varchar(10, 1), "", 32, 0, 1).empty());
  EXPECT_EQ(status, 0);
}

TEST_F(ValueConversionTest, TextOfOneSetIsCopiedUpToTheLimit) {
  uint32_t left = 0;
  EXPECT_EQ(convert(varchar(10, 2), "abcdef", 4, 6, 0, &left), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(left, 2u);
  EXPECT_EQ(status, 0);
}

TEST_F(ValueConversionTest, SelectedChecksCompareTheLengthWithTheDeclaredOne) {
  struct Case {
    uint8_t opcode;
    uint32_t chklen, checks;
    uint8_t status;
  };
  const Case cases[] = {
      {KOPM_OTS_SQL_VARCHAR2, 11, 4, 1}, {KOPM_OTS_SQL_VARCHAR2, 10, 4, 0}, {KOPM_OTS_SQL_VARCHAR2, 11, 2, 0},
      {KOPM_OTS_SQL_VARCHAR2, 11, 1, 1}, {KOPM_OTS_SQL_CHAR, 11, 2, 1},     {KOPM_OTS_SQL_CHAR, 11, 4, 0},
      {KOPM_OTS_RAW, 11, 8, 1},          {KOPM_OTS_RAW, 10, 8, 0},          {KOPM_OTS_RAW, 11, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.opcode) << " " << c.chklen << " " << c.checks);
    std::vector<uint8_t> op = varchar(10, 1);
    op[0] = c.opcode;
    EXPECT_EQ(convert(op, "abc", 32, c.chklen, c.checks).size(), 3u);
    EXPECT_EQ(status, c.status);
  }
}

TEST_F(ValueConversionTest, BlankHandlingDecidesTheStatusOfTextShorterThanDeclared) {
  BlankCall b;
  xf.bhctx_kopxf = &b;
  xf.blhandle_kopxf = record_blank;
  EXPECT_EQ(convert(varchar(10, 1), "ab", 32, 99, 1).size(), 2u);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(b.csid, kUtf8);
  EXPECT_EQ(b.length, 2u);
  EXPECT_EQ(b.maxlen, 10u);
  EXPECT_EQ(b.form, 1);
  // A value of exactly the declared length is left alone.
  EXPECT_EQ(convert(varchar(3, 1), "abc", 32, 99, 1).size(), 3u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(b.calls, 1);
}

TEST_F(ValueConversionTest, AConversionThatFailsReportsItsOwnStatus) {
  // The image side names a set the data does not have.
  xf.imgi_kopxf.cs_kopxi = 9999;
  EXPECT_TRUE(convert(varchar(10, 1), "abc", 32, 3, 0).empty());
  EXPECT_EQ(status, KOPE_ST_CHARCNV);
}

TEST_F(ValueConversionTest, FixedSizeValuesAndOtherCodes) {
  // A 2-byte integer goes through the fixed-size conversion.
  EXPECT_EQ(convert(std::vector<uint8_t>{KOPM_OTS_SINT16, 0, 0, 0, 0, 0}, std::string("\x02\x01", 2), 32, 0, 0),
            (std::vector<uint8_t>{0x01, 0x02}));
  // Out-of-line values without a conversion of their own are copied.
  EXPECT_EQ(convert(std::vector<uint8_t>{KOPM_OTS_BLOB, 0, 0, 0, 0, 0}, "xyz", 2, 0, 0),
            (std::vector<uint8_t>{'x', 'y'}));
}

}  // namespace

namespace {

// An object's fixed part converted from this machine's format to an i386
// server's: whole, and as two ranges that together give the same bytes.
TEST_F(ConversionTest, ObjectConvertedWholeOrByRangesGivesTheSameBytes) {
  uint8_t gen = 0;
  const uint32_t o = koptcadt(ctx);
  koptadelt(ctx, o, kopt16sint(ctx));
  koptadelt(ctx, o, koptvc2_sql(ctx, 8, 1, 0, &gen));
  koptadelt(ctx, o, kopt32sint(ctx));
  koptadelt(ctx, o, koptdouble(ctx));
  const uint16_t size = koptsize(ctx, o);
  ASSERT_NE(size, 0);
  std::vector<uint8_t> tds(size);
  koptinit(ctx, tds.data());
  const Fdo nat = picklertest::native_fdo();
  const Fdo srv = picklertest::i386_fdo();
  std::vector<koplds> ol(koplsize(tds.data()) / 4), il(koplsize(tds.data()) / 4);
  kopldsinit(tds.data(), nat.data(), ol.data());
  kopldsinit(tds.data(), srv.data(), il.data());
  ASSERT_EQ(init(srv, nat), 1);
  koper& rs = ctx->rs_kopectx;
  rs.olds_koper = ol.data();
  rs.ilds_koper = il.data();
  const uint8_t* group = tds.data() + KOPT_ROOT_AT;

  // {SINT16 -2, pointer, SINT32 7, double 1.5} laid out natively: 2 + 6
  // padding, 8-byte pointer, 4 + 4 padding, 8.
  const uint32_t osize = kopesiz(ol.data());
  const uint32_t isize = kopesiz(il.data());
  ASSERT_EQ(osize, 32u);
  ASSERT_EQ(isize, 20u) << "4-byte slot, doubles aligned to 4";
  std::vector<uint8_t> obj(osize, 0xAB);
  const int16_t a = -2;
  const int32_t c = 7;
  const double d = 1.5;
  memcpy(obj.data() + kopeaof(ol.data(), 1), &a, 2);
  memcpy(obj.data() + kopeaof(ol.data(), 3), &c, 4);
  memcpy(obj.data() + kopeaof(ol.data(), 4), &d, 8);

  std::vector<uint8_t> whole(isize, 0xEE);
  uint8_t* dst = whole.data();
  const uint8_t* src = obj.data();
  EXPECT_EQ(kopxwadt(&rs, &xf, &dst, &src, group, 0, 0), isize);
  EXPECT_EQ(dst, whole.data() + isize);
  EXPECT_EQ(src, obj.data() + osize);
  std::vector<uint8_t> want(isize, 0);
  memcpy(want.data() + kopeaof(il.data(), 1), &a, 2);
  memcpy(want.data() + kopeaof(il.data(), 3), &c, 4);
  memcpy(want.data() + kopeaof(il.data(), 4), &d, 8);
  EXPECT_EQ(whole, want) << "padding and the pointer's slot are zeros";

  // Attributes 1-2, then 3 to the end: each cursor moves by its side's
  // size of the range, so the second range starts where the first ended.
  std::vector<uint8_t> parts(isize, 0xEE);
  dst = parts.data();
  src = obj.data();
  EXPECT_EQ(kopxwadt(&rs, &xf, &dst, &src, group, 1, 2), kopeaof(il.data(), 3));
  EXPECT_EQ(src, obj.data() + kopeaof(ol.data(), 3));
  EXPECT_EQ(kopxwadt(&rs, &xf, &dst, &src, group, 3, 0), isize - kopeaof(il.data(), 3));
  EXPECT_EQ(dst, parts.data() + isize);
  EXPECT_EQ(src, obj.data() + osize);
  EXPECT_EQ(parts, whole);
  rs.olds_koper = nullptr;
  rs.ilds_koper = nullptr;
}

}  // namespace
