// Calendars: names, conversions between the Gregorian calendar and the era,
// Persian and Hijrah calendars, leap years, month lengths, last days, month
// addition and the calendar information items. Era and deviation files are
// covered in calendar_files_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/date_test_support.h"
#include "nls/language_data_fixture.h"
#include "nls/calendars/calendars.h"

namespace {

using namespace nlsdata;
using datetest::date;
using datetest::text;

// Calendar numbers as lxhndcdx stores them; lxedget returns the same numbers for the names in
// CalendarNames. GregorianAndEmptySlots relies on 7 and 8 having no calendar, so a calendar added
// here changes that test too.
enum { GREGORIAN = 0, JAPANESE = 1, ROC = 2, THAI = 3, PERSIAN = 4, ARABIC_HIJRAH = 5, ENGLISH_HIJRAH = 6 };

// The helpers turn a failed conversion into "status N", with N taken from the shared ctx, so one
// string comparison covers both a converted date and the reason for a refusal.
class Calendars : public LanguageData {
 protected:
  // A handle of the language text with the calendar and its texts' set.
  lxhnd calendar(const char* text, uint16_t number, const char* calendar_set) {
    lxhnd h = handle(text);
    h.lxhndcdx = number;
    // The set of the calendar's texts is named apart from the handle's own set because the two can
    // differ: InformationItems pairs a UTF8 handle with JA16EUC texts to make lxeifnd convert
    // them.
    h.lxhndcct = lxpcget(calendar_set, strlen(calendar_set), table, 0, nullptr);
    return h;
  }
  lxhnd japanese() { return calendar("AMERICAN_AMERICA.JA16EUC", JAPANESE, "JA16EUC"); }
  lxhnd hijrah() { return calendar("AMERICAN_AMERICA.US7ASCII", ENGLISH_HIJRAH, "US7ASCII"); }
  lxhnd persian() { return calendar("AMERICAN_AMERICA.US7ASCII", PERSIAN, "US7ASCII"); }

