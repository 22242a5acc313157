// The weight comparison of two texts under a linguistic sort: the primary
// weights of all characters first, then (for a two-level sort) the
// secondary weights, characters of primary weight 0 ignored, with the
// sort's expansions and contractions.
#ifndef MORVEX_NLS_LINGUISTIC_COMPARE_WEIGHTS_H
#define MORVEX_NLS_LINGUISTIC_COMPARE_WEIGHTS_H

#include <stdint.h>

#include "nls/text/string_cursor.h"

// Order of len1 bytes at c1 and len2 bytes at c2 (each within its cursor's
// buffer) by the weights of `sort`; lower compares the lower-case forms.
int32_t lxlcweights(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, bool lower,
                    const uint8_t* sort, lxglo* ctx);

#endif  // MORVEX_NLS_LINGUISTIC_COMPARE_WEIGHTS_H
