// Conversions between numbers and native integers, reals and display
// numbers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/number_test_util.h"

using numtest::hex;
using numtest::hex_of;
using numtest::num;
using numtest::Num;

namespace {

// Each row compares stored bytes, so sign, exponent and digit count are all checked. A positive
// value has the exponent byte 0xC1 + E, for base-100 exponent E, and digit bytes d + 1. A negative
// one has 0x3E - E, digit bytes 101 - d, and the terminator 0x66 when it has fewer than twenty
// digits.
TEST(NumberConvert, IntegerToNumber) {
  Num out;
  const int32_t zero = 0;
  EXPECT_EQ(lnxmin(&zero, 4, LNXQ_SIGNED, out.b, &out.len), 0);
  EXPECT_EQ(hex_of(out), "80");
  // The magnitude 2147483648 doesn't fit in an int32_t, so this value fails if the conversion
  // negates in 32 bits. Its digits 21 47 48 36 48 have E = 4, giving 0x3E - 4 = 0x3A, then 101 -
  // 21 = 0x50 and so on.
  const int32_t smallest = INT32_MIN;
  EXPECT_EQ(lnxmin(&smallest, 4, LNXQ_SIGNED, out.b, &out.len), 0);
  EXPECT_EQ(hex_of(out), "3A 50 36 35 41 35 66");
  const uint64_t largest = UINT64_MAX;
  EXPECT_EQ(lnxmin(&largest, 8, LNXQ_UNSIGNED, out.b, &out.len), 0);
  EXPECT_EQ(hex_of(out), "CA 13 2D 44 2D 08 26 0A 38 11 10");
  const int64_t smallest8 = INT64_MIN;
  EXPECT_EQ(lnxmin(&smallest8, 8, LNXQ_SIGNED, out.b, &out.len), 0);
  EXPECT_EQ(hex_of(out), hex_of(num("-9223372036854775808")));
  // LNXQ_NONNEG still reads the integer as signed: the byte holds -100 and comes out as -100, not
  // as 156.
  const int8_t minus = -100;
  EXPECT_EQ(lnxmin(&minus, 1, LNXQ_NONNEG, out.b, &out.len), 0);
  EXPECT_EQ(hex_of(out), hex_of(num("-100")));
  const uint8_t byte = 255;
  EXPECT_EQ(lnxmin(&byte, 1, LNXQ_UNSIGNED, out.b, &out.len), 0);
  EXPECT_EQ(hex_of(out), "C2 03 38");
  // 10000 is 1 * 100^2. Trailing zero digits aren't stored, so a single digit byte follows the
  // exponent byte 0xC1 + 2.
  const uint16_t half = 10000;
  EXPECT_EQ(lnxmin(&half, 2, LNXQ_UNSIGNED, out.b, &out.len), 0);
  EXPECT_EQ(hex_of(out), "C3 02");
  // Unsupported: nothing written.
  out.len = 77;
  // Result 3 covers an odd size, LNXQ_NONNEG at eight bytes, and an unknown kind. The 77 put in
  // the length beforehand shows that the output length is left alone.
  EXPECT_EQ(lnxmin(&largest, 3, LNXQ_UNSIGNED, out.b, &out.len), 3);
  EXPECT_EQ(lnxmin(&largest, 8, LNXQ_NONNEG, out.b, &out.len), 3);
  EXPECT_EQ(lnxmin(&largest, 8, 5, out.b, &out.len), 3);
  EXPECT_EQ(out.len, 77u);
}

// Results pinned here: 0 means stored, with any fraction cut off; 1 out of range; 2 a nonzero
// value that became 0; 3 an unsupported size or kind. On result 1 the nearest limit is stored,
// unless LNXQ_WRAP asks for the low bits.
TEST(NumberConvert, NumberToInteger) {
  struct Case {
    Num n;
    size_t size;
    int kind;
    int result;
    int64_t stored;  // read back with the kind's signedness
  };
  // With LNXQ_WRAP, 70000 in two bytes gives 70000 - 65536 = 4464 and still reports 1; without it
  // the value is clamped to 32767. Range is judged after the fraction is dropped, so 255.9 fits an
  // unsigned byte. The most negative value of a signed type reports 1 although the stored integer
  // equals it.
  const Case cases[] = {
      {num("0.5"), 4, LNXQ_SIGNED, 2, 0},
      {num("-0.5"), 4, LNXQ_UNSIGNED, 2, 0},
      {num("-2147483648"), 4, LNXQ_SIGNED, 1, INT32_MIN},
      {num("-2147483647"), 4, LNXQ_SIGNED, 0, -2147483647},
      {num("4294967296"), 4, LNXQ_UNSIGNED, 1, 4294967295},
      {num("4294967295"), 4, LNXQ_UNSIGNED, 0, 4294967295},
      {num("-1"), 4, LNXQ_UNSIGNED, 1, 0},
      {num("-1"), 2, LNXQ_NONNEG, 1, 0},
      {numtest::pos_inf(), 4, LNXQ_SIGNED, 1, INT32_MAX},
      {numtest::neg_inf(), 4, LNXQ_SIGNED, 1, INT32_MIN},
      {num("4294967296"), 4, LNXQ_WRAP | LNXQ_SIGNED, 1, 0},
      {num("70000"), 2, LNXQ_WRAP | LNXQ_SIGNED, 1, 4464},
      {num("-70000"), 2, LNXQ_WRAP | LNXQ_SIGNED, 1, -4464},
      {num("70000"), 2, LNXQ_SIGNED, 1, 32767},
      {num("-70000"), 2, LNXQ_SIGNED, 1, -32768},
      {num("1.5"), 4, LNXQ_SIGNED, 0, 1},
      {num("-1.5"), 4, LNXQ_SIGNED, 0, -1},
      {num("2147483647.5"), 4, LNXQ_SIGNED, 0, INT32_MAX},
      {num("255.9"), 1, LNXQ_UNSIGNED, 0, 255},
      {num("256"), 1, LNXQ_UNSIGNED, 1, 255},
      {num("-128"), 1, LNXQ_SIGNED, 1, -128},
      {num("18446744073709551615"), 8, LNXQ_UNSIGNED, 0, -1},
      {num("-9223372036854775807"), 8, LNXQ_SIGNED, 0, -INT64_MAX},
      {num("9223372036854775808"), 8, LNXQ_SIGNED, 1, INT64_MAX},
      {num("1e100"), 8, LNXQ_SIGNED, 1, INT64_MAX},
      {num("123456"), 4, LNXQ_NONNEG, 0, 123456},
      {num("0"), 8, LNXQ_UNSIGNED, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex_of(c.n) + " size " + std::to_string(c.size));
    unsigned char raw[8];
    // The fill makes untouched bytes recognisable, which the loop over the bytes after c.size
    // depends on.
    std::memset(raw, 0xEE, sizeof raw);
    EXPECT_EQ(lnxsni(c.n.b, c.n.len, raw, c.size, c.kind), c.result);
    int64_t got = 0;
    // LNXQ_WRAP is a flag on top of the kind and must be masked off before comparing. LNXQ_NONNEG
    // is read back as signed, so a stored negative would show up.
    const bool is_signed = (c.kind & ~LNXQ_WRAP) != LNXQ_UNSIGNED;
    switch (c.size) {
      case 1: { int8_t v; uint8_t u; std::memcpy(&v, raw, 1); std::memcpy(&u, raw, 1);
                got = is_signed ? v : u; break; }
      case 2: { int16_t v; uint16_t u; std::memcpy(&v, raw, 2); std::memcpy(&u, raw, 2);
                got = is_signed ? v : u; break; }
      case 4: { int32_t v; uint32_t u; std::memcpy(&v, raw, 4); std::memcpy(&u, raw, 4);
                got = is_signed ? v : static_cast<int64_t>(u); break; }
      // Eight bytes are copied as raw bits whatever the signedness, which is why the row for
      // 18446744073709551615 expects -1.
      default: std::memcpy(&got, raw, 8); break;
    }
    EXPECT_EQ(got, c.stored);
    // Nothing beyond the integer's size is touched.
    for (size_t i = c.size; i < sizeof raw; ++i) EXPECT_EQ(raw[i], 0xEE);
  }
  unsigned char raw[8] = {};
  const Num n = num("5");
  // Five fits any integer, so the 3 here comes from the size and kind alone, not from the value.
  EXPECT_EQ(lnxsni(n.b, n.len, raw, 3, LNXQ_SIGNED), 3);
  EXPECT_EQ(lnxsni(n.b, n.len, raw, 8, LNXQ_NONNEG), 3);
}

// Reals are taken to fifteen significant decimal digits, so 1.0 / 3.0 becomes 0.333333333333333.
// Values too large for the format become infinity, values too small become zero, and NaN and
// negative zero also give plain zero.
TEST(NumberConvert, RealToNumber) {
  struct Case {
    double value;
    const char* number;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.0, "0"},
      {-0.0, "0"},
      {1.0 / 3.0, "0.333333333333333"},
      {123456789012345678.0, "123456789012346000"},
      {1e300, "1e999"},         // beyond the format: infinity
      {-1e300, "-1e999"},
      {1e-300, "0"},
      {HUGE_VAL, "1e999"},
      {-HUGE_VAL, "-1e999"},
      {NAN, "0"},
  };
  for (const Case& c : cases) {
    Num out;
    lnxren(&c.value, 8, out.b, &out.len);
    EXPECT_EQ(hex_of(out), hex_of(num(c.number))) << c.value;
  }
  // The float is widened, not shortened to 0.1: its exact value starts 0.1000000014901161, and
  // fifteen significant digits of that remain.
  const float f = 0.1f;
  Num out;
  lnxren(&f, 4, out.b, &out.len);
  EXPECT_EQ(hex_of(out), hex_of(num("0.100000001490116")));
  const long double ld = 2.5L;
  // The extended type is selected by LNXQ_REAL_EXTENDED, not by sizeof(long double).
  lnxren(&ld, LNXQ_REAL_EXTENDED, out.b, &out.len);
  EXPECT_EQ(hex_of(out), hex_of(num("2.5")));
  const double d = 7.0;
  // An unsupported size doesn't leave the output alone here, unlike lnxmin: it yields the number
  // zero, byte 0x80.
  lnxren(&d, 5, out.b, &out.len);
  EXPECT_EQ(hex_of(out), "80");
}

