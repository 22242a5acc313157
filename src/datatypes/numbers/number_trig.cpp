// The exponential, the circular and hyperbolic functions (by their power
// series, after argument reduction) and their inverses (by Newton's method
// on the tangent).
#include <string.h>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "core/utils/small_utils.h"

namespace {

// The copy is the caller's own, so a result can be overwritten in place without touching the
// operand's bytes.
lnxqres copy_of(const lnxqin& x) {
  lnxqres r;
  memcpy(r.b, x.p, x.len);
  r.len = static_cast<uint32_t>(x.len);
  return r;
}

// Constants carry their length in the first byte; length 0 tells lnxqInput to read it there.
lnxqres constant(const lnxnum_t* c) { return copy_of(lnxqInput(c, 0)); }

// Base-100 exponent of a finite non-zero value, read in positive form.
int exponent_of(const lnxqres& v) { return lnxqExponent(lnxqView(v)); }

bool is_zero(const lnxqres& v) { return lnxqIsZero(lnxqView(v)); }

// v limited to [-1, 1].
void limit_unit(lnxqres& v) {
  // Constants go to lmxcmp past their length byte with explicit lengths: 2 for +1 (exponent byte
  // and digit), 3 for -1, which also has the terminator of a short negative number.
  if (lmxcmp(v.b, v.len, lnxqpos1 + 1, 2) > 0) v = constant(lnxqpos1);
  if (lmxcmp(v.b, v.len, lnxqneg1 + 1, 3) < 0) v = constant(lnxqneg1);
}

lnxqres half_pi() {
  lnxqres r;
  lnxdiv(lnxqpi, 0, lnxqtwo, 0, r.b, &r.len);
  return r;
}

// The series sums of y: A = 1 + y^4/4! + ..., B = y^2/2! + y^6/6! + ...,
// C = y + y^5/5! + ..., D = y^3/3! + y^7/7! + ...
struct Series {
  lnxqres a, b, c, d;
};

// Each pass turns the term into the next even power over its factorial: j = 0 gives s/2 for B, j =
// 2 gives s^2/24 for A, and so on in turn. s is y squared.
void even_series(const lnxqres& s, Series& out) {
  out.a = constant(lnxqpos1);
  out.b = constant(lnxqzero);
  lnxqres term = constant(lnxqpos1);
  for (int32_t j = 0;; j += 2) {
    lnxmul(term.b, term.len, s.b, s.len, term.b, &term.len);
    lnxqIDiv(term.b, term.len, (j + 1) * (j + 2), term.b, &term.len);
    lnxqres& sum = (j % 4 == 0) ? out.b : out.a;
    lnxadd(sum.b, sum.len, term.b, term.len, sum.b, &sum.len);
    // With no negative terms, raw exponent bytes compare directly; a term over 20 base-100 places
    // below A no longer matters. Byte 0xFF is exponent 62 (193 + 62), so B at the end of the range
    // also stops the loop.
    if (term.b[0] + 20 < out.a.b[0] || out.b.b[0] == 0xFF) break;
  }
}

// Like even_series, but from y itself: j = 1 gives y^3/6 for D, j = 3 gives y^5/120 for C. The
// terms have the sign of y.
void odd_series(const lnxqres& y, const lnxqres& s, Series& out) {
  out.c = y;
  out.d = constant(lnxqzero);
  lnxqres term = y;
  for (int32_t j = 1;; j += 2) {
    lnxmul(term.b, term.len, s.b, s.len, term.b, &term.len);
    lnxqIDiv(term.b, term.len, (j + 1) * (j + 2), term.b, &term.len);
    lnxqres& sum = (j % 4 == 1) ? out.d : out.c;
    lnxadd(sum.b, sum.len, term.b, term.len, sum.b, &sum.len);
    if (is_zero(term)) break;
    // Exponent bytes of negative numbers fall as the magnitude grows, so the exponents are decoded
    // before they are compared.
    if (!is_zero(out.c) && !lnxqIsInf(lnxqView(out.c)) &&
        exponent_of(term) < exponent_of(out.c) - 20)
      break;
    // 0xFF and 0x00 are the exponent bytes of the largest positive and negative magnitudes.
    if (out.d.b[0] == 0xFF || out.d.b[0] == 0x00) break;
  }
}

}  // namespace