  // Converts to the calendar: the date text and era, or the status.
  std::string to(const lxhnd& h, const ldxg& in, int32_t* era = nullptr) {
    ldxg out{};
    // 99 is an era no case expects, so a conversion that succeeds without setting the era shows up
    // in the caller's check. On failure the caller's era is left untouched.
    int32_t e = 99;
    if (!lxeg2u(&h, &out, &in, &e, &ctx)) return "status " + std::to_string(ctx.lxgloerr);
    if (era) *era = e;
    return text(out);
  }
  // The Gregorian date of a date of the handle's calendar.
  ldxg gregorian_of(const lxhnd& h, const ldxg& in) {
    ldxg out{};
    int32_t era = 0;
    // A failure is reported here but does not stop the test; the caller then goes on with whatever
    // is in out, which starts zeroed.
    EXPECT_EQ(lxeu2g(&h, &out, &in, &era, &ctx), 1) << text(in);
    return out;
  }
  std::string from(const lxhnd& h, const ldxg& in, int32_t era = -1) {
    ldxg out{};
    // The era goes both ways: the caller's era number goes in, and -1, the value that stands for a
    // Gregorian date, must come back. Persian and Hijrah dates have no era and go in with the
    // default -1.
    int32_t e = era;
    if (!lxeu2g(&h, &out, &in, &e, &ctx)) return "status " + std::to_string(ctx.lxgloerr);
    EXPECT_EQ(e, -1);
    return text(out);
  }
};

TEST(CalendarNames, Lookup) {
  struct {
    const char* name;
    int32_t number;
    int notfound;
  } cases[] = {{"gregorian", 0, 0},      {"GREGORIAN", 0, 0},      {"Thai Buddha", 3, 0},
               {"thai buddha", 3, 0},    {"Thai", 0, 1},           {"Japanese Imperial", 1, 0},
               {"ROC Official", 2, 0},   {"Persian", 4, 0},        {"Arabic Hijrah", 5, 0},
               {"english hijrah", 6, 0}, {"GREGORIANX", 0, 1},     {"Persian ", 0, 1},
               {"", 0, 1}};
  for (const auto& c : cases) {
    // Starts at 7 so that both answers, 0 for found and 1 for not found, have to be written by the
    // call.
    int notfound = 7;
    // A miss also returns 0, the number of the Gregorian calendar, so the number alone cannot tell
    // them apart and the flag must be checked too. Case is ignored, but the whole name has to
    // match: "Thai" and "Persian " with its trailing space are misses.
    EXPECT_EQ(lxedget(c.name, strlen(c.name), &notfound), c.number) << c.name;
    EXPECT_EQ(notfound, c.notfound) << c.name;
  }
}

TEST_F(Calendars, GregorianAndEmptySlots) {
  lxhnd g = handle("AMERICAN_AMERICA.US7ASCII");
  int32_t era = 5;
  EXPECT_EQ(to(g, date(1989, 1, 7, 1, 2, 3), &era), "1989-01-07 01:02:03");
  EXPECT_EQ(era, -1);
  for (uint16_t slot : {7, 8, 500}) {
    g.lxhndcdx = slot;
    EXPECT_EQ(to(g, date(2000, 1, 1)), "status 80") << slot;
  }
  // The converters refuse the Gregorian calendar and other directions.
  lxhnd j = japanese();
  lxhnd greg = handle("AMERICAN_AMERICA.JA16EUC");
  ldxg out{};
  const ldxg in = date(2000, 1, 1);
  // Both refusals return 0, so the status is what shows whether the calendar or the direction was
  // turned down.
  for (lxeconv conv : {lxecg2i, lxecg2e, lxecg2l}) {
    EXPECT_EQ(conv(&greg, &out, &in, 0, &era, &ctx), 0);
    EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXEC_GREGORIAN));
    EXPECT_EQ(conv(&j, &out, &in, 2, &era, &ctx), 0);
    EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXEC_DIRECTION));
  }
}

TEST_F(Calendars, JapaneseImperialEras) {
  lxhnd h = japanese();
  // The year within an era is the Gregorian year less the era's first year plus one, and eras
  // change on a day, not at New Year. So 7 January 1989 is 1989 - 1926 + 1 = 64 of era 2, and the
  // next day is year 1 of era 3.
  struct {
    ldxg in;
    const char* out;
    int32_t era;
  } cases[] = {
      {date(1989, 1, 7, 13, 14, 15), "64-01-07 13:14:15", 2},  // Showa 64
      {date(1989, 1, 8), "1-01-08 00:00:00", 3},               // Heisei 1
      {date(1926, 12, 24), "15-12-24 00:00:00", 1},            // Taisho 15
      {date(1926, 12, 25), "1-12-25 00:00:00", 2},             // Showa 1
      {date(1868, 9, 8), "1-09-08 00:00:00", 0},               // Meiji 1
      {date(2000, 2, 29), "12-02-29 00:00:00", 3},
  };
  for (const auto& c : cases) {
    int32_t era = -5;
    EXPECT_EQ(to(h, c.in, &era), c.out) << text(c.in);
    EXPECT_EQ(era, c.era) << text(c.in);
  }
  EXPECT_EQ(to(h, date(1868, 9, 7)), "status 85");  // before the first era
  EXPECT_EQ(to(h, date(2000, 13, 1)), "status 88");  // not a date

  // Going back needs the era number, since a year such as 1 occurs in several eras.
  EXPECT_EQ(from(h, date(64, 1, 7, 13, 14, 15), 2), "1989-01-07 13:14:15");
  EXPECT_EQ(from(h, date(1, 1, 8), 3), "1989-01-08 00:00:00");
  // Taisho 1 is 1912, so Taisho 20 would be 1931, after the era ended in 1926.
  EXPECT_EQ(from(h, date(20, 1, 1), 1), "status 85");  // Taisho 20: past the era's end
  EXPECT_EQ(from(h, date(1, 1, 7), 3), "status 85");   // before Heisei began
  // An era number outside the table has its own status, 89, distinct from 85 for a date that lies
  // outside a known era.
  EXPECT_EQ(from(h, date(1, 1, 1), 99), "status 89");
  EXPECT_EQ(from(h, date(1, 1, 1), -1), "status 89");
  EXPECT_EQ(from(h, date(30000, 1, 1), 3), "status 88");
}

