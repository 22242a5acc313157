// Day numbers: the calendar rules, a date's day number and back, the month
// and day of a day of the year, and the internal record to and from the
// day-number form.
#include <string.h>

#include "datatypes/dates/date_type.h"

extern "C" {

const int32_t ldxdom[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

int ldx_leap_year(int32_t year) {
  if (year == LDX_MIN_YEAR || year % 4 != 0) return 0;
  if (year > 1582 && year % 100 == 0 && year % 400 != 0) return 0;
  return 1;
}

int32_t ldx_month_days(int32_t year, int32_t month) {
  if (month < 1 || month > 12) return 0;
  return ldxdom[month + 1] - ldxdom[month] + (month == 2 ? ldx_leap_year(year) : 0);
}

int32_t ldxctj(ldxx* ctx, int32_t year, int32_t month, int32_t day) {
  // The month indexes the table: anything else is not a date.
  if (month < 1 || month > 12) ldxerr(ctx, LDXE_MONTH);
  int32_t d = ldxdom[month] + day;
  if (month >= 3 && ldx_leap_year(year)) d += 1;
  if (year > 1582) d += (year - 1501) / -100 + (year - 1201) / 400 - 10;
  if (year != LDX_MIN_YEAR) d += year * 365 + (year + 4711) / 4 + 1719880;
  if (year == 1582 && (month > 10 || (month == 10 && day > 14))) d -= 10;
  return d;
}

void ldxdyc(ldxx* ctx, int32_t year, int32_t dayofyear, int32_t* month, int32_t* day) {
  const int32_t leap = ldx_leap_year(year);
  if (dayofyear < 1 || dayofyear > 365 + leap) ldxerr(ctx, LDXE_DAYOFYEAR);
  int32_t n = dayofyear;
  if (n > 59 + leap) n += 2 - leap;
  const int32_t b = 100 * (n + 91);
  *day = n + 91 - (b - b % 3055) / 100;
  *month = b / 3055 - 2;
}

void ldxjtc(ldxx* ctx, int32_t daynumber, ldxg* date, int32_t* month, int32_t* day) {
  const int32_t d = daynumber;
  if (d <= 0) ldxerr(ctx, LDXE_DAYNUMBER);
  // Beyond 31 December 9999 the year would not fit the record.
  if (d > LDX_MAX_DAY) ldxerr(ctx, LDXE_RANGE);
  if (d <= 365) {
    date->ldxgye = LDX_MIN_YEAR;
    ldxdyc(ctx, LDX_MIN_YEAR, d, month, day);
    return;
  }
  if (d < LDX_GREGORIAN_DAY) {
    // Julian calendar: cycles of four years from -4711, the fourth a leap year.
    const int32_t e = d - 366;
    const int32_t r = e % 1461;
    int32_t y = r / 365;
    int32_t doy = r % 365 + 1;
    if (y == 4) {
      y = 3;
      doy = 366;
    }
    const int32_t year = 4 * (e / 1461) - 4711 + y;
    date->ldxgye = static_cast<int16_t>(year);
    ldxdyc(ctx, year, doy, month, day);
    return;
  }
  const int32_t j = d - 1721119;
  int32_t t = 4 * j - 1;
  const int32_t c = t / 146097;
  t %= 146097;
  const int32_t q = t / 4;
  t = 4 * q + 3;
  int32_t year = 100 * c + t / 1461;
  const int32_t k = (t % 1461) / 4 + 1;
  const int32_t u = 5 * k - 3;
  const int32_t m = u / 153;
  *day = (u % 153) / 5 + 1;
  if (m < 10) {
    *month = m + 3;
  } else {
    *month = m - 9;
    year += 1;
  }
  date->ldxgye = static_cast<int16_t>(year);
}

void ldxdtd(ldxx* ctx, const ldxg* date, ldxj* jdate) {
  jdate->ldxjul = ldxctj(ctx, date->ldxgye, date->ldxgmo, date->ldxgda);
  jdate->ldxjtim = (date->ldxgtim.ldximhh * 60 + date->ldxgtim.ldximmm) * 60 + date->ldxgtim.ldximss;
}

void ldxdfd(ldxx* ctx, const ldxj* jdate, ldxg* date) {
  ldxg out;
  memset(&out, 0, sizeof out);
  int32_t month = 0;
  int32_t day = 0;
  ldxjtc(ctx, jdate->ldxjul, &out, &month, &day);
  out.ldxgmo = static_cast<uint8_t>(month);
  out.ldxgda = static_cast<uint8_t>(day);
  const int32_t s = jdate->ldxjtim;
  out.ldxgtim.ldximhh = static_cast<uint8_t>(s / 3600);
  out.ldxgtim.ldximmm = static_cast<uint8_t>(s % 3600 / 60);
  out.ldxgtim.ldximss = static_cast<uint8_t>(s % 60);
  *date = out;
}

}  // extern "C"
