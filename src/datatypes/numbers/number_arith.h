// Arithmetic and mathematical functions on database numbers. Every result is
// rounded half away from zero to 20 base-100 digits; results beyond the
// format's range become infinity (too large) or zero (too small). Domain
// errors give special values instead of failures: division by zero gives
// infinity, the square root of a negative number and the logarithm of a
// non-positive number give negative infinity. All routines follow the
// calling convention of number_format.h; outputs may overlap inputs.
#ifndef MORVEX_DATATYPES_NUMBER_ARITH_H
#define MORVEX_DATATYPES_NUMBER_ARITH_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/numbers/number_format.h"

#ifdef __cplusplus
extern "C" {
#endif

void lnxadd(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl);
void lnxsub(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl);
void lnxmul(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl);
void lnxdiv(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl);
// x - y * trunc(x / y); the result has the sign of x; a zero y gives x.
void lnxmod(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl);
// Floor (ceiling 0) or ceiling (ceiling non-zero).
void lnxflo(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int ceiling);
// x to the integer power n; x^0 is 1, zero to a negative power is infinity.
void lnxpow(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int32_t n);
// x / k and the remainder of x by k for a 32-bit integer k.
void lnxqIDiv(const lnxnum_t* x, size_t xl, int32_t k, lnxnum_t* out, uint32_t* outl);
void lnxqIMod(const lnxnum_t* x, size_t xl, int32_t k, lnxnum_t* out, uint32_t* outl);

// x^y: zero base gives 1 for a zero exponent, else zero; a negative base
// needs an integer exponent (else negative infinity).
void lnxbex(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl);
void lnxsqr(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl);
void lnxln(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl);
// Logarithm of x to the given base (a base not above zero: negative infinity).
void lnxlog(const lnxnum_t* base, size_t basel, const lnxnum_t* x, size_t xl, lnxnum_t* out,
            uint32_t* outl);

// Selectors of lnxqtra.
enum {
  LNXQCOS = 0,
  LNXQSIN = 1,
  LNXQTAN = 2,
  LNXQCOSH = 3,
  LNXQSINH = 4,
  LNXQTANH = 5,
  LNXQEXP = 6
};
// Any other selector computes the exponential.
void lnxqtra(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, unsigned function);

// Selectors of lnxqtri.
typedef enum lnxtrifun { LNXQASIN = 0, LNXQACOS = 1, LNXQATAN = 2 } lnxtrifun;
// 0, or -1 (nothing written) when the operand of arcsine or arccosine lies
// outside [-1, 1].
int lnxqtri(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, lnxtrifun function);
// Arctangent of y / x in (-pi, pi]; -1 (nothing written) when both are zero.
int lnxatn2(const lnxnum_t* y, size_t yl, const lnxnum_t* x, size_t xl, lnxnum_t* out,
            uint32_t* outl);

// The next value of the system library's rand, reseeding it with srand
// whenever *seed differs from the last seed seen (process-wide, initially 0).
int slrandom(int32_t* seed);

#ifdef __cplusplus
}
#endif

#endif
