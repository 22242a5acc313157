// Reading and converting the texts of language and territory objects, and
// converting texts a handle holds into its character set.
#include <string.h>

#include "nls/charsets/charset_conversion.h"
#include "nls/text/counted_strings.h"
#include "nls/handles/handle_items_internal.h"
#include "nls/text/handle_text.h"
#include "nls/boot/nls_objects.h"

size_t lxhiconv(const uint8_t* obj, unsigned base, unsigned field, lxhiunits units,
                const uint8_t* cs, uint8_t* dst, size_t size, lxglo* ctx) {
  lxuchar text[kLxhiTextMax];
  size_t n = lxobjutext(obj, base, field, text, kLxhiTextMax);
  if (units == LXHI_ONE && n > 1) n = 1;
  return lxgu2t(dst, cs, size, text, n, 0, ctx);
}

size_t lxhicopy(uint8_t* dst, size_t size, const uint8_t* src, size_t len, const lxhnd* h,
                lxglo* ctx) {
  if (size == 0 || len == 0) return 0;
  if (h->lxhndflg & LXHND_SINGLE) {
    const size_t n = len < size ? len : size;
    memmove(dst, src, n);
    return n;
  }
  // The counted copy terminates the copy when room remains; the NUL is not
  // part of the text.
  const uint32_t room = size < UINT32_MAX ? static_cast<uint32_t>(size) : UINT32_MAX;
  const uint32_t srclen = len < UINT32_MAX ? static_cast<uint32_t>(len) : UINT32_MAX;
  uint32_t n = lxncop(dst, room, src, srclen, h, ctx);
  if (n > 0 && dst[n - 1] == 0) --n;
  return n;
}

size_t lxhiheld(const uint8_t* text, size_t len, uint16_t set, const lxhnd* h, uint8_t* dst,
                size_t size, lxglo* ctx) {
  const uint8_t* from = set ? lxdgetobj(set, LXOT_CHARSET, ctx) : nullptr;
  if (!from || size == 0) return 0;
  if (set == h->lxhndchi) return lxhicopy(dst, size, text, len, h, ctx);
  const uint8_t* to = h->lxhndchi ? lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx) : nullptr;
  if (!to) return 0;
  if ((h->lxhndflg & LXHND_SINGLE) && lxcsmaxw(from) == 1) {
    const size_t n = len < size ? len : size;
    lxhmcnv(dst, text, n, to, from, ctx);
    return n;
  }
  return lxgcnv(dst, to, size, text, from, len, ctx);
}