TEST_F(Calendars, RocAndThaiEras) {
  lxhnd roc = calendar("AMERICAN_AMERICA.ZHT32EUC", ROC, "ZHT32EUC");
  int32_t era = -5;
  // ROC year 1 is 1912, so 2000 gives 2000 - 1911 = 89 and the last day of 1911 has no era to fall
  // in.
  EXPECT_EQ(to(roc, date(2000, 5, 6), &era), "89-05-06 00:00:00");
  EXPECT_EQ(era, 0);
  EXPECT_EQ(to(roc, date(1911, 12, 31)), "status 85");
  EXPECT_EQ(from(roc, date(89, 5, 6), 0), "2000-05-06 00:00:00");

  lxhnd thai = calendar("AMERICAN_AMERICA.TH8TISASCII", THAI, "TH8TISASCII");
  // The Thai year is the Gregorian year plus 543, with the same months and days. The variable
  // still holds 0 from the ROC case, but to() starts its own copy at 99, so the check below still
  // counts.
  EXPECT_EQ(to(thai, date(2000, 1, 1), &era), "2543-01-01 00:00:00");
  EXPECT_EQ(era, 0);
  EXPECT_EQ(from(thai, date(2543, 12, 31), 0), "2000-12-31 00:00:00");
}

TEST_F(Calendars, Persian) {
  lxhnd h = persian();
  // The first six months have 31 days, the next five 30 and the last 29 or 30. 31 December 2000 is
  // day 286 of the year that began on 21 March: less 6 * 31 = 186 leaves 100, less three months of
  // 30 leaves day 10 of month 10.
  struct {
    ldxg in;
    const char* out;
  } cases[] = {
      {date(2000, 3, 21, 10), "1379-01-01 00:00:00"},  // 1 Farwarden 1379; time cleared
      {date(2000, 3, 19), "1378-12-29 00:00:00"},
      // The year from 21 March 1999 holds 29 February 2000: Esfand has 30 days.
      {date(2000, 3, 20), "1378-12-30 00:00:00"},
      {date(2004, 3, 20), "1382-12-30 00:00:00"},
      {date(2001, 3, 20), "1379-12-29 00:00:00"},
      {date(2001, 3, 21), "1380-01-01 00:00:00"},
      {date(2000, 12, 31), "1379-10-10 00:00:00"},
      {date(2000, 9, 22), "1379-06-31 00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(to(h, c.in), c.out) << text(c.in);
  EXPECT_EQ(from(h, date(1379, 1, 1)), "2000-03-21 00:00:00");
  EXPECT_EQ(from(h, date(1378, 12, 29)), "2000-03-19 00:00:00");
  EXPECT_EQ(from(h, date(1378, 12, 30)), "2000-03-20 00:00:00");
  EXPECT_EQ(from(h, date(1379, 10, 10)), "2000-12-31 00:00:00");
  EXPECT_EQ(from(h, date(1379, 13, 1)), "status 85");
  EXPECT_EQ(to(h, date(-5, 6, 1)), "status 88");             // no AD year to place it in
  EXPECT_EQ(from(h, date(-32000, 1, 1)), "status 86");       // year text too long
  // Persian 9500 begins in 9500 + 621 = 10121 AD.
  EXPECT_EQ(from(h, date(9500, 1, 1)), "status 88");         // beyond the date range
}

TEST_F(Calendars, Hijrah) {
  lxhnd h = hijrah();
  // The day number of 1 Muharram of year 1. It is turned into a date by ldxdfd, so the case does
  // not depend on how that date is written in the Gregorian calendar.
  ldxj epoch = {1948440, 0};
  ldxg first{};
  datetest::env e{};
  ldxini(&e.ctx, nullptr, datetest::jump_back, &e);
  ldxdfd(&e.ctx, &epoch, &first);
  EXPECT_EQ(to(h, first), "1-01-01 00:00:00");
  struct {
    ldxg in;
    const char* out;
  } cases[] = {
      {date(2000, 1, 1, 6, 7, 8), "1420-09-24 06:07:08"},
      {date(2000, 3, 20), "1420-12-14 00:00:00"},
      {date(2024, 3, 11), "1445-09-01 00:00:00"},
      {date(2019, 5, 1), "1440-08-25 00:00:00"},
  };
  // Unlike the Persian conversion, this one keeps the time of day, in both directions.
  for (const auto& c : cases) {
    EXPECT_EQ(to(h, c.in), c.out) << text(c.in);
  }
  EXPECT_EQ(from(h, date(1420, 9, 24, 6, 7, 8)), "2000-01-01 06:07:08");
  EXPECT_EQ(from(h, date(1445, 9, 1)), "2024-03-11 00:00:00");
  // A year or month out of range gives 82 here, where a Persian month 13 gives 85.
  EXPECT_EQ(from(h, date(0, 1, 1)), "status 82");
  EXPECT_EQ(from(h, date(1, 13, 1)), "status 82");

  // The last day of a leap year of the cycle is the 30th of the twelfth month.
  int32_t month = 0, day = 0, year = 0;
  // Year 1 has 354 days and year 2, a leap year, 355. Counting from 1948440, year 1 ends on
  // 1948440 + 353 = 1948793, year 2 starts on 1948794 and ends on 1948794 + 354 = 1949148.
  ASSERT_EQ(lxecj2l(&lxeeh, 1949148, 0, &month, &day, &year, &ctx), 1);
  // Year, month and day packed into one number: 21230 is 2-12-30.
  EXPECT_EQ(year * 10000 + month * 100 + day, 21230);
  ASSERT_EQ(lxecj2l(&lxeeh, 1948793, 0, &month, &day, &year, &ctx), 1);
  EXPECT_EQ(year * 10000 + month * 100 + day, 11229);
  ASSERT_EQ(lxecj2l(&lxeeh, 1948794, 0, &month, &day, &year, &ctx), 1);
  EXPECT_EQ(year * 10000 + month * 100 + day, 20101);
  // The day before the epoch belongs to no cycle and is refused.
  EXPECT_EQ(lxecj2l(&lxeeh, 1948439, 0, &month, &day, nullptr, &ctx), 0);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXEC_NO_CYCLE));
  ldxg last{};
  ldxj j = {1949148, 0};
  ldxdfd(&e.ctx, &j, &last);
  EXPECT_EQ(to(h, last), "2-12-30 00:00:00");
  EXPECT_EQ(from(h, date(2, 12, 30)), text(last));
}

