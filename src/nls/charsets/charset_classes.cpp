// Classes, display widths, case forms and single-byte equivalents of the
// characters of a character-set object, and the packing of wide characters.
#include "nls/charsets/charset_data.h"

namespace {

// Deepest walk through a tree: a character has at most four bytes.
constexpr unsigned kMaxBytes = 4;

// Case form of a packed multi-byte character through the map at `dir`
// (class deltas with flag 0x10, else {from, to} pairs); the character
// itself when it has none.
lxwchar map_case(const uint8_t* cs, uint16_t cls, lxwchar w, unsigned dir, unsigned count_off) {
  lxcsview map = lxcsinobj(cs, dir);
  if (!map.p) return w;
  if (lxcsflags(cs) & LXCSF_CASEDELTA) {
    // The low four bits of the class pick one of 16 deltas, read as signed so that a case form may
    // lie below the character.
    auto delta = static_cast<int32_t>(lxcsrd4(map, map.start + 4u * (cls & 0xF)));
    return static_cast<lxwchar>(static_cast<int64_t>(w) + delta);
  }
  auto count = static_cast<int16_t>(lxrd2(cs + count_off));
  for (int i = 0; i < count; ++i) {
    size_t pair = map.start + 8u * static_cast<size_t>(i);
    // The count comes from the object's header, so the search also stops at the end of the view.
    if (pair + 8 > map.n) break;
    if (lxcsrd4(map, pair) == w) return lxcsrd4(map, pair + 4);
  }
  return w;
}

// Lower (to_lower) or upper case form of one multi-byte character.
unsigned case_one(const uint8_t* cs, uint8_t* out, const uint8_t* in, unsigned len, bool to_lower) {
  if (len == 0 || len > kMaxBytes) return 0;
  // lxcsgmc may read as many bytes as the set's widest character has, so a shorter character is
  // looked up from a zero-padded copy.
  uint8_t buf[kMaxBytes] = {};
  for (unsigned i = 0; i < len; ++i) buf[i] = in[i];
  uint16_t cls = lxcsgmc(cs, buf);
  if (!(cls & (to_lower ? LXCC_UPPER : LXCC_LOWER))) {
    for (unsigned i = 0; i < len; ++i) out[i] = in[i];
    return len;
  }
  lxwchar w = lxwcpack(in, len);
  lxwchar r = to_lower ? map_case(cs, cls, w, LXCS_OFF_DLOWER, LXCS_OFF_NLOWER)
                       : map_case(cs, cls, w, LXCS_OFF_DUPPER, LXCS_OFF_NUPPER);
  return lxwcput(out, r);
}

lxwchar case_wide(const uint8_t* cs, lxwchar w, bool to_lower) {
  if (w < 0x100) {
    auto b = static_cast<uint8_t>(w);
    return to_lower ? lxcslower(cs, b) : lxcsupper(cs, b);
  }
  uint8_t in[kMaxBytes] = {}, out[kMaxBytes] = {};
  unsigned len = lxwcput(in, w);
  unsigned n = case_one(cs, out, in, len, to_lower);
  return lxwcpack(out, n);
}

}  // namespace

