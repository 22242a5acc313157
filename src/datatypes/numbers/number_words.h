// The arithmetic's fast path: a number's digit bytes become plain digit
// values (0..99) packed eight to a 64-bit word. Addition lays the words out
// in rows in numeric order (first digit in the high byte), where a word
// compares, adds and shifts as eight digits at once; multiplication and
// division turn them into base-10^8 limbs (four digits each) for native
// 64-bit products. A result's 24 leading digits are rounded in words and
// written back to the stored encoding a word at a time.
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

#if defined(__x86_64__)
#include <x86intrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define LNXQ_HOT inline __attribute__((always_inline))

constexpr uint64_t kLnxqOnes = 0x0101010101010101ULL;  // 1 in every byte
constexpr uint64_t kLnxqHigh = 0x8080808080808080ULL;  // top bit of every byte
constexpr uint32_t kLnxqLimb = 100000000;               // 10^8: four digits

// a + b + carry (carry 0 or 1) into *sum; returns the carry out.
LNXQ_HOT unsigned lnxqAddCarry(uint64_t a, uint64_t b, unsigned carry, uint64_t* sum) {
#if defined(__x86_64__)
  unsigned long long s;
  const unsigned out = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &s);
  *sum = s;
  return out;
#else
  const uint64_t t = a + b;
  *sum = t + carry;
  return (t < a) | (*sum < t);
#endif
}

// a - b - borrow (borrow 0 or 1) into *diff; returns the borrow out.
LNXQ_HOT unsigned lnxqSubBorrow(uint64_t a, uint64_t b, unsigned borrow, uint64_t* diff) {
#if defined(__x86_64__)
  unsigned long long d;
  const unsigned out = _subborrow_u64(static_cast<unsigned char>(borrow), a, b, &d);
  *diff = d;
  return out;
#else
  const uint64_t t = a - b;
  *diff = t - borrow;
  return (a < b) | (t < borrow);
#endif
}

// The low word of the pair (hi:lo) shifted right by r bits (r 0..63): a
// single double shift.
LNXQ_HOT uint64_t lnxqFunnel(uint64_t hi, uint64_t lo, unsigned r) {
  return static_cast<uint64_t>(
      ((static_cast<unsigned __int128>(hi) << 64) | lo) >> (r & 63));
}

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

// The bytes src[base..n) (1 to 7 of them) in the low bytes of a word, the
// rest taken from pad: one load of the eight bytes that end at src[n - 1].
LNXQ_HOT uint64_t lnxqLoadTail(const uint8_t* src, unsigned base, unsigned n, uint64_t pad) {
  const unsigned k = n - base;
  return (lnxqLoad8(src + n - 8) >> (64 - 8 * k)) | (pad & ~lnxqByteMask(k));
}

// Bytes src[0..n) (n 0..23) as three memory-order words w0, w1, w2, the
// bytes past n taken from pad. Reads nothing outside src[0..n).
LNXQ_HOT void lnxqLoadBytes(const uint8_t* src, unsigned n, uint64_t pad, uint64_t& w0,
                            uint64_t& w1, uint64_t& w2) {
  if (n >= 16) {
    w0 = lnxqLoad8(src);
    w1 = lnxqLoad8(src + 8);
    w2 = n > 16 ? lnxqLoadTail(src, 16, n, pad) : pad;
  } else if (n >= 8) {
    w0 = lnxqLoad8(src);
    w1 = n > 8 ? lnxqLoadTail(src, 8, n, pad) : pad;
    w2 = pad;
  } else {
    uint64_t v;
    if (n >= 4) {
      // Two four-byte loads that overlap on equal bytes.
      v = lnxqLoad4(src) | (lnxqLoad4(src + n - 4) << (8 * (n - 4)));
    } else {
      v = n >= 1 ? src[0] : 0;
      if (n >= 2) v |= uint64_t{src[1]} << 8;
      if (n >= 3) v |= uint64_t{src[2]} << 16;
    }
    w0 = v | (pad & ~lnxqByteMask(n));
    w1 = w2 = pad;
  }
}

