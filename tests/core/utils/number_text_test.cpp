/*
 * These tests cover conversion between integers and text in bases 2 to 36, in 32-bit and
 * machine-word widths. The writers return a length and add no terminator; the readers return the
 * number of characters consumed and store the value through a pointer. When writing, the sign of
 * the base matters: a negative base or 0 prints a signed value, while a positive base prints the
 * bits as unsigned.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/utils/small_utils.h"

namespace {

std::string write32(int32_t value, int32_t base) {
  // The extra byte leaves room to check out[n] even after the longest output.
  char out[LMX_MAX_DIGITS + 1];
  memset(out, '#', sizeof out);
  const size_t n = lmx42b(out, value, base);
  EXPECT_EQ(out[n], '#') << "no terminator";
  return std::string(out, n);
}

TEST(NumberToTextTest, ThirtyTwoBitTable) {
  struct Case {
    int32_t value;
    // Base 0 means signed decimal. With base 10, -5 prints as 4294967291, which is 2^32 - 5.
    int32_t base;
    const char* text;
  } cases[] = {
      {-5, -10, "-5"},
      {-5, 10, "4294967291"},
      {-5, 0, "-5"},
      {255, 16, "ff"},
      {0, 10, "0"},
      {0, -2, "0"},
      {35, 36, "z"},
      {5, 2, "101"},
      {INT32_MIN, 0, "-2147483648"},
      {INT32_MIN, 16, "80000000"},
      {-255, -16, "-ff"},
      {123, 1, ""},   // base magnitude outside 2..36 writes nothing
      {123, 37, ""},
      {123, -37, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write32(c.value, c.base), c.text) << c.value << " base " << c.base;
    char out[LMX_MAX_DIGITS];
    EXPECT_EQ(lmxbg2b(out, c.value, c.base), strlen(c.text));
    EXPECT_EQ(std::string(out, strlen(c.text)), c.text);
  }
}

TEST(NumberToTextTest, MachineWord) {
  char out[LMX_MAX_DIGITS];
  size_t n = lmxw2b(out, -1, 16);
  EXPECT_EQ(std::string(out, n), "ffffffffffffffff");
  n = lmxw2b(out, INTPTR_MIN, 0);
  EXPECT_EQ(std::string(out, n), "-9223372036854775808");
  n = lmxw2b(out, INTPTR_MIN, -2);
  // The magnitude 2^63 takes 64 binary digits, and the minus sign makes 65. LMX_MAX_DIGITS must
  // leave room for this longest case.
  EXPECT_EQ(n, 65u);
  EXPECT_EQ(std::string(out, 2), "-1");
  n = lmxw2b(out, 4294967296, 10);
  EXPECT_EQ(std::string(out, n), "4294967296");
}

TEST(NumberToTextTest, FixedHexDigits) {
  char out[12];
  memset(out, '#', sizeof out);
  // The count picks the low digits, so four digits of abcdef12 give EF12. Counts above eight pad
  // with zeros on the left.
  EXPECT_EQ(lmx42h(out, 0xabcdef12u, 4), 4u);
  EXPECT_EQ(std::string(out, 5), "EF12#");
  EXPECT_EQ(lmx42h(out, 0xabcdef12u, 8), 8u);
  EXPECT_EQ(std::string(out, 8), "ABCDEF12");
  EXPECT_EQ(lmx42h(out, 0xabu, 10), 10u);
  EXPECT_EQ(std::string(out, 10), "00000000AB");
  EXPECT_EQ(lmx42h(out, 0xabu, 0), 0u);
}

TEST(TextToNumberTest, ThirtyTwoBitTable) {
  struct Case {
    const char* text;
    size_t len;  // 0 = strlen
    int32_t base;
    int32_t value;
    // Consumed counts leading blanks, sign and prefix, but only if a digit follows; otherwise it
    // is 0. So "  -0x1F" consumes 7, and "-" or blanks alone consume none.
    size_t consumed;
  } cases[] = {
      {"  -0x1F", 0, 16, -31, 7},
      {"xyz", 0, 10, 0, 0},
      {"12a", 0, 10, 12, 2},
      {"12a", 0, 16, 0x12a, 3},
      {"+42", 0, 0, 42, 3},
      {"\t\n 7 ", 0, 10, 7, 4},
      {"0x", 0, 16, 0, 0},        // prefix skipped, no digit follows
      {"0x1", 2, 16, 0, 0},       // the length ends the text after the prefix
      {"0x1", 0, 10, 0, 1},       // no prefix outside base 16
      {"zz", 0, 36, 35 * 36 + 35, 2},
      {"19", 0, 8, 1, 1},          // 9 is not an octal digit
      {"4294967297", 0, 10, 1, 10},  // wraps silently
      {"-2147483648", 0, 10, INT32_MIN, 11},
      {"12345", 3, 10, 123, 3},
      {"-", 0, 10, 0, 0},
      {"   ", 0, 10, 0, 0},
      {"5", 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const size_t len = c.len != 0 ? c.len : strlen(c.text);
    // The odd starting value shows that a failed read still stores 0.
    int32_t value = 777;
    EXPECT_EQ(lmxb24(c.text, len, &value, c.base), c.consumed) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(TextToNumberTest, MachineWord) {
  intptr_t value = 0;
  EXPECT_EQ(lmxb2w("-9223372036854775808", 20, &value, 10), 20u);
  EXPECT_EQ(value, INTPTR_MIN);
  // Ten hex digits need 40 bits, so a reader that kept only 32 would fail here.
  EXPECT_EQ(lmxb2w("0XFFFFFFFFFF", 12, &value, 16), 12u);
  EXPECT_EQ(value, intptr_t{0xffffffffff});
}

TEST(TextToNumberTest, RoundTripsThroughText) {
  for (int32_t v : {0, 1, -1, 36, -1295, INT32_MAX, INT32_MIN}) {
    for (int32_t base : {2, 8, 10, 16, 36}) {
      char out[LMX_MAX_DIGITS];
      // The base is negated for writing to get a minus sign, but the reader takes the positive
      // base and handles the sign itself. For example, -1295 in base 36 is written as "-zz" and
      // read back with base 36.
      const size_t n = lmx42b(out, v, -base);
      int32_t back = 0;
      EXPECT_EQ(lmxb24(out, n, &back, base), n);
      EXPECT_EQ(back, v) << base;
    }
  }
}

}  // namespace
