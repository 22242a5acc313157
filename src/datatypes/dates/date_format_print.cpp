// Writing a date as text under a compiled format, in the language of the
// context's handle: names of months and days, meridian and era designators,
// spelled numbers and ordinal suffixes come from the globalization layer,
// and the date is first converted to the language's calendar.
#include <stdlib.h>
#include <string.h>

#include "datatypes/dates/date_format.h"
#include "datatypes/dates/date_format_internal.h"
#include "nls/calendars/calendars.h"
#include "nls/sorts/linguistic_compare.h"
#include "nls/text/counted_strings.h"
#include "nls/text/cursor_strings.h"
#include "nls/text/numeric_text.h"
#include "nls/text/spelled_numbers.h"

namespace {

// Room for a spelled number or year, an ordinal suffix, a calendar's month
// name and an era name.
constexpr size_t kSpelledMax = 160;
constexpr size_t kSuffixRoom = 5;   // at most 4 bytes and its end
constexpr size_t kMonthName = 31;   // at most 30 bytes (full), 15 (short)
constexpr size_t kMonthShort = 16;
constexpr size_t kEraName = 31;     // at most 30 bytes (full), 15 (short)
constexpr size_t kEraShort = 16;
constexpr uint32_t kRomanPad = 4;
constexpr uint32_t kPadMax = 255;

// A globalization status to the date error it stands for.
int32_t mapped(uint32_t status) {
  static constexpr struct {
    uint32_t status;
    int32_t error;
  } map[] = {{6, 1801}, {9, 1858}, {12, 1843}, {82, 1839}, {83, 1843},
             {84, 1841}, {85, 1863}, {89, 1865}};
  for (const auto& m : map) {
    if (m.status == status) return m.error;
  }
  return LDXE_NLS;
}

// The state of one ldxdts call.
struct printer {
  ldxx* ctx;
  const lxhnd* h;
  lxglo* glo;
  ldxfab ab;
  lxstp out;     // the output cursor
  ldxg g;        // the date passed in (Gregorian)
  ldxg c;        // the date in the language's calendar
  int32_t era;   // its era, -1 for none
  int32_t jul;   // g's day number

  [[noreturn]] void fail(int32_t error) { ldxerr(ctx, error); }
  [[noreturn]] void fail_status() { fail(mapped(glo->lxgloerr)); }
  uint32_t left() const {
    return out.lxstpsiz - static_cast<uint32_t>(out.lxstpcur.lxstpvar - out.lxstpbeg.lxstpvar);
  }

  // A single-byte character, after the shift-in a shifted output needs.
  void put_char(uint8_t b) {
    if (lxmpuc(&out, b, glo) == 0) fail(LDXE_ROOM);
  }

  // Bytes copied as they stand; a shift-state output follows their shift
  // bytes.
  void put_raw(const uint8_t* text, size_t len) {
    if (len > left()) fail(LDXE_ROOM);
    memcpy(out.lxstpcur.lxstpvar, text, len);
    out.lxstpcur.lxstpvar += len;
    if (!out.lxstpshf) return;
    for (size_t i = 0; i < len; ++i) {
      if (text[i] == h->lxhndsho) out.lxstpsts = 1;
      if (text[i] == h->lxhndshi) out.lxstpsts = 0;
    }
  }

  // A text of the handle's set copied under the element's case rule. A
  // text that does not fit raises 1801 unless it may be cut.
  void put_text(const uint8_t* text, size_t len, uint8_t modifier, bool may_cut) {
    if (len == 0) return;
    lxstp src;
    lxmcpen(text, static_cast<uint32_t>(len), &src, h, glo);
    const uint32_t room = left();
    if (modifier & LDXFM_UPPER) {
      lxicpu(&out, room, &src, static_cast<uint32_t>(len), glo);
    } else if (modifier & LDXFM_CAPITAL) {
      lxicpc(&out, room, &src, static_cast<uint32_t>(len), glo);
    } else {
      lxicop(&out, room, &src, static_cast<uint32_t>(len), glo);
    }
    lxmskps(&src, glo);
    const size_t taken = static_cast<size_t>(src.lxstpcur.lxstpcon - text);
    if (taken < len && !may_cut) fail(LDXE_ROOM);
  }

