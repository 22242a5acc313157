// Display numbers: zoned decimal characters with an implied decimal point,
// the sign as a separate character before or after the digits or folded
// into the first or last digit's zone bits.
#include <string.h>

#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"

namespace {

// The digit characters of a display number and where its sign sits.
struct Field {
  uint8_t* digits;  // first digit character
  long count;       // digit characters
  uint8_t* sign;    // separate sign character, or null
};

Field field_of(const LnxCobolDisp* d) {
  uint8_t* buf = d->LnxCobolDispNumBuf;
  const long count = static_cast<long>(d->LnxCobolDispBufLen);
  switch (d->LnxCobolDispType) {
    case LNXQ_DISP_LEADING_SEPARATE:
      return count > 0 ? Field{buf + 1, count - 1, buf} : Field{buf, 0, nullptr};
    case LNXQ_DISP_TRAILING_SEPARATE:
      return count > 0 ? Field{buf, count - 1, buf + count - 1} : Field{buf, 0, nullptr};
    default:
      return Field{buf, count, nullptr};
  }
}

// The character carrying an overpunched sign, or null.
uint8_t* overpunch_of(const LnxCobolDisp* d, const Field& f) {
  if (f.count == 0) return nullptr;
  if (d->LnxCobolDispType == LNXQ_DISP_LEADING_OVERPUNCH) return f.digits;
  if (d->LnxCobolDispType == LNXQ_DISP_TRAILING_OVERPUNCH) return f.digits + f.count - 1;
  return nullptr;
}

}  // namespace

extern "C" {

uint8_t* LnxqdCarry(uint8_t* pos, const uint8_t* first, const uint8_t* zero) {
  const uint8_t ten = static_cast<uint8_t>(*zero + 10);
  while (*pos == ten) {
    if (pos == first) return nullptr;
    --pos;
    ++*pos;
  }
  return pos + 1;
}

int lnxdisp2num(const LnxCobolDisp* disp, lnxnum_t* out, uint32_t* outl, const lxhnd* hnd,
                lxglo* glo) {
  const uint8_t* alpha = lnxqLanguageAlphabet(hnd, glo);
  const bool ascii = alpha != lnxqebc_chars;
  const uint8_t zero = alpha[LNXQA_ZERO];
  const Field f = field_of(disp);

  // The sign; an overpunched digit is read with its zone restored.
  bool neg = f.sign != nullptr && *f.sign == alpha[LNXQA_MINUS];
  const uint8_t* punch = overpunch_of(disp, f);
  uint8_t punched = 0;
  if (punch != nullptr) {
    if (ascii) {
      neg = (*punch & 0x40) != 0;
      punched = static_cast<uint8_t>(*punch & ~0x40);
    } else {
      neg = (*punch & 0x10) != 0;
      punched = static_cast<uint8_t>(*punch | (neg ? 0x20 : 0x30));
    }
  }
  auto char_at = [&](long i) { return f.digits + i == punch ? punched : f.digits[i]; };

  // Significant digits: leading zeros skipped, trailing ones left out.
  long first = 0;
  while (first < f.count && char_at(first) == zero) ++first;
  long end = f.count;
  while (end > first && char_at(end - 1) == zero) --end;
  lnxnum_t res[LNXQ_BUFLEN];
  size_t len;
  if (first == end) {
    len = lnxqSetZero(res);
  } else {
    // The significant digits that count (41 at most; characters are not
    // validated, but the number stays well formed).
    uint8_t d[41];
    int count = 0;
    for (long i = first; i < end && count < 41; ++i) {
      const int v = char_at(i) - zero;
      d[count++] = static_cast<uint8_t>(v < 0 ? 0 : (v > 9 ? 9 : v));
    }
    const long x = static_cast<long>(f.count - first) - disp->LnxCobolDispScale - 1;
    len = lnxqEncodeDecimal(res, false, x, d, count);
  }
  if (neg) {
    lnxneg(res, len, out, outl);
  } else {
    lnxqPut(res, len, out, outl);
  }
  return 0;
}

int lnxn2disp(const lnxnum_t* x, size_t xl, const LnxCobolDisp* disp, const lxhnd* hnd,
              lxglo* glo) {
  const lnxqin in = lnxqInput(x, xl);
  if (disp->LnxCobolDispBufLen == 0) return -13;
  if (lnxqIsInf(in)) return -10;
  const uint8_t* alpha = lnxqLanguageAlphabet(hnd, glo);
  const bool ascii = alpha != lnxqebc_chars;
  const uint8_t zero = alpha[LNXQA_ZERO];
  const Field f = field_of(disp);
  const bool neg = lnxqIsNeg(in);

  if (lnxqIsZero(in)) {
    memset(f.digits, zero, static_cast<size_t>(f.count));
  } else {
    uint8_t un[LNXQ_BUFLEN + 2];
    lnxqgnm(un, sizeof un, in.p, in.len);
    const int ndig = un[0];
    const int e = un[1] - 65;
    // Decimal exponent of the first significant digit.
    const int x10 = 2 * e + (un[2] >= 10 ? 1 : 0);
    const long scale = disp->LnxCobolDispScale;
    const long top = f.count - scale - 1;  // decimal exponent of the first position
    if (x10 > top) return -13;
    // Decimal digit of the number at decimal exponent t.
    auto digit_at = [&](long t) -> int {
      const long from_top = 2L * e + 1 - t;  // 0: tens place of the first digit
      if (from_top < 0 || from_top >= 2L * ndig) return 0;
      const int d = un[2 + from_top / 2];
      return from_top % 2 == 0 ? d / 10 : d % 10;
    };
    for (long j = 0; j < f.count; ++j)
      f.digits[j] = static_cast<uint8_t>(zero + digit_at(top - j));
    if (digit_at(-scale - 1) >= 5) {
      if (f.count == 0) return -13;
      uint8_t* last = f.digits + f.count - 1;
      ++*last;
      uint8_t* after = LnxqdCarry(last, f.digits, &zero);
      if (after == nullptr) return -13;
      memset(after, zero, static_cast<size_t>(f.digits + f.count - after));
    }
  }

  // The sign.
  if (f.sign != nullptr) {
    *f.sign = neg ? alpha[LNXQA_MINUS] : alpha[LNXQA_PLUS];
  } else if (uint8_t* punch = overpunch_of(disp, f)) {
    if (ascii) {
      if (neg) *punch = static_cast<uint8_t>(*punch | 0x40);
    } else {
      *punch = static_cast<uint8_t>(*punch & (neg ? 0xDF : 0xCF));
    }
  } else if (disp->LnxCobolDispType == LNXQ_DISP_UNSIGNED && neg) {
    return -4;
  }
  return 0;
}

}  // extern "C"
