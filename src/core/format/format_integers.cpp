// Integer and address conversions of the format engine, and the parts and
// padding every conversion writes through.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/format/formatter.h"
#include "core/format/formatter_internal.h"
#include "core/utils/small_utils.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/boot/nls_objects.h"

namespace {

// Most bytes of one part: the digits of a 64-bit value in base 8 and a
// precision of up to 254 zeros, converted into a set of up to four bytes a
// character.
constexpr size_t kPartMax = 4 * 256 + 8;

}  // namespace

// Writes all of the part or, when the room is too small, none of it. It adds to *written without
// resetting it, so a caller can run several parts and pads through one counter.
bool lsfputpart(lsfout *o, const char *ascii, size_t n, uint32_t *written) {
  if (n == 0) return true;
  uint8_t conv[kPartMax];
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(ascii);
  size_t len = n;
  if (!o->ascii) {
    const uint8_t *us = lxhchtoid("US7ASCII", 8, o->glo);
    const uint8_t *cs = lxdgetobj(o->hnd->lxhndchi, LXOT_CHARSET, o->glo);
    // The 256-byte limit on n keeps the converted text, at up to four bytes a character, within
    // conv.
    if (us == nullptr || cs == nullptr || n > 256) return false;
    len = lxgcnv(conv, cs, sizeof conv, bytes, us, n, o->glo);
    bytes = conv;
  }
  // A text left in multi-byte mode needs its shift-in first.
  const int64_t need = static_cast<int64_t>(len) + (o->cur.lxstpsts == 1 ? 1 : 0);
  if (o->room < need) return false;
  for (size_t i = 0; i < len; i++) {
    const uint32_t w = lxmpuc(&o->cur, bytes[i], o->glo);
    if (w == 0) return false;
    o->room -= w;
    *written += w;
  }
  return true;
}

// Stops quietly when the room runs out and still returns 0, so an overflow shows only when a later
// part fails to fit.
int32_t lsf3pcpad(lsfout *o, uint8_t fill, uint32_t count, uint32_t *written) {
  for (uint32_t i = 0; i < count && o->room > 0; i++) {
    const uint32_t w = lxmpuc(&o->cur, fill, o->glo);
    if (w == 0) break;
    o->room -= w;
    *written += w;
  }
  return 0;
}

// Writes blanks, sign, base prefix, zeros and digits in that order. It resets *written, so
// lsf3pcme, which calls it once per byte, passes a local counter and sums.
int32_t lsf3pcbg(lsfout *o, uint64_t value, bool negative, int kind, const lsfdir &d,
                 uint32_t *written) {
  *written = 0;
  const uint32_t base = d.base != 0 ? d.base : 10;
  char digits[72];
  size_t ndig = 0;
  // Kind 0 keeps only the low 32 bits: a signed -1 under "x" prints ffffffff, not sixteen digits.
  if (kind == 0) {
    ndig = lmxbg2b(digits, static_cast<int32_t>(static_cast<uint32_t>(value)),
                   static_cast<int32_t>(base));
    digits[ndig] = '\0';
  } else {
    const char *f = base == 16 ? "%" PRIx64 : base == 8 ? "%" PRIo64 : "%" PRIu64;
    const int n = std::snprintf(digits, sizeof digits, f, value);
    ndig = n > 0 ? static_cast<size_t>(n) : 0;
  }
  if ((d.flags & LSFF_UPPER) != 0 && base == 16) lcmup(digits, digits, ndig);
  // Precision is a minimum digit count: 42 with "%+8.5d" has ndig 2, dcount 5, prefix 1 and pad 2,
  // giving two blanks and then +00042.
  const size_t dcount = d.has_prec() && d.prec() > ndig ? d.prec() : ndig;
  size_t prefix = (negative || (d.flags & (LSFF_PLUS | LSFF_BLANK)) != 0) ? 1 : 0;
  const bool alt = (d.flags & LSFF_ALT) != 0;
  if (alt && base == 8) prefix += 1;
  if (alt && base == 16) prefix += 2;
  // The comparison comes before the subtraction because these are unsigned and a narrow width
  // would wrap to a huge pad.
  const size_t pad = d.has_width() && d.width() >= dcount + prefix ? d.width() - (dcount + prefix) : 0;
  const uint8_t blank = o->codes[LSFC_BLANK];
  const uint8_t zero = o->codes[LSFC_ZERO];

  if ((d.flags & (LSFF_MINUS | LSFF_ZERO)) == 0) lsf3pcpad(o, blank, static_cast<uint32_t>(pad), written);
  if (prefix != 0 && o->room <= 0) return LSFEBFOV;
  const char *sign = negative ? "-"
                     : (d.flags & LSFF_PLUS) != 0  ? "+"
                     : (d.flags & LSFF_BLANK) != 0 ? " "
                                                   : "";
  if (!lsfputpart(o, sign, std::strlen(sign), written)) return LSFEBFOV;
  if (alt && base != 10) {
    const char *pre = base == 8 ? "0" : (d.flags & LSFF_UPPER) != 0 ? "0X" : "0x";
    if (!lsfputpart(o, pre, std::strlen(pre), written)) return LSFEBFOV;
  }
  // Zero padding follows the sign and prefix, so -42 in "%06d" gives -00042.
  if ((d.flags & LSFF_ZERO) != 0) lsf3pcpad(o, zero, static_cast<uint32_t>(pad), written);
  char zeros[256];
  const size_t nz = dcount - ndig;
  std::memset(zeros, '0', nz < sizeof zeros ? nz : sizeof zeros);
  if (!lsfputpart(o, zeros, nz < sizeof zeros ? nz : sizeof zeros, written)) return LSFEBFOV;
  if (!lsfputpart(o, digits, ndig, written)) return LSFEBFOV;
  if ((d.flags & LSFF_MINUS) != 0) lsf3pcpad(o, blank, static_cast<uint32_t>(pad), written);
  return 0;
}

// Takes d by value, so the forced flag and base stay local; kind 1 keeps all the address bits. The
// 0x counts towards the width.
int32_t slsfpdvoidp(lsfout *o, uintptr_t addr, lsfdir d, uint32_t *written) {
  d.flags |= LSFF_ALT;
  d.base = 16;
  return lsf3pcbg(o, addr, false, 1, d, written);
}
