// Classifying and comparing the character at a cursor, and the same class
// and case questions on a wide character with a handle.
#include <string.h>

#include "nls/text/cursor_internal.h"

namespace {

// The class word of the character at the cursor.
uint16_t class_at(const lxstp* c, lxglo* ctx) {
  const uint8_t* cs = lxmcs(c, ctx);
  const uint8_t* classtab = lxmclasstab(c->lxstplid, cs);
  uint8_t bytes[kLxmCharMax];
  // lxmbytes returns the character's full length even when the buffer ends inside it; the bytes
  // that are not there read as zero, so a cut character is classified on a zero-filled form.
  unsigned len = lxmbytes(c, classtab, bytes);
  return lxmcword(cs, classtab, bytes, len);
}

// The class word of a wide character: through the first-byte table below
// 0x100, else from the class tree on its bytes.
uint16_t class_of(lxwchar w, const lxhnd* h, lxglo* ctx) {
  const uint8_t* cs = lxmhcs(h, ctx);
  const uint8_t* classtab = lxmclasstab(h, cs);
  // Must come before the tree lookup: a value below 0x100 is one byte and indexes the table
  // directly, so the cast loses nothing.
  if (w < 0x100) return lxmclass(classtab, static_cast<uint8_t>(w));
  // lxcsgmc is given no length, so the bytes that lxwcput leaves unwritten have to be zero.
  uint8_t bytes[kLxmCharMax] = {};
  lxwcput(bytes, w);
  return lxcsgmc(cs, bytes);
}

}  // namespace

extern "C" {

// The result is the masked class bits, not 0 or 1; callers may test it only for non-zero.
uint32_t lxmalpx(const lxstp* c, lxglo* ctx) { return class_at(c, ctx) & LXCC_LETTER; }
uint32_t lxmdigx(const lxstp* c, lxglo* ctx) { return class_at(c, ctx) & LXCC_DIGIT; }
uint32_t lxmspax(const lxstp* c, lxglo* ctx) { return class_at(c, ctx) & LXCC_SPACE; }
uint32_t lxmlowx(const lxstp* c, lxglo* ctx) { return class_at(c, ctx) & LXCC_LOWER; }
uint32_t lxmuppx(const lxstp* c, lxglo* ctx) { return class_at(c, ctx) & LXCC_UPPER; }
uint32_t lxmalnx(const lxstp* c, lxglo* ctx) { return class_at(c, ctx) & LXCC_ALNUM; }
uint32_t lxmprix(const lxstp* c, lxglo* ctx) { return class_at(c, ctx) & LXCC_PRINT; }

uint32_t lxmblax(const lxstp* c, lxglo* ctx) {
  uint16_t cls = class_at(c, ctx);
  // Both bits are required, so a space character that does not print gives 0.
  return (cls & LXCC_SPACE) && (cls & LXCC_PRINT) ? 1 : 0;
}

uint32_t lxmdspx(const lxstp* c, lxglo* ctx) {
  const uint8_t* cs = lxmcs(c, ctx);
  uint8_t bytes[kLxmCharMax];
  unsigned len = lxmbytes(c, lxmclasstab(c->lxstplid, cs), bytes);
  return lxmwidth(c, cs, bytes, len);
}

int lxmctex(const lxstp* c, uint8_t byte, lxglo* ctx) {
  const uint8_t* cs = lxmcs(c, ctx);
  uint8_t equivalent[kLxmCharMax];
  unsigned n = lxcss2m(cs, equivalent, byte);
  if (n == 0) return 0;
  uint8_t bytes[kLxmCharMax];
  unsigned len = lxmbytes(c, lxmclasstab(c->lxstplid, cs), bytes);
  // The wholeness test matters because lxmbytes zero-fills: a character cut by the buffer end
  // could otherwise equal an equivalent that ends in a zero byte.
  return len == n && lxmwhole(c, len) && memcmp(bytes, equivalent, n) == 0 ? 1 : 0;
}

// Length decides before any byte value: the two-byte 0x81 0x40 is greater than the one-byte 0xFE.
// At equal length the first differing byte gives the sign, so 0x41 against 0x43 returns -2. Each
// cursor is measured with its own handle's class table, and the bytes are compared without
// conversion.
int lxmcmp(const lxstp* c1, const lxstp* c2, lxglo* ctx) {
  uint8_t b1[kLxmCharMax], b2[kLxmCharMax];
  unsigned l1 = lxmbytes(c1, lxmclasstab(c1->lxstplid, lxmcs(c1, ctx)), b1);
  unsigned l2 = lxmbytes(c2, lxmclasstab(c2->lxstplid, lxmcs(c2, ctx)), b2);
  if (l1 != l2) return l1 > l2 ? 1 : -1;
  for (unsigned i = 0; i < l1; ++i) {
    if (b1[i] != b2[i]) return static_cast<int>(b1[i]) - static_cast<int>(b2[i]);
  }
  return 0;
}

int lxmbeqx(const lxstp* c1, const lxstp* c2, lxglo* ctx) {
  return lxmcmp(c1, c2, ctx) == 0 ? 1 : 0;
}

// Passes n characters on a copy, so the caller's cursor stays put, then tests whether the next one
// is the single byte given. lxglobrd receives the bytes passed.
int lxmnceq(const lxstp* c, uint32_t n, uint8_t byte, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  // The walk stops at a NUL byte and, for text that is not NUL-terminated,
  // at the end of the cursor's buffer.
  lxstp walk = *c;
  const uint8_t* classtab = lxmclasstab(c->lxstplid, lxmcs(c, ctx));
  uint32_t passed = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (lxmleft(&walk) == 0) {
      ctx->lxglobrd = passed;
      return 0;
    }
    if (*lxmat(&walk) == 0) {
      // The NUL is counted here: with "ab" and n = 5, two characters pass and lxglobrd becomes 3.
      ctx->lxglobrd = passed + 1;
      return 0;
    }
    uint32_t step = walk.lxstpsin ? 1 : lxmfwtx(&walk, classtab);
    if (walk.lxstpsin) ++walk.lxstpcur.lxstpvar;
    // A step of 0 makes no progress, so the walk ends with no match.
    if (step == 0) {
      ctx->lxglobrd = passed;
      return 0;
    }
    passed += step;
  }
  ctx->lxglobrd = passed;
  // The room is checked first so that nothing is read at the buffer end. The length test keeps the
  // first byte of a multi-byte character from matching.
  return lxmleft(&walk) > 0 && lxmclen(&walk, classtab) == 1 && *lxmat(&walk) == byte ? 1 : 0;
}

