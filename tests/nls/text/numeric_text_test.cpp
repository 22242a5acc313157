// Reading integers at a cursor, writing Roman numerals and recognising
// Roman months, in ASCII and EBCDIC character sets.
#include <gtest/gtest.h>

#include "nls/text/numeric_text.h"
#include "nls/text_services_fixture.h"

namespace {

using nlstext::B;
using nlstext::bytes;
using nlstext::SO;

// Feeds tables of text to the number readers, the Roman numeral writer and the Roman month readers
// and compares value, status and bytes consumed. Calls given ctx leave their status in
// ctx.lxgloerr, and the readers also leave the bytes consumed in ctx.lxglobrd; the next call works
// on the same ctx, so a test checks these before calling again. read32 opens a fresh cursor for
// one reading, while tests that look at the cursor afterwards open their own.
class NumericText : public nlstext::TextServices {
 protected:
  // Reads with lxt24s; *used receives the bytes consumed.
  int32_t read32(const bytes& text, const lxhnd& h, uint32_t maxdigits, int groups, uint32_t* used) {
    lxstp c = reader(text, h);
    // Opening may already have skipped shift bytes, so the start is taken from the cursor and not
    // from text.data().
    const uint8_t* start = c.lxstpcur.lxstpvar;
    int32_t v = lxt24s(&c, maxdigits, groups, &ctx);
    *used = ctx.lxglobrd;
    EXPECT_EQ(c.lxstpcur.lxstpvar, start + *used) << "the cursor advances by the bytes consumed";
    return v;
  }
};

TEST_F(NumericText, ReadsThirtyTwoBitIntegers) {
  lxhnd h = plain("WE8ISO8859P1");
  struct {
    const char* text;
    // Counts digits without the sign: "-2147483647" is read whole under a limit of 10 and consumes
    // 11 bytes. A limit of 0 reads nothing and is no error.
    uint32_t maxdigits;
    int groups;
    int32_t value;
    uint32_t status;
    uint32_t used;
  } cases[] = {
      {"2147483647", 10, 0, 2147483647, 0, 10},
      {"-2147483647", 10, 0, -2147483647, 0, 11},
      {"-2147483648", 10, 0, 0, LXNT_E_RANGE, 10},  // the bound ignores the sign
      {"2147483648", 10, 0, 0, LXNT_E_RANGE, 9},
      {"99999999999", 11, 0, 0, LXNT_E_RANGE, 9},
      {"+x", 5, 0, 0, LXNT_E_NODIGIT, 1},            // the sign stays consumed
      {"x", 5, 0, 0, LXNT_E_NODIGIT, 0},
      {"12345", 3, 0, 123, 0, 3},
      {"123", 0, 0, 0, 0, 0},
      {"12a", 5, 0, 12, 0, 2},
      {"1,234", 9, 1, 1234, 0, 5},
      {"1,234", 9, 0, 1, 0, 1},
      {"12,x", 9, 1, 12, 0, 3},                      // the separator is consumed
      {"-7", 2, 0, -7, 0, 2},
  };
  for (const auto& c : cases) {
    uint32_t used = 0;
    // In "2147483648" the first nine digits give 214748364; the tenth would make 2147483648, one
    // above the bound, so it stays unread and 9 bytes count as consumed.
    EXPECT_EQ(read32(B(c.text), h, c.maxdigits, c.groups, &used), c.value) << c.text;
    EXPECT_EQ(ctx.lxgloerr, c.status) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

TEST_F(NumericText, ReadsSixteenBitIntegers) {
  lxhnd h = plain("WE8ISO8859P1");
  bytes max = B("32767"), over = B("32768"), neg = B("-32767");
  lxstp c = reader(max, h);
  EXPECT_EQ(lxt2ws(&c, 5, 0, &ctx), 32767);
  EXPECT_EQ(ctx.lxgloerr, 0u);
  c = reader(over, h);
  EXPECT_EQ(lxt2ws(&c, 5, 0, &ctx), 0);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXNT_E_RANGE));
  c = reader(neg, h);
  EXPECT_EQ(lxt2ws(&c, 5, 0, &ctx), -32767);
}

TEST_F(NumericText, EbcdicAndShiftStateText) {
  lxhnd h = plain("JA16DBCS");
  uint32_t used = 0;
  // EBCDIC minus and digits; a shift-out after the number is taken.
  const bytes text = {0x60, 0xF1, 0xF2, SO, 0x42, 0xC1};
  lxstp c = reader(text, h);
  // Sign, two digits and the shift-out make the 4 bytes checked below, and the cursor is left in
  // multi-byte mode for the second call.
  EXPECT_EQ(lxt24s(&c, 9, 0, &ctx), -12);
  EXPECT_EQ(ctx.lxglobrd, 4u);
  EXPECT_EQ(c.lxstpsts, 1);
  // In a multi-byte run nothing is read.
  EXPECT_EQ(lxt24s(&c, 9, 0, &ctx), 0);
  EXPECT_EQ(ctx.lxgloerr, 0u);
  EXPECT_EQ(ctx.lxglobrd, 0u);

  lxhnd utf8 = plain("UTF8");
  EXPECT_EQ(read32(B("é1"), utf8, 5, 0, &used), 0);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXNT_E_NODIGIT));
  EXPECT_EQ(read32(B("42é"), utf8, 5, 0, &used), 42);
  EXPECT_EQ(used, 2u);
}

