// The number calls: each checks its arguments and runs one number operation
// of the object layer in the call frame, finding the object environment
// through the error handle.
#include "callif/objects/call_frame.h"
#include "datatypes/numbers/number_format.h"
#include "objects/datatypes/number_family.h"

namespace {

// The number routines take bare byte pointers with no length, so nothing at run time would notice
// a container of another size. A mismatch between the public struct and KOLN_SIZE therefore stops
// the build here.
static_assert(sizeof(JQVNumber) == KOLN_SIZE, "a JQVNumber is the 22-byte number container");

// Neither this nor out() tests its pointer, so both are called inside the op, after koofarg has
// seen the argument.
const uint8_t *in(const JQVNumber *n) { return n->JQVNumberPart; }
uint8_t *out(JQVNumber *n) { return n->JQVNumberPart; }

// Runs op in the frame of a number call.
template <typename Op>
int32_t number_call(JQVError *err, Op op) {
  // Stays null until koofbege finds the environment through err. If that fails, its code goes
  // straight back to the caller and op never runs, so no result is written.
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbege(err, &oenv); rc != 0) return rc;
  // The op returns nothing. The status of the call is what koofrun returns, and results leave
  // through the pointers the op captured.
  return koofrun(oenv, err, op);
}

using unary_op = void (*)(kgsmp *, const uint8_t *, uint8_t *);
using binary_op = void (*)(kgsmp *, const uint8_t *, const uint8_t *, uint8_t *);
using places_op = void (*)(kgsmp *, const uint8_t *, int32_t, uint8_t *);

// Positions count the parameters of the public call from 1, with err as 1, so x is 2 and res is 3.
// A public call that forwards here must keep that parameter order, or a bad argument is reported
// under the wrong number.
int32_t unary(JQVError *err, const JQVNumber *x, JQVNumber *res, unary_op op) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, x);
    koofarg(ctx, 3, res);
    op(ctx, in(x), out(res));
  });
}

// One more operand than unary() moves the result along: x is 2, y is 3 and res is 4.
int32_t binary(JQVError *err, const JQVNumber *x, const JQVNumber *y, JQVNumber *res, binary_op op) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, x);
    koofarg(ctx, 3, y);
    koofarg(ctx, 4, res);
    op(ctx, in(x), in(y), out(res));
  });
}

int32_t with_places(JQVError *err, const JQVNumber *x, int32_t n, JQVNumber *res, places_op op) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, x);
    // The result is argument 4 because the integer n is argument 3. No check is made on n here, so
    // zero and negative values reach op unchanged.
    koofarg(ctx, 4, res);
    op(ctx, in(x), n, out(res));
  });
}

// An argument that must not be 0, and a sign flag that must be 0 or 2.
void nonzero(kgsmp *ctx, int32_t position, uint32_t value) {
  // koofarg judges pointers only, so a bad integer is reported by handing it a null pointer under
  // the integer's own position. A length of 0 at position 3 is thus refused just as a null
  // argument 3 would be, and any other value passes without a call.
  if (value == 0) koofarg(ctx, position, nullptr);
}
// Uses the same null pointer device as nonzero(). A sign of 1 matches neither constant and is
// refused, although it lies between the two accepted values.
void sign_flag(kgsmp *ctx, int32_t position, uint32_t sign) {
  if (sign != JQV_NUMBER_UNSIGNED && sign != JQV_NUMBER_SIGNED) koofarg(ctx, position, nullptr);
}

}  // namespace

extern "C" {

int32_t JQVNumberAdd(JQVError *err, const JQVNumber *a, const JQVNumber *b, JQVNumber *res) {
  return binary(err, a, b, res, kolnadd);
}
int32_t JQVNumberSub(JQVError *err, const JQVNumber *a, const JQVNumber *b, JQVNumber *res) {
  return binary(err, a, b, res, kolnsub);
}
int32_t JQVNumberMul(JQVError *err, const JQVNumber *a, const JQVNumber *b, JQVNumber *res) {
  return binary(err, a, b, res, kolnmul);
}
int32_t JQVNumberDiv(JQVError *err, const JQVNumber *a, const JQVNumber *b, JQVNumber *res) {
  return binary(err, a, b, res, kolndiv);
}
int32_t JQVNumberMod(JQVError *err, const JQVNumber *a, const JQVNumber *b, JQVNumber *res) {
  return binary(err, a, b, res, kolnmod);
}
int32_t JQVNumberArcTan2(JQVError *err, const JQVNumber *a, const JQVNumber *b, JQVNumber *res) {
  return binary(err, a, b, res, kolnatn2);
}
int32_t JQVNumberPower(JQVError *err, const JQVNumber *base, const JQVNumber *exponent, JQVNumber *res) {
  return binary(err, base, exponent, res, kolnbex);
}
// The base comes first and the number second, and binary() keeps that order for kolnlog. For base
// 10 and number 100, the 10 is argument 2 and the 100 argument 3.
int32_t JQVNumberLog(JQVError *err, const JQVNumber *base, const JQVNumber *number, JQVNumber *res) {
  return binary(err, base, number, res, kolnlog);
}

// The exponent is a plain integer here, where JQVNumberPower takes a JQVNumber, so this goes
// through with_places() and a different routine.
int32_t JQVNumberIntPower(JQVError *err, const JQVNumber *base, int32_t exponent, JQVNumber *res) {
  return with_places(err, base, exponent, res, kolnpwr);
}
int32_t JQVNumberTrunc(JQVError *err, const JQVNumber *number, int32_t places, JQVNumber *res) {
  return with_places(err, number, places, res, kolntru);
}
int32_t JQVNumberRound(JQVError *err, const JQVNumber *number, int32_t places, JQVNumber *res) {
  return with_places(err, number, places, res, kolnrou);
}

int32_t JQVNumberNeg(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnneg); }
int32_t JQVNumberAbs(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnabs); }
int32_t JQVNumberCeil(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolncel); }
int32_t JQVNumberFloor(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnflr); }
int32_t JQVNumberSqrt(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnsqr); }
int32_t JQVNumberSin(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnsin); }
int32_t JQVNumberArcSin(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnasin); }
int32_t JQVNumberHypSin(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnsnh); }
int32_t JQVNumberCos(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolncos); }
int32_t JQVNumberArcCos(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnacos); }
int32_t JQVNumberHypCos(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolncsh); }
int32_t JQVNumberTan(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolntan); }
int32_t JQVNumberArcTan(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnatan); }
int32_t JQVNumberHypTan(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolntnh); }
int32_t JQVNumberExp(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnexp); }
int32_t JQVNumberLn(JQVError *err, const JQVNumber *n, JQVNumber *res) { return unary(err, n, res, kolnln); }

