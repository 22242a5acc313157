// Reading the character at a cursor as a wide value, writing characters at
// a cursor, and copying one character between cursors. A shift-state
// destination receives the shift byte that enters the mode a character
// needs before the character; the shift byte counts against the room, and
// nothing at all is written when the whole does not fit.
#include <string.h>

#include "nls/text/cursor_internal.h"

namespace {

// Writes n bytes at a writing cursor and advances it (room checked by the
// caller).
void put(lxstp* c, const uint8_t* bytes, unsigned n) {
  memcpy(c->lxstpcur.lxstpvar, bytes, n);
  c->lxstpcur.lxstpvar += n;
}

void put_byte(lxstp* c, uint8_t b) { put(c, &b, 1); }

// The shift byte the destination needs before a character of mode `want`
// (0 when none), for a shift-state destination.
unsigned shift_needed(const lxstp* dst, int32_t want, uint8_t* shift) {
  if (!dst->lxstpshf || dst->lxstpsts == want) return 0;
  *shift = want ? dst->lxstplid->lxhndsho : dst->lxstplid->lxhndshi;
  return 1;
}

// Takes the shift bytes that follow in the source; returns their number.
uint32_t absorb_shifts(lxstp* src) {
  uint32_t taken = 0;
  while (src->lxstpshf && lxmleft(src) > 0 && lxmisshift(src, *lxmat(src))) {
    lxmtakeshift(src, *lxmat(src));
    ++src->lxstpcur.lxstpvar;
    ++taken;
  }
  return taken;
}

// Copies the character at src to dst (with the shift byte it needs) when
// both the source holds it whole and the destination has room; returns the
// bytes written, 0 when nothing was copied. *len receives its length.
uint32_t copy_one(lxstp* dst, const lxstp* src, unsigned* len, lxglo* ctx) {
  const uint8_t* classtab = lxmclasstab(src->lxstplid, lxmcs(src, ctx));
  *len = lxmclen(src, classtab);
  if (!lxmwhole(src, *len)) return 0;
  uint8_t shift = 0;
  unsigned s = shift_needed(dst, src->lxstpsts, &shift);
  if (lxmleft(dst) < s + *len) return 0;
  if (s) {
    put_byte(dst, shift);
    dst->lxstpsts = src->lxstpsts;
  }
  put(dst, lxmat(src), *len);
  return s + *len;
}

}  // namespace

extern "C" {

lxwchar lxmc2wx(const lxstp* c, lxglo* ctx) {
  uint8_t bytes[kLxmCharMax];
  unsigned len = lxmbytes(c, lxmclasstab(c->lxstplid, lxmcs(c, ctx)), bytes);
  uint32_t left = lxmleft(c);
  return lxwcpack(bytes, len < left ? len : left);
}

uint8_t lxmtos(const lxstp* c, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  const uint8_t* cs = lxmcs(c, ctx);
  uint8_t bytes[kLxmCharMax];
  unsigned len = lxmbytes(c, lxmclasstab(c->lxstplid, cs), bytes);
  if (!c->lxstpsin && len > 1) {
    ctx->lxglobrd = len;
    return lxcsm2s(cs, bytes, len);
  }
  ctx->lxglobrd = 1;
  return bytes[0];
}

lxwchar lxm2wlx(const lxstp* c, lxglo* ctx) {
  const uint8_t* cs = lxmcs(c, ctx);
  uint8_t bytes[kLxmCharMax];
  unsigned len = lxmbytes(c, lxmclasstab(c->lxstplid, cs), bytes);
  return lxcswlo(cs, len > 1 ? lxmc2wx(c, ctx) : bytes[0]);
}

lxwchar lxm2wux(const lxstp* c, lxglo* ctx) {
  const uint8_t* cs = lxmcs(c, ctx);
  uint8_t bytes[kLxmCharMax];
  unsigned len = lxmbytes(c, lxmclasstab(c->lxstplid, cs), bytes);
  return lxcswup(cs, len > 1 ? lxmc2wx(c, ctx) : bytes[0]);
}

uint32_t lxmpuc(lxstp* c, uint8_t byte, lxglo* /*ctx*/) {
  uint8_t shift = 0;
  unsigned s = shift_needed(c, 0, &shift);
  if (lxmleft(c) < s + 1u) return 0;
  if (s) {
    put_byte(c, shift);
    c->lxstpsts = 0;
  }
  put_byte(c, byte);
  return s + 1;
}

uint32_t lxwc2mx(lxwchar w, lxstp* c, lxglo* ctx) {
  const unsigned n = lxwclen(w);
  if (n == 1) return lxmpuc(c, static_cast<uint8_t>(w), ctx);
  uint8_t bytes[kLxmCharMax];
  lxwcput(bytes, w);
  uint8_t shift = 0;
  unsigned s = shift_needed(c, 1, &shift);
  if (lxmleft(c) < s + n) return 0;
  if (s) {
    put_byte(c, shift);
    c->lxstpsts = 1;
  }
  put(c, bytes, n);
  return s + n;
}

uint32_t lxmcpcx(lxstp* dst, lxstp* src, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  unsigned len = 0;
  uint32_t written = copy_one(dst, src, &len, ctx);
  if (written == 0) return 0;
  src->lxstpcur.lxstpvar += len;
  ctx->lxglobrd = len + absorb_shifts(src);
  return written;
}

uint32_t lxmcpnx(lxstp* dst, const lxstp* src, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  unsigned len = 0;
  return copy_one(dst, src, &len, ctx);
}

uint32_t lxmcpu(lxstp* dst, lxstp* src, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  const uint8_t* cs = lxmcs(src, ctx);
  const unsigned len = lxmclen(src, lxmclasstab(src->lxstplid, cs));
  if (!lxmwhole(src, len)) return 0;
  lxwchar upper = src->lxstpsin ? lxcsupper(cs, *lxmat(src)) : lxm2wux(src, ctx);
  uint32_t written = 0;
  if (dst->lxstpsin) {
    if (lxmleft(dst) < 1) return 0;
    put_byte(dst, static_cast<uint8_t>(upper));
    written = 1;
  } else {
    written = lxwc2mx(upper, dst, ctx);
    if (written == 0) return 0;
  }
  src->lxstpcur.lxstpvar += len;
  ctx->lxglobrd = len + absorb_shifts(src);
  return written;
}

}  // extern "C"
