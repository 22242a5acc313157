// The number operations of the object layer: validity and domain checks in
// front of the number library, and its results turned into numbered errors
// of the generic context. A number here is the 22-byte public container:
// a length byte (1 to 21 for a valid number), then that many bytes of the
// number library's format; every call reads and writes it that way.
// Positions in errors 22060 and 21560 are those of the public call that runs
// the operation (the error handle is position 1).
#ifndef MORVEX_OBJECTS_DATATYPES_NUMBER_FAMILY_H
#define MORVEX_OBJECTS_DATATYPES_NUMBER_FAMILY_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/numbers/number_mask.h"
#include "kernel/context/generic_context.h"
#include "nls/handles/language_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bytes of a number container.
#define KOLN_SIZE 22u

// Errors of the number operations.
enum {
  KOLN_E_OVERFLOW = 22053,   // an integer conversion overflows
  KOLN_E_UNDERFLOW = 22054,  // a zero quotient of a finite divisor; a fraction to an integer
  KOLN_E_SIGNFLAG = 22055,   // sign flag neither 0 nor 2 (the flag)
  KOLN_E_DIVZERO = 22056,    // division or remainder by zero (the dividend's text)
  KOLN_E_INTLEN = 22057,     // integer length the library lacks (the length)
  KOLN_E_BUFSIZE = 22059,    // buffer below the format's width (size, width)
  KOLN_E_INVALID = 22060,    // not a valid number, or outside the domain (position)
  KOLN_E_FORMAT = 22061,     // the format does not compile (its text)
  KOLN_E_NOMATCH = 22062,    // the text does not match the format (the text)
  KOLN_E_NEGATIVE = 22063,   // a negative number to an unsigned integer (its text)
  KOLN_E_NLSPARAM = 22064,   // the NLS parameter text is refused (the text)
  KOLN_E_HASHES = 22065,     // the formatted text is only '#'
  KOLN_E_ARGUMENT = 21560,   // an argument null or out of range (position)
};

// Two-operand codes of kolnabo.
enum { KOLN_ADD = 0, KOLN_SUB = 1, KOLN_MUL = 2, KOLN_DIV = 3, KOLN_MOD = 4 };

// Sign flags of the integer conversions.
enum { KOLN_UNSIGNED = 0, KOLN_SIGNED = 2 };

// Work areas: the text of a number in an error (characters), the format
// text with its terminating zero, a language name.
#define KOLN_TEXT_WIDTH 41
#define KOLN_FORMAT_AREA 128u
#define KOLN_LANG_MAX 50u

// 1 when the length byte is 1 to 21.
int kolnvld(const uint8_t* x);
// The generic context's language handle: the session's when a session has
// begun, else the process's.
const lxhnd* kolnlid(kgsmp* ctx);
// x as plain decimal text without leading blanks into text (at least
// KOLN_TEXT_WIDTH + 1 bytes, zero-terminated); returns its length.
uint32_t kolnpns(kgsmp* ctx, const uint8_t* x, char* text);
// A private language handle from the context's language with the NLS
// parameters applied; nlspos is the parameters' position for 21560 when the
// pointer is null with a non-zero length.
void kolndln(kgsmp* ctx, const char* nls, uint32_t nlslen, int32_t nlspos, lxhnd* handle);
// Compiles a format under the handle (22061 when it does not, or when it is
// longer than the work area holds).
void kolnpfs(kgsmp* ctx, const char* fmt, uint32_t fmtlen, lnxnf* nf, const lxhnd* handle);

void kolnabo(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* result, int code);
void kolnadd(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* result);
void kolnsub(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* result);
void kolnmul(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* result);
void kolndiv(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* result);
void kolnmod(kgsmp* ctx, const uint8_t* x, const uint8_t* y, uint8_t* result);
void kolnpwr(kgsmp* ctx, const uint8_t* base, int32_t exponent, uint8_t* result);
void kolnneg(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnabs(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolncel(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnflr(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnsqr(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolntru(kgsmp* ctx, const uint8_t* x, int32_t places, uint8_t* result);
void kolnrou(kgsmp* ctx, const uint8_t* x, int32_t places, uint8_t* result);
void kolncos(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnsin(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolntan(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolncsh(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnsnh(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolntnh(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnexp(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnasin(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnacos(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnatan(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnatn2(kgsmp* ctx, const uint8_t* y, const uint8_t* x, uint8_t* result);
void kolnln(kgsmp* ctx, const uint8_t* x, uint8_t* result);
void kolnbex(kgsmp* ctx, const uint8_t* base, const uint8_t* exponent, uint8_t* result);
void kolnlog(kgsmp* ctx, const uint8_t* base, const uint8_t* x, uint8_t* result);
// Negative, 0 or positive as x is below, equal to or above y.
int32_t kolncmp(kgsmp* ctx, const uint8_t* x, const uint8_t* y);
int32_t kolnzer(kgsmp* ctx, const uint8_t* x);
void kolnasg(kgsmp* ctx, const uint8_t* src, uint8_t* tgt);

// Number to text under a format: the text goes into buf (bufsize bytes,
// terminated when room is left) and its length is returned.
uint32_t koln2s(kgsmp* ctx, const uint8_t* x, const char* fmt, uint32_t fmtlen, const char* nls, uint32_t nlslen,
                uint32_t bufsize, char* buf);
void kolns2n(kgsmp* ctx, const char* text, uint32_t textlen, const char* fmt, uint32_t fmtlen, const char* nls,
             uint32_t nlslen, uint8_t* x);
void koln2i(kgsmp* ctx, const uint8_t* x, uint32_t len, uint32_t sign, void* dst);
void kolni2n(kgsmp* ctx, const void* src, uint32_t len, uint32_t sign, uint8_t* x);
void koln2r(kgsmp* ctx, const uint8_t* x, uint32_t len, void* dst);
void kolnr2n(kgsmp* ctx, const void* src, uint32_t len, uint8_t* x);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATATYPES_NUMBER_FAMILY_H