extern "C" {

// The length follows from the highest non-zero byte: 0x8140 takes 2 bytes and 0x10000 takes 3. A
// zero lead byte is therefore lost in packing.
unsigned lxwclen(lxwchar w) {
  if (w < 0x100) return 1;
  if (w < 0x10000) return 2;
  if (w > 0xFFFFFF) return 4;
  return 3;
}

// Bytes go out most significant first, so 0x8140 is written as 81 40; out needs room for up to 4
// bytes.
unsigned lxwcput(uint8_t* out, lxwchar w) {
  unsigned n = lxwclen(w);
  for (unsigned i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(w >> (8 * (n - 1 - i)));
  return n;
}

lxwchar lxwcpack(const uint8_t* bytes, unsigned len) {
  lxwchar w = 0;
  for (unsigned i = 0; i < len && i < kMaxBytes; ++i) w = (w << 8) | bytes[i];
  return w;
}

// Walks the class tree one byte per level. A node is 4 bytes: a marker, then at +2 the offset of
// the next table, counted from the start of the view, with 0 for no entry. A set marker means that
// table holds 2-byte classes indexed by the next byte; otherwise it holds further nodes.
uint16_t lxcsgmc(const uint8_t* cs, const uint8_t* bytes) {
  lxcsview tree = lxcsinobj(cs, LXCS_OFF_DCLASS);
  if (!tree.p) return 0;
  unsigned depth = lxcsmaxw(cs) < kMaxBytes ? lxcsmaxw(cs) : kMaxBytes;
  size_t node = tree.start + 4u * bytes[0];
  for (unsigned i = 1; i < depth; ++i) {
    uint8_t marker = lxcsrd1(tree, node);
    uint16_t off = lxcsrd2(tree, node + 2);
    if (off == 0) return 0;
    if (marker) return lxcslastbyte(cs, bytes[i]) ? lxcsrd2(tree, off + 2u * bytes[i]) : 0;
    node = off + 4u * bytes[i];
  }
  return 0;
}

// Here the lead byte's class gives the character's length, and that length rather than the node
// marker tells when the class table is reached. A missing tree or branch counts as two columns.
unsigned lxcsgmw(const uint8_t* cs, const uint8_t* bytes) {
  unsigned len = (lxcsclass(cs, bytes[0]) & LXCC_FOLLOW) + 1u;
  if (len == 1) return 1;
  lxcsview tree = lxcsinobj(cs, LXCS_OFF_DCLASS);
  if (!tree.p) return 2;
  size_t node = tree.start + 4u * bytes[0];
  for (unsigned level = 1; level < len; ++level) {
    uint16_t off = lxcsrd2(tree, node + 2);
    if (off == 0) return 2;
    if (level == len - 1) {
      // A last byte no character ends in has no class: one column.
      if (!lxcslastbyte(cs, bytes[level])) return 1;
      return (lxcsrd2(tree, off + 2u * bytes[level]) & LXCC_WIDE) ? 2 : 1;
    }
    node = off + 4u * bytes[level];
  }
  return 2;
}

uint8_t lxcsm2s(const uint8_t* cs, const uint8_t* bytes, unsigned len) {
  if (lxrd2(cs + LXCS_OFF_EQPRESENT) == 0) return 0;
  lxcsview eq = lxcsinobj(cs, LXCS_OFF_DEQUIV);
  if (!eq.p) return 0;
  // Lengths outside 2 to 4 are looked up by the first byte alone.
  lxwchar w = len >= 2 && len <= kMaxBytes ? lxwcpack(bytes, len) : bytes[0];
  if (w == 0) return 0;  // 0 marks "no equivalent"
  unsigned lo = cs[LXCS_OFF_EQLO], hi = cs[LXCS_OFF_EQHI];
  // The table is indexed by single byte from lo, so this direction needs a search, and the lowest
  // byte wins if two share an equivalent. The unsigned counter lets the loop end when hi is 255.
  for (unsigned c = lo; c <= hi; ++c) {
    if (lxcsrd4(eq, eq.start + 4u * (c - lo)) == w) return static_cast<uint8_t>(c);
  }
  return 0;
}

unsigned lxcss2m(const uint8_t* cs, uint8_t* out, uint8_t c) {
  if (lxrd2(cs + LXCS_OFF_EQPRESENT) == 0) return 0;
  unsigned lo = cs[LXCS_OFF_EQLO], hi = cs[LXCS_OFF_EQHI];
  if (c < lo || c > hi) return 0;
  lxcsview eq = lxcsinobj(cs, LXCS_OFF_DEQUIV);
  lxwchar w = eq.p ? lxcsrd4(eq, eq.start + 4u * (c - lo)) : 0;
  return w ? lxwcput(out, w) : 0;
}

// Returns the bytes written, which can differ from len because the mapped form sets its own
// length. A len of 0 or above 4 gives 0 and leaves out untouched.
unsigned lxcsmlo(const uint8_t* cs, uint8_t* out, const uint8_t* in, unsigned len) {
  return case_one(cs, out, in, len, true);
}

unsigned lxcsmup(const uint8_t* cs, uint8_t* out, const uint8_t* in, unsigned len) {
  return case_one(cs, out, in, len, false);
}

lxwchar lxcswlo(const uint8_t* cs, lxwchar w) { return case_wide(cs, w, true); }

lxwchar lxcswup(const uint8_t* cs, lxwchar w) { return case_wide(cs, w, false); }

}  // extern "C"
