// Reading a date from text under a compiled input format. A strict pass
// comes first; when it fails, one lenient pass tolerates missing
// separators, two- or four-digit years, month names for month numbers and
// a missing time at the end, and is repeated once with a year element
// replaced when that can help. When the lenient pass fails too, the strict
// pass's error is raised. Fields the format lacks come from the reference
// date in the language's calendar: its year and month, day 1, 00:00:00.
#include <string.h>

#include "datatypes/dates/date_parse.h"
#include "nls/calendars/calendars.h"

namespace {

// A lenient pass that failed; internally also "the input ended before a
// part of the format that may not be missing".
constexpr int32_t kFailed = -1;
constexpr int32_t kEnded = -2;

void start_pass(ldxps& s, ldxx* ctx, const ldxg* reference, const uint8_t* text, size_t length,
                uint32_t mode) {
  s = ldxps{};
  s.ctx = ctx;
  s.h = ctx->ldxxenv;
  s.glo = ctx->ldxxgptr;
  s.ab = ldxf_alphabet(ctx);
  s.reference = reference;
  s.mode = mode;
  s.text = text;
  s.length = length;
  s.at = text;
  s.end = text + length;
  s.year = s.hour = s.minute = s.second = s.seconds_of_day = s.meridian = LDXP_UNSET;
  s.month_retry = (mode & LDXS_LENIENT) != 0;
  ctx->ldxxfx = 0;
}

uint32_t skip_blanks(ldxps& s) {
  uint32_t n = 0;
  while (s.at < s.end && *s.at == s.ab.blank) {
    ++s.at;
    ++n;
  }
  return n;
}

// The year a year element's value stands for.
int32_t year_of(const ldxps& s) {
  const int32_t ref = s.ref_year;
  const int32_t v = s.year;
  switch (s.year_kind) {
    case LDXPY_LAST1: return ref - ref % 10 + v;
    case LDXPY_LAST2: return ref - ref % 100 + v;
    case LDXPY_LAST3: return ref - ref % 1000 + v;
    case LDXPY_ROUND: {
      const int32_t within = ref % 100;
      const int32_t century = ref - within;
      if (within >= 51) return v < 50 ? century + 100 + v : century + v;
      return v >= 50 ? century - 100 + v : century + v;
    }
    default: return v;
  }
}

// The error of a failed calendar conversion: a date outside the calendar's
// eras, or a globalization failure.
int32_t conversion_error(const ldxps& s, int32_t outside) {
  return s.glo->lxgloerr == static_cast<uint32_t>(LXEC_OUTSIDE) ? outside : int32_t{LDXE_NLS};
}

// A Gregorian date as a date of the language's calendar.
int32_t to_calendar(ldxps& s, const ldxg& in, ldxg* out) {
  int32_t era = -1;
  s.glo->lxgloerr = 0;
  if (lxeg2u(s.h, out, &in, &era, s.glo)) return 0;
  return conversion_error(s, LDXE_TO_CALENDAR);
}

// Puts the fields together, converts the result to the Gregorian calendar
// and checks it.
int32_t assemble(ldxps& s, ldxg* date, uint32_t* defaulted) {
  const bool julian = s.julian != 0;
  const bool by_day_of_year = s.day_of_year != 0;
  const bool month_read = s.month != 0;
  if (s.year == LDXP_UNSET || s.year_kind != LDXPY_FULL || (!month_read && !julian && !by_day_of_year)) {
    const int32_t err = ldxstdref(s);
    if (err) return err;
  }
  int32_t ref_year = s.ref_year, ref_month = s.ref_month, ref_day = 1;
  int32_t hour = s.hour;
  if (s.meridian != LDXP_UNSET && hour != LDXP_UNSET) {
    hour = hour == 12 ? 12 * s.meridian : hour + 12 * s.meridian;
  }
  if (julian) {
    ldxg g{};
    int32_t m = 0, d = 0;
    ldxjtc(s.ctx, s.julian, &g, &m, &d);
    g.ldxgmo = static_cast<uint8_t>(m);
    g.ldxgda = static_cast<uint8_t>(d);
    ldxg c{};
    const int32_t err = to_calendar(s, g, &c);
    if (err) return err;
    ref_year = c.ldxgye;
    ref_month = c.ldxgmo;
    ref_day = c.ldxgda;
  }
  int32_t year = ref_year;
  if (s.year != LDXP_UNSET) {
    year = year_of(s);
    if (s.bc) year = -year;
    if (julian && year != ref_year) return LDXE_JULIAN_YEAR;
  }
  if (year == 0 || year < LDX_MIN_YEAR || year > LDX_MAX_YEAR) return LDXE_RANGE;
  if (by_day_of_year) {
    // Counted through day numbers, as the printer counts it: the year of
    // the calendar reform is ten days short.
    const int32_t first = ldxctj(s.ctx, year, 1, 1);
    if (s.day_of_year > ldxctj(s.ctx, year + 1, 1, 1) - first) return LDXE_DAYOFYEAR;
    ldxg g{};
    int32_t m = 0, d = 0;
    ldxjtc(s.ctx, first + s.day_of_year - 1, &g, &m, &d);
    ref_month = m;
    ref_day = d;
  }
  const bool fixed_day = julian || by_day_of_year;
  int32_t month = ref_month, day = ref_day;
  if (month_read) {
    if (fixed_day && s.month != ref_month) return LDXE_JULIAN_MONTH;
    month = s.month;
  }
  if (s.day != 0) {
    if (fixed_day && s.day != ref_day) return LDXE_JULIAN_DAY;
    day = s.day;
  }
  int32_t minute = s.minute, second = s.second;
  if (s.seconds_of_day != LDXP_UNSET) {
    const int32_t hh = s.seconds_of_day / 3600, mi = s.seconds_of_day % 3600 / 60,
                  ss = s.seconds_of_day % 60;
    if (hour != LDXP_UNSET && hour != hh) return LDXE_SSSSS_HOUR;
    if (minute != LDXP_UNSET && minute != mi) return LDXE_SSSSS_MINUTE;
    if (second != LDXP_UNSET && second != ss) return LDXE_SSSSS_SECOND;
    hour = hh;
    minute = mi;
    second = ss;
  }
  ldxg in{};
  in.ldxgye = static_cast<int16_t>(year);
  in.ldxgmo = static_cast<uint8_t>(month);
  in.ldxgda = static_cast<uint8_t>(day);
  in.ldxgtim.ldximhh = static_cast<uint8_t>(hour == LDXP_UNSET ? 0 : hour);
  in.ldxgtim.ldximmm = static_cast<uint8_t>(minute == LDXP_UNSET ? 0 : minute);
  in.ldxgtim.ldximss = static_cast<uint8_t>(second == LDXP_UNSET ? 0 : second);

  ldxg out{};
  if (s.h->lxhndcdx == 0) {
    if (day > ldx_month_days(year, month)) return LDXE_DAY_OF_MONTH;
    out = in;
    // The days the calendar reform skipped become its first day.
    if (year == 1582 && month == 10 && day >= 5 && day <= 14) out.ldxgda = 15;
  } else {
    if (!s.era_read && !s.have_reference) {
      const int32_t err = ldxstdref(s);
      if (err) return err;
    }
    int32_t era = s.era_read ? s.era : s.ref_era;
    s.glo->lxgloerr = 0;
    if (!lxeu2g(s.h, &out, &in, &era, s.glo)) {
      return conversion_error(s, LDXE_FROM_CALENDAR);
    }
    // A day beyond the calendar's month lands in the next month.
    ldxg back{};
    if (to_calendar(s, out, &back) != 0 || back.ldxgmo != in.ldxgmo || back.ldxgda != in.ldxgda) {
      return LDXE_DAY_OF_MONTH;
    }
    // A calendar whose months are the Gregorian ones hands a day past the
    // month's end back unchanged, so the round trip above cannot see it.
    if (out.ldxgda == 0 || out.ldxgda > ldx_month_days(out.ldxgye, out.ldxgmo)) {
      return LDXE_DAY_OF_MONTH;
    }
  }
  if (s.weekday != 0 &&
      ldxdow(s.ctx, ldxctj(s.ctx, out.ldxgye, out.ldxgmo, out.ldxgda)) != s.weekday) {
    return LDXE_WEEKDAY_MISMATCH;
  }
  if (defaulted) {
    uint32_t bits = 0;
    if (!fixed_day) {
      if (s.year == LDXP_UNSET) bits |= LDXSD_YEAR;
      if (!month_read) bits |= LDXSD_MONTH;
      if (s.day == 0) bits |= LDXSD_DAY;
    }
    if (hour == LDXP_UNSET) bits |= LDXSD_HOUR;
    if (minute == LDXP_UNSET) bits |= LDXSD_MINUTE;
    if (second == LDXP_UNSET) bits |= LDXSD_SECOND;
    *defaulted = bits;
  }
  *date = out;
  return 0;
}

// The items of one pass, then the assembly.
int32_t run_pass(ldxps& s, const uint8_t* format, ldxg* date, uint32_t* defaulted) {
  const uint8_t* f = format;
  while (f[0] != LDXF_END) {
    if (f[0] == LDXF_FX) {
      s.ctx->ldxxfx = !s.ctx->ldxxfx;
      f += 2;
      continue;
    }
    s.skipped = s.ctx->ldxxfx ? 0 : skip_blanks(s);
    if (s.at == s.end) {
      if (!(s.mode & LDXS_LENIENT)) return LDXE_ENDED;
      if (!ldxstdotf(f)) return kEnded;
      break;
    }
    const int32_t err = ldxpv(s, &f);
    if (err) return err;
  }
  if (!s.ctx->ldxxfx) skip_blanks(s);
  if (s.at != s.end) return LDXE_LEFT_OVER;
  return assemble(s, date, defaulted);
}

}  // namespace