TEST_F(Calendars, LeapYearsAndMonthLengths) {
  lxhnd h = hijrah();
  lxhnd g = handle("AMERICAN_AMERICA.US7ASCII");
  lxhnd j = japanese();
  lxhnd p = persian();
  // Year 29 of a cycle is a leap year, year 30 is not.
  const ldxg y29 = gregorian_of(h, date(29, 6, 1));
  const ldxg y30 = gregorian_of(h, date(30, 6, 1));
  EXPECT_EQ(lxeisl(&h, &y29, &ctx), 1);
  EXPECT_EQ(lxeisl(&h, &y30, &ctx), 0);
  const ldxg leap = date(2000, 5, 5), common = date(1900, 5, 5), julian = date(1500, 5, 5);
  // For these three calendars the answer is that of the Gregorian year of the date, the Persian
  // one included. 1500 counts as a leap year as in the Julian calendar, although the century rule
  // that excludes 1900 would exclude it.
  for (const lxhnd* cal : {&g, &j, &p}) {
    EXPECT_EQ(lxeisl(cal, &leap, &ctx), 1);
    EXPECT_EQ(lxeisl(cal, &common, &ctx), 0);
    EXPECT_EQ(lxeisl(cal, &julian, &ctx), 1);
  }
  const ldxg bad = date(2000, 13, 1);
  // An invalid date gives 0, the same answer as a common year.
  EXPECT_EQ(lxeisl(&g, &bad, &ctx), 0);

  // The length is that of the calendar's own month around the date. For the Persian calendar 1
  // March 2000 lies in Esfand 1378, which has 30 days, and 1 April 2000 in the first month, which
  // has 31. An invalid date has length 0.
  struct {
    const lxhnd* cal;
    ldxg in;
    int32_t days;
  } lengths[] = {
      {&h, gregorian_of(h, date(29, 12, 1)), 30}, {&h, gregorian_of(h, date(30, 12, 1)), 29},
      {&h, gregorian_of(h, date(30, 1, 1)), 30},  {&h, gregorian_of(h, date(30, 2, 1)), 29},
      {&j, date(2000, 2, 1), 29},                 {&j, date(2001, 2, 1), 28},
      {&p, date(2000, 3, 1), 30},                 {&p, date(2001, 3, 1), 29},
      {&p, date(2000, 4, 1), 31},                 {&j, date(2000, 13, 1), 0},
  };
  for (const auto& c : lengths) EXPECT_EQ(lxeldm(c.cal, &c.in, &ctx), c.days) << text(c.in);
}

