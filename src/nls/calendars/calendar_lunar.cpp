// The tabular lunar (Hijrah) calendars: a cycle of 30 years of 10 631 days
// from Julian day 1 948 440 (1 Muharram of year 1), with the deviations of
// the calendar file shifting the days they name. A leap year of the cycle
// has 355 days, its twelfth month taking the extra day.
#include "nls/calendars/calendar_dates.h"

namespace {

constexpr int32_t kEpoch = 1948440;
constexpr int32_t kCycleDays = 10631;
constexpr int32_t kCycleYears = 30;

// The shift a deviation day adds, given the lunar day it falls on; false
// when the day is neither a month's end (29th, 30th) nor its first.
bool deviation_shift(int32_t day, int16_t adjustment, int32_t* shift) {
  if (day == 29 || day == 30) {
    *shift += adjustment;
    return true;
  }
  if (day == 1) {
    *shift += 10 - adjustment;
    return true;
  }
  return false;
}

int to_lunar(ldxx* dctx, const lxecdef* cal, ldxg* out, const ldxg* in, int32_t* era,
             lxglo* ctx) {
  *era = -1;  // these calendars have no eras
  const int32_t j = ldxctj(dctx, in->ldxgye, in->ldxgmo, in->ldxgda);
  int32_t shift = 0;
  int32_t first = 0;
  lxedev dev;
  for (int32_t i = 0; lxegdev(cal, i, &dev); ++i) {
    int32_t month = 0;
    int32_t day = 0;
    if (dev.lxedevjul > j || !lxecj2l(cal, dev.lxedevjul, shift, &month, &day, nullptr, ctx)) {
      continue;
    }
    const bool month_start = day == 1;
    deviation_shift(day, dev.lxedevadj, &shift);
    if (month_start && dev.lxedevjul == j) first = 1;
  }
  ctx->lxgloerr = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t year = 0;
  if (!lxecj2l(cal, j + shift, 0, &month, &day, &year, ctx)) return 0;
  ldxg result = *in;
  result.ldxgye = static_cast<int16_t>(year);
  result.ldxgmo = static_cast<uint8_t>(month);
  result.ldxgda = static_cast<uint8_t>(day + first);
  *out = result;
  return 1;
}

int from_lunar(ldxx* dctx, const lxecdef* cal, ldxg* out, const ldxg* in, int32_t* era,
               lxglo* ctx) {
  *era = -1;  // these calendars have no eras
  const int32_t year = in->ldxgye;
  const lxecyc* cyc = lxe_cycle_year(cal, (year - 1) % kCycleYears + 1);
  const lxemon* mon = lxe_month(cal, in->ldxgmo);
  if (!cyc || !mon) {
    ctx->lxgloerr = LXEC_NOT_FOUND;
    return 0;
  }
  const int32_t j = (year - 1) / kCycleYears * kCycleDays + cyc->lxecycfst + (kEpoch - 2) +
                    (mon->lxemonfdy + in->ldxgda - 1);
  int32_t shift = 0;
  int32_t first = 0;
  lxedev dev;
  for (int32_t i = 0; lxegdev(cal, i, &dev); ++i) {
    int32_t month = 0;
    int32_t day = 0;
    if (dev.lxedevjul > j - shift ||
        !lxecj2l(cal, dev.lxedevjul, shift, &month, &day, nullptr, ctx)) {
      continue;
    }
    if (day == 1 && dev.lxedevjul == j - shift && in->ldxgda == 30) first = 1;
    deviation_shift(day, dev.lxedevadj, &shift);
  }
  ctx->lxgloerr = 0;
  const ldxj jd = {j - (shift + first), 0};
  ldxg result;
  ldxdfd(dctx, &jd, &result);
  result.ldxgtim = in->ldxgtim;
  *out = result;
  return 1;
}

}  // namespace

extern "C" {

int lxecj2l(const lxecdef* cal, int32_t julian, int32_t shift, int32_t* month, int32_t* day,
            int32_t* year, lxglo* ctx) {
  const int64_t e = (static_cast<int64_t>(static_cast<int16_t>(shift)) + julian - kEpoch) % kCycleDays + 1;
  const lxecyc* cyc = nullptr;
  for (int i = 0; cal->lxecdcyt && i < cal->lxecdcyc; ++i) {
    if (e >= cal->lxecdcyt[i].lxecycfst && e <= cal->lxecdcyt[i].lxecyclst) cyc = &cal->lxecdcyt[i];
  }
  if (!cyc) {
    ctx->lxgloerr = LXEC_NO_CYCLE;
    return 0;
  }
  const int32_t doy = static_cast<int32_t>(e) - cyc->lxecycfst + 1;
  for (int i = 0; i < cal->lxecdnmo; ++i) {
    const lxemon& m = cal->lxecdmon[i];
    const int32_t last = m.lxemonldy + (cyc->lxecyclp ? m.lxemonext : 0);
    if (doy >= m.lxemonfdy && doy <= last) {
      *month = m.lxemonnum;
      *day = doy - m.lxemonfdy + 1;
      if (year) *year = cyc->lxecycyr + (julian - kEpoch) / kCycleDays * kCycleYears;
      return 1;
    }
  }
  ctx->lxgloerr = LXEC_NOT_FOUND;
  return 0;
}

int lxecg2l(const lxhnd* h, ldxg* out, const ldxg* in, int direction, int32_t* era, lxglo* ctx) {
  return lxe_guarded_convert(h, out, in, direction, era, ctx, to_lunar, from_lunar);
}

}  // extern "C"
