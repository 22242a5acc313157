// Naming a calendar, converting between the Gregorian calendar and a
// handle's calendar, the converter of the era calendars (Japanese Imperial,
// ROC Official, Thai Buddha) and the error callback of the calendars' date
// contexts.
#include <string.h>

#include "core/utils/small_utils.h"
#include "nls/calendars/calendar_dates.h"

namespace {

// Gregorian to an era calendar: the last era holding the date gives the
// year counted from the year of its first day.
int era_of(ldxx* dctx, const lxecdef* cal, ldxg* out, const ldxg* in, int32_t* era, lxglo* ctx) {
  ldxj j;
  ldxdtd(dctx, in, &j);
  int32_t found = -1;
  lxeera best{};
  lxeera e;
  // The scan runs through all eras without stopping at a match, so where two eras both hold the
  // day, the one with the higher index wins. A last day of 0 means the era has no end.
  for (int32_t i = 0; lxegera(cal, i, &e); ++i) {
    if (e.lxeerafst <= j.ldxjul && (e.lxeeralst == 0 || e.lxeeralst >= j.ldxjul)) {
      found = i;
      best = e;
    }
  }
  if (found < 0) {
    ctx->lxgloerr = LXEC_OUTSIDE;
    return 0;
  }
  const ldxj first = {best.lxeerafst, 0};
  ldxg start;
  ldxdfd(dctx, &first, &start);
  ldxg result = *in;
  // The calendar year in which the era begins is its year 1, even if it began late in that year:
  // with a start in 1989, a date in 1989 gives 1 and one in 1995 gives 7.
  result.ldxgye = static_cast<int16_t>(in->ldxgye - start.ldxgye + 1);
  *out = result;
  *era = found;
  return 1;
}

// An era calendar's date back to the Gregorian calendar.
int era_date(ldxx* dctx, const lxecdef* cal, ldxg* out, const ldxg* in, int32_t* era,
             lxglo* ctx) {
  lxeera e;
  if (!lxegera(cal, *era, &e)) {
    ctx->lxgloerr = LXEC_NO_ERA;
    return 0;
  }
  const ldxj first = {e.lxeerafst, 0};
  ldxg start;
  ldxdfd(dctx, &first, &start);
  // Inverse of the count in era_of: year 7 of an era that began in 1989 is 1989 + 7 - 1 = 1995.
  // The sum stays in 32 bits so the range test sees it before it is narrowed to 16.
  const int32_t year = start.ldxgye + in->ldxgye - 1;
  if (year < LDX_MIN_YEAR || year > LDX_MAX_YEAR) {
    ctx->lxgloerr = LXEC_DATE;
    return 0;
  }
  ldxg result = *in;
  result.ldxgye = static_cast<int16_t>(year);
  ldxj j;
  ldxdtd(dctx, &result, &j);
  // A valid year is not enough: a day in year 1 that precedes the era's first day, or one after
  // its last, is refused here.
  if (j.ldxjul < e.lxeerafst || (e.lxeeralst != 0 && j.ldxjul > e.lxeeralst)) {
    ctx->lxgloerr = LXEC_OUTSIDE;
    return 0;
  }
  *out = result;
  *era = -1;
  return 1;
}

int convert(const lxhnd* h, ldxg* out, const ldxg* in, int32_t* era, int direction, lxglo* ctx) {
  ctx->lxgloerr = 0;
  // Calendar 0 is the Gregorian one and needs no converter; the date is copied and era becomes -1
  // for none.
  if (h->lxhndcdx == 0) {
    if (out != in) *out = *in;
    *era = -1;
    return 1;
  }
  const lxecdef* cal = lxe_calendar(h);
  if (!cal || !cal->lxecdcnv) {
    ctx->lxgloerr = LXEC_EMPTY_SLOT;
    return 0;
  }
  return cal->lxecdcnv(h, out, in, direction, era, ctx);
}

}  // namespace

extern "C" {

// Returns 0 both for GREGORIAN and for an unknown name, so callers must look at notfound to tell
// them apart. The scan ends at the first null slot.
int32_t lxedget(const char* name, size_t length, int* notfound) {
  static constexpr char kGregorian[] = "GREGORIAN";
  *notfound = 0;
  if (length == sizeof kGregorian - 1 && lcmlcomp(name, kGregorian, length) == 0) return 0;
  for (int32_t i = 1; lxetbn[i]; ++i) {
    const char* full = lxetbn[i]->lxecdnam;
    if (strlen(full) == length && lcmlcomp(name, full, length) == 0) return i;
  }
  *notfound = 1;
  return 0;
}

int lxeg2u(const lxhnd* h, ldxg* out, const ldxg* in, int32_t* era, lxglo* ctx) {
  return convert(h, out, in, era, LXEC_TO_CALENDAR, ctx);
}

int lxeu2g(const lxhnd* h, ldxg* out, const ldxg* in, int32_t* era, lxglo* ctx) {
  return convert(h, out, in, era, LXEC_TO_GREGORIAN, ctx);
}

}  // extern "C"

int lxe_guarded_convert(const lxhnd* h, ldxg* out, const ldxg* in, int direction, int32_t* era,
                        lxglo* ctx, lxestep to_calendar, lxestep to_gregorian) {
  const lxecdef* cal = lxe_calendar(h);
  if (h->lxhndcdx == 0 || !cal) {
    ctx->lxgloerr = LXEC_GREGORIAN;
    return 0;
  }
  if (direction != LXEC_TO_CALENDAR && direction != LXEC_TO_GREGORIAN) {
    ctx->lxgloerr = LXEC_DIRECTION;
    return 0;
  }
  jmp_buf jump;
  ldxx dctx;
  // Reached a second time through lxecerr; the jump's value is dropped and LXEC_DATE reported
  // instead.
  if (setjmp(jump)) {
    ctx->lxgloerr = LXEC_DATE;
    return 0;
  }
  lxe_date_context(&dctx, h, &jump);
  return (direction == LXEC_TO_CALENDAR ? to_calendar : to_gregorian)(&dctx, cal, out, in, era,
                                                                       ctx);
}

extern "C" {

// Must not return to the date routine that called it. The context's ldxxecx is the jump point
// given to lxe_date_context, valid only while lxe_guarded_convert is still running.
void lxecerr(ldxx* dctx, int32_t status) {
  longjmp(*static_cast<jmp_buf*>(dctx->ldxxecx), status != 0 ? status : LXEC_DATE);
}

int lxecg2i(const lxhnd* h, ldxg* out, const ldxg* in, int direction, int32_t* era, lxglo* ctx) {
  return lxe_guarded_convert(h, out, in, direction, era, ctx, era_of, era_date);
}

}  // extern "C"