TEST_F(Calendars, LastDaysAndMonthAddition) {
  lxhnd h = hijrah();
  lxhnd j = japanese();
  ldxg out{};
  const ldxg feb = date(2000, 2, 10, 11);
  // The Japanese calendar shares the Gregorian months, so the last day is 29 February; the time of
  // day is kept.
  ASSERT_EQ(lxeldd(&j, &out, &feb, &ctx), 1);
  EXPECT_EQ(text(out), "2000-02-29 11:00:00");
  const ldxg ramadan = date(2000, 1, 1);  // 24 Ramadan 1420
  ASSERT_EQ(lxeldd(&h, &out, &ramadan, &ctx), 1);
  EXPECT_EQ(text(out), from(h, date(1420, 9, 30)));
  lxhnd g = handle("AMERICAN_AMERICA.US7ASCII");
  // lxeldd refuses a Gregorian handle, so a caller has to handle that calendar itself.
  EXPECT_EQ(lxeldd(&g, &out, &feb, &ctx), 0);

  // Months carry into years in both directions. From month 9, -9 gives 0, which is month 12 of the
  // year before, and -21 gives -12, which is month 12 two years before; +3 reaches month 12
  // without moving to the next year.
  struct {
    ldxg lunar;
    int32_t months;
    ldxg expected;
  } cases[] = {
      {date(1420, 9, 24, 5), 1, date(1420, 10, 24, 5)},
      {date(1420, 9, 30), 1, date(1420, 10, 29)},   // beyond Shawwal's 29 days
      {date(1420, 10, 29), 1, date(1420, 11, 30)},  // last day stays last day
      {date(1420, 9, 24), -9, date(1419, 12, 24)},
      {date(1420, 9, 24), 3, date(1420, 12, 24)},
      {date(1420, 9, 24), -21, date(1418, 12, 24)},
  };
  for (const auto& c : cases) {
    const ldxg in = gregorian_of(h, c.lunar);
    ASSERT_EQ(lxeadm(&h, &out, &in, c.months, &ctx), 1) << text(c.lunar);
    EXPECT_EQ(text(out), from(h, c.expected)) << text(c.lunar) << " + " << c.months;
  }
  // The Japanese handle is accepted by lxeldd above but refused here.
  EXPECT_EQ(lxeadm(&j, &out, &ramadan, 1, &ctx), 0);  // not a lunar calendar

  // The date type adds months through the calendar of its handle.
  datetest::env e{};
  ldxini(&e.ctx, &h, datetest::jump_back, &e);
  // Gregorian month arithmetic would give 1 February and, for the last day below, 31 January, so
  // these results show that the handle's calendar is in use.
  ldxadm(&e.ctx, &out, &ramadan, 1);
  EXPECT_EQ(text(out), "2000-01-31 00:00:00");  // 24 Shawwal 1420
  ldxldd(&e.ctx, &out, &ramadan);
  EXPECT_EQ(text(out), "2000-01-07 00:00:00");  // 30 Ramadan 1420
}

