// Addition and subtraction on stored digit bytes. The two operands are
// aligned on their exponents and walked from the least significant position;
// each aligned pair of digit bytes, with the carry of the position before,
// indexes one of four tables that give the stored result byte and the next
// carry for the four sign combinations. Nothing is decoded on the way.
#include <array>
#include <string.h>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"

namespace {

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

}  // namespace

extern "C" {

void lnxadd(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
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

void lnxsub(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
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

}  // extern "C"
