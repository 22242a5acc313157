// The toolkit's time routines and its start and stop of the network
// library.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "network/toolkit/system/toolkit_system.h"
#include "network/toolkit/toolkit_support.h"
#include "support/child_wait.h"

namespace {

using nztest::Context;

// Days from 1970-01-01 of a Gregorian date.
int64_t days_of(int64_t y, int64_t m, int64_t d) {
  // January and February are counted with the year before, so that the year starts in March and a
  // leap day falls at its very end.
  y -= m <= 2;
  // Division in C++ rounds towards zero; the 399 taken off makes a negative year round down to its
  // 400-year era instead.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The day within the year that starts on March 1, from 0. For 2099-12-31 it is (153 * 9 + 2) / 5
  // + 30 = 305; with era 5 and year 99 of the era the sum below is 730485 + 36135 + 24 - 0 + 305 -
  // 719468 = 47481.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// Today's local date as month/day/year, moved by the days given.
std::string slash_date(int shift, int64_t *days) {
  const time_t now = time(nullptr) + shift * 86400;
  struct tm tm;
  localtime_r(&now, &tm);
  char text[32];
  snprintf(text, sizeof text, "%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  if (days != nullptr) *days = days_of(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return text;
}

// A fresh context is made for each test, and the fatal assertion in SetUp keeps the test body from
// running when the context did not start.
class ToolkitTime : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(c.status, NZERROR_OK); }
  nzerror tsecs(const std::string &text, uint32_t *secs) {
    nzstring s{const_cast<char *>(text.data()), static_cast<uint32_t>(text.size())};
    return nzutmtts_tsecs(c.ctx, &s, secs);
  }
  Context c;
};

TEST_F(ToolkitTime, SecondsToADateWrittenMonthDayYear) {
  int64_t today = 0;
  slash_date(0, &today);
  uint32_t secs = 0;
  ASSERT_EQ(tsecs("12/31/2099", &secs), NZERROR_OK);
  // The count runs between whole days, from the start of today's local date to the start of the
  // date given, so the time of day has no part in it. Tomorrow is exactly 86400.
  EXPECT_EQ(int64_t{secs}, (days_of(2099, 12, 31) - today) * 86400);
  ASSERT_EQ(tsecs(slash_date(1, nullptr), &secs), NZERROR_OK);
  EXPECT_EQ(secs, 86400u);
  struct Case {
    std::string text;
  };
  // Besides the cases noted, these cover a wrong number of parts, an empty part, stray characters
  // before or after the date, an empty text and a year too long for an integer. The year 9999 is
  // some 2.5e11 seconds away, while 32 bits end at 4294967295.
  const std::string refused[] = {
      "2099-12-31",              // year-month-day with hyphens
      slash_date(-1, nullptr),   // yesterday
      slash_date(0, nullptr),    // today
      "12/31/9999",              // past what 32 bits of seconds hold
      "13/01/2030",              // no such month
      "02/30/2030",              // no such day
      "1/2/3/4", "12/31", "12//2030", "a12/31/2099", "", "12/31/2099 ",
      "12/31/20990000000000000000000000000000",
  };
  for (const std::string &t : refused) {
    SCOPED_TRACE(t);
    // The 7 is a marker: a refused date must leave the caller's value as it was.
    secs = 7;
    EXPECT_EQ(tsecs(t, &secs), NZERROR_GENERIC);
    EXPECT_EQ(secs, 7u);
  }
  EXPECT_EQ(nzutmtts_tsecs(c.ctx, nullptr, &secs), NZERROR_GENERIC);
}

TEST_F(ToolkitTime, DateTextsOfSeconds) {
  char text[NZUTM_TEXT_SIZE];
  const uint32_t zero = 0;
  ASSERT_EQ(snzutmts_tostr(c.ctx, &zero, text, sizeof text, NZUTM_GMT), NZERROR_OK);
  EXPECT_STREQ(text, "01-01-1970 00:00:00");
  // The largest 32-bit value falls on 7 February 2106, which also shows that the day is written
  // before the month; the first of January could not tell the two apart.
  const uint32_t late = 4294967295u;
  ASSERT_EQ(snzutmts_tostr(c.ctx, &late, text, sizeof text, NZUTM_GMT), NZERROR_OK);
  EXPECT_STREQ(text, "07-02-2106 06:28:15");
  // Any other kind: the zero date.
  EXPECT_EQ(snzutmts_tostr(c.ctx, &zero, text, sizeof text, 2), NZERROR_GENERIC);
  EXPECT_STREQ(text, "00-00-0000 00:00:00");
  EXPECT_EQ(snzutmts_tostr(c.ctx, &zero, text, NZUTM_TEXT_SIZE - 1, NZUTM_GMT), NZERROR_GENERIC);
  // Now as GMT: the form, and this year.
  ASSERT_EQ(nzutmgmt_gmt(c.ctx, text, sizeof text), NZERROR_OK);
  // The length is asserted first because the year is then taken from offset 6, after the day, the
  // month and their two hyphens.
  ASSERT_EQ(strlen(text), 19u);
  const time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  EXPECT_EQ(std::string(text + 6, 4), std::to_string(tm.tm_year + 1900)) << text;
}

TEST_F(ToolkitTime, BrokenDownTimesAndDateRecords) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = 99;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 58;
  ldxg d;
  // Filling the record with 0xff makes a field that the conversion fails to set stand out, where a
  // zero might pass unnoticed.
  memset(&d, 0xff, sizeof d);
  snzutmcg_ctldxg(c.ctx, &tm, &d);
  EXPECT_EQ(d.ldxgye, 1999);
  EXPECT_EQ(d.ldxgmo, 12);
  EXPECT_EQ(d.ldxgda, 31);
  EXPECT_EQ(d.ldxgtim.ldximhh, 23);
  EXPECT_EQ(d.ldxgtim.ldximmm, 59);
  EXPECT_EQ(d.ldxgtim.ldximss, 58);
  // GMT of 946684798 is that moment; local time and back is the same
  // second.
  ASSERT_EQ(snzutmg_gmt(c.ctx, 946684798u, &d), NZERROR_OK);
  EXPECT_EQ(d.ldxgye, 1999);
  EXPECT_EQ(d.ldxgtim.ldximss, 58);
  ASSERT_EQ(snzutml_local(c.ctx, 946684798u, &d), NZERROR_OK);
  uint32_t secs = 0;
  ASSERT_EQ(snzutmcs_cts(c.ctx, &d, &secs), NZERROR_OK);
  EXPECT_EQ(secs, 946684798u);
  EXPECT_EQ(snzutmcs_cts(c.ctx, nullptr, &secs), NZERROR_GENERIC);
  // The year 2200 lies past 2106, where an unsigned 32-bit count of seconds from 1970 ends, so the
  // conversion has to refuse it.
  ldxg far{2200, 1, 1, {0, 0, 0}};
  EXPECT_EQ(snzutmcs_cts(c.ctx, &far, &secs), NZERROR_GENERIC);
  // Today from the date layer is today.
  ldxg today;
  ASSERT_EQ(nzutmcdg_curdate_get(c.ctx, &today), NZERROR_OK);
  const time_t now = time(nullptr);
  localtime_r(&now, &tm);
  EXPECT_EQ(today.ldxgye, tm.tm_year + 1900);
  // The date-mask text.
  char text[NZUTM_DTS_SIZE];
  const ldxg eve{1999, 12, 31, {23, 59, 58}};
  ASSERT_EQ(nzutmdts_dat_tostr(c.ctx, &eve, text, sizeof text), NZERROR_OK);
  // The year has two digits and the hour is on the 12-hour clock, so 23 becomes 11 with nothing to
  // mark the afternoon. The buffer size is exact: one byte less is refused.
  EXPECT_STREQ(text, "31-12-99 11:59:58");
  EXPECT_EQ(nzutmdts_dat_tostr(c.ctx, &eve, text, sizeof text - 1), NZERROR_GENERIC);
}

