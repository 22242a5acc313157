// Numbers to and from plain text.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_text.h"
#include "nls/handles/language_handle.h"
#include "datatypes/number_test_util.h"

using numtest::hex;
using numtest::hex_of;
using numtest::num;
using numtest::Num;

namespace {

// The used member holds the count that lnxcpn reports, which also serves as its verdict: 0 means
// the text was rejected or did not fit the precision.
struct Parsed {
  Num n;
  int32_t used;
};

// Seeds used with -1, a value no test expects, so a call that fails to store its count shows up as
// a mismatch. For an empty string the size passed is 0, which makes lnxcpn read the length from
// the first byte (see ParseLengthPrefixedText); that byte is then the terminating zero of data(),
// so the length is still 0.
Parsed parse(const std::string& text, uint8_t precflag = 0, int32_t precision = 0,
             uint8_t scaleflag = 0, int32_t scale = 0) {
  Parsed p;
  p.used = -1;
  lnxcpn(reinterpret_cast<const uint8_t*>(text.data()), text.size(), p.n.b, &p.n.len, precflag,
         precision, scaleflag, scale, &p.used, nullptr);
  return p;
}

// Expects lnxnuc to return the address of the last byte it filled, so a field of w characters ends
// at buf + w - 1 with no terminator. A negative width asks for scientific notation in a field of
// its absolute size. The magnitude must lie between 1 and 128, the size of buf; width 0 returns
// null and needs a direct call.
std::string print(const Num& n, int32_t width) {
  uint8_t buf[128];
  uint8_t* last = lnxnuc(n.b, n.len, buf, width, nullptr);
  const long w = width < 0 ? -width : width;
  EXPECT_EQ(last, buf + w - 1);
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(w));
}

TEST(NumberText, ParseExamples) {
  struct Case {
    std::string text;
    const char* value;  // hex of the result
    int32_t used;
  };
  const std::string nines40(40, '9');
  // Positive numbers store 193 plus the base-100 exponent, then each digit plus 1: 1E-5 is 10 *
  // 100^-3, hence BE 0B. Negative ones store 62 minus the exponent, then 101 minus each digit, and
  // 66 as terminator, as in -1.5. Overflow gives FF 65 or 00, underflow gives 80. Blanks around
  // the number count as used, but an exponent letter without digits does not. Forty-one nines
  // round up to 10^41, so with e85 they reach 10^126 and become negative infinity.
  const Case cases[] = {
      {"  1.5  ", "C1 02 33", 7},
      {"1.5x", "C1 02 33", 3},
      {"1e", "C1 02", 1},
      {"1e+", "C1 02", 1},
      {"1E-5", "BE 0B", 4},
      {"1e126", "FF 65", 5},
      {"5e-131", "80", 6},
      {"-0", "80", 2},
      {" - 1", "80", 0},
      {"1,5", "C1 02", 1},
      {"", "80", 0},
      {"-", "80", 0},
      {".", "80", 0},
      {".5", "C0 33", 2},
      {"5.", "C1 06", 2},
      {"+7", "C1 08", 2},
      {"1e-130", "80 02", 6},
      {"1e999", "FF 65", 5},
      {"-1e999", "00", 6},
      {"1e-999", "80", 6},
      {"1e0005", "C3 0B", 6},
      {"1e12345", "FF 65", 7},
      {"-1e-12345", "80", 9},
      {std::string(49, '0') + "1", "C1 02", 50},
      {"12345678901234567890123456789012345678901", "D5 02 18 2E 44 5A 02 18 2E 44 5A 02 18 2E 44 5A 02 18 2E 44 5A", 41},
      {nines40, "D4 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64", 40},
      {nines40 + "9", "D5 0B", 41},
      {"-" + nines40 + "9e85", "00", 45},
      {"-1.5", "3E 64 33 66", 4},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_EQ(hex_of(p.n), c.value) << "'" << c.text << "'";
    EXPECT_EQ(p.used, c.used) << "'" << c.text << "'";
  }
}

TEST(NumberText, ParseKeepsFortyOrThirtyNineDigits) {
  // A 40-digit integer (first digit at an odd decimal exponent) keeps all 40.
  const Parsed forty = parse("1234567890123456789012345678901234567891");
  EXPECT_EQ(hex_of(forty.n), hex_of(num("1234567890123456789012345678901234567891")));
  // One exponent byte and twenty digit bytes, each holding two decimal digits.
  EXPECT_EQ(forty.n.len, 21u);
  // A 41-digit integer keeps 39 and rounds on the 40th: ...890|1 -> ...89.
  const Parsed fortyone = parse("12345678901234567890123456789012345678951");
  // The 39 kept digits end in 789 and the 40th is 5, so the tail rounds up to 790.
  EXPECT_EQ(hex_of(fortyone.n), hex_of(num("1.23456789012345678901234567890123456790e40")));
}

