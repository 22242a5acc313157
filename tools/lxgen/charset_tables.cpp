// Byte trees, rectangular tables and page tables of character-set objects.
#include "charset_tables.h"

#include <algorithm>
#include <set>

#include "lxgen.h"
#include "nls/charsets/charset_object.h"

namespace lxgen {
namespace {

void put2(bytes& b, size_t off, unsigned v) {
  b.at(off) = static_cast<uint8_t>(v);
  b.at(off + 1) = static_cast<uint8_t>(v >> 8);
}

// Places the arrays of a tree into its blob. An array is given by the
// entries it owns, content for indexes lo.. (a node block owns all 256, a
// leaf the set's last-byte range); it is placed so that entry lo lands on
// fresh bytes at the end of the blob, which puts the start of its window
// (index 0, where the offset points) lo entries earlier, over data that
// the array never reads. Identical arrays are placed once.
class packer {
 public:
  packer(bytes& blob, size_t base) : blob_(blob), base_(base) {}

  // The offset (from base) of the array whose entries lo.. are `content`,
  // esize bytes each.
  unsigned place(const bytes& content, unsigned lo, unsigned esize) {
    auto key = std::make_tuple(content, lo, esize);
    auto found = seen_.find(key);
    if (found != seen_.end()) return found->second;
    while (blob_.size() % 2 != 0) blob_.push_back(0);
    size_t fresh = blob_.size();
    if (fresh < lo * esize) throw failure("internal: array placed before its range");
    size_t off = base_ + fresh - lo * esize;
    if (off == 0 || off > 0xFFFF) throw failure("table offset does not fit in 16 bits");
    blob_.insert(blob_.end(), content.begin(), content.end());
    seen_[key] = static_cast<unsigned>(off);
    return static_cast<unsigned>(off);
  }

 private:
  bytes& blob_;
  size_t base_;
  std::map<std::tuple<bytes, unsigned, unsigned>, unsigned> seen_;
};

}  // namespace

bytes build_tree(const tree_spec& spec, size_t base) {
  // Leaf arrays by their prefix (all bytes but the last), and the prefixes
  // of the blocks between the root and the leaves.
  std::map<bytes, std::map<uint8_t, uint16_t>> leaves;
  std::set<bytes> blocks;
  for (const auto& [chr, value] : spec.values) {
    if (chr.size() < 2) continue;
    if (chr.back() < spec.last_lo || chr.back() > spec.last_hi) {
      throw failure("a character ends outside the last-byte range");
    }
    bytes prefix(chr.begin(), chr.end() - 1);
    leaves[prefix][chr.back()] = value;
    for (size_t d = 1; d < prefix.size(); ++d) blocks.insert(bytes(prefix.begin(), prefix.begin() + d));
  }
  for (const auto& [prefix, _] : leaves) {
    if (blocks.count(prefix)) throw failure("characters of different lengths share a prefix");
  }
  bytes blob(256 * 4, 0);  // the root block
  packer pack(blob, base);
  // Where each array went, and whether it is a leaf, by its prefix.
  struct placed {
    unsigned off;
    bool leaf;
  };
  std::map<bytes, placed> offset;
  for (const auto& [prefix, entries] : leaves) {
    bytes content(2 * (spec.last_hi - spec.last_lo + 1), 0);
    for (unsigned b = spec.last_lo; b <= spec.last_hi; ++b) {
      auto it = entries.find(static_cast<uint8_t>(b));
      put2(content, 2 * (b - spec.last_lo), it != entries.end() ? it->second : spec.missing);
    }
    offset[prefix] = {pack.place(content, spec.last_lo, 2), true};
  }
  // Blocks from the deepest up, so that their children are placed first.
  std::vector<bytes> order(blocks.begin(), blocks.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const bytes& a, const bytes& b) { return a.size() > b.size(); });
  auto node_of = [](const placed& child, uint8_t* node) {
    node[0] = child.leaf ? 1 : 0;
    node[1] = 0;
    node[2] = static_cast<uint8_t>(child.off);
    node[3] = static_cast<uint8_t>(child.off >> 8);
  };
  for (const bytes& prefix : order) {
    bytes content(4 * 256, 0);
    for (const auto& [p, child] : offset) {
      if (p.size() == prefix.size() + 1 && std::equal(prefix.begin(), prefix.end(), p.begin())) {
        node_of(child, &content[4 * p.back()]);
      }
    }
    offset[prefix] = {pack.place(content, 0, 4), false};
  }
  for (const auto& [p, child] : offset) {
    if (p.size() == 1) node_of(child, &blob[4 * p[0]]);
  }
  return blob;
}

