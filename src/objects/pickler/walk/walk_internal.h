// Readers the pickler's walks share: stepping over a TDS opcode, a group's
// table in an LDS, and unaligned native words and pointers of an instance.
#ifndef MORVEX_OBJECTS_PICKLER_WALK_WALK_INTERNAL_H
#define MORVEX_OBJECTS_PICKLER_WALK_WALK_INTERNAL_H

#include <string.h>

#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_internal.h"

namespace kope {

inline const uint8_t* step(const uint8_t* p) {
  const uint32_t size = kopt::opsize(*p);
  return p + (size != 0 ? size : 1);
}

// The table of a group in an LDS: its size, then one offset per leaf.
inline const koplds* group_table(const koplds* lds, const uint8_t* group) {
  return lds + lds[kopt::get16(group + 1)];
}

inline uint32_t native32(const void* p) {
  uint32_t v = 0;
  memcpy(&v, p, sizeof v);
  return v;
}

inline void* pointer_at(const void* p) {
  void* v = nullptr;
  memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace kope

#endif  // MORVEX_OBJECTS_PICKLER_WALK_WALK_INTERNAL_H
