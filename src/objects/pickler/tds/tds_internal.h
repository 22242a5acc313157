// Helpers the TDS code shares: big-endian integers and opcode sizes.
#ifndef MORVEX_OBJECTS_PICKLER_TDS_INTERNAL_H
#define MORVEX_OBJECTS_PICKLER_TDS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "objects/pickler/tds/type_descriptors.h"

namespace kopt {

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Size of an opcode including its byte; 0 for codes without a TDS form
// (the embedded segment 253 is sized by its block).
inline uint32_t opsize(uint8_t op) { return op < KOPT_OPCODES ? koptosmap[op] : 0; }

// A leaf opcode that a TDS may hold: codes 1-31 with a TDS form.
inline bool is_leaf(uint8_t op) { return op >= 1 && op <= 31 && koptosmap[op] != 0; }

// Opcodes whose operand bytes 1-4 name another descriptor.
inline bool is_reference(uint8_t op) {
  return op == KOPM_OTS_VARRAY || op == KOPM_OTS_PTR || op == KOPM_OTS_UPT ||
         op == KOPM_OTS_COLLECTION;
}

// Whether a reference opcode may name a descriptor that starts with the
// given opcode: a varray's element is a leaf or a group, a collection's a
// leaf other than a varray, PTR or collection, a PTR's a group or a
// collection, a UPT's an embedded segment.
bool target_fits(uint8_t ref, uint8_t target);

// Shapes of an embedded segment's block, told by its first bytes: a TDS
// (the block is one TDS), a pair (a 4-byte length, then a value TDS and a
// null-structure TDS), or opaque bytes.
enum Shape { kOpaque, kTds, kPair };
// The shape of a segment's block (its length field first), with `avail`
// bytes of it at hand (at least 4).
Shape shape_of(const uint8_t* block, size_t avail);
// Whether a UPT of the given user-type code may name a segment of the shape.
bool shape_fits(uint8_t code, Shape shape);
// Checks a segment's block of `held` bytes (its length field + 4) for the
// shape it has, as koptchk checks the segments of a TDS: its TDSs start one
// level of nesting down. 0 or a KOPTCHK_* reason.
int check_block(const uint8_t* block, size_t held);

}  // namespace kopt

#endif  // MORVEX_OBJECTS_PICKLER_TDS_INTERNAL_H
