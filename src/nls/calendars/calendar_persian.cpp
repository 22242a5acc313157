// The Persian calendar, placed on the Gregorian calendar by the Gregorian
// start of its first month: a Persian year begins on the Gregorian date of
// Farwarden's start text in Gregorian year Y and is numbered Y - 621.
//
// A Persian year holding 29 February has 366 days; its last day (20 March
// of a Gregorian leap year) is Esfand 30, the twelfth month taking its leap
// day in such a year.
#include <stdio.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "nls/calendars/calendar_dates.h"

namespace {

constexpr int32_t kYearOffset = 621;
constexpr size_t kYearTextMax = 5;
constexpr const char* kMonthAbbreviations[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The month and day of a "MON-DD" text; false when it is not one.
bool month_day(const char* text, int32_t* month, int32_t* day) {
  if (strlen(text) != 6 || text[3] != '-' || text[4] < '0' || text[4] > '9' || text[5] < '0' ||
      text[5] > '9') {
    return false;
  }
  for (int32_t m = 0; m < 12; ++m) {
    if (lcmlcomp(text, kMonthAbbreviations[m], 3) == 0) {
      *month = m + 1;
      *day = (text[4] - '0') * 10 + (text[5] - '0');
      return true;
    }
  }
  return false;
}

// The Julian day of new-year day of Gregorian year y: the date read as
// "MON-DD-YYYY AD" from the first month's start text and the year. False
// with a status when the start text is empty (83), the year's text is empty
// or longer than 5 characters (86), or the date cannot be read (88).
bool new_year(ldxx* dctx, const lxecdef* cal, int32_t y, int32_t* julian, lxglo* ctx) {
  const char* start = cal->lxecdmon[0].lxemongst;
  if (!start || !*start) {
    ctx->lxgloerr = LXEC_NO_START;
    return false;
  }
  char year[16];
  int n = snprintf(year, sizeof year, "%d", y);
  if (n <= 0 || static_cast<size_t>(n) > kYearTextMax) {
    ctx->lxgloerr = LXEC_YEAR_TEXT;
    return false;
  }
  int32_t month = 0;
  int32_t day = 0;
  // An AD year is 1 or later, and its day must exist.
  if (!month_day(start, &month, &day) || y < 1 || y > LDX_MAX_YEAR || day < 1 ||
      day > ldx_month_days(y, month)) {
    ctx->lxgloerr = LXEC_DATE;
    return false;
  }
  *julian = ldxctj(dctx, y, month, day);
  return true;
}

int to_persian(ldxx* dctx, const lxecdef* cal, ldxg* out, const ldxg* in, int32_t* era,
               lxglo* ctx) {
  *era = -1;  // these calendars have no eras
  const int32_t j = ldxctj(dctx, in->ldxgye, in->ldxgmo, in->ldxgda);
  int32_t start = 0;
  if (!new_year(dctx, cal, in->ldxgye, &start, ctx)) return 0;
  int32_t y = in->ldxgye;
  if (j < start) {
    y -= 1;
    if (!new_year(dctx, cal, y, &start, ctx)) return 0;
  }
  const int32_t doy = j - start + 1;
  // Leap days this year beyond the tables' 365.
  int32_t leap = 0;
  if (doy > 365) {
    int32_t next = 0;
    if (!new_year(dctx, cal, y + 1, &next, ctx)) return 0;
    leap = next - start - 365;
  }
  for (int i = 0; i < cal->lxecdnmo; ++i) {
    const lxemon& m = cal->lxecdmon[i];
    const int32_t last = m.lxemonldy + (leap > 0 && m.lxemonext > 0 ? m.lxemonext : 0);
    if (doy >= m.lxemonfdy && doy <= last) {
      ldxg result{};
      result.ldxgye = static_cast<int16_t>(y - kYearOffset);
      result.ldxgmo = static_cast<uint8_t>(m.lxemonnum);
      result.ldxgda = static_cast<uint8_t>(doy - m.lxemonfdy + 1);
      *out = result;
      return 1;
    }
  }
  ctx->lxgloerr = LXEC_NOT_FOUND;
  return 0;
}

int from_persian(ldxx* dctx, const lxecdef* cal, ldxg* out, const ldxg* in, int32_t* era,
                 lxglo* ctx) {
  *era = -1;  // these calendars have no eras
  const int32_t month = in->ldxgmo;
  if (month < 1 || month > cal->lxecdnmo) {
    ctx->lxgloerr = LXEC_OUTSIDE;
    return 0;
  }
  const int32_t doy = month == 1 ? in->ldxgda : in->ldxgda + cal->lxecdmon[month - 2].lxemonldy;
  int32_t start = 0;
  if (!new_year(dctx, cal, in->ldxgye + kYearOffset, &start, ctx)) return 0;
  const ldxj j = {start + doy - 1, 0};
  ldxg result;
  ldxdfd(dctx, &j, &result);
  *out = result;
  return 1;
}

}  // namespace

extern "C" {

int lxecg2e(const lxhnd* h, ldxg* out, const ldxg* in, int direction, int32_t* era, lxglo* ctx) {
  return lxe_guarded_convert(h, out, in, direction, era, ctx, to_persian, from_persian);
}

}  // extern "C"
