// Days of the week and ISO weeks: the day of the week of a day number in the
// territory's numbering, a day of the week given as a number or a name, the
// next given weekday after a date, and the ISO 8601 week and its year.
#include "datatypes/dates/date_language.h"
#include "datatypes/dates/date_type.h"
#include "datatypes/numbers/number_convert.h"

namespace {

// 0 for Sunday .. 6 for Saturday.
int32_t sunday_based(int32_t daynumber) {
  int32_t r = (daynumber - LDX_SUNDAY_DAY) % 7;
  return r < 0 ? r + 7 : r;
}

// The day number of the Thursday of the ISO week (Monday to Sunday) that
// holds the date; its year is the ISO year.
int32_t iso_thursday(ldxx* ctx, const ldxg* date) {
  const int32_t d = ldxctj(ctx, date->ldxgye, date->ldxgmo, date->ldxgda);
  int32_t weekday = sunday_based(d);
  if (weekday == 0) weekday = 7;  // Monday 1 .. Sunday 7
  return d - weekday + 4;
}

}  // namespace

extern "C" {

int32_t ldxdow(ldxx* ctx, int32_t daynumber) {
  const int32_t first = ldx_week_start(ctx);
  int32_t r = (daynumber - first - LDX_SUNDAY_DAY) % 7;
  if (r < 0) r += 7;
  return r + 1;
}

int32_t ldxdyn(ldxx* ctx, const void* value, size_t length, int kind) {
  if (kind == LDXDYN_NUMBER) {
    const auto* number = static_cast<const lnxnum_t*>(value);
    int32_t day = 0;
    if (lnxint(number, length) != 1 || lnxsni(number, length, &day, sizeof day, LNXQ_SIGNED) != 0 ||
        day < 1 || day > 7) {
      ldxerr(ctx, LDXE_WEEKDAY);
    }
    return day;
  }
  const int32_t position = ldx_day_name(ctx, static_cast<const uint8_t*>(value), length);
  if (position == 0) ldxerr(ctx, LDXE_WEEKDAY);
  int32_t day = position - ldx_week_start(ctx);
  if (day <= 0) day += 7;
  return day;
}

void ldxnxd(ldxx* ctx, ldxg* out, const ldxg* in, int32_t weekday) {
  if (weekday < 1 || weekday > 7) ldxerr(ctx, LDXE_WEEKDAY);
  const int32_t d = ldxctj(ctx, in->ldxgye, in->ldxgmo, in->ldxgda);
  const int32_t c = ldxdow(ctx, d);
  int32_t next = d + weekday - c;
  if (weekday - c <= 0) next += 7;
  if (next > LDX_MAX_DAY) ldxerr(ctx, LDXE_RANGE);
  ldxg result = *in;
  int32_t month = 0;
  int32_t day = 0;
  ldxjtc(ctx, next, &result, &month, &day);
  result.ldxgmo = static_cast<uint8_t>(month);
  result.ldxgda = static_cast<uint8_t>(day);
  *out = result;
}

int32_t ldxisy(ldxx* ctx, const ldxg* date) {
  ldxg thursday{};
  int32_t month = 0;
  int32_t day = 0;
  ldxjtc(ctx, iso_thursday(ctx, date), &thursday, &month, &day);
  return thursday.ldxgye;
}

int32_t ldxisw(ldxx* ctx, const ldxg* date) {
  const int32_t thursday = iso_thursday(ctx, date);
  ldxg t{};
  int32_t month = 0;
  int32_t day = 0;
  ldxjtc(ctx, thursday, &t, &month, &day);
  return (thursday - ldxctj(ctx, t.ldxgye, 1, 1)) / 7 + 1;
}

}  // extern "C"
