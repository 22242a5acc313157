// The compiled-in calendars: their definitions, month tables, eras, the
// 30-year cycle of the Hijrah calendars and the calendar table indexed by a
// handle's calendar number. Texts are in each calendar's own character set
// (Japanese EUC-JP, ROC in set 860, Thai TIS-620, Arabic ISO 8859-6).
#include <array>

#include "nls/calendars/calendars.h"

namespace {

// Gregorian month placement shared by the Gregorian, Japanese, ROC and Thai
// month tables: days of the year, and February's leap day.
struct gregorian_month {
  uint16_t first;
  int32_t last;
  const char* start;
  const char* end;
  int32_t extra;
};
constexpr gregorian_month kGregorian[12] = {
    {1, 31, "JAN-01", "JAN-31", 0},     {32, 59, "FEB-01", "FEB-28", 1},
    {60, 90, "MAR-01", "MAR-31", 0},    {91, 120, "APR-01", "APR-30", 0},
    {121, 151, "MAY-01", "MAY-31", 0},  {152, 181, "JUN-01", "JUN-30", 0},
    {182, 212, "JUL-01", "JUL-31", 0},  {213, 243, "AUG-01", "AUG-31", 0},
    {244, 273, "SEP-01", "SEP-30", 0},  {274, 304, "OCT-01", "OCT-31", 0},
    {305, 334, "NOV-01", "NOV-30", 0},  {335, 365, "DEC-01", "DEC-31", 0},
};

constexpr uint8_t text_length(const char* s) {
  uint8_t n = 0;
  while (s[n]) ++n;
  return n;
}

using month_table = std::array<lxemon, 12>;

// A month table over the Gregorian placement with the given names.
constexpr month_table gregorian_months(const char* const (&full)[12], const char* const (&brief)[12]) {
  month_table t{};
  for (int i = 0; i < 12; ++i) {
    const gregorian_month& g = kGregorian[i];
    t[i] = lxemon{i + 1,   full[i], brief[i], text_length(full[i]), text_length(brief[i]),
                  g.first, g.last,  g.start,  g.end,                g.extra};
  }
  return t;
}

constexpr const char* kDigits[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};

// Japanese: the number and the EUC-JP month character.
constexpr const char* kJapaneseMonths[12] = {
    "1\xB7\xEE", "2\xB7\xEE", "3\xB7\xEE", "4\xB7\xEE",  "5\xB7\xEE",  "6\xB7\xEE",
    "7\xB7\xEE", "8\xB7\xEE", "9\xB7\xEE", "10\xB7\xEE", "11\xB7\xEE", "12\xB7\xEE"};
// ROC: the number and the month character of set 860.
constexpr const char* kRocMonths[12] = {
    "1\xC5\xCC", "2\xC5\xCC", "3\xC5\xCC", "4\xC5\xCC",  "5\xC5\xCC",  "6\xC5\xCC",
    "7\xC5\xCC", "8\xC5\xCC", "9\xC5\xCC", "10\xC5\xCC", "11\xC5\xCC", "12\xC5\xCC"};
// Thai month names and abbreviations in TIS-620.
constexpr const char* kThaiMonths[12] = {
    "\xC1\xA1\xC3\xD2\xA4\xC1",
    "\xA1\xD8\xC1\xC0\xD2\xBE\xD1\xB9\xB8\xEC",
    "\xC1\xD5\xB9\xD2\xA4\xC1",
    "\xE0\xC1\xC9\xD2\xC2\xB9",
    "\xBE\xC4\xC9\xC0\xD2\xA4\xC1",
    "\xC1\xD4\xB6\xD8\xB9\xD2\xC2\xB9",
    "\xA1\xC3\xA1\xAE\xD2\xA4\xC1",
    "\xCA\xD4\xA7\xCB\xD2\xA4\xC1",
    "\xA1\xD1\xB9\xC2\xD2\xC2\xB9",
    "\xB5\xD8\xC5\xD2\xA4\xC1",
    "\xBE\xC4\xC8\xA8\xD4\xA1\xD2\xC2\xB9",
    "\xB8\xD1\xB9\xC7\xD2\xA4\xC1"};
constexpr const char* kThaiAbbreviations[12] = {
    "\xC1.\xA4.", "\xA1.\xBE.", "\xC1\xD5.\xA4.", "\xE0\xC1.\xC2.", "\xBE.\xA4.", "\xC1\xD4.\xC2.",
    "\xA1.\xA4.", "\xCA.\xA4.", "\xA1.\xC2.",     "\xB5.\xA4.",     "\xBE.\xC2.", "\xB8.\xA4."};

constexpr month_table lxemji = gregorian_months(kJapaneseMonths, kDigits);
constexpr month_table lxemco = gregorian_months(kRocMonths, kDigits);
constexpr month_table lxemtb = gregorian_months(kThaiMonths, kThaiAbbreviations);

// Persian months, placed by their Gregorian start and end.
constexpr month_table lxempg = {{
    {1, "Farwarden", "", 9, 0, 1, 31, "MAR-21", "APR-20", 0},
    {2, "Aordebhsht", "", 10, 0, 32, 62, "APR-21", "MAY-21", 0},
    {3, "Khordad", "", 7, 0, 63, 93, "MAY-22", "JUN-21", 0},
    {4, "Te", "", 2, 0, 94, 124, "JUN-22", "JUL-22", 0},
    {5, "Amordad", "", 7, 0, 125, 155, "JUL-23", "AUG-22", 0},
    {6, "Shahruoar", "", 9, 0, 156, 186, "AUG-23", "SEP-22", 0},
    {7, "Mehr", "", 4, 0, 187, 216, "SEP-23", "OCT-22", 0},
    {8, "Aban", "", 4, 0, 217, 246, "OCT-23", "NOV-21", 0},
    {9, "Athar", "", 5, 0, 247, 276, "NOV-22", "DEC-21", 0},
    {10, "Dei", "", 3, 0, 277, 306, "DEC-22", "JAN-20", 0},
    {11, "Bahman", "", 6, 0, 307, 336, "JAN-21", "FEB-19", 0},
    {12, "Esfand", "", 6, 0, 337, 365, "FEB-20", "MAR-20", 1},
}};

// Hijrah months: days of the year; the twelfth month gains a day in a leap
// year. Full and short names are equal; they are not placed by Gregorian
// texts.
struct lunar_month {
  uint16_t first;
  int32_t last;
};
constexpr lunar_month kLunar[12] = {{1, 30},    {31, 59},   {60, 89},   {90, 118},
                                    {119, 148}, {149, 177}, {178, 207}, {208, 236},
                                    {237, 266}, {267, 295}, {296, 325}, {326, 354}};

constexpr month_table lunar_months(const char* const (&names)[12]) {
  month_table t{};
  for (int i = 0; i < 12; ++i) {
    const uint8_t n = text_length(names[i]);
    t[i] = lxemon{i + 1,          names[i], names[i], n, n, kLunar[i].first,
                  kLunar[i].last, "",       "",       i == 11 ? 1 : 0};
  }
  return t;
}

constexpr const char* kEnglishHijrah[12] = {
    "Muharram", "Safar",   "Rabi' Awwal", "Rabi' Thani", "Jamada El Oula", "Jamada El Thaniah",
    "Rajab",    "Sha'ban", "Ramadan",     "Shawwal",     "Thoul Ki'dah",   "Thoul Hijjah"};
constexpr const char* kArabicHijrah[12] = {
    "\xE5\xCD\xD1\xE5",
    "\xD5\xE1\xD1",
    "\xD1\xC8\xEA\xD9 \xC7\xE4\xC3\xE8\xE4",
    "\xD1\xC8\xEA\xD9 \xC7\xE4\xCB\xC7\xE6\xEA",
    "\xCC\xE5\xC7\xCF\xEA \xC7\xE4\xC3\xE8\xE4\xE9",
    "\xCC\xE5\xC7\xCF\xEA \xC7\xE4\xCB\xC7\xE6\xEA\xC9",
    "\xD1\xCC\xC8",
    "\xD4\xD9\xC8\xC7\xE6",
    "\xD1\xE5\xD6\xC7\xE6",
    "\xD4\xE8\xC7\xE4",
    "\xD0\xE8 \xC7\xE4\xE2\xD9\xCF\xC9",
    "\xD0\xE8 \xC7\xE4\xCD\xCC\xC9"};

constexpr month_table lxemah = lunar_months(kArabicHijrah);
constexpr month_table lxemeh = lunar_months(kEnglishHijrah);

// The 30-year cycle of the Hijrah calendars (10 631 days): 354 days a year,
// 355 in the leap years.
constexpr std::array<lxecyc, 30> hijrah_cycle() {
  constexpr int kLeap[] = {2, 5, 7, 10, 13, 16, 18, 21, 24, 26, 29};
  std::array<lxecyc, 30> t{};
  uint16_t first = 1;
  for (uint16_t y = 1; y <= 30; ++y) {
    uint16_t leap = 0;
    for (int l : kLeap) {
      if (l == y) leap = 1;
    }
    const uint16_t last = static_cast<uint16_t>(first + 353 + leap);
    t[y - 1] = lxecyc{y, first, last, leap};
    first = static_cast<uint16_t>(last + 1);
  }
  return t;
}
constexpr std::array<lxecyc, 30> lxeyhl = hijrah_cycle();
static_assert(lxeyhl[29].lxecyclst == 10631, "the Hijrah cycle has 10 631 days");

// Eras.
constexpr lxeera lxeeji[4] = {
    {"\xCC\xC0\xBC\xA3", "M", "", "", 4, 1, 0, 0, 2403584, 2419613},  // 1868-09-08 .. 1912-07-29
    {"\xC2\xE7\xC0\xB5", "T", "", "", 4, 1, 0, 0, 2419614, 2424874},  // 1912-07-30 .. 1926-12-24
    {"\xBE\xBC\xCF\xC2", "S", "", "", 4, 1, 0, 0, 2424875, 2447534},  // 1926-12-25 .. 1989-01-07
    {"\xCA\xBF\xC0\xAE", "H", "", "", 4, 1, 0, 0, 2447535, 0},        // 1989-01-08 ..
};
constexpr lxeera lxeeco[1] = {
    {"\xC4\xE3\xE1\xDE\xC6\xE1\xD9\xCF", "\xC6\xE1\xD9\xCF", "", "", 8, 4, 0, 0, 2419403, 0},
};
constexpr lxeera lxeetb[1] = {
    // From 1 January 543 BC of the Julian calendar.
    {"\xBE\xD8\xB7\xB8\xC8\xD1\xA1\xC3\xD2\xAA", "\xBE.\xC8.", "", "", 10, 4, 0, 0, 1523093, 0},
};

// No calendar has built-in deviations: one zero entry each.
constexpr lxedev kNoDeviations[1] = {{0, 0, 0}};

}  // namespace

