// Normalising a text for the password verifier (lxrnorm): every byte
// becomes the two-byte interchange code of its upper-case form, so that the
// same password gives the same bytes whatever single-byte set it came in.
#include "nls/charsets/charset_conversion.h"
#include "nls/charsets/conversion_engine.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_objects.h"

namespace {

// Work buffer of a multi-byte text converted into the 7-bit ASCII set.
constexpr size_t kWorkSize = 512;
// Id of the 7-bit ASCII set.
constexpr uint16_t kAsciiId = 1;

}  // namespace

extern "C" size_t lxrnorm(uint8_t* out, size_t outsize, const uint8_t* src, size_t len,
                          const uint8_t* cs, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (!cs) {
    if (!ctx->lxgloobl || !ctx->lxgloobl[0]) {
      ctx->lxgloerr = LXCV_NOSET;
      return 0;
    }
    cs = lxdgetobj(lxbfirst(lxbimage(ctx->lxgloobl), LXOT_CHARSET), LXOT_CHARSET, ctx);
    if (!cs) return 0;
  }
  uint8_t work[kWorkSize];
  if (!lxgsideof(cs).single) {
    const uint8_t* ascii = lxhci2h(kAsciiId, ctx);
    if (!ascii) {
      ctx->lxgloerr = LXCV_NOSET;
      return 0;
    }
    len = lxgcnv(work, ascii, sizeof work, src, cs, len, ctx);
    src = work;
    cs = ascii;
  }
  size_t n = outsize / 2 < len ? outsize / 2 : len;
  for (size_t i = 0; i < n; ++i) {
    uint16_t code = lxcsinterchange(cs, lxcsupper(cs, src[i]));
    out[2 * i] = static_cast<uint8_t>(code >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(code);
  }
  return 2 * n;
}