rect_spec rect_bounds(const std::map<bytes, uint16_t>& values) {
  rect_spec r{0xFF, 0, 0xFF, 0};
  unsigned trail_hi = 0;
  for (const auto& [chr, _] : values) {
    if (chr.size() != 2) continue;
    r.lead_lo = std::min<unsigned>(r.lead_lo, chr[0]);
    r.lead_hi = std::max<unsigned>(r.lead_hi, chr[0]);
    r.trail_lo = std::min<unsigned>(r.trail_lo, chr[1]);
    trail_hi = std::max<unsigned>(trail_hi, chr[1]);
  }
  if (r.lead_lo > r.lead_hi) throw failure("a rectangular table needs two-byte characters");
  r.row_width = trail_hi - r.trail_lo + 1;
  return r;
}

bytes build_rect(const std::map<bytes, uint16_t>& values, const rect_spec& r) {
  size_t rows = r.lead_hi - r.lead_lo + 1;
  bytes blob(2 * rows * r.row_width, 0);
  for (size_t i = 0; i < rows * r.row_width; ++i) put2(blob, 2 * i, LXUCHAR_NONE);
  for (const auto& [chr, value] : values) {
    if (chr.size() == 1) continue;
    if (chr.size() != 2) throw failure("a rectangular table holds two-byte characters only");
    put2(blob, 2 * ((chr[0] - r.lead_lo) * r.row_width + (chr[1] - r.trail_lo)), value);
  }
  return blob;
}

bytes build_pages(const page_spec& spec) {
  std::map<unsigned, std::map<uint8_t, bytes>> pages;
  for (const auto& [cp, chr] : spec.chars) pages[cp >> 8][static_cast<uint8_t>(cp)] = chr;
  bytes blob(256 * 4, 0);
  std::map<std::pair<uint8_t, bytes>, unsigned> seen;  // (flags, data) -> offset
  for (unsigned hi = 0; hi < 256; ++hi) {
    auto it = pages.find(hi);
    bool filled = spec.fill && !(hi >= spec.fill_skip_lo && hi <= spec.fill_skip_hi);
    if (it == pages.end() && !filled) continue;
    std::map<uint8_t, bytes> chars = it != pages.end() ? it->second : std::map<uint8_t, bytes>{};
    // Bytes per character; a page with four-byte characters stores their
    // last three bytes after a fixed first byte.
    unsigned n = filled ? 1 : 0, fixed = 0;
    for (const auto& [lo, chr] : chars) {
      if (chr.size() == 4) {
        if (fixed && fixed != chr[0]) throw failure("four-byte characters of one page differ in their first byte");
        fixed = chr[0];
      }
      n = std::max<unsigned>(n, static_cast<unsigned>(chr.size()));
    }
    if (fixed) {
      for (const auto& [lo, chr] : chars) {
        if (chr.size() == 3) throw failure("a page of four-byte characters cannot hold three-byte ones");
      }
      n = 3;
    }
    bool dense = filled || chars.size() == 256;
    uint8_t flags = static_cast<uint8_t>(n | (dense ? 0 : LXCS_PAGE_SPARSE) | (fixed ? LXCS_PAGE_FOUR : 0));
    bytes data;
    if (!dense) {
      data.assign(LXCS_PAGE_BITMAP, 0);
      for (const auto& [lo, chr] : chars) data[lo / 8] |= static_cast<uint8_t>(1u << (lo % 8));
    }
    for (unsigned lo = 0; lo < 256; ++lo) {
      auto c = chars.find(static_cast<uint8_t>(lo));
      if (c == chars.end() && !dense) continue;
      bytes chr = c != chars.end() ? c->second : bytes{*spec.fill};
      if (chr.size() == 4) chr.erase(chr.begin());
      bytes entry(n - chr.size(), 0);  // right-aligned: leading zero bytes are left out
      entry.insert(entry.end(), chr.begin(), chr.end());
      data.insert(data.end(), entry.begin(), entry.end());
    }
    auto key = std::make_pair(flags, data);
    auto s = seen.find(key);
    unsigned off;
    if (s != seen.end()) {
      off = s->second;
    } else {
      off = static_cast<unsigned>(blob.size());
      if (off > 0xFFFF) throw failure("page table larger than 65535 bytes");
      blob.insert(blob.end(), data.begin(), data.end());
      seen[key] = off;
    }
    blob[4 * hi] = static_cast<uint8_t>(fixed);
    blob[4 * hi + 1] = flags;
    put2(blob, 4 * hi + 2, off);
  }
  return blob;
}

}  // namespace lxgen
