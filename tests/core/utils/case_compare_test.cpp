/*
 * These tests fix how the lcs and lcm helpers fold case: for ASCII letters only, comparing bytes
 * as unsigned. The lcs forms stop at a NUL, while the lcm forms take a count and treat NUL as
 * data. The copying forms return their destination and must also work in place or, when counted,
 * on overlapping ranges.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/utils/small_utils.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(CaseCompareTest, StringCompareTable) {
  struct Case {
    const char* a;
    const char* b;
    int result;  // exact value
  } cases[] = {
      {"ABC", "abc", 0},
      {"abc", "abd", 'c' - 'd'},
      {"ab", "abc", -'c'},       // the NUL meets c
      {"abc", "AB", 'c'},
      {"Content-Type", "CONTENT-type", 0},
      {"[", "a", '[' - 'a'},     // "[" sits between the cases: not folded
      {"\xc4", "\xe4", 0xc4 - 0xe4},  // bytes above 127 are not folded
      {"\xff", "a", 0xff - 'a'},      // bytes compare as unsigned
      {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lcslcomp(c.a, c.b), c.result) << c.a << " / " << c.b;
    // Swapping the arguments must flip the sign.
    EXPECT_EQ(sign(lcslcomp(c.b, c.a)), -sign(c.result));
  }
}

TEST(CaseCompareTest, CountedCompare) {
  const char header[] = "Content-Type: text/html";
  // The count of 13 ends at the colon, so the space after it in header is not compared.
  EXPECT_EQ(lcmlcomp(header, "Content-type:", 13), 0);
  EXPECT_EQ(lcmlcomp("abc", "xyz", 0), 0);
  EXPECT_LT(lcmlcomp("Content", "Content-type:", 13), 0);  // NUL below '-'
  // NUL does not end the compare.
  EXPECT_EQ(lcmlcomp("ab\0cd", "AB\0CD", 5), 0);
  EXPECT_EQ(lcmlcomp("ab\0cd", "ab\0ce", 5), 'd' - 'e');
  // Four bytes end before the final d and e, the only difference.
  EXPECT_EQ(lcmlcomp("ab\0cd", "ab\0ce", 4), 0);
}

TEST(CaseCompareTest, StringCopiesConvert) {
  char buf[32];
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(lcslo(buf, "MiXeD 123 \xc4Z"), buf);
  EXPECT_STREQ(buf, "mixed 123 \xc4z");
  // The text has 12 characters with its NUL at index 12, so index 14 must still hold the fill.
  EXPECT_EQ(buf[14], '#');
  EXPECT_EQ(lcsup(buf, "MiXeD [_] \xe4z"), buf);
  EXPECT_STREQ(buf, "MIXED [_] \xe4Z");
  char same[] = "InPlace";
  lcsup(same, same);
  EXPECT_STREQ(same, "INPLACE");
}

TEST(CaseCompareTest, CountedCopiesConvertAndHandleOverlap) {
  char dst[16];
  memset(dst, '#', sizeof dst);
  EXPECT_EQ(lcmlo(dst, "AbC\0D", 5), dst);
  // The sixth byte is still '#', which shows that the count bounds the write and no NUL is added.
  EXPECT_EQ(std::string(dst, 6), std::string("abc\0d#", 6));
  EXPECT_EQ(lcmup(dst, "AbC\0d", 5), dst);
  EXPECT_EQ(std::string(dst, 5), std::string("ABC\0D", 5));

  // Destination inside the source, after its start.
  char buf[] = "abcdefgh";
  // A plain forward copy would overwrite c and d before reading them and give "abABABAB".
  lcmup(buf + 2, buf, 6);
  EXPECT_STREQ(buf, "abABCDEF");
  // Destination before the source.
  char buf2[] = "ABCDEFGH";
  // Here a copy from the end would spoil the source and give "ghghghGH". The last two bytes lie
  // outside the destination and keep their case.
  lcmlo(buf2, buf2 + 2, 6);
  EXPECT_STREQ(buf2, "cdefghGH");
  char buf3[] = "MiX";
  lcmlo(buf3, buf3, 3);
  EXPECT_STREQ(buf3, "mix");
}

}  // namespace
