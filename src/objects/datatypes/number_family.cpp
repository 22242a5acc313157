// The number operations of the object layer (see number_family.h). They
// only check and translate: every computation is the number library's, so
// its conventions (a length byte first, outputs that may share storage with
// inputs) hold here too.
#include "objects/datatypes/number_family.h"

#include <string.h>

#include "core/utils/small_utils.h"
#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_text.h"
#include "kernel/errors/kernel_errors.h"
#include "nls/handles/handle_changes.h"
#include "nls/handles/language_handles.h"

namespace {

// The settings an NLS parameter text may change: the currency symbols and
// the numeric characters.
constexpr uint32_t kNlsMask = 0x02 | 0x04 | 0x10;

// Positions count the arguments of the public function from 1 with the context first, so its first
// operand is 2 and its second 3. A caller passing the wrong position makes the message blame the
// wrong argument.
[[noreturn]] void invalid(kgsmp* ctx, int32_t position) {
  kgesec1(ctx, ctx->kgefac, KOLN_E_INVALID, KGENUM(position));
}

// Used where a required pointer is null, while invalid() above is for a number whose value is
// refused.
[[noreturn]] void argument(kgsmp* ctx, int32_t position) {
  kgesec1(ctx, ctx->kgefac, KOLN_E_ARGUMENT, KGENUM(position));
}

// Runs before any library call on an operand. It looks at the length byte alone, so malformed
// digits behind a good length pass.
void check(kgsmp* ctx, const uint8_t* x, int32_t position) {
  if (!kolnvld(x)) invalid(ctx, position);
}

// These tests compare the stored form directly: zero is the single byte 80, negative infinity the
// single byte 00, positive infinity the two bytes FF 65. Each reads only bytes that the length
// byte covers.
bool is_zero(const uint8_t* x) { return x[0] == 1 && x[1] == 0x80; }
bool is_negative_infinity(const uint8_t* x) { return x[0] == 1 && x[1] == 0x00; }
bool is_positive_infinity(const uint8_t* x) { return x[0] == 2 && x[1] == 0xFF && x[2] == 0x65; }
bool is_infinite(const uint8_t* x) { return is_negative_infinity(x) || is_positive_infinity(x); }
bool not_positive(const uint8_t* x) { return lnxsgn(x, 0) <= 0; }

// Raises err with the number's text as its one argument.
[[noreturn]] void with_text(kgsmp* ctx, int32_t err, const uint8_t* x) {
  // One byte more than the widest text, for the zero that kolnpns adds.
  char text[KOLN_TEXT_WIDTH + 1];
  const uint32_t len = kolnpns(ctx, x, text);
  kgesec1(ctx, ctx->kgefac, err, KGETXT(text, len));
}

using unary_fn = void (*)(const lnxnum_t*, size_t, lnxnum_t*, uint32_t*);

void unary(kgsmp* ctx, const uint8_t* x, uint8_t* result, unary_fn fn) {
  check(ctx, x, 2);
  fn(x, 0, result, nullptr);
}

void transcendental(kgsmp* ctx, const uint8_t* x, uint8_t* result, unsigned selector) {
  check(ctx, x, 2);
  lnxqtra(x, 0, result, nullptr, selector);
}

// The domain is judged by the library, not here: a nonzero return is raised as an invalid first
// operand.
void inverse_trig(kgsmp* ctx, const uint8_t* x, uint8_t* result, lnxtrifun fn) {
  check(ctx, x, 2);
  if (lnxqtri(x, 0, result, nullptr, fn) != 0) invalid(ctx, 2);
}

}  // namespace

