// Whole-buffer conversion (lxgcnv) and copying whole characters of one set
// without conversion (lxrcop).
#include "nls/charsets/charset_conversion.h"

#include <string.h>

#include "nls/charsets/conversion_engine.h"
#include "nls/boot/nls_objects.h"

namespace {

size_t min_size(size_t a, size_t b) { return a < b ? a : b; }

// Copies whole characters of one set: shift bytes are copied as they come
// and switch the mode that gives the length of the characters after them.
// ctx->lxglobrd receives the bytes consumed; *full tells whether a
// character was left out for want of room. With ill given, a UTF-8 text
// holding a sequence its decoder reads as U+FFFD is not copied: *ill is set
// and nothing is written, for the caller to convert it instead.
size_t copy_characters(uint8_t* dst, size_t size, const uint8_t* src, size_t len,
                       const lxgside& s, lxglo* ctx, bool* full, bool* ill) {
  size_t in = 0;
  uint8_t mode = 0;
  *full = false;
  if (ill != nullptr) *ill = false;
  while (in < len) {
    uint8_t b = src[in];
    unsigned cl = lxgisshift(s, b) ? 1u : lxgclen(s, src + in, len - in, mode);
    if (len - in < cl) break;
    if (ill != nullptr && s.utf8 && b >= 0x80 && lxcsm2uv(s.dec, src + in, cl) == LXUCHAR_NONE) {
      *ill = true;
      return 0;
    }
    if (size - in < cl) {
      *full = true;
      break;
    }
    if (lxgisshift(s, b)) mode = b == s.so ? 1 : 0;
    in += cl;
  }
  memmove(dst, src, in);
  ctx->lxglobrd = static_cast<uint32_t>(in);
  return in;
}

}  // namespace

extern "C" {

size_t lxgcnv(uint8_t* dst, const uint8_t* dcs, size_t dstsize, const uint8_t* src,
              const uint8_t* scs, size_t srclen, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglowarn = 0;
  if (dstsize == 0 || srclen == 0) {
    if (srclen != 0) ctx->lxgloerr = LXCV_FULL;
    return 0;
  }
  const size_t work = min_size(dstsize, srclen);
  const lxgside s = lxgsideof(scs);
  const lxgside d = lxgsideof(dcs);
  auto copy_unchanged = [&]() -> size_t {
    memmove(dst, src, work);
    ctx->lxgloerr = LXCV_COPIED;
    return work;
  };
  auto full_when_short = [&](size_t written) -> size_t {
    if (dstsize < srclen) ctx->lxgloerr = LXCV_FULL;
    return written;
  };
  if (!scs || !dcs || (s.interchange && d.interchange)) return copy_unchanged();

  if (s.id == d.id) {
    if (s.single) {
      memmove(dst, src, work);
      return full_when_short(work);
    }
    bool full = false, ill = false;
    size_t n = copy_characters(dst, dstsize, src, srclen, s, ctx, &full, &ill);
    if (!ill) return full_when_short(n);
    // An ill-formed UTF-8 text goes the way of any conversion, which
    // writes U+FFFD for what the decoder reads as that.
  }

  lxgplan plan;
  if (s.single && d.single && !s.shift && !d.shift) {
    lxgplanof(plan, s, d, src, 0, dst, 0);
    lxgplanbytes(plan, src, dst, work, ctx);
    return full_when_short(work);
  }

  if (s.interchange) {
    if (!d.single || d.shift) return copy_unchanged();
    size_t in = 0, out = 0;
    while (srclen - in >= 2 && out < dstsize) {
      dst[out++] = lxgfromic(d, static_cast<uint16_t>((src[in] << 8) | src[in + 1]), ctx);
      in += 2;
    }
    if (srclen - in >= 2) ctx->lxgloerr = LXCV_FULL;
    return out;
  }

  if (d.interchange) {
    if (!s.single || s.shift) return copy_unchanged();
    size_t in = 0, out = 0;
    while (in < srclen && dstsize - out >= 2) {
      uint16_t code = lxgtoic(s, src[in++]);
      dst[out++] = static_cast<uint8_t>(code >> 8);
      dst[out++] = static_cast<uint8_t>(code);
    }
    if (in < srclen) ctx->lxgloerr = LXCV_FULL;
    return out;
  }

  lxgrun run;
  run.src = src;
  run.srclen = srclen;
  run.dst = dst;
  run.dstsize = dstsize;
  lxgplanof(plan, s, d, src, srclen, dst, dstsize);
  if (lxgloop(plan, run, ctx) == LXG_NO_ROOM) ctx->lxgloerr = LXCV_FULL;
  lxgclose(d, run);
  return run.out;
}

size_t lxrcop(uint8_t* dst, size_t size, const uint8_t* src, size_t len, const lxhnd* h,
              lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  const uint8_t* cs = lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx);
  if (!cs) return 0;
  bool full = false;
  size_t n = copy_characters(dst, size, src, len, lxgsideof(cs), ctx, &full, nullptr);
  if (full) ctx->lxgloerr = LXCV_FULL;
  return n;
}

}  // extern "C"
