// Operations that inspect or reshape a database number in its stored form:
// copy, sign, absolute value, negation, integer test, truncation and
// rounding to decimal places, and fitting to a precision and scale. Digit
// bytes go through the lookup tables, so no digit is decoded on the way.
#include <string.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"

namespace {

// A copy of the input as the result.
void put_copy(const lnxqin& x, lnxnum_t* out, uint32_t* outl) {
  lnxnum_t res[LNXQ_BUFLEN];
  memcpy(res, x.p, x.len);
  lnxqPut(res, x.len, out, outl);
}

// Ends a reshaped result of len bytes (exponent byte and digits): drops
// trailing zero digits and adds the terminator of a short negative number.
size_t finish(lnxnum_t* res, size_t len, bool neg) {
  const lnxnum_t zero_byte = neg ? 101 : 1;
  while (len > 1 && res[len - 1] == zero_byte) --len;
  if (neg && len <= LNXQ_MAXDIGITS) res[len++] = LNXQ_TERMINATOR;
  return len;
}

// The single digit 1 at exponent e, or infinity past the largest exponent.
size_t set_unit(lnxnum_t* res, bool neg, int e) {
  if (e > LNXQ_MAXEXP) return lnxqSetInf(res, neg);
  if (!neg) {
    res[0] = static_cast<lnxnum_t>(193 + e);
    res[1] = 2;
    return 2;
  }
  res[0] = static_cast<lnxnum_t>(62 - e);
  res[1] = 100;
  res[2] = LNXQ_TERMINATOR;
  return 3;
}

// Where decimal places fall among base-100 digits: keep p digits from the
// front; with odd places the p-th keeps only its tens place.
struct Cut {
  int p;
  bool odd;
};

Cut cut_for(int exponent, int places) {
  const int e = places >= 0 ? (places + 1) / 2 : -((-places) / 2);
  return Cut{exponent + e + 1, (places % 2) != 0};
}

// True when cutting at c leaves the number as it is.
bool cut_is_noop(const lnxqin& x, int digits, Cut c) {
  if (digits < c.p) return true;
  return digits == c.p && (!c.odd || LnxqFirstDigit[x.p[c.p]] != 0);
}

}  // namespace

