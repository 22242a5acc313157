// What the number masks share: the globalization environment of a call and
// the decimal digits of a number.
#include "datatypes/numbers/number_mask_internal.h"

#include <string.h>

#include "nls/handles/language_handles.h"

// Opens and closes the environment the mask routines run in, undoing a half-finished open, and
// unpacks a number's base-100 digits into the decimal digits and point position that formatting
// works from.
bool lnxm_open(lnxmenv* env, const lxhnd* h) {
  uint32_t status = 0;
  void** table = lxlinit(nullptr, 1, &status);
  if (!table) return false;
  lxinitc(&env->glo, table, nullptr, 0);
  env->h = h;
  if (!h) {
    if (!lxhlntoid("", 0, &env->own, &env->glo)) {
      lxlterm(&env->glo);
      return false;
    }
    // Points into env itself, so an open environment must not be copied or moved.
    env->h = &env->own;
  }
  return true;
}

void lnxm_close(lnxmenv* env) { lxlterm(&env->glo); }

bool lnxm_decimal(const lnxnum_t* x, size_t xl, lnxmdec* out) {
  uint8_t b[2 + LNXQ_MAXDIGITS];
  out->negative = lnxqgnm(b, sizeof b, x, xl) != 0;
  out->n = 0;
  out->point = 0;
  const int count = b[0];
  if (count == 0) return true;  // zero
  if (b[1] == 127) return false;  // an infinity
  const int exponent = b[1] - 65;
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const int pair = b[2 + i] > 99 ? 99 : b[2 + i];
    // Drops the leading zero of the first pair only: 1, 23 gives 1 2 3.
    if (n > 0 || pair >= 10) out->d[n++] = static_cast<uint8_t>(pair / 10);
    out->d[n++] = static_cast<uint8_t>(pair % 10);
  }
  while (n > 0 && out->d[n - 1] == 0) --n;
  out->n = n;
  // 123 is the pairs 1, 23 with exponent 1, giving 2 + 1 = 3; 1234 starts with 12 and gives 4.
  out->point = 2 * exponent + (b[2] >= 10 ? 2 : 1);
  return true;
}
