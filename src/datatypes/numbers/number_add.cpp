// Addition and subtraction, eight digits at a time. The operands' digits
// are laid out as rows of plain values aligned on their exponents; one
// 64-bit addition then adds eight digit pairs, each byte biased by 156 so
// that a digit sum of 100 or more leaves its byte as an ordinary binary
// carry into the next digit (the bias is taken back from the bytes that did
// not carry). A difference is an ordinary borrowing subtraction of the rows
// with the same correction. The result row is packed by lnxqPackRow, which
// rounds on the 21st digit. On processors with AVX-512 byte permutes the
// entry points first try the vector routine of number_add_vector.cpp,
// which gives the same bytes for clean operands and leaves the rest here.
#include <string.h>
#include <utility>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_words.h"

namespace {

// Copies a finite operand as the result, with the terminator a short
// negative number needs.
void copy_operand(const lnxqin& x, lnxnum_t* out, uint32_t* outl) {
  lnxnum_t res[LNXQ_BUFLEN];
  const size_t count = static_cast<size_t>(lnxqDigits(x));
  res[0] = x.p[0];
  memcpy(res + 1, x.p + 1, count);
  size_t len = count + 1;
  if (lnxqIsNeg(x) && len <= LNXQ_MAXDIGITS) res[len++] = LNXQ_TERMINATOR;
  lnxqPut(res, len, out, outl);
}

// The negation of a finite operand as the result.
void negated_operand(const lnxqin& x, lnxnum_t* out, uint32_t* outl) {
  lnxqres res;
  lnxneg(x.p, x.len, res.b, &res.len);
  lnxqPut(res.b, res.len, out, outl);
}

// Lays the digits out in a row whose slot j holds position top - j
// (top - exponent is at most 20, so the 24 digits end inside the row's 48).
LNXQ_HOT void lay(const lnxqdigits& o, int top, uint64_t* row) {
  const unsigned s = static_cast<unsigned>(top - o.exponent);
  const unsigned r = 8 * (s % 8);
  const uint64_t w0 = __builtin_bswap64(o.w[0]);
  const uint64_t w1 = __builtin_bswap64(o.w[1]);
  const uint64_t w2 = __builtin_bswap64(o.w[2]);
  const uint64_t t0 = w0 >> r;
  const uint64_t t1 = lnxqFunnel(w0, w1, r);
  const uint64_t t2 = lnxqFunnel(w1, w2, r);
  const uint64_t t3 = lnxqFunnel(w2, 0, r);
  // Whole words of shift by cases, so that every index is a constant and
  // the row can live in registers.
  switch (s / 8) {
    case 0:
      row[0] = t0, row[1] = t1, row[2] = t2, row[3] = t3, row[4] = 0, row[5] = 0;
      break;
    case 1:
      row[0] = 0, row[1] = t0, row[2] = t1, row[3] = t2, row[4] = t3, row[5] = 0;
      break;
    default:
      row[0] = 0, row[1] = 0, row[2] = t0, row[3] = t1, row[4] = t2, row[5] = t3;
      break;
  }
}

// -1, 0 or 1 as row a is below, equal to or above row b.
LNXQ_HOT int compare_rows(const uint64_t* a, const uint64_t* b) {
#pragma GCC unroll 8
  for (int k = 0; k < LNXQ_ROWWORDS; ++k)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return 0;
}

// r = a + b, or a - b (modulo 100 to the width of the words in use) with
// subtract, over the words in use, the last one first; r's other words are
// left as they are. Returns the carry out of the first digit, or for a
// difference the borrow out of it (b was the larger).
//
// A sum has each byte biased by 156, so that a digit sum of 100 or more
// carries out of its byte as a binary carry: a byte that carried then holds
// its digit (0..99), one that did not still holds digit + 156, its top bit
// set. A difference is a plain borrowing subtraction: a byte whose digit
// difference is negative borrows from the byte above and is left at
// difference + 256 (156 and more, its top bit set). The same correction
// brings either to its digit.
LNXQ_HOT unsigned combine_rows(const uint64_t* a, const uint64_t* b, uint64_t* r,
                               unsigned words, bool subtract) {
  constexpr uint64_t kBias = 156 * kLnxqOnes;
  unsigned flag = 0;
  auto step = [&](int k) {
    uint64_t w;
    flag = subtract ? lnxqSubBorrow(a[k], b[k], flag, &w)
                    : lnxqAddCarry(a[k] + kBias, b[k], flag, &w);
    r[k] = w - ((w >> 7) & kLnxqOnes) * 156;
  };
  switch (words) {
    case 6: step(5); [[fallthrough]];
    case 5: step(4); [[fallthrough]];
    case 4: step(3); [[fallthrough]];
    case 3: step(2); [[fallthrough]];
    case 2: step(1); [[fallthrough]];
    default: step(0);
  }
  return flag;
}

void add_negated(const lnxqin& x, const lnxqin& y, lnxnum_t* out, uint32_t* outl);

// x + y, or x - y with subtract, for two finite inputs, written to the
// output. Inlined into each entry point, where subtract is a constant.
LNXQ_HOT void add_finite(const lnxqin& x, const lnxqin& y, bool subtract, lnxnum_t* out,
                         uint32_t* outl) {
  if (lnxqIsZero(x)) {
    if (lnxqIsZero(y)) return lnxqPutZero(out, outl);
    return subtract ? negated_operand(y, out, outl) : copy_operand(y, out, outl);
  }
  if (lnxqIsZero(y)) return copy_operand(x, out, outl);
  lnxqdigits a;
  lnxqdigits b;
  lnxqUnpackDigits(x, &a);
  lnxqUnpackDigits(y, &b);
  if (subtract) {
    // A damaged or digitless subtrahend is negated byte by byte, as its
    // own routine does it, and then added.
    if (!b.clean || b.count == 0) return add_negated(x, y, out, outl);
    b.neg = !b.neg;
  }
  if (b.exponent - a.exponent > LNXQ_MAXDIGITS)
    return subtract ? negated_operand(y, out, outl) : copy_operand(y, out, outl);
  if (a.exponent - b.exponent > LNXQ_MAXDIGITS) return copy_operand(x, out, outl);

  // From here on a has the larger exponent (or they are equal): its first
  // digit begins the row, and b lies shifted behind it.
  if (b.exponent > a.exponent) std::swap(a, b);
  const int top = a.exponent;
  const int low_a = a.exponent - a.count + 1;
  const int low_b = b.exponent - b.count + 1;
  const int bottom = low_a < low_b ? low_a : low_b;
  // Digit slots 0 .. top - bottom are in use, and one more after a carry.
  const unsigned words = static_cast<unsigned>(top - bottom + 9) / 8;
  uint64_t ra[LNXQ_ROWWORDS] = {__builtin_bswap64(a.w[0]), __builtin_bswap64(a.w[1]),
                                __builtin_bswap64(a.w[2]), 0, 0, 0};
  uint64_t rb[LNXQ_ROWWORDS];
  uint64_t sum[LNXQ_ROWSIZE] = {};
  lay(b, top, rb);

  bool neg = a.neg;
  unsigned carry;
  if (a.neg == b.neg) {
    carry = combine_rows(ra, rb, sum, words, false);
  } else {
    // The larger magnitude decides the sign: the larger exponent, else the
    // digits.
    bool a_larger = true;
    if (a.exponent == b.exponent) {
      const int c = compare_rows(ra, rb);
      if (c == 0) return lnxqPutZero(out, outl);
      a_larger = c > 0;
    }
    neg = a_larger ? a.neg : b.neg;
    // A borrow out of the first digit: only an operand with a zero first
    // digit (a damaged one) can be the smaller despite its larger exponent.
    // Earlier versions, which added byte by byte through tables, left the
    // borrow standing as a first digit 1, as for a carry.
    carry = a_larger ? combine_rows(ra, rb, sum, words, true)
                     : combine_rows(rb, ra, sum, words, true);
  }
  if (carry == 0) return lnxqPackRow(neg, top, sum, words, out, outl);
  // A carry out of the first digit: a first digit 1 before the row.
  for (unsigned k = words - 1; k >= 1; --k) sum[k] = (sum[k] >> 8) | (sum[k - 1] << 56);
  sum[0] = (sum[0] >> 8) | (uint64_t{1} << 56);
  lnxqPackRow(neg, top + 1, sum, words, out, outl);
}

// x + the negation of y made byte by byte (the damaged-number path of
// subtraction).
__attribute__((noinline)) void add_negated(const lnxqin& x, const lnxqin& y, lnxnum_t* out,
                                           uint32_t* outl) {
  lnxqres negy;
  lnxneg(y.p, y.len, negy.b, &negy.len);
  add_finite(x, lnxqView(negy), false, out, outl);
}

}  // namespace

