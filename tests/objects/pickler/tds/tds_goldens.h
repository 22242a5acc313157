// TDSs written out byte by byte from the format, which the generator's,
// readers' and check's tests share.
#ifndef MORVEX_TESTS_OBJECTS_PICKLER_TDS_GOLDENS_H
#define MORVEX_TESTS_OBJECTS_PICKLER_TDS_GOLDENS_H

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "objects/pickler/tds/type_descriptors.h"

namespace tdsgolden {

using Bytes = std::vector<uint8_t>;

// An object of a byte, an embedded object of two integers, and a date:
// UINT8 [UINT16 UINT32] DATE.
inline const Bytes kEmbedded = {
    0x00, 0x00, 0x00, 0x1d,                    // length 29
    0x26, 0x01, 0x00, 0x01, 0x00, 0x04, 0x00,  // one group, four entries
    0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0c,  // P = 25 - 11 - 2
    0x0b, 0x27, 0x0d, 0x0e, 0x28, 0x02, 0x2a,  // UINT8 [UINT16 UINT32] DATE
    0x00, 0x07, 0x00, 0x09, 0x00, 0x0a, 0x00, 0x0c};

// Two PTR attributes naming one object type {UINT8}.
inline const Bytes kShared = {
    0x00, 0x00, 0x00, 0x28,                    // length 40
    0x26, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00,  // two groups, three entries
    0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19,  // root: P = 38 - 11 - 2
    0x19, 0x00, 0x00, 0x00, 0x1d,              // PTR -> 29
    0x19, 0x00, 0x00, 0x00, 0x1d,              // PTR -> 29
    0x2a,
    0x29, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0b,  // group 1 at 29: P = 42 - 29 - 2
    0x0b, 0x2a,                                // UINT8
    0x00, 0x07, 0x00, 0x0c,                    // root entries
    0x00, 0x07};                               // group 1 entry

// [[UINT8] SINT8]: brackets nest.
inline const Bytes kNested = {0, 0, 0, 25, 38, 1, 0, 1, 0, 2, 0, 41, 0, 0, 0, 0, 0, 12,
                              39, 39, 11, 40, 12, 40, 42, 0, 9, 0, 11};

// A nested table of NUMBER(10,2).
inline const Bytes kCollection = {
    0x00, 0x00, 0x00, 0x1e,                    // length 30
    0x26, 0x01, 0x00, 0x01, 0x00, 0x01, 0xff,  // kind 255
    0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13,  // P = 32 - 11 - 2
    0x1c, 0x00, 0x00, 0x00, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x02,  // COLLECTION -> 29
    0x2a,
    0x06, 0x0a, 0x02,                          // the element, after the root group
    0x00, 0x07};

// An object whose one attribute is a UPT of the given code naming a
// segment that holds `inner`.
inline Bytes wrap(const Bytes& inner, uint8_t code) {
  const uint32_t dend = 26 + static_cast<uint32_t>(inner.size());
  const uint32_t total = dend + 2;
  const uint32_t len = total - 4;
  const uint32_t p = dend - 13;
  const uint8_t head[26] = {0, 0, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), 38, 1, 0, 1, 0, 1, 0,
                            41, 0, 0, 0, 0, static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                            27, 0, 0, 0, 25, code, 42, 253};
  // Sized once and filled in place: growing the vector from the head's
  // bytes trips a false array-bounds warning of the optimising compiler.
  Bytes t(total);
  std::copy(head, head + sizeof head, t.begin());
  std::copy(inner.begin(), inner.end(), t.begin() + sizeof head);
  t[total - 2] = 0;
  t[total - 1] = 7;
  return t;
}

}  // namespace tdsgolden

#endif  // MORVEX_TESTS_OBJECTS_PICKLER_TDS_GOLDENS_H
