// Internal to the date formats: the invariant characters of the handle's
// alphabet (ASCII-based or EBCDIC) that formats and date texts are read
// with, and walking the items of a compiled form.
#ifndef MORVEX_DATATYPES_DATE_FORMAT_INTERNAL_H
#define MORVEX_DATATYPES_DATE_FORMAT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/dates/date_format.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_handle.h"

// The characters a format or a date text is read with. Letters and digits
// are the invariant ones of the alphabet: a letter outside A-Z (an accented
// one, or a multi-byte character) counts as punctuation.
struct ldxfab {
  bool ascii;
  const ldxfdn* names;     // ldxfda or ldxfde
  const ldxfdn* suffixes;  // ldxfdx or ldxfdy
  const ldxpdt* dotted;    // ldxpaa or ldxpae
  uint8_t quote, bar, blank, minus, plus, period, comma, percent, underscore;

  bool upper(uint8_t c) const {
    if (ascii) return c >= 'A' && c <= 'Z';
    return (c >= 0xC1 && c <= 0xC9) || (c >= 0xD1 && c <= 0xD9) || (c >= 0xE2 && c <= 0xE9);
  }
  bool lower(uint8_t c) const {
    if (ascii) return c >= 'a' && c <= 'z';
    return (c >= 0x81 && c <= 0x89) || (c >= 0x91 && c <= 0x99) || (c >= 0xA2 && c <= 0xA9);
  }
  bool letter(uint8_t c) const { return upper(c) || lower(c); }
  bool digit(uint8_t c) const { return ascii ? c >= '0' && c <= '9' : c >= 0xF0 && c <= 0xF9; }
  bool alnum(uint8_t c) const { return letter(c) || digit(c); }
  int digit_value(uint8_t c) const { return c - (ascii ? '0' : 0xF0); }
  uint8_t digit_char(int d) const { return static_cast<uint8_t>((ascii ? '0' : 0xF0) + d); }
  // Upper case of a letter (lower-case letters sit 0x20 above in ASCII,
  // 0x40 below in EBCDIC); any other byte unchanged.
  uint8_t to_upper(uint8_t c) const {
    if (!lower(c)) return c;
    return static_cast<uint8_t>(ascii ? c - 0x20 : c + 0x40);
  }
  // 0..25 for an upper-case letter.
  int letter_number(uint8_t c) const {
    if (ascii) return c - 'A';
    if (c <= 0xC9) return c - 0xC1;
    if (c <= 0xD9) return 9 + (c - 0xD1);
    return 18 + (c - 0xE2);
  }
};

// The alphabet of the context's handle; ASCII without a handle.
inline ldxfab ldxf_alphabet(const ldxx* ctx) {
  const bool ascii = !ctx->ldxxenv || (ctx->ldxxenv->lxhndflg & LXHND_ASCII) != 0;
  if (ascii) {
    return {true, ldxfda, ldxfdx, ldxpaa, '"', '|', ' ', '-', '+', '.', ',', '%', '_'};
  }
  return {false, ldxfde, ldxfdy, ldxpae, 0x7F, 0x6A, 0x40, 0x60, 0x4E, 0x4B, 0x6B, 0x6C, 0x6D};
}

// Bytes of the item at p (code, modifier and a literal's text).
inline size_t ldxf_item_size(const uint8_t* p) {
  return p[0] > LDXF_LITERAL ? 2u + (p[0] - LDXF_LITERAL) : 2u;
}

// Bytes of a compiled form up to and including its end item; 0 when no
// end item lies within the largest compiled form.
inline size_t ldxf_compiled_size(const uint8_t* format) {
  size_t at = 0;
  while (at + 2 <= LDXF_MAX_COMPILED + 1) {
    if (format[at] == LDXF_END) return at + 2;
    at += ldxf_item_size(format + at);
  }
  return 0;
}

// The shift bytes of the handle's set, when it is a shift-state set.
inline bool ldxf_shift_set(const ldxx* ctx) {
  return ctx->ldxxenv && (ctx->ldxxenv->lxhndflg & LXHND_SHIFT) != 0;
}

// Starts a service that prints or reads under a compiled form: opens the
// globalization layer (*opened says whether this call did) and gives the
// form to use, the one passed or the language's default (read again when
// the handle says it holds one). Without a language handle nothing can be
// named: 600.
const uint8_t* ldxf_begin(ldxx* ctx, const uint8_t* format, int* opened);

#endif  // MORVEX_DATATYPES_DATE_FORMAT_INTERNAL_H
