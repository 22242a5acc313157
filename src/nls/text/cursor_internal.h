// Helpers of the cursor services: where a cursor is, how many bytes remain,
// the length and bytes of the character at it, and its character set.
// Internal to the cursor and cursor-string services.
#ifndef MORVEX_NLS_CURSOR_INTERNAL_H
#define MORVEX_NLS_CURSOR_INTERNAL_H

#include <stdint.h>

#include "nls/charsets/charset_codepoints.h"
#include "nls/charsets/charset_object.h"
#include "nls/text/string_cursor.h"

// Most bytes of one character.
constexpr unsigned kLxmCharMax = 4;

// The character-set object of a handle (the built-in ASCII set when the
// handle's set cannot be had, so that walks still see one-byte characters).
const uint8_t* lxmhcs(const lxhnd* h, lxglo* ctx);
inline const uint8_t* lxmcs(const lxstp* c, lxglo* ctx) { return lxmhcs(c->lxstplid, ctx); }
// The class table the handle names in the set (its fixed place when the
// handle's position does not lie inside the object).
const uint8_t* lxmclasstab(const lxhnd* h, const uint8_t* cs);

inline uint16_t lxmclass(const uint8_t* classtab, uint8_t b) { return lxrd2(classtab + 2u * b); }

// The byte b below 0x80, which the class table makes a whole character,
// upper-cased into out (room for kLxmCharMax) as the cursor's services
// upper-case that one-byte character: the bytes written. The set's
// upper-case form of a letter may be longer than one byte.
inline unsigned lxmasciiupper(const uint8_t* cs, const uint8_t* classtab, uint8_t b, uint8_t* out) {
  if ((lxmclass(classtab, b) & LXCC_LOWER) != 0) return lxwcput(out, lxcswup(cs, b));
  out[0] = b;
  return 1;
}

// The bytes at the cursor (the services use the writable member only).
inline const uint8_t* lxmat(const lxstp* c) { return c->lxstpcur.lxstpvar; }

// Offset of the cursor from the buffer start, and the bytes left.
inline uint32_t lxmpos(const lxstp* c) {
  return static_cast<uint32_t>(c->lxstpcur.lxstpvar - c->lxstpbeg.lxstpvar);
}
inline uint32_t lxmleft(const lxstp* c) {
  uint32_t pos = lxmpos(c);
  return pos < c->lxstpsiz ? c->lxstpsiz - pos : 0;
}

// A shift byte of the cursor's set.
inline bool lxmisshift(const lxstp* c, uint8_t b) {
  return c->lxstpshf && (b == c->lxstplid->lxhndshi || b == c->lxstplid->lxhndsho);
}
// Takes the shift byte b: shift-out enters multi-byte mode.
inline void lxmtakeshift(lxstp* c, uint8_t b) {
  c->lxstpsts = b == c->lxstplid->lxhndsho ? 1 : 0;
}

// Length of the character whose first byte is at p, avail bytes (at least
// 1) being there, in a set without shift states: in a UTF-8 set (utf8) the
// well-formed form or the maximal subpart of an ill-formed one, as the
// decoder reads it, so that no NUL or byte beyond the form is taken in;
// else its first byte's class. A result above avail means the character
// does not end within the bytes there.
inline unsigned lxmclenat(bool utf8, const uint8_t* classtab, const uint8_t* p, uint32_t avail) {
  if (utf8 && p[0] >= 0x80) return lxcsutf8len(p, avail);
  return (lxmclass(classtab, p[0]) & LXCC_FOLLOW) + 1u;
}

// Length of the character at the cursor (at most kLxmCharMax).
unsigned lxmclen(const lxstp* c, const uint8_t* classtab);
// Copies the bytes of the character at the cursor that lie in the buffer
// into out, zero-filling the rest of its kLxmCharMax bytes; returns the
// character's length.
unsigned lxmbytes(const lxstp* c, const uint8_t* classtab, uint8_t* out);
// True when the character at the cursor lies whole in the buffer.
inline bool lxmwhole(const lxstp* c, unsigned len) { return lxmleft(c) >= len; }
// Display width of a character (1 or 2).
unsigned lxmwidth(const lxstp* c, const uint8_t* cs, const uint8_t* bytes, unsigned len);
// Class word of a character.
uint16_t lxmcword(const uint8_t* cs, const uint8_t* classtab, const uint8_t* bytes, unsigned len);

#endif  // MORVEX_NLS_CURSOR_INTERNAL_H