TEST(NumberConvert, NumberToReal) {
  // Starting at 1 rather than 0 proves that the underflow result is really written.
  float f = 1.0f;
  const Num tiny = num("1e-130");
  lnxnur(tiny.b, tiny.len, &f, 4);
  EXPECT_EQ(f, 0.0f);
  // A finite number beyond the float range is clamped to FLT_MAX with its sign kept, and doesn't
  // become an infinity.
  const Num huge = num("9.99e125");
  lnxnur(huge.b, huge.len, &f, 4);
  EXPECT_EQ(f, FLT_MAX);
  EXPECT_EQ(static_cast<double>(f), 3.4028234663852886e38);
  const Num neghuge = num("-5e38");
  lnxnur(neghuge.b, neghuge.len, &f, 4);
  EXPECT_EQ(f, -FLT_MAX);
  // 1e-39 lies below the smallest normal float, about 1.18e-38. A subnormal could approximate it,
  // but the expected result is zero.
  const Num small = num("1e-39");
  lnxnur(small.b, small.len, &f, 4);
  EXPECT_EQ(f, 0.0f);
  const Num third = num("0.33333333333333333333");
  lnxnur(third.b, third.len, &f, 4);
  EXPECT_EQ(f, 0.333333f);  // six significant digits

  struct Case {
    const char* number;
    double value;
  };
  const Case cases[] = {
      {"0", 0.0},
      {"0.1", 0.1},
      {"-123.456", -123.456},
      {"1e-130", 1e-130},
      {"9.99e125", 9.99e125},
      {"0.333333333333333333333", 0.333333333333333},  // fifteen digits
      {"2.0000000000000049", 2.00000000000000},        // rounds down at the 16th
      {"2.0000000000000050", 2.00000000000001},        // and up
      {"123456789012345678", 123456789012346000.0},
  };
  for (const Case& c : cases) {
    const Num n = num(c.number);
    // The start value -1 isn't expected by any row, so a call that writes nothing fails, even for
    // the number 0.
    double d = -1;
    lnxnur(n.b, n.len, &d, 8);
    EXPECT_EQ(d, c.value) << c.number;
  }
  long double ld = 0;
  const Num third18 = num("0.333333333333333333333333");
  lnxnur(third18.b, third18.len, &ld, LNXQ_REAL_EXTENDED);
  // Within one unit in the last place of the extended type.
  EXPECT_LE(std::fabs(ld - 0.333333333333333333L),
            std::nextafter(0.333333333333333333L, 1.0L) - 0.333333333333333333L);
  // A 12-byte buffer receives only the extended value's ten bytes.
  unsigned char buf12[12];
  std::memset(buf12, 0xEE, sizeof buf12);
  lnxnur(third18.b, third18.len, buf12, LNXQ_REAL_EXTENDED);
  EXPECT_EQ(buf12[10], 0xEE);
  // Other sizes write nothing.
  double untouched = 42;
  // On x86-64 Linux, sizeof(long double) is 16, so passing it instead of LNXQ_REAL_EXTENDED would
  // silently leave the variable unchanged.
  lnxnur(third18.b, third18.len, &untouched, 16);
  EXPECT_EQ(untouched, 42);
  double inf = 0;
  const Num pinf = numtest::pos_inf();
  // A stored infinity does become a real infinity for a double, in contrast to the clamping of
  // large finite numbers for floats above.
  lnxnur(pinf.b, pinf.len, &inf, 8);
  EXPECT_EQ(inf, HUGE_VAL);
}

