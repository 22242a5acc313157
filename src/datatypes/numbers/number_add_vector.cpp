// Addition and subtraction in one 64-byte vector register, on processors
// with 512-bit byte operations and byte permutes (AVX-512 BW, VL and VBMI).
// A number's digit bytes are loaded under a byte mask, turned into plain
// digits, and permuted into a row whose byte j holds the digit of place
// top - 62 + j: the lowest place in byte 0, so that carries run towards the
// high bits as in binary. The digit sums (or differences) of all places are
// made at once; which places carry is found from two bit masks, those that
// make a carry (sum 100 or more; a difference below 0) and those that pass
// one on (sum 99; difference 0), by one binary addition of the masks, as in
// a carry-lookahead adder. The rounding on the 21st digit through digits of
// 99 is the same trick once more, and a second permute brings the kept
// digits back into memory order for one masked store.
//
// The word arithmetic (number_add.cpp) stays the routine of record: this
// path takes only clean operands (every digit byte inside its encoding, a
// non-zero first digit) at most 20 places apart, and leaves every other case
// to it. Its results are the same byte for byte, which
// number_add_vector_test.cpp checks against the word routine.
#include <stdint.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_vector.h"
#include "datatypes/numbers/number_words.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#define LNXQ_VECTOR __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace {

// Byte j of the result is byte index[j] of v. (The zero-masking form with
// every byte selected: the plain one starts from an undefined register,
// which GCC 12 reports as uninitialised.)
LNXQ_VECTOR inline __m512i permute(__m512i index, __m512i v) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, v);
}

// The plain digits of a finite operand's count digit bytes (count 1..20) in
// bytes 0..count-1, zero after them. A byte outside its encoding
// (positive: 1..100; negative: 2..101) leaves a digit above 99, wrapping
// below 0. The load is masked to the digit bytes, and 32 bytes wide rather
// than 64: a masked load still waits for recent stores to the bytes it
// masks off (a neighbouring result), so the narrower one meets fewer.
LNXQ_VECTOR inline __m512i digits_of(const lnxqin& x, bool neg, int count) {
  const __mmask32 present = (uint32_t{1} << count) - 1;
  const __m256i bytes = _mm256_maskz_loadu_epi8(present, x.p + 1);
  const __m256i d = neg ? _mm256_maskz_sub_epi8(present, _mm256_set1_epi8(101), bytes)
                        : _mm256_maskz_sub_epi8(present, bytes, _mm256_set1_epi8(1));
  // (Inserted into zeros: GCC 12's widening cast starts from an undefined
  // register, which it reports as uninitialised.)
  return _mm512_maskz_inserti64x4(0xFF, _mm512_setzero_si512(), d, 0);
}

// The digits d (byte i the digit i places after the first) laid out in a
// row whose byte 62 - shift holds the first: byte j takes d[62 - shift - j].
// For a byte above 62 - shift the index wraps to 126 - shift - j, at least
// 43, and below the row's last digit it exceeds 19: both read bytes of d
// that are zero.
LNXQ_VECTOR inline __m512i lay_row(__m512i d, int shift) {
  const __m512i down = _mm512_set_epi8(
      -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
      25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
      48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62);
  return permute(_mm512_sub_epi8(down, _mm512_set1_epi8(static_cast<char>(shift))), d);
}

}  // namespace

