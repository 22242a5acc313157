// Spelled numbers: a number, a year or an ordinal suffix written in words of
// the language (English, the only language of the word tables), produced in
// US7ASCII and converted at the end into the handle's character set. The
// date formats use them for their SP, SPTH and TH suffixes and for years
// spelled in two-digit groups.
//
// Nothing is terminated: each returns the position just past the text it
// wrote, or null when the text does not fit (nothing is written then).
#ifndef MORVEX_NLS_SPELLED_NUMBERS_H
#define MORVEX_NLS_SPELLED_NUMBERS_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// lxspln flags.
#define LXSPL_ORDINAL 0x1u  // ordinal form (first, second, ... hundredth)
#define LXSPL_ASCII 0x80u   // leave the text in US7ASCII

// Spells number (0 to 999 999 999; more digits are cut to the first nine)
// into at most size bytes. Negative numbers are not spelled (null).
uint8_t* lxspln(const lxhnd* h, int32_t number, uint8_t* dst, size_t size, uint32_t flags,
                lxglo* ctx);
// Spells a year as two groups (nineteen ninety-nine); a year whose last two
// digits are 00 to 09 is spelled whole (two thousand five). Negative years:
// null.
uint8_t* lxsply(const lxhnd* h, int32_t year, uint8_t* dst, size_t size, lxglo* ctx);
// The ordinal suffix of a figure (st, nd, rd, th); null for 0 or when the
// suffix is not shorter than size.
uint8_t* lxsplth(const lxhnd* h, int32_t number, uint8_t* dst, size_t size, lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_SPELLED_NUMBERS_H