// Stores the first n bytes (1..23) of three memory-order words at dst,
// writing nothing past dst[n - 1].
LNXQ_HOT void lnxqStoreBytes(uint8_t* dst, const uint64_t* w, unsigned n) {
  if (n >= 8) {
    // Whole words, then the eight bytes ending at dst[n - 1]: the last
    // ones of the word before and the rest.
    memcpy(dst, &w[0], 8);
    uint64_t before = w[0];
    uint64_t after = w[1];
    if (n >= 16) {
      memcpy(dst + 8, &w[1], 8);
      before = w[1];
      after = w[2];
    }
    const unsigned rest = n % 8;
    if (rest != 0) {
      const uint64_t tail = (before >> (8 * rest)) | (after << (64 - 8 * rest));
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

// A finite operand's digits as plain values in memory order: w[0] holds
// digits 0..7 (the first in the low byte), w[1] 8..15, w[2] 16..23, zero
// past the count. A digit byte outside its encoding's range is clamped as
// lnxqDigit does, and clean says whether every byte was inside it.
struct lnxqdigits {
  uint64_t w[3];
  int count;     // digit bytes, terminator excluded
  int exponent;  // base-100 exponent of the first digit as the exponent byte says
  bool neg;
  bool clean;
};

// The digits of eight digit bytes of a damaged number, each byte clamped as
// lnxqDigit does.
uint64_t lnxqClampDigits(bool neg, uint64_t bytes);

// The digits as the bytes say, unchecked (clean is left unset). Digit
// bytes lie in 1..100 (positive, digit b - 1) or 2..101 (negative, digit
// 101 - b). A byte outside its range leaves a byte of 100 or more in the
// words: itself, or where its borrow began.
LNXQ_HOT void lnxqUnpackUnchecked(const lnxqin& x, lnxqdigits* o) {
  const bool neg = lnxqIsNeg(x);
  const int count = lnxqDigits(x);
  o->neg = neg;
  o->count = count;
  o->exponent = neg ? 62 - static_cast<int>(x.p[0]) : static_cast<int>(x.p[0]) - 193;
  // The bytes past the digits read as the encoding's zero digit.
  uint64_t m0;
  uint64_t m1;
  uint64_t m2;
  lnxqLoadBytes(x.p + 1, static_cast<unsigned>(count), (neg ? 101 : 1) * kLnxqOnes, m0, m1, m2);
  if (neg) {
    o->w[0] = 101 * kLnxqOnes - m0;
    o->w[1] = 101 * kLnxqOnes - m1;
    o->w[2] = 101 * kLnxqOnes - m2;
  } else {
    o->w[0] = m0 - kLnxqOnes;
    o->w[1] = m1 - kLnxqOnes;
    o->w[2] = m2 - kLnxqOnes;
  }
}

// Whether a byte of three digit words is 100 or more.
LNXQ_HOT bool lnxqOutOfRange(const uint64_t* d) {
  const uint64_t all = d[0] | d[1] | d[2];
  const uint64_t over = (d[0] + 28 * kLnxqOnes) | (d[1] + 28 * kLnxqOnes) | (d[2] + 28 * kLnxqOnes);
  return ((all | over) & kLnxqHigh) != 0;
}

LNXQ_HOT void lnxqUnpackDigits(const lnxqin& x, lnxqdigits* o) {
  lnxqUnpackUnchecked(x, o);
  o->clean = !lnxqOutOfRange(o->w);
  if (!o->clean) {
    // Back to the bytes, which are clamped one by one.
#pragma GCC unroll 8
    for (int j = 0; j < 3; ++j)
      o->w[j] = lnxqClampDigits(o->neg, o->neg ? 101 * kLnxqOnes - o->w[j] : o->w[j] + kLnxqOnes);
  }
}

void lnxqPutZero(lnxnum_t* out, uint32_t* outl);
void lnxqPutInf(bool neg, lnxnum_t* out, uint32_t* outl);

// Whether the processor has the byte operations of lnxqAddVector (AVX-512
// BW, VL and VBMI, with the operating system saving their registers): tests
// of words the C runtime filled in at start-up.
LNXQ_HOT bool lnxqAddVectorReady() {
#if defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi");
#else
  return false;
#endif
}

// x + y, or x - y with subtract, in vector registers (number_add_vector.cpp),
// written to the output with the same bytes as lnxadd and lnxsub. Returns
// false, having written nothing, for the cases it leaves to them: an
// infinity, a zero or digitless operand, a damaged one (a digit byte
// outside its encoding, a zero first digit), operands more than 20 places
// apart. Call it only when lnxqAddVectorReady().
bool lnxqAddVector(lnxqin x, lnxqin y, bool subtract, lnxnum_t* out, uint32_t* outl);

// The word routine alone (x and y finite), for the tests that compare the
// two.
void lnxqAddWords(const lnxqin& x, const lnxqin& y, bool subtract, lnxnum_t* out,
                  uint32_t* outl);

// lnxadd and lnxsub where lnxqAddVectorReady(): the vector routine, or
// lnxqAddWordsCall and lnxqSubWordsCall (lnxadd and lnxsub without it, on
// inputs as lnxqInput gives them) for the cases it leaves.
void lnxqAddVectorCall(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
                       uint32_t* outl);
void lnxqSubVectorCall(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
                       uint32_t* outl);
void lnxqAddWordsCall(lnxqin x, lnxqin y, lnxnum_t* out, uint32_t* outl);
void lnxqSubWordsCall(lnxqin x, lnxqin y, lnxnum_t* out, uint32_t* outl);

// Whether the processor has the operations of lnxqMulVector: those of
// lnxqAddVector and the 52-bit integer multiply-adds (AVX-512 IFMA).
LNXQ_HOT bool lnxqMulVectorReady() {
#if defined(__x86_64__) && defined(__GNUC__)
  return lnxqAddVectorReady() && __builtin_cpu_supports("avx512ifma");
#else
  return false;
#endif
}

// x * y in vector registers (number_mul_vector.cpp), written to the output
// with the same bytes as lnxmul. Returns false, having written nothing, for
// the cases it leaves to it: an infinity, a zero or digitless operand, a
// damaged one (a digit byte outside its encoding, a zero first digit), a
// product rounded up through twenty digits of 99 or whose first limb is
// made four digits long by the carries. Call it only when
// lnxqMulVectorReady().
bool lnxqMulVector(lnxqin x, lnxqin y, lnxnum_t* out, uint32_t* outl);

// lnxmul where lnxqMulVectorReady(): the vector routine, or the word
// routine for the cases it leaves.
void lnxqMulVectorCall(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
                       uint32_t* outl);

// The word routine of lnxmul alone (x and y as lnxqInput gives them).
void lnxqMulWords(lnxqin x, lnxqin y, lnxnum_t* out, uint32_t* outl);

// Writes n digits (1..20; d holds them in memory order, zero after them)
// at the given exponent (within range) with a sign under the output
// convention: digit bytes d + 1, or 101 - d for a negative number (no byte
// borrows or carries into its neighbour), behind the exponent byte, and the
// terminator a short negative number takes.
LNXQ_HOT void lnxqPutDigits(bool neg, int exponent, const uint64_t* d, unsigned n,
                            lnxnum_t* out, uint32_t* outl) {
  uint64_t bytes[3];
#pragma GCC unroll 8
  for (unsigned j = 0; j < 3; ++j) bytes[j] = neg ? 101 * kLnxqOnes - d[j] : d[j] + kLnxqOnes;
  lnxnum_t* at = outl != nullptr ? out : out + 1;
  at[0] = static_cast<lnxnum_t>(neg ? 62 - exponent : 193 + exponent);
  lnxqStoreBytes(at + 1, bytes, n);
  unsigned len = n + 1;
  if (neg && len <= LNXQ_MAXDIGITS) at[len++] = LNXQ_TERMINATOR;
  if (outl != nullptr) {
    *outl = len;
  } else {
    out[0] = static_cast<lnxnum_t>(len);
  }
}

// Index of the last non-zero digit among three memory-order words, of
// which there must be one.
LNXQ_HOT unsigned lnxqLastDigit(const uint64_t* d) {
  if (d[2] != 0) return 23 - static_cast<unsigned>(__builtin_clzll(d[2])) / 8;
  if (d[1] != 0) return 15 - static_cast<unsigned>(__builtin_clzll(d[1])) / 8;
  return 7 - static_cast<unsigned>(__builtin_clzll(d[0])) / 8;
}

// Rows of digit words in numeric order (first digit in the high byte):
// up to 6 words in use and zero words after them.
enum { LNXQ_ROWWORDS = 6, LNXQ_ROWSIZE = 9 };

// Rounds the 24 digits d (memory order, the first significant one first)
// half away from zero to 20 on the 21st, through digits of 99 (twenty of
// them become one unit of the next exponent), and writes the result at the
// first digit's exponent under the output convention; an exponent above the
// largest is infinity.
LNXQ_HOT void lnxqRoundPut(bool neg, int exponent, uint64_t* d, lnxnum_t* out, uint32_t* outl) {
  const bool up = ((d[2] >> 32) & 0xFF) >= 50;
  d[2] &= 0xFFFFFFFF;
  if (up) {
    int i = LNXQ_MAXDIGITS - 1;
    for (; i >= 0; --i) {
      const unsigned shift = 8 * static_cast<unsigned>(i % 8);
      uint64_t& w = d[i / 8];
      if (((w >> shift) & 0xFF) != 99) {
        w += uint64_t{1} << shift;
        break;
      }
      w &= ~(uint64_t{0xFF} << shift);
    }
    if (i < 0) {
      d[0] = 1;
      ++exponent;
    }
  }
  if (exponent > LNXQ_MAXEXP) return lnxqPutInf(neg, out, outl);
  lnxqPutDigits(neg, exponent, d, lnxqLastDigit(d) + 1, out, outl);
}

// Encodes the row row[0..words) (numeric order; words 1..LNXQ_ROWWORDS,
// zero words after them up to LNXQ_ROWSIZE), whose first digit stands at
// base-100 exponent top, with a sign, and writes it under the output
// convention. The same rules as lnxqEncode: leading and trailing zero digits
// dropped (an exponent below the smallest is zero), rounded half away from
// zero on the 21st digit through digits of 99, an exponent above the
// largest is infinity.
LNXQ_HOT void lnxqPackRow(bool neg, int top, const uint64_t* row, unsigned words, lnxnum_t* out,
                          uint32_t* outl) {
  unsigned k = 0;
  while (k < words && row[k] == 0) ++k;
  if (k == words) return lnxqPutZero(out, outl);
  const unsigned first = 8 * k + static_cast<unsigned>(__builtin_clzll(row[k])) / 8;
  const int exponent = top - static_cast<int>(first);
  if (exponent < LNXQ_MINEXP) return lnxqPutZero(out, outl);
  // The 24 digits from the first on, in memory order.
  uint64_t d[3];
  if (first == 0) {
    // The usual case: no shift.
#pragma GCC unroll 8
    for (unsigned j = 0; j < 3; ++j) d[j] = __builtin_bswap64(row[j]);
  } else {
    const unsigned q = first / 8;
    const unsigned r = 8 * (first % 8);
#pragma GCC unroll 8
    for (unsigned j = 0; j < 3; ++j)
      d[j] = __builtin_bswap64((row[q + j] << r) | ((row[q + j + 1] >> 1) >> (63 - r)));
  }
  lnxqRoundPut(neg, exponent, d, out, outl);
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
  // hi = limb / 10^4 (exact below 4.9 * 10^8), and the two halves below
  // 10^4 in two 32-bit lanes, hi in the lower one: limb * 2^32 less
  // hi * (10^4 * 2^32 - 1).
  const uint64_t hi = (limb * 109951163) >> 40;
  const uint64_t halves = (limb << 32) - hi * ((uint64_t{10000} << 32) - 1);
  // Per lane: t = v / 100, then 256 v - 25599 t = t + 256 (v - 100 t),
  // the tens digit in the low byte and the units digit above it.
  const uint64_t tens = ((halves * 5243) >> 19) & 0x0000007F0000007FULL;
  const uint64_t pairs = (halves << 8) - tens * 25599;
  return (pairs | (pairs >> 16)) & 0xFFFFFFFF;
}

// The first 20 digits of two operands (three memory-order digit words
// each, as lnxqUnpackUnchecked leaves them) as five base-10^8 limbs each,
// first to last. Sixteen digits make four limbs in one pass of vector
// steps (digit pairs, then pairs of pairs), so both operands take fewer
// instructions than one does a word at a time. Returns false when a byte of
// the words is 100 or more (a damaged operand); the limbs are then
// meaningless.
LNXQ_HOT bool lnxqLimbs20(const uint64_t* x, const uint64_t* y, uint64_t* a, uint64_t* b) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i hundred = _mm_set1_epi32(0x00010064);       // 100 for the first digit, 1
  const __m128i ten_thousand = _mm_set1_epi32(0x00012710);  // 10^4 for the first pair, 1
  // 16 digits (memory order) as four limbs in 32-bit lanes: the digits
  // widened to 16 bits, multiplied and added in pairs, narrowed again (the
  // pairs are below 10^4) and the pairs multiplied and added in pairs.
  auto limbs = [&](__m128i v) {
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), hundred),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), hundred));
    return _mm_madd_epi16(pairs, ten_thousand);
  };
  const __m128i vx = _mm_set_epi64x(static_cast<long long>(x[1]), static_cast<long long>(x[0]));
  const __m128i vy = _mm_set_epi64x(static_cast<long long>(y[1]), static_cast<long long>(y[0]));
  const __m128i vz = _mm_set_epi64x(static_cast<long long>(y[2]), static_cast<long long>(x[2]));
  const __m128i top = _mm_max_epu8(_mm_max_epu8(vx, vy), vz);
  const bool clean =
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(top, _mm_set1_epi8(99)), zero)) == 0xFFFF;
  const __m128i lx = limbs(vx);
  const __m128i ly = limbs(vy);
  const __m128i last = limbs(vz);
  const uint64_t x01 = static_cast<uint64_t>(_mm_cvtsi128_si64(lx));
  const uint64_t x23 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lx, lx)));
  const uint64_t y01 = static_cast<uint64_t>(_mm_cvtsi128_si64(ly));
  const uint64_t y23 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(ly, ly)));
  a[0] = static_cast<uint32_t>(x01);
  a[1] = x01 >> 32;
  a[2] = static_cast<uint32_t>(x23);
  a[3] = x23 >> 32;
  a[4] = static_cast<uint32_t>(_mm_cvtsi128_si32(last));
  b[0] = static_cast<uint32_t>(y01);
  b[1] = y01 >> 32;
  b[2] = static_cast<uint32_t>(y23);
  b[3] = y23 >> 32;
  b[4] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(last, last)));
  return clean;
