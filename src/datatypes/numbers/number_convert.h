// Conversions between database numbers and native integers, native reals and
// display numbers (zoned decimal text with an implied decimal point and a
// sign convention). Numbers follow the calling convention of
// number_format.h.
#ifndef MORVEX_DATATYPES_NUMBER_CONVERT_H
#define MORVEX_DATATYPES_NUMBER_CONVERT_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_language.h"

#ifdef __cplusplus
extern "C" {
#endif

// Integer kinds.
enum {
  LNXQ_UNSIGNED = 0,  // 0 .. 2^(8 size) - 1
  LNXQ_NONNEG = 1,    // signed type holding non-negative values
  LNXQ_SIGNED = 2,    // signed
  LNXQ_WRAP = 0x8000  // number -> integer: wrap instead of clamp
};

// Integer of size bytes (1, 2, 4, 8; kind 1: 1, 2, 4) to a number.
// Returns 0, or 3 for a size or kind not supported (nothing written).
int lnxmin(const void* value, size_t size, int kind, lnxnum_t* out, uint32_t* outl);
// Number to an integer of size bytes, truncating toward zero. Returns 0
// converted; 1 out of range (the nearest value stored, or the wrapped one
// with LNXQ_WRAP); 2 a non-zero value below 1 in magnitude (0 stored);
// 3 size or kind not supported (nothing written).
int lnxsni(const lnxnum_t* x, size_t xl, void* value, size_t size, int kind);

// Real sizes: 4 float, 8 double, 12 long double (the extended type, whatever
// its size in memory).
enum { LNXQ_REAL_EXTENDED = 12 };
// Native real to a number through its 15 significant digits. Any other size
// converts 0.0. An infinite real gives the infinity of its sign, a
// not-a-number zero. Returns the text conversion's result (0).
int lnxren(const void* real, size_t size, lnxnum_t* out, uint32_t* outl);
// Number to a native real of 6, 15 or 18 significant digits (size 4, 8, 12).
// Other sizes write nothing. Size 4 saturates at the largest float and
// flushes values below the smallest normal one to 0.0; the infinities give
// the largest float (size 4) or the type's infinity (sizes 8 and 12).
void lnxnur(const lnxnum_t* x, size_t xl, void* real, size_t size);

// A display number.
typedef struct LnxCobolDisp {
  uint8_t* LnxCobolDispNumBuf;  // the characters
  uint32_t LnxCobolDispBufLen;  // number of characters, a separate sign included
  int32_t LnxCobolDispScale;    // digits after the implied decimal point
  uint8_t LnxCobolDispType;     // sign convention, below
} LnxCobolDisp;

enum {
  LNXQ_DISP_UNSIGNED = 0,
  LNXQ_DISP_LEADING_SEPARATE = 16,
  LNXQ_DISP_TRAILING_SEPARATE = 32,
  LNXQ_DISP_LEADING_OVERPUNCH = 48,
  LNXQ_DISP_TRAILING_OVERPUNCH = 64
};

// Display number to number; always 0. Characters are not validated.
int lnxdisp2num(const LnxCobolDisp* disp, lnxnum_t* out, uint32_t* outl, const lxhnd* hnd,
                lxglo* glo);
// Number to display number. Returns 0; -4 a negative value written without
// sign to an unsigned display; -10 infinity (nothing written); -13 the value
// does not fit.
int lnxn2disp(const lnxnum_t* x, size_t xl, const LnxCobolDisp* disp, const lxhnd* hnd,
              lxglo* glo);
// Carries a digit that reached zero + 10 at pos leftwards through the
// digits that become zero + 10. Returns the position after the last one
// examined (the caller zeroes from there), or null when the carry leaves
// the field at first.
uint8_t* LnxqdCarry(uint8_t* pos, const uint8_t* first, const uint8_t* zero);

#ifdef __cplusplus
}
#endif

#endif
