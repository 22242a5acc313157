// Small, context-free routines many layers call directly: case-insensitive
// compares and case-converting copies of byte strings, substring search,
// right justification, bit-vector packing and copying, integer/text
// conversion in any base, a position-reporting compare, hash-table prime
// sizing, an in-place heap sort and hexadecimal digit values. None
// allocates, takes a context or reports errors.
//
// Case folding touches the ASCII letters A-Z and a-z only; every other byte,
// including bytes above 127, compares and copies unchanged.
#ifndef MORVEX_CORE_SMALL_UTILS_H
#define MORVEX_CORE_SMALL_UTILS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Compares and copies.

// 0 when equal ignoring case, else (folded byte of s1) - (folded byte of s2)
// at the first difference, bytes taken as 0..255.
int lcslcomp(const char* s1, const char* s2);
// The same over exactly n bytes; NUL bytes do not end the compare.
int lcmlcomp(const void* s1, const void* s2, size_t n);
// Copy a NUL-terminated string (terminator included) folding to lower/upper case.
char* lcslo(char* dst, const char* src);
char* lcsup(char* dst, const char* src);
// Copy n bytes folding to lower/upper case; overlapping buffers are allowed.
void* lcmlo(void* dst, const void* src, size_t n);
void* lcmup(void* dst, const void* src, size_t n);
// Offset of the first occurrence of pat in buf; 0 for an empty pattern;
// buflen when pat does not occur or is longer than buf.
size_t lcmsub(const void* buf, size_t buflen, const void* pat, size_t patlen);
// Right-justifies the first min(strlen(str), width) characters of str in a
// field of width bytes of buf, filled on the left with fill; buf[width] = NUL.
// buf needs width + 1 bytes; buf may equal str.
char* lcsrj(char* buf, const char* str, size_t width, char fill);
// 0 when equal; at the first differing byte (unsigned), +/-(its position
// counted from 1); when one is a prefix of the other, +/-(common length + 1).
// Positive when a is greater.
ptrdiff_t lmxcmp(const void* a, size_t alen, const void* b, size_t blen);

// Bit vectors: bit 0 is the least significant bit of byte 0.

// For each of nbits bits, sets (bit 1) or clears (bit 0) the mask bits of the
// matching byte of bytes.
void lcbvu(uint8_t* bytes, const uint8_t* bits, size_t nbits, uint8_t mask);
// Bit i = 1 when (bytes[i] & mask) != 0; in a last partial byte the bits
// above the packed ones keep their value.
void lcbvpk(uint8_t* bits, const uint8_t* bytes, size_t nbits, uint8_t mask);
// Copies nbits bits of src starting at bit bitoffset to dst starting at bit 0,
// writing (nbits + 7) / 8 bytes. Reads no source byte past the copied range.
void lcbvcp(uint8_t* dst, const uint8_t* src, size_t bitoffset, size_t nbits);
// dst = a OR b, dst = a XOR b over (nbits + 7) / 8 bytes.
void lcbvo(uint8_t* dst, const uint8_t* a, const uint8_t* b, size_t nbits);
void lcbvx(uint8_t* dst, const uint8_t* a, const uint8_t* b, size_t nbits);

// Numbers and text.

// Writes value in base without a terminator and returns the character count.
// base > 0: unsigned; base 0: signed decimal; base < 0: signed in -base.
// Digits above 9 are lower-case letters. A base magnitude outside 2..36
// writes nothing and returns 0. out needs room for LMX_MAX_DIGITS characters
// at most (machine word in base 2 with a sign).
size_t lmx42b(char* out, int32_t value, int32_t base);
size_t lmxw2b(char* out, intptr_t value, int32_t base);
size_t lmxbg2b(char* out, int32_t value, int32_t base);
#define LMX_MAX_DIGITS (sizeof(intptr_t) * 8 + 1)
// Writes the low ndigits hexadecimal digits of value, most significant first,
// upper case, no terminator; returns ndigits. Digits above the eighth are "0".
size_t lmx42h(char* out, uint32_t value, size_t ndigits);
// Parses an integer from at most len characters (white space, one sign, "0x"
// with base 16, digits); base 0 means 10. Returns the characters consumed up
// to the last digit, 0 when no digit was found (the value is then 0). A base
// outside 2..36 finds no digit.
size_t lmxb24(const char* text, size_t len, int32_t* value, int32_t base);
size_t lmxb2w(const char* text, size_t len, intptr_t* value, int32_t base);
// Smallest odd prime not below n; 3 for n up to 2; 0 when no such prime fits
// in 32 bits (n above 4294967291).
uint32_t lmxprim(uint32_t n);
// Element order for lmxsrx: positive when x is greater than y.
typedef int32_t (*lmxsrxcmp)(void* ctx, const void* x, const void* y);
// Sorts count elements of size bytes in place, ascending (heap sort, not stable).
void lmxsrx(void* base, size_t count, size_t size, lmxsrxcmp cmp, void* ctx);

#ifdef __cplusplus
}
#endif

// Value of a hexadecimal digit of either case, or -1 for any other byte.
static inline int lmxhexdigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

#endif  // MORVEX_CORE_SMALL_UTILS_H