bool ldxstdotf(const uint8_t* format) {
  // 0: no time element yet; 1: after HH, HH12, HH24 or SSSSS; 2: after MI;
  // 3: after SS.
  int state = 0;
  for (const uint8_t* p = format; p[0] != LDXF_END; p += ldxf_item_size(p)) {
    switch (p[0]) {
      case LDXF_FX:
      case LDXF_AM:
      case LDXF_AMD:
        continue;
      case LDXF_HH:
      case LDXF_HH24:
      case LDXF_SSSSS:
        if (state != 0) return false;
        state = 1;
        continue;
      case LDXF_MI:
        if (state > 1) return false;
        state = 2;
        continue;
      case LDXF_SS:
        if (state > 2) return false;
        state = 3;
        continue;
      default:
        if (p[0] > LDXF_LITERAL) continue;
        return false;
    }
  }
  return true;
}

int32_t ldxstdref(ldxps& s) {
  if (s.have_reference) return 0;
  ldxg ref{};
  if (s.reference) {
    ref = *s.reference;
  } else {
    int32_t ms = 0;
    sldxgd(s.ctx, &ref, &ms);
  }
  ldxg c{};
  int32_t era = -1;
  s.glo->lxgloerr = 0;
  if (!lxeg2u(s.h, &c, &ref, &era, s.glo)) {
    ldxerr(s.ctx, conversion_error(s, LDXE_TO_CALENDAR));
  }
  s.ref_year = c.ldxgye;
  s.ref_month = c.ldxgmo;
  s.ref_era = era;
  s.have_reference = true;
  return 0;
}