void lnxqAddWords(const lnxqin& x, const lnxqin& y, bool subtract, lnxnum_t* out,
                  uint32_t* outl) {
  add_finite(x, y, subtract, out, outl);
}

// The entry points' work without the vector routine: the special values,
// then the word arithmetic. Out of line, so that the entry points are a
// test and a jump to it or to the vector routine.
__attribute__((noinline)) void lnxqAddWordsCall(lnxqin a, lnxqin b, lnxnum_t* out, uint32_t* outl) {
  if (lnxqIsInf(a)) {
    lnxqPutInf(lnxqIsNegInf(a), out, outl);
  } else if (lnxqIsInf(b)) {
    lnxqPutInf(lnxqIsNegInf(b), out, outl);
  } else {
    add_finite(a, b, false, out, outl);
  }
}

__attribute__((noinline)) void lnxqSubWordsCall(lnxqin a, lnxqin b, lnxnum_t* out, uint32_t* outl) {
  if (lnxqIsPosInf(a) && lnxqIsPosInf(b)) {
    lnxqPutZero(out, outl);
  } else if (lnxqIsInf(a)) {
    lnxqPutInf(lnxqIsNegInf(a), out, outl);
  } else if (lnxqIsInf(b)) {
    lnxqPutInf(lnxqIsPosInf(b), out, outl);
  } else {
    add_finite(a, b, true, out, outl);
  }
}

extern "C" {

void lnxadd(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  if (lnxqAddVectorReady()) return lnxqAddVectorCall(x, xl, y, yl, out, outl);
  lnxqAddWordsCall(lnxqInput(x, xl), lnxqInput(y, yl), out, outl);
}

void lnxsub(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  if (lnxqAddVectorReady()) return lnxqSubVectorCall(x, xl, y, yl, out, outl);
  lnxqSubWordsCall(lnxqInput(x, xl), lnxqInput(y, yl), out, outl);
}

}  // extern "C"
