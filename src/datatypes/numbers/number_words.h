// The arithmetic's fast path: a number's digit bytes become plain digit
// values (0..99) packed eight to a 64-bit word, first digit in the high
// byte, so that a word compares, adds and shifts as eight digits at once;
// rows of such words go back to the stored encoding the same way.
// Multiplication and division turn the words into base-10^8 limbs (four
// digits each) for native 64-bit products.
//
// Bytes go between memory and words only in whole words or in loads from
// bytes that were stored long before (an operand): a wide load of bytes
// just written by narrower or offset stores stalls the processor for longer
// than the arithmetic itself takes. For the same reason the helpers are
// inlined into their callers, where the words stay in registers.
// Internal to src/datatypes.
#ifndef MORVEX_DATATYPES_NUMBER_WORDS_H
#define MORVEX_DATATYPES_NUMBER_WORDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "datatypes/numbers/number_internal.h"

#define LNXQ_HOT inline __attribute__((always_inline))

constexpr uint64_t kLnxqOnes = 0x0101010101010101ULL;  // 1 in every byte
constexpr uint64_t kLnxqHigh = 0x8080808080808080ULL;  // top bit of every byte
constexpr uint32_t kLnxqLimb = 100000000;               // 10^8: four digits

// Bytes in memory order: the byte at the lowest address in the low bits.
LNXQ_HOT uint64_t lnxqLoad8(const uint8_t* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return w;
}
LNXQ_HOT uint64_t lnxqLoad4(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}

// A word of the first n bytes (0..7) set.
LNXQ_HOT uint64_t lnxqByteMask(unsigned n) { return (uint64_t{1} << (8 * n)) - 1; }

// Bytes src[0..n) (n 0..23) as three memory-order words, the bytes past n
// taken from pad. Reads nothing outside src[0..n).
LNXQ_HOT void lnxqLoadBytes(const uint8_t* src, unsigned n, uint64_t pad, uint64_t* w) {
  w[0] = w[1] = w[2] = pad;
  if (n >= 8) {
    // Whole words, then the rest from the word that ends at src[n - 1].
    const unsigned whole = n >= 16 ? 2 : 1;
    w[0] = lnxqLoad8(src);
    if (whole == 2) w[1] = lnxqLoad8(src + 8);
    const unsigned rest = n - 8 * whole;
    if (rest != 0) {
      const uint64_t tail = lnxqLoad8(src + n - 8) >> (64 - 8 * rest);
      w[whole] = tail | (pad & ~lnxqByteMask(rest));
    }
  } else if (n >= 4) {
    // Two four-byte loads that overlap on equal bytes.
    const uint64_t v = lnxqLoad4(src) | (lnxqLoad4(src + n - 4) << (8 * (n - 4)));
    w[0] = (v & lnxqByteMask(n)) | (pad & ~lnxqByteMask(n));
  } else if (n != 0) {
    uint64_t v = src[0];
    if (n >= 2) v |= uint64_t{src[1]} << 8;
    if (n >= 3) v |= uint64_t{src[2]} << 16;
    w[0] = v | (pad & ~lnxqByteMask(n));
  }
}

// Stores the first n bytes (1..23) of three memory-order words at dst,
// writing nothing past dst[n - 1].
LNXQ_HOT void lnxqStoreBytes(uint8_t* dst, const uint64_t* w, unsigned n) {
  if (n >= 8) {
    const unsigned whole = n >= 16 ? 2 : 1;
    memcpy(dst, &w[0], 8);
    if (whole == 2) memcpy(dst + 8, &w[1], 8);
    const unsigned rest = n - 8 * whole;
    if (rest != 0) {
      // The eight bytes ending at dst[n - 1]: the last ones of the word
      // before and the rest.
      const uint64_t tail = (w[whole - 1] >> (8 * rest)) | (w[whole] << (64 - 8 * rest));
      memcpy(dst + n - 8, &tail, 8);
    }
  } else if (n >= 4) {
    const uint32_t head = static_cast<uint32_t>(w[0]);
    const uint32_t tail = static_cast<uint32_t>(w[0] >> (8 * (n - 4)));
    memcpy(dst, &head, 4);
    memcpy(dst + n - 4, &tail, 4);
  } else {
    dst[0] = static_cast<uint8_t>(w[0]);
    if (n >= 2) dst[1] = static_cast<uint8_t>(w[0] >> 8);
    if (n >= 3) dst[2] = static_cast<uint8_t>(w[0] >> 16);
  }
}

// A finite operand's digits as plain values: w[0] holds digits 0..7 (the
// first in the high byte), w[1] 8..15, w[2] 16..23, zero past the count. A
// digit byte outside its encoding's range is clamped as lnxqDigit does, and
// clean says whether every byte was inside it.
struct lnxqdigits {
  uint64_t w[3];
  int count;     // digit bytes, terminator excluded
  int exponent;  // base-100 exponent of the first digit as the exponent byte says
  bool neg;
  bool clean;
};

