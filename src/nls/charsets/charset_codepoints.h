// The two directions of a character set's code-point mapping with its
// tables looked up once: a decoder (bytes of one character to UCS-2) and an
// encoder (UCS-2 to bytes). lxcsm2u and lxcsu2m resolve them for a single
// character; the converters resolve them once per call and then map every
// character through the same inline steps, so both give the same results.
#ifndef MORVEX_NLS_CHARSET_CODEPOINTS_H
#define MORVEX_NLS_CHARSET_CODEPOINTS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "nls/charsets/charset_data.h"

// Under flag 0x8000 alone these code points go through the tables.
inline bool lxcsutf8x(uint16_t flags, uint32_t u) {
  return (flags & LXCSF_UTF8X) && !(flags & LXCSF_UTF8) && u >= 0x3400 && u <= 0xD7A3 &&
         !(u >= 0x4E00 && u <= 0xABFF);
}

// How the bytes at a position of UTF-8 text stand against the Unicode
// standard's well-formed byte sequences.
enum lxcsu8state : uint8_t {
  LXCSU8_OK,    // a well-formed sequence of len bytes
  LXCSU8_ILL,   // ill-formed: its maximal subpart is len bytes (at least 1)
  LXCSU8_SHORT  // the bytes end after len bytes inside what may still be well formed
};
struct lxcsu8 {
  uint8_t len;
  lxcsu8state state;
};

// Scans the character at b (avail >= 1 bytes there). Overlong forms,
// surrogates, code points above U+10FFFF, stray continuation bytes and
// missing continuation bytes are ill-formed, and their maximal subpart (the
// longest start of a well-formed sequence, or one byte) is what one
// replacement character stands for. This is the one place that tells
// whether UTF-8 bytes are well formed: decoding without it would turn
// C0 AF or E0 80 AF into "/", past any check made on the bytes.
inline lxcsu8 lxcsutf8scan(const uint8_t* b, size_t avail) {
  const uint8_t b0 = b[0];
  unsigned need;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 < 0x80) return {1, LXCSU8_OK};
  if (b0 < 0xC2 || b0 > 0xF4) return {1, LXCSU8_ILL};
  if (b0 < 0xE0) {
    need = 2;
  } else if (b0 < 0xF0) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  }
  for (unsigned i = 1; i < need; ++i) {
    if (i >= avail) return {static_cast<uint8_t>(i), LXCSU8_SHORT};
    if (b[i] < lo || b[i] > hi) return {static_cast<uint8_t>(i), LXCSU8_ILL};
    lo = 0x80;
    hi = 0xBF;
  }
  return {static_cast<uint8_t>(need), LXCSU8_OK};
}

// The length a UTF-8 set gives the character at b when avail bytes are
// there: a well-formed sequence's length, the maximal subpart of an
// ill-formed one, and for bytes that end early the length of the form
// they begin (more than avail, so callers see an incomplete character).
inline unsigned lxcsutf8len(const uint8_t* b, size_t avail) {
  const lxcsu8 r = lxcsutf8scan(b, avail);
  if (r.state != LXCSU8_SHORT) return r.len;
  return b[0] < 0xE0 ? 2u : b[0] < 0xF0 ? 3u : 4u;
}

// The code point a UTF-8 set computes for a character of len bytes: a
// well-formed form of up to three bytes gives its code point; anything
// else, and a well-formed four-byte form (beyond the UCS-2 range these sets
// hold), gives U+FFFD.
inline uint32_t lxcsutf8dec(const uint8_t* b, unsigned len) {
  const lxcsu8 r = lxcsutf8scan(b, len);
  if (r.state != LXCSU8_OK || r.len != len) return LXUCHAR_NONE;
  switch (len) {
    case 1: return b[0];
    case 2: return ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
    case 3: return ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
    default: return LXUCHAR_NONE;
  }
}