#else
  uint64_t unused;
  lnxqLimbs8(x[0], &a[0], &a[1]);
  lnxqLimbs8(x[1], &a[2], &a[3]);
  lnxqLimbs8(x[2], &a[4], &unused);
  lnxqLimbs8(y[0], &b[0], &b[1]);
  lnxqLimbs8(y[1], &b[2], &b[3]);
  lnxqLimbs8(y[2], &b[4], &unused);
  return !lnxqOutOfRange(x) && !lnxqOutOfRange(y);
#endif
}

// Four limbs (each below 10^8) as 16 digits in two memory-order words:
// every limb split into halves below 10^4, then every half into two digits,
// four limbs at once in vector lanes.
LNXQ_HOT void lnxqLimbDigits16(uint64_t l0, uint64_t l1, uint64_t l2, uint64_t l3, uint64_t* d) {
#if defined(__SSE2__)
  const __m128i limbs = _mm_set_epi64x(static_cast<long long>(l2 | (l3 << 32)),
                                       static_cast<long long>(l0 | (l1 << 32)));
  // limb / 10^4 = (limb * 109951163) >> 40 (exact below 4.9 * 10^8), for
  // the even lanes and then the odd ones.
  const __m128i magic = _mm_set1_epi32(109951163);
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(limbs, magic), 40);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(limbs, 32), magic), 40);
  const __m128i hi = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  // hi sits in the low half of its lane, so a multiply-add by (10^4, 0)
  // is hi * 10^4.
  const __m128i lo = _mm_sub_epi32(limbs, _mm_madd_epi16(hi, _mm_set1_epi32(10000)));
  const __m128i halves = _mm_or_si128(hi, _mm_slli_epi32(lo, 16));
  // Per 16-bit half v: tens = v / 100 = (v * 5243) >> 19, then the units.
  const __m128i tens = _mm_srli_epi16(_mm_mulhi_epu16(halves, _mm_set1_epi16(5243)), 3);
  const __m128i units = _mm_sub_epi16(halves, _mm_mullo_epi16(tens, _mm_set1_epi16(100)));
  const __m128i digits = _mm_or_si128(tens, _mm_slli_epi16(units, 8));
  d[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(digits));
  d[1] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(digits, digits)));