// The digits d[0..3) of the digit bytes m[0..3) of a damaged number, each
// byte clamped as lnxqDigit does.
void lnxqClampDigits(bool neg, const uint64_t* m, uint64_t* d);

LNXQ_HOT void lnxqUnpackDigits(const lnxqin& x, lnxqdigits* o) {
  const bool neg = lnxqIsNeg(x);
  const int count = lnxqDigits(x);
  o->neg = neg;
  o->count = count;
  o->exponent = neg ? 62 - static_cast<int>(x.p[0]) : static_cast<int>(x.p[0]) - 193;
  // The bytes past the digits read as the encoding's zero digit.
  uint64_t m[3];
  lnxqLoadBytes(x.p + 1, static_cast<unsigned>(count), (neg ? 101 : 1) * kLnxqOnes, m);
  // Digit bytes lie in 1..100 (positive, digit b - 1) or 2..101 (negative,
  // digit 101 - b). A byte outside its range leaves a byte of 100 or more
  // in the difference: itself, or where its borrow began.
  uint64_t d[3];
  if (neg) {
    d[0] = 101 * kLnxqOnes - m[0];
    d[1] = 101 * kLnxqOnes - m[1];
    d[2] = 101 * kLnxqOnes - m[2];
  } else {
    d[0] = m[0] - kLnxqOnes;
    d[1] = m[1] - kLnxqOnes;
    d[2] = m[2] - kLnxqOnes;
  }
  const uint64_t all = d[0] | d[1] | d[2];
  const uint64_t over = (d[0] + 28 * kLnxqOnes) | (d[1] + 28 * kLnxqOnes) | (d[2] + 28 * kLnxqOnes);
  o->clean = ((all | over) & kLnxqHigh) == 0;
  if (!o->clean) lnxqClampDigits(neg, m, d);
  o->w[0] = __builtin_bswap64(d[0]);
  o->w[1] = __builtin_bswap64(d[1]);
  o->w[2] = __builtin_bswap64(d[2]);
}

// Writes a result held as the memory-order words w (len bytes, exponent
// byte first) under the output convention (see lnxqPut).
LNXQ_HOT void lnxqPutWords(const uint64_t* w, unsigned len, lnxnum_t* out, uint32_t* outl) {
  if (outl != nullptr) {
    lnxqStoreBytes(out, w, len);
    *outl = len;
  } else {
    lnxqStoreBytes(out + 1, w, len);
    out[0] = static_cast<lnxnum_t>(len);
  }
}

void lnxqPutZero(lnxnum_t* out, uint32_t* outl);
void lnxqPutInf(bool neg, lnxnum_t* out, uint32_t* outl);

// Rows of digit words hold at most 48 digits.
enum { LNXQ_ROWWORDS = 6 };

// Adds one to the digit at index i of a row, carrying through digits of
// 99. Returns whether a carry left the row's first digit.
LNXQ_HOT bool lnxqIncrementDigit(uint64_t* row, unsigned i) {
  uint64_t carry = uint64_t{1} << (56 - 8 * (i % 8));
  for (int k = static_cast<int>(i / 8); k >= 0 && carry != 0; --k) {
    // Every byte biased by 156: a digit that reaches 100 carries into the
    // byte above as a binary carry; the others lose the bias again.
    uint64_t w;
    const bool out = __builtin_add_overflow(row[k] + 156 * kLnxqOnes, carry, &w);
    row[k] = w - ((w >> 7) & kLnxqOnes) * 156;
    carry = out ? 1 : 0;
  }
  return carry != 0;
}

