// Leap years, month lengths, last days and month addition in a handle's
// calendar.
#include "nls/calendars/calendar_dates.h"

namespace {

// The lunar month length that the deviations decide for the calendar date c
// (Gregorian date g of its 15th at Julian day j), or 0 when they decide
// nothing.
int32_t deviated_length(const lxecdef* cal, const ldxg& c, int32_t j, lxglo* ctx) {
  const int32_t next = c.ldxgmo % 12 + 1;
  // Adjustments of the deviations already passed add up here and move the tabular date of each
  // later one, so the entries must be read in index order.
  int32_t shift = 0;
  lxedev dev;
  for (int32_t i = 0; lxegdev(cal, i, &dev); ++i) {
    int32_t month = 0;
    int32_t day = 0;
    if (!lxecj2l(cal, dev.lxedevjul, shift, &month, &day, nullptr, ctx)) continue;
    if (day == 29 || day == 30) {
      shift += dev.lxedevadj;
    } else if (day == 1) {
      shift += 10 - dev.lxedevadj;
    }
    // The first convertible deviation dated after the 15th ends the scan, whether or not it
    // matches. If it falls on day 30 of this month the length is 29; if it falls on day 1 of the
    // next month the length is 30.
    if (j < dev.lxedevjul) {
      if (day == 30 && month == c.ldxgmo) return 29;
      if (day == 29 && month == c.ldxgmo) return 28;
      if (day == 1 && month == next) return 30;
      break;
    }
  }
  return 0;
}

// Days of the calendar month: lunar deviations first, then the table.
int32_t month_length(ldxx* dctx, const lxhnd* h, const lxecdef* cal, const ldxg* date,
                     const ldxg& c, lxglo* ctx) {
  const lxemon* mon = lxe_month(cal, c.ldxgmo);
  if (!mon) return 0;
  if (lxe_lunar(cal)) {
    ldxg mid = c;
    mid.ldxgda = 15;
    ldxg g;
    int32_t era = -1;
    if (!lxeu2g(h, &g, &mid, &era, ctx)) return 0;
    const int32_t j = ldxctj(dctx, g.ldxgye, g.ldxgmo, g.ldxgda);
    const int32_t length = deviated_length(cal, c, j, ctx);
    // A deviation whose day could not be converted is only skipped, so the status it left must not
    // reach the caller.
    ctx->lxgloerr = 0;
    if (length) return length;
  }
  // The twelfth Hijrah month runs from day 326 to 354, giving 29 days, or 30 with its extra day in
  // a leap year.
  return mon->lxemonldy - mon->lxemonfdy + 1 + (lxeisl(h, date, ctx) ? mon->lxemonext : 0);
}

}  // namespace

extern "C" {

int lxeisl(const lxhnd* h, const ldxg* date, lxglo* ctx) {
  if (date->ldxgmo > 12 || date->ldxgda >= 32) return 0;
  const lxecdef* cal = lxe_calendar(h);
  if (!cal) return 0;
  if (lxe_lunar(cal)) {
    if (cal->lxecdcyc == 0) return 0;
    ldxg c;
    int32_t era = -1;
    if (!lxeg2u(h, &c, date, &era, ctx)) return 0;
    // Cycle years count from 1: year 1420 gives 1419 % 30 + 1 = 10, a leap year in the Hijrah
    // table.
    const lxecyc* cyc = lxe_cycle_year(cal, (c.ldxgye - 1) % cal->lxecdcyc + 1);
    return cyc && cyc->lxecyclp ? 1 : 0;
  }
  return ldx_leap_year(date->ldxgye);
}

int32_t lxeldm(const lxhnd* h, const ldxg* date, lxglo* ctx) {
  if (date->ldxgmo > 12 || date->ldxgda > 31) return 0;
  const lxecdef* cal = lxe_calendar(h);
  if (!cal) return 0;
  ldxg c;
  int32_t era = -1;
  if (!lxeg2u(h, &c, date, &era, ctx)) return 0;
  if (c.ldxgmo > cal->lxecdnmo) return 0;
  jmp_buf jump;
  ldxx dctx;
  // Date errors come back here through lxecerr, so the jump point must be set before the context
  // that uses it is built.
  if (setjmp(jump)) {
    ctx->lxgloerr = LXEC_DATE;
    return 0;
  }
  lxe_date_context(&dctx, h, &jump);
  return month_length(&dctx, h, cal, date, c, ctx);
}

int lxeldd(const lxhnd* h, ldxg* out, const ldxg* in, lxglo* ctx) {
  if (h->lxhndcdx == 0) return 0;
  ldxg c;
  int32_t era = -1;
  if (!lxeg2u(h, &c, in, &era, ctx)) return 0;
  const int32_t last = lxeldm(h, in, ctx);
  if (last == 0) return 0;
  c.ldxgda = static_cast<uint8_t>(last);
  return lxeu2g(h, out, &c, &era, ctx);
}

int lxeadm(const lxhnd* h, ldxg* out, const ldxg* in, int32_t months, lxglo* ctx) {
  const lxecdef* cal = lxe_calendar(h);
  if (!cal || !lxe_lunar(cal)) return 0;
  ldxg c;
  int32_t era = -1;
  if (!lxeg2u(h, &c, in, &era, ctx)) return 0;
  // The 64-bit sum keeps a large month count from overflowing. Month 11 of 1420 plus 3 gives
  // 17054, which is month 2 of 1421; a remainder of 0 stands for month 12 of the year before the
  // quotient.
  const int64_t t = static_cast<int64_t>(months) + c.ldxgmo + 12 * static_cast<int64_t>(c.ldxgye);
  int64_t month = t % 12;
  int64_t year = t / 12;
  if (t <= 0) {
    month = t % 12 + 12;
    year = t / 12 - 1;
  } else if (month == 0) {
    month = 12;
    year = t / 12 - 1;
  }
  if (year < INT16_MIN || year > INT16_MAX) {
    ctx->lxgloerr = LXEC_DATE;
    return 0;
  }
  const int32_t length = lxeldm(h, in, ctx);
  ldxg mid = c;
  mid.ldxgye = static_cast<int16_t>(year);
  mid.ldxgmo = static_cast<uint8_t>(month);
  mid.ldxgda = 15;
  ldxg g;
  if (!lxeu2g(h, &g, &mid, &era, ctx)) return 0;
  const int32_t new_length = lxeldm(h, &g, ctx);
  if (new_length == 0) return 0;
  ldxg target = mid;
  // A month's last day stays a last day, so day 29 of a 29-day month becomes day 30 of a 30-day
  // one, while day 30 is cut to 29 in a shorter month.
  target.ldxgda = c.ldxgda == length || new_length < c.ldxgda ? static_cast<uint8_t>(new_length)
                                                              : c.ldxgda;
  target.ldxgtim = in->ldxgtim;
  return lxeu2g(h, out, &target, &era, ctx);
}

}  // extern "C"