// The bytes a UTF-8 set computes for a code point; returns their count.
inline unsigned lxcsutf8enc(lxuchar u, uint8_t* out) {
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

// Bytes to UCS-2.
struct lxcsdec {
  const uint8_t* cs = nullptr;
  uint16_t flags = 0;
  lxcsview tab;            // the tree or rectangular table
  unsigned last_lo = 0;    // range of the last bytes a tree leaf holds
  unsigned last_hi = 0;
  bool last_any = false;   // whether the set has that range
  uint8_t lead_lo = 0;     // rectangular form: lead and trail bounds
  uint8_t lead_hi = 0;
  uint8_t trail_lo = 0;
  unsigned width = 0;      // entries per lead byte
};

lxcsdec lxcsdecof(const uint8_t* cs);

inline lxuchar lxcstreev(const lxcsdec& d, const uint8_t* b, unsigned len) {
  const uint8_t last = b[len - 1];
  if (!d.last_any || last < d.last_lo || last > d.last_hi || !d.tab.p) return LXUCHAR_NONE;
  size_t node = d.tab.start + 4u * b[0];
  for (unsigned i = 1; i + 1 < len; ++i) {
    uint16_t off = lxcsrd2(d.tab, node + 2);
    if (off == 0) return LXUCHAR_NONE;
    node = off + 4u * b[i];
  }
  uint16_t leaf = lxcsrd2(d.tab, node + 2);
  if (leaf == 0) return LXUCHAR_NONE;
  return lxcsrd2(d.tab, leaf + 2u * last, LXUCHAR_NONE);
}

inline lxuchar lxcsrectv(const lxcsdec& d, const uint8_t* b, unsigned len) {
  if (len != 2) return LXUCHAR_NONE;
  if (b[0] < d.lead_lo || b[0] > d.lead_hi || b[1] < d.trail_lo || b[1] >= d.trail_lo + d.width) {
    return LXUCHAR_NONE;
  }
  if (!d.tab.p) return LXUCHAR_NONE;
  size_t entry = (b[0] - d.lead_lo) * static_cast<size_t>(d.width) + (b[1] - d.trail_lo);
  return lxcsrd2(d.tab, d.tab.start + 2 * entry, LXUCHAR_NONE);
}

// Code point of a character of len bytes (see lxcsm2u).
inline lxuchar lxcsm2uv(const lxcsdec& d, const uint8_t* b, unsigned len) {
  if (len == 0) return LXUCHAR_NONE;
  if (len == 1) return lxcsucs2(d.cs, b[0]);
  if (d.flags & (LXCSF_UTF8 | LXCSF_UTF8X)) {
    uint32_t u = lxcsutf8dec(b, len);
    if (!(len == 3 && lxcsutf8x(d.flags, u))) return static_cast<lxuchar>(u);
    return lxcstreev(d, b, len);
  }
  if (d.flags & LXCSF_TREE) return lxcstreev(d, b, len);
  return lxcsrectv(d, b, len);
}

// UCS-2 to bytes.
struct lxcsenc {
  const uint8_t* cs = nullptr;
  uint16_t flags = 0;
  lxcsview tab;  // the page table
};

lxcsenc lxcsencof(const uint8_t* cs);

// Number of set bits in each nibble, and masks of the bits below bit k.
inline constexpr uint8_t lxcsnibbits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
inline constexpr uint8_t lxcslowbits[8] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F};
inline unsigned lxcsbits(uint8_t b) { return lxcsnibbits[b & 0xF] + lxcsnibbits[b >> 4]; }
// The set bits of a word, without a library call where the processor has
// no instruction for it.
inline unsigned lxcspopcount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}
// Eight bytes as a little-endian word (the first byte in the low bits).
inline uint64_t lxcsrd8le(const uint8_t* p) {
  uint64_t w;
  memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// Writes the bytes of u when the set maps it; returns their count, or 0
// (nothing written) when u is unmapped.
inline unsigned lxcsmapv(const lxcsenc& e, lxuchar u, uint8_t* out) {
  if ((e.flags & (LXCSF_UTF8 | LXCSF_UTF8X)) && !lxcsutf8x(e.flags, u)) return lxcsutf8enc(u, out);
  const lxcsview& tab = e.tab;
  if (!tab.p) return 0;
  const size_t page = tab.start + 4u * (u >> 8);
  const uint8_t pflags = lxcsrd1(tab, page + 1);
  const unsigned n = pflags & LXCS_PAGE_WIDTH;
  if (pflags == 0 || n < 1 || n > 4) return 0;
  const size_t data = tab.start + lxcsrd2(tab, page + 2);
  const unsigned lo = u & 0xFF;
  size_t entry;
  if (pflags & LXCS_PAGE_SPARSE) {
    const unsigned byte = lo / 8, bit = lo % 8;
    if (!(lxcsrd1(tab, data + byte) & (1u << bit))) return 0;
    unsigned index = 0;
    if (data + LXCS_PAGE_BITMAP <= tab.n) {
      // The whole bitmap is there: the set bits below lo counted a word
      // at a time.
      const unsigned word = lo / 64;
      for (unsigned j = 0; j < 4; ++j) {
        const uint64_t w = lxcsrd8le(tab.p + data + 8 * j);
        const uint64_t below = j < word ? ~uint64_t{0}
                               : j == word ? (uint64_t{1} << (lo % 64)) - 1
                                           : 0;
        index += lxcspopcount(w & below);
      }
    } else {
      for (unsigned j = 0; j < byte; ++j) index += lxcsbits(lxcsrd1(tab, data + j));
      index += lxcsbits(lxcsrd1(tab, data + byte) & lxcslowbits[bit]);
    }
    entry = data + LXCS_PAGE_BITMAP + static_cast<size_t>(index) * n;
  } else {
    entry = data + static_cast<size_t>(lo) * n;
  }
  if (entry + n > tab.n) return 0;
  const uint8_t* stored = tab.p + entry;
  if ((pflags & LXCS_PAGE_FOUR) && n == 3 && stored[0] != 0) {
    out[0] = lxcsrd1(tab, page);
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

// Writes the replacement for an unmapped code point (see lxcsu2m).
unsigned lxcsreplv(const lxcsenc& e, lxuchar u, uint8_t hint, uint8_t* out);

// lxcsu2m on a resolved encoder.
inline unsigned lxcsu2mv(const lxcsenc& e, uint8_t* out, lxuchar u, uint8_t hint, lxglo* ctx) {
  if (unsigned n = lxcsmapv(e, u, out)) return n;
  if (ctx) ctx->lxglowarn = LXCS_WARN_REPLACED;
  return lxcsreplv(e, u, hint, out);
}

#endif  // MORVEX_NLS_CHARSET_CODEPOINTS_H
