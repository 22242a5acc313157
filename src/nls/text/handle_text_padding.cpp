// Padding a text to a display width (lxdprl), as the date formatter does
// for its fields: bytes for single-byte handles, display columns for the
// others.
#include <string.h>

#include "nls/text/cursor_internal.h"
#include "nls/text/cursor_strings.h"
#include "nls/text/handle_text.h"

namespace {

constexpr int kRightSide = 1;

// The set's pad character (a blank when the set names none).
lxwchar pad_code(const uint8_t* cs) {
  lxwchar pad = lxrd4(cs + LXCS_OFF_PAD);
  return pad ? pad : 0x20;
}

// Fills n bytes with the pad text repeated (the last copy cut), or with the
// pad byte when there is no pad text.
void fill_bytes(uint8_t* at, size_t n, const uint8_t* pad, size_t padlen, uint8_t byte) {
  if (padlen == 0) {
    memset(at, byte, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) at[i] = pad[i % padlen];
}

uint8_t* pad_single(const uint8_t* src, size_t len, uint8_t* dst, size_t width, const uint8_t* pad,
                    int side, const uint8_t* cs) {
  if (len >= width) {
    memmove(dst, src, width);
    dst[width] = 0;
    return nullptr;
  }
  const size_t n = width - len;
  const size_t padlen = pad ? strlen(reinterpret_cast<const char*>(pad)) : 0;
  const uint8_t byte = static_cast<uint8_t>(pad_code(cs));
  uint8_t* result = dst;
  if (side == kRightSide) {
    memmove(dst, src, len);
    fill_bytes(dst + len, n, pad, padlen, byte);
    result = dst + len;
  } else {
    memmove(dst + n, src, len);
    fill_bytes(dst, n, pad, padlen, byte);
  }
  // Every form leaves a terminated text of `width` bytes.
  dst[width] = 0;
  return result;
}

// Display width of the character at a cursor.
unsigned width_at(const lxstp* c, lxglo* ctx) {
  return c->lxstpsin ? 1 : lxmdspx(c, ctx);
}

// Display columns of the text at a cursor up to its length or NUL.
size_t columns_of(lxstp c, lxglo* ctx) {
  const uint8_t* classtab = lxmclasstab(c.lxstplid, lxmcs(&c, ctx));
  size_t cols = 0;
  while (lxmleft(&c) > 0 && *lxmat(&c) != 0) {
    const unsigned w = width_at(&c, ctx);
    if (lxmfwtx(&c, classtab) == 0) break;
    cols += w;
  }
  return cols;
}

// Writes pad characters into at most `cols` columns, restarting the pad
// text at its end; returns the columns left unfilled.
size_t put_pad(lxstp* dst, size_t cols, const uint8_t* pad, uint32_t padlen, const lxhnd* h,
               lxglo* ctx) {
  lxstp p;
  bool restarted = false;
  lxmcpen(pad, padlen, &p, h, ctx);
  while (cols > 0) {
    if (lxmleft(&p) == 0 || *lxmat(&p) == 0) {
      if (restarted) break;  // a pad text without a character
      lxmcpen(pad, padlen, &p, h, ctx);
      restarted = true;
      continue;
    }
    const unsigned w = width_at(&p, ctx);
    if (w > cols || lxmcpcx(dst, &p, ctx) == 0) break;
    restarted = false;
    cols -= w;
  }
  return cols;
}

// Fills columns left over with the default pad character when it is one
// byte; status 28 otherwise.
void fill_left_over(lxstp* dst, size_t cols, const uint8_t* defpad, unsigned deflen, lxglo* ctx) {
  if (cols == 0) return;
  if (deflen != 1) {
    ctx->lxgloerr = LXDP_E_PAD;
    return;
  }
  while (cols-- > 0 && lxmpuc(dst, defpad[0], ctx) != 0) {
  }
}

// Closes the destination: a shift-in when it ended in multi-byte mode,
// then a NUL (room for both is kept back from the copies).
void close_text(lxstp* dst, uint8_t* end) {
  uint8_t* at = dst->lxstpcur.lxstpvar;
  if (dst->lxstpshf && dst->lxstpsts && at < end) {
    *at++ = dst->lxstplid->lxhndshi;
    dst->lxstpsts = 0;
  }
  if (at < end) *at++ = 0;
  dst->lxstpcur.lxstpvar = at;
}

uint8_t* pad_columns(const uint8_t* src, size_t len, uint8_t* dst, size_t width, const uint8_t* pad,
                     int side, const lxhnd* h, lxglo* ctx) {
  const uint8_t* cs = lxmhcs(h, ctx);
  uint8_t defpad[kLxmCharMax] = {0};
  const unsigned deflen = lxwcput(defpad, pad_code(cs));
  const void* nul = memchr(src, 0, len);
  const uint32_t srclen = static_cast<uint32_t>(
      nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - src) : (len > UINT32_MAX ? UINT32_MAX : len));
  const uint8_t* padtext = pad && *pad ? pad : defpad;
  const uint32_t padlen = static_cast<uint32_t>(pad && *pad ? strlen(reinterpret_cast<const char*>(pad)) : deflen);

  const unsigned maxw = h->lxhndmax ? h->lxhndmax : 1;
  const size_t cap = width * (maxw + 1u) + 2;
  const uint32_t room = static_cast<uint32_t>(cap - 2);
  lxstp d, s;
  lxmopen(dst, static_cast<uint32_t>(cap), &d, h, ctx, LXSTP_WRITE);
  d.lxstpsiz = room;  // the closing bytes stay free
  lxmcpen(src, srclen, &s, h, ctx);
  const size_t cols = columns_of(s, ctx);
  uint8_t* result = dst;
  if (cols >= width) {
    lxicdp(&d, room, &s, srclen, static_cast<uint32_t>(width), ctx);
    lxstp copied;
    lxmcpen(dst, static_cast<uint32_t>(d.lxstpcur.lxstpvar - dst), &copied, h, ctx);
    const size_t used = columns_of(copied, ctx);
    fill_left_over(&d, width > used ? width - used : 0, defpad, deflen, ctx);
  } else if (side == kRightSide) {
    lxicop(&d, room, &s, srclen, ctx);
    result = d.lxstpcur.lxstpvar;
    const size_t left = put_pad(&d, width - cols, padtext, padlen, h, ctx);
    fill_left_over(&d, left, defpad, deflen, ctx);
  } else {
    const size_t left = put_pad(&d, width - cols, padtext, padlen, h, ctx);
    fill_left_over(&d, left, defpad, deflen, ctx);
    lxicop(&d, room, &s, srclen, ctx);
  }
  close_text(&d, dst + cap);
  return result;
}

}  // namespace

extern "C" {

uint8_t* lxdprl(const uint8_t* src, size_t len, uint8_t* dst, size_t width, const uint8_t* pad,
                int side, const lxhnd* h, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (h->lxhndflg & LXHND_BYTEEXACT) return pad_single(src, len, dst, width, pad, side, lxmhcs(h, ctx));
  return pad_columns(src, len, dst, width, pad, side, h, ctx);
}

}  // extern "C"
