// The table-driven addition and the base-10000 multiplication and division,
// as the library had them before its arithmetic moved to 64-bit words. Only
// the entry points are renamed; everything else is left as it was, so that
// the corpus test compares the new code against the old behaviour itself.
#include "number_table_arith.h"

#include <array>
#include <stdint.h>
#include <string.h>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"

namespace table_arith {
namespace {

// The old encoder of plain digits (the library's lnxqEncode at the time).
size_t encode(lnxnum_t* res, bool neg, int32_t exponent, int32_t* first, int32_t* end) {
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

namespace add_part {

struct AddEntry {
  uint8_t digit;  // stored result digit byte
  uint8_t carry;  // carry byte for the next position (read as signed 8-bit)
};
using AddTable = std::array<AddEntry, 200>;

// Entry i < 100 is (i + low, low_carry), entry i >= 100 is (i - high, high_carry).
constexpr AddTable make_table(int low, uint8_t low_carry, int high, uint8_t high_carry) {
  AddTable t{};
  for (int i = 0; i < 200; ++i) {
    t[i] = i < 100 ? AddEntry{static_cast<uint8_t>(i + low), low_carry}
                   : AddEntry{static_cast<uint8_t>(i - high), high_carry};
  }
  return t;
}

// positive + positive -> positive
constexpr AddTable LnxqAdd_PPP = make_table(1, 0xFF, 99, 0x00);
// negative + negative -> negative
constexpr AddTable LnxqAdd_NNN = make_table(2, 0x9A, 98, 0x9B);
// larger positive with smaller negative -> positive
constexpr AddTable LnxqAdd_PNP = make_table(1, 0x9A, 99, 0x9B);
// larger negative with smaller positive -> negative
constexpr AddTable LnxqAdd_PNN = make_table(2, 0xFF, 98, 0x00);

// One table with the index offset and the carry byte that means "no carry".
struct AddMode {
  const AddTable* table;
  int offset;
  uint8_t no_carry;
};
constexpr AddMode kPPP{&LnxqAdd_PPP, -1, 0xFF};
constexpr AddMode kNNN{&LnxqAdd_NNN, 98, 0x9B};
constexpr AddMode kPNP{&LnxqAdd_PNP, 99, 0x9B};
constexpr AddMode kPNN{&LnxqAdd_PNN, -2, 0xFF};

// Digits 45 and 60 with no carry: digit 5 and a carry.
static_assert(LnxqAdd_PPP[46 + 61 - 1 - 1].digit == 6 && LnxqAdd_PPP[105].carry == 0x00);

// A finite non-zero operand: sign, exponent, stored digit bytes.
struct Operand {
  const lnxnum_t* digits;  // first digit byte
  int count;               // digit bytes, terminator excluded
  int exponent;
  bool neg;
};

Operand operand_of(const lnxqin& x) {
  return Operand{x.p + 1, lnxqDigits(x), lnxqExponent(x), lnxqIsNeg(x)};
}

// Copies a finite operand as the result, with the terminator a short
// negative number needs.
size_t copy_operand(const lnxqin& x, lnxnum_t* res) {
  const Operand o = operand_of(x);
  res[0] = x.p[0];
  memcpy(res + 1, o.digits, static_cast<size_t>(o.count));
  size_t len = static_cast<size_t>(o.count) + 1;
  if (o.neg && len <= LNXQ_MAXDIGITS) res[len++] = LNXQ_TERMINATOR;
  return len;
}

// -1, 0 or 1 as |a| is below, equal to or above |b|.
int compare_magnitude(const Operand& a, const Operand& b) {
  if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
  const int common = a.count < b.count ? a.count : b.count;
  for (int i = 0; i < common; ++i) {
    const int da = lnxqDigit(a.neg, a.digits[i]);
    const int db = lnxqDigit(b.neg, b.digits[i]);
    if (da != db) return da < db ? -1 : 1;
  }
  if (a.count != b.count) return a.count < b.count ? -1 : 1;
  return 0;
}

// Lays the operand's digit bytes out over positions top .. top - span + 1
// (one byte per position), the zero digit of its encoding where it has none.
// A damaged byte is brought into its encoding's range here, so that every
// table index stays within the table.
void align(const Operand& o, int top, int span, lnxnum_t* row) {
  memset(row, o.neg ? 101 : 1, static_cast<size_t>(span));
  lnxnum_t* at = row + (top - o.exponent);
  const lnxnum_t low = o.neg ? 2 : 1;
  const lnxnum_t high = o.neg ? 101 : 100;
  for (int i = 0; i < o.count; ++i) {
    const lnxnum_t b = o.digits[i];
    at[i] = b < low ? low : (b > high ? high : b);
  }
}

// Adds two finite non-zero operands whose exponents lie at most 20 apart.
// big has the larger magnitude when the signs differ.
size_t add_aligned(const Operand& big, const Operand& small, lnxnum_t* res) {
  const bool neg = big.neg;
  const AddMode mode = big.neg == small.neg ? (neg ? kNNN : kPPP) : (neg ? kPNN : kPNP);
  const int top = big.exponent > small.exponent ? big.exponent : small.exponent;
  const int low_big = big.exponent - big.count + 1;
  const int low_small = small.exponent - small.count + 1;
  const int bottom = low_big < low_small ? low_big : low_small;
  const int span = top - bottom + 1;  // at most 40

  // work[0] takes a carry out of the first position; work[j] holds the
  // position top - j + 1.
  lnxnum_t work[48];
  lnxnum_t x[48];
  lnxnum_t y[48];
  align(big, top, span, x);
  align(small, top, span, y);
  const AddTable& table = *mode.table;
  uint8_t carry = mode.no_carry;
  for (int j = span; j >= 1; --j) {
    const int i = x[j - 1] + y[j - 1] + static_cast<int8_t>(carry) + mode.offset;
    work[j] = table[static_cast<size_t>(i)].digit;
    carry = table[static_cast<size_t>(i)].carry;
  }
  int first = 1;
  int exponent = top;
  const lnxnum_t zero_byte = neg ? 101 : 1;
  if (carry != mode.no_carry) {
    // Only a sum of equal signs carries out: a leading digit 1.
    work[0] = neg ? 100 : 2;
    first = 0;
    exponent = top + 1;
  }
  int end = span + 1;
  while (first < end && work[first] == zero_byte) {
    ++first;
    --exponent;
  }
  while (end > first && work[end - 1] == zero_byte) --end;
  if (first == end || exponent < LNXQ_MINEXP) return lnxqSetZero(res);

  // Round half away from zero on the 21st digit, in the stored encoding.
  if (end - first > LNXQ_MAXDIGITS) {
    const int cut = first + LNXQ_MAXDIGITS;
    const bool up = lnxqDigit(neg, work[cut]) >= 50;
    end = cut;
    if (up) {
      const lnxnum_t carry_byte = neg ? 1 : 101;
      int k = cut - 1;
      for (;;) {
        work[k] = static_cast<lnxnum_t>(neg ? work[k] - 1 : work[k] + 1);
        if (work[k] != carry_byte) break;
        work[k] = zero_byte;
        if (k == first) {
          // A carry out of the first digit: one unit of the next exponent.
          work[first] = neg ? 100 : 2;
          end = first + 1;
          ++exponent;
          break;
        }
        --k;
      }
    }
    while (end > first && work[end - 1] == zero_byte) --end;
  }
  if (exponent > LNXQ_MAXEXP) return lnxqSetInf(res, neg);

  res[0] = static_cast<lnxnum_t>(neg ? 62 - exponent : 193 + exponent);
  size_t len = 1;
  for (int j = first; j < end; ++j) res[len++] = work[j];
  if (neg && len <= LNXQ_MAXDIGITS) res[len++] = LNXQ_TERMINATOR;
  return len;
}

// x + y for two finite inputs.
size_t add_finite(const lnxqin& x, const lnxqin& y, lnxnum_t* res) {
  if (lnxqIsZero(x)) return lnxqIsZero(y) ? lnxqSetZero(res) : copy_operand(y, res);
  if (lnxqIsZero(y)) return copy_operand(x, res);
  const Operand a = operand_of(x);
  const Operand b = operand_of(y);
  if (b.exponent - a.exponent > LNXQ_MAXDIGITS) return copy_operand(y, res);
  if (a.exponent - b.exponent > LNXQ_MAXDIGITS) return copy_operand(x, res);
  if (a.neg == b.neg) return add_aligned(a, b, res);
  const int c = compare_magnitude(a, b);
  if (c == 0) return lnxqSetZero(res);
  return c > 0 ? add_aligned(a, b, res) : add_aligned(b, a, res);
}

}  // namespace add_part

namespace muldiv_part {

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
  return encode(res, neg, top, digits + 1, digits + n);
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

}  // namespace muldiv_part

}  // namespace

void add(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
         uint32_t* outl) {
  using namespace add_part;
  const lnxqin a = lnxqInput(x, xl);
  const lnxqin b = lnxqInput(y, yl);
  lnxnum_t res[LNXQ_BUFLEN];
  size_t len;
  if (lnxqIsInf(a)) {
    len = lnxqSetInf(res, lnxqIsNegInf(a));
  } else if (lnxqIsInf(b)) {
    len = lnxqSetInf(res, lnxqIsNegInf(b));
  } else {
    len = add_finite(a, b, res);
  }
  lnxqPut(res, len, out, outl);
}

void sub(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
         uint32_t* outl) {
  using namespace add_part;
  const lnxqin a = lnxqInput(x, xl);
  const lnxqin b = lnxqInput(y, yl);
  lnxnum_t res[LNXQ_BUFLEN];
  size_t len;
  if (lnxqIsPosInf(a) && lnxqIsPosInf(b)) {
    len = lnxqSetZero(res);
  } else if (lnxqIsInf(a)) {
    len = lnxqSetInf(res, lnxqIsNegInf(a));
  } else if (lnxqIsInf(b)) {
    len = lnxqSetInf(res, lnxqIsPosInf(b));
  } else {
    lnxqres negy;
    lnxneg(b.p, b.len, negy.b, &negy.len);
    len = add_finite(a, lnxqView(negy), res);
  }
  lnxqPut(res, len, out, outl);
}

void mul(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
         uint32_t* outl) {
  lnxnum_t res[LNXQ_BUFLEN];
  const size_t len = muldiv_part::multiply(lnxqInput(x, xl), lnxqInput(y, yl), res);
  lnxqPut(res, len, out, outl);
}

void div(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
         uint32_t* outl) {
  lnxnum_t res[LNXQ_BUFLEN];
  const size_t len = muldiv_part::divide(lnxqInput(x, xl), lnxqInput(y, yl), res);
  lnxqPut(res, len, out, outl);
}

}  // namespace table_arith
