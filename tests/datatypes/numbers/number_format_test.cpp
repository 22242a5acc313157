// The stored number format: encodings, order, the calling convention and
// the operations that inspect or reshape a number.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/utils/small_utils.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/number_test_util.h"

using numtest::hex;
using numtest::hex_of;
using numtest::num;
using numtest::Num;

namespace {

// Traced for -123.45: the digits are 1, 23, 45 with E = 1, so the bytes are 0x3E - 1 = 3D, then
// 101 - 1 = 64, 101 - 23 = 4E, 101 - 45 = 38 and the terminator 66. Unpacking undoes the
// complement, so both signs give the same digits and only the result differs.
TEST(NumberFormat, ExampleValuesEncodeAndDecode) {
  struct Case {
    const char* text;
    const char* bytes;
    int negative;            // lnxqgnm result
    std::vector<int> unpacked;  // digit count, 65 + E, digits
  };
  const Case cases[] = {
      {"1", "C1 02", 0, {1, 65, 1}},
      {"10", "C1 0B", 0, {1, 65, 10}},
      {"2", "C1 03", 0, {1, 65, 2}},
      {"-1", "3E 64 66", 1, {1, 65, 1}},
      {"123.45", "C2 02 18 2E", 0, {3, 66, 1, 23, 45}},
      {"-123.45", "3D 64 4E 38 66", 1, {3, 66, 1, 23, 45}},
      {"0.01", "C0 02", 0, {1, 64, 1}},
      {"1e-130", "80 02", 0, {1, 0, 1}},
      {"0", "80", 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Num n = num(c.text);
    EXPECT_EQ(hex_of(n), c.bytes);
    uint8_t buf[24];
    EXPECT_EQ(lnxqgnm(buf, sizeof buf, n.b, n.len), c.negative);
    // Only the listed entries are compared, so bytes after the last digit are not checked.
    for (size_t i = 0; i < c.unpacked.size(); ++i) EXPECT_EQ(buf[i], c.unpacked[i]) << i;
  }
}

TEST(NumberFormat, ConstantsHoldTheirValues) {
  struct Case {
    const lnxnum_t* constant;
    const char* text;
  };
  const Case cases[] = {
      {lnxqzero, "0"},
      {lnxqpos1, "1"},
      {lnxqtwo, "2"},
      {lnxqten, "10"},
      {lnxqneg1, "-1"},
      {lnxqpi, "3.14159265358979323846264338327950288420"},
      {lnxqe, "2.71828182845904523536028747135266249776"},
      {lnxqln10, "2.30258509299404568401799145468436420760"},
  };
  for (const Case& c : cases) {
    const Num n = num(c.text);
    // The constants are length-prefixed: element 0 is the byte count and the number itself starts
    // at element 1.
    EXPECT_EQ(hex_of(c.constant + 1, c.constant[0]), hex_of(n)) << c.text;
  }
  // These compare addresses, not contents: each getter must lead to the very same constant.
  EXPECT_EQ(*lnxqgtpi(), lnxqpi);
  EXPECT_EQ(*lnxqgte(), lnxqe);
  EXPECT_EQ(*lnxqgtln10(), lnxqln10);
}

// Negative digits are stored complemented so that larger magnitudes sort lower. The terminator
// 0x66 exceeds every digit byte, which puts -1 (3E 64 66) above -1.00...01 (3E 64 65 ...). Where
// one number is a prefix of another, the shorter sorts first, as with 0 (80) and 1e-130 (80 02).
TEST(NumberFormat, ByteOrderIsNumericOrder) {
  // Ascending values; the bytes must sort the same way.
  const std::vector<Num> ascending = {
      numtest::neg_inf(),
      num("-9.9999999999999999999999999999999999999e125"),
      num("-12345"),
      num("-1.5"),
      num("-1.0000000000000000000000000000000000001"),  // 20 digits, no terminator
      num("-1"),
      num("-0.5"),
      num("-1e-130"),
      num("0"),
      num("1e-130"),
      num("0.5"),
      num("1"),
      num("1.0000000000000000000000000000000000001"),
      num("1.5"),
      num("12345"),
      num("9.9999999999999999999999999999999999999e125"),
      numtest::pos_inf(),
  };
  // One exponent byte plus twenty digits, with no room for a terminator. This makes sure the list
  // really contains that form.
  EXPECT_EQ(ascending[4].len, 21u);
  // Checking neighbours is enough, since the order of the whole list follows from them.
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    const Num& a = ascending[i];
    const Num& b = ascending[i + 1];
    EXPECT_LT(lmxcmp(a.b, a.len, b.b, b.len), 0) << hex_of(a) << " vs " << hex_of(b);
  }
}

TEST(NumberFormat, SignOfValues) {
  struct Case {
    Num n;
    int sign;
  };
  // Zero and 1e-130 share the first byte 0x80, so the sign can't be told from that byte alone; the
  // length has to be considered.
  const Case cases[] = {
      {num("0"), 0},         {hex("80 02"), 1},        {num("5"), 1},
      {num("-5"), -1},       {numtest::pos_inf(), 1},  {numtest::neg_inf(), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lnxsgn(c.n.b, c.n.len), c.sign) << hex_of(c.n);
    // Length-prefixed form: flag 0.
    lnxnum_t prefixed[LNXQ_BUFLEN + 1];
    // A flag of 0 in place of the length means that the first byte holds it. Both forms must give
    // the same sign.
    prefixed[0] = static_cast<lnxnum_t>(c.n.len);
    std::memcpy(prefixed + 1, c.n.b, c.n.len);
    EXPECT_EQ(lnxsgn(prefixed, 0), c.sign) << hex_of(c.n);
  }
}

// Negating maps each digit byte b to 102 - b and adds or removes the terminator, so the length may
// change by one. The last digit of the twenty-digit row is 80, stored as 0x51 when positive and
// 0x15 when negative.
TEST(NumberFormat, NegationAndAbsoluteValue) {
  struct Case {
    Num in;
    const char* negated;
    const char* absolute;
  };
  const Case cases[] = {
      {num("0"), "80", "80"},
      {num("1"), "3E 64 66", "C1 02"},
      {num("-1"), "C1 02", "C1 02"},
      {num("-123.45"), "C2 02 18 2E", "C2 02 18 2E"},
      {numtest::pos_inf(), "00", "FF 65"},
      {numtest::neg_inf(), "FF 65", "FF 65"},
      // Twenty digits: 21 bytes, no terminator.
      {num("1.2345678901234567890123456789012345678"),
       "3E 64 4E 38 22 0C 64 4E 38 22 0C 64 4E 38 22 0C 64 4E 38 22 15",
       "C1 02 18 2E 44 5A 02 18 2E 44 5A 02 18 2E 44 5A 02 18 2E 44 51"},
      // Nineteen digits: 20 bytes and the terminator.
      {num("1.23456789012345678901234567890123456"),
       "3E 64 4E 38 22 0C 64 4E 38 22 0C 64 4E 38 22 0C 64 4E 38 29 66",
       "C1 02 18 2E 44 5A 02 18 2E 44 5A 02 18 2E 44 5A 02 18 2E 3D"},
  };
  for (const Case& c : cases) {
    Num out;
    lnxneg(c.in.b, c.in.len, out.b, &out.len);
    EXPECT_EQ(hex_of(out), c.negated) << hex_of(c.in);
    lnxabs(c.in.b, c.in.len, out.b, &out.len);
    EXPECT_EQ(hex_of(out), c.absolute) << hex_of(c.in);
  }
}

// Kinds: 1 integer, 2 with a fraction, 3 positive infinity, 4 negative infinity. A number is whole
// when it has at most E + 1 digits: 1.5e40 has two digits at E = 20, while -1.5 has two at E = 0.
TEST(NumberFormat, IntegerTest) {
  struct Case {
    Num n;
    int kind;
  };
  const Case cases[] = {
      {num("0"), 1},     {num("1.5e40"), 1}, {num("1e-130"), 2},         {num("100"), 1},
      {num("-1.5"), 2},  {num("-7"), 1},     {numtest::pos_inf(), 3},    {numtest::neg_inf(), 4},
  };
  for (const Case& c : cases) EXPECT_EQ(lnxint(c.n.b, c.n.len), c.kind) << hex_of(c.n);
}

// Rounding takes halves away from zero and truncation goes toward zero, for both signs. Negative
// places count left of the decimal point: 995 at -1 gives 1000 or 990. A carry may create a new
// leading digit, as when 99.5 becomes 100.
TEST(NumberFormat, RoundAndTruncateToPlaces) {
  struct Case {
    const char* in;
    int places;
    const char* rounded;
    const char* truncated;
  };
  const Case cases[] = {
      {"1.5", 0, "2", "1"},
      {"-1.5", 0, "-2", "-1"},
      {"123.455", 2, "123.46", "123.45"},
      {"99.5", 0, "100", "99"},
      {"995", -1, "1000", "990"},
      {"5", -1, "10", "0"},
      {"4", -1, "0", "0"},
      {"-995", -1, "-1000", "-990"},
      {"123.456", 1, "123.5", "123.4"},
      {"0.5", 0, "1", "0"},
      {"0.49", 0, "0", "0"},
      {"0.05", 0, "0", "0"},
      {"50", -2, "100", "0"},
      {"49", -2, "0", "0"},
      {"0.125", 2, "0.13", "0.12"},
      {"-0.125", 2, "-0.13", "-0.12"},
      {"99999999999999999999999999999999999999.5", 0,
       "100000000000000000000000000000000000000", "99999999999999999999999999999999999999"},
      {"1.2345678901234567890123456789012345678", 40,
       "1.2345678901234567890123456789012345678", "1.2345678901234567890123456789012345678"},
      {"1.2345678901234567890123456789012345678", -130, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " places " + std::to_string(c.places));
    const Num in = num(c.in);
    Num out;
    lnxrou(in.b, in.len, out.b, &out.len, c.places);
    EXPECT_EQ(hex_of(out), hex_of(num(c.rounded)));
    lnxtru(in.b, in.len, out.b, &out.len, c.places);
    EXPECT_EQ(hex_of(out), hex_of(num(c.truncated)));
  }
}

TEST(NumberFormat, RoundingAtTheLargestExponent) {
  // 9.95e125: digits 99 and 50 at E = 62.
  const Num big = hex("FF 64 33");
  Num out;
  // At -124 places the value is 99.5 units of 10^124 and rounds to 100 of them, which is 1e126.
  // That is past the largest exponent, so the result is infinity.
  lnxrou(big.b, big.len, out.b, &out.len, -124);
  EXPECT_EQ(hex_of(out), "FF 65");
  // One place finer, the value is exactly 995 units of 10^123, so nothing is rounded and no
  // overflow occurs.
  lnxrou(big.b, big.len, out.b, &out.len, -123);
  EXPECT_EQ(hex_of(out), "FF 64 33");
  Num negbig;
  lnxneg(big.b, big.len, negbig.b, &negbig.len);
  lnxrou(negbig.b, negbig.len, out.b, &out.len, -124);
  EXPECT_EQ(hex_of(out), "00");
}

TEST(NumberFormat, SpecialValuesPassRoundingUnchanged) {
  // The infinities carry no ordinary digits to round, so their encoding must come through byte for
  // byte.
  for (const Num& n : {num("0"), numtest::pos_inf(), numtest::neg_inf()}) {
    Num out;
    lnxrou(n.b, n.len, out.b, &out.len, 0);
    EXPECT_EQ(hex_of(out), hex_of(n));
    lnxtru(n.b, n.len, out.b, &out.len, -5);
    EXPECT_EQ(hex_of(out), hex_of(n));
  }
}

// The number is rounded to the given places, then overflow is set if more than intdigits integer
// digits remain: 99.5 becomes 100, which needs three. The rounded number is stored even on
// overflow. A value below one needs no integer digits, so 0.5 fits with intdigits 0.
TEST(NumberFormat, FitToPrecisionAndScale) {
  struct Case {
    Num in;
    int intdigits;
    int places;
    const char* result;
    int overflow;
  };
  const Case cases[] = {
      {num("99.5"), 2, 0, "100", 1},
      {num("123.456"), 3, 2, "123.46", 0},
      {num("0"), 0, 0, "0", 0},
      {num("-12.5"), 2, 0, "-13", 0},
      {num("12.5"), 1, 3, "12.5", 1},
      {num("0.5"), 0, 1, "0.5", 0},
      {num("5"), 0, 0, "5", 1},
  };
  for (const Case& c : cases) {
    Num out;
    // -1 is neither of the two expected flags, so the flag must be written in the normal case too.
    int overflow = -1;
    lnxsca(c.in.b, c.in.len, out.b, &out.len, c.intdigits, c.places, &overflow);
    EXPECT_EQ(hex_of(out), hex_of(num(c.result))) << hex_of(c.in);
    EXPECT_EQ(overflow, c.overflow) << hex_of(c.in);
  }
  for (const Num& inf : {numtest::pos_inf(), numtest::neg_inf()}) {
    Num out;
    int overflow = 0;
    lnxsca(inf.b, inf.len, out.b, &out.len, 38, 0, &overflow);
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(hex_of(out), hex_of(inf));
  }
}

TEST(NumberFormat, PackRoundsOnTheTwentyFirstDigit) {
  // The digits start at words + 1; words[0] is the spare slot in front that can take a carry out
  // of the first digit.
  int32_t words[24];
  // Twenty 99 digits and a 50 at E = 3: one unit of 100^4.
  words[0] = 0;
  for (int i = 1; i <= 20; ++i) words[i] = 99;
  // The 21st digit is 50, exactly half, and rounds up. The carry runs through all twenty 99s and
  // leaves a single 1 at E = 4, hence the exponent byte 0xC1 + 4 = C5.
  words[21] = 50;
  Num out;
  lnxqsbo(out.b, &out.len, 1, 3, words + 1, words + 22);
  EXPECT_EQ(hex_of(out), "C5 02");
  // The same at E = 62 overflows; negative gives negative infinity.
  words[0] = 0;
  for (int i = 1; i <= 20; ++i) words[i] = 99;
  // The carry would need E = 63, one above the maximum of 62. The sign argument 0 means negative,
  // so the result is the single byte 00.
  lnxqsbo(out.b, &out.len, 0, 62, words + 1, words + 22);
  EXPECT_EQ(hex_of(out), "00");
  // Leading zeros lower the exponent; below -65 the result is zero.
  int32_t small[] = {0, 0, 0, 7, 0};
  // Two leading zeros move the 7 from E = -64 down to E = -66, below the smallest exponent.
  lnxqsbo(out.b, &out.len, 1, -64, small + 1, small + 5);
  EXPECT_EQ(hex_of(out), "80");
  // Here the 7 ends up at E = -3, giving 0x3E + 3 = 41 and 101 - 7 = 5E. The trailing zero digit
  // isn't stored.
  lnxqsbo(out.b, &out.len, 0, -1, small + 1, small + 5);
  EXPECT_EQ(hex_of(out), "41 5E 66");  // -7 * 100^-3
}

// The digits come back as the half-open range from first to end. Zero and both infinities have an
// empty range, so the exponent tells them apart: 0 for zero and 62 for an infinity, with the
// returned sign choosing which one.
TEST(NumberFormat, UnpackToWords) {
  struct Case {
    Num n;
    int positive;
    int exponent;
    std::vector<int32_t> digits;
  };
  const Case cases[] = {
      {num("123.45"), 1, 1, {1, 23, 45}},
      {num("-123.45"), 0, 1, {1, 23, 45}},
      {num("0"), 1, 0, {}},
      {numtest::pos_inf(), 1, 62, {}},
      {numtest::neg_inf(), 0, 62, {}},
      {num("1e-130"), 1, -65, {1}},
  };
  for (const Case& c : cases) {
    int32_t words[LNXQ_WORDS];
    int32_t exponent = 99;
    int32_t* first = nullptr;
    int32_t* end = nullptr;
    EXPECT_EQ(lnxqosb(c.n.b, c.n.len, words, &exponent, &first, &end), c.positive);
    EXPECT_EQ(exponent, c.exponent) << hex_of(c.n);
    EXPECT_EQ(std::vector<int32_t>(first, end), c.digits) << hex_of(c.n);
    // The slot in front of the digits must be zero because lnxqsbo may carry into it when the
    // words are packed again.
    EXPECT_EQ(words[0], 0);
  }
}

TEST(NumberFormat, UnpackInfinitiesToBytes) {
  for (const Num& inf : {numtest::pos_inf(), numtest::neg_inf()}) {
    uint8_t buf[5];
    // The nonzero fill makes the check of buf[3] meaningful: that byte can be 0 only if the call
    // cleared it.
    std::memset(buf, 0xEE, sizeof buf);
    lnxqgnm(buf, sizeof buf, inf.b, inf.len);
    EXPECT_EQ(buf[0], 1);
    // Infinity unpacks as one digit with 65 + 62 = 127 and the digit value 100, which no finite
    // number can have.
    EXPECT_EQ(buf[1], 127);
    EXPECT_EQ(buf[2], 100);
    EXPECT_EQ(buf[3], 0);  // zeroed first
  }
  // A small buffer is never overrun.
  const Num n = num("1.2345678901234567890123456789012345678");
  uint8_t buf[4];
  // The count still reports all twenty digits although only the first two, 1 and 23, fit in four
  // bytes. A caller must not use the count as the number of digits stored.
  lnxqgnm(buf, sizeof buf, n.b, n.len);
  EXPECT_EQ(buf[0], 20);
  EXPECT_EQ(buf[3], 23);
}

TEST(NumberFormat, DigitTables) {
  // Positive digit d is byte d + 1, negative digit d is 101 - d.
  for (int d = 0; d <= 99; ++d) {
    const int p = d + 1;
    const int n = 101 - d;
    // The two byte forms of a digit always add up to 102, so one table converts in both
    // directions.
    EXPECT_EQ(LnxqNegate[p], n);
    EXPECT_EQ(LnxqNegate[n], p);
    // This entry is 1 when the units place is zero, meaning that only the tens digit of the pair
    // is significant.
    EXPECT_EQ(LnxqFirstDigit[p], d % 10 == 0 ? 1 : 0);
    EXPECT_EQ(LnxqFirstDigit[n], d % 10 == 0 ? 1 : 0);
    EXPECT_EQ(LnxqComponents_P[p][0] * 10 + LnxqComponents_P[p][1], d);
    EXPECT_EQ(LnxqComponents_N[n][0] * 10 + LnxqComponents_N[n][1], d);
  }
  // Truncation and rounding of the units place, by example.
  EXPECT_EQ(LnxqTruncate_P[48], 41);  // 47 -> 40
  EXPECT_EQ(LnxqTruncate_N[54], 61);  // 47 -> 40
  EXPECT_EQ(LnxqRound_P[45], 41);     // 44 -> 40
  EXPECT_EQ(LnxqRound_P[46], 51);     // 45 -> 50
  EXPECT_EQ(LnxqRound_N[56], 51);     // 45 -> 50
  // Rounding 95 to 99 gives 100, which isn't a base-100 digit. It appears as 100 + 1 = 101 in the
  // positive table and 101 - 100 = 1 in the negative one, marking that a carry into the next digit
  // is needed.
  for (int d = 95; d <= 99; ++d) {
    EXPECT_EQ(LnxqRound_P[d + 1], 101);
    EXPECT_EQ(LnxqRound_N[101 - d], 1);
  }
  EXPECT_EQ(LnxqNegate[0], 0);
  EXPECT_EQ(LnxqRound_N[0], 0);
  EXPECT_EQ(LnxqTruncate_N[0], 0);
  // Negative digit bytes run from 2 (digit 99) to 101 (digit 0), so byte 1 is outside the range
  // and maps to 0.
  EXPECT_EQ(LnxqTruncate_N[1], 0);
}

TEST(NumberFormat, OutputConventions) {
  const Num in = num("-123.45");
  // A null length pointer writes the length byte first.
  lnxnum_t prefixed[LNXQ_BUFLEN];
  lnxneg(in.b, in.len, prefixed, nullptr);
  EXPECT_EQ(hex_of(prefixed, prefixed[0] + 1u), "04 C2 02 18 2E");
  // Length 0: the input starts with its length byte.
  Num out;
  lnxneg(prefixed, 0, out.b, &out.len);
  EXPECT_EQ(hex_of(out), "3D 64 4E 38 66");
  // The output may be the input, or overlap it shifted by one.
  lnxneg(prefixed, 0, prefixed, nullptr);
  // Negating in place makes the number one byte longer because of the terminator, so the length
  // byte changes from 04 to 05.
  EXPECT_EQ(hex_of(prefixed, prefixed[0] + 1u), "05 3D 64 4E 38 66");
  // The input starts at the length byte while the output starts one byte later, right on top of
  // the input's own exponent and digits.
  lnxabs(prefixed, 0, prefixed + 1, &out.len);
  EXPECT_EQ(hex_of(prefixed + 1, out.len), "C2 02 18 2E");
  lnxnum_t buf[LNXQ_BUFLEN + 1] = {0x80, 0xC2, 0x02, 0x18, 0x2E};
  // Here the shift goes the other way: the output begins one byte before the input and overwrites
  // the leading 0x80.
  lnxcopy(buf + 1, 4, buf, &out.len);
  EXPECT_EQ(hex_of(buf, out.len), "C2 02 18 2E");
}

TEST(NumberFormat, DamagedLengthByteReadsAtMostTheContainer) {
  // Length byte 0 or above 21 is read as 21 bytes: inside the 22-byte
  // container, so the copy below stays within it.
  lnxnum_t container[LNXQ_BUFLEN];
  std::memset(container, 0x02, sizeof container);
  // 200 can't be a valid length. The bytes behind it form a plausible number, an exponent and then
  // digit bytes, so only the length is damaged.
  container[0] = 200;
  container[1] = 0xC1;
  Num out;
  lnxcopy(container, 0, out.b, &out.len);
  EXPECT_EQ(out.len, 21u);
}

}  // namespace
