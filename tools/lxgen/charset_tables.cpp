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

// Places arrays of 256 elements into a blob. Only the entries of an array's
// reserved index range need their own bytes; the rest of the array may lie
// over neighbouring data (lookups never take those indexes for valid
// characters). Identical arrays are stored once.
class packer {
 public:
  packer(bytes& blob, size_t base) : blob_(blob), base_(base) {}

  // Returns the offset (from base) of an array whose entries lo..hi are
  // `content` (element size esize bytes).
  unsigned place(const bytes& content, unsigned lo, unsigned hi, unsigned esize) {
    auto key = std::make_tuple(content, lo, esize);
    auto found = seen_.find(key);
    if (found != seen_.end()) return found->second;
    while (blob_.size() % 2 != 0) blob_.push_back(0);
    size_t fresh = blob_.size();
    if (fresh < lo * esize) throw failure("internal: array placed before its range");
    size_t start = fresh - lo * esize;
    blob_.insert(blob_.end(), content.begin(), content.end());
    end_ = std::max(end_, start + 256 * esize);
    size_t off = base_ + start;
    if (off == 0 || off > 0xFFFF) throw failure("table offset does not fit in 16 bits");
    (void)hi;
    seen_[key] = static_cast<unsigned>(off);
    return static_cast<unsigned>(off);
  }

  // Extends the blob so that every array lies wholly inside it.
  void finish() {
    if (blob_.size() < end_) blob_.resize(end_, 0);
  }

 private:
  bytes& blob_;
  size_t base_;
  size_t end_ = 0;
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
    bytes prefix(chr.begin(), chr.end() - 1);
    leaves[prefix][chr.back()] = value;
    for (size_t d = 1; d < prefix.size(); ++d) blocks.insert(bytes(prefix.begin(), prefix.begin() + d));
  }
  for (const auto& [prefix, _] : leaves) {
    if (blocks.count(prefix)) throw failure("characters of different lengths share a prefix");
  }
  bytes blob(256 * 4, 0);  // the root block, whole
  packer pack(blob, base);
  std::map<bytes, unsigned> offset;
  for (const auto& [prefix, entries] : leaves) {
    unsigned lo = entries.begin()->first, hi = entries.rbegin()->first;
    if (spec.leaf_range) {
      lo = std::min(lo, spec.leaf_range->first);
      hi = std::max(hi, spec.leaf_range->second);
    }
    bytes content(2 * (hi - lo + 1), 0);
    for (unsigned b = lo; b <= hi; ++b) {
      auto it = entries.find(static_cast<uint8_t>(b));
      put2(content, 2 * (b - lo), it != entries.end() ? it->second : spec.missing);
    }
    offset[prefix] = pack.place(content, lo, hi, 2);
  }
  // Blocks from the deepest up, so that their children are placed first.
  std::vector<bytes> order(blocks.begin(), blocks.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const bytes& a, const bytes& b) { return a.size() > b.size(); });
  auto node_of = [&](const bytes& child, uint8_t* node) {
    bool leaf = leaves.count(child) != 0;
    node[0] = leaf ? 1 : 0;
    node[1] = 0;
    unsigned off = offset.at(child);
    node[2] = static_cast<uint8_t>(off);
    node[3] = static_cast<uint8_t>(off >> 8);
  };
  for (const bytes& prefix : order) {
    std::map<uint8_t, bytes> kids;
    for (const auto& [p, _] : offset) {
      if (p.size() == prefix.size() + 1 && std::equal(prefix.begin(), prefix.end(), p.begin())) {
        kids[p.back()] = p;
      }
    }
    unsigned lo = kids.begin()->first, hi = kids.rbegin()->first;
    bytes content(4 * (hi - lo + 1), 0);
    for (const auto& [b, child] : kids) node_of(child, &content[4 * (b - lo)]);
    offset[prefix] = pack.place(content, lo, hi, 4);
  }
  for (const auto& [p, _] : offset) {
    if (p.size() == 1) node_of(p, &blob[4 * p[0]]);
  }
  pack.finish();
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