#else
  d[0] = lnxqLimbDigits(l0) | (lnxqLimbDigits(l1) << 32);
  d[1] = lnxqLimbDigits(l2) | (lnxqLimbDigits(l3) << 32);
#endif
}

// Leading zero digits of a limb from 1 to 10^8 - 1.
LNXQ_HOT unsigned lnxqLimbLead(uint64_t v) {
  return v >= 1000000 ? 0 : (v >= 10000 ? 1 : (v >= 100 ? 2 : 3));
}

// Encodes the limbs L[0..count) (four digits each, L[0]'s first digit at
// base-100 exponent top) with a sign, under the same rules as lnxqPackRow.
LNXQ_HOT void lnxqPackLimbs(bool neg, int top, const uint64_t* L, unsigned count, lnxnum_t* out,
                            uint32_t* outl) {
  unsigned k = 0;
  while (k < count && L[k] == 0) ++k;
  if (k == count) return lnxqPutZero(out, outl);
  const unsigned lead = lnxqLimbLead(L[k]);
  const int exponent = top - static_cast<int>(4 * k + lead);
  if (exponent < LNXQ_MINEXP) return lnxqPutZero(out, outl);
  // The 24 digits from the first on, in memory order: those of L[k..k+6)
  // less the leading zeros.
  uint64_t limb[6];
#pragma GCC unroll 8
  for (unsigned j = 0; j < 6; ++j) limb[j] = k + j < count ? L[k + j] : 0;
  uint64_t d[3];
  d[0] = lnxqLimbDigits(limb[0]) | (lnxqLimbDigits(limb[1]) << 32);
  d[1] = lnxqLimbDigits(limb[2]) | (lnxqLimbDigits(limb[3]) << 32);
  d[2] = lnxqLimbDigits(limb[4]) | (lnxqLimbDigits(limb[5]) << 32);
  if (lead != 0) {
    const unsigned r = 8 * lead;
    d[0] = (d[0] >> r) | (d[1] << (64 - r));
    d[1] = (d[1] >> r) | (d[2] << (64 - r));
    d[2] >>= r;
  }
  lnxqRoundPut(neg, exponent, d, out, outl);
}

#endif
