// Reading the input for one item of a compiled input format: numbers with
// their widths and ranges, names of the language or of its calendar, Roman
// months, eras, the dotted designators, and the literals between elements
// with their strict and lenient rules.
#include <string.h>

#include "datatypes/dates/date_language.h"
#include "datatypes/dates/date_parse.h"
#include "nls/calendars/calendars.h"
#include "nls/sorts/linguistic_compare.h"
#include "nls/text/numeric_text.h"

namespace {

// Bytes left to read.
uint32_t left(const ldxps& s) { return static_cast<uint32_t>(s.end - s.at); }

bool lenient(const ldxps& s) { return (s.mode & LDXS_LENIENT) != 0; }

bool year_element(uint8_t code) {
  switch (code) {
    case LDXF_Y:
    case LDXF_YY:
    case LDXF_YYY:
    case LDXF_YYYY:
    case LDXF_RR:
    case LDXF_RRRR:
      return true;
    default:
      return false;
  }
}

bool signed_element(uint8_t code) {
  return code == LDXF_SCC || code == LDXF_SYYYY || code == LDXF_SYCYYY;
}

// A cursor over the rest of the input.
void open_input(const ldxps& s, lxstp* c) {
  lxmcpen(s.at, left(s), c, s.h, s.glo);
}

// Moves the input to where a cursor over it stands.
void take_cursor(ldxps& s, const lxstp& c) { s.at = c.lxstpcur.lxstpcon; }

// A number: an optional sign, then at most the element's width of digits
// (one less for signed elements), group separators allowed where the
// element groups. Checks the width rules and the element's range.
int32_t read_number(ldxps& s, uint8_t code, uint8_t modifier, int32_t* value) {
  const ldxfcde& d = ldxfcd[code];
  const bool is_signed = (d.ldxfcflg & LDXFC_SIGNED) != 0;
  const bool groups = (d.ldxfcflg & LDXFC_GROUPS) != 0;
  const uint32_t width = (d.ldxfcflg & LDXFC_WIDTH) - (is_signed ? 1u : 0u);
  bool negative = false;
  if (s.at < s.end && (*s.at == s.ab.minus || *s.at == s.ab.plus)) {
    negative = *s.at == s.ab.minus;
    ++s.at;
  }
  int64_t v = 0;
  uint32_t digits = 0;
  uint32_t taken = 0;
  while (s.at < s.end && taken < width) {
    const uint8_t c = *s.at;
    if (s.ab.digit(c)) {
      v = v * 10 + s.ab.digit_value(c);
      ++digits;
    } else if (!(groups && digits > 0 && c == s.h->lxhndgrp)) {
      break;
    }
    ++s.at;
    ++taken;
  }
  if (digits == 0) {
    // A year without digits is never retried.
    if (year_element(code)) ldxerr(s.ctx, LDXE_RANGE);
    return LDXE_DIGIT;
  }
  if (taken != width) {
    if (s.ctx->ldxxfx && (modifier & LDXFM_FILL)) return LDXE_WIDTH;
    if (lenient(s) && s.adjacent && !(code == LDXF_RRRR && taken == 2)) return LDXE_WIDTH;
  }
  if (negative) v = -v;
  if (v < d.ldxfclo || v > d.ldxfchi) return d.ldxfcerr;
  *value = static_cast<int32_t>(v);
  return 0;
}

// A name of the language among items lo..hi (the longest that matches);
// its position in the range, or -1.
int32_t read_item(ldxps& s, int lo, int hi) {
  lxstp c;
  open_input(s, &c);
  const int item = lxlfndl(&c, left(s), lo, hi, s.glo);
  if (item == LXNOITEM) return -1;
  take_cursor(s, c);
  return item - lo;
}

// A month or era name of the handle's calendar recognised at the input
// (calendar information item `item`): the month number or era index, or -1.
int32_t recognise(ldxps& s, int item) {
  lxstp c;
  open_input(s, &c);
  lxeinf req{};
  req.lxeinflen = static_cast<uint16_t>(left(s) < 0xFFFFu ? left(s) : 0xFFFEu);
  req.lxeinfctx = s.glo;
  req.lxeinfarg.lxeinfcur = &c;
  if (!lxeifnd(s.h, &req, item)) return -1;
  take_cursor(s, c);
  return req.lxeinfres.lxeinfval;
}

// MONTH or MON: the month number, or the month's range error.
int32_t read_month_name(ldxps& s, uint8_t code) {
  const bool full = code == LDXF_MONTH;
  int32_t month = -1;
  if (s.h->lxhndcdx != 0) {
    month = recognise(s, full ? LXEI_FIND_MONTH_FULL : LXEI_FIND_MONTH_SHORT);
  } else {
    const int32_t n = full ? read_item(s, LXMON_1, LXMON_12) : read_item(s, LXABM_1, LXABM_12);
    month = n < 0 ? -1 : n + 1;
  }
  if (month < 1) return ldxfcd[code].ldxfcerr;
  s.month = month;
  return 0;
}

// A.M./P.M. and A.D./B.C. from the dotted table of the American language,
// whatever their case: 0 or 1, or -1.
int32_t read_dotted(ldxps& s, bool meridian) {
  static constexpr uint8_t kMeridians[] = {1, 3};  // A.M., P.M.
  static constexpr uint8_t kEras[] = {0, 2};       // A.D., B.C.
  if (left(s) < 4) return -1;
  for (uint8_t i : meridian ? kMeridians : kEras) {
    const ldxpdt& d = s.ab.dotted[i];
    uint32_t k = 0;
    while (k < 4 && s.ab.to_upper(s.at[k]) == static_cast<uint8_t>(d.ldxpdtxt[k])) ++k;
    if (k == 4) {
      s.at += 4;
      return d.ldxpdval;
    }
  }
  return -1;
}

// An era name of the handle's calendar: E the abbreviation, EE the name.
int32_t read_era(ldxps& s, uint8_t code) {
  if (s.h->lxhndcdx == 0) return LDXE_GREGORIAN_ERA;
  const int32_t era = recognise(s, code == LDXF_E ? LXEI_FIND_ERA_ABBR : LXEI_FIND_ERA_NAME);
  if (era < 0) return LDXE_ERA;
  s.era = era;
  s.era_read = true;
  return 0;
}

// Stores a number read for an element.
void store(ldxps& s, uint8_t code, int32_t v) {
  switch (code) {
    case LDXF_Y: s.year = v; s.year_kind = LDXPY_LAST1; return;
    case LDXF_YY: s.year = v; s.year_kind = LDXPY_LAST2; return;
    case LDXF_YYY: s.year = v; s.year_kind = LDXPY_LAST3; return;
    case LDXF_YYYY:
    case LDXF_YCYYY:
    case LDXF_SYYYY:
    case LDXF_SYCYYY: s.year = v; s.year_kind = LDXPY_FULL; return;
    case LDXF_RR: s.year = v; s.year_kind = LDXPY_ROUND; return;
    case LDXF_RRRR: s.year = v; s.year_kind = v < 100 ? LDXPY_ROUND : LDXPY_FULL; return;
    case LDXF_MM: s.month = v; return;
    case LDXF_DD: s.day = v; return;
    case LDXF_DDD: s.day_of_year = v; return;
    case LDXF_D: s.weekday = v; return;
    case LDXF_HH:
    case LDXF_HH24: s.hour = v; return;
    case LDXF_MI: s.minute = v; return;
    case LDXF_SS: s.second = v; return;
    case LDXF_SSSSS: s.seconds_of_day = v; return;
    case LDXF_J: s.julian = v; return;
    default: return;  // read and ignored
  }
}

// Passes over up to `count` characters other than letters and digits;
// returns how many.
uint32_t pass_punctuation(ldxps& s, uint32_t count) {
  uint32_t passed = 0;
  while (passed < count && s.at < s.end && !s.ab.alnum(*s.at)) {
    s.at += ldxp_char_len(s, s.at);
    ++passed;
  }
  return passed;
}

// 1 when the input at the cursor starts with the literal, ignoring case.
bool literal_matches(ldxps& s, const uint8_t* text, uint32_t len) {
  if (left(s) < len) return false;
  lxstp c;
  open_input(s, &c);
  return lxicmi(&c, len, text, len, s.glo) == 0;
}

// A literal item; `next` is the item after it.
int32_t read_literal(ldxps& s, const uint8_t* item, const uint8_t* next) {
  const uint32_t len = item[0] - LDXF_LITERAL;
  const uint8_t kind = item[1];
  const uint8_t* text = item + 2;
  const uint8_t* before = s.at;
  if (s.ctx->ldxxfx || kind == LDXFL_QUOTED) {
    if (!literal_matches(s, text, len)) return LDXE_LITERAL_MISMATCH;
    s.at += len;
    return 0;
  }
  // Fractional seconds: a period and a digit after SS or SSSSS.
  if ((s.last_code == LDXF_SS || s.last_code == LDXF_SSSSS) && left(s) >= 2 &&
      *s.at == s.ab.period && s.ab.digit(s.at[1])) {
    for (uint32_t i = 0; i < len && s.at < s.end; ++i) s.at += ldxp_char_len(s, s.at);
    return 0;
  }
  // Before a signed element, a minus sign belongs to it.
  if (signed_element(next[0]) && left(s) >= 2 && *s.at == s.ab.minus && s.ab.digit(s.at[1])) {
    if (s.skipped >= len) return 0;
    if (len - s.skipped == 1) {
      s.at += 1;
      return 0;
    }
    return LDXE_LITERAL_MISMATCH;
  }
  if (kind == LDXFL_BLANKS && s.skipped > 0 && s.at < s.end &&
      (*s.at == s.ab.percent || *s.at == s.ab.underscore)) {
    return LDXE_LITERAL_MISMATCH;
  }
  const uint32_t passed = pass_punctuation(s, len);
  if (!lenient(s) && passed < len && s.at < s.end) {
    // A letter or digit stands where the separator should.
    const bool blanks_stand_for_it =
        passed == 0 && s.skipped > 0 && (kind != LDXFL_PUNCT || s.skipped >= len);
    if (!blanks_stand_for_it) {
      s.at = before;
      return LDXE_LITERAL_MISMATCH;
    }
  }
  return 0;
}

}  // namespace

