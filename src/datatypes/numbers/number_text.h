// Database numbers to and from plain numeric text without a format mask:
// parsing text such as " -12.5e3 ", measuring the numeric prefix of a text,
// rounding to significant digits and printing right-justified into a field
// of fixed width in fixed or scientific notation. Text is single-byte; the
// characters come from the alphabet of the caller's language handle and the
// decimal character from its territory (number_language.h); without a
// handle the native alphabet and the period are used.
#ifndef MORVEX_DATATYPES_NUMBER_TEXT_H
#define MORVEX_DATATYPES_NUMBER_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_language.h"

#ifdef __cplusplus
extern "C" {
#endif

// Parses text (length 0: the first byte is the length) into a number:
// blanks, an optional sign, digits with an optional decimal character and
// fraction, an optional exponent ("E" or "e", sign, digits), blanks. With
// scaleflag the value is rounded to scale decimal places; with precflag
// (scale 0 unless scaleflag) *consumed becomes 0 when the integer digits
// plus the scale exceed precision. *consumed (may be null) receives the
// characters read; a text without digits gives zero and 0. Returns 0.
int lnxcpn(const uint8_t* text, size_t len, lnxnum_t* out, uint32_t* outl, uint8_t precflag,
           int32_t precision, uint8_t scaleflag, int32_t scale, int32_t* consumed,
           const lxhnd* hnd);
// Length of the numeric prefix of text under the same grammar (an exponent
// mark and sign count even without exponent digits); 0 without a digit.
size_t lnxscn(const uint8_t* text, size_t len, const lxhnd* hnd);
// x rounded half away from zero to n significant decimal digits (n < 0:
// zero).
void lnxfpr(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int32_t n);
// Prints x right-justified into |width| characters at buf, blank-padded on
// the left; a negative width asks for scientific notation. A field too small
// is filled with "#". Returns the last character written, null for width 0.
uint8_t* lnxnuc(const lnxnum_t* x, size_t xl, uint8_t* buf, int32_t width, const lxhnd* hnd);

#ifdef __cplusplus
}
#endif

#endif
