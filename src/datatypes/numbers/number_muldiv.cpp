// Multiplication and division on base-10^8 limbs (four base-100 digits
// each, made from the digit words), with native 64-bit products. Only the
// leading digits of a product or quotient decide the rounded result: the
// format keeps 20 digits and rounds on the 21st alone, so both compute the
// exact leading 21 or more digits of the true result (the quotient
// truncated); the product rounds them in its limbs, the quotient packs them
// with lnxqPackLimbs.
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

// x / 10^8, and x mod 10^8 in *rest.
LNXQ_HOT uint64_t split_limb(uint64_t x, uint64_t* rest) {
  const uint64_t q = x / kLnxqLimb;
  *rest = x - q * kLnxqLimb;
  return q;
}

// The same for x below 2^32, which divides by a single 64-bit multiply.
LNXQ_HOT uint64_t split_small(uint32_t x, uint64_t* rest) {
  const uint32_t q = x / kLnxqLimb;
  *rest = x - q * kLnxqLimb;
  return q;
}

// An operand of a product: its digits as five limbs from its first
// (non-zero) digit, zero past its digit count, and that digit's exponent.
struct factor {
  uint64_t limb[5];
  int count;
  int exponent;
};

// Two operands' digit words as factors. Returns false when a byte is out
// of range or a first digit is zero, which only a damaged number has.
LNXQ_HOT bool to_factors(const lnxqdigits& x, const lnxqdigits& y, factor* a, factor* b) {
  const bool clean = lnxqLimbs20(x.w, y.w, a->limb, b->limb);
  a->count = x.count;
  a->exponent = x.exponent;
  b->count = y.count;
  b->exponent = y.exponent;
  return clean && a->limb[0] >= 1000000 && b->limb[0] >= 1000000;
}

// The six leading limbs of a product.
struct product_limbs {
  uint64_t p[6];
};

// The product's limbs by the plain column-by-column carry: p[0] the carry
// out of the leading column, then one limb per column from the leading
// one (the columns past the fifth only carry into it).
__attribute__((noinline)) product_limbs exact_limbs(factor a, factor b) {
  uint64_t c[9] = {};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) c[i + j] += a.limb[i] * b.limb[j];
  uint64_t carry = 0;
  for (int k = 8; k >= 5; --k) carry = (c[k] + carry) / kLnxqLimb;
  product_limbs r;
  for (int k = 4; k >= 0; --k) carry = split_limb(c[k] + carry, &r.p[k + 1]);
  r.p[0] = carry;
  return r;
}

// The same limbs without the chain of nine dependent divisions: every
// column (at most five products below 10^16 each) but the leading one is
// split into its limb and its carry at once, the carries are added to the
// limbs above (below 6 * 10^8 each, or to the whole leading column) and
// those sums split again (carries of at most 6). That leaves limbs that
// exceed 10^8 - 1 only when a sum ended in about eight nines; the carry of
// the columns past the fifth likewise needs only columns 5 and 6 unless
// their sum ends within a few units of a multiple of 10^8. Either rare case
// falls back to exact_limbs.
LNXQ_HOT void full_limbs(const factor& a, const factor& b, uint64_t* p) {
  uint64_t c[7] = {};
#pragma GCC unroll 8
  for (int i = 0; i < 5; ++i) {
#pragma GCC unroll 8
    for (int j = 0; j < 5; ++j)
      if (i + j < 7) c[i + j] += a.limb[i] * b.limb[j];
  }
  uint64_t l[6];
  uint64_t h[6];
#pragma GCC unroll 8
  for (int k = 1; k < 6; ++k) h[k] = split_limb(c[k], &l[k]);
  uint64_t low_rest;
  // The sums split below stay under 6 * 10^8 + 6.
  const uint64_t low = h[5] + split_small(static_cast<uint32_t>(l[5] + c[6] / kLnxqLimb), &low_rest);
  uint64_t m[5];
  uint64_t g[5];
  p[0] = split_limb(c[0] + h[1], &m[0]);
#pragma GCC unroll 8
  for (int k = 1; k < 4; ++k) g[k] = split_small(static_cast<uint32_t>(l[k] + h[k + 1]), &m[k]);
  g[4] = split_small(static_cast<uint32_t>(l[4] + low), &m[4]);
#pragma GCC unroll 8
  for (int k = 0; k < 4; ++k) p[k + 1] = m[k] + g[k + 1];
  p[5] = m[4];
  const bool close = low_rest >= kLnxqLimb - 8;
  const bool over = (p[1] >= kLnxqLimb) | (p[2] >= kLnxqLimb) | (p[3] >= kLnxqLimb) |
                    (p[4] >= kLnxqLimb);
  if (__builtin_expect(close | over, 0)) {
    const product_limbs r = exact_limbs(a, b);
#pragma GCC unroll 8
    for (int k = 0; k < 6; ++k) p[k] = r.p[k];
  }
}

// Carries a unit that made p4 reach 10^8 on through the limbs above it:
// twenty digits of 99 become one unit of the next exponent.
__attribute__((noinline)) void carry_up(bool lead, uint64_t& p0, uint64_t& p1, uint64_t& p2,
                                        uint64_t& p3, uint64_t& p4, int& exponent) {
  uint64_t* const limb[5] = {&p0, &p1, &p2, &p3, &p4};
  int k = 4;
  while (k > 0 && *limb[k] == kLnxqLimb) {
    *limb[k] = 0;
    ++*limb[--k];
  }
  if (p0 == (lead ? 1000000 : kLnxqLimb)) {
    p0 = lead ? 10000 : 1000000;
    ++exponent;
  }
}

