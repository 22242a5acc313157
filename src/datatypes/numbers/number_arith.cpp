// Operations built from the four basic ones: remainder, floor and ceiling,
// integer powers, and division and remainder by a native integer.
#include <stdint.h>
#include <string.h>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"

extern "C" {

// Subtracts y times the truncated quotient from x, so a non-zero remainder has the sign of x: for
// -7 and 3 the quotient truncates to -2, the product is -6 and the result -1.
void lnxmod(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  const lnxqin a = lnxqInput(x, xl);
  const lnxqin b = lnxqInput(y, yl);
  lnxqres q;
  lnxdiv(a.p, a.len, b.p, b.len, q.b, &q.len);
  // From here q is both operand and result, so the called routines must allow their output to
  // overlap an input.
  lnxtru(q.b, q.len, q.b, &q.len, 0);
  lnxmul(b.p, b.len, q.b, q.len, q.b, &q.len);
  lnxsub(a.p, a.len, q.b, q.len, out, outl);
}

void lnxflo(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int ceiling) {
  const lnxqin a = lnxqInput(x, xl);
  lnxqres t;
  lnxtru(a.p, a.len, t.b, &t.len, 0);
  const bool positive = !lnxqIsNeg(a);
  // Truncation goes towards zero, so a changed value needs a step of one only for the ceiling of a
  // positive (2.5 to 2, then 3) or the floor of a negative (-2.5 to -2, then -3).
  const bool changed = t.len != a.len || memcmp(t.b, a.p, a.len) != 0;
  if (changed && positive && ceiling != 0) {
    lnxadd(t.b, t.len, lnxqpos1, 0, out, outl);
  } else if (changed && !positive && ceiling == 0) {
    lnxadd(t.b, t.len, lnxqneg1, 0, out, outl);
  } else {
    lnxqPut(t.b, t.len, out, outl);
  }
}

void lnxpow(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int32_t n) {
  const lnxqin a = lnxqInput(x, xl);
  if (n == INT32_MIN) {
    // -n does not exist: x^(-2147483647) / x.
    lnxqres r;
    lnxpow(a.p, a.len, r.b, &r.len, -INT32_MAX);
    lnxdiv(r.b, r.len, a.p, a.len, out, outl);
    return;
  }
  lnxqres base;
  if (n >= 0) {
    memcpy(base.b, a.p, a.len);
    base.len = static_cast<uint32_t>(a.len);
  } else {
    // The reciprocal is taken once, before the loop, so its rounding carries into every later
    // product.
    lnxdiv(lnxqpos1, 0, a.p, a.len, base.b, &base.len);
    n = -n;
  }
  lnxqres r;
  // The constant's number bytes follow its first byte. With n = 0 the loop is skipped and this 1
  // is the result, whatever x is.
  memcpy(r.b, lnxqpos1 + 1, 2);
  r.len = 2;
  while (n > 0) {
    // Binary powering: for n = 5 (binary 101) r takes in base at x and again at x^4.
    if ((n & 1) != 0) lnxmul(r.b, r.len, base.b, base.len, r.b, &r.len);
    // Skipped on the last bit, whose square would go unused.
    if (n > 1) lnxmul(base.b, base.len, base.b, base.len, base.b, &base.len);
    n >>= 1;
  }
  lnxqPut(r.b, r.len, out, outl);
}

void lnxqIDiv(const lnxnum_t* x, size_t xl, int32_t k, lnxnum_t* out, uint32_t* outl) {
  lnxqres d;
  lnxmin(&k, 4, LNXQ_SIGNED, d.b, &d.len);
  lnxdiv(x, xl, d.b, d.len, out, outl);
}

void lnxqIMod(const lnxnum_t* x, size_t xl, int32_t k, lnxnum_t* out, uint32_t* outl) {
  lnxqres d;
  lnxmin(&k, 4, LNXQ_SIGNED, d.b, &d.len);
  // The sign of k does not affect the sign of the remainder, which follows x as in lnxmod.
  lnxmod(x, xl, d.b, d.len, out, outl);
}

}  // extern "C"
