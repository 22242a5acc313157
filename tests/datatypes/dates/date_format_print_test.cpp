// Writing dates under formats: numbers with fill mode, signs and groups,
// names with padding and case, spelled numbers and suffixes, designators,
// other calendars, the default format and the room of the output.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/date_format_support.h"

namespace {

using datetest::date;
using datetest::DateFormats;

TEST_F(DateFormats, PrintsElements) {
  const ldxg d = date(2001, 3, 7, 14, 5, 9);  // a Wednesday
  struct {
    const char* format;
    ldxg date;
    const char* text;
  } cases[] = {
      {"DD-MON-YYYY HH24:MI:SS", d, "07-MAR-2001 14:05:09"},
      {"FMDD-MON-YYYY", d, "7-MAR-2001"},
      {"FMDD-FMMON-YYYY", d, "7-MAR-2001"},
      {"HH", date(2001, 1, 1, 0, 30), "12"},
      {"HH", date(2001, 1, 1, 13), "01"},
      {"HH24", date(2001, 1, 1, 13), "13"},
      {"HH12 AM", date(2001, 1, 1, 13), "01 PM"},
      {"HH12 am", date(2001, 1, 1, 11), "11 am"},
      {"SYYYY", date(-44, 1, 1), "-0044"},
      {"SYYYY", date(2001, 1, 1), " 2001"},
      {"YYYY", date(-44, 1, 1), "0044"},
      {"FMSYYYY", date(-44, 1, 1), "-44"},
      {"Y,YYY", date(2001, 1, 1), "2,001"},
      {"FMY,YYY", date(44, 1, 1), "44"},
      {"Y,YYY", date(44, 1, 1), "0,044"},
      {"SY,YYY", date(-4712, 1, 1), "-4,712"},
      {"CC", date(2000, 1, 1), "20"},
      {"CC", date(2001, 1, 1), "21"},
      {"CC", date(-1, 1, 1), "01"},
      {"SCC", date(-1, 1, 1), "-01"},
      {"SCC", date(-101, 1, 1), "-02"},
      {"SCC", date(2001, 1, 1), " 21"},
      {"Y YY YYY RR RRRR", d, "1 01 001 01 2001"},
      {"DDTH", date(2001, 3, 1), "01ST"},
      {"ddth", date(2001, 3, 22), "22nd"},
      {"DDth", date(2001, 3, 23), "23RD"},  // the case comes from the first two letters
      {"DDSP", date(2001, 3, 21), "TWENTY-ONE"},
      {"DdSp", date(2001, 3, 21), "Twenty-One"},
      {"ddspth", date(2001, 3, 21), "twenty-first"},
      {"YEAR", date(1999, 1, 1), "NINETEEN NINETY-NINE"},
      {"Year", date(2005, 1, 1), "Two Thousand Five"},
      {"SYEAR", date(-44, 1, 1), "-FORTY-FOUR"},
      {"Q MM IW WW W D DDD", d, "1 03 10 10 1 4 066"},
      {"IYYY IYY IY I", date(2005, 1, 1), "2004 004 04 4"},
      {"IW", date(2008, 12, 31), "01"},
      {"SSSSS J", date(2000, 1, 1, 1, 0, 1), "03601 2451545"},
      {"J", date(-4712, 1, 1), "0000001"},
      {"MONTH|MON", d, "MARCH    MAR"},
      {"Month", date(2001, 9, 1), "September"},
      {"month.", date(2001, 5, 1), "may      ."},
      {"FMMonth.", date(2001, 5, 1), "May."},
      {"DAY DY", d, "WEDNESDAY WED"},
      {"Day.", date(2001, 3, 11), "Sunday   ."},
      {"FMDay", date(2001, 3, 11), "Sunday"},
      {"RM.", d, "III ."},
      {"rm", date(2001, 12, 1), "xii "},
      {"FMRM.", d, "III."},
      {"AD BC A.D. b.c.", d, "AD AD A.D. a.d."},
      {"AD B.C.", date(-44, 1, 1), "BC B.C."},
      {"P.M. a.m.", d, "P.M. p.m."},
      {"\"Day\" DD \"of\" Month", d, "Day 07 of March    "},
      {"FX DD", d, " 07"},
  };
  for (const auto& c : cases) EXPECT_EQ(print(c.format, c.date), c.text) << c.format;
}

TEST_F(DateFormats, PrintErrorsAndRoom) {
  const ldxg d = date(2001, 3, 7, 14, 5, 9);
  EXPECT_EQ(print("E", d), "error 1822");  // no eras in the Gregorian calendar
  EXPECT_EQ(print("DD", d, 1), "error 1801");
  EXPECT_EQ(print("DD-MON", d, 4), "error 1801");  // the literal does not fit
  EXPECT_EQ(print("DDTH", d, 3), "error 1801");    // the suffix does not fit
  EXPECT_EQ(print("MONTH", d, 5), "error 1801");   // padded to 9
  EXPECT_EQ(print("FMMONTH", d, 3), "MAR");        // unpadded names are cut
  EXPECT_EQ(print("DAYyear", d, 12), "WEDNESDAYtwo");
  EXPECT_EQ(print("A.M.", d, 3), "error 1801");
  EXPECT_EQ(print("MM", date(2001, 13, 1)), "error 1843");

  // The text exactly filling the size has no terminating zero.
  uint8_t f[32];
  const int32_t n = ldxsto(&e.ctx, datetest::U("DD-MM"), 5, f, sizeof f);
  ASSERT_GT(n, 0);
  uint8_t out[8];
  memset(out, 0xEE, sizeof out);
  EXPECT_EQ(ldxdts(&e.ctx, out, 5, &d, f), 5);
  EXPECT_EQ(out[5], 0xEE);
  EXPECT_EQ(ldxdts(&e.ctx, out, 6, &d, f), 5);
  EXPECT_EQ(out[5], 0);

  // Without a language handle nothing can be named, nor read.
  ASSERT_EQ(datetest::raised(e, [&] { ldxini(&e.ctx, nullptr, datetest::jump_back, &e); }), 0);
  EXPECT_EQ(print_compiled(f, d), "error 600");
  ldxg back{};
  EXPECT_EQ(datetest::raised(e, [&] { ldxstd(&e.ctx, &back, &d, datetest::U("07-03"), 5, f); }),
            LDXE_NLS);
}

// Without a format the language's default is used, read again from the
// handle when it changed.
TEST_F(DateFormats, PrintsTheDefaultFormat) {
  const ldxg d = date(2001, 3, 7, 14, 5, 9);
  uint8_t out[32];
  int32_t n = 0;
  ASSERT_EQ(datetest::raised(e, [&] { n = ldxdts(&e.ctx, out, sizeof out, &d, nullptr); }), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "07-MAR-01");
  memcpy(h.lxhnddat, "YYYY/MM", 8);
  h.lxhnddal = 7;
  ASSERT_EQ(datetest::raised(e, [&] { n = ldxdts(&e.ctx, out, sizeof out, &d, nullptr); }), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "2001/03");
}

TEST_F(DateFormats, PrintsInOtherLanguagesAndCalendars) {
  use("GERMAN_GERMANY.WE8ISO8859P1");
  const ldxg d = date(2001, 3, 7, 14, 5, 9);
  EXPECT_EQ(print("Day DD. Month YYYY", d), "Mittwoch   07. M\xE4rz      2001");
  EXPECT_EQ(print("D Y,YYY", d), "3 2.001");  // Monday first; "." groups
  EXPECT_EQ(print("A.D. A.M.", d), "N. CHR. PM");  // not American: as AD and AM

  // A Japanese Imperial handle: the year of the era, its names.
  use("AMERICAN_AMERICA.JA16EUC");
  h.lxhndcdx = 1;
  h.lxhndcct = h.lxhndchi;
  EXPECT_EQ(print("E YY-MM-DD", date(1989, 1, 8)), "H 01-01-08");
  EXPECT_EQ(print("EE YYYY", date(1989, 1, 7)), "\xBE\xBC\xCF\xC2 0064");
  EXPECT_EQ(print("FMMONTH", date(1989, 1, 7)), "1\xB7\xEE");
  EXPECT_EQ(print("YYYY", date(1800, 1, 1)), "error 1863");  // before the first era

  // Thai Buddha years pass 9999: a value wider than its element prints whole.
  use("AMERICAN_AMERICA.TH8TISASCII");
  h.lxhndcdx = 3;
  h.lxhndcct = h.lxhndchi;
  EXPECT_EQ(print("YYYY-MM-DD", date(9999, 12, 31)), "10542-12-31");

  use("AMERICAN_AMERICA.US7ASCII");
  h.lxhndcdx = 4;  // Persian
  EXPECT_EQ(print("FMDD Month YYYY E", date(2000, 3, 21)), "error 1865");
  EXPECT_EQ(print("FMDD Month YYYY", date(2000, 3, 21)), "1 Farwarden 1379");
}

// A shift-state EBCDIC output: digits and names in EBCDIC, and a literal
// left in double-byte mode closed with the shift-in byte.
TEST_F(DateFormats, PrintsInAShiftStateSet) {
  use("AMERICAN_AMERICA.JA16DBCS");
  const ldxg d = date(2001, 3, 7);
  const uint8_t fmt[] = {0xC4, 0xC4, 0x7F, 0x0E, 0x45, 0x41};  // DD"<double-byte>
  uint8_t compiled[32];
  int32_t n = 0;
  ASSERT_EQ(datetest::raised(e, [&] { n = ldxsto(&e.ctx, fmt, sizeof fmt, compiled, 32); }), 0);
  uint8_t out[16];
  ASSERT_EQ(datetest::raised(e, [&] { n = ldxdts(&e.ctx, out, sizeof out, &d, compiled); }), 0);
  EXPECT_EQ(datetest::bytes(out, out + n), (datetest::bytes{0xF0, 0xF7, 0x0E, 0x45, 0x41, 0x0F}));
  EXPECT_EQ(datetest::raised(e, [&] { ldxdts(&e.ctx, out, 5, &d, compiled); }), LDXE_ROOM);
}

}  // namespace
