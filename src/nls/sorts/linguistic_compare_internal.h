// Helpers shared by the comparison and case-mapping services: the handle's
// sort object and its tables, and the case tables a handle names.
#ifndef MORVEX_NLS_LINGUISTIC_COMPARE_INTERNAL_H
#define MORVEX_NLS_LINGUISTIC_COMPARE_INTERNAL_H

#include <stdint.h>

#include "nls/charsets/charset_object.h"
#include "nls/handles/language_handle.h"
#include "nls/boot/nls_bytes.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_objects.h"

// Sort-object flags (low byte of the ub2 at 0x6e).
constexpr uint8_t kSortExpansions = 0x01;
constexpr uint8_t kSortContractions = 0x02;
constexpr uint8_t kSortSpecialUpper = 0x04;
constexpr uint8_t kSortSpecialLower = 0x08;
constexpr uint8_t kSortFunctions = 0x20;

// Fields of a special case entry.
constexpr unsigned kSpecialOut1 = 4;    // ub2 first output code point
constexpr unsigned kSpecialOut2 = 6;    // ub2 second output code point
constexpr unsigned kSpecialInputs = 8;  // ub1 characters read (1 or 2)
constexpr unsigned kSpecialOutputs = 9; // ub1 characters written (0 to 2)

// The handle's sort object; null for binary order or when it cannot be had.
const uint8_t* lxlcsort(const lxhnd* h, lxglo* ctx);
inline uint8_t lxlcflags(const uint8_t* sort) { return sort ? sort[LXSORT_OFF_FLAGS] : 0; }
// The block array whose count is at count_at; *n receives the count.
inline const uint8_t* lxlcblocks(const uint8_t* sort, unsigned count_at, uint16_t* n) {
  *n = lxrd2(sort + count_at);
  return sort + LXSORT_DATA + lxrd2(sort + count_at + LXSORT_DIR_STEP);
}
// The primary weight of a code point.
inline uint8_t lxlcprimary(const uint8_t* sort, uint16_t cp) {
  uint16_t n = 0;
  const uint8_t* blocks = lxlcblocks(sort, LXSORT_OFF_NPRI, &n);
  return lxligkey(blocks, n, cp);
}

// The upper- or lower-case table the handle names (the set's own table
// when the handle's position does not lie inside the object).
const uint8_t* lxlccase(const lxhnd* h, const uint8_t* cs, bool upper);

#endif  // MORVEX_NLS_LINGUISTIC_COMPARE_INTERNAL_H
