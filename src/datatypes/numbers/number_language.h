// What the number routines take from a caller's language handle: the
// alphabet of characters they read and write (ASCII or EBCDIC, by the
// handle's character set), the decimal character and the group separator.
// These three functions are the only place that reads a handle; without a
// handle, and until the globalization layer's handle items are wired in
// here, they answer with the native alphabet, "." and ",".
#ifndef MORVEX_DATATYPES_NUMBER_LANGUAGE_H
#define MORVEX_DATATYPES_NUMBER_LANGUAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lxhnd lxhnd;  // language handle (globalization)
typedef struct lxglo lxglo;  // globalization call context

// The 46-character alphabets in index order:
// "0123456789+- .,$<>()#~bcdefgilmprstvBCEILMPRST".
enum {
  LNXQ_ALPHABET_SIZE = 46,
  LNXQA_ZERO = 0,    // digits are indices 0..9
  LNXQA_PLUS = 10,
  LNXQA_MINUS = 11,
  LNXQA_BLANK = 12,
  LNXQA_PERIOD = 13,
  LNXQA_COMMA = 14,
  LNXQA_NUMBER = 20, // "#": fills a field that overflows
  LNXQA_TILDE = 21,  // "~": infinity
  LNXQA_LOWER_E = 25,
  LNXQA_UPPER_E = 38
};
extern const uint8_t lnxqasc_chars[LNXQ_ALPHABET_SIZE];  // ASCII
extern const uint8_t lnxqebc_chars[LNXQ_ALPHABET_SIZE];  // EBCDIC
extern const uint8_t lnxqcom_chars[LNXQ_ALPHABET_SIZE];  // native (equal to ASCII)

// The alphabet of the handle's character set; lnxqcom_chars without handle.
const uint8_t* lnxqLanguageAlphabet(const lxhnd* hnd, lxglo* glo);
// 1 when the alphabet is ASCII-based, 0 for EBCDIC.
int lnxqLanguageIsAscii(const lxhnd* hnd, lxglo* glo);
// The handle's decimal character; the period of the alphabet without handle.
uint8_t lnxqLanguageDecimal(const lxhnd* hnd, lxglo* glo);
// The handle's group separator; the comma of the alphabet without handle.
uint8_t lnxqLanguageGroup(const lxhnd* hnd, lxglo* glo);

#ifdef __cplusplus
}
#endif

#endif