// A lone exponent byte that is neither zero nor an infinity has no digits:
// it reads as 0, and nothing past its one byte is touched (the byte sits at
// the end of a page whose successor is unreadable).
TEST(NumberConvert, ANumberWithoutDigitsReadsAsZeroWithinItsByte) {
  // mprotect works on whole pages, so the real page size is needed to place the boundary exactly
  // behind the byte under test.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t* two = static_cast<uint8_t*>(map);
  // Reading even one byte into the second page now raises a fault and stops the test, where
  // ordinary memory would hide the overread.
  ASSERT_EQ(0, mprotect(two + page, page, PROT_NONE));
  lnxnum_t* last = two + page - 1;
  // 0xC1 and 0xFF lie in the positive exponent range, 0x3E and 0x01 in the negative one. 0xFF
  // alone isn't positive infinity, which is the two bytes FF 65. 0x80 and 0x00 are left out
  // because they are complete one-byte values.
  for (const lnxnum_t b : {lnxnum_t{0xC1}, lnxnum_t{0x3E}, lnxnum_t{0xFF}, lnxnum_t{0x01}}) {
    *last = b;
    float f = 1;
    double d = 1;
    long double ld = 1;
    lnxnur(last, 1, &f, 4);
    lnxnur(last, 1, &d, 8);
    lnxnur(last, 1, &ld, LNXQ_REAL_EXTENDED);
    EXPECT_EQ(0.0f, f) << int(b);
    EXPECT_EQ(0.0, d) << int(b);
    EXPECT_EQ(0.0L, ld) << int(b);
  }
  munmap(map, 2 * page);
}

