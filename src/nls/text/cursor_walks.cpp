// Measuring, skipping, padding, searching and prefix matching through
// cursors. Walks stop at the end of the cursor's buffer as well as where
// they are told to (a NUL byte, a byte or character count).
#include <string.h>

#include "nls/text/cursor_internal.h"
#include "nls/text/cursor_strings.h"

namespace {

// Walks characters with lxmfwtx, which moves a cursor and returns the bytes passed, and adds those
// steps up as lengths or offsets. Functions that must leave the caller's position alone work on a
// struct copy, or save one and assign it back. The copy also keeps the shift state, so position
// and mode are restored together. Class tables come from the cursor's own handle and set unless
// lxipfx is given one.
const uint8_t* classes_of(const lxstp* c, lxglo* ctx) {
  return lxmclasstab(c->lxstplid, lxmcs(c, ctx));
}

// Lower-case form of the character at a cursor.
lxwchar lower_at(const lxstp* c, lxglo* ctx) {
  if (c->lxstpsin) return lxcslower(lxmcs(c, ctx), *lxmat(c));
  return lxm2wlx(c, ctx);
}

}  // namespace

extern "C" {

uint32_t lxibyte(const lxstp* c, uint32_t n, lxglo* ctx) {
  lxstp walk = *c;
  const uint8_t* classtab = classes_of(c, ctx);
  uint32_t count = 0;
  // The limit n counts characters while the result counts bytes: three 2-byte characters with n =
  // 2 give 4. The bytes-left test comes first so that the NUL test never reads past the buffer.
  for (uint32_t i = 0; i < n && lxmleft(&walk) > 0 && *lxmat(&walk) != 0; ++i) {
    if (walk.lxstpsin) {
      ++walk.lxstpcur.lxstpvar;
      ++count;
    } else {
      count += lxmfwtx(&walk, classtab);
    }
  }
  ctx->lxglobrd = count;
  return count;
}

uint32_t lxiskip(lxstp* c, uint32_t n, lxglo* ctx) {
  const uint8_t* classtab = classes_of(c, ctx);
  uint32_t passed = 0;
  while (lxmleft(c) > 0 && *lxmat(c) != 0) {
    lxstp before = *c;
    uint32_t step = lxmfwtx(c, classtab);
    // The step is known only after the cursor has moved, so an overshoot is undone from the copy.
    // With n = 3 and two 2-byte characters, the second would make 4, so the cursor goes back and 2
    // is returned.
    if (step == 0 || passed + step > n) {
      *c = before;
      break;
    }
    passed += step;
  }
  ctx->lxglobrd = passed;
  return passed;
}

uint32_t lxiskcx(lxstp* c, uint32_t n, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (n == 0) return 0;
  lxstp walk = *c;
  const uint8_t* classtab = classes_of(c, ctx);
  uint32_t passed = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // There is no NUL test here, unlike in lxibyte and lxiskip: only the buffer's end or a zero
    // step stops the count early.
    uint32_t step = lxmleft(&walk) > 0 ? lxmfwtx(&walk, classtab) : 0;
    if (step == 0) {
      ctx->lxgloerr = LXSTR_E_SHORT;
      return 0;
    }
    passed += step;
  }
  *c = walk;
  return passed;
}

uint32_t lxipdc(lxstp* c, uint32_t total, uint8_t fill, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobwr = 0;
  const uint32_t pos = lxmpos(c);
  if (pos > total) {
    ctx->lxgloerr = LXSTR_E_ROOM;
    return 0;
  }
  // Padding stops at the end of the buffer.
  uint32_t end = total;
  if (end > c->lxstpsiz) {
    // The end never falls below pos, so the subtraction below cannot wrap. With pos 5, total 20
    // and size 12, 7 bytes are still written although the status is LXSTR_E_ROOM.
    end = c->lxstpsiz > pos ? c->lxstpsiz : pos;
    ctx->lxgloerr = LXSTR_E_ROOM;
  }
  uint32_t free = end - pos;
  if (free == 0) return 0;
  uint32_t written = 0;
  if (c->lxstpshf && c->lxstpsts) {
    // The shift-in is written only if at least one fill byte fits after it; otherwise cursor and
    // mode stay as they are.
    if (free < 2) return 0;
    *c->lxstpcur.lxstpvar++ = c->lxstplid->lxhndshi;
    c->lxstpsts = 0;
    --free;
    written = 1;
  }
  memset(c->lxstpcur.lxstpvar, fill, free);
  c->lxstpcur.lxstpvar += free;
  written += free;
  ctx->lxglobwr = written;
  return written;
}

int32_t lxisch(lxstp* c, uint32_t n, const lxstp* ch, lxglo* ctx) {
  const lxstp start = *c;
  const uint8_t* classtab = classes_of(c, ctx);
  uint32_t offset = 0;
  while (offset < n && lxmleft(c) > 0) {
    unsigned len = lxmclen(c, classtab);
    // A character must lie wholly within both n and the buffer before it is compared. This test
    // precedes the NUL check, so a search for NUL itself can match the terminator.
    if (offset + len <= n && lxmwhole(c, len) && lxmcmp(c, ch, ctx) == 0) {
      ctx->lxglobrd = offset + len;
      return static_cast<int32_t>(offset);
    }
    if (*lxmat(c) == 0) break;  // the string ended before the character
    uint32_t step = lxmfwtx(c, classtab);
    if (step == 0) break;
    offset += step;
  }
  ctx->lxglobrd = offset;
  *c = start;
  return -1;
}

// The text is walked on a copy, but the caller's prefix cursor itself advances and is not put
// back. An empty prefix returns 0, the same as a mismatch.
uint32_t lxipfx(const lxstp* c, lxstp* prefix, const uint8_t* classtab, lxglo* ctx) {
  lxstp text = *c;
  const uint8_t* text_classes = classtab ? classtab : classes_of(c, ctx);
  const uint8_t* prefix_classes = classtab ? classtab : classes_of(prefix, ctx);
  uint32_t matched = 0;
  for (;;) {
    if (lxmleft(prefix) == 0 || *lxmat(prefix) == 0) return matched;
    if (lxmleft(&text) == 0 || *lxmat(&text) == 0) return 0;
    if (lower_at(&text, ctx) != lower_at(prefix, ctx)) return 0;
    if (lxmfwtx(&text, text_classes) == 0 || lxmfwtx(prefix, prefix_classes) == 0) return 0;
    ++matched;
  }
}

}  // extern "C"