uint32_t lxwalpx(lxwchar w, const lxhnd* h, lxglo* ctx) { return class_of(w, h, ctx) & LXCC_LETTER; }
uint32_t lxwdigx(lxwchar w, const lxhnd* h, lxglo* ctx) { return class_of(w, h, ctx) & LXCC_DIGIT; }
uint32_t lxwlowx(lxwchar w, const lxhnd* h, lxglo* ctx) { return class_of(w, h, ctx) & LXCC_LOWER; }
uint32_t lxwspax(lxwchar w, const lxhnd* h, lxglo* ctx) { return class_of(w, h, ctx) & LXCC_SPACE; }
uint32_t lxwuppx(lxwchar w, const lxhnd* h, lxglo* ctx) { return class_of(w, h, ctx) & LXCC_UPPER; }

lxwchar lxwc2ux(lxwchar w, const lxhnd* h, lxglo* ctx) { return lxcswup(lxmhcs(h, ctx), w); }
lxwchar lxwc2lx(lxwchar w, const lxhnd* h, lxglo* ctx) { return lxcswlo(lxmhcs(h, ctx), w); }

int lxwctex(lxwchar w, uint8_t byte, const lxhnd* h, lxglo* ctx) {
  // The byte itself matches here without consulting the set, whereas lxmctex accepts only the
  // set's equivalent.
  if (w == byte) return 1;
  uint8_t equivalent[kLxmCharMax];
  unsigned n = lxcss2m(lxmhcs(h, ctx), equivalent, byte);
  return n != 0 && lxwcpack(equivalent, n) == w ? 1 : 0;
}

int lxwcicx(lxwchar w1, lxwchar w2, const lxhnd* h, lxglo* ctx) {
  const uint8_t* cs = lxmhcs(h, ctx);
  auto upper = [&](lxwchar w) -> lxwchar {
    // The range test guards the cast, which would turn 0x141 into 0x41.
    if ((h->lxhndflg & LXHND_SINGLE) && w < 0x100) return lxcsupper(cs, static_cast<uint8_t>(w));
    return lxcswup(cs, w);
  };
  lxwchar u1 = upper(w1), u2 = upper(w2);
  // The order is that of the upper-case values: in an ASCII-based set 'a' sorts before 'B', as
  // 0x41 is below 0x42.
  return u1 == u2 ? 0 : (u1 < u2 ? -1 : 1);
}

}  // extern "C"
