// Parsing numeric text into database numbers, and measuring the numeric
// prefix of a text.
#include <string.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_text.h"

namespace {

constexpr int kKeptDigits = 41;  // 40 used at most, and the one that rounds

// What one scan of a numeric text found.
struct Scan {
  size_t consumed;           // characters read
  bool any_digit;            // the mantissa had a digit
  bool neg;
  uint8_t sig[kKeptDigits];  // significant digits from the first non-zero one
  int nsig;                  // digits kept in sig
  long x;                    // decimal exponent of sig[0], before the exponent part
  bool exp_neg;
  long exp_value;            // exponent part (when not too long)
  bool exp_too_long;         // more than three significant exponent digits
};

// Scans the grammar shared by lnxcpn and lnxscn. With count_bare_mark an
// exponent mark (and its sign) is consumed even without exponent digits.
Scan scan(const uint8_t* s, size_t len, const uint8_t* alpha, uint8_t decimal,
          bool count_bare_mark) {
  Scan r{};
  const uint8_t zero = alpha[LNXQA_ZERO];
  auto is_digit = [&](size_t i) { return i < len && s[i] >= zero && s[i] <= zero + 9; };
  auto is = [&](size_t i, uint8_t c) { return i < len && s[i] == c; };
  size_t i = 0;
  while (is(i, alpha[LNXQA_BLANK])) ++i;
  if (is(i, alpha[LNXQA_MINUS])) {
    r.neg = true;
    ++i;
  } else if (is(i, alpha[LNXQA_PLUS])) {
    ++i;
  }
  long integer_digits = 0;  // integer digits from the first significant one
  bool seen_sig = false;
  for (; is_digit(i); ++i) {
    r.any_digit = true;
    const uint8_t d = static_cast<uint8_t>(s[i] - zero);
    if (!seen_sig && d == 0) continue;
    seen_sig = true;
    ++integer_digits;
    if (r.nsig < kKeptDigits) r.sig[r.nsig++] = d;
  }
  r.x = integer_digits - 1;
  if (is(i, decimal)) {
    ++i;
    long place = 0;
    for (; is_digit(i); ++i) {
      r.any_digit = true;
      ++place;
      const uint8_t d = static_cast<uint8_t>(s[i] - zero);
      if (!seen_sig) {
        if (d == 0) continue;
        seen_sig = true;
        r.x = -place;
      }
      if (r.nsig < kKeptDigits) r.sig[r.nsig++] = d;
    }
  }
  if (!r.any_digit) return Scan{};
  while (r.nsig > 0 && r.sig[r.nsig - 1] == 0) --r.nsig;

  if (is(i, alpha[LNXQA_UPPER_E]) || is(i, alpha[LNXQA_LOWER_E])) {
    size_t j = i + 1;
    bool exp_neg = false;
    if (is(j, alpha[LNXQA_MINUS])) {
      exp_neg = true;
      ++j;
    } else if (is(j, alpha[LNXQA_PLUS])) {
      ++j;
    }
    if (is_digit(j)) {
      int sig_digits = 0;
      long value = 0;
      for (; is_digit(j); ++j) {
        const int d = s[j] - zero;
        if (sig_digits == 0 && d == 0) continue;
        if (++sig_digits <= 3) value = value * 10 + d;
      }
      r.exp_neg = exp_neg;
      r.exp_value = value;
      r.exp_too_long = sig_digits > 3;
      i = j;
    } else if (count_bare_mark) {
      i = j;
    }
  }
  while (is(i, alpha[LNXQA_BLANK])) ++i;
  r.consumed = i;
  return r;
}

// The number a scan describes, into res; returns the length.
size_t value_of(const Scan& r, lnxnum_t* res) {
  if (r.nsig == 0) return lnxqSetZero(res);
  if (r.exp_too_long) return r.exp_neg ? lnxqSetZero(res) : lnxqSetInf(res, r.neg);
  const long x = r.x + (r.exp_neg ? -r.exp_value : r.exp_value);
  if (x > 125) return lnxqSetInf(res, r.neg);
  if (x < -130) return lnxqSetZero(res);
  return lnxqEncodeDecimal(res, r.neg, x, r.sig, r.nsig);
}

}  // namespace

extern "C" {

int lnxcpn(const uint8_t* text, size_t len, lnxnum_t* out, uint32_t* outl, uint8_t precflag,
           int32_t precision, uint8_t scaleflag, int32_t scale, int32_t* consumed,
           const lxhnd* hnd) {
  if (len == 0) {
    len = text[0];
    ++text;
  }
  const uint8_t* alpha = lnxqLanguageAlphabet(hnd, nullptr);
  const Scan r = scan(text, len, alpha, lnxqLanguageDecimal(hnd, nullptr), false);
  lnxqres v;
  v.len = static_cast<uint32_t>(value_of(r, v.b));
  long count = static_cast<long>(r.consumed);
  if (scaleflag != 0 || precflag != 0) {
    const int32_t places = scaleflag != 0 ? scale : 0;
    lnxrou(v.b, v.len, v.b, &v.len, places);
    if (precflag != 0) {
      const lnxqin in = lnxqView(v);
      long integer_digits = 0;
      if (!lnxqIsZero(in) && !lnxqIsInf(in) && lnxqExponent(in) >= 0)
        integer_digits = 2L * (lnxqExponent(in) + 1) -
                         (lnxqDigit(lnxqIsNeg(in), in.p[1]) < 10 ? 1 : 0);
      if (lnxqIsInf(in) || integer_digits + places > precision) count = 0;
    }
  }
  if (consumed != nullptr) *consumed = static_cast<int32_t>(count);
  lnxqPut(v.b, v.len, out, outl);
  return 0;
}

size_t lnxscn(const uint8_t* text, size_t len, const lxhnd* hnd) {
  const uint8_t* alpha = lnxqLanguageAlphabet(hnd, nullptr);
  return scan(text, len, alpha, lnxqLanguageDecimal(hnd, nullptr), true).consumed;
}

}  // extern "C"