// A display number over a character buffer.
struct Display {
  // Owns the characters that d points at. The conversions write through d, so the tests read the
  // result directly from this string.
  std::string chars;
  LnxCobolDisp d;
  // The pointer is taken from the member after the move, so it refers to the string that lives on.
  // Copying or moving a Display would leave d pointing at the source's characters, so each one is
  // built in place.
  Display(std::string text, int32_t scale, uint8_t type) : chars(std::move(text)) {
    d.LnxCobolDispNumBuf = reinterpret_cast<uint8_t*>(chars.data());
    d.LnxCobolDispBufLen = static_cast<uint32_t>(chars.size());
    d.LnxCobolDispScale = scale;
    d.LnxCobolDispType = type;
  }
};

// The value is rounded to the scale first and checked for fit afterwards: 99.5 at scale 0 becomes
// 100 and fails with -13 in two characters. A separate sign takes one character of the width. An
// overpunched negative digit d is the character 'p' + d, so a final 5 becomes 'u'. A negative
// number in an unsigned field returns -4 but still stores its magnitude.
TEST(NumberConvert, NumberToDisplay) {
  struct Case {
    const char* number;
    size_t width;
    int32_t scale;
    uint8_t type;
    int result;
    const char* chars;
  };
  const Case cases[] = {
      {"123.455", 8, 2, LNXQ_DISP_UNSIGNED, 0, "00012346"},
      {"-123.45", 9, 2, LNXQ_DISP_LEADING_SEPARATE, 0, "-00012345"},
      {"-123.45", 9, 2, LNXQ_DISP_TRAILING_SEPARATE, 0, "00012345-"},
      {"123.45", 9, 2, LNXQ_DISP_LEADING_SEPARATE, 0, "+00012345"},
      {"99999.995", 8, 2, LNXQ_DISP_UNSIGNED, 0, "10000000"},
      {"0.005", 5, 2, LNXQ_DISP_UNSIGNED, 0, "00001"},
      {"0.0049", 5, 2, LNXQ_DISP_UNSIGNED, 0, "00000"},
      {"0", 4, 0, LNXQ_DISP_TRAILING_SEPARATE, 0, "000+"},
      {"-123.45", 8, 2, LNXQ_DISP_UNSIGNED, -4, "00012345"},
      {"-123.45", 8, 2, LNXQ_DISP_TRAILING_OVERPUNCH, 0, "0001234u"},
      {"-123.45", 8, 2, LNXQ_DISP_LEADING_OVERPUNCH, 0, "p0012345"},
      {"123.45", 8, 2, LNXQ_DISP_LEADING_OVERPUNCH, 0, "00012345"},
      {"12000", 4, -3, LNXQ_DISP_UNSIGNED, 0, "0012"},
      {"12345678", 5, 0, LNXQ_DISP_UNSIGNED, -13, nullptr},
      {"99.5", 2, 0, LNXQ_DISP_UNSIGNED, -13, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " type " + std::to_string(c.type));
    Display disp(std::string(c.width, '?'), c.scale, c.type);
    const Num n = num(c.number);
    EXPECT_EQ(lnxn2disp(n.b, n.len, &disp.d, nullptr, nullptr), c.result);
    // Rows that don't fit check only the result code; the buffer content is left unspecified.
    if (c.chars != nullptr) {
      EXPECT_EQ(disp.chars, c.chars);
    }
  }
  Display disp("????", 0, LNXQ_DISP_UNSIGNED);
  const Num inf = numtest::pos_inf();
  // Infinity has no display form: the result is -10 and the buffer keeps its question marks.
  EXPECT_EQ(lnxn2disp(inf.b, inf.len, &disp.d, nullptr, nullptr), -10);
  EXPECT_EQ(disp.chars, "????");
  // Even zero needs one digit position, so an empty buffer counts as too narrow.
  Display empty("", 0, LNXQ_DISP_UNSIGNED);
  const Num zero = num("0");
  EXPECT_EQ(lnxn2disp(zero.b, zero.len, &empty.d, nullptr, nullptr), -13);
}

