// Number format masks: a mask such as 9,999.99, S0999, $99.99PR, 9.99EEEE or
// RN describes how a database number is shown as text and how such text is
// read back. A mask is compiled once into the plain record lnxnf, which may
// be copied and kept; the decimal character, group separator and currency
// texts are taken from the handle given when a number is formatted or read.
// The masks "date" and "edate" show a day number as MM/DD/YY or DD/MM/YY.
//
// Faults are results: an invalid mask compiles to a record without the
// valid flag, a value that does not fit is written as "#" characters, and
// text that does not match reads as a zero-length number.
#ifndef MORVEX_DATATYPES_NUMBER_MASK_H
#define MORVEX_DATATYPES_NUMBER_MASK_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/numbers/number_format.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lxhnd lxhnd;  // language handle (globalization)
typedef struct ldxx ldxx;    // date context (dates)

enum {
  LNXNF_GROUPS = 40,     // group separators a mask may hold
  LNXNF_MAX_WIDTH = 64,  // widest formatted text
  LNXNF_BAD_WIDTH = 10,  // the width of an invalid mask
};

// A compiled mask (fields in this order).
typedef struct lnxnf {
  uint32_t lnxnfflg;  // LNXNF_* flags
  uint8_t lnxnflhd;   // digit positions before the decimal position
  uint8_t lnxnfrhd;   // digit positions after it
  uint8_t lnxnfsiz;   // width of the formatted text
  uint8_t lnxnfzld;   // integer positions always printed (from the first "0")
  uint8_t lnxnfztr;   // fraction positions always printed
  // Group separators in mask order, ended by a zero byte (or the end of the
  // field): the digit positions before each, with LNXNF_GROUP_G set for "G"
  // (the language's separator) and clear for "," (a comma).
  uint8_t lnxnfgps[LNXNF_GROUPS];
  uint8_t lnxnfpad[16];  // not set by lnxpfl
  void* lnxnfopn;        // not set by lnxpfl
} lnxnf;

enum { LNXNF_GROUP_G = 0x80 };

// Flags of lnxnfflg.
enum {
  LNXNF_MI = 0x01,           // trailing minus
  LNXNF_DOLLAR = 0x02,       // leading dollar sign
  LNXNF_PR = 0x04,           // negative value in angle brackets
  LNXNF_BLANK_ZERO = 0x08,   // B: blank for zero
  LNXNF_DATE = 0x10,         // the mask "date"
  LNXNF_EDATE = 0x20,        // the mask "edate" (with LNXNF_DATE)
  LNXNF_EEEE = 0x40,         // scientific notation
  LNXNF_VALID = 0x80,        // the record holds a compiled mask
  LNXNF_S_FIRST = 0x100,     // S at the start
  LNXNF_S_LAST = 0x200,      // S at the end
  LNXNF_CUR_FIRST = 0x400,   // C or L at the start
  LNXNF_CUR_LAST = 0x800,    // C or L at the end
  LNXNF_CUR_MIDDLE = 0x1000, // C or L as the decimal position
  LNXNF_RN = 0x2000,         // Roman numerals
  LNXNF_RN_LOWER = 0x4000,   // in lower case
  LNXNF_ISO = 0x8000,        // the currency is C (ISO name), not L (local symbol)
  LNXNF_NO_DECIMAL = 0x10000,// no decimal character is printed
  LNXNF_PERIOD = 0x20000,    // the decimal position is "." rather than D
  LNXNF_PAD = 0x40000,       // filled to the width with blanks (FM clears it)
  LNXNF_PT = 0x80000,        // negative value in parentheses
  LNXNF_FIVE = 0x100000,     // the last digit shows only 0 or 5
};

// Compiles a mask; without a handle the globalization environment of the
// default language must open. 0 compiled; 1 invalid (valid flag clear,
// width 10).
int lnxpfl(const uint8_t* mask, size_t length, lnxnf* nf, const lxhnd* h);
// Formats a number into out (at least lnxnfsiz bytes); without a handle
// the default language's. Returns the bytes written; a value that does not
// fit gives lnxnfsiz "#" characters.
int lnxnft(const lnxnum_t* x, size_t xl, const lnxnf* nf, uint8_t* out, const lxhnd* h);
// Reads text under a compiled mask into a number (number_format.h output
// convention). Returns the characters consumed (the whole text), or 0 with
// a zero-length number when the text does not match the mask.
int lnxfcn(const uint8_t* text, size_t length, const lnxnf* nf, lnxnum_t* out, uint32_t* outl,
           const lxhnd* h);
// The width of a NUL-terminated mask (10 when it is invalid).
int lnxgfs(const char* mask, const lxhnd* h);
// The error callback of the date masks' date context: unwinds to the jump
// buffer the context keeps, with the status.
void lnxnfterf(ldxx* ctx, int32_t status) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_DATATYPES_NUMBER_MASK_H
