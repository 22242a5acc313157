// Numbers in text under a language handle: signed decimal integers read at
// a cursor (32-bit and 16-bit ranges), numbers written as lower-case Roman
// numerals, and Roman month numbers (I..XII) recognised at a cursor. ASCII
// and EBCDIC character sets are told apart by lxhasc.
#ifndef MORVEX_NLS_NUMERIC_TEXT_H
#define MORVEX_NLS_NUMERIC_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses.
enum {
  LXNT_E_ROOM = 6,      // no room for the numeral
  LXNT_E_NODIGIT = 9,   // no digit where the number starts
  LXNT_E_RANGE = 10,    // the value is out of range
  LXNT_E_STYLE = 11,    // an unknown numeral style
  LXNT_E_NOMONTH = 12,  // no Roman month at the cursor
};

// The one numeral style of lxtnum.
#define LXNT_STYLE_ROMAN 1

// Reads an optionally signed decimal integer of at most maxdigits digits
// (skipping one group separator after a digit when allowed). Status 0, 9
// or 10 (then 0 is returned); ctx->lxglobrd = bytes consumed, by which the
// cursor advances.
int32_t lxt24s(lxstp* c, uint32_t maxdigits, int groups, lxglo* ctx);
int16_t lxt2ws(lxstp* c, uint32_t maxdigits, int groups, lxglo* ctx);
// Writes number (1..3999) as a lower-case Roman numeral into buf (no
// terminator); returns the bytes written, or 0 with status 10, 6 or 11.
uint32_t lxtnum(int32_t number, uint8_t* buf, size_t size, int style, const lxhnd* h, lxglo* ctx);
// The Roman month (1..12) at the cursor within `avail` bytes, in either
// case; 0 with status 12 when none. ctx->lxglobrd = its length, by which
// the cursor advances.
uint32_t lxtrmm(lxstp* c, uint32_t avail, lxglo* ctx);
// 0 when each of the first len characters of text equals the character of
// `lower` or of `upper` at that position, else 1.
int lxtrmmc(const uint8_t* text, const uint8_t* lower, const uint8_t* upper, size_t len);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_NUMERIC_TEXT_H
