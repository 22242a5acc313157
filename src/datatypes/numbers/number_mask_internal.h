// Internal to the number masks: the globalization environment a call opens
// and closes, and a number's decimal digits.
#ifndef MORVEX_DATATYPES_NUMBER_MASK_INTERNAL_H
#define MORVEX_DATATYPES_NUMBER_MASK_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/numbers/number_mask.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_handle.h"

// The globalization environment of one call: a context over the shared
// object table and the handle in use, the caller's or one built for the
// default language.
struct lnxmenv {
  lxglo glo;
  lxhnd own;
  const lxhnd* h;
};

// Opens the environment; false when no object table or default handle can
// be had (nothing is left open then).
bool lnxm_open(lnxmenv* env, const lxhnd* h);
void lnxm_close(lnxmenv* env);

// A finite number as decimal digits.
struct lnxmdec {
  uint8_t d[44];   // 0..9, most significant first, no leading or trailing zero
  int n;           // digits; 0 for zero
  int point;       // decimal digits before the point: the first digit's power of ten + 1
  bool negative;
};

// The decimal digits of x; false for an infinity.
bool lnxm_decimal(const lnxnum_t* x, size_t xl, lnxmdec* out);

#endif  // MORVEX_DATATYPES_NUMBER_MASK_INTERNAL_H
