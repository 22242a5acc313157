// Date arithmetic: days and seconds, months, last days, days of the week,
// ISO weeks, time zones, numbers of days, the current date and the date
// context itself.
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include "datatypes/numbers/number_convert.h"
#include "datatypes/date_test_support.h"
#include "nls/boot/nls_loader.h"

namespace {

using datetest::date;
using datetest::env;
using datetest::jump_back;
using datetest::raised;
using datetest::text;

// A date context under the AMERICAN_AMERICA handle of the generated data.
class DateArith : public ::testing::Test {
 protected:
  // Each step needs the one before: the loaded table feeds the globalization area, the language
  // name is looked up there to fill the handle, and the date context is then opened on that
  // handle. The 25 is the length of the language name.
  void SetUp() override {
    uint32_t status = 99;
    table = lxlinit(nullptr, 0, &status);
    ASSERT_NE(table, nullptr);
    lxinitc(&glo, table, nullptr, 0);
    ASSERT_NE(lxhlntoid("AMERICAN_AMERICA.US7ASCII", 25, &h, &glo), nullptr);
    ldxini(&e.ctx, &h, jump_back, &e);
  }
  // Google Test runs TearDown even when an assertion in SetUp fails, so the table may still be
  // null here.
  void TearDown() override {
    if (table) lxdunld(&lxldcbk, table);
  }
  void** table = nullptr;
  lxglo glo{};
  // The context keeps a pointer to this handle, so the handle must stay in place for as long as
  // the context is used.
  lxhnd h{};
  env e{};
};

// A day that is the last of its month moves to the last day of the target month, and a day too
// large for the target is cut to its end. Years count straight through 0: 13 months back from
// January of -1 is month index -12 - 13 = -25, which is December of -3.
TEST_F(DateArith, AddingMonths) {
  struct {
    ldxg in;
    int32_t months;
    const char* out;
  } cases[] = {
      {date(2000, 1, 31, 10, 20, 30), 1, "2000-02-29 10:20:30"},
      {date(2000, 2, 29), 12, "2001-02-28 00:00:00"},
      {date(2001, 4, 30), 1, "2001-05-31 00:00:00"},  // last day stays last day
      {date(2001, 4, 29), 1, "2001-05-29 00:00:00"},
      {date(9999, 11, 30), 1, "9999-12-31 00:00:00"},  // the last day of November too
      {date(9999, 11, 29), 1, "9999-12-29 00:00:00"},
      {date(2000, 3, 31), -1, "2000-02-29 00:00:00"},
      {date(2000, 12, 15), 0, "2000-12-15 00:00:00"},
      {date(2000, 11, 15), 1, "2000-12-15 00:00:00"},
      {date(-1, 12, 15), 1, "0-01-15 00:00:00"},
      {date(0, 1, 15), -1, "-1-12-15 00:00:00"},
      {date(-1, 1, 15), -13, "-3-12-15 00:00:00"},
      {date(-4712, 2, 1), 24, "-4710-02-01 00:00:00"},
  };
  for (const auto& c : cases) {
    ldxg out{};
    // This call runs outside raised, so it must not raise: jump_back would jump to a point whose
    // frame is gone. Calls expected to fail are wrapped in raised.
    ldxadm(&e.ctx, &out, &c.in, c.months);
    EXPECT_EQ(text(out), c.out) << text(c.in) << " + " << c.months;
  }
  ldxg out{};
  const ldxg late = date(9999, 12, 1), early = date(-4712, 1, 1), bad = date(2000, 13, 1);
  EXPECT_EQ(raised(e, [&] { ldxadm(&e.ctx, &out, &late, 1); }), LDXE_RANGE);
  EXPECT_EQ(raised(e, [&] { ldxadm(&e.ctx, &out, &early, -1); }), LDXE_RANGE);
  // The month total does not fit in 32 bits, and this must end in a range error instead of a
  // wrapped date.
  EXPECT_EQ(raised(e, [&] { ldxadm(&e.ctx, &out, &late, INT32_MAX); }), LDXE_RANGE);
  EXPECT_EQ(raised(e, [&] { ldxadm(&e.ctx, &out, &bad, 1); }), LDXE_MONTH);
}

// Days and seconds are added together, and seconds may exceed a day or be negative. One day plus 2
// * 86400 + 30 seconds moves noon on 1 January to 12:00:30 on 4 January. The day after 4 October
// 1582 is 15 October.
TEST_F(DateArith, AddingDaysAndSeconds) {
  struct {
    ldxg in;
    int32_t days, seconds;
    const char* out;
  } cases[] = {
      {date(-1, 12, 31), 1, 0, "0-01-01 00:00:00"},
      {date(1582, 10, 4, 8), 1, 0, "1582-10-15 08:00:00"},
      {date(1582, 10, 15), -1, 0, "1582-10-04 00:00:00"},
      {date(2000, 1, 1), 0, -1, "1999-12-31 23:59:59"},
      {date(2000, 1, 1, 23, 59, 59), 0, 1, "2000-01-02 00:00:00"},
      {date(2000, 1, 1, 12), 1, 2 * 86400 + 30, "2000-01-04 12:00:30"},
      {date(2000, 3, 1), 0, -86400, "2000-02-29 00:00:00"},
      {date(2000, 3, 1, 0, 0, 1), -1, -86401, "2000-02-28 00:00:00"},
      {date(2000, 2, 28), 366, 0, "2001-02-28 00:00:00"},
      {date(-4712, 1, 1), 5373483, 0, "9999-12-31 00:00:00"},
  };
  for (const auto& c : cases) {
    ldxg out{};
    const ldxj iv = {c.days, c.seconds};
    ldxads(&e.ctx, &out, &c.in, &iv);
    EXPECT_EQ(text(out), c.out) << text(c.in) << " + " << c.days << "d " << c.seconds << "s";
  }
  // The limits hold for carried days too: one second after the last second of 9999 is out of
  // range. The INT32 extremes check that adding the carried days to the day count does not wrap.
  struct {
    ldxg in;
    int32_t days, seconds;
  } faults[] = {{date(-4712, 1, 1), -1, 0},       {date(9999, 12, 31), 1, 0},
                {date(9999, 12, 31, 23, 59, 59), 0, 1}, {date(2000, 1, 1), INT32_MAX, INT32_MAX},
                {date(2000, 1, 1), INT32_MIN, INT32_MIN}};
  for (const auto& f : faults) {
    ldxg out{};
    const ldxj iv = {f.days, f.seconds};
    EXPECT_EQ(raised(e, [&] { ldxads(&e.ctx, &out, &f.in, &iv); }), LDXE_RANGE) << text(f.in);
  }
  // Arithmetic may land in year 0, yet ldxchk flags that year, so a computed date is not always
  // one that passes the check.
  ldxg zero{};
  const ldxg eve = date(-1, 12, 31);
  const ldxj one = {1, 0};
  ldxads(&e.ctx, &zero, &eve, &one);
  EXPECT_EQ(ldxchk(&e.ctx, &zero, LDXCHK_INTERNAL), static_cast<uint32_t>(LDXCHK_YEAR0));
}

// The time of day is kept, and February follows the leap rule: 29 days in 2000, 28 in 1900.
TEST_F(DateArith, LastDayOfTheMonth) {
  struct {
    ldxg in;
    const char* out;
  } cases[] = {{date(2000, 2, 10, 5), "2000-02-29 05:00:00"}, {date(1900, 2, 1), "1900-02-28 00:00:00"},
               {date(2001, 4, 5), "2001-04-30 00:00:00"},    {date(2001, 12, 31), "2001-12-31 00:00:00"}};
  for (const auto& c : cases) {
    ldxg out{};
    ldxldd(&e.ctx, &out, &c.in);
    EXPECT_EQ(text(out), c.out);
  }
  ldxg out{};
  const ldxg bad = date(2001, 0, 5);
  EXPECT_EQ(raised(e, [&] { ldxldd(&e.ctx, &out, &bad); }), LDXE_MONTH);
}

TEST_F(DateArith, DaysOfTheWeek) {
  // AMERICA starts its week on Sunday.
  EXPECT_EQ(ldxdow(&e.ctx, LDX_SUNDAY_DAY), 1);
  // The expected values fit (day + 1) mod 7 + 1: 2451545 leaves 5 when divided by 7, which gives
  // 7, and day 1 gives 3.
  EXPECT_EQ(ldxdow(&e.ctx, 2451545), 7);  // 1 January 2000, a Saturday
  EXPECT_EQ(ldxdow(&e.ctx, 2451546), 1);
  EXPECT_EQ(ldxdow(&e.ctx, 1), 3);        // day 1 is a Tuesday by the continuous count

  // The search starts on the following day, so asking for Saturday on a Saturday gives the one a
  // week later. The time of day is kept.
  struct {
    ldxg in;
    int32_t weekday;
    const char* out;
  } next[] = {{date(2000, 1, 1, 9), 2, "2000-01-03 09:00:00"},
              {date(2000, 1, 1), 7, "2000-01-08 00:00:00"},
              {date(2000, 1, 1), 1, "2000-01-02 00:00:00"}};
  for (const auto& c : next) {
    ldxg out{};
    ldxnxd(&e.ctx, &out, &c.in, c.weekday);
    EXPECT_EQ(text(out), c.out);
  }
  ldxg out{};
  const ldxg d = date(2000, 1, 1), last = date(9999, 12, 31);
  EXPECT_EQ(raised(e, [&] { ldxnxd(&e.ctx, &out, &d, 0); }), LDXE_WEEKDAY);
  EXPECT_EQ(raised(e, [&] { ldxnxd(&e.ctx, &out, &d, 8); }), LDXE_WEEKDAY);
  // 31 December 9999 is a Friday, so the next Sunday falls past the last supported date.
  EXPECT_EQ(raised(e, [&] { ldxnxd(&e.ctx, &out, &last, 1); }), LDXE_RANGE);

  struct {
    const char* name;
    int32_t day;
  } names[] = {{"SUNDAY", 1}, {"monday", 2}, {"Mon", 2}, {"sat", 7}, {"Saturday", 7}, {"wed", 4}};
  for (const auto& c : names) EXPECT_EQ(ldxdyn(&e.ctx, c.name, strlen(c.name), LDXDYN_NAME), c.day) << c.name;
  // A name must match in full or as its abbreviation: "mo" is too short and "mondays" has a letter
  // too many.
  for (const char* bad : {"Funday", "mo", "mondays", ""}) {
    EXPECT_EQ(raised(e, [&] { ldxdyn(&e.ctx, bad, strlen(bad), LDXDYN_NAME); }), LDXE_WEEKDAY) << bad;
  }
  for (double v : {1.0, 7.0, 3.0}) {
    lnxnum_t n[LNXQ_BUFLEN];
    uint32_t nl = 0;
    // LDXDYN_NUMBER takes the day as an encoded number, so the double is converted first, and nl
    // receives the encoded length that is passed on.
    lnxren(&v, sizeof v, n, &nl);
    EXPECT_EQ(ldxdyn(&e.ctx, n, nl, LDXDYN_NUMBER), static_cast<int32_t>(v));
  }
  // A fraction is refused, not rounded: 2.5 raises just as 0 and 8 do.
  for (double v : {0.0, 8.0, 2.5, -3.0}) {
    lnxnum_t n[LNXQ_BUFLEN];
    uint32_t nl = 0;
    lnxren(&v, sizeof v, n, &nl);
    EXPECT_EQ(raised(e, [&] { ldxdyn(&e.ctx, n, nl, LDXDYN_NUMBER); }), LDXE_WEEKDAY) << v;
  }
}

// An ISO week runs from Monday and belongs to the year that holds its Thursday, whatever day the
// territory starts its week on. Saturday 1 January 2005 has its Thursday on 30 December 2004, so
// it falls in week 53 of 2004, while 31 December 2008 already belongs to week 1 of 2009.
TEST_F(DateArith, IsoWeeks) {
  struct {
    ldxg d;
    int32_t week, year;
  } cases[] = {{date(2005, 1, 1), 53, 2004}, {date(2008, 12, 31), 1, 2009}, {date(2000, 1, 1), 52, 1999},
               {date(2004, 12, 31), 53, 2004}, {date(2010, 1, 4), 1, 2010}, {date(2010, 1, 3), 53, 2009},
               {date(2024, 6, 15), 24, 2024}};
  for (const auto& c : cases) {
    EXPECT_EQ(ldxisw(&e.ctx, &c.d), c.week) << text(c.d);
    EXPECT_EQ(ldxisy(&e.ctx, &c.d), c.year) << text(c.d);
  }
}

TEST_F(DateArith, TimeZones) {
  // A length of 0 means the name ends at its NUL. A given length must cover at least three
  // characters, and case is ignored.
  EXPECT_EQ(ldxgtz(&e.ctx, "EST", 0), 7);
  EXPECT_EQ(ldxgtz(&e.ctx, "EST", 3), 7);
  EXPECT_EQ(ldxgtz(&e.ctx, "yst", 0), 17);
  EXPECT_EQ(ldxgtz(&e.ctx, "PSTX", 3), 15);  // three characters compared
  EXPECT_EQ(raised(e, [&] { ldxgtz(&e.ctx, "EST", 2); }), LDXE_ZONE);
  EXPECT_EQ(raised(e, [&] { ldxgtz(&e.ctx, "xyz", 0); }), LDXE_ZONE);
  EXPECT_EQ(raised(e, [&] { ldxgtz(&e.ctx, "", 0); }), LDXE_ZONE);

  // These are zone indexes as ldxgtz returns them, not hour offsets; the lookups above confirm 7
  // and 15.
  const int32_t est = 7, pst = 15, gmt = 8, nst = 13;
  struct {
    ldxg in;
    int32_t from, to;
    const char* out;
  } cases[] = {{date(2000, 6, 1, 12), est, pst, "2000-06-01 09:00:00"},
               {date(2000, 1, 1, 1), gmt, est, "1999-12-31 20:00:00"},
               {date(2000, 1, 1, 1), nst, gmt, "2000-01-01 04:30:00"}};
  for (const auto& c : cases) {
    ldxg out{};
    // The target zone comes before the input date and the source zone after it, the reverse of the
    // order in the table.
    ldxatz(&e.ctx, &out, c.to, &c.in, c.from);
    EXPECT_EQ(text(out), c.out);
  }
  ldxg out{};
  const ldxg d = date(2000, 1, 1);
  // Valid indexes run from 0 to LDX_ZONES - 1, and both the target and the source are checked.
  EXPECT_EQ(raised(e, [&] { ldxatz(&e.ctx, &out, LDX_ZONES, &d, 0); }), LDXE_ZONE);
  EXPECT_EQ(raised(e, [&] { ldxatz(&e.ctx, &out, 0, &d, -1); }), LDXE_ZONE);
}

TEST_F(DateArith, NumbersOfDays) {
  struct {
    double v;
    int32_t days, seconds;
  } cases[] = {{1.5, 1, 43200},  {-0.25, 0, -21600}, {2, 2, 0},          {-1.5, -1, -43200},
               {10.25, 10, 21600}, {0, 0, 0},        {1.00001, 1, 1},    {-1.00001, -1, -1}};
  for (const auto& c : cases) {
    lnxnum_t n[LNXQ_BUFLEN];
    uint32_t nl = 0;
    lnxren(&c.v, sizeof c.v, n, &nl);
    // Starting both fields at 99 shows that a zero result is really written.
    ldxj iv{99, 99};
    ldxftd(&e.ctx, n, nl, &iv);
    EXPECT_EQ(iv.ldxjul, c.days) << c.v;
    EXPECT_EQ(iv.ldxjtim, c.seconds) << c.v;
  }
}

TEST_F(DateArith, CurrentDate) {
  ldxg now{};
  int32_t ms = -1;
  const time_t before = time(nullptr);
  sldxgd(&e.ctx, &now, &ms);
  struct tm local;
  localtime_r(&before, &local);
  EXPECT_EQ(ldxchk(&e.ctx, &now, LDXCHK_INTERNAL), 0u);
  EXPECT_GE(now.ldxgye, local.tm_year + 1900);
  // The clock was read before the call, so the year may have moved on by one if midnight of New
  // Year fell in between.
  EXPECT_LE(now.ldxgye, local.tm_year + 1901);
  EXPECT_GE(ms, 0);
  EXPECT_LE(ms, 999);

  // A date set in ldxxfxd replaces the clock, and the milliseconds then read 0. The fixture object
  // is new for each test, so the setting does not carry over.
  e.ctx.ldxxfxd = date(1999, 12, 31, 23, 59, 58);
  sldxgd(&e.ctx, &now, &ms);
  EXPECT_EQ(text(now), "1999-12-31 23:59:58");
  EXPECT_EQ(ms, 0);
}

// The context keeps the globalization layer open after ldxbegin, closes it
// after ldxini, and a fault closes what the context opened before the
// callback runs. Both return the length of the compiled default format
// (DD-MON-YY: 14 bytes).
TEST_F(DateArith, ContextOpensAndClosesTheLayer) {
  // A separate context is used because SetUp has already run ldxini on the fixture's own one.
  env b{};
  EXPECT_EQ(ldxbegin(&b.ctx, &h, jump_back, &b), 14);
  EXPECT_NE(b.ctx.ldxxmlx, nullptr);
  EXPECT_EQ(b.ctx.ldxxgptr, &b.ctx.ldxxglo);
  EXPECT_EQ(b.ctx.ldxxenv, &h);
  EXPECT_EQ(ldxlxi(&b.ctx), 0);  // already open
  ldxg g{};
  int32_t m = 0, d = 0;
  // Day number 0 is below the first valid day, which makes this a simple way to raise a fault
  // while the layer is open.
  EXPECT_EQ(raised(b, [&] { ldxjtc(&b.ctx, 0, &g, &m, &d); }), LDXE_DAYNUMBER);
  EXPECT_EQ(b.ctx.ldxxmlx, nullptr);

  env c{};
  EXPECT_EQ(ldxini(&c.ctx, &h, jump_back, &c), 14);
  EXPECT_EQ(c.ctx.ldxxmlx, nullptr);
  // The result tells whether this call opened the layer: 1 here, 0 above where it was already
  // open. The same 1 is passed to ldxlxt, which then closes it.
  EXPECT_EQ(ldxlxi(&c.ctx), 1);
  ldxlxt(&c.ctx, 1);
  EXPECT_EQ(c.ctx.ldxxmlx, nullptr);
}

// A callback that returns does not let the service go on.
TEST(DateContext, ReturningCallbackEndsTheProcess) {
  // The block runs in a child process, so its end does not stop the other tests. The variables are
  // declared one by one because a comma outside parentheses would split the macro argument.
  EXPECT_DEATH(
      {
        ldxx ctx;
        ldxerrf returns = [](ldxx*, int32_t) {};
        ldxini(&ctx, nullptr, returns, nullptr);
        ldxg g{};
        int32_t m = 0;
        int32_t d = 0;
        ldxjtc(&ctx, 0, &g, &m, &d);
      },
      "");
}

}  // namespace
