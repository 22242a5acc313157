// Password text normalisation: upper-cased characters reduced to 16-bit
// codes, so that the same password typed in another case or arriving in
// another character set gives the same verifier.
#include "nls/password/password_text.h"

#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_object.h"
#include "nls/charsets/conversion_engine.h"
#include "nls/handles/handle_changes.h"
#include "nls/handles/language_handles.h"
#include "nls/text/handle_text.h"
#include "nls/text/string_cursor.h"

namespace {

// Room of the work cursor that receives one upper-cased character with the
// shift byte that may precede it.
constexpr uint32_t kWorkRoom = 12;

// The 16-bit code of a character's bytes.
uint16_t lxpmcode(const uint8_t *b, uint32_t n) {
  switch (n) {
    case 1:
      return b[0];
    case 2:
      return static_cast<uint16_t>(b[0] << 8 | b[1]);
    case 3:
      return static_cast<uint16_t>(b[0] ^ (b[1] << 8 | b[2]));
    default:
      return static_cast<uint16_t>((b[0] << 8 | b[1]) ^ (b[2] << 8 | b[3]));
  }
}

bool lxpmisshift(const lxhnd *h, uint8_t b) {
  return (h->lxhndflg & LXHND_SHIFT) != 0 &&
         (b == h->lxhndsho || b == h->lxhndshi);
}

}  // namespace

extern "C" size_t lxpmno(uint16_t *out, size_t size, const uint8_t *src,
                         size_t len, const lxhnd *h, lxglo *ctx) {
  const size_t max = size / 2;
  if (max == 0 || len == 0) return 0;
  const uint32_t srclen = len > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(len);
  lxstp c;
  lxmcpen(src, srclen, &c, h, ctx);
  size_t n = 0;
  while (n < max) {
    const uint32_t at = static_cast<uint32_t>(c.lxstpcur.lxstpcon - src);
    if (at >= srclen) break;
    uint8_t work[kWorkRoom];
    lxstp w;
    lxmopen(work, kWorkRoom, &w, h, ctx, LXSTP_WRITE);
    const uint32_t wrote = lxmcpu(&w, &c, ctx);
    if (wrote == 0) break;  // the character does not lie whole within len
    const uint8_t *b = work;
    uint32_t k = wrote;
    if (k > 1 && lxpmisshift(h, b[0])) {
      ++b;
      --k;
    }
    out[n++] = lxpmcode(b, k > 4 ? 4 : k);
  }
  return 2 * n;
}

extern "C" size_t lxhmnorm(uint16_t *out, size_t size, const uint8_t *src,
                           size_t len, const uint8_t *cs, lxglo *ctx) {
  if (cs == nullptr) {
    // An id that exists nowhere: the lookup answers the first character set.
    const uint16_t index = lxpe2i(0xFFFF, ctx->lxgloobl, LXOT_CHARSET, nullptr);
    cs = lxdgetobj(index, LXOT_CHARSET, ctx);
    if (cs == nullptr) return 0;
  }
  if (!lxgsideof(cs).single) {
    lxhnd h{};
    if (lxhlntoid("", 0, &h, ctx) == nullptr ||
        lxhnmod(&h, lxcsid(cs), LXOBJ_ITEM_CHARSET, 0, ctx) != 1)
      return 0;
    return lxpmno(out, size, src, len, &h, ctx);
  }
  const uint8_t *ref = lxhci2h(lxrd2(cs + LXCS_OFF_REFID), ctx);
  if (ref == nullptr) ref = cs;
  const size_t n = size / 2 < len ? size / 2 : len;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t upper = lxcsupper(cs, src[i]);
    uint8_t mapped = 0;
    lxhmcnv(&mapped, &upper, 1, ref, cs, ctx);
    out[i] = mapped;
  }
  return 2 * n;
}
