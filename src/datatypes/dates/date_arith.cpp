// Day and month arithmetic: adding days and seconds, adding months and the
// last day of a month. A language handle with another calendar than the
// Gregorian one gets that calendar's month rules first.
#include "datatypes/dates/date_type.h"
#include "nls/calendars/calendars.h"

namespace {

// Works on the broken-down date record. Adding days goes through a day number and back, while
// month work counts whole months and clamps the day. Gregorian results are built in a local copy
// and stored last, so out may be the same record as in. Faults go to ldxerr, which does not
// return.
int32_t time_seconds(const ldxim& t) { return (t.ldximhh * 60 + t.ldximmm) * 60 + t.ldximss; }

// The handle's calendar when it is not the Gregorian one, else null.
const lxhnd* other_calendar(const ldxx* ctx) {
  const lxhnd* h = ctx->ldxxenv;
  return h && h->lxhndcdx != 0 ? h : nullptr;
}

}  // namespace

extern "C" {

void ldxads(ldxx* ctx, ldxg* out, const ldxg* in, const ldxj* interval) {
  ldxg result = *in;
  int64_t days = interval->ldxjul;
  if (interval->ldxjtim != 0) {
    const int64_t t = static_cast<int64_t>(interval->ldxjtim) + time_seconds(in->ldxgtim);
    days += t / LDX_SECONDS_PER_DAY;
    int64_t r = t % LDX_SECONDS_PER_DAY;
    // Division truncates toward zero, so a negative remainder borrows a day: 00:00:10 less 20
    // seconds gives -10, which becomes 23:59:50 the day before.
    if (r < 0) {
      r += LDX_SECONDS_PER_DAY;
      days -= 1;
    }
    result.ldxgtim.ldximhh = static_cast<uint8_t>(r / 3600);
    result.ldxgtim.ldximmm = static_cast<uint8_t>(r % 3600 / 60);
    result.ldxgtim.ldximss = static_cast<uint8_t>(r % 60);
  }
  if (days != 0) {
    const int64_t d = ldxctj(ctx, in->ldxgye, in->ldxgmo, in->ldxgda) + days;
    // Checked in 64 bits, before the narrowing cast below could wrap.
    if (d < 1 || d > LDX_MAX_DAY) ldxerr(ctx, LDXE_RANGE);
    int32_t month = 0;
    int32_t day = 0;
    ldxjtc(ctx, static_cast<int32_t>(d), &result, &month, &day);
    result.ldxgmo = static_cast<uint8_t>(month);
    result.ldxgda = static_cast<uint8_t>(day);
  }
  *out = result;
}

void ldxadm(ldxx* ctx, ldxg* out, const ldxg* in, int32_t months) {
  if (const lxhnd* h = other_calendar(ctx)) {
    // Returns 0 when the layer is already open, and ldxlxt then leaves it open for the caller.
    int opened = ldxlxi(ctx);
    int done = lxeadm(h, out, in, months, ctx->ldxxgptr);
    ldxlxt(ctx, opened);
    if (done) return;
  }
  if (in->ldxgmo < 1 || in->ldxgmo > 12) ldxerr(ctx, LDXE_MONTH);
  // Months on one linear scale: January 2024 less one month gives 24288, a multiple of 12, hence
  // December 2023.
  const int64_t t = static_cast<int64_t>(months) + in->ldxgmo + 12 * static_cast<int64_t>(in->ldxgye);
  int64_t year;
  int64_t month;
  if (t > 0) {
    year = t / 12;
    month = t % 12;
    if (month == 0) {  // December of the year before
      month = 12;
      year -= 1;
    }
  } else {
    year = t / 12 - 1;
    month = t % 12 + 12;
  }
  if (year > LDX_MAX_YEAR || year < LDX_MIN_YEAR) ldxerr(ctx, LDXE_RANGE);
  const int32_t length = ldx_month_days(static_cast<int32_t>(year), static_cast<int32_t>(month));
  ldxg result = *in;
  // A month's last day stays last: 30 April plus one month is 31 May. Otherwise the day is only
  // cut to fit, so 30 January becomes 28 or 29 February.
  if (in->ldxgda == ldx_month_days(in->ldxgye, in->ldxgmo) || in->ldxgda > length) {
    result.ldxgda = static_cast<uint8_t>(length);
  }
  result.ldxgye = static_cast<int16_t>(year);
  result.ldxgmo = static_cast<uint8_t>(month);
  *out = result;
}

void ldxldd(ldxx* ctx, ldxg* out, const ldxg* in) {
  if (const lxhnd* h = other_calendar(ctx)) {
    int opened = ldxlxi(ctx);
    int done = lxeldd(h, out, in, ctx->ldxxgptr);
    ldxlxt(ctx, opened);
    if (done) return;
  }
  // ldx_month_days returns 0 for such a month, which would be stored as the day.
  if (in->ldxgmo < 1 || in->ldxgmo > 12) ldxerr(ctx, LDXE_MONTH);
  ldxg result = *in;
  result.ldxgda = static_cast<uint8_t>(ldx_month_days(in->ldxgye, in->ldxgmo));
  *out = result;
}

}  // extern "C"