extern "C" {

const lxecdef lxetnul = {"", "", 0, "", "", 0, 0, 0, 12, 0, 0, nullptr, nullptr, lxemji.data(),
                         kNoDeviations, nullptr};
const lxecdef lxeji = {"Japanese Imperial", "ji", 830, "Japanese - Imperial Calendar",
                       "EEYY\"\xC7\xAF\"MM\"\xB7\xEE\"DD\"\xC6\xFC\"", 0, 4, 0, 12, 0, 0, lxeeji,
                       nullptr, lxemji.data(), kNoDeviations, lxecg2i};
const lxecdef lxeco = {"ROC Official", "co", 860, "Republic of China - Official/Solar calendar",
                       "EEyy\"\xC8\xA1\"mm\"\xC5\xCC\"dd\"\xC5\xCA\"", 0, 1, 0, 12, 0, 0, lxeeco,
                       nullptr, lxemco.data(), kNoDeviations, lxecg2i};
const lxecdef lxetb = {"Thai Buddha", "tb", 41, "Thailand - buddha calendar",
                       "\"\xC7\xD1\xB9\xB7\xD5\xE8\" dd month EE yyyy", 0, 1, 0, 12, 0, 0, lxeetb,
                       nullptr, lxemtb.data(), kNoDeviations, lxecg2i};
const lxecdef lxepg = {"Persian", "pg", 500, "Persian - Gregorian equivalent calendar",
                       "DD Month YYYY", 0, 0, 0, 12, 0, 0, nullptr, nullptr, lxempg.data(),
                       kNoDeviations, lxecg2e};
const lxecdef lxeah = {"Arabic Hijrah", "ah", 36, "Arabic Hijrah - Lunar calendar", "DD Month YYYY",
                       0, 0, 30, 12, 0, 0, nullptr, lxeyhl.data(), lxemah.data(), kNoDeviations,
                       lxecg2l};
const lxecdef lxeeh = {"English Hijrah", "eh", 1, "English Hijrah - Lunar calendar",
                       "DD Month YYYY", 0, 0, 30, 12, 0, 0, nullptr, lxeyhl.data(), lxemeh.data(),
                       kNoDeviations, lxecg2l};

const lxecdef* const lxetbn[LXE_CALENDARS + 1] = {&lxetnul, &lxeji, &lxeco, &lxetb,
                                                  &lxepg,   &lxeah, &lxeeh, nullptr};

}  // extern "C"
