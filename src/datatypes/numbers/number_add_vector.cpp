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
// number_add_vector_test.cpp checks against the word routine. lnxadd and
// lnxsub jump straight to lnxqAddVectorCall and lnxqSubVectorCall, which
// pass the cases left on to the word routine themselves: the common case
// makes one call and sets up one frame.
#include <stdint.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_vector.h"
#include "datatypes/numbers/number_words.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#define LNXQ_VECTOR __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace {

// Byte i of the row: 80 - i (modulo 256). Loaded from byte 18 + shift, it
// is the permute that lays digits out with the first in byte 62 - shift;
// from byte 79 - high, the one that brings a row's bytes high, high - 1,
// ... into bytes 1, 2, ... (byte 0 takes byte high + 1).
struct alignas(64) descending {
  uint8_t b[128];
};

constexpr descending make_descending() {
  descending t{};
  for (int i = 0; i < 128; ++i) t.b[i] = static_cast<uint8_t>(80 - i);
  return t;
}

constexpr descending kDescending = make_descending();

// Byte j of the result is byte index[j] of v. (The zero-masking form with
// every byte selected: the plain one starts from an undefined register,
// which GCC 12 reports as uninitialised.)
LNXQ_VECTOR inline __m512i permute(__m512i index, __m512i v) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, v);
}

// The plain digits of count digit bytes at p (count 1..20) in bytes
// 0..count-1, zero after them. A byte outside its encoding (positive:
// 1..100; negative: 2..101) leaves a digit above 99, wrapping below 0. The
// load is masked to the digit bytes, and 32 bytes wide rather than 64: a
// masked load still waits for recent stores to the bytes it masks off (a
// neighbouring result), so the narrower one meets fewer.
LNXQ_VECTOR inline __m512i digits_of(const lnxnum_t* p, bool neg, unsigned count) {
  const __mmask32 present = static_cast<__mmask32>((uint32_t{1} << count) - 1);
  const __m256i bytes = _mm256_maskz_loadu_epi8(present, p);
  const lnxqbyterows& k = lnxqBytes();
  const __m256i d = neg ? _mm256_maskz_sub_epi8(present, lnxqLoadHalfRow(k.hundred_one), bytes)
                        : _mm256_maskz_sub_epi8(present, bytes, lnxqLoadHalfRow(k.one));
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
  return permute(_mm512_loadu_si512(lnxqOpaque(kDescending)->b + 18 + shift), d);
}

// The result of add_core from its digits r (a row as the operands'), the
// places that are not zero and the first of them (high: the place
// top - 62 + high) on: rounded on the 21st digit and written. High is a
// constant where the caller has branched on it, so that the masks and the
// permute below it depend on no computed value.
LNXQ_VECTOR inline __attribute__((always_inline)) void finish(bool neg, int top, unsigned high,
                                                              __m512i r, uint64_t nonzero,
                                                              lnxnum_t* out, uint32_t* outl) {
  // The lowest digit of either operand lies in byte 23 or above, so the
  // 21st digit from high (byte high - 20) is inside the row.
  int exponent = top - 62 + static_cast<int>(high);
  if (exponent < LNXQ_MINEXP) return lnxqPutZero(out, outl);
  const unsigned last = high - (LNXQ_MAXDIGITS - 1);  // byte of the 20th digit
  const uint64_t keep = ((uint64_t{1} << LNXQ_MAXDIGITS) - 1) << last;
  uint64_t kept = nonzero & keep;
  const lnxqbyterows& k = lnxqBytes();
  if (_mm512_mask_cmpge_epu8_mask(uint64_t{1} << (last - 1), r, lnxqLoadRow(k.fifty)) != 0) {
    // One unit at the 20th digit: it runs up through the digits of 99 above
    // it, which become 0, to the first other digit, which gains 1; past the
    // first digit (all twenty were 99) the result is 1 at the next exponent.
    // The digits that became 0 lie below the one that gains, and so are not
    // written.
    const uint64_t nines = _mm512_mask_cmpeq_epi8_mask(keep, r, lnxqLoadRow(k.ninety_nine));
    const uint64_t changed = (nines + (uint64_t{1} << last)) ^ nines;
    const uint64_t gains = changed & ~nines & keep;
    if (gains == 0) {
      ++exponent;
      r = _mm512_maskz_mov_epi8(uint64_t{1} << high, lnxqLoadRow(k.one));
      kept = uint64_t{1} << high;
    } else {
      r = _mm512_mask_add_epi8(r, gains, r, lnxqLoadRow(k.one));
      kept = (kept & ~changed) | gains;
    }
  }
  if (exponent > LNXQ_MAXEXP) return lnxqPutInf(neg, out, outl);

  // Byte i of the result (1..n) takes the digit of row byte high + 1 - i;
  // the digits below the lowest kept one are not written. Most often all
  // twenty are (a branch, so that the store's mask is a constant).
  const __m512i digits = permute(_mm512_loadu_si512(lnxqOpaque(kDescending)->b + 79 - high), r);
  if (((kept >> last) & 1) != 0) {
    lnxqPutVector(neg, exponent, digits, LNXQ_MAXDIGITS, out, outl);
  } else {
    lnxqPutVector(neg, exponent, digits, high + 1 - static_cast<unsigned>(__builtin_ctzll(kept)),
                  out, outl);
  }
}

