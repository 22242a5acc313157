// The Persian calendar, placed on the Gregorian calendar by the Gregorian
// start of its first month: a Persian year begins on the Gregorian date of
// Farwarden's start text in Gregorian year Y and is numbered Y - 621.
//
// A Persian year holding 29 February has 366 days; its last day (20 March
// of a Gregorian leap year) is Esfand 30, the twelfth month taking its leap
// day in such a year.
#include <stdio.h>
#include <string.h>

#include "datatypes/dates/date_format.h"
#include "nls/calendars/calendar_dates.h"
#include "nls/handles/language_handles.h"

namespace {

constexpr int32_t kYearOffset = 621;
constexpr size_t kYearTextMax = 5;
// The language the month table's start texts are written in, and the
// format a start text with its year is read under.
constexpr char kReadingLanguage[] = "AMERICAN_AMERICA.US7ASCII";
constexpr char kNewYearFormat[] = "MON-DD-YYYY AD";

// Reads new-year days: a date context of the Gregorian calendar in the
// language of the start texts, whatever the caller's language and calendar
// (reading them under a Persian handle would convert each read date back
// through this calendar again). Its errors jump to the conversion's own
// jump point and become status 88.
struct new_year_reader {
  lxhnd handle;
  ldxx dctx;
  uint8_t format[LDX_COMPILED_FORMAT_SIZE];
};

bool open_reader(ldxx* dctx, new_year_reader* r, lxglo* ctx) {
  if (!lxhlntoid(kReadingLanguage, sizeof kReadingLanguage - 1, &r->handle, ctx)) {
    ctx->lxgloerr = LXEC_DATE;
    return false;
  }
  ldxini(&r->dctx, &r->handle, lxecerr, dctx->ldxxecx);
  ldxsti(&r->dctx, reinterpret_cast<const uint8_t*>(kNewYearFormat), sizeof kNewYearFormat - 1,
         r->format, sizeof r->format);
  return true;
}

// The Julian day of new-year day of Gregorian year y: the first month's
// start text, "-", the year and " AD" (such as MAR-21-2000 AD), read as a
// date. False with a status when the start text is empty (83) or the
// year's text is empty or longer than 5 characters (86); a text that is no
// date jumps out with status 88.
bool new_year(new_year_reader* r, const lxecdef* cal, int32_t y, int32_t* julian, lxglo* ctx) {
  const char* start = cal->lxecdmon[0].lxemongst;
  if (!start || !*start) {
    ctx->lxgloerr = LXEC_NO_START;
    return false;
  }
  char year[16];
  const int n = snprintf(year, sizeof year, "%d", y);
  if (n <= 0 || static_cast<size_t>(n) > kYearTextMax) {
    ctx->lxgloerr = LXEC_YEAR_TEXT;
    return false;
  }
  char text[64];
  const int len = snprintf(text, sizeof text, "%s-%s AD", start, year);
  if (len <= 0 || static_cast<size_t>(len) >= sizeof text) {
    ctx->lxgloerr = LXEC_NO_START;
    return false;
  }
  ldxg today;
  int32_t ms = 0;
  sldxgd(&r->dctx, &today, &ms);
  ldxg date;
  ldxstd(&r->dctx, &date, &today, reinterpret_cast<const uint8_t*>(text),
         static_cast<size_t>(len), r->format);
  *julian = ldxctj(&r->dctx, date.ldxgye, date.ldxgmo, date.ldxgda);
  return true;
}

int to_persian(ldxx* dctx, const lxecdef* cal, ldxg* out, const ldxg* in, int32_t* era,
               lxglo* ctx) {
  *era = -1;  // these calendars have no eras
  const int32_t j = ldxctj(dctx, in->ldxgye, in->ldxgmo, in->ldxgda);
  new_year_reader reader;
  if (!open_reader(dctx, &reader, ctx)) return 0;
  int32_t start = 0;
  if (!new_year(&reader, cal, in->ldxgye, &start, ctx)) return 0;
  int32_t y = in->ldxgye;
  if (j < start) {
    y -= 1;
    if (!new_year(&reader, cal, y, &start, ctx)) return 0;
  }
  const int32_t doy = j - start + 1;
  // Leap days this year beyond the tables' 365.
  int32_t leap = 0;
  if (doy > 365) {
    int32_t next = 0;
    if (!new_year(&reader, cal, y + 1, &next, ctx)) return 0;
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
  new_year_reader reader;
  if (!open_reader(dctx, &reader, ctx)) return 0;
  int32_t start = 0;
  if (!new_year(&reader, cal, in->ldxgye + kYearOffset, &start, ctx)) return 0;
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