// bufsize works both ways: it brings in the room in buf and is overwritten with what koln2s
// returns. A caller that reuses the variable must set it again before the next call. fmt and nls
// are passed on unchecked.
int32_t JQVNumberToText(JQVError *err, const JQVNumber *number, const char *fmt, uint32_t fmtlen, const char *nls,
                        uint32_t nlslen, uint32_t *bufsize, char *buf) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, number);
    // This has to come before the next check, which reads through bufsize. A null pointer and a
    // size of 0 are both reported as argument 7.
    koofarg(ctx, 7, bufsize);
    nonzero(ctx, 7, *bufsize);
    koofarg(ctx, 8, buf);
    *bufsize = koln2s(ctx, in(number), fmt, fmtlen, nls, nlslen, *bufsize, buf);
  });
}

int32_t JQVNumberFromText(JQVError *err, const char *text, uint32_t textlen, const char *fmt, uint32_t fmtlen,
                          const char *nls, uint32_t nlslen, JQVNumber *number) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, text);
    // The text is measured by textlen alone, so an empty text is refused here before kolns2n sees
    // it.
    nonzero(ctx, 3, textlen);
    koofarg(ctx, 8, number);
    kolns2n(ctx, text, textlen, fmt, fmtlen, nls, nlslen, out(number));
  });
}

// dst is untyped, so len is the only statement of how wide the caller's integer is and must match
// it. Only a len of 0 is refused here; other widths are left to koln2i.
int32_t JQVNumberToInt(JQVError *err, const JQVNumber *number, uint32_t len, uint32_t sign, void *dst) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, number);
    nonzero(ctx, 3, len);
    sign_flag(ctx, 4, sign);
    koofarg(ctx, 5, dst);
    koln2i(ctx, in(number), len, sign, dst);
  });
}

int32_t JQVNumberFromInt(JQVError *err, const void *src, uint32_t len, uint32_t sign, JQVNumber *number) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, src);
    nonzero(ctx, 3, len);
    // The flag is checked before kolni2n reads src, since the same bytes give different numbers
    // when read as signed or unsigned.
    sign_flag(ctx, 4, sign);
    koofarg(ctx, 5, number);
    kolni2n(ctx, src, len, sign, out(number));
  });
}

// There is no sign flag as in JQVNumberToInt, so dst moves up to position 4.
int32_t JQVNumberToReal(JQVError *err, const JQVNumber *number, uint32_t len, void *dst) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, number);
    nonzero(ctx, 3, len);
    koofarg(ctx, 4, dst);
    koln2r(ctx, in(number), len, dst);
  });
}

int32_t JQVNumberFromReal(JQVError *err, const void *src, uint32_t len, JQVNumber *number) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, src);
    nonzero(ctx, 3, len);
    koofarg(ctx, 4, number);
    kolnr2n(ctx, src, len, out(number));
  });
}

// The comparison goes into *result, while the return value is only the status of the call. Callers
// must test the status first, as *result is not set when an argument is refused.
int32_t JQVNumberCmp(JQVError *err, const JQVNumber *a, const JQVNumber *b, int32_t *result) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, a);
    koofarg(ctx, 3, b);
    koofarg(ctx, 4, result);
    *result = kolncmp(ctx, in(a), in(b));
  });
}

int32_t JQVNumberIsZero(JQVError *err, const JQVNumber *number, int32_t *result) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, number);
    koofarg(ctx, 3, result);
    *result = kolnzer(ctx, in(number));
  });
}

// lnxsgn takes no context, yet the call still runs through number_call so that null arguments are
// reported like those of its neighbours.
int32_t JQVNumberSign(JQVError *err, const JQVNumber *number, int32_t *result) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, number);
    koofarg(ctx, 3, result);
    *result = lnxsgn(in(number), 0);
  });
}

int32_t JQVNumberAssign(JQVError *err, const JQVNumber *src, JQVNumber *tgt) {
  return number_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, src);
    koofarg(ctx, 3, tgt);
    kolnasg(ctx, in(src), out(tgt));
  });
}

// Unlike the other calls, this one needs no environment, ignores err and returns no status, so a
// null number is passed over silently.
void JQVNumberSetZero(JQVError *, JQVNumber *number) {
  if (number == nullptr) return;
  // Only the first two bytes are written; the other 20 of the 22 keep what they held. Two numbers
  // set to zero here can therefore differ byte for byte, so compare them with JQVNumberCmp, not as
  // raw memory.
  number->JQVNumberPart[0] = 1;
  number->JQVNumberPart[1] = 0x80;
}

}  // extern "C"