// x + y, or x - y with subtract, from the bytes and lengths of two inputs
// (as lnxqInput gives them), as lnxqAddVector. Every test that can fail is
// a branch on bytes read in general registers, beside the loads of the
// digits.
LNXQ_VECTOR inline __attribute__((always_inline)) bool add_core(const lnxnum_t* xp, size_t xlen,
                                                                const lnxnum_t* yp, size_t ylen,
                                                                bool subtract, lnxnum_t* out,
                                                                uint32_t* outl) {
  // Zero, negative infinity (one byte each): the word routine.
  if (xlen < 2 || ylen < 2) return false;
  const unsigned xe = xp[0];
  const unsigned ye = yp[0];
  const bool xneg = xe < 0x80;
  const bool ystored_neg = ye < 0x80;
  const bool yneg = ystored_neg != subtract;
  const unsigned xcount =
      static_cast<unsigned>(xlen) - 1 - unsigned{xneg && xp[xlen - 1] == LNXQ_TERMINATOR};
  const unsigned ycount =
      static_cast<unsigned>(ylen) - 1 - unsigned{ystored_neg && yp[ylen - 1] == LNXQ_TERMINATOR};
  // A number without digits or with a zero first digit: the word routine.
  // (Positive infinity's digit byte 101 is outside the encoding, and so
  // found below.)
  if (xcount == 0 || ycount == 0) return false;
  if (xp[1] == (xneg ? 101 : 1) || yp[1] == (ystored_neg ? 101 : 1)) return false;
  const int xexp = xneg ? 62 - static_cast<int>(xe) : static_cast<int>(xe) - 193;
  const int yexp = ystored_neg ? 62 - static_cast<int>(ye) : static_cast<int>(ye) - 193;
  const __m512i dx = digits_of(xp + 1, xneg, xcount);
  const __m512i dy = digits_of(yp + 1, ystored_neg, ycount);
  const lnxqbyterows& k = lnxqBytes();
  if (_mm512_cmpgt_epu8_mask(_mm512_max_epu8(dx, dy), lnxqLoadRow(k.ninety_nine)) != 0)
    return false;
  // The operand at place top is laid by a constant permute, the other by
  // one its distance selects. Operands more than 20 places apart: the word
  // routine.
  int top;
  __m512i a;
  __m512i b;
  if (xexp >= yexp) {
    if (xexp - yexp > LNXQ_MAXDIGITS) return false;
    top = xexp;
    a = lay_row(dx, 0);
    b = lay_row(dy, xexp - yexp);
  } else {
    if (yexp - xexp > LNXQ_MAXDIGITS) return false;
    top = yexp;
    a = lay_row(dx, yexp - xexp);
    b = lay_row(dy, 0);
  }

  if (xneg == yneg) {
    // Sums of 0..198: a place makes a carry at 100 and more, passes one on
    // at 99. The places that receive a carry: ((make << 1) + pass) ^ pass;
    // a place passes a carry up when the one above receives it. The mask
    // arithmetic stays in mask registers.
    const __m512i s = _mm512_add_epi8(a, b);
    const __mmask64 make = _mm512_cmpge_epu8_mask(s, lnxqLoadRow(k.hundred));
    const __mmask64 pass = _mm512_cmpeq_epi8_mask(s, lnxqLoadRow(k.ninety_nine));
    const __mmask64 in = _kxor_mask64(_kadd_mask64(_kshiftli_mask64(make, 1), pass), pass);
    __m512i r = _mm512_mask_add_epi8(s, in, s, lnxqLoadRow(k.one));
    r = _mm512_mask_sub_epi8(r, _kshiftri_mask64(in, 1), r, lnxqLoadRow(k.hundred));
    const uint64_t nonzero = _mm512_test_epi8_mask(r, r);
    // The operand at place top has a non-zero first digit in byte 62, so
    // the sum begins there, or in byte 63 when a carry reached it.
    if ((_cvtmask64_u64(in) >> 63) != 0) {
      finish(xneg, top, 63, r, nonzero, out, outl);
    } else {
      finish(xneg, top, 62, r, nonzero, out, outl);
    }
    return true;
  }

  // The larger magnitude (the higher place where the rows differ, whose bit
  // is the highest of either mask) less the smaller, with borrows found as
  // the carries of a sum.
  const uint64_t above = _mm512_cmpgt_epu8_mask(a, b);
  const uint64_t below = _mm512_cmplt_epu8_mask(a, b);
  if (above == below) {  // both empty: equal rows
    lnxqPutZero(out, outl);
    return true;
  }
  bool neg;
  __m512i d;
  uint64_t make;
  if (above > below) {
    neg = xneg;
    d = _mm512_sub_epi8(a, b);
    make = below;
  } else {
    neg = yneg;
    d = _mm512_sub_epi8(b, a);
    make = above;
  }
  const uint64_t pass = ~(above | below);
  const uint64_t in = ((make << 1) + pass) ^ pass;
  __m512i r = _mm512_mask_sub_epi8(d, in, d, lnxqLoadRow(k.one));
  r = _mm512_mask_add_epi8(r, in >> 1, r, lnxqLoadRow(k.hundred));
  // Not zero: the larger row exceeds the smaller. Its first digit is most
  // often at place top.
  const uint64_t nonzero = _mm512_test_epi8_mask(r, r);
  if ((nonzero >> 62) != 0) {
    finish(neg, top, 62, r, nonzero, out, outl);
  } else {
    finish(neg, top, 63 - static_cast<unsigned>(__builtin_clzll(nonzero)), r, nonzero, out, outl);
  }
  return true;
}

}  // namespace