  // A name, padded with blanks to `pad` display columns in fill mode.
  void put_name(const uint8_t* text, size_t len, uint8_t modifier, uint32_t pad) {
    if (!(modifier & LDXFM_FILL) || pad == 0) {
      put_text(text, len, modifier, true);
      return;
    }
    const uint32_t columns = lxndisp(text, static_cast<uint32_t>(len), h, glo);
    const uint32_t blanks = columns < pad ? pad - columns : 0;
    if (pad > kPadMax || len + blanks > kPadMax) fail(LDXE_ROOM);
    put_text(text, len, modifier, false);
    for (uint32_t i = 0; i < blanks; ++i) put_char(ab.blank);
  }

  // A globalization item's text as a name.
  void put_item(int item, uint8_t modifier, uint32_t pad) {
    char text[LXHI_WORK_SIZE];
    lxhlinfo(h, item, text, sizeof text, glo);
    if (glo->lxgloerr != 0) fail_status();
    put_name(reinterpret_cast<const uint8_t*>(text), strlen(text), modifier, pad);
  }

  // The display width of the language's longest name of a kind.
  uint32_t longest(int item) {
    const int32_t n = lxhninfo(h, item, glo);
    if (n < 0) fail(LDXE_NLS);
    return static_cast<uint32_t>(n);
  }
  int32_t day_of_year() { return jul - ldxctj(ctx, g.ldxgye, 1, 1) + 1; }

