// Helpers shared by the number routines: reading an input under the common
// calling convention, writing a result, and recognising the special values.
// Internal to src/datatypes.
#ifndef MORVEX_DATATYPES_NUMBER_INTERNAL_H
#define MORVEX_DATATYPES_NUMBER_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "datatypes/numbers/number_format.h"

// An input number: its bytes (exponent byte first) and their count.
struct lnxqin {
  const lnxnum_t* p;
  size_t len;
};

// Resolves the (pointer, length) pair of an input. A length-prefixed number
// whose length byte is 0 or above 21 is read as 21 bytes, so that a damaged
// length never reads past the 22-byte container.
inline lnxqin lnxqInput(const lnxnum_t* x, size_t xl) {
  if (xl != 0) return lnxqin{x, xl > LNXQ_MAXLEN ? size_t{LNXQ_MAXLEN} : xl};
  const size_t n = x[0];
  return lnxqin{x + 1, (n == 0 || n > LNXQ_MAXLEN) ? size_t{LNXQ_MAXLEN} : n};
}

// Writes a finished result (len bytes, 1..21) under the output convention.
// The result is always built in a private buffer first, so the output may
// overlap any input.
inline void lnxqPut(const lnxnum_t* res, size_t len, lnxnum_t* out, uint32_t* outl) {
  if (outl != nullptr) {
    memmove(out, res, len);
    *outl = static_cast<uint32_t>(len);
  } else {
    memmove(out + 1, res, len);
    out[0] = static_cast<lnxnum_t>(len);
  }
}

inline bool lnxqIsZero(const lnxqin& x) { return x.len == 1 && x.p[0] == 0x80; }
inline bool lnxqIsPosInf(const lnxqin& x) { return x.len >= 2 && x.p[0] == 0xFF && x.p[1] == 101; }
inline bool lnxqIsNegInf(const lnxqin& x) { return x.len == 1 && x.p[0] == 0x00; }
inline bool lnxqIsInf(const lnxqin& x) { return lnxqIsPosInf(x) || lnxqIsNegInf(x); }
// Zero and positive values (and positive infinity) have the top bit set.
inline bool lnxqIsNeg(const lnxqin& x) { return (x.p[0] & 0x80) == 0; }

// Number of digit bytes of a finite non-zero number (terminator excluded).
inline int lnxqDigits(const lnxqin& x) {
  size_t n = x.len - 1;
  if (lnxqIsNeg(x) && n > 0 && x.p[x.len - 1] == LNXQ_TERMINATOR) --n;
  return static_cast<int>(n);
}

// Base-100 exponent of a finite non-zero number.
inline int lnxqExponent(const lnxqin& x) {
  return lnxqIsNeg(x) ? 62 - static_cast<int>(x.p[0]) : static_cast<int>(x.p[0]) - 193;
}

// Plain value of a digit byte, kept within 0..99 even for a damaged byte so
// that no digit ever indexes past a table or breaks the word arithmetic.
inline int lnxqDigit(bool neg, lnxnum_t b) {
  const int d = neg ? 101 - b : b - 1;
  return d < 0 ? 0 : (d > 99 ? 99 : d);
}

// Writes a special value into res and returns its length.
inline size_t lnxqSetZero(lnxnum_t* res) {
  res[0] = 0x80;
  return 1;
}
inline size_t lnxqSetInf(lnxnum_t* res, bool neg) {
  if (neg) {
    res[0] = 0x00;
    return 1;
  }
  res[0] = 0xFF;
  res[1] = 101;
  return 2;
}

// Encodes plain digits first..end (values 0..99, *first at the given
// exponent) with a sign into res (22 bytes) and returns the length: leading
// and trailing zero digits dropped, rounded half away from zero on the 21st
// digit, out-of-range exponents turned into zero or infinity. first[-1]
// must be writable (a carry lands there); the digits may be changed.
size_t lnxqEncode(lnxnum_t* res, bool neg, int32_t exponent, int32_t* first, int32_t* end);

// Encodes decimal digits d[0..count) (values 0..9, d[0] not zero) whose
// first stands at decimal exponent x, as text conversions read them: the
// first 40 digits (first digit at an odd exponent) or 39 (at an even one)
// fill whole base-100 digits and the next digit rounds half up. Returns the
// length written to res.
size_t lnxqEncodeDecimal(lnxnum_t* res, bool neg, long x, const uint8_t* d, int count);

// Result of one routine into a private buffer, then to the caller's output.
struct lnxqres {
  lnxnum_t b[LNXQ_BUFLEN];
  uint32_t len;
};

// An input view of a result held in an lnxqres.
inline lnxqin lnxqView(const lnxqres& r) { return lnxqin{r.b, r.len}; }

#endif
