// Unpacking a database number into plain digit values and packing plain
// digits back, with the format's rounding and range rules. Routines that
// compute in plain digits (multiplication, division, square root, the
// conversions) finish through lnxqEncode.
#include <string.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"

size_t lnxqEncode(lnxnum_t* res, bool neg, int32_t exponent, int32_t* first, int32_t* end) {
  while (first < end && *first == 0) {
    ++first;
    --exponent;
  }
  if (first == end || exponent < LNXQ_MINEXP) return lnxqSetZero(res);
  while (end[-1] == 0) --end;
  if (end - first > LNXQ_MAXDIGITS) {
    if (first[LNXQ_MAXDIGITS] < 50) {
      end = first + LNXQ_MAXDIGITS;
      while (end[-1] == 0) --end;
    } else {
      int32_t* last = first + LNXQ_MAXDIGITS - 1;
      while (last >= first && *last == 99) --last;
      if (last >= first) {
        ++*last;
        end = last + 1;
      } else {
        // Twenty 99 digits round up to one unit of the next exponent.
        --first;
        *first = 1;
        end = first + 1;
        ++exponent;
      }
    }
  }
  if (exponent > LNXQ_MAXEXP) return lnxqSetInf(res, neg);

  size_t len = 1;
  if (neg) {
    res[0] = static_cast<lnxnum_t>(62 - exponent);
    for (const int32_t* d = first; d < end; ++d) res[len++] = static_cast<lnxnum_t>(101 - *d);
    if (len <= LNXQ_MAXDIGITS) res[len++] = LNXQ_TERMINATOR;
  } else {
    res[0] = static_cast<lnxnum_t>(193 + exponent);
    for (const int32_t* d = first; d < end; ++d) res[len++] = static_cast<lnxnum_t>(*d + 1);
  }
  return len;
}

size_t lnxqEncodeDecimal(lnxnum_t* res, bool neg, long x, const uint8_t* d, int count) {
  const long e = x >= 0 ? x / 2 : -((1 - x) / 2);  // base-100 exponent, rounded down
  if (e > LNXQ_MAXEXP) return lnxqSetInf(res, neg);
  if (e < LNXQ_MINEXP - 1) return lnxqSetZero(res);
  const bool tens_first = (x % 2) != 0;
  int used = tens_first ? 40 : 39;
  if (count < used) used = count;
  // digits[0] takes a carry out of the first digit; the encoder wants one
  // more spare word before it.
  int32_t words[LNXQ_MAXDIGITS + 3] = {};
  int32_t* digits = words + 1;
  int slot = 1;
  bool tens = tens_first;
  for (int i = 0; i < used; ++i) {
    digits[slot] += d[i] * (tens ? 10 : 1);
    if (!tens) ++slot;
    tens = !tens;
  }
  // With a tens place pending, the last digit used was a units place.
  const int last = tens ? slot - 1 : slot;
  if (used < count && d[used] >= 5) {
    digits[last] += tens ? 1 : 10;
    for (int k = last; k > 0 && digits[k] >= 100; --k) {
      digits[k] -= 100;
      ++digits[k - 1];
    }
  }
  return lnxqEncode(res, neg, static_cast<int32_t>(e) + 1, digits, digits + last + 1);
}

extern "C" {

int lnxqgnm(uint8_t* buf, size_t bufsize, const lnxnum_t* x, size_t xl) {
  const lnxqin in = lnxqInput(x, xl);
  memset(buf, 0, bufsize);
  const bool neg = lnxqIsNeg(in);
  size_t n = in.len - 1;
  if (neg && n > 0 && in.p[in.len - 1] == LNXQ_TERMINATOR) --n;
  uint8_t head[2];
  head[1] = static_cast<uint8_t>((neg ? static_cast<uint8_t>(~in.p[0]) : in.p[0]) & 0x7F);
  if (lnxqIsInf(in)) {
    // Both infinities: one digit 100.
    head[0] = 1;
    if (bufsize > 2) buf[2] = 100;
  } else {
    head[0] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n && i + 2 < bufsize; ++i)
      buf[i + 2] = static_cast<uint8_t>(lnxqDigit(neg, in.p[i + 1]));
  }
  for (size_t i = 0; i < 2 && i < bufsize; ++i) buf[i] = head[i];
  return neg ? 1 : 0;
}

int lnxqosb(const lnxnum_t* x, size_t xl, int32_t* words, int32_t* exponent, int32_t** first,
            int32_t** end) {
  const lnxqin in = lnxqInput(x, xl);
  for (int i = 0; i < LNXQ_WORDS; ++i) words[i] = 0;
  const bool neg = lnxqIsNeg(in);
  *first = *end = words + 1;
  if (lnxqIsZero(in)) {
    *exponent = 0;
    return 1;
  }
  *exponent = neg ? 62 - in.p[0] : in.p[0] - 193;
  if (lnxqIsInf(in)) return neg ? 0 : 1;
  const int n = lnxqDigits(in);
  for (int i = 0; i < n; ++i) words[i + 1] = lnxqDigit(neg, in.p[i + 1]);
  int32_t* f = words + 1;
  int32_t* e = words + 1 + n;
  while (f < e && *f == 0) {
    ++f;
    --*exponent;
  }
  while (e > f && e[-1] == 0) --e;
  *first = f;
  *end = e;
  return neg ? 0 : 1;
}

void lnxqsbo(lnxnum_t* out, uint32_t* outl, int positive, int32_t exponent, int32_t* first,
             int32_t* end) {
  lnxnum_t res[LNXQ_BUFLEN];
  const size_t len = lnxqEncode(res, positive == 0, exponent, first, end);
  lnxqPut(res, len, out, outl);
}

}  // extern "C"