TEST_F(ToolkitTime, DaySecondsOnlyForALaterDate) {
  ldxx dctx;
  memset(&dctx, 0, sizeof dctx);
  const ldxg a{2030, 3, 1, {0, 0, 0}};
  const ldxg b{2030, 2, 27, {12, 0, 0}};
  uint32_t secs = 5;
  nzutmlxs_ldxsec(&dctx, &a, &b, &secs);
  // From noon on February 27 to midnight on March 1 is a day and a half, but the result is two
  // days: the dates alone are compared. The call returns no status, so in the other two cases an
  // untouched 5 is the sign that there was no later date.
  EXPECT_EQ(secs, 2u * 86400u);
  secs = 5;
  nzutmlxs_ldxsec(&dctx, &b, &a, &secs);
  EXPECT_EQ(secs, 5u);
  nzutmlxs_ldxsec(&dctx, &a, &a, &secs);
  EXPECT_EQ(secs, 5u);
}

// The start and stop change process-wide state: each runs in a child.
template <typename Body>
int in_child(Body body) {
  // Buffered output is flushed before the fork, or both processes could write it. The child leaves
  // through _exit with the body's result, which skips the exit handlers and the rest of the test
  // run.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return testsupport::wait_child_for(pid, 60);
}

TEST(ToolkitStart, StartAndStopTheNetworkLibraryAndTheToolkit) {
  const int rc = in_child([] {
    lslmc *reg = nullptr;
    nlstdgd *gd = nullptr;
    nldsh *first = nullptr;
    nldsh *second = nullptr;
    nzctx *ctx = nullptr;
    // The distinct return values, 10 to 15, tell the parent which step in the child went wrong.
    if (nzuexid_initdl("nztest", &reg, &gd, &first, &second, &ctx, 0) != 0) return 10;
    if (reg == nullptr || gd == nullptr || first == nullptr || second == nullptr || ctx == nullptr)
      return 11;
    // The toolkit traces through the network library at level 3.
    if (ctx->trclevel_nzctx != 3 || ctx->trccb_nzctx != nzutrcb) return 12;
    nzuexdd_deinitdl(&reg, &gd, &first, &second, &ctx);
    if (reg != nullptr || gd != nullptr || first != nullptr || second != nullptr || ctx != nullptr)
      return 13;
    // Without the streams.
    if (nzuexi1_init_return("nztest", &reg, &gd, nullptr, nullptr, &ctx, 0) != NZERROR_OK) return 14;
    // The stop takes null in the stream places too, matching a start that did not ask for them.
    nzuexdd_deinitdl(&reg, &gd, nullptr, nullptr, &ctx);
    return gd == nullptr && ctx == nullptr ? 0 : 15;
  });
  EXPECT_EQ(rc, 0);
}

TEST(ToolkitStart, AFailedStartEndsAProgramOutsideARegistryCall) {
  // The registry's failure operation with -1, outside any registry call,
  // ends the program with status 1.
  const int rc = in_child([] {
    lslmc *reg = nullptr;
    // If the call came back, the child would return 0, so a status of 1 shows that the program
    // ended inside it.
    nzuexs1_start(nullptr, &reg, nullptr, nullptr, nullptr, 0);
    return 0;
  });
  EXPECT_EQ(rc, 1);
}

}  // namespace
