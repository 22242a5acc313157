// Multiplication and division on base-10^8 limbs (four base-100 digits
// each, made eight digits at a time from the digit words), with native
// 64-bit products. Only the leading digits of a product or quotient decide
// the rounded result: the format keeps 20 digits and rounds on the 21st
// alone, so both compute the exact leading 21 or more digits of the true
// result (the quotient truncated) and pack them with lnxqPackLimbs.
#include <stdint.h>
#include <string.h>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_words.h"

namespace {

constexpr int kMaxLimbs = 5;       // 20 digits
constexpr int kQuotientLimbs = 7;  // an integer limb below 100, then 24 digits
constexpr int64_t kLimb = kLnxqLimb;

// The digits of a finite operand as limbs from its first non-zero digit
// (only a damaged number has a zero first digit): limbs[0] >= 10^6. Returns
// the limb count (0 when no digit is significant) and sets *exponent to
// that of the first significant digit. limbs gets 6 entries, zero past the
// count.
LNXQ_HOT int to_limbs(const lnxqin& x, uint64_t* limbs, int* exponent) {
  lnxqdigits o;
  lnxqUnpackDigits(x, &o);
  unsigned first = 0;
  if ((o.w[0] & 0xFF) == 0) {
    // A damaged number: its digits move up over the zero ones.
    const uint64_t v[4] = {o.w[0], o.w[1], o.w[2], 0};
    while (first < unsigned(o.count) && ((v[first / 8] >> (8 * (first % 8))) & 0xFF) == 0)
      ++first;
    const unsigned q = first / 8;
    const unsigned r = 8 * (first % 8);
    o.w[0] = (v[q] >> r) | ((v[q + 1] << 1) << (63 - r));
    o.w[1] = q + 1 < 3 ? (v[q + 1] >> r) | ((v[q + 2 < 4 ? q + 2 : 3] << 1) << (63 - r)) : 0;
    o.w[2] = q == 0 ? (v[2] >> r) : 0;
  }
  *exponent = o.exponent - static_cast<int>(first);
  lnxqLimbs8(o.w[0], &limbs[0], &limbs[1]);
  lnxqLimbs8(o.w[1], &limbs[2], &limbs[3]);
  lnxqLimbs8(o.w[2], &limbs[4], &limbs[5]);
  return (o.count - static_cast<int>(first) + 3) / 4;
}

LNXQ_HOT void multiply(const lnxqin& x, const lnxqin& y, lnxnum_t* out, uint32_t* outl) {
  const bool neg = lnxqIsNeg(x) != lnxqIsNeg(y);
  if (lnxqIsZero(x) || lnxqIsZero(y)) return lnxqPutZero(out, outl);
  if (lnxqIsInf(x) || lnxqIsInf(y)) return lnxqPutInf(neg, out, outl);
  uint64_t a[kMaxLimbs + 1];
  uint64_t b[kMaxLimbs + 1];
  int ex = 0;
  int ey = 0;
  const int na = to_limbs(x, a, &ex);
  const int nb = to_limbs(y, b, &ey);
  if (na == 0 || nb == 0) return lnxqPutZero(out, outl);
  const int l = ex + ey;
  if (l > LNXQ_MAXEXP) return lnxqPutInf(neg, out, outl);
  if (l < LNXQ_MINEXP - 1) return lnxqPutZero(out, outl);
  // The product's limbs: column k sums the products a[i] * b[k - i] (at
  // most five, each below 10^16); from the least significant column on, its
  // value and the carry below it make the limb p[k + 1] and the carry on;
  // p[0] is the carry out of column 0. The limbs past the counts are zero,
  // so every column runs over all five limbs, a fixed pattern the compiler
  // lays out flat.
  uint64_t column[2 * kMaxLimbs - 1] = {};
#pragma GCC unroll 8
  for (int i = 0; i < kMaxLimbs; ++i) {
#pragma GCC unroll 8
    for (int j = 0; j < kMaxLimbs; ++j) column[i + j] += a[i] * b[j];
  }
  // Carrying from the least significant column on is one long chain of
  // divisions; it runs as two shorter ones side by side instead: columns 4
  // to 0 make the limbs p[5] to p[0] as if nothing came from below, while
  // columns 8 to 5 make only the carry into column 4 (their own limbs lie
  // past the 24 digits that matter), which is then added to p[5] and
  // carried on.
  uint64_t p[kMaxLimbs + 1];
  uint64_t carry = 0;
#pragma GCC unroll 8
  for (int k = kMaxLimbs - 1; k >= 0; --k) {
    const uint64_t sum = column[k] + carry;
    carry = sum / kLnxqLimb;
    p[k + 1] = sum - carry * kLnxqLimb;
  }
  p[0] = carry;
  uint64_t low = 0;
#pragma GCC unroll 8
  for (int k = 2 * kMaxLimbs - 2; k >= kMaxLimbs; --k) low = (column[k] + low) / kLnxqLimb;
  p[kMaxLimbs] += low;
  for (int k = kMaxLimbs; k >= 1 && p[k] >= kLnxqLimb; --k) {
    const uint64_t up = p[k] / kLnxqLimb;
    p[k] -= up * kLnxqLimb;
    p[k - 1] += up;
  }
  // a[0] and b[0] are at least 10^6, so p[0] is at least 10^4: the first
  // significant digit is among the first two and six limbs hold the 21
  // that decide the result. p[0]'s first digit stands at l + 1.
  lnxqPackLimbs(neg, l + 1, p, kMaxLimbs + 1, out, outl);
}

// Floor of t / kLimb for a signed t.
inline int64_t floor_limbs(int64_t t) {
  const int64_t q = t / kLimb;
  return t - q * kLimb < 0 ? q - 1 : q;
}

// Brings r[0..n] (r[0] most significant, any signs) to limbs 0..kLimb-1
// below a signed r[0], keeping its value.
void normalise(int64_t* r, int n) {
  int64_t carry = 0;
  for (int i = n; i >= 1; --i) {
    const int64_t t = r[i] + carry;
    carry = floor_limbs(t);
    r[i] = t - carry * kLimb;
  }
  r[0] += carry;
}

// -1, 0 or 1 as the normalised remainder r[0..m] compares with the divisor
// d[0..m) aligned to r[1..m].
int compare_remainder(const int64_t* r, const int64_t* d, int m) {
  if (r[0] != 0) return r[0] < 0 ? -1 : 1;
  for (int i = 0; i < m; ++i)
    if (r[i + 1] != d[i]) return r[i + 1] < d[i] ? -1 : 1;
  return 0;
}

void divide(const lnxqin& x, const lnxqin& y, lnxnum_t* out, uint32_t* outl) {
  const bool neg = lnxqIsNeg(x) != lnxqIsNeg(y);
  if (lnxqIsZero(y)) return lnxqPutInf(lnxqIsNeg(x), out, outl);
  if (lnxqIsZero(x)) return lnxqPutZero(out, outl);
  if (lnxqIsInf(x)) return lnxqPutInf(neg, out, outl);
  if (lnxqIsInf(y)) return lnxqPutZero(out, outl);
  uint64_t ua[kMaxLimbs + 1];
  uint64_t ud[kMaxLimbs + 1];
  int ex = 0;
  int ey = 0;
  const int n = to_limbs(x, ua, &ex);
  int m = to_limbs(y, ud, &ey);
  if (m == 0) return lnxqPutInf(lnxqIsNeg(x), out, outl);
  if (n == 0) return lnxqPutZero(out, outl);
  const int l = ex - ey;
  if (l > LNXQ_MAXEXP + 1) return lnxqPutInf(neg, out, outl);
  if (l < LNXQ_MINEXP - 1) return lnxqPutZero(out, outl);
  // The estimates below read two divisor limbs: a one-limb divisor gets a
  // zero second limb (to_limbs leaves one there).
  if (m < 2) m = 2;
  int64_t d[kMaxLimbs + 1];
  for (int i = 0; i <= kMaxLimbs; ++i) d[i] = static_cast<int64_t>(ud[i]);

  // Long division of the dividend's limbs by the divisor's, one quotient
  // limb per step: q[0] = floor(a / d) with both read as fractions whose
  // first limb is the integer part (so q[0] < 100), then 6 fraction limbs.
  // The running remainder r[0..m] (d aligned to r[1..m]) is kept without
  // carrying between its limbs, which stay far inside 64 bits; each quotient
  // limb is estimated in double precision from its three leading limbs and
  // may be one off either way, which the next limbs absorb (a limb may come
  // out negative or at kLimb). The exact truncated quotient is settled once
  // at the end from the remainder's sign.
  const double inv = 1.0 / (static_cast<double>(d[0]) * kLimb + static_cast<double>(d[1]));
  int64_t r[kMaxLimbs + 2];
  r[0] = 0;
  for (int i = 0; i < m; ++i) r[i + 1] = static_cast<int64_t>(ua[i]);
  int next = m;
  int64_t q[kQuotientLimbs];
  for (int k = 0;; ++k) {
    const double lead =
        (static_cast<double>(r[0]) * kLimb + static_cast<double>(r[1])) * kLimb +
        static_cast<double>(r[2]);
    const int64_t est = static_cast<int64_t>(lead * inv);
    for (int i = 0; i < m; ++i) r[i + 1] -= est * d[i];
    q[k] = est;
    if (k == kQuotientLimbs - 1) break;
    // Shift in the next dividend limb.
    r[1] += r[0] * kLimb;
    for (int i = 0; i < m; ++i) r[i] = r[i + 1];
    r[m] = next < n ? static_cast<int64_t>(ua[next]) : 0;
    ++next;
  }
  normalise(r, m);
  while (compare_remainder(r, d, m) < 0) {
    --q[kQuotientLimbs - 1];
    for (int i = 0; i < m; ++i) r[i + 1] += d[i];
    normalise(r, m);
  }
  while (compare_remainder(r, d, m) >= 0) {
    ++q[kQuotientLimbs - 1];
    for (int i = 0; i < m; ++i) r[i + 1] -= d[i];
    normalise(r, m);
  }
  normalise(q, kQuotientLimbs - 1);
  uint64_t limbs[kQuotientLimbs];
#pragma GCC unroll 8
  for (int k = 0; k < kQuotientLimbs; ++k) limbs[k] = static_cast<uint64_t>(q[k]);
  // q[0]'s last digit stands at l: its first at l + 3. The first
  // significant digit is the fourth (q[0] >= 1) or the fifth (q[1] >= 10^6).
  lnxqPackLimbs(neg, l + 3, limbs, kQuotientLimbs, out, outl);
}

}  // namespace

extern "C" {

void lnxmul(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  multiply(lnxqInput(x, xl), lnxqInput(y, yl), out, outl);
}

void lnxdiv(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  divide(lnxqInput(x, xl), lnxqInput(y, yl), out, outl);
}

}  // extern "C"
