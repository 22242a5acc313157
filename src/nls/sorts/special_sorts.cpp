// The sort-function table and the helpers the special sorts share.
#include "nls/sorts/special_sorts.h"

#include <string.h>

#include "nls/charsets/charset_conversion.h"
#include "nls/text/cursor_internal.h"
#include "nls/boot/nls_objects.h"
#include "nls/sorts/special_sorts_internal.h"

extern "C" {

// Position k holds function number k + 1: handles keep positions, so the
// order of the rows is fixed.
const lxsfent lxsftb[] = {
    {1, lxsmdth, nullptr}, {2, nullptr, lxscdth}, {3, lxsmtth, nullptr}, {4, nullptr, lxsctth},
    {5, lxsmdja, nullptr}, {6, nullptr, lxscdja}, {7, lxsmdcf, nullptr}, {8, nullptr, lxscdcf},
    {0, nullptr, nullptr},
};

const lxsfent* lxsfrow(uint16_t position) {
  return position < LXSF_COUNT ? &lxsftb[position] : nullptr;
}

}  // extern "C"

const uint8_t* lxsftext(const lxstp* c) { return lxmat(c); }

uint32_t lxsflen(const lxstp* c, uint32_t len, int stopnul) {
  uint32_t left = lxmleft(c);
  if (len > left) len = left;
  if (stopnul && len > 0) {
    const void* nul = memchr(lxmat(c), 0, len);
    if (nul) len = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - lxmat(c));
  }
  return len;
}

const uint8_t* lxsfinset(uint16_t want, const uint8_t* text, uint32_t len, const lxhnd* h,
                         uint8_t* scratch, size_t room, uint32_t* outlen, lxglo* ctx) {
  const uint8_t* from = lxmhcs(h, ctx);
  if (lxcsid(from) == want) {
    *outlen = len;
    return text;
  }
  const uint8_t* to = lxhci2h(want, ctx);
  if (!to) {
    ctx->lxgloerr = LXSF_E_NOSET;
    return nullptr;
  }
  size_t n = lxgcnv(scratch, to, room, text, from, len, ctx);
  // A text that did not convert whole is keyed as far as it converted.
  ctx->lxgloerr = LXE_OK;
  *outlen = static_cast<uint32_t>(n);
  return scratch;
}

int32_t lxsfkcmp(const uint8_t* k1, const uint8_t* k2, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (k1[i] != k2[i]) return static_cast<int32_t>(k1[i]) - static_cast<int32_t>(k2[i]);
  }
  return 0;
}