extern "C" {

void lnxcopy(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl) {
  put_copy(lnxqInput(x, xl), out, outl);
}

int lnxsgn(const lnxnum_t* x, size_t flag) {
  const lnxqin in = lnxqInput(x, flag);
  if (lnxqIsZero(in)) return 0;
  return lnxqIsNeg(in) ? -1 : 1;
}

void lnxabs(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl) {
  const lnxqin in = lnxqInput(x, xl);
  if (!lnxqIsNeg(in)) return put_copy(in, out, outl);
  lnxnum_t res[LNXQ_BUFLEN];
  size_t len;
  if (lnxqIsNegInf(in)) {
    len = lnxqSetInf(res, false);
  } else {
    const int n = lnxqDigits(in);
    res[0] = static_cast<lnxnum_t>(~in.p[0]);
    for (int i = 1; i <= n; ++i) res[i] = LnxqNegate[in.p[i]];
    len = static_cast<size_t>(n) + 1;
  }
  lnxqPut(res, len, out, outl);
}

void lnxneg(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl) {
  const lnxqin in = lnxqInput(x, xl);
  lnxnum_t res[LNXQ_BUFLEN];
  size_t len;
  if (lnxqIsZero(in)) {
    len = lnxqSetZero(res);
  } else if (lnxqIsInf(in)) {
    len = lnxqSetInf(res, lnxqIsPosInf(in));
  } else {
    const bool neg = lnxqIsNeg(in);
    const int n = lnxqDigits(in);
    res[0] = static_cast<lnxnum_t>(~in.p[0]);
    for (int i = 1; i <= n; ++i) res[i] = LnxqNegate[in.p[i]];
    len = static_cast<size_t>(n) + 1;
    if (!neg && len <= LNXQ_MAXDIGITS) res[len++] = LNXQ_TERMINATOR;
  }
  lnxqPut(res, len, out, outl);
}

int lnxint(const lnxnum_t* x, size_t xl) {
  const lnxqin in = lnxqInput(x, xl);
  if (lnxqIsZero(in)) return 1;
  if (lnxqIsPosInf(in)) return 3;
  if (lnxqIsNegInf(in)) return 4;
  return lnxqDigits(in) <= lnxqExponent(in) + 1 ? 1 : 2;
}

void lnxtru(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int places) {
  const lnxqin in = lnxqInput(x, xl);
  if (lnxqIsZero(in) || lnxqIsInf(in)) return put_copy(in, out, outl);
  const bool neg = lnxqIsNeg(in);
  const int n = lnxqDigits(in);
  const Cut c = cut_for(lnxqExponent(in), places);
  if (cut_is_noop(in, n, c)) return put_copy(in, out, outl);

  lnxnum_t res[LNXQ_BUFLEN];
  size_t len;
  if (c.p < 1 || (c.p == 1 && c.odd && lnxqDigit(neg, in.p[1]) < 10)) {
    len = lnxqSetZero(res);
  } else {
    memcpy(res, in.p, static_cast<size_t>(c.p) + 1);
    if (c.odd) res[c.p] = neg ? LnxqTruncate_N[res[c.p]] : LnxqTruncate_P[res[c.p]];
    len = finish(res, static_cast<size_t>(c.p) + 1, neg);
  }
  lnxqPut(res, len, out, outl);
}

void lnxrou(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int places) {
  const lnxqin in = lnxqInput(x, xl);
  if (lnxqIsZero(in) || lnxqIsInf(in)) return put_copy(in, out, outl);
  const bool neg = lnxqIsNeg(in);
  const int n = lnxqDigits(in);
  const int exponent = lnxqExponent(in);
  const Cut c = cut_for(exponent, places);
  if (cut_is_noop(in, n, c)) return put_copy(in, out, outl);

  lnxnum_t res[LNXQ_BUFLEN];
  size_t len;
  const int first = lnxqDigit(neg, in.p[1]);
  if (c.p < 0 || (c.p == 0 && (c.odd || first < 50)) || (c.p == 1 && c.odd && first < 5)) {
    len = lnxqSetZero(res);
  } else if (c.p == 0) {
    len = set_unit(res, neg, exponent + 1);
  } else {
    memcpy(res, in.p, static_cast<size_t>(c.p) + 1);
    // One unit more in the p-th digit, in the digit's own encoding: a
    // positive byte goes up, a negative one down; 101 / 1 stand for 100.
    const lnxnum_t carry_byte = neg ? 1 : 101;
    const lnxnum_t zero_byte = neg ? 101 : 1;
    bool carry;
    if (c.odd) {
      res[c.p] = neg ? LnxqRound_N[res[c.p]] : LnxqRound_P[res[c.p]];
      carry = res[c.p] == carry_byte;
    } else {
      carry = lnxqDigit(neg, in.p[c.p + 1]) >= 50;
      if (carry) {
        res[c.p] = static_cast<lnxnum_t>(neg ? res[c.p] - 1 : res[c.p] + 1);
        carry = res[c.p] == carry_byte;
      }
    }
    int i = c.p;
    while (carry) {
      res[i] = zero_byte;
      if (--i == 0) break;
      res[i] = static_cast<lnxnum_t>(neg ? res[i] - 1 : res[i] + 1);
      carry = res[i] == carry_byte;
    }
    if (carry) {
      len = set_unit(res, neg, exponent + 1);
    } else {
      len = finish(res, static_cast<size_t>(c.p) + 1, neg);
    }
  }
  lnxqPut(res, len, out, outl);
}

void lnxsca(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int intdigits,
            int places, int* overflow) {
  const lnxqin in = lnxqInput(x, xl);
  if (lnxqIsZero(in)) {
    *overflow = 0;
    return put_copy(in, out, outl);
  }
  if (lnxqIsInf(in)) {
    *overflow = 1;
    return put_copy(in, out, outl);
  }
  const bool neg = lnxqIsNeg(in);
  const int n = lnxqDigits(in);
  const int exponent = lnxqExponent(in);
  int value_places = 2 * (n - exponent - 1);
  if (LnxqFirstDigit[in.p[n]] != 0) --value_places;

  lnxqres r;
  if (places < value_places) {
    lnxrou(in.p, in.len, r.b, &r.len, places);
  } else {
    memcpy(r.b, in.p, in.len);
    r.len = static_cast<uint32_t>(in.len);
  }
  const lnxqin rv = lnxqView(r);
  int integer_digits = 0;
  if (lnxqIsInf(rv)) {
    integer_digits = intdigits + 1;
  } else if (!lnxqIsZero(rv)) {
    const int e = lnxqExponent(rv);
    if (e >= 0) integer_digits = 2 * (e + 1) - (lnxqDigit(neg, rv.p[1]) < 10 ? 1 : 0);
  }
  *overflow = integer_digits > intdigits ? 1 : 0;
  lnxqPut(r.b, r.len, out, outl);
}

}  // extern "C"