// Encodes the row of digit words row[0..words) (words 1..LNXQ_ROWWORDS,
// zero words after them up to LNXQ_ROWWORDS), whose first digit stands at
// base-100 exponent top, with a sign, and writes it under the output
// convention. The same rules as lnxqEncode: leading and trailing zero digits
// dropped (an exponent below the smallest is zero), rounded half away from
// zero on the 21st digit through digits of 99, an exponent above the
// largest is infinity. The row may be changed.
LNXQ_HOT void lnxqPackRow(bool neg, int top, uint64_t* row, unsigned words, lnxnum_t* out,
                          uint32_t* outl) {
  unsigned k = 0;
  while (k < words && row[k] == 0) ++k;
  if (k == words) return lnxqPutZero(out, outl);
  unsigned first = 8 * k + static_cast<unsigned>(__builtin_clzll(row[k])) / 8;
  int exponent = top - static_cast<int>(first);
  if (exponent < LNXQ_MINEXP) return lnxqPutZero(out, outl);
  k = words - 1;
  while (row[k] == 0) --k;
  unsigned last = 8 * k + 7 - static_cast<unsigned>(__builtin_ctzll(row[k])) / 8;

  if (last - first >= LNXQ_MAXDIGITS) {
    // Drop the digits from the 21st on, rounding on it.
    const unsigned cut = first + LNXQ_MAXDIGITS;
    const unsigned shift = 8 * (cut % 8);
    uint64_t& at = row[cut / 8];
    const bool up = ((at << shift) >> 56) >= 50;
    at = shift == 0 ? 0 : at & ~(~uint64_t{0} >> shift);
    last = cut - 1;
    if (up) {
      if (lnxqIncrementDigit(row, cut - 1)) {
        // Twenty 99 digits from the row's first digit: one unit of the
        // next exponent.
        row[0] = uint64_t{1} << 56;
        first = 0;
        ++exponent;
      } else if (first > 0 && ((row[(first - 1) / 8] >> (56 - 8 * ((first - 1) % 8))) & 0xFF)) {
        // The carry reached the zero digit before the first.
        --first;
        ++exponent;
      }
    }
    // Trailing zero digits of what is kept.
    k = last / 8;
    uint64_t w = row[k] >> (56 - 8 * (last % 8));
    while (w == 0) w = row[--k], last = 8 * k + 7;
    last -= static_cast<unsigned>(__builtin_ctzll(w)) / 8;
  }
  if (exponent > LNXQ_MAXEXP) return lnxqPutInf(neg, out, outl);

  // The digits from the first on, as digit bytes: d + 1, or 101 - d for a
  // negative number (no byte borrows or carries into its neighbour), behind
  // the exponent byte. Bytes past the last digit are left as they come and
  // not written.
  const unsigned q = first / 8;
  const unsigned r = 8 * (first % 8);
  uint64_t bytes[3];
#pragma GCC unroll 8
  for (unsigned j = 0; j < 3; ++j) {
    const uint64_t hi = q + j < LNXQ_ROWWORDS ? row[q + j] : 0;
    const uint64_t lo = q + j + 1 < LNXQ_ROWWORDS ? row[q + j + 1] : 0;
    // (lo >> 1) >> (63 - r): no shift by 64 when r is 0.
    const uint64_t d = __builtin_bswap64((hi << r) | ((lo >> 1) >> (63 - r)));
    bytes[j] = neg ? 101 * kLnxqOnes - d : d + kLnxqOnes;
  }
  const uint64_t exponent_byte = static_cast<uint64_t>(neg ? 62 - exponent : 193 + exponent);
  uint64_t w[3] = {exponent_byte | (bytes[0] << 8), (bytes[0] >> 56) | (bytes[1] << 8),
                   (bytes[1] >> 56) | (bytes[2] << 8)};
  unsigned len = last - first + 2;
  if (neg && len <= LNXQ_MAXDIGITS) {
    // The terminator after the last digit byte.
#pragma GCC unroll 8
    for (unsigned j = 0; j < 3; ++j) {
      if (len / 8 == j) {
        const unsigned at = 8 * (len % 8);
        w[j] = (w[j] & ~(uint64_t{0xFF} << at)) | (uint64_t{LNXQ_TERMINATOR} << at);
      }
    }
    ++len;
  }
  lnxqPutWords(w, len, out, outl);
}

// A memory-order word of eight digits (first digit in the low byte) as the
// base-10^8 limbs of its first and last four digits.
LNXQ_HOT void lnxqLimbs8(uint64_t w, uint64_t* first, uint64_t* second) {
  const uint64_t pairs = (w & 0x00FF00FF00FF00FFULL) * 100 + ((w >> 8) & 0x00FF00FF00FF00FFULL);
  const uint64_t quads =
      (pairs & 0x0000FFFF0000FFFFULL) * 10000 + ((pairs >> 16) & 0x0000FFFF0000FFFFULL);
  *first = quads & 0xFFFFFFFFULL;
  *second = quads >> 32;
}

// A limb (below 10^8) as four digits, the first in the low byte.
LNXQ_HOT uint64_t lnxqLimbDigits(uint64_t limb) {
  const uint64_t hi = limb / 10000;
  const uint64_t halves = hi | ((limb - hi * 10000) << 32);  // two lanes below 10^4
  const uint64_t tens = ((halves * 5243) >> 19) & 0x0000007F0000007FULL;  // lane / 100
  const uint64_t units = halves - tens * 100;
  const uint64_t bytes = tens | (units << 8);
  return (bytes & 0xFFFF) | ((bytes >> 16) & 0xFFFF0000);
}

// Two limbs as one digit word.
LNXQ_HOT uint64_t lnxqLimbWord(uint64_t first, uint64_t second) {
  return __builtin_bswap64(lnxqLimbDigits(first) | (lnxqLimbDigits(second) << 32));
}

#endif