TEST_F(NumericText, RomanNumerals) {
  lxhnd h = plain("WE8ISO8859P1");
  struct {
    int32_t n;
    size_t size;
    const char* want;
    uint32_t status;
  } cases[] = {
      {1999, 16, "mcmxcix", 0}, {4, 16, "iv", 0},   {3888, 15, "mmmdccclxxxviii", 0},
      {3888, 14, "", LXNT_E_ROOM}, {0, 16, "", LXNT_E_RANGE}, {4000, 16, "", LXNT_E_RANGE},
      {1, 1, "i", 0},           {90, 16, "xc", 0},
  };
  for (const auto& c : cases) {
    uint8_t buf[16];
    // 3888 needs 3 + 4 + 4 + 4 = 15 letters, so size 15 is enough without a terminator and 14
    // fails with an empty result.
    uint32_t n = lxtnum(c.n, buf, c.size, LXNT_STYLE_ROMAN, &h, &ctx);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), c.want) << c.n;
    EXPECT_EQ(ctx.lxgloerr, c.status) << c.n;
  }
  uint8_t buf[16];
  EXPECT_EQ(lxtnum(5, buf, sizeof buf, 2, &h, &ctx), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXNT_E_STYLE));
  lxhnd ebcdic = plain("JA16DBCS");
  ASSERT_EQ(lxtnum(14, buf, sizeof buf, LXNT_STYLE_ROMAN, &ebcdic, &ctx), 3u);
  EXPECT_EQ(bytes(buf, buf + 3), (bytes{0xA7, 0x89, 0xA5})) << "xiv in EBCDIC";
}

TEST_F(NumericText, RomanMonths) {
  lxhnd h = plain("WE8ISO8859P1");
  struct {
    const char* text;
    uint32_t avail;
    uint32_t month;
    uint32_t used;
  } cases[] = {{"viii", 4, 8, 4}, {"viii", 2, 6, 2}, {"Xii", 3, 12, 3}, {"XI", 9, 11, 2},
               {"i", 1, 1, 1},    {"mar", 3, 0, 0},  {"IX", 1, 1, 1}};
  for (const auto& c : cases) {
    bytes text = B(c.text);
    lxstp cur = reader(text, h);
    // The numeral is sought within avail bytes: "viii" cut to 2 reads as vi, month 6, and "IX" cut
    // to 1 as I. An avail beyond the text, as 9 for "XI", still gives 11 from 2 bytes.
    EXPECT_EQ(lxtrmm(&cur, c.avail, &ctx), c.month) << c.text << " in " << c.avail;
    EXPECT_EQ(ctx.lxgloerr, c.month ? 0u : static_cast<uint32_t>(LXNT_E_NOMONTH)) << c.text;
    EXPECT_EQ(ctx.lxglobrd, c.used) << c.text;
    EXPECT_EQ(cur.lxstpcur.lxstpvar, text.data() + c.used) << c.text;
  }
  const uint8_t lower[] = "vii", upper[] = "VII", mixed[] = "ViI", other[] = "vix";
  // Zero means equal; a byte may match either spelling, so mixed case passes. "vix" differs in its
  // third byte and is equal when 2 bytes are compared.
  EXPECT_EQ(lxtrmmc(mixed, lower, upper, 3), 0);
  EXPECT_EQ(lxtrmmc(other, lower, upper, 3), 1);
  EXPECT_EQ(lxtrmmc(other, lower, upper, 2), 0);
}

}  // namespace
