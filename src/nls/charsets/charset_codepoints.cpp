// UCS-2 code points of the characters of a character-set object and back:
// computed for UTF-8 sets, otherwise through the byte tree or rectangular
// bytes-to-UCS-2 table and the UCS-2-to-bytes page table.
#include "nls/charsets/charset_data.h"

namespace {

// Number of set bits in each nibble, and masks of the bits below bit k.
constexpr uint8_t nibble_bits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
constexpr uint8_t low_bits[8] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F};

unsigned bits_in(uint8_t b) { return nibble_bits[b & 0xF] + nibble_bits[b >> 4]; }

// Under flag 0x8000 alone these code points go through the tables.
bool utf8_exception(uint16_t flags, uint32_t u) {
  return (flags & LXCSF_UTF8X) && !(flags & LXCSF_UTF8) && u >= 0x3400 && u <= 0xD7A3 &&
         !(u >= 0x4E00 && u <= 0xABFF);
}

lxuchar tree_lookup(const uint8_t* cs, const uint8_t* b, uint16_t len) {
  uint8_t last = b[len - 1];
  if (!lxcslastbyte(cs, last)) return LXUCHAR_NONE;
  lxcsview tab = lxcsm2utab(cs);
  if (!tab.p) return LXUCHAR_NONE;
  size_t node = tab.start + 4u * b[0];
  for (uint16_t i = 1; i + 1 < len; ++i) {
    uint16_t off = lxcsrd2(tab, node + 2);
    if (off == 0) return LXUCHAR_NONE;
    node = off + 4u * b[i];
  }
  uint16_t leaf = lxcsrd2(tab, node + 2);
  if (leaf == 0) return LXUCHAR_NONE;
  return lxcsrd2(tab, leaf + 2u * last, LXUCHAR_NONE);
}

lxuchar rect_lookup(const uint8_t* cs, const uint8_t* b, uint16_t len) {
  if (len != 2) return LXUCHAR_NONE;
  unsigned lead_lo = cs[LXCS_OFF_LEADLO], lead_hi = cs[LXCS_OFF_LEADHI];
  unsigned trail_lo = cs[LXCS_OFF_TRAILLO], width = lxrd2(cs + LXCS_OFF_ROWW);
  if (b[0] < lead_lo || b[0] > lead_hi || b[1] < trail_lo || b[1] >= trail_lo + width) {
    return LXUCHAR_NONE;
  }
  lxcsview tab = lxcsm2utab(cs);
  if (!tab.p) return LXUCHAR_NONE;
  size_t entry = (b[0] - lead_lo) * static_cast<size_t>(width) + (b[1] - trail_lo);
  return lxcsrd2(tab, tab.start + 2 * entry, LXUCHAR_NONE);
}

// Writes the replacement for an unmapped code point (see lxcsu2m).
unsigned replacement(const uint8_t* cs, uint8_t* out, lxuchar u, uint8_t hint) {
  uint8_t single = cs[LXCS_OFF_SBREPL];
  lxwchar multi = lxrd4(cs + LXCS_OFF_MBREPL);
  bool use_multi = hint == 1 ? !single : hint == 2 ? multi != 0 : (u >= 0x3000 && multi != 0);
  if (use_multi) return lxwcput(out, multi);
  out[0] = single;
  return 1;
}

}  // namespace

extern "C" {

lxuchar lxcsm2u(const uint8_t* cs, const uint8_t* b, uint16_t len) {
  if (len == 0) return LXUCHAR_NONE;
  if (len == 1) return lxcsucs2(cs, b[0]);
  uint16_t flags = lxcsflags(cs);
  if (flags & (LXCSF_UTF8 | LXCSF_UTF8X)) {
    uint32_t u = len == 3 ? ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu)
                          : ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
    if (!(len == 3 && utf8_exception(flags, u))) return static_cast<lxuchar>(u);
    return tree_lookup(cs, b, len);
  }
  if (flags & LXCSF_TREE) return tree_lookup(cs, b, len);
  return rect_lookup(cs, b, len);
}

unsigned lxcsu2m(const uint8_t* cs, uint8_t* out, lxuchar u, uint8_t hint, lxglo* ctx) {
  uint16_t flags = lxcsflags(cs);
  if ((flags & (LXCSF_UTF8 | LXCSF_UTF8X)) && !utf8_exception(flags, u)) {
    if (u < 0x80) {
      out[0] = static_cast<uint8_t>(u);
      return 1;
    }
    if (u < 0x800) {
      out[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
      out[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
      return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    return 3;
  }
  lxcsview tab = lxcsu2mtab(cs);
  size_t page = tab.start + 4u * (u >> 8);
  uint8_t fixed = lxcsrd1(tab, page);
  uint8_t pflags = lxcsrd1(tab, page + 1);
  unsigned n = pflags & LXCS_PAGE_WIDTH;
  if (tab.p && pflags != 0 && n >= 1 && n <= 4) {
    size_t data = tab.start + lxcsrd2(tab, page + 2);
    unsigned lo = u & 0xFF;
    size_t entry = 0;
    bool mapped = true;
    if (pflags & LXCS_PAGE_SPARSE) {
      unsigned byte = lo / 8, bit = lo % 8;
      if (!(lxcsrd1(tab, data + byte) & (1u << bit))) {
        mapped = false;
      } else {
        unsigned index = 0;
        for (unsigned j = 0; j < byte; ++j) index += bits_in(lxcsrd1(tab, data + j));
        index += bits_in(lxcsrd1(tab, data + byte) & low_bits[bit]);
        entry = data + LXCS_PAGE_BITMAP + static_cast<size_t>(index) * n;
      }
    } else {
      entry = data + static_cast<size_t>(lo) * n;
    }
    if (mapped && entry + n <= tab.n) {
      const uint8_t* stored = tab.p + entry;
      if ((pflags & LXCS_PAGE_FOUR) && n == 3 && stored[0] != 0) {
        out[0] = fixed;
        out[1] = stored[0];
        out[2] = stored[1];
        out[3] = stored[2];
        return 4;
      }
      unsigned written = 0;
      for (unsigned i = 0; i < n; ++i) {
        if (stored[i]) out[written++] = stored[i];
      }
      if (written == 0) out[written++] = 0;
      return written;
    }
  }
  if (ctx) ctx->lxglowarn = LXCS_WARN_REPLACED;
  return replacement(cs, out, u, hint);
}

}  // extern "C"