// Rounds a product given as limbs p0..p5 (p0 the carry out of the leading
// column, at least 10^4 as both leading limbs are at least 10^6; p0's first
// digit at base-100 exponent top) half away from zero on its 21st
// significant digit, in the limbs, and writes it. Only the first digit of p5
// can be kept, so p5 is read for rounding alone.
LNXQ_HOT void round_product(bool neg, int top, uint64_t p0, uint64_t p1, uint64_t p2,
                            uint64_t p3, uint64_t p4, uint64_t p5, lnxnum_t* out,
                            uint32_t* outl) {
  // p0 has four significant digits or three: the 20 digits kept end with
  // p4, or with the first digit of p5.
  const bool lead = p0 < 1000000;
  int exponent = top - static_cast<int>(lead);
  if (exponent < LNXQ_MINEXP) return lnxqPutZero(out, outl);
  // The kept digit of p5 after rounding (0..100; always 0 or 100 when
  // none is kept): 100 carries into p4, and on only when p4 was all nines.
  uint64_t last = lead ? (p5 + 500000) / 1000000 : (p5 >= 50000000 ? 100 : 0);
  if (last == 100) {
    last = 0;
    if (__builtin_expect(++p4 == kLnxqLimb, 0)) carry_up(lead, p0, p1, p2, p3, p4, exponent);
  }
  if (exponent > LNXQ_MAXEXP) return lnxqPutInf(neg, out, outl);
  uint64_t d[3];
  lnxqLimbDigits16(p0, p1, p2, p3, d);
  d[2] = lnxqLimbDigits(p4);
  if (lead) {
    d[0] = (d[0] >> 8) | (d[1] << 56);
    d[1] = (d[1] >> 8) | (d[2] << 56);
    d[2] = (d[2] >> 8) | (last << 24);
  }
  lnxqPutDigits(neg, exponent, d, lnxqLastDigit(d) + 1, out, outl);
}

LNXQ_HOT void product(bool neg, const factor& a, const factor& b, lnxnum_t* out,
                      uint32_t* outl) {
  const int l = a.exponent + b.exponent;
  if (l > LNXQ_MAXEXP) return lnxqPutInf(neg, out, outl);
  if (l < LNXQ_MINEXP - 1) return lnxqPutZero(out, outl);
  uint64_t p[6];
  if (a.count <= 4 || b.count <= 4) {
    // One limb times up to five: a single product per column.
    const bool short_a = a.count <= 4;
    const uint64_t m = short_a ? a.limb[0] : b.limb[0];
    uint64_t carry = 0;
#pragma GCC unroll 8
    for (int k = 4; k >= 0; --k)
      carry = split_limb(m * (short_a ? b.limb[k] : a.limb[k]) + carry, &p[k + 1]);
    p[0] = carry;
  } else {
    full_limbs(a, b, p);
  }
  round_product(neg, l + 1, p[0], p[1], p[2], p[3], p[4], p[5], out, outl);
}

// A damaged operand's digits moved up over its leading zero digits.
// Returns false when no digit is significant.
bool skip_zero_digits(lnxqdigits& o) {
  const uint64_t v[4] = {o.w[0], o.w[1], o.w[2], 0};
  unsigned first = 0;
  while (first < unsigned(o.count) && ((v[first / 8] >> (8 * (first % 8))) & 0xFF) == 0) ++first;
  if (first == unsigned(o.count)) return false;
  const unsigned q = first / 8;
  const unsigned r = 8 * (first % 8);
  o.w[0] = (v[q] >> r) | ((v[q + 1] << 1) << (63 - r));
  o.w[1] = q + 1 < 3 ? (v[q + 1] >> r) | ((v[q + 2 < 4 ? q + 2 : 3] << 1) << (63 - r)) : 0;
  o.w[2] = q == 0 ? (v[2] >> r) : 0;
  o.exponent -= static_cast<int>(first);
  o.count -= static_cast<int>(first);
  return true;
}

// The product of operands of which one is damaged: digit bytes out of
// range are clamped and leading zero digits skipped.
__attribute__((noinline)) void multiply_damaged(bool neg, lnxqin x, lnxqin y, lnxnum_t* out,
                                                uint32_t* outl) {
  lnxqdigits dx;
  lnxqdigits dy;
  lnxqUnpackDigits(x, &dx);
  lnxqUnpackDigits(y, &dy);
  if (!skip_zero_digits(dx) || !skip_zero_digits(dy)) return lnxqPutZero(out, outl);
  factor a;
  factor b;
  to_factors(dx, dy, &a, &b);
  product(neg, a, b, out, outl);
}

LNXQ_HOT void multiply(const lnxqin& x, const lnxqin& y, lnxnum_t* out, uint32_t* outl) {
  const bool neg = lnxqIsNeg(x) != lnxqIsNeg(y);
  if (lnxqIsZero(x) || lnxqIsZero(y)) return lnxqPutZero(out, outl);
  if (lnxqIsInf(x) || lnxqIsInf(y)) return lnxqPutInf(neg, out, outl);
  lnxqdigits dx;
  lnxqdigits dy;
  lnxqUnpackUnchecked(x, &dx);
  lnxqUnpackUnchecked(y, &dy);
  factor a;
  factor b;
  if (__builtin_expect(!to_factors(dx, dy, &a, &b), 0)) return multiply_damaged(neg, x, y, out, outl);
  product(neg, a, b, out, outl);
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