uint32_t ldxp_char_len(const ldxps& s, const uint8_t* p) {
  const lxhnd* h = s.h;
  if (h->lxhndmax <= 1) return 1;
  const uint32_t rest = static_cast<uint32_t>(s.end - p);
  if (h->lxhndflg & LXHND_SHIFT) {
    if (*p != h->lxhndsho) return 1;
    uint32_t n = 1;
    while (n < rest && p[n] != h->lxhndshi) ++n;
    return n < rest ? n + 1 : n;
  }
  lxstp c;
  lxmcpen(p, rest, &c, h, s.glo);
  const uint32_t n = lxmfwdx(&c, s.glo);
  return n == 0 ? 1 : n;
}

int32_t ldxpvmfr(ldxps& s, uint8_t as_code) {
  s.month_retry = false;
  const uint8_t* start = s.at;
  const int32_t err = read_month_name(s, as_code);
  if (err) s.at = start;
  return err;
}

int32_t ldxpvan(ldxps& s, uint8_t code, uint8_t modifier) {
  const ldxfcde& d = ldxfcd[code];
  switch (code) {
    case LDXF_MONTH:
    case LDXF_MON: {
      // A lenient pass tries MON as MONTH first, and MONTH again as MON.
      if (lenient(s) && s.month_retry && code == LDXF_MON && ldxpvmfr(s, LDXF_MONTH) == 0) {
        return 0;
      }
      const int32_t err = read_month_name(s, code);
      if (err && lenient(s) && s.month_retry && code == LDXF_MONTH) return ldxpvmfr(s, LDXF_MON);
      return err;
    }
    case LDXF_DAY:
    case LDXF_DY: {
      const int32_t n = code == LDXF_DAY ? read_item(s, LXDAY_1, LXDAY_7)
                                         : read_item(s, LXABD_1, LXABD_7);
      if (n < 0) return d.ldxfcerr;
      const int32_t first = ldx_week_start(s.ctx);
      s.weekday = ((n - first) % 7 + 7) % 7 + 1;
      return 0;
    }
    case LDXF_AM:
    case LDXF_AMD:
    case LDXF_AD:
    case LDXF_ADD: {
      const bool meridian = code == LDXF_AM || code == LDXF_AMD;
      int32_t v = -1;
      if ((code == LDXF_AMD || code == LDXF_ADD) && (s.h->lxhndflg & LXHND_AMERICANDATE)) {
        v = read_dotted(s, meridian);
      } else {
        v = meridian ? read_item(s, LXAM, LXPM) : read_item(s, LXAD, LXBC);
      }
      if (v < 0) return d.ldxfcerr;
      if (meridian) {
        s.meridian = v;
      } else {
        s.bc = v;
      }
      return 0;
    }
    case LDXF_RM: {
      lxstp c;
      open_input(s, &c);
      const uint32_t month = lxtrmm(&c, left(s), s.glo);
      if (month == 0) return d.ldxfcerr;
      take_cursor(s, c);
      s.month = static_cast<int32_t>(month);
      return 0;
    }
    case LDXF_E:
    case LDXF_EE:
      return read_era(s, code);
    default: {
      const uint8_t* start = s.at;
      int32_t v = 0;
      const int32_t err = read_number(s, code, modifier, &v);
      if (err == LDXE_DIGIT && code == LDXF_MM && lenient(s) && s.month_retry) {
        s.at = start;
        if (ldxpvmfr(s, LDXF_MONTH) == 0 || ldxpvmfr(s, LDXF_MON) == 0) return 0;
      }
      if (err) return err;
      store(s, code, v);
      return 0;
    }
  }
}

int32_t ldxpv(ldxps& s, const uint8_t** format) {
  const uint8_t* item = *format;
  const uint8_t* next = item + ldxf_item_size(item);
  *format = next;
  if (item[0] > LDXF_LITERAL) {
    const uint8_t* before = s.at;
    const int32_t err = read_literal(s, item, next);
    if (s.at != before || s.skipped > 0) s.adjacent = false;
    return err;
  }
  if (s.skipped > 0) s.adjacent = false;
  const int32_t err = ldxpvan(s, item[0], item[1]);
  if (err) return err;
  s.last_code = item[0];
  s.adjacent = true;
  return 0;
}