LNXQ_VECTOR bool lnxqAddVector(lnxqin x, lnxqin y, bool subtract, lnxnum_t* out,
                               uint32_t* outl) {
  return add_core(x.p, x.len, y.p, y.len, subtract, out, outl);
}

LNXQ_VECTOR void lnxqAddVectorCall(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl,
                                   lnxnum_t* out, uint32_t* outl) {
  const lnxqin a = lnxqInput(x, xl);
  const lnxqin b = lnxqInput(y, yl);
  if (!add_core(a.p, a.len, b.p, b.len, false, out, outl)) lnxqAddWordsCall(a, b, out, outl);
}

LNXQ_VECTOR void lnxqSubVectorCall(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl,
                                   lnxnum_t* out, uint32_t* outl) {
  const lnxqin a = lnxqInput(x, xl);
  const lnxqin b = lnxqInput(y, yl);
  if (!add_core(a.p, a.len, b.p, b.len, true, out, outl)) lnxqSubWordsCall(a, b, out, outl);
}

#else

bool lnxqAddVector(lnxqin, lnxqin, bool, lnxnum_t*, uint32_t*) { return false; }

void lnxqAddVectorCall(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
                       uint32_t* outl) {
  lnxqAddWordsCall(lnxqInput(x, xl), lnxqInput(y, yl), out, outl);
}

void lnxqSubVectorCall(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
                       uint32_t* outl) {
  lnxqSubWordsCall(lnxqInput(x, xl), lnxqInput(y, yl), out, outl);
}

#endif
