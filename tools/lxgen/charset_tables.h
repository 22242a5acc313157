// Builders of the tables in a character set's data area: byte trees (the
// multi-byte class tree and the tree form of the bytes-to-UCS-2 table), the
// rectangular bytes-to-UCS-2 table and the UCS-2-to-bytes page table.
#ifndef MORVEX_TOOLS_LXGEN_CHARSET_TABLES_H
#define MORVEX_TOOLS_LXGEN_CHARSET_TABLES_H

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace lxgen {

using bytes = std::vector<uint8_t>;

// A tree of 256-node blocks over characters of two or more bytes: the lead
// byte selects a node of the root block, each further byte but the last a
// node of the block the previous node names, and the last byte an entry of
// a leaf array of ub2 values. A node is {ub1 leaf marker, ub1 0, ub2
// offset}; offset 0 means "none". Offsets count from `base` (where the
// returned blob will be placed); the root block starts the blob.
//
// How the blob is packed, and why no lookup can stray into data that is not
// its own:
// - Node blocks (the root and every block between it and the leaves) are
//   stored whole, 256 nodes each, with the nodes of no character zero. A
//   reader indexes a node block by any byte value.
// - A leaf array is read only at a last byte inside the set's last-byte
//   range [last_lo, last_hi] (the readers check the range first and answer
//   "none" outside it). So a leaf stores exactly the entries of that range,
//   `missing` where no character ends; the rest of its 256-entry window is
//   never read and may lie over the data placed before it.
// - Identical blocks and identical leaves are stored once.
struct tree_spec {
  std::map<bytes, uint16_t> values;  // character bytes -> value
  uint16_t missing = 0;              // leaf entries of no character
  unsigned last_lo = 0, last_hi = 0xFF;  // the set's last-byte range
};
bytes build_tree(const tree_spec& spec, size_t base);

// The rectangular form: rows of lead bytes lead_lo..lead_hi, each of
// row_width ub2 entries for trail bytes trail_lo...
struct rect_spec {
  unsigned lead_lo = 0, lead_hi = 0, trail_lo = 0, row_width = 0;
};
rect_spec rect_bounds(const std::map<bytes, uint16_t>& values);
bytes build_rect(const std::map<bytes, uint16_t>& values, const rect_spec& r);

// The page table: 256 entries {ub1 fixed first byte, ub1 page flags, ub2
// offset of the page data from the page table}, then the page data.
struct page_spec {
  std::map<uint16_t, bytes> chars;       // code point -> bytes
  std::optional<uint8_t> fill;           // byte for every unmapped code point
  unsigned fill_skip_lo = 1, fill_skip_hi = 0;  // pages left unmapped when filling
};
bytes build_pages(const page_spec& spec);

}  // namespace lxgen

#endif  // MORVEX_TOOLS_LXGEN_CHARSET_TABLES_H
