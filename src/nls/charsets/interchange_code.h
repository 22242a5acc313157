// The interchange code: the fixed two-byte common code of the built-in
// interchange character set (id 799). Codes 0..1998 stand for UCS-2 code
// points; code 129 is the code of "no character" (a byte whose character the
// code lacks gets it) and every code above 1998 reads as 129.
//
// The code is given as runs of consecutive code points so that the library
// (which builds the built-in set from it) and the language-data generator
// (which writes each single-byte set's byte-to-interchange table from it)
// share one definition.
#ifndef MORVEX_NLS_INTERCHANGE_CODE_H
#define MORVEX_NLS_INTERCHANGE_CODE_H

#include <stdint.h>

#define LXIC_CODES 1999u        // codes 0..1998
#define LXIC_NOCHAR 129u        // the code of "no character"
#define LXIC_TABLE_ENTRIES 2000u

#ifdef __cplusplus

struct lxicrun {
  uint16_t code;   // first interchange code of the run
  uint16_t ucs;    // its UCS-2 code point
  uint16_t count;  // number of consecutive codes
};

// Latin-1 first (so every ASCII byte keeps its value), then the scripts the
// single-byte sets of the language data use.
inline constexpr lxicrun lxicruns[] = {
    {0, 0x0000, 129},      // C0 controls, ASCII, C1 controls up to 0x80
    {129, 0xFFFD, 1},      // no character
    {130, 0x0082, 126},    // rest of Latin-1
    {256, 0x0100, 128},    // Latin Extended-A
    {384, 0x0180, 208},    // Latin Extended-B
    {592, 0x0250, 176},    // IPA extensions, spacing modifier letters
    {768, 0x0300, 112},    // combining diacritical marks
    {880, 0x0370, 144},    // Greek
    {1024, 0x0400, 256},   // Cyrillic
    {1280, 0x05B0, 69},    // Hebrew points and letters
    {1349, 0x0600, 256},   // Arabic and Persian
    {1605, 0x0E00, 128},   // Thai
    {1733, 0x2000, 112},   // general punctuation
    {1845, 0x20A0, 32},    // currency symbols
    {1877, 0x2100, 80},    // letterlike symbols
    {1957, 0x2190, 42},    // arrows
};

// UCS-2 code point of an interchange code (codes above 1998 read as 129).
constexpr uint16_t lxicucs(uint16_t code) {
  if (code >= LXIC_CODES) code = LXIC_NOCHAR;
  for (const lxicrun& r : lxicruns) {
    if (code >= r.code && code - r.code < r.count) return static_cast<uint16_t>(r.ucs + (code - r.code));
  }
  return 0xFFFD;
}

// Interchange code of a UCS-2 code point; 129 when the code lacks it.
constexpr uint16_t lxiccode(uint16_t ucs) {
  if (ucs == 0xFFFD) return LXIC_NOCHAR;
  for (const lxicrun& r : lxicruns) {
    if (ucs >= r.ucs && ucs - r.ucs < r.count && r.ucs != 0xFFFD) {
      return static_cast<uint16_t>(r.code + (ucs - r.ucs));
    }
  }
  return LXIC_NOCHAR;
}

static_assert(lxicruns[sizeof(lxicruns) / sizeof(lxicruns[0]) - 1].code +
                      lxicruns[sizeof(lxicruns) / sizeof(lxicruns[0]) - 1].count ==
                  LXIC_CODES,
              "the runs cover codes 0..1998");
static_assert(lxicucs(0x41) == 0x41 && lxiccode(0x41) == 0x41, "ASCII keeps its value");
static_assert(lxiccode(0x0081) == LXIC_NOCHAR && lxicucs(2500) == 0xFFFD, "no character");

#endif  // __cplusplus

#endif  // MORVEX_NLS_INTERCHANGE_CODE_H
