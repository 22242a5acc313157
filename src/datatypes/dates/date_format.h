// Date formats: a text such as DD-MON-YYYY HH24:MI:SS that says how a date
// is written or read. A format is compiled once into a compact byte string
// of items, then handed to the printer (ldxdts) or the parser (ldxstd).
//
// Compiled form: items, each a code byte and a modifier byte.
//   code 0            end of format (always present); modifier: fill state
//   codes 1..44       one element (LDXF_*); modifier: LDXFM_* bits
//   code 45 + n       literal text of n bytes (n = 1..210), the bytes follow;
//                     modifier LDXFL_* says what kind of text it is
// The compiled form lives in caller buffers of at most 255 bytes; the
// context's default format (ldxxlxdf) holds 48.
//
// Every fault goes to the date context's error callback (date_type.h):
// 1800 to 1822 for the format itself, the elements' range errors and 1830
// to 1865 for text that does not fit the format, 600 for the globalization
// layer.
#ifndef MORVEX_DATATYPES_DATE_FORMAT_H
#define MORVEX_DATATYPES_DATE_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/dates/date_type.h"

#ifdef __cplusplus
extern "C" {
#endif

// Element codes of the compiled form.
enum {
  LDXF_END = 0,
  LDXF_CC = 1,
  LDXF_SCC = 2,
  LDXF_I = 3,
  LDXF_Y = 4,
  LDXF_IY = 5,
  LDXF_YY = 6,
  LDXF_IYY = 7,
  LDXF_YYY = 8,
  LDXF_IYYY = 9,
  LDXF_YYYY = 10,
  LDXF_YCYYY = 11,   // Y,YYY
  LDXF_SYYYY = 12,
  LDXF_SYCYYY = 13,  // SY,YYY
  LDXF_YEAR = 14,
  LDXF_SYEAR = 15,
  LDXF_Q = 16,
  LDXF_MM = 17,
  LDXF_IW = 18,
  LDXF_WW = 19,
  LDXF_W = 20,
  LDXF_D = 21,
  LDXF_DD = 22,
  LDXF_DDD = 23,
  LDXF_HH24 = 24,
  LDXF_HH = 25,      // HH and HH12
  LDXF_MI = 26,
  LDXF_SS = 27,
  LDXF_SSSSS = 28,
  LDXF_J = 29,
  LDXF_MONTH = 30,
  LDXF_MON = 31,
  LDXF_DAY = 32,
  LDXF_DY = 33,
  LDXF_AM = 34,      // AM and PM
  LDXF_AMD = 35,     // A.M. and P.M.
  LDXF_AD = 36,      // AD and BC
  LDXF_ADD = 37,     // A.D. and B.C.
  LDXF_RM = 38,
  LDXF_FM = 39,      // never written: it flips the fill state
  LDXF_RR = 40,
  LDXF_RRRR = 41,
  LDXF_FX = 42,
  LDXF_E = 43,
  LDXF_EE = 44,
  LDXF_LITERAL = 45, // 45 + n: literal of n bytes
  LDXF_CODES = 47,   // entries of the descriptor table
};

// Element modifier bits.
enum {
  LDXFM_TH = 0x01,       // ordinal suffix
  LDXFM_SP = 0x02,       // spelled (with TH: SPTH or THSP)
  LDXFM_CAPITAL = 0x04,  // written with an upper-case first and a lower-case next letter
  LDXFM_UPPER = 0x08,    // written with upper-case first and next letters
  LDXFM_FILL = 0x10,     // fill mode on (FM turns it off and on again)
};

// Literal modifiers.
enum {
  LDXFL_QUOTED = 1,  // a quoted text was part of it
  LDXFL_BLANKS = 2,  // a run of blanks
  LDXFL_PUNCT = 4,   // other punctuation
};

// Limits.
enum {
  LDXF_MAX_LITERAL = 210,   // bytes of one literal
  LDXF_MAX_COMPILED = 255,  // bytes of a compiled form
};

// Error numbers of the format services.
enum {
  LDXE_LITERAL = 1800,     // literal longer than 210 bytes
  LDXE_ROOM = 1801,        // output too small
  LDXE_TWICE = 1810,       // element given twice in an input format
  LDXE_DDD_J = 1811,       // exclusive groups of an input format, 1811..1819
  LDXE_OUTPUT_ONLY = 1820, // element not allowed in an input format
  LDXE_UNKNOWN = 1821,     // element not recognised
  LDXE_GREGORIAN_ERA = 1822,  // era element in the Gregorian calendar
  LDXE_LEFT_OVER = 1830,   // input left over after the format
  LDXE_JULIAN_YEAR = 1831, // Julian day and year disagree
  LDXE_JULIAN_MONTH = 1833,
  LDXE_JULIAN_DAY = 1834,
  LDXE_WEEKDAY_MISMATCH = 1835,
  LDXE_SSSSS_HOUR = 1836,
  LDXE_SSSSS_MINUTE = 1837,
  LDXE_SSSSS_SECOND = 1838,
  LDXE_DAY_OF_MONTH = 1839,  // day beyond the month's length
  LDXE_ENDED = 1840,       // input ended before the format
  LDXE_DIGIT = 1858,       // a digit was expected
  LDXE_LITERAL_MISMATCH = 1861,
  LDXE_WIDTH = 1862,       // digit count must equal the element's width
  LDXE_TO_CALENDAR = 1863, // date outside the calendar's era
  LDXE_FROM_CALENDAR = 1864,
  LDXE_ERA = 1865,         // era not found
};

// An entry of the element-name and suffix tables: the name (upper case, in
// the table's alphabet), its length and its code (suffixes: modifier bits).
typedef struct ldxfdn {
  char ldxfdnam[8];
  uint8_t ldxfdlen;
  uint8_t ldxfdcod;
} ldxfdn;

// The 49 element names in ascending order: ASCII (ldxfda) and EBCDIC
// (ldxfde); per initial letter A..Z the first entry, or 0xFF (ldxfdi).
enum { LDXF_NAMES = 49, LDXF_SUFFIXES = 4, LDXF_NO_ENTRY = 0xFF };
extern const ldxfdn ldxfda[LDXF_NAMES];
extern const ldxfdn ldxfde[LDXF_NAMES];
extern const uint8_t ldxfdi[26];
// Suffixes SP, SPTH, TH, THSP: ASCII and EBCDIC.
extern const ldxfdn ldxfdx[LDXF_SUFFIXES];
extern const ldxfdn ldxfdy[LDXF_SUFFIXES];

// Per-code descriptor (12 bytes): the error raised when a value read for
// the element is out of range (0: the element is output only), its
// smallest and largest value (names: first and last globalization item)
// and LDXFC_* flags (low 4 bits: width in digits, or a name's width class).
typedef struct ldxfcde {
  uint16_t ldxfcerr;
  uint8_t ldxfcflg;
  uint8_t ldxfcpad;
  int32_t ldxfclo;
  int32_t ldxfchi;
} ldxfcde;
enum {
  LDXFC_WIDTH = 0x0F,
  LDXFC_GROUPS = 0x10,  // digit groups with the territory's separator
  LDXFC_SIGNED = 0x20,
  LDXFC_NOPAD = 0x40,   // never padded
  LDXFC_NAME = 0x80,    // a name rather than a number
};
extern const ldxfcde ldxfcd[LDXF_CODES];

// The dotted designators "A.D." and "A.M." (value 0), "B.C." and "P.M."
// (value 1): ASCII and EBCDIC.
typedef struct ldxpdt {
  char ldxpdtxt[5];
  uint8_t ldxpdval;
} ldxpdt;
enum { LDXP_DOTTED = 4 };
extern const ldxpdt ldxpaa[LDXP_DOTTED];
extern const ldxpdt ldxpae[LDXP_DOTTED];

// Exclusive groups of an input format: an error number and a zero-ended
// list of codes; more than one element of a group raises its error.
typedef struct ldxpmx {
  int32_t ldxpmerr;
  uint8_t ldxpmcod[8];
} ldxpmx;
enum { LDXP_GROUPS = 9 };
extern const ldxpmx ldxpmxa[LDXP_GROUPS];

// Compiling. Lengths and sizes are byte values: a size above 255 counts as
// 255. Each returns the bytes written, end item included.
int32_t ldxsto(ldxx* ctx, const uint8_t* format, size_t length, uint8_t* output, size_t size);
int32_t ldxsti(ldxx* ctx, const uint8_t* format, size_t length, uint8_t* output, size_t size);
// Compiles the next item, advancing all four; returns its code (45 for any
// literal, 0 for the end item).
int32_t ldxsnf(ldxx* ctx, const uint8_t** format, size_t* length, uint8_t** output, size_t* room);
// The longest name of the table (count entries from `first`, all sharing
// its initial) that starts the text, ignoring case; null when none does.
const ldxfdn* ldxmfn(ldxx* ctx, const uint8_t* text, size_t length, const ldxfdn* first,
                     size_t count);
// Compiles the handle's default date format again into ldxxlxdf when the
// handle says it holds one; empty or unreadable raises 600.
void ldxrdf(ldxx* ctx, lxglo* area);

// Writes the date under a compiled format (null: the context's default) into
// output; returns the bytes written, not counting the terminating zero
// added when a byte of room is left.
int32_t ldxdts(ldxx* ctx, uint8_t* output, uint16_t size, const ldxg* date, const uint8_t* format);

// Reads a date from text under a compiled input format (null: the default).
// Elements the format lacks come from the reference date (null: today): its
// year and month, day 1, time 00:00:00.
void ldxstd(ldxx* ctx, ldxg* date, const ldxg* reference, const uint8_t* text, size_t length,
            const uint8_t* format);
// One pass of ldxstd; mode bits LDXS_*. Returns 0 on success. *defaulted
// (when given) receives LDXSD_* bits for fields taken from the reference
// date or zeroed.
int32_t ldxstdnew(ldxx* ctx, ldxg* date, const ldxg* reference, const uint8_t* text,
                  size_t length, const uint8_t* format, uint32_t mode, uint32_t* defaulted);
enum {
  LDXS_LENIENT = 0x01,   // lenient pass: every failure returns -1
  LDXS_RETURN = 0x02,    // return the error number instead of raising it
  LDXS_REPLACED = 0x08,  // a format substitution was already made
};
enum {
  LDXSD_YEAR = 0x01,
  LDXSD_MONTH = 0x02,
  LDXSD_DAY = 0x04,
  LDXSD_HOUR = 0x08,
  LDXSD_MINUTE = 0x10,
  LDXSD_SECOND = 0x20,
};

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_DATATYPES_DATE_FORMAT_H
