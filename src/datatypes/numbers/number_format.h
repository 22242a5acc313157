// The database number: a variable-length decimal floating-point value of one
// exponent byte and up to 20 base-100 digit bytes, kept behind a length byte
// in a 22-byte container. This header gives the encoding's constants and
// digit tables and the operations that only inspect or reshape a number.
//
// Encoding (value c1*100^E + c2*100^(E-1) + ... + cn*100^(E-n+1)):
//   zero               the single byte 0x80
//   positive           exponent byte 0xC1 + E; digit bytes d + 1 (1..100)
//   negative           exponent byte 62 - E (complement of 0xC1 + E); digit
//                      bytes 101 - d (1..101); then the terminator 102 when
//                      exponent and digits take at most 20 bytes
//   positive infinity  0xFF 0x65
//   negative infinity  the single byte 0x00
// E lies in -65..62; at most 20 digits, never a leading or trailing zero
// digit. Under unsigned byte comparison (a prefix sorts first) the encoding
// sorts in numeric order, so numbers compare with lmxcmp.
//
// Calling convention of every number routine. An input is (pointer, length):
// a non-zero length counts the bytes at the pointer; length 0 means the
// pointer addresses a length byte followed by the number. An output is
// (buffer, pointer to an unsigned 32-bit length): with the length pointer
// given the number is written at the buffer and its length stored; with a
// null length pointer a length byte is written first. The output buffer must
// hold 22 bytes and may share storage with any input.
//
// No routine keeps state, allocates or reports errors: results that do not
// fit become infinity (too large) or zero (too small).
#ifndef MORVEX_DATATYPES_NUMBER_FORMAT_H
#define MORVEX_DATATYPES_NUMBER_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t lnxnum_t;  // one byte of a stored number

enum {
  LNXQ_MAXLEN = 21,     // exponent byte plus 20 digit bytes
  LNXQ_BUFLEN = 22,     // length byte plus the longest number
  LNXQ_MAXDIGITS = 20,  // base-100 digits of the mantissa
  LNXQ_MAXEXP = 62,     // largest base-100 exponent
  LNXQ_MINEXP = -65,    // smallest base-100 exponent
  LNXQ_TERMINATOR = 102 // ends a negative number shorter than 21 bytes
};

// Constants, each a length byte followed by the number.
extern const lnxnum_t lnxqzero[2];   // 0
extern const lnxnum_t lnxqpos1[3];   // 1
extern const lnxnum_t lnxqtwo[3];    // 2
extern const lnxnum_t lnxqten[3];    // 10
extern const lnxnum_t lnxqneg1[4];   // -1
extern const lnxnum_t lnxqpi[22];    // pi to 20 base-100 digits
extern const lnxnum_t lnxqe[22];     // e to 20 base-100 digits
extern const lnxnum_t lnxqln10[22];  // ln 10 to 20 base-100 digits
extern const lnxnum_t* const lnxqpiptr;
extern const lnxnum_t* const lnxqeptr;
extern const lnxnum_t* const lnxqlntenptr;
const lnxnum_t* const* lnxqgtpi(void);
const lnxnum_t* const* lnxqgte(void);
const lnxnum_t* const* lnxqgtln10(void);

// Digit tables, indexed by a stored digit byte. Entries past the stated ones
// (up to 255) are 0, so that any byte indexes them safely.
extern const uint8_t LnxqNegate[256];      // b -> 102 - b (1..101), 0 -> 0
extern const uint8_t LnxqFirstDigit[256];  // 1 where the units place is 0
extern const uint8_t LnxqTruncate_P[256];  // positive byte, units place cleared
extern const uint8_t LnxqTruncate_N[256];  // negative byte, units place cleared
extern const uint8_t LnxqRound_P[256];     // positive byte rounded half up to a
                                           // multiple of ten (101 = a carry)
extern const uint8_t LnxqRound_N[256];     // negative byte, the same (1 = a carry)
extern const uint8_t LnxqComponents_P[256][2];  // positive byte -> (tens, units)
extern const uint8_t LnxqComponents_N[256][2];  // negative byte -> (tens, units)

// Inspecting and reshaping.
void lnxcopy(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl);
// -1, 0 or 1; flag 0 means the pointer addresses the length byte.
int lnxsgn(const lnxnum_t* x, size_t flag);
void lnxabs(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl);
void lnxneg(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl);
// 1 integer (zero included), 2 with a fraction, 3 positive infinity,
// 4 negative infinity.
int lnxint(const lnxnum_t* x, size_t xl);
// Truncation toward zero / rounding half away from zero to places decimal
// places (negative places work left of the decimal point).
void lnxtru(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int places);
void lnxrou(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int places);
// Rounds to places when the value has more decimal places; *overflow becomes
// 1 when the result has more than intdigits integer decimal digits.
void lnxsca(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int intdigits,
            int places, int* overflow);

// Unpacked forms.
// Byte form: buf[0] digit count, buf[1] 65 + E, buf[2..] digits 0..99; both
// infinities give one digit 100 with buf[1] = 127. The buffer is zeroed
// first (at most bufsize bytes written). Returns 1 for a negative value.
int lnxqgnm(uint8_t* buf, size_t bufsize, const lnxnum_t* x, size_t xl);

// Word form: words[0] is kept free for a carry out of the first digit; the
// digits go from slot 1 on. The array must hold LNXQ_WORDS words.
enum { LNXQ_WORDS = 22 };
// Unpacks into words; *first and *end bound the significant digits (equal for
// zero and the infinities), *exponent is the base-100 exponent of *first.
// Returns 1 for a positive value or zero, 0 for a negative one.
int lnxqosb(const lnxnum_t* x, size_t xl, int32_t* words, int32_t* exponent, int32_t** first,
            int32_t** end);
// Packs the digits first..end (values 0..99, exponent of *first) as a number
// of the given sign: leading and trailing zero digits dropped, rounded half
// away from zero on the 21st digit. The word before first must exist; a
// carry out of the first digit is written there.
void lnxqsbo(lnxnum_t* out, uint32_t* outl, int positive, int32_t exponent, int32_t* first,
             int32_t* end);

#ifdef __cplusplus
}
#endif

#endif
