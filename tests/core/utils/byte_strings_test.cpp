/*
 * These tests pin down three byte-string helpers: lcmsub finds a pattern, lcsrj right-justifies
 * text in a field, and lmxcmp reports where two strings differ. Tables of inputs run through each
 * helper with explicit lengths, so NUL bytes and bytes past a length can be told apart from real
 * text.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/utils/small_utils.h"

namespace {

TEST(SubstringTest, FirstOccurrence) {
  struct Case {
    // A missing pattern gives the buffer length, not a negative value: "xyz" in the 11 bytes of
    // "hello world" gives 11. An empty pattern matches at 0.
    const char* buf;
    const char* pat;
    size_t result;
  } cases[] = {
      {"hello world", "world", 6}, {"hello world", "o", 4},  {"hello world", "", 0},
      {"hello world", "xyz", 11},  {"abc", "abcd", 3},       {"aaab", "aab", 1},
      {"abcabc", "cab", 2},        {"abc", "abc", 0},        {"abc", "c", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lcmsub(c.buf, strlen(c.buf), c.pat, strlen(c.pat)), c.result) << c.buf << "/" << c.pat;
  }
  // Bytes past buflen are never matched, and NUL is an ordinary byte.
  EXPECT_EQ(lcmsub("abcdef", 4, "de", 2), 4u);
  EXPECT_EQ(lcmsub("a\0b\0c", 5, "b\0c", 3), 2u);
}

TEST(RightJustifyTest, FieldsAndFill) {
  struct Case {
    const char* str;
    size_t width;
    char fill;
    const char* out;
  } cases[] = {
      {"12345", 3, ' ', "123"}, {"7", 3, '0', "007"}, {"ab", 5, '*', "***ab"},
      {"", 2, '-', "--"},       {"abc", 0, ' ', ""},  {"abc", 3, ' ', "abc"},
  };
  for (const Case& c : cases) {
    char buf[16];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(lcsrj(buf, c.str, c.width, c.fill), buf);
    EXPECT_STREQ(buf, c.out);
    // The field takes width characters and a NUL, so index width + 1 must keep the fill.
    EXPECT_EQ(buf[c.width + 1], '#');
  }
  char inplace[8] = "42";
  lcsrj(inplace, inplace, 6, ' ');
  EXPECT_STREQ(inplace, "    42");
}

TEST(PositionCompareTest, Table) {
  struct Case {
    const char* a;
    size_t alen;
    const char* b;
    size_t blen;
    // The result is the 1-based position of the first difference, negative when a sorts lower. A
    // string that runs out differs just past its end, so "abc" against "ab" gives 3.
    ptrdiff_t result;
  } cases[] = {
      {"abc", 3, "abd", 3, -3}, {"abd", 3, "abc", 3, 3}, {"abc", 3, "ab", 2, 3},
      {"ab", 2, "abc", 3, -3},  {"abc", 3, "abc", 3, 0}, {"", 0, "", 0, 0},
      {"\xff", 1, "a", 1, 1},   {"a", 1, "b", 1, -1},    {"", 0, "x", 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lmxcmp(c.a, c.alen, c.b, c.blen), c.result) << c.a << "/" << c.b;
  }
}

}  // namespace
