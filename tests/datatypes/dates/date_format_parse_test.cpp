// Reading dates from text: the strict pass, the lenient pass and its
// retries, the reference date, the assembly checks and the errors.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/date_format_support.h"

namespace {

using datetest::date;
using datetest::DateFormats;
using datetest::U;

// One row of the table: the text is read under the format, and the outcome is compared as a
// string. Years are written without padding, so year 1 shows as "1-03-07". A row that must fail
// holds "error " and the number raised.
struct parse_case {
  const char* format;
  const char* text;
  const char* result;  // the date, or "error N"
};

// Fields the text leaves out do not all come from the reference: year and month are taken from it,
// while the day becomes 1 and the time midnight. So "MARCH" under MON gives 2001-03-01, and an
// empty text under HH24:MI gives 2001-06-01 00:00:00.
TEST_F(DateFormats, ParsesDates) {
  // Day 15 and time 10:11:12 appear in no expected result, so a day or time wrongly copied from
  // the reference would show.
  const ldxg ref = date(2001, 6, 15, 10, 11, 12);
  const parse_case cases[] = {
      {"DD-MON-YYYY", "07-MAR-2001", "2001-03-07 00:00:00"},
      {"DD-MON-YYYY", "7/MAR/2001", "2001-03-07 00:00:00"},
      {"DD-MON-YYYY", "7 MAR 2001", "2001-03-07 00:00:00"},
      {"DD-MON-YYYY", "  07-mar-2001  ", "2001-03-07 00:00:00"},
      {"DD-MON-YYYY", "07-MAR-01", "1-03-07 00:00:00"},
      {"DD-MM-YYYY", "07032001", "2001-03-07 00:00:00"},  // lenient
      {"DD-MM-YYYY", "0732001", "error 1861"},
      {"MON", "MARCH", "2001-03-01 00:00:00"},             // lenient: read as MONTH
      {"MON", "3", "error 1843"},
      {"MONTH", "mar", "2001-03-01 00:00:00"},             // lenient: read as MON
      {"MM/YYYY", "March/1999", "1999-03-01 00:00:00"},    // lenient: MM read as MONTH
      {"HH24:MI", "", "2001-06-01 00:00:00"},              // lenient: the time may be missing
      {"DD HH24:MI:SS", "09 10:30", "2001-06-09 10:30:00"},
      {"DD-MON-YYYY", "07-MAR", "error 1840"},
      {"HH:MI AM", "2:30 PM", "2001-06-01 14:30:00"},
      {"HH:MI AM", "12:15 AM", "2001-06-01 00:15:00"},
      {"HH:MI AM", "12:15 PM", "2001-06-01 12:15:00"},
      {"AM", "PM", "2001-06-01 00:00:00"},                 // no hour read: hour 0
      {"HH:MI A.M.", "2:30 p.m.", "2001-06-01 14:30:00"},
      {"DD-MON-YYYY", "31-APR-2001", "error 1839"},
      {"DD-MON-YYYY", "29-FEB-1900", "error 1839"},
      {"DD-MON-YYYY", "29-FEB-2000", "2000-02-29 00:00:00"},
      {"DD-MON-YYYY", "10-OCT-1582", "1582-10-15 00:00:00"},
      {"J", "2451545", "2000-01-01 00:00:00"},
      {"J YYYY", "2451545 1999", "error 1831"},
      {"J MM", "2451545 2", "error 1833"},
      {"J DD", "2451545 2", "error 1834"},
      {"J HH24", "2451545 13", "2000-01-01 13:00:00"},
      {"DDD YYYY", "060 2000", "2000-02-29 00:00:00"},
      {"DDD YYYY", "366 2001", "error 1848"},
      {"DDD YYYY", "355 1582", "1582-12-31 00:00:00"},  // the reform year is ten days short
      {"DDD YYYY", "356 1582", "error 1848"},
      {"DDD MM YYYY", "060 03 2001", "2001-03-01 00:00:00"},
      {"DDD MM YYYY", "060 02 2001", "error 1833"},
      {"SSSSS", "3661", "2001-06-01 01:01:01"},
      {"SSSSS HH24", "3661 01", "2001-06-01 01:01:01"},
      {"SSSSS HH24", "3661 02", "error 1836"},
      {"SSSSS MI", "3661 02", "error 1837"},
      {"SSSSS SS", "3661 02", "error 1838"},
      {"DY DD-MON-YYYY", "WED 07-MAR-2001", "2001-03-07 00:00:00"},
      {"DAY DD-MON-YYYY", "Thursday 07-MAR-2001", "error 1835"},
      {"D DD-MON-YYYY", "4 07-MAR-2001", "2001-03-07 00:00:00"},
      {"DD-RM-YYYY", "07-iii-2001", "2001-03-07 00:00:00"},
      {"DD-RM-YYYY", "07-Q-2001", "error 1843"},
      {"YYYY BC", "44 BC", "-44-06-01 00:00:00"},
      {"YYYY B.C.", "44 b.c.", "-44-06-01 00:00:00"},
      {"SYYYY", "-44", "-44-06-01 00:00:00"},
      {"SYYYY", "-1", "-1-06-01 00:00:00"},
      {"DD-MON-SYYYY", "07-MAR--44", "-44-03-07 00:00:00"},
      {"DD-MON-SYYYY", "07-MAR-44", "44-03-07 00:00:00"},
      {"Y,YYY", "2,001", "2001-06-01 00:00:00"},
      {"YYYY", "0", "error 1841"},
      {"YYYY", "x", "error 1841"},                        // a year needs digits
      {"YY", "5", "2005-06-01 00:00:00"},
      {"Y", "7", "2007-06-01 00:00:00"},
      {"YYY", "123", "2123-06-01 00:00:00"},
      {"DD", "32", "error 1847"},
      {"MM", "13", "error 1843"},
      {"HH24", "24", "error 1850"},
      {"HH", "13", "error 1849"},
      {"MI", "60", "error 1851"},
      {"SS", "60", "error 1852"},
      {"DD", "x", "error 1858"},
      {"DD-MON-YY", "07-MAR-2001", "2001-03-07 00:00:00"},  // lenient: YY read as YYYY
      {"DD\"of\"MM", "07of03", "2001-03-07 00:00:00"},
      {"DD\"of\"MM", "07at03", "error 1861"},
      {"DD MM", "07 03 x", "error 1830"},
      {"FXDD-MM", "07-03", "2001-03-07 00:00:00"},
      {"FXDD-MM", "07/03", "error 1861"},
      {"FXDD-MM", "7-03", "error 1862"},
      {"FXFMDD-MM", "7-03", "2001-03-07 00:00:00"},
      {"HH24:MI:SS", "10:30:45.5", "error 1830"},
      {"HH24:MI:SS\".\"", "10:30:45.", "2001-06-01 10:30:45"},
  };
  // The format and text are added to the message because the rows have no names; a mismatch does
  // not stop the rows after it.
  for (const auto& c : cases) EXPECT_EQ(parse(c.format, c.text, ref), c.result) << c.format << " / " << c.text;
}

// RR picks the century from two halves that split at different points. The text's halves are 00-49
// and 50-99, but a reference year ending in 50 still counts as the lower half. So "50" is 1950
// seen from 2050 and 2050 seen from 2051, while "49" moves from 2049 to 2149 between the same two
// references.
TEST_F(DateFormats, TwoDigitYearsNearTheReference) {
  struct {
    int ref_year;
    const char* text;
    int year;
  } cases[] = {
      {2001, "99", 1999}, {2001, "49", 2049}, {2050, "50", 1950},
      {2051, "49", 2149}, {2051, "50", 2050}, {2050, "49", 2049},
  };
  for (const auto& c : cases) {
    // Only the year is read, so the month is the reference's June, and the day is 1 rather than
    // 15.
    const std::string expected = std::to_string(c.year) + "-06-01 00:00:00";
    EXPECT_EQ(parse("RR", c.text, date(c.ref_year, 6, 15)), expected) << c.ref_year << " " << c.text;
    // With two digits RRRR must choose the same century as RR.
    EXPECT_EQ(parse("RRRR", c.text, date(c.ref_year, 6, 15)), expected) << c.ref_year << " " << c.text;
  }
  // Four digits are taken as they stand: "49" seen from 2051 would be 2149, but "1949" stays 1949.
  EXPECT_EQ(parse("RRRR", "1949", date(2051, 6, 15)), "1949-06-01 00:00:00");
}

// One pass at a time: the error number returned, the lenient pass's -1,
// and the fields taken from the reference date.
TEST_F(DateFormats, SinglePasses) {
  int32_t err = 0;
  // The time elements are there so that a text ending after the year can show which fields a pass
  // fills in by itself.
  datetest::bytes f = compile("DD-MM-YYYY HH24:MI", true, &err);
  ASSERT_EQ(err, 0);
  const ldxg ref = date(2001, 6, 15);
  // A date none of the passes below produces, so an output left alone by a failed pass can be told
  // from a written one.
  ldxg out = date(1, 1, 1);
  uint32_t defaulted = 99;
  // The strict pass reads 07 as the day, then finds a digit where the format has a hyphen.
  // LDXS_RETURN makes the mismatch a return value instead of a raised error.
  EXPECT_EQ(ldxstdnew(&e.ctx, &out, &ref, U("07032001"), 8, f.data(), LDXS_RETURN, &defaulted),
            LDXE_LITERAL_MISMATCH);
  EXPECT_EQ(datetest::text(out), "1-01-01 00:00:00");  // untouched
  // With 07 taken as the day, 32 is left for the month, so the lenient pass fails too. Its -1 is
  // no error number: ParsesDates expects 1861, the strict pass's literal mismatch, for the same
  // digits. The mask of defaulted fields may be null.
  EXPECT_EQ(ldxstdnew(&e.ctx, &out, &ref, U("0732001"), 7, f.data(), LDXS_LENIENT, nullptr), -1);
  // The lenient pass does without the hyphens, splitting the digits into 07, 03 and 2001, and
  // accepts that the text ends before the time.
  EXPECT_EQ(ldxstdnew(&e.ctx, &out, &ref, U("07032001"), 8, f.data(), LDXS_LENIENT, &defaulted),
            0);
  EXPECT_EQ(datetest::text(out), "2001-03-07 00:00:00");
  // A bit is set for a field the text did not give, whether the format names it (hour, minute) or
  // not (second).
  EXPECT_EQ(defaulted, static_cast<uint32_t>(LDXSD_HOUR | LDXSD_MINUTE | LDXSD_SECOND));

  f = compile("MM", true, &err);
  // Only the month is read, so every other field has its bit set.
  EXPECT_EQ(ldxstdnew(&e.ctx, &out, &ref, U("4"), 1, f.data(), LDXS_RETURN, &defaulted), 0);
  EXPECT_EQ(defaulted, static_cast<uint32_t>(LDXSD_YEAR | LDXSD_DAY | LDXSD_HOUR | LDXSD_MINUTE |
                                             LDXSD_SECOND));
  f = compile("J", true, &err);
  EXPECT_EQ(ldxstdnew(&e.ctx, &out, &ref, U("2451545"), 7, f.data(), LDXS_RETURN, &defaulted), 0);
  // A Julian day settles year, month and day together, so only the time counts as defaulted.
  EXPECT_EQ(defaulted, static_cast<uint32_t>(LDXSD_HOUR | LDXSD_MINUTE | LDXSD_SECOND));
  // Without the return bit the error is raised.
  EXPECT_EQ(datetest::raised(e, [&] { ldxstdnew(&e.ctx, &out, &ref, U("x"), 1, f.data(), 0, nullptr); }),
            LDXE_DIGIT);
}

// Without a reference date today's year and month are used; without a
// format the language's default.
TEST_F(DateFormats, TodayAndTheDefaultFormat) {
  // Pinning today keeps the expected dates independent of the clock. Its time, 23:59:58, must not
  // reach the results, which are at midnight.
  e.ctx.ldxxfxd = date(1999, 12, 31, 23, 59, 58);  // the context's fixed "today"
  ldxg out{};
  ASSERT_EQ(datetest::raised(e, [&] { ldxstd(&e.ctx, &out, nullptr, U("07-MAR-01"), 9, nullptr); }),
            0);
  EXPECT_EQ(datetest::text(out), "1901-03-07 00:00:00");  // DD-MON-YY: YY in 1999's century
  int32_t err = 0;
  datetest::bytes f = compile("DD", true, &err);
  ASSERT_EQ(datetest::raised(e, [&] { ldxstd(&e.ctx, &out, nullptr, U("05"), 2, f.data()); }), 0);
  EXPECT_EQ(datetest::text(out), "1999-12-05 00:00:00");
}

TEST_F(DateFormats, ParsesInOtherLanguagesAndCalendars) {
  const ldxg ref = date(2001, 6, 15);
  use("GERMAN_GERMANY.WE8ISO8859P1");
  // The month name is matched without regard to case beyond ASCII too: 0xC4 is the capital of the
  // 0xE4 in "März".
  EXPECT_EQ(parse("DD. MONTH YYYY", "7. M\xC4RZ 2001", ref), "2001-03-07 00:00:00");
  EXPECT_EQ(parse("DAY DD.MM.YYYY", "Mittwoch 07.03.2001", ref), "2001-03-07 00:00:00");
  EXPECT_EQ(parse("D DD.MM.YYYY", "3 07.03.2001", ref), "2001-03-07 00:00:00");  // Monday first
  EXPECT_EQ(parse("Y,YYY", "2.001", ref), "2001-06-01 00:00:00");
  EXPECT_EQ(parse("YYYY A.D.", "44 v. Chr.", ref), "-44-06-01 00:00:00");

  use("AMERICAN_AMERICA.JA16EUC");
  h.lxhndcdx = 1;  // Japanese Imperial
  // The calendar is set after use(), which puts the handle back to the language's own calendar.
  h.lxhndcct = h.lxhndchi;
  // Era years count from 1, so Heisei 1 is 1989 itself. Showa 64 below is the same year, ending
  // the day before.
  EXPECT_EQ(parse("E YY-MM-DD", "H 01-01-08", ref), "1989-01-08 00:00:00");
  EXPECT_EQ(parse("EE YYYY-MM-DD", "\xBE\xBC\xCF\xC2 0064-01-07", ref), "1989-01-07 00:00:00");
  EXPECT_EQ(parse("E YY-MM-DD", "X 01-01-08", ref), "error 1865");
  // Without an era element the year counts in the era of the reference: 2001 lies in Heisei, and
  // its year 13 is 1989 + 12 = 2001.
  EXPECT_EQ(parse("YY-MM-DD", "13-06-01", ref), "2001-06-01 00:00:00");  // the reference's era
  EXPECT_EQ(parse("E YY-MM-DD", "T 20-01-01", ref), "error 1864");      // past Taisho's end
  EXPECT_EQ(parse("DD", "31", ref), "error 1839");  // the reference's June has 30 days

  use("AMERICAN_AMERICA.US7ASCII");
  h.lxhndcdx = 4;  // Persian
  EXPECT_EQ(parse("DD MONTH YYYY", "01 Farwarden 1379", ref), "2000-03-21 00:00:00");
  EXPECT_EQ(parse("DD MM YYYY", "31 07 1379", ref), "error 1839");  // Mehr has 30 days
  EXPECT_EQ(parse("E", "X", ref), "error 1865");

  // Naming the same language again drops the Persian calendar. E now fails with 1822, as the
  // Gregorian calendar has no eras, and not with 1865 as above.
  use("AMERICAN_AMERICA.US7ASCII");
  EXPECT_EQ(parse("E YYYY", "AD 2001", ref), "error 1822");
}

}  // namespace