TEST_F(Calendars, InformationItems) {
  lxhnd euc = japanese();
  lxhnd utf = calendar("AMERICAN_AMERICA.UTF8", JAPANESE, "JA16EUC");
  uint8_t buf[64];
  // lxeinflen holds the buffer size on the way in and the text's length on the way out. The
  // terminating zero takes part of the size: size 3 yields "Ja", and size 0 yields nothing.
  auto item = [&](const lxhnd& h, int kind, int32_t n, uint16_t size = 64) -> std::string {
    lxeinf r{};
    r.lxeinflen = size;
    r.lxeinfctx = &ctx;
    r.lxeinfarg.lxeinfnum = n;
    r.lxeinfres.lxeinfbuf = buf;
    // Filled with '#' so that a missing terminator is noticed by the check below.
    memset(buf, '#', sizeof buf);
    if (!lxeifnd(&h, &r, kind)) return "(none)";
    EXPECT_EQ(buf[r.lxeinflen], 0);
    return std::string(reinterpret_cast<char*>(buf), r.lxeinflen);
  };
  EXPECT_EQ(item(euc, LXEI_NAME, 0), "Japanese Imperial");
  EXPECT_EQ(item(euc, LXEI_DESCRIPTION, 0), "Japanese - Imperial Calendar");
  EXPECT_EQ(item(euc, LXEI_NAME, 0, 3), "Ja");
  EXPECT_EQ(item(euc, LXEI_MONTH_FULL, 3), "3\xB7\xEE");
  EXPECT_EQ(item(euc, LXEI_MONTH_SHORT, 12), "12");
  EXPECT_EQ(item(euc, LXEI_ERA_NAME, 3), "\xCA\xBF\xC0\xAE");
  EXPECT_EQ(item(euc, LXEI_ERA_ABBR, 0), "M");
  // An empty text is a success, unlike "(none)" for an item that does not exist.
  EXPECT_EQ(item(euc, LXEI_ERA_TEXT3, 0), "");
  // Converted from EUC-JP for a UTF-8 handle.
  EXPECT_EQ(item(utf, LXEI_ERA_NAME, 3), "\xE5\xB9\xB3\xE6\x88\x90");          // 平成
  EXPECT_EQ(item(utf, LXEI_MONTH_FULL, 3), "3\xE6\x9C\x88");                    // 3月
  EXPECT_EQ(item(utf, LXEI_FORMAT, 0), "EEYY\"\xE5\xB9\xB4\"MM\"\xE6\x9C\x88\"DD\"\xE6\x97\xA5\"");
  // Months are numbered from 1, so 0 and 13 are both outside; eras are numbered from 0.
  EXPECT_EQ(item(euc, LXEI_MONTH_FULL, 13), "(none)");
  EXPECT_EQ(item(euc, LXEI_MONTH_FULL, 0), "(none)");
  EXPECT_EQ(item(euc, LXEI_ERA_NAME, -1), "(none)");
  EXPECT_EQ(item(euc, LXEI_ERA_NAME, 0, 0), "(none)");
  EXPECT_EQ(item(euc, 19, 0), "(none)");
  EXPECT_EQ(item(handle("AMERICAN_AMERICA.JA16EUC"), LXEI_NAME, 0), "(none)");

  // Numeric items come back in lxeinfval and need neither buffer nor size. The values are day
  // numbers, both inclusive: 2424875 is 25 December 1926 and 2447534 is 7 January 1989, the limits
  // of era 2 in JapaneseImperialEras.
  lxeinf r{};
  r.lxeinfctx = &ctx;
  r.lxeinfarg.lxeinfnum = 2;
  ASSERT_EQ(lxeifnd(&euc, &r, LXEI_ERA_FIRST), 1);
  EXPECT_EQ(r.lxeinfres.lxeinfval, 2424875);
  ASSERT_EQ(lxeifnd(&euc, &r, LXEI_ERA_LAST2), 1);
  EXPECT_EQ(r.lxeinfres.lxeinfval, 2447534);
}

