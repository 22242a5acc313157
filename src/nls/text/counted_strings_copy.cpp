// Copying, concatenating and truncating counted strings without splitting
// characters. A shift-state destination always gets the shift byte a
// character needs and, when it ends in multi-byte mode, its closing
// shift-in; the room for that shift-in is kept back while copying.
#include <string.h>

#include "nls/text/counted_strings.h"
#include "nls/text/counted_strings_internal.h"
#include "nls/text/cursor_strings.h"

namespace {

uint32_t min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The destination of a copy: its bytes, size, bytes written and (for a
// shift-state set) its mode.
struct out_text {
  uint8_t* d;
  uint32_t size;
  uint32_t w;
  int32_t mode;
};

// Terminates a copy when nothing was written, or when room remains and
// the last byte written is not NUL.
void terminate(out_text* o) {
  if (o->w == 0 || (o->w < o->size && o->d[o->w - 1] != 0)) {
    if (o->w < o->size) o->d[o->w++] = 0;
  }
}

// Single-byte sets: a byte copy up to the NUL.
uint32_t copy_single(out_text* o, const uint8_t* src, uint32_t len) {
  const uint32_t n = min32(o->size, len);
  uint32_t i = 0;
  while (i < n) {
    const uint8_t b = src[i++];
    o->d[o->w++] = b;
    if (b == 0) break;
  }
  if (o->d[o->w - 1] != 0 && o->w < o->size) o->d[o->w++] = 0;
  return i;
}

// Multi-byte sets without shift states: whole characters by class length.
uint32_t copy_multi(out_text* o, const uint8_t* src, uint32_t len, const uint8_t* cs,
                    const uint8_t* classtab, bool fold) {
  uint32_t i = 0;
  while (i < len) {
    const unsigned n = (lxmclass(classtab, src[i]) & LXCC_FOLLOW) + 1u;
    if (n > len - i) break;
    const uint8_t single = (fold && n > 1) ? lxcsm2s(cs, src + i, n) : 0;
    if (single) {
      if (o->size - o->w < 1) break;
      o->d[o->w++] = single;
    } else {
      if (o->size - o->w < n) break;
      memcpy(o->d + o->w, src + i, n);
      o->w += n;
    }
    i += n;
    if (src[i - 1] == 0) break;
  }
  terminate(o);
  return i;
}

// Shift-state sets: a multi-byte character is copied only when the room
// also holds the shift byte it needs and the closing shift-in.
uint32_t copy_shift(out_text* o, const uint8_t* src, uint32_t len, const lxhnd* h, const uint8_t* cs,
                    bool fold) {
  const unsigned width = h->lxhndmax == 0 ? 1 : (h->lxhndmax > kLxmCharMax ? kLxmCharMax : h->lxhndmax);
  const auto is_shift = [&](uint8_t b) { return b == h->lxhndshi || b == h->lxhndsho; };
  int32_t mode = 0;
  uint32_t i = 0;
  while (i < len && is_shift(src[i])) mode = src[i++] == h->lxhndsho ? 1 : 0;
  while (i < len) {
    const unsigned n = mode ? width : 1;
    if (n > len - i) break;
    uint8_t form[kLxmCharMax];
    unsigned fn = n;
    int32_t fmode = mode;
    memcpy(form, src + i, n);
    if (fold && mode) {
      if (const uint8_t single = lxcsm2s(cs, src + i, n)) {
        form[0] = single;
        fn = 1;
        fmode = 0;
      }
    }
    const uint32_t need = fn + (fmode ? 1u : 0u) + (fmode != o->mode ? 1u : 0u);
    if (need > o->size - o->w) break;
    if (fmode != o->mode) {
      o->d[o->w++] = fmode ? h->lxhndsho : h->lxhndshi;
      o->mode = fmode;
    }
    memcpy(o->d + o->w, form, fn);
    o->w += fn;
    i += n;
    if (src[i - 1] == 0) break;
    while (i < len && is_shift(src[i])) mode = src[i++] == h->lxhndsho ? 1 : 0;
  }
  if (o->mode) {
    o->d[o->w++] = h->lxhndshi;  // its room was kept back
    o->mode = 0;
  }
  terminate(o);
  return i;
}

uint32_t copy_counted(uint8_t* dst, uint32_t size, const uint8_t* src, uint32_t len, const lxhnd* h,
                      bool fold, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  if (size == 0) return 0;
  if (len == 0) {
    dst[0] = 0;
    return 1;
  }
  if (len == LXN_NUL_TERMINATED) len = static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(src)) + 1);
  out_text o{dst, size, 0, 0};
  const uint8_t* cs = lxmhcs(h, ctx);
  uint32_t used = 0;
  if (h->lxhndflg & LXHND_SINGLE) {
    used = copy_single(&o, src, len);
  } else if (h->lxhndflg & LXHND_SHIFT) {
    used = copy_shift(&o, src, len, h, cs, fold);
  } else {
    used = copy_multi(&o, src, len, cs, lxmclasstab(h, cs), fold);
  }
  // A terminator right after the copied part counts as consumed.
  if (used < len && src[used] == 0 && (used == 0 || src[used - 1] != 0)) ++used;
  ctx->lxglobrd = used;
  return o.w;
}