// The number is the digits divided by 10^scale, so "12" gives 0.00012 at scale 5 and 12000 at
// scale -3. Forty nines fill twenty base-100 digits exactly, while forty-one round up to 1e41. In
// the last two rows the 21st base-100 digit is 49 or 50, which decides the rounding.
TEST(NumberConvert, DisplayToNumber) {
  struct Case {
    std::string chars;
    int32_t scale;
    uint8_t type;
    const char* number;
  };
  const Case cases[] = {
      {"0012345-", 2, LNXQ_DISP_TRAILING_SEPARATE, "-123.45"},
      {"-0012345", 2, LNXQ_DISP_LEADING_SEPARATE, "-123.45"},
      {"+0012345", 2, LNXQ_DISP_LEADING_SEPARATE, "123.45"},
      {"12", 5, LNXQ_DISP_UNSIGNED, "0.00012"},
      {"12", -3, LNXQ_DISP_UNSIGNED, "12000"},
      {std::string(41, '9'), 0, LNXQ_DISP_UNSIGNED, "1e41"},
      {std::string(40, '9'), 0, LNXQ_DISP_UNSIGNED, "9999999999999999999999999999999999999999"},
      {"0000", 2, LNXQ_DISP_UNSIGNED, "0"},
      {"0001234u", 2, LNXQ_DISP_TRAILING_OVERPUNCH, "-123.45"},
      {"p0012345", 2, LNXQ_DISP_LEADING_OVERPUNCH, "-123.45"},
      {"00012345", 2, LNXQ_DISP_LEADING_OVERPUNCH, "123.45"},
      {"1", -126, LNXQ_DISP_UNSIGNED, "1e999"},
      {"1", 131, LNXQ_DISP_UNSIGNED, "0"},
      {"1", 130, LNXQ_DISP_UNSIGNED, "1e-130"},
      {"12345678901234567890123456789012345678949", 0, LNXQ_DISP_UNSIGNED,
       "1.23456789012345678901234567890123456789e40"},
      {"12345678901234567890123456789012345678950", 0, LNXQ_DISP_UNSIGNED,
       "1.23456789012345678901234567890123456790e40"},
  };
  for (const Case& c : cases) {
    Display disp(c.chars, c.scale, c.type);
    Num out;
    // The result is 0 in every row, including those that overflow to infinity or underflow to
    // zero, so a caller can't detect either from the result code.
    EXPECT_EQ(lnxdisp2num(&disp.d, out.b, &out.len, nullptr, nullptr), 0);
    EXPECT_EQ(hex_of(out), hex_of(num(c.number))) << c.chars << " scale " << c.scale;
  }
}

TEST(NumberConvert, DisplayCarry) {
  uint8_t digits[] = {'1', '9', '9', ':'};  // ':' is '0' + 10
  const uint8_t zero = '0';
  // The last character stands for ten, so the carry passes through both nines and turns the
  // leading 1 into 2. The returned pointer is one past the digit that absorbed the carry.
  uint8_t* after = LnxqdCarry(digits + 3, digits, &zero);
  EXPECT_EQ(after, digits + 1);
  EXPECT_EQ(digits[0], '2');
  uint8_t full[] = {'9', ':'};
  // With nothing but nines ahead, no digit can absorb the carry, and null tells the caller that
  // the number needs one more position.
  EXPECT_EQ(LnxqdCarry(full + 1, full, &zero), nullptr);
}

}  // namespace
