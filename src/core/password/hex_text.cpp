// Hexadecimal text of DES blocks and keys: 16 digits for a pair of words,
// most significant digit first.
#include "core/password/password.h"
#include "core/utils/small_utils.h"

extern "C" const char *lmxehl(const char *text, uint32_t *word) {
  uint32_t w = 0;
  int prev = 0;
  const char *p = text;
  for (int i = 0; i < 8; ++i) {
    // A text shorter than 8 characters is not read beyond its NUL: the
    // missing digits repeat the last one, as any other non-digit does.
    const int v = *p != '\0' ? lmxhexdigit(*p++) : -1;
    if (v >= 0) prev = v;
    w = w << 4 | static_cast<uint32_t>(prev);
  }
  *word = w;
  return p;
}

extern "C" void lmxehtl(const char *text, uint32_t pair[2]) {
  lmxehl(lmxehl(text, &pair[0]), &pair[1]);
}

extern "C" void lmxelth(const uint32_t pair[2], char *out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 8; ++i)
      out[8 * w + i] = kDigits[pair[w] >> (28 - 4 * i) & 0xFu];
}
