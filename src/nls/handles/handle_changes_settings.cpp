// Parsing a settings text of keyword = value pairs into the settings record
// (lxhcnv). Keywords are matched ignoring case; a value is a word, or a
// quoted text in which two apostrophes stand for one. Every value is
// gathered into a work buffer of LXHC_VALUE_MAX bytes, and a value that
// does not fit is refused: such texts come from the database server and
// may be of any length.
#include <ctype.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "nls/calendars/calendars.h"
#include "nls/handles/handle_changes_internal.h"
#include "nls/handles/handle_items_internal.h"
#include "nls/boot/nls_objects.h"

namespace {

constexpr lxpartrec keyword(const char* word, uint32_t bit) {
  lxpartrec r{};
  uint32_t n = 0;
  while (word[n] != '\0') {
    r.lxprtkwd[n] = word[n];
    ++n;
  }
  for (uint32_t i = n; i + 1 < sizeof r.lxprtkwd; ++i) r.lxprtkwd[i] = ' ';
  r.lxprtlen = n;
  r.lxprtbit = bit;
  return r;
}

// Selection bits of the keywords.
enum : uint32_t {
  kSort = 0x1,
  kCurrency = 0x2,
  kIsoCurrency = 0x4,
  kDateLanguage = 0x8,
  kNumeric = 0x10,
  kLanguage = 0x20,
  kTerritory = 0x40,
  kMonetary = 0x80,
  kListSeparator = 0x100,
  kDebit = 0x200,
  kCredit = 0x400,
  kCalendar = 0x800,
};

// A gathered value.
struct value {
  uint8_t bytes[LXHC_VALUE_MAX];
  size_t len;
};

const uint8_t* at(const char* text, size_t pos) {
  return reinterpret_cast<const uint8_t*>(text) + pos;
}

void skip_blanks(const char* text, size_t len, size_t* pos) {
  while (*pos < len && isspace(static_cast<unsigned char>(text[*pos]))) ++*pos;
}

const lxpartrec* find_keyword(const char* text, size_t len, size_t pos, uint32_t mask) {
  for (const lxpartrec& k : lxpart) {
    if (!(k.lxprtbit & mask) || k.lxprtlen >= len - pos) continue;
    if (lcmlcomp(text + pos, k.lxprtkwd, k.lxprtlen) == 0) return &k;
  }
  return nullptr;
}

bool append(value* v, const uint8_t* bytes, size_t n) {
  if (n > sizeof v->bytes - v->len) return false;  // longer than the work buffer
  memcpy(v->bytes + v->len, bytes, n);
  v->len += n;
  return true;
}

bool at_end(const lxstp& c) { return c.lxstpcur.lxstpvar >= c.lxstpbeg.lxstpvar + c.lxstpsiz; }

// A single-byte character `b` at the cursor.
bool is_byte(const lxstp& c, uint8_t b, lxglo* ctx) {
  return !at_end(c) && *c.lxstpcur.lxstpvar == b && lxhcsinglechar(&c, ctx);
}

// Gathers the value that starts at *pos (white space before it skipped by
// characters of the handle's set) and moves *pos past it. False for an
// unquoted value holding an apostrophe, a character cut by the end of the
// text, or a value longer than the work buffer.
bool gather(const lxhnd* h, const char* text, size_t len, size_t* pos, value* v, lxglo* ctx) {
  v->len = 0;
  lxstp c;
  lxmcpen(at(text, *pos), static_cast<uint32_t>(len - *pos), &c, h, ctx);
  while (!at_end(c) && lxmspax(&c, ctx)) {
    if (lxmfwdx(&c, ctx) == 0) return false;
  }
  const uint8_t so = h->lxhndsho, si = h->lxhndshi;
  if (c.lxstpshf && c.lxstpsts && !append(v, &so, 1)) return false;
  const bool quoted = is_byte(c, '\'', ctx);
  if (quoted) ++c.lxstpcur.lxstpvar;
  while (!at_end(c)) {
    if (quoted && is_byte(c, '\'', ctx)) {
      const uint8_t* next = c.lxstpcur.lxstpvar + 1;
      const bool doubled = next < c.lxstpbeg.lxstpvar + c.lxstpsiz && *next == '\'';
      c.lxstpcur.lxstpvar += doubled ? 2 : 1;
      if (!doubled) break;
      if (!append(v, next, 1)) return false;
      continue;
    }
    if (!quoted) {
      if (is_byte(c, '\'', ctx)) return false;
      if (lxmspax(&c, ctx)) break;
    }
    const uint8_t* start = c.lxstpcur.lxstpvar;
    if (lxmfwdx(&c, ctx) == 0) return false;
    if (!append(v, start, static_cast<size_t>(c.lxstpcur.lxstpvar - start))) return false;
  }
  if (c.lxstpshf && c.lxstpsts && !append(v, &si, 1)) return false;
  *pos = static_cast<size_t>(c.lxstpcur.lxstpvar - at(text, 0));
  return true;
}

// Copies whole characters of at most max bytes into a NUL-terminated field.
uint32_t copy_text(const lxhnd* h, const value& v, uint8_t* field, size_t max, lxglo* ctx) {
  size_t n = lxhicopy(field, max, v.bytes, v.len, h, ctx);
  field[n] = 0;
  return static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(field), max));
}

const char* name(const value& v) { return reinterpret_cast<const char*>(v.bytes); }