extern "C" {

// Reduces the argument to y, sums the series of y that the function needs, then combines them:
// differences give the circular functions, sums the hyperbolic ones and the exponential.
void lnxqtra(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, unsigned function) {
  const lnxqin in = lnxqInput(x, xl);
  if (function > LNXQEXP) function = LNXQEXP;  // no other selector exists
  lnxqres y = copy_of(in);
  int32_t n = 0;
  if (function <= LNXQTAN) {
    // y = |x| mod 2 pi, moved into (-pi, pi], with the sign of x.
    lnxqres two_pi;
    lnxmul(lnxqtwo, 0, lnxqpi, 0, two_pi.b, &two_pi.len);
    // For x = 5 the remainder 5 exceeds pi, so y becomes 5 - 6.2832 = -1.2832, which has the same
    // sine and cosine.
    lnxabs(y.b, y.len, y.b, &y.len);
    lnxmod(y.b, y.len, two_pi.b, two_pi.len, y.b, &y.len);
    if (lmxcmp(y.b, y.len, lnxqpi + 1, lnxqpi[0]) > 0)
      lnxsub(y.b, y.len, two_pi.b, two_pi.len, y.b, &y.len);
    if (lnxqIsNeg(in)) lnxneg(y.b, y.len, y.b, &y.len);
  } else if (function == LNXQEXP) {
    // y = the fraction of x, n its integer part.
    lnxqres whole;
    lnxmod(in.p, in.len, lnxqpos1, 0, y.b, &y.len);
    lnxsub(in.p, in.len, y.b, y.len, whole.b, &whole.len);
    lnxnum_t res[2];
    // Byte 59 is exponent 3 of a negative number (62 - 3), so from -10^6 down the result is zero.
    // Above 195 the exponent is at least 3 (193 + 3) and the result is infinity. What remains fits
    // the 32-bit n.
    if (whole.b[0] <= 59) return lnxqPut(res, lnxqSetZero(res), out, outl);
    if (whole.b[0] > 195) return lnxqPut(res, lnxqSetInf(res, false), out, outl);
    lnxsni(whole.b, whole.len, &n, 4, LNXQ_SIGNED);
  }

  lnxqres s;
  lnxmul(y.b, y.len, y.b, y.len, s.b, &s.len);
  Series sr;
  // Sums that the function does not use stay unset in sr, so each case below may read only those
  // selected here.
  if (function != LNXQSIN && function != LNXQSINH) even_series(s, sr);
  if (function != LNXQCOS && function != LNXQCOSH) odd_series(y, s, sr);

  lnxqres r;
  lnxqres t;
  switch (function) {
    case LNXQCOS:
      // A and B hold the terms that cosine adds and subtracts, C and D those of sine. Rounding can
      // carry the difference just past 1, hence the limit.
      lnxsub(sr.a.b, sr.a.len, sr.b.b, sr.b.len, r.b, &r.len);
      limit_unit(r);
      break;
    case LNXQSIN:
      lnxsub(sr.c.b, sr.c.len, sr.d.b, sr.d.len, r.b, &r.len);
      limit_unit(r);
      break;
    case LNXQTAN:
      lnxsub(sr.a.b, sr.a.len, sr.b.b, sr.b.len, t.b, &t.len);
      limit_unit(t);
      lnxsub(sr.c.b, sr.c.len, sr.d.b, sr.d.len, r.b, &r.len);
      limit_unit(r);
      lnxdiv(r.b, r.len, t.b, t.len, r.b, &r.len);
      break;
    case LNXQCOSH:
      lnxadd(sr.a.b, sr.a.len, sr.b.b, sr.b.len, r.b, &r.len);
      break;
    case LNXQSINH:
      lnxadd(sr.c.b, sr.c.len, sr.d.b, sr.d.len, r.b, &r.len);
      break;
    case LNXQTANH:
      lnxadd(sr.a.b, sr.a.len, sr.b.b, sr.b.len, t.b, &t.len);
      lnxadd(sr.c.b, sr.c.len, sr.d.b, sr.d.len, r.b, &r.len);
      if (lnxqIsInf(lnxqView(t))) {
        // Both sums overflowed: the quotient is 1 in magnitude, not infinity.
        r = constant(lnxqIsNeg(lnxqView(r)) ? lnxqneg1 : lnxqpos1);
      } else {
        lnxdiv(r.b, r.len, t.b, t.len, r.b, &r.len);
      }
      break;
    default:  // LNXQEXP
      // e^x = e^y * e^n. For x = 2.5, y = 0.5 gives 1.6487, times e^2 = 7.3891 makes 12.1825.
      lnxadd(sr.a.b, sr.a.len, sr.b.b, sr.b.len, r.b, &r.len);
      lnxadd(r.b, r.len, sr.c.b, sr.c.len, r.b, &r.len);
      lnxadd(r.b, r.len, sr.d.b, sr.d.len, r.b, &r.len);
      lnxpow(lnxqe, 0, t.b, &t.len, n);
      lnxmul(r.b, r.len, t.b, t.len, r.b, &r.len);
      break;
  }
  lnxqPut(r.b, r.len, out, outl);
}

// Works on |x| and restores the sign at the end. Arcsine and arccosine return -1 beyond [-1, 1],
// with nothing written; both go through an arctangent.
int lnxqtri(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, lnxtrifun function) {
  const lnxqin in = lnxqInput(x, xl);
  const bool neg = lnxqIsNeg(in);
  const lnxqres hp = half_pi();
  if (function == LNXQATAN && lnxqIsInf(in)) {
    if (neg) {
      lnxneg(hp.b, hp.len, out, outl);
    } else {
      lnxqPut(hp.b, hp.len, out, outl);
    }
    return 0;
  }

  lnxqres a;
  lnxabs(in.p, in.len, a.b, &a.len);
  if (function != LNXQATAN) {
    if (lmxcmp(a.b, a.len, lnxqpos1 + 1, 2) > 0) return -1;
    // Byte 183 is exponent -10 (193 - 10).
    if (a.b[0] <= 183) {
      // Below 100^-9 arcsine is x itself.
      if (function == LNXQASIN) {
        lnxcopy(in.p, in.len, out, outl);
      } else {
        lnxsub(hp.b, hp.len, in.p, in.len, out, outl);
      }
      return 0;
    }
    // a = sqrt((1 - a) / (1 + a)), whose arctangent is arccos(a) / 2.
    lnxqres num;
    lnxqres den;
    // For |x| = 0.5 this gives sqrt(0.5 / 1.5) = 0.57735, whose arctangent 0.5236 is half of
    // arccos 0.5 = 1.0472.
    lnxsub(lnxqpos1, 0, a.b, a.len, num.b, &num.len);
    lnxadd(lnxqpos1, 0, a.b, a.len, den.b, &den.len);
    lnxdiv(num.b, num.len, den.b, den.len, a.b, &a.len);
    lnxsqr(a.b, a.len, a.b, &a.len);
  }
  // arctan a = pi/2 - arctan(1/a) keeps a within [0, 1], where t = a is a close first guess. The
  // subtraction after the loop undoes the inversion.
  const bool inverted = lmxcmp(a.b, a.len, lnxqpos1 + 1, 2) > 0;
  if (inverted) lnxdiv(lnxqpos1, 0, a.b, a.len, a.b, &a.len);

  // Newton's method on tan t = a from t = a.
  lnxqres t = a;
  for (int step = 0; step < 16; ++step) {
    lnxqres u;
    lnxqres d;
    // The correction is (a - tan t) / (1 + tan^2 t), with u reused for the denominator. For a = 1
    // the first step is (1 - 1.5574) / 3.4255 = -0.1627, moving t from 1 to 0.8373, towards
    // 0.7854.
    lnxqtra(t.b, t.len, u.b, &u.len, LNXQTAN);
    lnxsub(a.b, a.len, u.b, u.len, d.b, &d.len);
    lnxmul(u.b, u.len, u.b, u.len, u.b, &u.len);
    lnxadd(lnxqpos1, 0, u.b, u.len, u.b, &u.len);
    lnxdiv(d.b, d.len, u.b, u.len, d.b, &d.len);
    if (is_zero(d)) break;
    // A zero t has no exponent to compare, hence the guard.
    if (!is_zero(t) && exponent_of(d) < exponent_of(t) - 15) break;
    lnxadd(t.b, t.len, d.b, d.len, t.b, &t.len);
  }
  if (inverted) lnxsub(hp.b, hp.len, t.b, t.len, t.b, &t.len);
  // Keeps rounding from leaving t outside [0, pi/2].
  if (lnxqIsNeg(lnxqView(t))) t = constant(lnxqzero);
  if (lmxcmp(t.b, t.len, hp.b, hp.len) > 0) t = hp;

  lnxqres r;
  if (function == LNXQATAN) {
    if (neg) {
      lnxneg(t.b, t.len, r.b, &r.len);
    } else {
      r = t;
    }
  } else {
    // Doubling t gives arccos |x|. For x = -0.5 that is 1.0472, so arccosine is pi - 1.0472 =
    // 2.0944 and arcsine 1.0472 - pi/2 = -0.5236.
    lnxadd(t.b, t.len, t.b, t.len, t.b, &t.len);
    if (function == LNXQACOS) {
      if (neg) {
        lnxsub(lnxqpi, 0, t.b, t.len, r.b, &r.len);
      } else {
        r = t;
      }
    } else if (neg) {
      lnxsub(t.b, t.len, hp.b, hp.len, r.b, &r.len);
    } else {
      lnxsub(hp.b, hp.len, t.b, t.len, r.b, &r.len);
    }
  }
  lnxqPut(r.b, r.len, out, outl);
  return 0;
}

// Takes the arctangent of y / x and moves it by pi into the proper quadrant when x is negative.
// Returns -1, with nothing written, when both are zero.
int lnxatn2(const lnxnum_t* y, size_t yl, const lnxnum_t* x, size_t xl, lnxnum_t* out,
            uint32_t* outl) {
  const lnxqin b = lnxqInput(y, yl);
  const lnxqin a = lnxqInput(x, xl);
  if (lnxqIsZero(a) && lnxqIsZero(b)) return -1;
  lnxqres t;
  lnxdiv(b.p, b.len, a.p, a.len, t.b, &t.len);
  // Input and output may share t because lnxqtri writes its output only as the last step of each
  // path.
  lnxqtri(t.b, t.len, t.b, &t.len, LNXQATAN);
  if (!lnxqIsNeg(a)) {
    lnxqPut(t.b, t.len, out, outl);
  } else if (!lnxqIsNeg(b)) {
    // For y = 1, x = -1 the quotient's angle -0.7854 becomes 2.3562; with y = -1 too, 0.7854
    // becomes -2.3562 below.
    lnxadd(t.b, t.len, lnxqpi, 0, out, outl);
  } else {
    lnxsub(t.b, t.len, lnxqpi, 0, out, outl);
  }
  return 0;
}

}  // extern "C"