int32_t ldxstdyfr(ldxps& s, const uint8_t* format, const uint8_t* from, const uint8_t* to,
                  size_t count, ldxg* date, uint32_t* defaulted) {
  const size_t size = ldxf_compiled_size(format);
  if (size == 0) return kFailed;
  uint8_t copy[LDXF_MAX_COMPILED + 1];
  memcpy(copy, format, size);
  for (uint8_t* p = copy; p[0] != LDXF_END; p += ldxf_item_size(p)) {
    for (size_t i = 0; i < count; ++i) {
      if (p[0] != from[i]) continue;
      p[0] = to[i];
      const uint32_t mode = (s.mode | LDXS_REPLACED) & ~static_cast<uint32_t>(LDXS_RETURN);
      return ldxstdnew(s.ctx, date, s.reference, s.text, s.length, copy, mode, defaulted) == 0
                 ? 0
                 : kFailed;
    }
  }
  return kFailed;
}

extern "C" {

int32_t ldxstdnew(ldxx* ctx, ldxg* date, const ldxg* reference, const uint8_t* text,
                  size_t length, const uint8_t* format, uint32_t mode, uint32_t* defaulted) {
  int opened = 0;
  format = ldxf_begin(ctx, format, &opened);
  ldxps s;
  start_pass(s, ctx, reference, text, length, mode);
  int32_t err = run_pass(s, format, date, defaulted);
  ctx->ldxxfx = 0;
  if (err != 0 && (mode & LDXS_LENIENT)) {
    if (mode & LDXS_REPLACED) {
      err = kFailed;
    } else if (err == kEnded) {
      static constexpr uint8_t from[] = {LDXF_YYYY}, to[] = {LDXF_YY};
      err = ldxstdyfr(s, format, from, to, 1, date, defaulted);
    } else {
      static constexpr uint8_t from[] = {LDXF_YY, LDXF_RR}, to[] = {LDXF_YYYY, LDXF_RRRR};
      err = ldxstdyfr(s, format, from, to, 2, date, defaulted);
    }
  }
  ldxlxt(ctx, opened);
  if (err == 0) return 0;
  if (mode & LDXS_LENIENT) return kFailed;
  if (mode & LDXS_RETURN) {
    ctx->ldxxgptr->lxgloerr = 0;
    return err;
  }
  ldxerr(ctx, err);
}

void ldxstd(ldxx* ctx, ldxg* date, const ldxg* reference, const uint8_t* text, size_t length,
            const uint8_t* format) {
  int opened = 0;
  format = ldxf_begin(ctx, format, &opened);
  const int32_t strict = ldxstdnew(ctx, date, reference, text, length, format, LDXS_RETURN, nullptr);
  if (strict != 0 &&
      ldxstdnew(ctx, date, reference, text, length, format, LDXS_LENIENT, nullptr) == kFailed) {
    ldxerr(ctx, strict);
  }
  ldxlxt(ctx, opened);
}

}  // extern "C"