extern "C" {

// A length byte of 0 is refused as well as one above the maximum, so x[1] exists in every number
// that passes.
int kolnvld(const uint8_t* x) { return x[0] >= 1 && x[0] <= LNXQ_MAXLEN; }

// The session's language handle wins over the shared context's. The result is null when neither is
// set, and kolnpns passes that null on.
const lxhnd* kolnlid(kgsmp* ctx) {
  if (ctx->kgsmup != nullptr && ctx->kgsmup->kgsulid != nullptr) {
    return static_cast<const lxhnd*>(ctx->kgsmup->kgsulid);
  }
  return ctx->kgsmsp != nullptr ? static_cast<const lxhnd*>(ctx->kgsmsp->kgsusli) : nullptr;
}

// The number is formatted into a blank field of fixed width and its leading blanks are dropped: a
// text of 2 characters at the field's end gives blanks = width - 2 and a length of 2. The caller's
// buffer needs KOLN_TEXT_WIDTH + 1 bytes, as nothing here checks its size.
uint32_t kolnpns(kgsmp* ctx, const uint8_t* x, char* text) {
  uint8_t field[KOLN_TEXT_WIDTH + 1];
  memset(field, ' ', KOLN_TEXT_WIDTH);
  lnxnuc(x, 0, field, KOLN_TEXT_WIDTH, kolnlid(ctx));
  uint32_t blanks = 0;
  while (blanks < KOLN_TEXT_WIDTH && field[blanks] == ' ') blanks++;
  const uint32_t len = KOLN_TEXT_WIDTH - blanks;
  memcpy(text, field + blanks, len);
  text[len] = '\0';
  return len;
}

// Fills the caller's handle from the context's language, then applies the parameter text over it.
// Conversions in both directions start here, because the format is compiled and used with this
// same handle.
void kolndln(kgsmp* ctx, const char* nls, uint32_t nlslen, int32_t nlspos, lxhnd* handle) {
  if (nls == nullptr && nlslen != 0) argument(ctx, nlspos);
  // A handle of its own, so that the parameters never change the
  // context's.
  char name[KOLN_LANG_MAX + 1];
  lxglo* glo = ctx->kgelxg;
  const lxhnd* lid = kolnlid(ctx);
  // Emptied first so that strlen below has a zero to find when the context has no language handle.
  name[0] = '\0';
  if (lid != nullptr) lxhidtolang(lid, name, sizeof name, glo);
  memset(handle, 0, sizeof *handle);
  lxhlntoid(name, strlen(name), handle, glo);
  // The length is tested first: a null text is allowed with length 0 and must not be read.
  if (nlslen == 0 || nls[0] == '\0') return;
  lxitem settings;
  // The text is first parsed into settings limited to kNlsMask, then those are loaded into the
  // handle. A 0 from either step raises the error with the whole text, and a failed parse skips
  // the load.
  if (lxhcnv(handle, nls, nlslen, kNlsMask, &settings, glo) == 0 || lxhlod(handle, &settings, glo) == 0) {
    kgesec1(ctx, ctx->kgefac, KOLN_E_NLSPARAM, KGETXT(nls, nlslen));
  }
}

void kolnpfs(kgsmp* ctx, const char* fmt, uint32_t fmtlen, lnxnf* nf, const lxhnd* handle) {
  // The work area of a conversion holds the format with its zero, so a
  // longer one is refused rather than cut.
  if (fmtlen >= KOLN_FORMAT_AREA) {
    // The message quotes only the part of the format that would have fitted.
    kgesec1(ctx, ctx->kgefac, KOLN_E_FORMAT, KGETXT(fmt, KOLN_FORMAT_AREA - 1));
  }
  // Cleared so that the valid bit tested below can only come from this compilation.
  memset(nf, 0, sizeof *nf);
  if (lnxpfl(reinterpret_cast<const uint8_t*>(fmt), fmtlen, nf, handle) != 0 || (nf->lnxnfflg & LNXNF_VALID) == 0) {
    kgesec1(ctx, ctx->kgefac, KOLN_E_FORMAT, KGETXT(fmt, fmtlen));
  }
}

// Add, subtract and multiply go straight to the library. Every other code needs a nonzero y, and
// any code that is not KOLN_MOD by then is carried out as a division.
void kolnabo(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* result, int code) {
  check(ctx, x, 2);
  check(ctx, y, 3);
  switch (code) {
    case KOLN_ADD:
      lnxadd(x, 0, y, 0, result, nullptr);
      return;
    case KOLN_SUB:
      lnxsub(x, 0, y, 0, result, nullptr);
      return;
    case KOLN_MUL:
      lnxmul(x, 0, y, 0, result, nullptr);
      return;
    default:
      break;
  }
  // Covers modulo as well as division, and must precede both library calls. The message carries
  // the dividend's text.
  if (is_zero(y)) with_text(ctx, KOLN_E_DIVZERO, x);
  if (code == KOLN_MOD) {
    lnxmod(x, 0, y, 0, result, nullptr);
    return;
  }
  // The result may share storage with the operands: decide from copies.
  const bool x_zero = is_zero(x);
  const bool y_infinite = is_infinite(y);
  lnxdiv(x, 0, y, 0, result, nullptr);
  // A zero quotient is genuine for 0 / 5 or 5 / infinity; from a nonzero x and a finite y it means
  // the quotient was too small to hold. The result has already been written when this is raised,
  // so an operand sharing its storage is gone.
  if (is_zero(result) && !x_zero && !y_infinite) kgesec0(ctx, ctx->kgefac, KOLN_E_UNDERFLOW);
}

void kolnadd(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* r) { kolnabo(ctx, x, y, r, KOLN_ADD); }
void kolnsub(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* r) { kolnabo(ctx, x, y, r, KOLN_SUB); }
void kolnmul(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* r) { kolnabo(ctx, x, y, r, KOLN_MUL); }
void kolndiv(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* r) { kolnabo(ctx, x, y, r, KOLN_DIV); }
void kolnmod(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* r) { kolnabo(ctx, x, y, r, KOLN_MOD); }

void kolnpwr(kgsmp* ctx, const uint8_t* base, int32_t exponent, uint8_t* result) {
  check(ctx, base, 2);
  lnxpow(base, 0, result, nullptr, exponent);
}

void kolnneg(kgsmp* ctx, const uint8_t* x, uint8_t* r) { unary(ctx, x, r, lnxneg); }
void kolnabs(kgsmp* ctx, const uint8_t* x, uint8_t* r) { unary(ctx, x, r, lnxabs); }

void kolncel(kgsmp* ctx, const uint8_t* x, uint8_t* result) {
  check(ctx, x, 2);
  // The last argument picks the direction: 1 rounds up to the ceiling, 0 in kolnflr down to the
  // floor.
  lnxflo(x, 0, result, nullptr, 1);
}

void kolnflr(kgsmp* ctx, const uint8_t* x, uint8_t* result) {
  check(ctx, x, 2);
  lnxflo(x, 0, result, nullptr, 0);
}

void kolnsqr(kgsmp* ctx, const uint8_t* x, uint8_t* result) {
  check(ctx, x, 2);
  // Only negative numbers are refused; zero goes on to the library.
  if (lnxsgn(x, 0) < 0) invalid(ctx, 2);
  lnxsqr(x, 0, result, nullptr);
}

void kolntru(kgsmp* ctx, const uint8_t* x, int32_t places, uint8_t* result) {
  check(ctx, x, 2);
  lnxtru(x, 0, result, nullptr, places);
}

void kolnrou(kgsmp* ctx, const uint8_t* x, int32_t places, uint8_t* result) {
  check(ctx, x, 2);
  lnxrou(x, 0, result, nullptr, places);
}

void kolncos(kgsmp* ctx, const uint8_t* x, uint8_t* r) { transcendental(ctx, x, r, LNXQCOS); }
void kolnsin(kgsmp* ctx, const uint8_t* x, uint8_t* r) { transcendental(ctx, x, r, LNXQSIN); }
void kolntan(kgsmp* ctx, const uint8_t* x, uint8_t* r) { transcendental(ctx, x, r, LNXQTAN); }
void kolncsh(kgsmp* ctx, const uint8_t* x, uint8_t* r) { transcendental(ctx, x, r, LNXQCOSH); }
void kolnsnh(kgsmp* ctx, const uint8_t* x, uint8_t* r) { transcendental(ctx, x, r, LNXQSINH); }
void kolntnh(kgsmp* ctx, const uint8_t* x, uint8_t* r) { transcendental(ctx, x, r, LNXQTANH); }
void kolnexp(kgsmp* ctx, const uint8_t* x, uint8_t* r) { transcendental(ctx, x, r, LNXQEXP); }

void kolnasin(kgsmp* ctx, const uint8_t* x, uint8_t* r) { inverse_trig(ctx, x, r, LNXQASIN); }
void kolnacos(kgsmp* ctx, const uint8_t* x, uint8_t* r) { inverse_trig(ctx, x, r, LNXQACOS); }
void kolnatan(kgsmp* ctx, const uint8_t* x, uint8_t* r) { inverse_trig(ctx, x, r, LNXQATAN); }

void kolnatn2(kgsmp* ctx, const uint8_t* y, const uint8_t* x, uint8_t* result) {
  check(ctx, y, 2);
  check(ctx, x, 3);
  // A zero x is refused whatever y is, before the library sees it.
  if (is_zero(x)) invalid(ctx, 3);
  if (lnxatn2(y, 0, x, 0, result, nullptr) != 0) invalid(ctx, 2);
}

void kolnln(kgsmp* ctx, const uint8_t* x, uint8_t* result) {
  check(ctx, x, 2);
  // The logarithm has no value at zero or below, so zero is refused here, unlike in kolnsqr.
  if (not_positive(x)) invalid(ctx, 2);
  lnxln(x, 0, result, nullptr);
}

void kolnbex(kgsmp* ctx, const uint8_t* base, const uint8_t* exponent, uint8_t* result) {
  check(ctx, base, 2);
  check(ctx, exponent, 3);
  lnxbex(base, 0, exponent, 0, result, nullptr);
}

void kolnlog(kgsmp* ctx, const uint8_t* base, const uint8_t* x, uint8_t* result) {
  check(ctx, base, 2);
  check(ctx, x, 3);
  if (not_positive(base)) invalid(ctx, 2);
  if (not_positive(x)) invalid(ctx, 3);
  lnxlog(base, 0, x, 0, result, nullptr);
}

int32_t kolncmp(kgsmp* ctx, const uint8_t* x, const uint8_t* y) {
  check(ctx, x, 2);
  check(ctx, y, 3);
  // Stored numbers sort as plain bytes, so the bytes behind the length are compared: negative
  // infinity (00) comes before zero (80), and zero before positive infinity (FF 65).
  return static_cast<int32_t>(lmxcmp(x + 1, x[0], y + 1, y[0]));
}

int32_t kolnzer(kgsmp* ctx, const uint8_t* x) {
  check(ctx, x, 2);
  return is_zero(x) ? 1 : 0;
}

void kolnasg(kgsmp* ctx, const uint8_t* src, uint8_t* tgt) {
  check(ctx, src, 2);
  // Copies the full KOLN_SIZE bytes whatever the length byte says, so both sides must have that
  // much storage. They may overlap.
  memmove(tgt, src, KOLN_SIZE);
}

uint32_t koln2s(kgsmp* ctx, const uint8_t* x, const char* fmt, uint32_t fmtlen, const char* nls, uint32_t nlslen,
                uint32_t bufsize, char* buf) {
  check(ctx, x, 2);
  if (fmt == nullptr) argument(ctx, 3);
  lxhnd handle;
  kolndln(ctx, nls, nlslen, 5, &handle);
  lnxnf nf;
  kolnpfs(ctx, fmt, fmtlen, &nf, &handle);
  char area[KOLN_FORMAT_AREA];
  // Fits with its zero because kolnpfs has already refused any format of KOLN_FORMAT_AREA bytes or
  // more.
  memcpy(area, fmt, fmtlen);
  area[fmtlen] = '\0';
  const int width = lnxgfs(area, &handle);
  // The buffer must hold the widest text the format can give, not just this number's: with a width
  // of 10, a buffer of 9 is refused even for a one-digit number.
  if (width < 0 || bufsize < static_cast<uint32_t>(width)) {
    kgesec2(ctx, ctx->kgefac, KOLN_E_BUFSIZE, KGENUM(bufsize), KGENUM(width));
  }
  // The text is made in an area of the widest formatted text and copied
  // from there, so the caller's buffer is written only as far as it goes.
  uint8_t text[LNXNF_MAX_WIDTH + 1];
  static_assert(sizeof text > LNXNF_MAX_WIDTH, "a compiled format is never wider");
  const int made = lnxnft(x, 0, &nf, text, &handle);
  uint32_t n = made > 0 ? static_cast<uint32_t>(made) : 0;
  if (n > bufsize) n = bufsize;
  memcpy(buf, text, n);
  // The zero is written only when room is left, so a text that fills the buffer exactly has none
  // and callers must use the returned length.
  if (n < bufsize) buf[n] = '\0';
  uint32_t hashes = 0;
  while (hashes < n && text[hashes] == '#') hashes++;
  // A text made only of # marks means the number did not fit the format. An empty text meets this
  // test too, and buf has been written by the time the error is raised.
  if (hashes == n) kgesec0(ctx, ctx->kgefac, KOLN_E_HASHES);
  return n;
}

void kolns2n(kgsmp* ctx, const char* text, uint32_t textlen, const char* fmt, uint32_t fmtlen, const char* nls,
             uint32_t nlslen, uint8_t* x) {
  if (fmt == nullptr) argument(ctx, 4);
  lxhnd handle;
  kolndln(ctx, nls, nlslen, 6, &handle);
  lnxnf nf;
  kolnpfs(ctx, fmt, fmtlen, &nf, &handle);
  // Here a return of 0 is the failure, the reverse of lnxpfl in kolnpfs.
  if (lnxfcn(reinterpret_cast<const uint8_t*>(text), textlen, &nf, x, nullptr, &handle) == 0) {
    kgesec1(ctx, ctx->kgefac, KOLN_E_NOMATCH, KGETXT(text, textlen));
  }
}

void koln2i(kgsmp* ctx, const uint8_t* x, uint32_t len, uint32_t sign, void* dst) {
  check(ctx, x, 2);
  if (sign == KOLN_UNSIGNED) {
    // Caught before the conversion so that the message can show the number itself.
    if (lnxsgn(x, 0) < 0) with_text(ctx, KOLN_E_NEGATIVE, x);
  } else if (sign != KOLN_SIGNED) {
    kgesec1(ctx, ctx->kgefac, KOLN_E_SIGNFLAG, KGENUM(sign));
  }
  // The raising calls do not return, so no case falls into the next.
  switch (lnxsni(x, 0, dst, len, static_cast<int>(sign))) {
    case 1:
      kgesec0(ctx, ctx->kgefac, KOLN_E_OVERFLOW);
    case 2:
      kgesec0(ctx, ctx->kgefac, KOLN_E_UNDERFLOW);
    case 3:
      kgesec1(ctx, ctx->kgefac, KOLN_E_INTLEN, KGENUM(len));
    default:
      return;
  }
}

void kolni2n(kgsmp* ctx, const void* src, uint32_t len, uint32_t sign, uint8_t* x) {
  if (sign != KOLN_UNSIGNED && sign != KOLN_SIGNED) kgesec1(ctx, ctx->kgefac, KOLN_E_SIGNFLAG, KGENUM(sign));
  // Starting from a native integer, only overflow and a bad length are told apart here.
  switch (lnxmin(src, len, static_cast<int>(sign), x, nullptr)) {
    case 1:
      kgesec0(ctx, ctx->kgefac, KOLN_E_OVERFLOW);
    case 3:
      kgesec1(ctx, ctx->kgefac, KOLN_E_INTLEN, KGENUM(len));
    default:
      return;
  }
}

void koln2r(kgsmp* ctx, const uint8_t* x, uint32_t len, void* dst) {
  check(ctx, x, 2);
  lnxnur(x, 0, dst, len);
}

// The source is a native real rather than a stored number, so there is no length byte to check and
// the context goes unused.
void kolnr2n(kgsmp*, const void* src, uint32_t len, uint8_t* x) { lnxren(src, len, x, nullptr); }

}  // extern "C"