TEST_F(Calendars, RecognisingNames) {
  lxhnd utf = calendar("AMERICAN_AMERICA.UTF8", JAPANESE, "JA16EUC");
  lxhnd euc = japanese();
  lxhnd eh = hijrah();
  lxhnd pg = persian();
  struct Found {
    int ok;
    int32_t value;
    uint16_t length;
    size_t advanced;
  };
  auto find = [&](const lxhnd& h, int kind, const std::string& text) {
    lxstp c;
    lxmcpen(text.data(), static_cast<uint32_t>(text.size()), &c, &h, &ctx);
    // Taken before the search because a match moves the cursor past the name; the difference is
    // the number of bytes consumed.
    const uint8_t* start = c.lxstpcur.lxstpcon;
    lxeinf r{};
    // The number of bytes on offer; after a match it holds the length of the name found.
    r.lxeinflen = static_cast<uint16_t>(text.size());
    r.lxeinfctx = &ctx;
    r.lxeinfarg.lxeinfcur = &c;
    Found f{};
    f.ok = lxeifnd(&h, &r, kind);
    f.value = r.lxeinfres.lxeinfval;
    f.length = r.lxeinflen;
    f.advanced = static_cast<size_t>(c.lxstpcur.lxstpcon - start);
    return f;
  };
  // Case is ignored, and the cursor stops after the era letter, leaving "64" to be read as the
  // year.
  Found f = find(euc, LXEI_FIND_ERA_ABBR, "s64");
  EXPECT_EQ(f.ok, 1);
  EXPECT_EQ(f.value, 2);
  EXPECT_EQ(f.length, 1);
  EXPECT_EQ(f.advanced, 1u);
  f = find(utf, LXEI_FIND_ERA_NAME, "\xE5\xB9\xB3\xE6\x88\x90\xE5\x85\x83");  // 平成元
  EXPECT_EQ(f.ok, 1);
  EXPECT_EQ(f.value, 3);
  // The length counts bytes of the handle's text: 6 in UTF-8, though the name has 4 bytes in the
  // calendar's own set.
  EXPECT_EQ(f.length, 6);
  EXPECT_EQ(f.advanced, 6u);
  f = find(euc, LXEI_FIND_MONTH_FULL, "12\xB7\xEE");
  EXPECT_EQ(f.ok, 1);
  EXPECT_EQ(f.value, 12);  // tried from the last month: 12 before 1
  f = find(eh, LXEI_FIND_MONTH_FULL, "RAMADAN 1420");
  EXPECT_EQ(f.ok, 1);
  EXPECT_EQ(f.value, 9);
  EXPECT_EQ(f.length, 7);
  EXPECT_EQ(f.advanced, 7u);
  // A name cut short does not match; it has to be there in full.
  EXPECT_EQ(find(eh, LXEI_FIND_MONTH_FULL, "Ramada").ok, 0);
  EXPECT_EQ(find(euc, LXEI_FIND_ERA_NAME, "xyz").ok, 0);
  // Empty names (the Persian short names) match nothing.
  EXPECT_EQ(find(pg, LXEI_FIND_MONTH_SHORT, "Dei").ok, 0);
  EXPECT_EQ(find(pg, LXEI_FIND_MONTH_FULL, "dei 5").value, 10);
}

}  // namespace
