// Conversion from an array of UCS-2 code points into a character set
// (lxgu2t), used for the texts of language and territory objects.
#include "nls/charsets/charset_conversion.h"
#include "nls/charsets/conversion_engine.h"

#include <string.h>

// Converts code points one at a time: a single-byte set without shift states gets exactly one byte
// each, any other set goes through a loop that writes each character whole or not at all. The
// return value counts bytes written, while lxglobrd counts code points consumed, so after
// LXCV_FULL it is the index to resume from.
extern "C" size_t lxgu2t(uint8_t* dst, const uint8_t* dcs, size_t dstsize, const lxuchar* ucs,
                         size_t count, int /*unused*/, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglowarn = 0;
  ctx->lxglobrd = 0;
  if (!dcs) {
    ctx->lxgloerr = LXCV_NOSET;
    return 0;
  }
  const lxgside d = lxgsideof(dcs);
  if (d.single && !d.shift) {
    size_t n = dstsize < count ? dstsize : count;
    for (size_t i = 0; i < n; ++i) {
      uint8_t out[kLxgCharMax] = {};
      lxcsu2mv(d.enc, out, ucs[i], 1, ctx);
      dst[i] = out[0];
    }
    if (dstsize < count) ctx->lxgloerr = LXCV_FULL;
    ctx->lxglobrd = static_cast<uint32_t>(n);
    return n;
  }
  lxgrun run;
  run.dst = dst;
  run.dstsize = dstsize;
  size_t i = 0;
  for (; i < count; ++i) {
    uint8_t conv[kLxgCharMax];
    unsigned n = lxcsu2mv(d.enc, conv, ucs[i], 0, ctx);
    // Shaping works on a copy of the mode, so a character that does not fit leaves run.dmode
    // describing the bytes already written.
    uint8_t mode = run.dmode;
    uint8_t shaped[kLxgShapedMax];
    unsigned m = lxgshape(d, conv, n, &mode, shaped);
    // The room asked for includes the closing shift, which lxgclose writes after the loop.
    if (run.dstsize - run.out < lxgneed(d, m, mode)) break;
    memcpy(run.dst + run.out, shaped, m);
    run.out += m;
    run.dmode = mode;
  }
  lxgclose(d, run);
  if (i < count) ctx->lxgloerr = LXCV_FULL;
  ctx->lxglobrd = static_cast<uint32_t>(i);
  return run.out;
}
