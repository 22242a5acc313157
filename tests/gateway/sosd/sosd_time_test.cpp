/*
 * Checks the gateway's date texts: two from a fixed moment, and the current time by its shape
 * only.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/child_check.h"
#include "gateway/sosd/sosd.h"

namespace {

// Thursday, the 3rd of December 2026, 08:05:09.
struct tm december_third() {
  struct tm tm = {};
  // tm counts years from 1900 and months from 0, so 11 is December.
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 3;
  tm.tm_hour = 8;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_wday = 4;
  return tm;
}

TEST(GatewayTime, HttpDateKeepsTheDayWithoutLeadingZero) {
  struct tm tm = december_third();
  char buf[64];
  ASSERT_EQ(swwwtgi_TimeGMTInternal(&tm, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "Thu, 3 Dec 2026 08:05:09 GMT");
  EXPECT_EQ(swwwtgi_TimeGMTInternal(&tm, nullptr, 10), 0);
}

TEST(GatewayTime, LocalTextInUtc) {
  // The time zone is process-wide state: change it in a child.
  expect_in_child([] {
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the TZ value just set.
    tzset();
    struct tm tm = december_third();
    time_t t = timegm(&tm);
    char buf[64];
    CHILD_CHECK(swwwtli_TimeLocalInternal(t, buf, sizeof buf) == 1);
    CHILD_CHECK(strcmp(buf, "3/Dec/2026:08:05:09") == 0);
    CHILD_CHECK(swwwctl_CurrentTimeLocal(nullptr, 5) == 0);
    CHILD_CHECK(swwwctl_CurrentTimeLocal(buf, sizeof buf) == 1);
  });
}

TEST(GatewayTime, CurrentGmtTextHasTheLibraryForm) {
  const char *t = swwwctg_CurrentTimeGMT();
  // The form is that of asctime, as in "Thu Dec  3 08:05:09 2026" and a newline: index 3 follows
  // the weekday and index 13 the hour.
  ASSERT_EQ(strlen(t), 25u);
  EXPECT_EQ(t[24], '\n');
  EXPECT_EQ(t[3], ' ');
  EXPECT_EQ(t[13], ':');
}

}  // namespace
