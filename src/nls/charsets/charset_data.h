// Bounds-checked access to the tables in a character set's data area, and
// the registry that holds the addresses of linked tables.
//
// The object keeps a 4-byte slot for the address of each linked table. On a
// 64-bit system an address does not fit there, so the slot holds a key of
// the process-wide link registry instead (0 = not linked) and the address
// lives in the registry, together with the owning object (a key found in an
// object that does not own it reads as "not linked") and the table's length.
#ifndef MORVEX_NLS_CHARSET_DATA_H
#define MORVEX_NLS_CHARSET_DATA_H

#include <stddef.h>
#include <stdint.h>

#include "nls/charsets/charset_object.h"

// A table: the bytes it may read and where it starts within them. Node and
// page offsets of in-object tables count from the data area, those of
// linked tables from the linked object's data area.
struct lxcsview {
  const uint8_t* p = nullptr;  // the area offsets count from
  size_t n = 0;                // its length
  size_t start = 0;            // the table's own position in it
};

inline uint8_t lxcsrd1(const lxcsview& v, size_t off, uint8_t dflt = 0) {
  return off < v.n ? v.p[off] : dflt;
}
inline uint16_t lxcsrd2(const lxcsview& v, size_t off, uint16_t dflt = 0) {
  return off + 2 <= v.n ? lxrd2(v.p + off) : dflt;
}
inline uint32_t lxcsrd4(const lxcsview& v, size_t off, uint32_t dflt = 0) {
  return off + 4 <= v.n ? lxrd4(v.p + off) : dflt;
}

// Whether b lies in the range of the last bytes of the set's multi-byte
// characters: [0x72, 0x6f] in the tree form and in UTF-8 sets, [0x72, 0x72
// + row width) in the rectangular form. Every lookup of a leaf array (of
// the class tree and of the tree-form bytes-to-UCS-2 table) checks it
// before indexing: a leaf holds entries for this range only, and the rest
// of its 256-entry window may lie over a neighbour's data (see
// tools/lxgen/charset_tables.h). Node blocks are whole and need no check.
inline bool lxcslastbyte(const uint8_t* cs, uint8_t b) {
  const unsigned lo = cs[LXCS_OFF_TRAILLO];
  unsigned hi = cs[LXCS_OFF_LEADLO];
  if (!(lxcsflags(cs) & (LXCSF_TREE | LXCSF_UTF8 | LXCSF_UTF8X))) {
    const unsigned width = lxrd2(cs + LXCS_OFF_ROWW);
    if (width == 0) return false;
    hi = lo + width - 1u;
  }
  return b >= lo && b <= hi;
}

// The data area of the object, with the table whose offset is at `dir`
// (one of LXCS_OFF_D*) as its start; an offset of 0 gives an empty view.
lxcsview lxcsinobj(const uint8_t* cs, unsigned dir);
// The bytes-to-UCS-2 table and the page table, in the object or linked.
lxcsview lxcsm2utab(const uint8_t* cs);
lxcsview lxcsu2mtab(const uint8_t* cs);
// The linked table of type 5 or 6 (empty when not linked).
lxcsview lxcslinked(const uint8_t* cs, unsigned type);
// Position of the link record of type 5 or 6 within the object (0 = the
// set keeps that table itself).
size_t lxcslinkpos(const uint8_t* cs, unsigned type);
// Empties both link slots of a freshly loaded object.
void lxcsclrlink(uint8_t* cs);
// Forgets the links of an object that is about to be released, and frees
// the conversion tables built for it.
void lxcslrel(const uint8_t* cs);

#endif  // MORVEX_NLS_CHARSET_DATA_H