  void put_number(int32_t value, uint8_t code, uint8_t modifier);
  void put_element(uint8_t code, uint8_t modifier);
  void put_calendar_text(int item, int32_t arg, size_t size, uint8_t modifier, uint32_t pad);
  void put_dotted(uint8_t code, int32_t value, uint8_t modifier);
};

// Decimal digits of a magnitude.
uint32_t digits_of(int64_t v) {
  uint32_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

void printer::put_number(int32_t value, uint8_t code, uint8_t modifier) {
  const uint8_t flags = ldxfcd[code].ldxfcflg;
  const bool is_signed = (flags & LDXFC_SIGNED) != 0;
  uint32_t width = flags & LDXFC_WIDTH;
  if (is_signed && value >= 0) {
    put_char(ab.blank);
    --width;
  }
  if (!is_signed) value = abs(value);
  const int32_t magnitude = abs(value);
  if (modifier & LDXFM_SP) {
    if (value < 0) put_char(ab.minus);
    uint8_t words[kSpelledMax];
    const uint32_t how = (modifier & LDXFM_TH) ? LXSPL_ORDINAL : 0u;
    const uint8_t* end = lxspln(h, magnitude, words, sizeof words, how, glo);
    if (!end) fail(LDXE_ROOM);
    put_text(words, static_cast<size_t>(end - words), modifier, false);
    return;
  }
  const bool groups = (flags & LDXFC_GROUPS) != 0;
  const uint32_t needed = digits_of(magnitude) + (value < 0 ? 1 : 0) +
                          (groups ? (digits_of(magnitude) - 1) / 3 : 0);
  const uint32_t field = (modifier & LDXFM_FILL) && needed <= width ? width : 0;
  lxi42b(&out, left(), value, field, groups ? 1 : 0, glo);
  if (glo->lxgloerr != 0) fail_status();
  if (modifier & LDXFM_TH) {
    uint8_t suffix[kSuffixRoom];
    const uint8_t* end = lxsplth(h, magnitude, suffix, sizeof suffix, glo);
    if (end) put_text(suffix, static_cast<size_t>(end - suffix), modifier, false);
  }
}

// A month or era name of a non-Gregorian calendar.
void printer::put_calendar_text(int item, int32_t arg, size_t size, uint8_t modifier,
                                uint32_t pad) {
  uint8_t text[kMonthName];
  lxeinf req{};
  req.lxeinflen = static_cast<uint16_t>(size);
  req.lxeinfctx = glo;
  req.lxeinfarg.lxeinfnum = arg;
  req.lxeinfres.lxeinfbuf = text;
  glo->lxgloerr = 0;
  if (!lxeifnd(h, &req, item)) {
    const bool era = item == LXEI_ERA_ABBR || item == LXEI_ERA_NAME;
    fail(era && glo->lxgloerr == 0 ? LDXE_ERA : mapped(glo->lxgloerr));
  }
  put_name(text, req.lxeinflen, modifier, pad);
}

// A.M., P.M., A.D. and B.C.: in the American language from the dotted
// table, in lower case before the case rule; elsewhere as AM/PM, AD/BC.
void printer::put_dotted(uint8_t code, int32_t value, uint8_t modifier) {
  const bool meridian = code == LDXF_AMD;
  if (!(h->lxhndflg & LXHND_AMERICANDATE)) {
    put_item((meridian ? LXAM : LXAD) + value, modifier, 0);
    return;
  }
  const ldxpdt& d = ab.dotted[meridian ? (value ? 3 : 1) : (value ? 2 : 0)];
  uint8_t text[4];
  for (size_t i = 0; i < sizeof text; ++i) {
    const uint8_t b = static_cast<uint8_t>(d.ldxpdtxt[i]);
    text[i] = ab.upper(b) ? static_cast<uint8_t>(ab.ascii ? b + 0x20 : b - 0x40) : b;
  }
  if (left() < sizeof text) fail(LDXE_ROOM);
  put_text(text, sizeof text, modifier, false);
}

void printer::put_element(uint8_t code, uint8_t modifier) {
  const ldxim& t = g.ldxgtim;
  const int32_t year = c.ldxgye;
  const bool gregorian = h->lxhndcdx == 0;
  switch (code) {
    case LDXF_CC:
    case LDXF_SCC: {
      const int32_t y = g.ldxgye;
      put_number(y >= 1 ? (y - 1) / 100 + 1 : -1 - (-1 - y) / 100, code, modifier);
      return;
    }
    case LDXF_Y: put_number(year % 10, code, modifier); return;
    case LDXF_YY:
    case LDXF_RR: put_number(year % 100, code, modifier); return;
    case LDXF_YYY: put_number(year % 1000, code, modifier); return;
    case LDXF_YYYY:
    case LDXF_YCYYY:
    case LDXF_SYYYY:
    case LDXF_SYCYYY:
    case LDXF_RRRR: put_number(year, code, modifier); return;
    case LDXF_I: put_number(ldxisy(ctx, &c) % 10, code, modifier); return;
    case LDXF_IY: put_number(ldxisy(ctx, &c) % 100, code, modifier); return;
    case LDXF_IYY: put_number(ldxisy(ctx, &c) % 1000, code, modifier); return;
    case LDXF_IYYY: put_number(ldxisy(ctx, &c), code, modifier); return;
    case LDXF_YEAR:
    case LDXF_SYEAR: {
      if (code == LDXF_SYEAR) put_char(year < 0 ? ab.minus : ab.blank);
      uint8_t words[kSpelledMax];
      const uint8_t* end = lxsply(h, abs(year), words, sizeof words, glo);
      if (!end) fail(LDXE_ROOM);
      put_text(words, static_cast<size_t>(end - words), modifier, true);
      return;
    }
    case LDXF_Q: put_number((c.ldxgmo + 2) / 3, code, modifier); return;
    case LDXF_MM: put_number(c.ldxgmo, code, modifier); return;
    case LDXF_IW: put_number(ldxisw(ctx, &g), code, modifier); return;
    case LDXF_WW: put_number((day_of_year() + 6) / 7, code, modifier); return;
    case LDXF_W: put_number((c.ldxgda + 6) / 7, code, modifier); return;
    case LDXF_D: put_number(ldxdow(ctx, jul), code, modifier); return;
    case LDXF_DD: put_number(c.ldxgda, code, modifier); return;
    case LDXF_DDD: put_number(day_of_year(), code, modifier); return;
    case LDXF_HH24: put_number(t.ldximhh, code, modifier); return;
    case LDXF_HH: {
      const int32_t hour = t.ldximhh % 12;
      put_number(hour == 0 ? 12 : hour, code, modifier);
      return;
    }
    case LDXF_MI: put_number(t.ldximmm, code, modifier); return;
    case LDXF_SS: put_number(t.ldximss, code, modifier); return;
    case LDXF_SSSSS:
      put_number((t.ldximhh * 60 + t.ldximmm) * 60 + t.ldximss, code, modifier);
      return;
    case LDXF_J: put_number(jul, code, modifier); return;
    case LDXF_MONTH:
    case LDXF_MON: {
      const bool full = code == LDXF_MONTH;
      const uint32_t pad = longest(full ? LXMAFM : LXMAAM);
      if (gregorian) {
        put_item((full ? LXMON_1 : LXABM_1) + c.ldxgmo - 1, modifier, pad);
      } else {
        put_calendar_text(full ? LXEI_MONTH_FULL : LXEI_MONTH_SHORT, c.ldxgmo,
                          full ? kMonthName : kMonthShort, modifier, pad);
      }
      return;
    }
    case LDXF_DAY:
    case LDXF_DY: {
      const bool full = code == LDXF_DAY;
      int32_t weekday = (jul - LDX_SUNDAY_DAY) % 7;
      if (weekday < 0) weekday += 7;
      const uint32_t pad = longest(full ? LXMAFD : LXMAAD);
      put_item((full ? LXDAY_1 : LXABD_1) + weekday, modifier, pad);
      return;
    }
    case LDXF_AM: put_item(t.ldximhh < 12 ? LXAM : LXPM, modifier, 0); return;
    case LDXF_AD: put_item(year >= 0 ? LXAD : LXBC, modifier, 0); return;
    case LDXF_AMD: put_dotted(code, t.ldximhh < 12 ? 0 : 1, modifier); return;
    case LDXF_ADD: put_dotted(code, year >= 0 ? 0 : 1, modifier); return;
    case LDXF_RM: {
      uint8_t roman[kRomanPad + 1];
      const uint32_t n = lxtnum(c.ldxgmo, roman, sizeof roman, LXNT_STYLE_ROMAN, h, glo);
      if (n == 0) fail_status();
      put_name(roman, n, modifier, kRomanPad);
      return;
    }
    case LDXF_E:
    case LDXF_EE:
      if (gregorian) fail(LDXE_GREGORIAN_ERA);
      put_calendar_text(code == LDXF_E ? LXEI_ERA_ABBR : LXEI_ERA_NAME, era,
                        code == LDXF_E ? kEraShort : kEraName, modifier, 0);
      return;
    default:  // FX writes nothing
      return;
  }
}

}  // namespace

extern "C" int32_t ldxdts(ldxx* ctx, uint8_t* output, uint16_t size, const ldxg* date,
                          const uint8_t* format) {
  int opened = 0;
  format = ldxf_begin(ctx, format, &opened);
  printer p{ctx, ctx->ldxxenv, ctx->ldxxgptr, ldxf_alphabet(ctx), {}, *date, {}, -1, 0};
  p.jul = ldxctj(ctx, date->ldxgye, date->ldxgmo, date->ldxgda);
  p.glo->lxgloerr = 0;
  if (!lxeg2u(p.h, &p.c, &p.g, &p.era, p.glo)) {
    p.fail(p.glo->lxgloerr == 0 ? LDXE_NLS : mapped(p.glo->lxgloerr));
  }
  lxmopen(output, size, &p.out, p.h, p.glo, LXSTP_WRITE);
  for (const uint8_t* item = format; item[0] != LDXF_END; item += ldxf_item_size(item)) {
    if (item[0] > LDXF_LITERAL) {
      p.put_raw(item + 2, item[0] - LDXF_LITERAL);
    } else if (item[0] < LDXF_LITERAL) {
      p.put_element(item[0], item[1]);
    }
  }
  if (p.out.lxstpshf && p.out.lxstpsts) {
    if (p.left() == 0) p.fail(LDXE_ROOM);
    *p.out.lxstpcur.lxstpvar++ = p.h->lxhndshi;
    p.out.lxstpsts = 0;
  }
  const uint32_t written = size - p.left();
  if (p.left() > 0) output[written] = 0;
  ldxlxt(ctx, opened);
  return static_cast<int32_t>(written);
}
