// Addition and subtraction, eight digits at a time. The operands' digits
// are laid out as rows of plain values aligned on their exponents; one
// 64-bit addition then adds eight digit pairs, each byte biased by 156 so
// that a digit sum of 100 or more leaves its byte as an ordinary binary
// carry into the next digit (the bias is taken back from the bytes that did
// not carry). A difference is the sum with the nines' complement of the
// smaller magnitude plus one. The result row is packed by lnxqPackRow, which
// rounds on the 21st digit.
#include <string.h>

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

// Lays the digits out in a row whose first digit slot takes a carry out of
// position top and whose slot 1 + j holds position top - j (top - exponent
// is at most 20, so the 24 digits end inside the row's 48).
LNXQ_HOT void lay(const lnxqdigits& o, int top, uint64_t* row) {
  const unsigned s = static_cast<unsigned>(1 + top - o.exponent);
  const unsigned q = s / 8;
  const unsigned r = 8 * (s % 8);
#pragma GCC unroll 8
  for (int k = 0; k < LNXQ_ROWWORDS; ++k) row[k] = 0;
  // (w << 1) << (63 - r): no shift by 64 when r is 0.
  row[q] = o.w[0] >> r;
  row[q + 1] = (o.w[1] >> r) | ((o.w[0] << 1) << (63 - r));
  row[q + 2] = (o.w[2] >> r) | ((o.w[1] << 1) << (63 - r));
  row[q + 3] = (o.w[2] << 1) << (63 - r);
}

// -1, 0 or 1 as row a is below, equal to or above row b.
LNXQ_HOT int compare_rows(const uint64_t* a, const uint64_t* b) {
#pragma GCC unroll 8
  for (int k = 0; k < LNXQ_ROWWORDS; ++k)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return 0;
}

// r = a + b, or a - b (modulo 100 to the row's width) with subtract.
// Returns the carry out of the first digit; for a difference 0 means a
// borrow (b was the larger).
LNXQ_HOT uint64_t add_rows(const uint64_t* a, const uint64_t* b, uint64_t* r, bool subtract) {
  constexpr uint64_t kBias = 156 * kLnxqOnes;
  constexpr uint64_t kNines = 99 * kLnxqOnes;
  uint64_t carry = subtract ? 1 : 0;
#pragma GCC unroll 8
  for (int k = LNXQ_ROWWORDS - 1; k >= 0; --k) {
    const uint64_t y = subtract ? kNines - b[k] : b[k];
    // Each byte biased by 156: a digit sum of 100 or more carries out of
    // its byte as a binary carry. A byte that carried holds its digit
    // (0..99); one that did not still holds digit + 156, its top bit set.
    uint64_t w;
    const bool c1 = __builtin_add_overflow(a[k] + kBias, y, &w);
    const bool c2 = __builtin_add_overflow(w, carry, &w);
    carry = (c1 || c2) ? 1 : 0;
    r[k] = w - ((w >> 7) & kLnxqOnes) * 156;
  }
  return carry;
}

// x + y, or x - y with subtract, for two finite inputs, written to the
// output.
void add_finite(const lnxqin& x, const lnxqin& y, bool subtract, lnxnum_t* out, uint32_t* outl) {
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
    if (!b.clean || b.count == 0) {
      lnxqres negy;
      lnxneg(y.p, y.len, negy.b, &negy.len);
      return add_finite(x, lnxqView(negy), false, out, outl);
    }
    b.neg = !b.neg;
  }
  if (b.exponent - a.exponent > LNXQ_MAXDIGITS)
    return subtract ? negated_operand(y, out, outl) : copy_operand(y, out, outl);
  if (a.exponent - b.exponent > LNXQ_MAXDIGITS) return copy_operand(x, out, outl);

  const int top = a.exponent > b.exponent ? a.exponent : b.exponent;
  const int low_a = a.exponent - a.count + 1;
  const int low_b = b.exponent - b.count + 1;
  const int bottom = low_a < low_b ? low_a : low_b;
  // Digit slots 0 .. 1 + top - bottom are in use.
  const unsigned words = static_cast<unsigned>(top - bottom + 9) / 8;
  uint64_t ra[LNXQ_ROWWORDS];
  uint64_t rb[LNXQ_ROWWORDS];
  uint64_t sum[LNXQ_ROWWORDS];
  lay(a, top, ra);
  lay(b, top, rb);

  if (a.neg == b.neg) {
    add_rows(ra, rb, sum, false);
    return lnxqPackRow(a.neg, top + 1, sum, words, out, outl);
  }
  // The larger magnitude decides the sign: the larger exponent, else the
  // digits.
  bool a_larger;
  if (a.exponent != b.exponent) {
    a_larger = a.exponent > b.exponent;
  } else {
    const int c = compare_rows(ra, rb);
    if (c == 0) return lnxqPutZero(out, outl);
    a_larger = c > 0;
  }
  const uint64_t carry = a_larger ? add_rows(ra, rb, sum, true) : add_rows(rb, ra, sum, true);
  // Only an operand with a zero first digit (a damaged one) can be the
  // smaller despite its larger exponent; the borrow then stands as a first
  // digit 1, as the byte tables of earlier versions left it.
  if (carry == 0) sum[0] = (sum[0] & (~uint64_t{0} >> 8)) | (uint64_t{1} << 56);
  lnxqPackRow(a_larger ? a.neg : b.neg, top + 1, sum, words, out, outl);
}

}  // namespace

extern "C" {

void lnxadd(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  const lnxqin a = lnxqInput(x, xl);
  const lnxqin b = lnxqInput(y, yl);
  if (lnxqIsInf(a)) {
    lnxqPutInf(lnxqIsNegInf(a), out, outl);
  } else if (lnxqIsInf(b)) {
    lnxqPutInf(lnxqIsNegInf(b), out, outl);
  } else {
    add_finite(a, b, false, out, outl);
  }
}

void lnxsub(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  const lnxqin a = lnxqInput(x, xl);
  const lnxqin b = lnxqInput(y, yl);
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

}  // extern "C"