// The end of a NUL-terminated string of slen bytes for appending: the
// offset of its NUL, or of the shift bytes right before it, with the mode
// in effect there.
uint32_t append_point(const uint8_t* s, uint32_t slen, const lxhnd* h, int32_t* mode, lxglo* ctx) {
  lxstp c;
  lxmcpen(s, slen + 1, &c, h, ctx);
  const uint8_t* classtab = lxmclasstab(h, lxmcs(&c, ctx));
  uint32_t mark = 0;
  int32_t mark_mode = 0;
  while (!lxnended(&c, slen + 1)) {
    const unsigned n = lxnclen(&c, classtab, slen + 1);
    if (n == 0) {
      // A character cut by the NUL: the string ends at that NUL.
      mark = slen;
      mark_mode = c.lxstpsts;
      break;
    }
    c.lxstpcur.lxstpvar += n;
    mark = lxmpos(&c);
    mark_mode = c.lxstpsts;
    lxnshifts(&c, slen + 1);
  }
  *mode = c.lxstpshf ? mark_mode : 0;
  return mark;
}

}  // namespace

extern "C" {

uint32_t lxncop(uint8_t* dst, uint32_t size, const uint8_t* src, uint32_t len, const lxhnd* h,
                lxglo* ctx) {
  return copy_counted(dst, size, src, len, h, false, ctx);
}

uint32_t lxncps(uint8_t* dst, uint32_t size, const uint8_t* src, uint32_t len, const lxhnd* h,
                lxglo* ctx) {
  return copy_counted(dst, size, src, len, h, true, ctx);
}

uint32_t lxncat(uint8_t* s, const uint8_t* src, uint32_t room, const lxhnd* h, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  ctx->lxglobwr = 0;
  if (room == 0) return 0;
  // Appending starts over the shift bytes that end the string (in the mode
  // before them), so that a multi-byte run of the source joins the last
  // run of the string instead of being read in the wrong mode.
  int32_t mode = 0;
  const uint32_t slen = static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(s)));
  const uint32_t at = append_point(s, slen, h, &mode, ctx);
  const uint32_t tail = slen + 1 - at;  // the string's bytes from there, NUL included
  lxstp c;
  lxmopen(s, at + room, &c, h, ctx, LXSTP_WRITE);
  c.lxstpcur.lxstpvar = s + at;
  c.lxstpsts = mode;
  const uint32_t srclen = static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(src))) + 1;
  const uint32_t n = lxicps(&c, room, src, srclen, ctx);
  const uint32_t consumed = ctx->lxglobrd;
  const uint32_t closing = (c.lxstpshf && c.lxstpsts) ? 1 : 0;
  uint8_t* cur = c.lxstpcur.lxstpvar;
  uint32_t result = n;
  if (n == 0) {
    // Nothing fitted: the string is closed again where it ended, within
    // the bytes it already had or the room.
    const uint32_t avail = room > tail ? room : tail;
    if (closing && avail >= 2) *cur++ = h->lxhndshi;
    *cur = 0;
  } else if (consumed == srclen && room - n >= closing + 1) {
    if (closing) *cur++ = h->lxhndshi;
    *cur = 0;
    result += closing + 1;
  }
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = consumed;
  ctx->lxglobwr = static_cast<uint32_t>(cur - s);
  return result;
}

uint32_t lxntrn(uint8_t* s, uint32_t max, const lxhnd* h, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  const uint32_t slen = static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(s)));
  lxstp c;
  lxmcpen(s, slen + 1, &c, h, ctx);
  const uint8_t* classtab = lxmclasstab(h, lxmcs(&c, ctx));
  // `keep` ends the last character that fits with the shift-in that would
  // close it; no byte is kept for the terminator.
  uint32_t keep = 0;
  int32_t keep_mode = 0;
  for (;;) {
    lxnshifts(&c, slen + 1);
    const uint32_t pos = lxmpos(&c);
    if (*lxmat(&c) == 0) {
      if (pos + 1 <= max) {
        ctx->lxglobrd = pos;
        return pos + 1;  // the string fits with its terminator
      }
      break;
    }
    const unsigned n = lxnclen(&c, classtab, slen + 1);
    if (n == 0 || pos + n + (c.lxstpsts ? 1u : 0u) > max) break;
    c.lxstpcur.lxstpvar += n;
    keep = pos + n;
    keep_mode = c.lxstpshf ? c.lxstpsts : 0;
  }
  uint32_t w = keep;
  if (keep_mode) s[w++] = h->lxhndshi;
  if (w < max) s[w++] = 0;
  ctx->lxglobrd = keep;
  return w;
}

}  // extern "C"
