/*
 * Checks the bounded copy and append, upper-casing and length.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "gateway/sosd/sosd.h"

namespace {

TEST(GatewayStrings, CopyAndAppendStayInTheirBuffer) {
  char buf[8];
  memset(buf, 'Z', sizeof buf);
  EXPECT_STREQ(swwwsnc_StrNCpy(buf, "banana", 4), "ban");
  EXPECT_EQ(buf[4], 'Z');
  swwwsnc_StrNCpy(buf, "ab", 6);
  EXPECT_EQ(memcmp(buf, "ab\0\0\0\0", 6), 0);  // the rest is zero-filled
  char pea[8] = "pea";
  // The size counts the whole destination, text already there included: of 5 bytes, "pea" and the
  // terminator leave room for one letter of "nut".
  EXPECT_STREQ(swwwsnt_StrNCat(pea, "nut", 5), "pean");
  char full[5] = "abcd";
  EXPECT_STREQ(swwwsnt_StrNCat(full, "xyz", 5), "abcd");
  char empty[4] = "";
  EXPECT_STREQ(swwwsnt_StrNCat(empty, "xy", 4), "xy");
}

TEST(GatewayStrings, UpperCaseAndLength) {
  char s[] = "aBc-1z";
  EXPECT_STREQ(swwwsu_StrUpr(s), "ABC-1Z");
  EXPECT_EQ(swwwsu_StrUpr(nullptr), nullptr);
  EXPECT_EQ(swwwsl_StrLen("abc"), 3u);
}

}  // namespace
