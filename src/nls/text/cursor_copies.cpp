// Copying text between cursors (lxicop, lxicdp) and from a plain buffer
// into a cursor (lxicps), whole characters only.
#include <string.h>

#include "nls/text/cursor_internal.h"
#include "nls/text/cursor_strings.h"

namespace {

uint32_t min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

void put(lxstp* c, const uint8_t* bytes, unsigned n) {
  memcpy(c->lxstpcur.lxstpvar, bytes, n);
  c->lxstpcur.lxstpvar += n;
}

// The shift byte a shift-state destination needs before a character of
// mode `want`; 0 bytes when none.
unsigned shift_for(const lxstp* dst, int32_t want, uint8_t* shift) {
  if (!dst->lxstpshf || dst->lxstpsts == want) return 0;
  *shift = want ? dst->lxstplid->lxhndsho : dst->lxstplid->lxhndshi;
  return 1;
}

// Writes one character of mode `mode` with the shift byte it needs when
// the room allows; returns the bytes written, 0 when it does not fit.
unsigned put_character(lxstp* dst, uint32_t room, const uint8_t* bytes, unsigned len,
                       int32_t mode) {
  uint8_t shift = 0;
  unsigned s = shift_for(dst, mode, &shift);
  if (room < s + len) return 0;
  if (s) {
    put(dst, &shift, 1);
    dst->lxstpsts = mode;
  }
  put(dst, bytes, len);
  return s + len;
}

// The copy of lxicop and lxicdp; columns < 0 means no column limit.
uint32_t copy_cursor(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, int64_t columns,
                     lxglo* ctx) {
  ctx->lxglobrd = 0;
  if (room == 0 || srcbytes == 0) return 0;
  room = min32(room, lxmleft(dst));
  srcbytes = min32(srcbytes, lxmleft(src));
  const uint8_t* cs = lxmcs(src, ctx);
  const uint8_t* classtab = lxmclasstab(src->lxstplid, cs);
  uint32_t written = 0, consumed = 0;
  bool ended_on_nul = false;
  while (consumed < srcbytes) {
    uint8_t b = *lxmat(src);
    if (lxmisshift(src, b)) {
      lxmtakeshift(src, b);
      ++src->lxstpcur.lxstpvar;
      ++consumed;
      continue;
    }
    uint8_t bytes[kLxmCharMax];
    unsigned len = lxmbytes(src, classtab, bytes);
    if (srcbytes - consumed < len) break;
    unsigned width = 0;
    if (columns >= 0) {
      width = src->lxstpsin ? 1 : lxmwidth(src, cs, bytes, len);
      if (width > columns) break;
    }
    unsigned n = put_character(dst, room - written, bytes, len, src->lxstpsts);
    if (n == 0) break;
    written += n;
    consumed += len;
    src->lxstpcur.lxstpvar += len;
    if (columns >= 0) columns -= width;
    if (bytes[len - 1] == 0) {
      ended_on_nul = true;
      break;
    }
  }
  // A copy cut by its columns just before the terminator still ends with it.
  if (columns >= 0 && !ended_on_nul && consumed < srcbytes && written < room &&
      *lxmat(src) == 0) {
    uint8_t nul = 0;
    put(dst, &nul, 1);
    ++src->lxstpcur.lxstpvar;
    ++written;
    ++consumed;
  }
  ctx->lxglobrd = consumed;
  return written;
}

}  // namespace

extern "C" {

uint32_t lxicop(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, lxglo* ctx) {
  return copy_cursor(dst, room, src, srcbytes, -1, ctx);
}

uint32_t lxicdp(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, uint32_t columns,
                lxglo* ctx) {
  return copy_cursor(dst, room, src, srcbytes, columns, ctx);
}

uint32_t lxicps(lxstp* dst, uint32_t room, const uint8_t* src, uint32_t srclen, lxglo* ctx) {
  ctx->lxglobrd = 0;
  if (room == 0 || srclen == 0 || !src) return 0;
  room = min32(room, lxmleft(dst));
  const lxhnd* h = dst->lxstplid;
  uint32_t in = 0, written = 0;
  if (dst->lxstpsin) {
    uint32_t n = min32(room, srclen);
    while (in < n && src[in] != 0) ++in;
    put(dst, src, in);
    written = in;
  } else if (dst->lxstpshf) {
    int32_t mode = 0;
    const unsigned mbw = h->lxhndmax == 0 ? 1 : (h->lxhndmax > kLxmCharMax ? kLxmCharMax : h->lxhndmax);
    while (in < srclen && src[in] != 0) {
      uint8_t b = src[in];
      if (lxmisshift(dst, b)) {
        mode = b == h->lxhndsho ? 1 : 0;
        ++in;
        continue;
      }
      unsigned len = mode ? mbw : 1;
      if (srclen - in < len) break;
      unsigned n = put_character(dst, room - written, src + in, len, mode);
      if (n == 0) break;
      written += n;
      in += len;
    }
    if (in < srclen && lxmisshift(dst, src[in])) ++in;
  } else {
    const uint8_t* classtab = lxmclasstab(h, lxmcs(dst, ctx));
    const bool utf8 = dst->lxstppad[LXSTP_PAD_UTF8] != 0;
    while (in < srclen && src[in] != 0) {
      unsigned len = lxmclenat(utf8, classtab, src + in, srclen - in);
      if (srclen - in < len || room - written < len) break;
      put(dst, src + in, len);
      written += len;
      in += len;
    }
  }
  if (in < srclen && src[in] == 0) ++in;
  ctx->lxglobrd = in;
  return written;
}

}  // extern "C"