TEST(NumberText, ParseWithScaleAndPrecision) {
  // Halves round away from zero, so -5.5 becomes -6 rather than -5.
  EXPECT_EQ(hex_of(parse("-5.5", 0, 0, 1, 0).n), hex_of(num("-6")));
  EXPECT_EQ(hex_of(parse("123.456", 0, 0, 1, 2).n), hex_of(num("123.46")));
  // A negative scale rounds to the left of the decimal point: -2 means whole hundreds.
  EXPECT_EQ(hex_of(parse("1250", 0, 0, 1, -2).n), hex_of(num("1300")));
  // Precision: integer digits plus scale above the precision: count 0.
  const Parsed ok = parse("123.456", 1, 5, 1, 2);
  // Three integer digits plus scale 2 just fill precision 5, so all seven characters count as
  // used.
  EXPECT_EQ(ok.used, 7);
  const Parsed over = parse("1234.5", 1, 5, 1, 2);
  // Four integer digits plus scale 2 need 6 places. The zero count is the only sign of the
  // overflow, since the value is still stored.
  EXPECT_EQ(over.used, 0);
  EXPECT_EQ(hex_of(over.n), hex_of(num("1234.5")));
  // Precision without scale rounds to an integer.
  const Parsed integer = parse("99.5", 1, 2);
  // 99.5 has two integer digits and would fit precision 2, but rounding makes it 100, so the check
  // has to see the rounded value.
  EXPECT_EQ(integer.used, 0);
  EXPECT_EQ(hex_of(integer.n), hex_of(num("100")));
}

TEST(NumberText, ParseLengthPrefixedText) {
  const uint8_t text[] = {4, '-', '2', '.', '5'};
  Num n;
  int32_t used = 0;
  // Length 0 makes lnxcpn take the first byte, 4, as the length. That byte is left out of the used
  // count.
  lnxcpn(text, 0, n.b, &n.len, 0, 0, 0, 0, &used, nullptr);
  EXPECT_EQ(hex_of(n), hex_of(num("-2.5")));
  EXPECT_EQ(used, 4);
}

TEST(NumberText, NumericPrefix) {
  struct Case {
    const char* text;
    size_t length;
  };
  // The scanner is more lenient than lnxcpn about an unfinished exponent: 1e and 1e+ count in full
  // here, while the parser reports 1 character used for both.
  const Case cases[] = {
      {"1e", 2},   {"1e+", 3},   {"12.5e3 x", 7}, {"abc", 0},  {".", 0},
      {"-.5", 3},  {"1.5x", 3},  {"  42  ", 6},   {"e5", 0},   {"1,5", 1},
  };
  for (const Case& c : cases) {
    const std::string t = c.text;
    EXPECT_EQ(lnxscn(reinterpret_cast<const uint8_t*>(t.data()), t.size(), nullptr), c.length)
        << "'" << t << "'";
  }
}

TEST(NumberText, RoundToSignificantDigits) {
  struct Case {
    const char* in;
    int32_t digits;
    const char* out;
  };
  // With 0 digits the rounding falls just before the leading digit, so 523.456 becomes 1000 and
  // 123.456 becomes 0. Negative counts give 0, and a count beyond the digits present changes
  // nothing.
  const Case cases[] = {
      {"123.456", 4, "123.5"}, {"123.456", 0, "0"},     {"523.456", 0, "1000"},
      {"123.456", 1, "100"},   {"123.456", 2, "120"},   {"123.456", -1, "0"},
      {"99.96", 3, "100"},     {"-99.96", 3, "-100"},   {"0.0012345", 3, "0.00123"},
      {"0", 5, "0"},           {"123.456", 40, "123.456"},
  };
  for (const Case& c : cases) {
    const Num in = num(c.in);
    Num out;
    lnxfpr(in.b, in.len, out.b, &out.len, c.digits);
    EXPECT_EQ(hex_of(out), hex_of(num(c.out))) << c.in << " to " << c.digits;
  }
  for (const Num& inf : {numtest::pos_inf(), numtest::neg_inf()}) {
    Num out;
    lnxfpr(inf.b, inf.len, out.b, &out.len, 3);
    EXPECT_EQ(hex_of(out), hex_of(inf));
  }
}