// Records one setting; false when its value is not usable.
bool record(const lxhnd* h, uint32_t bit, const value& v, lxitem* rec, lxglo* ctx) {
  void** table = ctx->lxgloobl;
  int notfound = 0;
  switch (bit) {
    case kSort:
      rec->lxitmbsr = 1;
      rec->lxitmvsr = lxpsget(name(v), v.len, table, 0, &notfound);
      return !notfound;
    case kCurrency:
      rec->lxitmbcr = 1;
      rec->lxitmlcr = copy_text(h, v, rec->lxitmvcr, sizeof rec->lxitmvcr - 1, ctx);
      rec->lxitmchr = h->lxhndchi;
      return true;
    case kIsoCurrency:
      rec->lxitmbic = 1;
      rec->lxitmvic = lxptget(name(v), v.len, table, h->lxhnddlt, &notfound);
      if (notfound || !lxdgetobj(rec->lxitmvic, LXOT_TERRITORY, ctx)) return false;
      rec->lxitmcit = 0;
      return true;
    case kDateLanguage:
      rec->lxitmbln = 1;
      rec->lxitmvln = lxplget(name(v), v.len, table, &notfound);
      if (notfound || !lxdgetobj(rec->lxitmvln, LXOT_LANGUAGE, ctx)) return false;
      rec->lxitmcdt = 0;
      return true;
    case kNumeric:
    case kMonetary:
      if (v.len < 2 || v.bytes[0] == v.bytes[1]) return false;
      if (bit == kNumeric) {
        rec->lxitmbnm = 1;
        memcpy(rec->lxitmvnm, v.bytes, 2);
      } else {
        rec->lxitmbmo = 1;
        memcpy(rec->lxitmvmo, v.bytes, 2);
      }
      rec->lxitmchr = h->lxhndchi;
      return true;
    case kLanguage:
      rec->lxitmbla = 1;
      rec->lxitmvla = lxplget(name(v), v.len, table, &notfound);
      return !notfound;
    case kTerritory:
      rec->lxitmbte = 1;
      rec->lxitmvte = lxptget(name(v), v.len, table, h->lxhnddlt, &notfound);
      return !notfound;
    case kListSeparator:
      if (v.len != 1) return false;
      rec->lxitmbls = 1;
      rec->lxitmchr = h->lxhndchi;
      rec->lxitmvls = v.bytes[0];
      return true;
    case kDebit:
      rec->lxitmbdb = 1;
      rec->lxitmldb = copy_text(h, v, rec->lxitmvdb, sizeof rec->lxitmvdb - 1, ctx);
      rec->lxitmchr = h->lxhndchi;
      return true;
    case kCredit:
      rec->lxitmbcd = 1;
      rec->lxitmlcd = copy_text(h, v, rec->lxitmvcd, sizeof rec->lxitmvcd - 1, ctx);
      rec->lxitmchr = h->lxhndchi;
      return true;
    case kCalendar: {
      rec->lxitmbca = 1;
      const int32_t number = lxedget(name(v), v.len < 30 ? v.len : 30, &notfound);
      rec->lxitmvca = static_cast<uint16_t>(number);
      return !notfound;
    }
    default:
      return false;
  }
}

}  // namespace

extern "C" {

const lxpartrec lxpart[LXPART_COUNT] = {
    keyword("nls_sort", kSort),
    keyword("nls_currency", kCurrency),
    keyword("nls_iso_currency", kIsoCurrency),
    keyword("nls_date_language", kDateLanguage),
    keyword("nls_numeric_characters", kNumeric),
    keyword("nls_language", kLanguage),
    keyword("nls_territory", kTerritory),
    keyword("nls_monetary_characters", kMonetary),
    keyword("nls_list_separator", kListSeparator),
    keyword("nls_debit", kDebit),
    keyword("nls_credit", kCredit),
    keyword("nls_calendar", kCalendar),
    lxpartrec{},
};

int lxhcnv(const lxhnd* h, const char* text, size_t len, uint32_t mask, lxitem* rec,
           lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (!rec) {
    ctx->lxgloerr = LXHC_E_SETTINGS;
    return 0;
  }
  memset(rec, 0, sizeof *rec);
  bool ok = h && text && ctx->lxgloobl && ctx->lxgloobl[0];
  if (ok && len == LXHN_NUL_TERMINATED) len = strnlen(text, LXHN_NUL_TERMINATED);
  size_t pos = 0;
  uint32_t seen = 0;
  while (ok) {
    skip_blanks(text, len, &pos);
    if (pos >= len || tolower(static_cast<unsigned char>(text[pos])) != 'n') break;
    const lxpartrec* k = find_keyword(text, len, pos, mask);
    if (!k) break;
    pos += k->lxprtlen;
    skip_blanks(text, len, &pos);
    if (pos + 1 >= len || text[pos] != '=') break;
    ++pos;
    value v;
    if (!gather(h, text, len, &pos, &v, ctx) || v.len == 0) break;
    if ((seen & k->lxprtbit) || !record(h, k->lxprtbit, v, rec, ctx)) break;
    seen |= k->lxprtbit;
    ctx->lxgloerr = LXE_OK;  // a copy that cut a symbol is not an error
    if (pos >= len) {
      rec->lxitmval = 1;
      return 1;
    }
  }
  if (ctx->lxgloerr == LXE_OK) ctx->lxgloerr = LXHC_E_SETTINGS;
  rec->lxitmval = 0;
  return 0;
}

}  // extern "C"