LNXQ_VECTOR bool lnxqAddVector(lnxqin x, lnxqin y, bool subtract, lnxnum_t* out,
                               uint32_t* outl) {
  const bool xneg = lnxqIsNeg(x);
  const bool yneg = lnxqIsNeg(y) != subtract;
  const int xcount = lnxqDigits(x);
  const int ycount = lnxqDigits(y);
  // Zero, negative infinity, a number without digits, or a zero first
  // digit: the word routine. (Positive infinity's digit byte 101 is outside
  // the encoding.)
  if (xcount == 0 || ycount == 0) return false;
  if (x.p[1] == (xneg ? 101 : 1) || y.p[1] == (lnxqIsNeg(y) ? 101 : 1)) return false;
  const int xexp = lnxqExponent(x);
  const int yexp = lnxqExponent(y);
  const int top = xexp > yexp ? xexp : yexp;
  const int xshift = top - xexp;
  const int yshift = top - yexp;
  if (xshift > LNXQ_MAXDIGITS || yshift > LNXQ_MAXDIGITS) return false;
  const __m512i dx = digits_of(x, xneg, xcount);
  const __m512i dy = digits_of(y, lnxqIsNeg(y), ycount);
  if (_mm512_cmpgt_epu8_mask(_mm512_max_epu8(dx, dy), _mm512_set1_epi8(99)) != 0) return false;
  const __m512i a = lay_row(dx, xshift);
  const __m512i b = lay_row(dy, yshift);

  // The result's digits r, its non-zero places and the first of them
  // (high): the place top - 62 + high.
  const __m512i hundred = _mm512_set1_epi8(100);
  bool neg = xneg;
  __m512i r;
  uint64_t nonzero;
  unsigned high;
  if (xneg == yneg) {
    // Sums of 0..198: a place makes a carry at 100 and more, passes one on
    // at 99. The places that receive a carry: ((make << 1) + pass) ^ pass.
    const __m512i s = _mm512_add_epi8(a, b);
    const uint64_t make = _mm512_cmpge_epu8_mask(s, hundred);
    const uint64_t pass = _mm512_cmpeq_epi8_mask(s, _mm512_set1_epi8(99));
    const uint64_t in = ((make << 1) + pass) ^ pass;
    r = _mm512_mask_add_epi8(s, in, s, _mm512_set1_epi8(1));
    r = _mm512_mask_sub_epi8(r, make | (pass & in), r, hundred);
    nonzero = _mm512_test_epi8_mask(r, r);
    // The operand at place top has a non-zero first digit in byte 62, so
    // the sum begins there, or in byte 63 when a carry reached it.
    high = 62 + static_cast<unsigned>(in >> 63);
  } else {
    // The larger magnitude (the higher place where the rows differ) less the
    // smaller, with borrows found as the carries of a sum.
    const uint64_t differ = _mm512_cmpneq_epi8_mask(a, b);
    if (differ == 0) {
      lnxqPutZero(out, outl);
      return true;
    }
    const unsigned first = 63 - static_cast<unsigned>(__builtin_clzll(differ));
    const bool x_larger = ((_mm512_cmpgt_epu8_mask(a, b) >> first) & 1) != 0;
    neg = x_larger ? xneg : yneg;
    const __m512i l = x_larger ? a : b;
    const __m512i m = x_larger ? b : a;
    const __m512i d = _mm512_sub_epi8(l, m);
    const uint64_t make = _mm512_cmplt_epu8_mask(l, m);
    const uint64_t pass = ~differ;
    const uint64_t in = ((make << 1) + pass) ^ pass;
    r = _mm512_mask_sub_epi8(d, in, d, _mm512_set1_epi8(1));
    r = _mm512_mask_add_epi8(r, make | (pass & in), r, hundred);
    // Not zero: the larger row exceeds the smaller.
    nonzero = _mm512_test_epi8_mask(r, r);
    high = 63 - static_cast<unsigned>(__builtin_clzll(nonzero));
  }

  // The lowest digit of either operand lies in byte 23 or above, so the
  // 21st digit from high (byte high - 20) is inside the row.
  int exponent = top - 62 + static_cast<int>(high);
  if (exponent < LNXQ_MINEXP) {
    lnxqPutZero(out, outl);
    return true;
  }
  const unsigned last = high - (LNXQ_MAXDIGITS - 1);  // byte of the 20th digit
  const uint64_t keep = ((uint64_t{1} << LNXQ_MAXDIGITS) - 1) << last;
  const bool up = ((_mm512_cmpge_epu8_mask(r, _mm512_set1_epi8(50)) >> (last - 1)) & 1) != 0;
  uint64_t kept = nonzero & keep;
  if (up) {
    // One unit at the 20th digit: it runs up through the digits of 99 above
    // it, which become 0, to the first other digit, which gains 1; past the
    // first digit (all twenty were 99) the result is 1 at the next exponent.
    const uint64_t nines = _mm512_cmpeq_epi8_mask(r, _mm512_set1_epi8(99)) & keep;
    const uint64_t changed = (nines + (uint64_t{1} << last)) ^ nines;
    const uint64_t gains = changed & ~nines & keep;
    if (gains == 0) {
      ++exponent;
      r = _mm512_maskz_set1_epi8(uint64_t{1} << high, 1);
      kept = uint64_t{1} << high;
    } else {
      const uint64_t zeroed = changed & nines;
      r = _mm512_maskz_add_epi8(keep & ~zeroed, r, _mm512_maskz_set1_epi8(gains, 1));
      kept = (kept & ~zeroed) | gains;
    }
  } else {
    r = _mm512_maskz_mov_epi8(keep, r);
  }
  if (exponent > LNXQ_MAXEXP) {
    lnxqPutInf(neg, out, outl);
    return true;
  }

  // Byte i of the result (1..n) takes the digit of row byte high + 1 - i;
  // byte 0 is the exponent byte and byte n + 1 a negative number's
  // terminator when the number is short.
  const unsigned lowest = static_cast<unsigned>(__builtin_ctzll(kept));
  const unsigned n = high - lowest + 1;
  const __m512i up_index = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
      40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
      17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i digits =
      permute(_mm512_sub_epi8(_mm512_set1_epi8(static_cast<char>(high + 1)), up_index), r);
  lnxqPutVector(neg, exponent, digits, n, out, outl);
  return true;
}

#else

bool lnxqAddVector(lnxqin, lnxqin, bool, lnxnum_t*, uint32_t*) { return false; }

#endif
