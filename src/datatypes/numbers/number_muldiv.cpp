// Multiplication and division. Both operands become arrays of base-10000
// words (two base-100 digits each), so that every inner step works on
// two-digit groups in integer arithmetic. Division estimates each quotient
// word from the leading words of remainder and divisor and corrects the
// estimate exactly, so the quotient digits are the truncated true quotient
// and the final rounding on the 21st digit is exact; no step depends on the
// floating-point unit's rounding mode.
#include <stdint.h>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"

namespace {

constexpr int32_t kBase = 10000;
constexpr int kMaxWords = 10;       // 20 digits
constexpr int kQuotientWords = 12;  // at least 21 significant digits

// Words of a finite non-zero number: w[k] = d(2k) * 100 + d(2k+1), a lone
// last digit d becoming d * 100. Returns the word count (0 when no digit is
// significant) and sets *exponent to that of the first digit. Leading zero
// digits, which only a damaged number has, are skipped so that the first
// word is never below 100.
int to_words(const lnxqin& x, int32_t* w, int* exponent) {
  const bool neg = lnxqIsNeg(x);
  const int n = lnxqDigits(x);
  int first = 0;
  while (first < n && lnxqDigit(neg, x.p[first + 1]) == 0) ++first;
  *exponent = lnxqExponent(x) - first;
  int count = 0;
  for (int i = first; i < n; i += 2) {
    const int32_t hi = lnxqDigit(neg, x.p[i + 1]);
    const int32_t lo = i + 1 < n ? lnxqDigit(neg, x.p[i + 2]) : 0;
    w[count++] = hi * 100 + lo;
  }
  return count;
}

// Splits words into digits (slot 0 of digits left free) and encodes them;
// the first word's high digit stands at exponent top.
size_t encode_words(lnxnum_t* res, bool neg, int top, const int32_t* w, int count) {
  int32_t digits[2 * (2 * kMaxWords + kQuotientWords) + 2];
  int n = 1;
  digits[0] = 0;
  for (int k = 0; k < count; ++k) {
    digits[n++] = w[k] / 100;
    digits[n++] = w[k] % 100;
  }
  return lnxqEncode(res, neg, top, digits + 1, digits + n);
}

size_t multiply(const lnxqin& x, const lnxqin& y, lnxnum_t* res) {
  const bool neg = lnxqIsNeg(x) != lnxqIsNeg(y);
  if (lnxqIsZero(x) || lnxqIsZero(y)) return lnxqSetZero(res);
  if (lnxqIsInf(x) || lnxqIsInf(y)) return lnxqSetInf(res, neg);
  int32_t a[kMaxWords];
  int32_t b[kMaxWords];
  int ex;
  int ey;
  const int na = to_words(x, a, &ex);
  const int nb = to_words(y, b, &ey);
  if (na == 0 || nb == 0) return lnxqSetZero(res);
  const int l = ex + ey;
  if (l > LNXQ_MAXEXP) return lnxqSetInf(res, neg);
  if (l < LNXQ_MINEXP - 1) return lnxqSetZero(res);
  // Column by column from the least significant: p[k] is the word at
  // 10000^-(k+1) of the product of the two word fractions.
  int32_t p[2 * kMaxWords];
  uint32_t acc = 0;
  for (int col = na + nb - 2; col >= 0; --col) {
    const int lo = col - (nb - 1) > 0 ? col - (nb - 1) : 0;
    const int hi = col < na - 1 ? col : na - 1;
    for (int i = lo; i <= hi; ++i)
      acc += static_cast<uint32_t>(a[i]) * static_cast<uint32_t>(b[col - i]);
    p[col + 1] = static_cast<int32_t>(acc % kBase);
    acc /= kBase;
  }
  p[0] = static_cast<int32_t>(acc);
  return encode_words(res, neg, l + 1, p, na + nb);
}

// r (m + 1 words, most significant first) minus q times d (m words) aligned
// to r's last m words; corrects q until 0 <= r < d. Returns the corrected q.
int32_t subtract_multiple(int32_t* r, const int32_t* d, int m, int64_t q) {
  int64_t borrow = 0;
  for (int i = m; i >= 0; --i) {
    int64_t t = r[i] - borrow - (i >= 1 ? q * d[i - 1] : 0);
    borrow = 0;
    if (t < 0) {
      borrow = (-t + kBase - 1) / kBase;
      t += borrow * kBase;
    }
    r[i] = static_cast<int32_t>(t);
  }
  // A borrow out of the top word: the estimate was too large.
  while (borrow > 0) {
    --q;
    int64_t carry = 0;
    for (int i = m; i >= 0; --i) {
      int64_t t = r[i] + carry + (i >= 1 ? d[i - 1] : 0);
      carry = t / kBase;
      r[i] = static_cast<int32_t>(t % kBase);
    }
    borrow -= carry;
  }
  // Still at least d: the estimate was too small.
  for (;;) {
    bool ge = r[0] > 0;
    if (r[0] == 0) {
      ge = true;
      for (int i = 1; i <= m; ++i) {
        if (r[i] != d[i - 1]) {
          ge = r[i] > d[i - 1];
          break;
        }
      }
    }
    if (!ge) break;
    ++q;
    int64_t b = 0;
    for (int i = m; i >= 0; --i) {
      int64_t t = r[i] - b - (i >= 1 ? d[i - 1] : 0);
      b = 0;
      if (t < 0) {
        t += kBase;
        b = 1;
      }
      r[i] = static_cast<int32_t>(t);
    }
  }
  return static_cast<int32_t>(q);
}

size_t divide(const lnxqin& x, const lnxqin& y, lnxnum_t* res) {
  const bool neg = lnxqIsNeg(x) != lnxqIsNeg(y);
  if (lnxqIsZero(y)) return lnxqSetInf(res, lnxqIsNeg(x));
  if (lnxqIsZero(x)) return lnxqSetZero(res);
  if (lnxqIsInf(x)) return lnxqSetInf(res, neg);
  if (lnxqIsInf(y)) return lnxqSetZero(res);
  int32_t a[kMaxWords];
  int32_t d[kMaxWords];
  int ex;
  int ey;
  const int n = to_words(x, a, &ex);
  const int m = to_words(y, d, &ey);
  if (m == 0) return lnxqSetInf(res, lnxqIsNeg(x));
  if (n == 0) return lnxqSetZero(res);
  const int l = ex - ey;
  if (l > LNXQ_MAXEXP + 1) return lnxqSetInf(res, neg);
  if (l < LNXQ_MINEXP - 1) return lnxqSetZero(res);
  // Divisor's leading part for the estimates (two words; d[0] >= 100).
  const int64_t dtop = static_cast<int64_t>(d[0]) * kBase + (m > 1 ? d[1] : 0);

  // The running remainder: m + 1 words. It starts with the dividend's first
  // m - 1 words, which alone are below the divisor.
  int32_t r[kMaxWords + 1] = {};
  int next = 0;
  for (int i = 2; i <= m; ++i) r[i] = next < n ? a[next++] : (++next, 0);

  int32_t q[kQuotientWords];
  int count = 0;
  while (count < kQuotientWords) {
    for (int i = 0; i < m; ++i) r[i] = r[i + 1];
    r[m] = next < n ? a[next] : 0;
    ++next;
    const int64_t rtop = (static_cast<int64_t>(r[0]) * kBase + r[1]) * kBase + (m > 1 ? r[2] : 0);
    int64_t est = m > 1 ? rtop / dtop : (static_cast<int64_t>(r[0]) * kBase + r[1]) / d[0];
    if (est > kBase - 1) est = kBase - 1;
    q[count++] = subtract_multiple(r, d, m, est);
    bool rest_zero = next >= n;
    for (int i = 0; i <= m && rest_zero; ++i) rest_zero = r[i] == 0;
    if (rest_zero) break;
  }
  return encode_words(res, neg, l + 1, q, count);
}

}  // namespace

extern "C" {

void lnxmul(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  lnxnum_t res[LNXQ_BUFLEN];
  const size_t len = multiply(lnxqInput(x, xl), lnxqInput(y, yl), res);
  lnxqPut(res, len, out, outl);
}

void lnxdiv(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  lnxnum_t res[LNXQ_BUFLEN];
  const size_t len = divide(lnxqInput(x, xl), lnxqInput(y, yl), res);
  lnxqPut(res, len, out, outl);
}

}  // extern "C"