TEST(NumberText, PrintExamples) {
  struct Case {
    Num n;
    int32_t width;
    const char* text;
  };
  // A positive width right-aligns plain notation and rounds the fraction to fit; scientific
  // notation takes over when the plain form is too wide or loses too much, and number signs fill a
  // field that can hold neither. Rounding can lengthen the exponent: 9.99996e99 in 10 characters
  // becomes 1.000E+100, with one mantissa digit fewer. It works on the text, so 1.000E+126 can be
  // printed although 1e126 parses as infinity.
  const Case cases[] = {
      {num("123.45"), 10, "    123.45"},
      {num("123.45"), 5, "123.5"},
      {num("123.45"), 4, " 123"},
      {num("123.45"), 3, "123"},
      {num("123.45"), 2, "##"},
      {num("0.000001234"), 8, "1.23E-06"},
      {num("0.000001234"), 12, "  .000001234"},
      {num("99.99"), 4, " 100"},
      {num("0.1"), 1, "0"},
      {num("-1.5"), -10, "-1.500E+00"},
      {num("0"), -5, "0E+00"},
      {num("0"), -4, "####"},
      {num("0"), 3, "  0"},
      {num("1e20"), 10, "1.0000E+20"},
      {num("1e125"), 10, "1.000E+125"},
      {num("15"), 1, "#"},
      {num("1234567"), 6, "######"},
      {num("0.5"), 4, "  .5"},
      {num("-0.5"), 4, " -.5"},
      {num("0.00001"), 7, " .00001"},
      {num("-123.45"), 10, "   -123.45"},
      {numtest::pos_inf(), 3, "  ~"},
      {numtest::neg_inf(), 3, " -~"},
      {numtest::neg_inf(), 1, "#"},
      {num("1e-130"), 12, "1.00000E-130"},
      {num("9.99996e99"), 10, "1.000E+100"},
      {num("-12345.678"), -12, "-1.23457E+04"},
      {num("9.99999e125"), 10, "1.000E+126"},
      {num("-9.99999e125"), -11, "-1.000E+126"},
  };
  for (const Case& c : cases) EXPECT_EQ(print(c.n, c.width), c.text) << hex_of(c.n);
}

TEST(NumberText, PrintWidthZeroWritesNothing) {
  const Num n = num("5");
  uint8_t buf[2] = {'x', 'x'};
  EXPECT_EQ(lnxnuc(n.b, n.len, buf, 0, nullptr), nullptr);
  EXPECT_EQ(buf[0], 'x');
}

TEST(NumberText, PrintWideScientificPadsWithZeros) {
  const Num n = num("-2.5");
  const std::string s = print(n, -60);
  // The sign and 2.5 take 4 characters and the exponent 4, leaving 52 zeros to fill 60.
  EXPECT_EQ(s, "-2.5" + std::string(52, '0') + "E+00");
}

TEST(NumberText, ExampleValuesPrintAsWritten) {
  // Plain values print back to the text they were parsed from.
  for (const char* t : {"1", "10", "2", "-1", "123.45", "-123.45", ".01", "12345678901234567890",
                        "-.000123", "3.1415926535897932384626433832795028842"}) {
    EXPECT_EQ(numtest::text_of(num(t)), t);
  }
}

}  // namespace

// A handle whose territory uses a comma decimal changes what is parsed and
// printed; an EBCDIC handle reads EBCDIC digits.
TEST(NumberText, HandleDecimalCharacter) {
  lxhnd comma{};
  comma.lxhndflg = LXHND_ASCII;
  comma.lxhnddec = ',';
  comma.lxhndgrp = '.';
  const std::string text = "1,5";
  Num n;
  int32_t used = -1;
  lnxcpn(reinterpret_cast<const uint8_t*>(text.data()), text.size(), n.b, &n.len, 0, 0, 0, 0,
         &used, &comma);
  // Without a handle the same text stops at the comma with 1 character used.
  EXPECT_EQ(used, 3);
  EXPECT_EQ(hex_of(n), "C1 02 33");

  uint8_t buf[8];
  ASSERT_EQ(lnxnuc(n.b, n.len, buf, 5, &comma), buf + 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "  1,5");

  // Zero initialisation leaves LXHND_ASCII unset, which is what makes the digits F0 to F9
  // readable.
  lxhnd ebcdic{};
  ebcdic.lxhnddec = 0x4B;  // EBCDIC period
  const uint8_t ebc[] = {0xF4, 0xF2, 0x4B, 0xF5};  // 42.5
  used = -1;
  lnxcpn(ebc, sizeof ebc, n.b, &n.len, 0, 0, 0, 0, &used, &ebcdic);
  EXPECT_EQ(used, 4);
  EXPECT_EQ(hex_of(n), "C1 2B 33");
}
