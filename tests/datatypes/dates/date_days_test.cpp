// Day numbers, the stored form, checks and comparison of dates.
#include <gtest/gtest.h>

#include "datatypes/date_test_support.h"

namespace {

using datetest::date;
using datetest::env;
using datetest::jump_back;
using datetest::raised;
using datetest::text;

// The context is opened without a language handle, since the day-number, check and comparison
// calls tested here are made without language data.
class DateDays : public ::testing::Test {
 protected:
  void SetUp() override { ldxini(&e.ctx, nullptr, jump_back, &e); }
  env e{};
};

// Year 0 is counted and has 366 days, from 1721058 up to 1721423, while -4712 has only 365, so day
// 366 is already 1 January -4711. The dates 4 and 15 October 1582 have consecutive numbers. Each
// row is checked in both directions.
TEST_F(DateDays, DayNumbersOfKnownDates) {
  struct {
    int y, m, d;
    int32_t day;
  } cases[] = {
      {-4712, 1, 1, 1},          {-4712, 12, 31, 365},      {-4711, 1, 1, 366},
      {-4708, 12, 31, 1826},     {-542, 1, 1, 1523093},     {-1, 12, 31, 1721057},
      {0, 1, 1, 1721058},        {1, 1, 1, 1721424},        {1582, 10, 4, 2299160},
      {1582, 10, 15, 2299161},   {1868, 9, 8, 2403584},     {1912, 1, 1, 2419403},
      {1926, 12, 25, 2424875},   {1989, 1, 7, 2447534},     {1989, 1, 8, 2447535},
      {2000, 1, 1, 2451545},     {2000, 2, 29, 2451604},    {2019, 5, 1, 2458605},
      {9999, 12, 31, 5373484},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ldxctj(&e.ctx, c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
    ldxg g{};
    int32_t month = 0, day = 0;
    // The year comes back in the date, but month and day are returned through the two pointers, so
    // those are the values to compare.
    ldxjtc(&e.ctx, c.day, &g, &month, &day);
    EXPECT_EQ(g.ldxgye, c.y) << c.day;
    EXPECT_EQ(month, c.m) << c.day;
    EXPECT_EQ(day, c.d) << c.day;
  }
}

// Every day of the range converts to a date and back to itself, and the
// dates of consecutive days follow each other.
TEST_F(DateDays, EveryDayNumberIsItsDatesDayNumber) {
  ldxg prev{};
  int32_t pm = 0, pd = 0;
  ldxjtc(&e.ctx, 1, &prev, &pm, &pd);
  // Day 1 has filled prev, so the walk starts at 2. The round trip alone would not notice dates in
  // the wrong order, so each date is also compared with the one before.
  for (int32_t d = 2; d <= LDX_MAX_DAY; ++d) {
    ldxg g{};
    int32_t m = 0, day = 0;
    ldxjtc(&e.ctx, d, &g, &m, &day);
    // ASSERT stops at the first bad day; EXPECT could report millions of failures.
    ASSERT_EQ(ldxctj(&e.ctx, g.ldxgye, m, day), d);
    const bool next_day = g.ldxgye == prev.ldxgye && m == pm && day == pd + 1;
    const bool next_month = g.ldxgye == prev.ldxgye && m == pm + 1 && day == 1;
    const bool next_year = g.ldxgye == prev.ldxgye + 1 && m == 1 && day == 1 && pm == 12 && pd == 31;
    // This is the one allowed jump inside a month, from 4 to 15 October 1582.
    const bool reform = d == LDX_GREGORIAN_DAY && day == 15 && pd == 4;
    ASSERT_TRUE(next_day || next_month || next_year || reform) << d;
    prev = g;
    pm = m;
    pd = day;
  }
}

// The two ends raise different errors: a number below 1 is not a day number, while one above the
// maximum is out of range.
TEST_F(DateDays, DayNumberFaults) {
  ldxg g{};
  int32_t m = 0, d = 0;
  EXPECT_EQ(raised(e, [&] { ldxjtc(&e.ctx, 0, &g, &m, &d); }), LDXE_DAYNUMBER);
  EXPECT_EQ(raised(e, [&] { ldxjtc(&e.ctx, -5, &g, &m, &d); }), LDXE_DAYNUMBER);
  EXPECT_EQ(raised(e, [&] { ldxjtc(&e.ctx, LDX_MAX_DAY + 1, &g, &m, &d); }), LDXE_RANGE);
  EXPECT_EQ(raised(e, [&] { ldxctj(&e.ctx, 2000, 13, 1); }), LDXE_MONTH);
  EXPECT_EQ(raised(e, [&] { ldxctj(&e.ctx, 2000, 0, 1); }), LDXE_MONTH);
  EXPECT_EQ(raised(e, [&] { ldxdyc(&e.ctx, 1999, 366, &m, &d); }), LDXE_DAYOFYEAR);
  // The year -4712 has 365 days in this count, so day 366 is refused as it is for 1999.
  EXPECT_EQ(raised(e, [&] { ldxdyc(&e.ctx, -4712, 366, &m, &d); }), LDXE_DAYOFYEAR);
  EXPECT_EQ(raised(e, [&] { ldxdyc(&e.ctx, 2000, 0, &m, &d); }), LDXE_DAYOFYEAR);
}

// Day 60 shows the leap rule: 29 February in a leap year, 1 March otherwise. 1500 is a leap year
// because it lies before the change of calendar, while 1900 is not.
TEST_F(DateDays, MonthAndDayOfADayOfTheYear) {
  struct {
    int y, doy, m, d;
  } cases[] = {{1999, 1, 1, 1},   {1999, 59, 2, 28}, {1999, 60, 3, 1},   {2000, 60, 2, 29},
               {2000, 61, 3, 1},  {2000, 366, 12, 31}, {1999, 365, 12, 31}, {1900, 60, 3, 1},
               {1500, 60, 2, 29}, {-4712, 60, 3, 1}};
  for (const auto& c : cases) {
    int32_t m = 0, d = 0;
    ldxdyc(&e.ctx, c.y, c.doy, &m, &d);
    EXPECT_EQ(m, c.m) << c.y << " " << c.doy;
    EXPECT_EQ(d, c.d) << c.y << " " << c.doy;
  }
}

// The time becomes seconds since midnight: 12 * 3600 + 34 * 60 + 56 = 45296. The largest value,
// 86399, is 23:59:59.
TEST_F(DateDays, DayNumberForm) {
  ldxj j{};
  const ldxg noon = date(2000, 1, 1, 12, 34, 56);
  ldxdtd(&e.ctx, &noon, &j);
  EXPECT_EQ(j.ldxjul, 2451545);
  EXPECT_EQ(j.ldxjtim, 45296);
  ldxg g{};
  const ldxj back = {2451604, 86399};
  ldxdfd(&e.ctx, &back, &g);
  EXPECT_EQ(text(g), "2000-02-29 23:59:59");
}

// The first two bytes are the century and the year within it, each plus 100, and the time bytes
// are each plus 1. Negative years divide toward zero, so -4712 splits into -47 and -12 and is
// stored as 53 and 88.
TEST_F(DateDays, StoredForm) {
  struct {
    ldxg g;
    uint8_t bytes[7];
  } cases[] = {
      {date(2000, 1, 1), {120, 100, 1, 1, 1, 1, 1}},
      {date(1999, 12, 31, 23, 59, 59), {119, 199, 12, 31, 24, 60, 60}},
      {date(-4712, 1, 1), {53, 88, 1, 1, 1, 1, 1}},
      {date(-1, 6, 15, 1, 2, 3), {100, 99, 6, 15, 2, 3, 4}},
      {date(0, 1, 1), {100, 100, 1, 1, 1, 1, 1}},
      {date(-101, 1, 1), {99, 99, 1, 1, 1, 1, 1}},
      {date(9999, 12, 31), {199, 199, 12, 31, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    uint8_t out[7] = {};
    ldxite(&e.ctx, &c.g, out);
    EXPECT_EQ(0, memcmp(out, c.bytes, 7)) << text(c.g);
    ldxg back;
    // The fill makes a field that ldxeti leaves unset show up in the comparison.
    memset(&back, 0xAA, sizeof back);
    ldxeti(&e.ctx, c.bytes, &back);
    EXPECT_EQ(ldxcmp(&back, &c.g), 0) << text(c.g) << " read as " << text(back);
  }
}

// The check returns a set of bits instead of raising, so one call can report several faults, as
// 24:60:60 does. The last argument selects which of the three forms the pointer refers to, and it
// must match the data.
TEST_F(DateDays, Checks) {
  struct {
    ldxg g;
    uint32_t bits;
  } internal[] = {
      {date(2000, 2, 29, 23, 59, 59), 0},
      {date(1999, 2, 29), LDXCHK_DAY},
      {date(1900, 2, 29), LDXCHK_DAY},
      {date(1500, 2, 29), 0},
      {date(2000, 4, 31), LDXCHK_DAY},
      {date(2000, 1, 32), LDXCHK_DAY},
      {date(2000, 1, 0), LDXCHK_DAY0},
      {date(2000, 13, 5), LDXCHK_MONTH},
      {date(2000, 0, 5), LDXCHK_MONTH0},
      {date(0, 1, 1), LDXCHK_YEAR0},
      {date(10000, 1, 1), LDXCHK_YEARHI},
      {date(-4713, 1, 1), LDXCHK_YEARLO},
      {date(1582, 10, 10), LDXCHK_GAP},
      {date(1582, 10, 4), 0},
      {date(2000, 1, 1, 24, 60, 60), LDXCHK_HOUR | LDXCHK_MINUTE | LDXCHK_SECOND},
  };
  for (const auto& c : internal) {
    EXPECT_EQ(ldxchk(&e.ctx, &c.g, LDXCHK_INTERNAL), c.bits) << text(c.g);
  }
  // Stored time bytes are one higher than the time, so 24, 60, 60 is valid here and means
  // 23:59:59. A zero byte gets its own bit, apart from a value that is too large.
  struct {
    uint8_t b[7];
    uint32_t bits;
  } stored[] = {
      {{120, 100, 1, 1, 1, 1, 1}, 0},
      {{120, 100, 1, 1, 24, 60, 60}, 0},
      {{120, 100, 1, 1, 0, 0, 0}, LDXCHK_HOUR0 | LDXCHK_MINUTE0 | LDXCHK_SECOND0},
      {{120, 100, 1, 1, 25, 61, 61}, LDXCHK_HOUR | LDXCHK_MINUTE | LDXCHK_SECOND},
      {{100, 100, 2, 30, 1, 1, 1}, LDXCHK_YEAR0 | LDXCHK_DAY},
  };
  for (const auto& c : stored) EXPECT_EQ(ldxchk(&e.ctx, c.b, LDXCHK_STORED), c.bits);
  // Seconds must lie from 0 to 86399, and a negative count sets the same bit as one that is too
  // large.
  struct {
    ldxj j;
    uint32_t bits;
  } julian[] = {
      {{1, 0}, 0},
      {{LDX_MAX_DAY, 86399}, 0},
      {{LDX_MAX_DAY + 1, 0}, LDXCHK_DAY},
      {{0, 0}, LDXCHK_DAY0},
      {{5, 86400}, LDXCHK_SECOND},
      {{5, -1}, LDXCHK_SECOND},
  };
  for (const auto& c : julian) EXPECT_EQ(ldxchk(&e.ctx, &c.j, LDXCHK_JULIAN), c.bits);
  // The data is valid as a day number, so the bit set here comes from the unknown kind alone.
  EXPECT_EQ(ldxchk(&e.ctx, &julian[0].j, 3), static_cast<uint32_t>(LDXCHK_KIND));
}

TEST_F(DateDays, Comparison) {
  // The array is in ascending order, and neighbours from the third entry on first differ in
  // second, minute, hour, day and month in turn. The first pair checks that the year compares as
  // signed.
  const ldxg order[] = {date(-1, 12, 31, 23, 59, 59), date(0, 1, 1), date(2000, 1, 1),
                        date(2000, 1, 1, 0, 0, 1),    date(2000, 1, 1, 0, 1), date(2000, 1, 1, 1),
                        date(2000, 1, 2),             date(2000, 2, 1)};
  for (size_t i = 0; i < std::size(order); ++i) {
    for (size_t k = 0; k < std::size(order); ++k) {
      // The positions give the expected sign, so each pair is checked both ways and each date
      // against itself.
      EXPECT_EQ(ldxcmp(&order[i], &order[k]), i < k ? -1 : i > k ? 1 : 0) << i << " " << k;
    }
  }
}

}  // namespace
