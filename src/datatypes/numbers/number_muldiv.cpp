// Multiplication and division on base-10^8 limbs (four base-100 digits
// each, made from the digit words), with native 64-bit products. Only the
// leading digits of a product or quotient decide the rounded result: the
// format keeps 20 digits and rounds on the 21st alone, so both compute the
// exact leading 21 or more digits of the true result (the quotient
// truncated); the product rounds them in its limbs, the quotient packs them
// with lnxqPackLimbs. On processors with AVX-512 byte permutes and 52-bit
// multiply-adds, lnxmul first tries the vector routine of
// number_mul_vector.cpp, which gives the same bytes for clean operands and
// leaves the rest here.
#include <stdint.h>
#include <string.h>

#include <cmath>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_words.h"

namespace {

constexpr int kMaxLimbs = 5;       // 20 digits
constexpr int64_t kLimb = kLnxqLimb;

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

// The factors of two operands of which one is damaged: digit bytes out of
// range are clamped and leading zero digits skipped. Returns 0, or 1 when
// x has no significant digit, 2 when y has none (tested first).
__attribute__((noinline)) int damaged_factors(lnxqin x, lnxqin y, factor* a, factor* b) {
  lnxqdigits dx;
  lnxqdigits dy;
  lnxqUnpackDigits(x, &dx);
  lnxqUnpackDigits(y, &dy);
  if (!skip_zero_digits(dy)) return 2;
  if (!skip_zero_digits(dx)) return 1;
  to_factors(dx, dy, a, b);
  return 0;
}

// The factors of two finite non-zero operands, as damaged_factors returns.
LNXQ_HOT int factors_of(const lnxqin& x, const lnxqin& y, factor* a, factor* b) {
  lnxqdigits dx;
  lnxqdigits dy;
  lnxqUnpackUnchecked(x, &dx);
  lnxqUnpackUnchecked(y, &dy);
  if (__builtin_expect(to_factors(dx, dy, a, b), 1)) return 0;
  return damaged_factors(x, y, a, b);
}

LNXQ_HOT void multiply(lnxqin x, lnxqin y, lnxnum_t* out, uint32_t* outl) {
  const bool neg = lnxqIsNeg(x) != lnxqIsNeg(y);
  if (lnxqIsZero(x) || lnxqIsZero(y)) return lnxqPutZero(out, outl);
  if (lnxqIsInf(x) || lnxqIsInf(y)) return lnxqPutInf(neg, out, outl);
  factor a;
  factor b;
  if (factors_of(x, y, &a, &b) != 0) return lnxqPutZero(out, outl);
  product(neg, a, b, out, outl);
}

// Floor of t / 10^8 for |t| below 3.4 * 10^18: a bias makes t non-negative,
// so that the division by the constant is a multiply and a shift rather
// than a signed division.
LNXQ_HOT int64_t floor_limbs(int64_t t) {
  constexpr uint64_t kBias = uint64_t{kLnxqLimb} << 35;
  return static_cast<int64_t>((static_cast<uint64_t>(t) + kBias) / kLnxqLimb) -
         static_cast<int64_t>(kBias / kLnxqLimb);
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

// Settles the last quotient limb from the remainder r[0..5] (r[0] the slot
// of that limb, d aligned to r[0..4] as the remainder's leading limbs): the
// exact k with 0 <= r - k * d < d, which the estimates leave small. A
// double estimate decides it unless it lies too near an integer (an exact
// quotient, or a remainder within 10^-9 of a multiple of the divisor);
// those are settled by comparing limbs.
__attribute__((noinline)) int64_t settle_exactly(int64_t* r, const int64_t* d) {
  normalise(r, 5);
  int64_t k = 0;
  while (compare_remainder(r, d, 5) < 0) {
    --k;
    for (int i = 0; i < 5; ++i) r[i + 1] += d[i];
    normalise(r, 5);
  }
  while (compare_remainder(r, d, 5) >= 0) {
    ++k;
    for (int i = 0; i < 5; ++i) r[i + 1] -= d[i];
    normalise(r, 5);
  }
  return k;
}

// The quotient of two operands given as factors (five limbs each, the first
// at least 10^6).
LNXQ_HOT void quotient(bool neg, const factor& a, const factor& b, lnxnum_t* out,
                       uint32_t* outl) {
  const int l = a.exponent - b.exponent;
  if (l > LNXQ_MAXEXP + 1) return lnxqPutInf(neg, out, outl);
  if (l < LNXQ_MINEXP - 1) return lnxqPutZero(out, outl);
  int64_t d[kMaxLimbs];
#pragma GCC unroll 8
  for (int i = 0; i < kMaxLimbs; ++i) d[i] = static_cast<int64_t>(b.limb[i]);

  // Both operands read as fractions whose first limb is the integer part
  // (below 10^8, its first digit not zero), so the quotient lies between
  // 10^-2 and 10^2. A dividend below the divisor is taken 10^8 times larger
  // (its limbs one slot up) so that the quotient's first limb q[0] is never
  // zero: then six limbs q[0..5] hold the 21 digits that decide the rounded
  // result (q[0] below 100 has one, at least 10^6 four), and only they need
  // be exact.
  const uint64_t* u = a.limb;
  const uint64_t* v = b.limb;
  const bool below =
      u[0] != v[0] ? u[0] < v[0]
                   : (u[1] != v[1] ? u[1] < v[1]
                                   : (u[2] != v[2] ? u[2] < v[2]
                                                   : (u[3] != v[3] ? u[3] < v[3] : u[4] < v[4])));
  // The remainder in slots r[0..10]; quotient limb q[k] is taken off the
  // slots k + 1 .. k + 5. No carries pass between the slots: each stays far
  // inside 64 bits.
  int64_t r[11];
  r[0] = below ? static_cast<int64_t>(u[0]) : 0;
#pragma GCC unroll 8
  for (int i = 1; i < kMaxLimbs; ++i) r[i] = static_cast<int64_t>(below ? u[i] : u[i - 1]);
  r[5] = below ? 0 : static_cast<int64_t>(u[4]);
#pragma GCC unroll 8
  for (int i = 6; i < 11; ++i) r[i] = 0;

  // Each round estimates two quotient limbs at once, in double precision,
  // from the remainder's leading value and the divisor's leading limbs. An
  // estimate may be off by some units either way; the remainder then
  // carries the difference into the next round, and the last limb is
  // settled exactly at the end.
  //
  // The remainder's slots above a round's lead are kept folded into one
  // exact integer s (the value of slots 0..j+1 in units of slot j+1), so
  // that no cancellation between slots loses precision. s is computed with
  // wrapping (unsigned) arithmetic, which is exact whenever the true value
  // fits in 64 bits, as the remainder's does: the next round's s is this
  // round's leading value less the estimate times the divisor's leading
  // limbs, all taken modulo 2^64, without waiting for the slots.
  // (Multiplications by 10^-8 stand for divisions by 10^8: they are not
  // exact, but nothing here needs them to be.)
  constexpr double kL = kLnxqLimb;
  constexpr double kUnit = 1e-8;
  const double inv =
      kL / ((static_cast<double>(d[0]) * kL + static_cast<double>(d[1])) * kL +
            static_cast<double>(d[2]) + static_cast<double>(d[3]) * kUnit);
  const double inv_hi = inv * kUnit;
  const uint64_t l8 = kLnxqLimb;
  const uint64_t l16 = l8 * l8;
  // Taking hi * 10^8 + lo times the divisor off the slots is taking est
  // times it less hi times 10^8 times it: with these factors the slots wait
  // for est and hi alone, not for lo.
  const uint64_t* dv = b.limb;
  const uint64_t d01 = dv[0] * l8 + dv[1];
  const uint64_t e2 = dv[3] - l8 * dv[2];
  const uint64_t e3 = dv[4] - l8 * dv[3];
  const uint64_t e4 = 0 - l8 * dv[4];
  int64_t q[6];
  uint64_t s = static_cast<uint64_t>(r[0]) * l8 + static_cast<uint64_t>(r[1]);
#pragma GCC unroll 4
  for (int j = 0; j < 6; j += 2) {
    const double lead = static_cast<double>(static_cast<int64_t>(s)) * (kL * kL) +
                        (static_cast<double>(r[j + 2]) * kL + static_cast<double>(r[j + 3]));
    // Two limbs: hi and lo with est = hi * 10^8 + lo (lo need not lie in
    // 0..10^8 - 1; the carries at the end settle that). The slots are
    // updated modulo 2^64 too: their true values fit, so the results are
    // exact.
    const int64_t est = static_cast<int64_t>(lead * inv);
    const int64_t hi = static_cast<int64_t>(lead * inv_hi);
    const int64_t lo = est - hi * kLimb;
    q[j] = hi;
    q[j + 1] = lo;
    const uint64_t uh = static_cast<uint64_t>(hi);
    const uint64_t ue = static_cast<uint64_t>(est);
    const uint64_t top =
        s * l16 + static_cast<uint64_t>(r[j + 2]) * l8 + static_cast<uint64_t>(r[j + 3]);
    s = top - uh * dv[2] - ue * d01;
    r[j + 4] = static_cast<int64_t>(static_cast<uint64_t>(r[j + 4]) - uh * e2 - ue * dv[2]);
    r[j + 5] = static_cast<int64_t>(static_cast<uint64_t>(r[j + 5]) - uh * e3 - ue * dv[3]);
    r[j + 6] = static_cast<int64_t>(static_cast<uint64_t>(r[j + 6]) - uh * e4 - ue * dv[4]);
  }
  // The remainder in units of q[5] against the divisor (d[0] in slot 6):
  // their ratio is a small integer (the last limb's error) plus a fraction.
  // s (slots up to 7) is exact and leads, so the double is good to about
  // 10^-11; when the fraction is clear of 0 and 1 it decides, else the
  // limbs do.
  const double ratio =
      ((static_cast<double>(static_cast<int64_t>(s)) * kL + static_cast<double>(r[8])) +
       static_cast<double>(r[9]) * kUnit + static_cast<double>(r[10]) * (kUnit * kUnit)) *
      inv_hi;
  const int64_t whole = static_cast<int64_t>(ratio) - (ratio < 0 ? 1 : 0);
  const double part = ratio - static_cast<double>(whole);
  int64_t k;
  if (__builtin_expect(part > 1e-9 && part < 1 - 1e-9, 1)) {
    k = whole;
  } else {
    int64_t rest[6] = {0, 0, static_cast<int64_t>(s), r[8], r[9], r[10]};
    k = settle_exactly(rest, d);
  }
  q[5] += k;
  // The limbs carried into 0..10^8 - 1: one pass of carries taken at once
  // settles them unless a sum lands on 10^8 or below 0 again, when the
  // carries go one by one.
  int64_t c[6];
#pragma GCC unroll 8
  for (int i = 1; i < 6; ++i) c[i] = floor_limbs(q[i]);
#pragma GCC unroll 8
  for (int i = 1; i < 6; ++i) q[i] -= c[i] * kLimb;
#pragma GCC unroll 8
  for (int i = 0; i < 5; ++i) q[i] += c[i + 1];
  if (__builtin_expect((q[1] | q[2] | q[3] | q[4]) < 0 || q[1] >= kLimb || q[2] >= kLimb ||
                           q[3] >= kLimb || q[4] >= kLimb,
                       0))
    normalise(q, 5);
  uint64_t limbs[6];
#pragma GCC unroll 8
  for (int i = 0; i < 6; ++i) limbs[i] = static_cast<uint64_t>(q[i]);
  // Unshifted, q[0] (below 100) has its last digit at l and its first at
  // l + 3; shifted, q[0] stands where the next limb would: first digit at
  // l - 1.
  lnxqPackLimbs(neg, below ? l - 1 : l + 3, limbs, 6, out, outl);
}

void divide(const lnxqin& x, const lnxqin& y, lnxnum_t* out, uint32_t* outl) {
  const bool neg = lnxqIsNeg(x) != lnxqIsNeg(y);
  if (lnxqIsZero(y)) return lnxqPutInf(lnxqIsNeg(x), out, outl);
  if (lnxqIsZero(x)) return lnxqPutZero(out, outl);
  if (lnxqIsInf(x)) return lnxqPutInf(neg, out, outl);
  if (lnxqIsInf(y)) return lnxqPutZero(out, outl);
  factor a;
  factor b;
  switch (factors_of(x, y, &a, &b)) {
    case 2: return lnxqPutInf(lnxqIsNeg(x), out, outl);
    case 1: return lnxqPutZero(out, outl);
    default: return quotient(neg, a, b, out, outl);
  }
}

}  // namespace

void lnxqMulWords(lnxqin x, lnxqin y, lnxnum_t* out, uint32_t* outl) {
  multiply(x, y, out, outl);
}

extern "C" {

void lnxmul(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  // Both routines out of line, so that lnxmul is a test and a jump.
  if (lnxqMulVectorReady()) return lnxqMulVectorCall(x, xl, y, yl, out, outl);
  lnxqMulWords(lnxqInput(x, xl), lnxqInput(y, yl), out, outl);
}

void lnxdiv(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  divide(lnxqInput(x, xl), lnxqInput(y, yl), out, outl);
}

}  // extern "C"
