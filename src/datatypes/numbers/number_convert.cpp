// Conversions between database numbers and native integers and reals.
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_text.h"
#include "core/utils/small_utils.h"

namespace {

// Powers of 100 for splitting an integer into base-100 digits.
struct PowerU4 {
  int32_t k;
  uint32_t power;
};
struct PowerU8 {
  int32_t k;
  uint64_t power;
};
constexpr PowerU4 SlnxUbgPowers[5] = {{0, 1}, {1, 100}, {2, 10000}, {3, 1000000}, {4, 100000000}};
constexpr PowerU8 SlnxUb8Powers[10] = {
    {0, 1ULL},           {1, 100ULL},             {2, 10000ULL},
    {3, 1000000ULL},     {4, 100000000ULL},       {5, 10000000000ULL},
    {6, 1000000000000ULL}, {7, 100000000000000ULL}, {8, 10000000000000000ULL},
    {9, 1000000000000000000ULL}};

// Limits of the integer types as stored numbers (no length byte). The
// negative limits have the same magnitudes as the positive ones.
constexpr lnxnum_t SlnxUb1Maximum[] = {0xC2, 0x03, 0x38};  // 255
constexpr lnxnum_t SlnxUb2Maximum[] = {0xC3, 0x07, 0x38, 0x24};  // 65535
constexpr lnxnum_t SlnxUb4Maximum[] = {0xC5, 0x2B, 0x5F, 0x61, 0x49, 0x60};  // 4294967295
constexpr lnxnum_t SlnxUb8Maximum[] = {0xCA, 0x13, 0x2D, 0x44, 0x2D, 0x08,
                                       0x26, 0x0A, 0x38, 0x11, 0x10};  // 18446744073709551615
constexpr lnxnum_t SlnxSb1Maximum[] = {0xC2, 0x02, 0x1C};  // 127
constexpr lnxnum_t SlnxSb2Maximum[] = {0xC3, 0x04, 0x1C, 0x44};  // 32767
constexpr lnxnum_t SlnxSb4Maximum[] = {0xC5, 0x16, 0x30, 0x31, 0x25, 0x30};  // 2147483647
constexpr lnxnum_t SlnxSb8Maximum[] = {0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04,
                                       0x45, 0x37, 0x4E, 0x3B, 0x08};  // 9223372036854775807
constexpr const lnxnum_t* SlnxEb1Maximum = SlnxSb1Maximum;  // 127
constexpr const lnxnum_t* SlnxEb2Maximum = SlnxSb2Maximum;  // 32767
constexpr const lnxnum_t* SlnxEb4Maximum = SlnxSb4Maximum;  // 2147483647

// One supported (kind, size) pair for number -> integer.
struct IntegerType {
  int kind;
  size_t size;
  const lnxnum_t* limit;  // largest magnitude, as a stored number
  size_t limit_len;
  uint64_t max;           // largest value
};
constexpr IntegerType kIntegerTypes[] = {
    {LNXQ_UNSIGNED, 1, SlnxUb1Maximum, sizeof SlnxUb1Maximum, 0xFFu},
    {LNXQ_UNSIGNED, 2, SlnxUb2Maximum, sizeof SlnxUb2Maximum, 0xFFFFu},
    {LNXQ_UNSIGNED, 4, SlnxUb4Maximum, sizeof SlnxUb4Maximum, 0xFFFFFFFFu},
    {LNXQ_UNSIGNED, 8, SlnxUb8Maximum, sizeof SlnxUb8Maximum, UINT64_MAX},
    {LNXQ_NONNEG, 1, SlnxEb1Maximum, sizeof SlnxSb1Maximum, 0x7Fu},
    {LNXQ_NONNEG, 2, SlnxEb2Maximum, sizeof SlnxSb2Maximum, 0x7FFFu},
    {LNXQ_NONNEG, 4, SlnxEb4Maximum, sizeof SlnxSb4Maximum, 0x7FFFFFFFu},
    {LNXQ_SIGNED, 1, SlnxSb1Maximum, sizeof SlnxSb1Maximum, 0x7Fu},
    {LNXQ_SIGNED, 2, SlnxSb2Maximum, sizeof SlnxSb2Maximum, 0x7FFFu},
    {LNXQ_SIGNED, 4, SlnxSb4Maximum, sizeof SlnxSb4Maximum, 0x7FFFFFFFu},
    {LNXQ_SIGNED, 8, SlnxSb8Maximum, sizeof SlnxSb8Maximum, INT64_MAX},
};

const IntegerType* integer_type(int kind, size_t size) {
  for (const IntegerType& t : kIntegerTypes)
    if (t.kind == kind && t.size == size) return &t;
  return nullptr;
}

// Stores the low size bytes of v as a native integer.
void store_integer(void* dst, size_t size, uint64_t v) {
  switch (size) {
    case 1: {
      const uint8_t b = static_cast<uint8_t>(v);
      memcpy(dst, &b, 1);
      break;
    }
    case 2: {
      const uint16_t h = static_cast<uint16_t>(v);
      memcpy(dst, &h, 2);
      break;
    }
    case 4: {
      const uint32_t w = static_cast<uint32_t>(v);
      memcpy(dst, &w, 4);
      break;
    }
    default:
      memcpy(dst, &v, 8);
      break;
  }
}

// Real conversion parameters: (base-100 digits used, rounding mode) by size,
// the first pair for a first digit below 10, the second for 10 or more.
// Mode 0 rounds the last digit used half up to a multiple of ten; mode 1
// adds one unit to it when the next digit is 50 or more.
struct RealParameter {
  int digits;
  int mode;
};
constexpr RealParameter LnxqParameters[6] = {{10, 0}, {9, 1}, {8, 1}, {8, 0}, {4, 0}, {3, 1}};

// What one, two, three or four packed digit bytes b1*10^6 + b2*10^4 +
// b3*10^2 + b4 carry beyond the digits' own value, indexed by 4 - count.
constexpr int32_t LnxnurPositiveOffsets[4] = {1010101, 10101, 101, 1};
constexpr int32_t LnxnurNegativeOffsets[4] = {102020201, 1020201, 10201, 101};

struct LDblFactor {
  int32_t k;
  long double up;
  long double down;
};

// (k, 10^(2k), 10^(-2k)) for k = 15 down to -34.
constexpr LDblFactor SlnxLDblFactors[50] = {
    {15, 1e30L, 1e-30L}, {14, 1e28L, 1e-28L}, {13, 1e26L, 1e-26L}, {12, 1e24L, 1e-24L},
    {11, 1e22L, 1e-22L}, {10, 1e20L, 1e-20L}, {9, 1e18L, 1e-18L}, {8, 1e16L, 1e-16L},
    {7, 1e14L, 1e-14L}, {6, 1e12L, 1e-12L}, {5, 1e10L, 1e-10L}, {4, 1e8L, 1e-8L},
    {3, 1e6L, 1e-6L}, {2, 1e4L, 1e-4L}, {1, 1e2L, 1e-2L}, {0, 1e0L, 1e0L},
    {-1, 1e-2L, 1e2L}, {-2, 1e-4L, 1e4L}, {-3, 1e-6L, 1e6L}, {-4, 1e-8L, 1e8L},
    {-5, 1e-10L, 1e10L}, {-6, 1e-12L, 1e12L}, {-7, 1e-14L, 1e14L}, {-8, 1e-16L, 1e16L},
    {-9, 1e-18L, 1e18L}, {-10, 1e-20L, 1e20L}, {-11, 1e-22L, 1e22L}, {-12, 1e-24L, 1e24L},
    {-13, 1e-26L, 1e26L}, {-14, 1e-28L, 1e28L}, {-15, 1e-30L, 1e30L}, {-16, 1e-32L, 1e32L},
    {-17, 1e-34L, 1e34L}, {-18, 1e-36L, 1e36L}, {-19, 1e-38L, 1e38L}, {-20, 1e-40L, 1e40L},
    {-21, 1e-42L, 1e42L}, {-22, 1e-44L, 1e44L}, {-23, 1e-46L, 1e46L}, {-24, 1e-48L, 1e48L},
    {-25, 1e-50L, 1e50L}, {-26, 1e-52L, 1e52L}, {-27, 1e-54L, 1e54L}, {-28, 1e-56L, 1e56L},
    {-29, 1e-58L, 1e58L}, {-30, 1e-60L, 1e60L}, {-31, 1e-62L, 1e62L}, {-32, 1e-64L, 1e64L},
    {-33, 1e-66L, 1e66L}, {-34, 1e-68L, 1e68L},
};

// (2^j, 100^(2^j), 100^(-2^j)) for j = 0 to 11.
constexpr LDblFactor SlnxLDblPowers[12] = {
    {1, 1e2L, 1e-2L}, {2, 1e4L, 1e-4L}, {4, 1e8L, 1e-8L}, {8, 1e16L, 1e-16L},
    {16, 1e32L, 1e-32L}, {32, 1e64L, 1e-64L}, {64, 1e128L, 1e-128L}, {128, 1e256L, 1e-256L},
    {256, 1e512L, 1e-512L}, {512, 1e1024L, 1e-1024L}, {1024, 1e2048L, 1e-2048L}, {2048, 1e4096L, 1e-4096L},
};

// 10^(2 pos) applied to g, pos within -34..15.
template <typename Real, typename Factor>
Real place(Real g, int pos, const Factor* factors) {
  const Factor& f = factors[15 - pos];
  return pos >= 0 ? g * f.up : g / f.down;
}

// Sums the digit bytes b[0..used) (exponent e of the first) in Real,
// four bytes per step, and scales the sum to its exponent. Every size is
// summed in extended precision, as the x87 unit computes double arithmetic,
// so that a double or float result is rounded once at the end.
template <typename Real, typename Factor>
Real assemble(const lnxnum_t* b, int used, int e, bool neg, const Factor* factors,
              const Factor* powers) {
  int shift = 0;
  if (e > 15) shift = e - 15;
  if (e < -15) shift = e + 15;
  const int top = e - shift;
  const int32_t* offsets = neg ? LnxnurNegativeOffsets : LnxnurPositiveOffsets;
  Real sum = 0;
  int i = 0;
  int count = used % 4 == 0 ? 4 : used % 4;
  while (i < used) {
    int32_t packed = 0;
    for (int j = 0; j < count; ++j) packed = packed * 100 + b[i + j];
    // Negative digit bytes: the subtraction yields the group already negated.
    const int32_t group = packed - offsets[4 - count];
    i += count;
    sum += place<Real>(static_cast<Real>(group), top - (i - 1), factors);
    count = 4;
  }
  const int mag = shift < 0 ? -shift : shift;
  for (int j = 0; mag >> j != 0; ++j) {
    if (((mag >> j) & 1) == 0) continue;
    sum = shift > 0 ? sum * powers[j].up : sum / powers[j].up;
  }
  return sum;
}

// Bytes of the extended real's value (the x87 80-bit format); a size-12
// real is read and written through these only, so that a 12-byte buffer is
// never overrun although the type takes 16 bytes here.
constexpr size_t kExtendedBytes = 10;
static_assert(LDBL_MANT_DIG == 64, "extended reals are the 80-bit format");

}  // namespace

extern "C" {

int lnxmin(const void* value, size_t size, int kind, lnxnum_t* out, uint32_t* outl) {
  if (size != 1 && size != 2 && size != 4 && size != 8) return 3;
  if (kind != LNXQ_UNSIGNED && kind != LNXQ_NONNEG && kind != LNXQ_SIGNED) return 3;
  if (kind == LNXQ_NONNEG && size == 8) return 3;

  uint64_t magnitude = 0;
  bool neg = false;
  uint8_t raw[8];
  memcpy(raw, value, size);
  if (kind == LNXQ_UNSIGNED) {
    uint8_t b;
    uint16_t h;
    uint32_t w;
    switch (size) {
      case 1: memcpy(&b, raw, 1); magnitude = b; break;
      case 2: memcpy(&h, raw, 2); magnitude = h; break;
      case 4: memcpy(&w, raw, 4); magnitude = w; break;
      default: memcpy(&magnitude, raw, 8); break;
    }
  } else {
    int64_t v;
    int8_t b;
    int16_t h;
    int32_t w;
    switch (size) {
      case 1: memcpy(&b, raw, 1); v = b; break;
      case 2: memcpy(&h, raw, 2); v = h; break;
      case 4: memcpy(&w, raw, 4); v = w; break;
      default: memcpy(&v, raw, 8); break;
    }
    neg = v < 0;
    // Two's-complement negation in 64 bits: the smallest value converts too.
    magnitude = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  }

  lnxnum_t res[LNXQ_BUFLEN];
  size_t len;
  if (magnitude == 0) {
    len = lnxqSetZero(res);
  } else {
    int32_t digits[12];
    int n = 0;
    int k;
    if (size == 8) {
      k = 9;
      while (SlnxUb8Powers[k].power > magnitude) --k;
      for (int j = k; j >= 0; --j) {
        digits[1 + n++] = static_cast<int32_t>(magnitude / SlnxUb8Powers[j].power);
        magnitude %= SlnxUb8Powers[j].power;
      }
    } else {
      k = size == 1 ? 1 : (size == 2 ? 2 : 4);
      uint32_t m = static_cast<uint32_t>(magnitude);
      while (SlnxUbgPowers[k].power > m) --k;
      for (int j = k; j >= 0; --j) {
        digits[1 + n++] = static_cast<int32_t>(m / SlnxUbgPowers[j].power);
        m %= SlnxUbgPowers[j].power;
      }
    }
    len = lnxqEncode(res, neg, k, digits + 1, digits + 1 + n);
  }
  lnxqPut(res, len, out, outl);
  return 0;
}

int lnxsni(const lnxnum_t* x, size_t xl, void* value, size_t size, int kind) {
  const bool wrap = (kind & LNXQ_WRAP) != 0;
  const IntegerType* type = integer_type(kind & ~LNXQ_WRAP, size);
  if (type == nullptr) return 3;
  const lnxqin in = lnxqInput(x, xl);
  if (lnxqIsZero(in)) {
    store_integer(value, size, 0);
    return 0;
  }
  const bool neg = lnxqIsNeg(in);
  const bool is_signed = type->kind == LNXQ_SIGNED;
  // The nearest representable value when out of range.
  const uint64_t clamp = neg ? (is_signed ? ~type->max : 0) : type->max;
  if (lnxqIsInf(in)) {
    store_integer(value, size, clamp);
    return 1;
  }
  const int e = lnxqExponent(in);
  if (e < 0) {
    store_integer(value, size, 0);
    return 2;
  }
  if (neg && !is_signed) {
    store_integer(value, size, 0);
    return 1;
  }

  // Integer part's magnitude, accumulated modulo 2^64.
  const int n = lnxqDigits(in);
  uint64_t acc = 0;
  for (int i = 0; i <= e; ++i)
    acc = acc * 100 + static_cast<uint64_t>(i < n ? lnxqDigit(neg, in.p[i + 1]) : 0);

  // Compare the integer part's magnitude with the type's limit.
  lnxqres mag;
  lnxabs(in.p, in.len, mag.b, &mag.len);
  lnxtru(mag.b, mag.len, mag.b, &mag.len, 0);
  const bool over = lmxcmp(mag.b, mag.len, type->limit, type->limit_len) > 0;
  if (!over) {
    store_integer(value, size, neg ? 0 - acc : acc);
    return 0;
  }
  if (!wrap) {
    store_integer(value, size, clamp);
  } else {
    const uint64_t masked = acc & type->max;
    store_integer(value, size, neg ? 0 - masked : masked);
  }
  return 1;
}

int lnxren(const void* real, size_t size, lnxnum_t* out, uint32_t* outl) {
  double d = 0.0;
  if (size == 4) {
    float f;
    memcpy(&f, real, 4);
    d = f;
  } else if (size == 8) {
    memcpy(&d, real, 8);
  } else if (size == LNXQ_REAL_EXTENDED) {
    long double ld = 0;
    memcpy(&ld, real, kExtendedBytes);
    d = static_cast<double>(ld);
  }
  if (isnan(d)) d = 0.0;
  if (isinf(d)) {
    lnxnum_t res[2];
    const size_t len = lnxqSetInf(res, d < 0);
    lnxqPut(res, len, out, outl);
    return 0;
  }
  char text[40];
  int n = snprintf(text, sizeof text, "%.*e", 14, d);
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) n = 0;
  // The decimal point is whatever the C locale prints: make it a period.
  char* mark = static_cast<char*>(memchr(text, 'e', static_cast<size_t>(n)));
  if (mark != nullptr) {
    char* p = text + (text[0] == '-' ? 2 : 1);
    if (p < mark) *p = '.';
    // Drop trailing zeros of the mantissa, moving the exponent left.
    char* z = mark;
    while (z > p + 1 && z[-1] == '0') --z;
    const size_t tail = static_cast<size_t>(text + n - mark);
    memmove(z, mark, tail);
    n = static_cast<int>(z - text + tail);
  }
  return lnxcpn(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(n), out, outl, 0, 0, 0,
                0, nullptr, nullptr);
}

void lnxnur(const lnxnum_t* x, size_t xl, void* real, size_t size) {
  if (size != 4 && size != 8 && size != LNXQ_REAL_EXTENDED) return;
  const lnxqin in = lnxqInput(x, xl);
  const bool neg = lnxqIsNeg(in);
  long double value = 0;
  if (lnxqIsInf(in)) {
    value = size == 4 ? FLT_MAX : HUGE_VALL;
    if (neg) value = -value;
  } else if (!lnxqIsZero(in) && lnxqDigits(in) > 0) {
    // A number with no digit bytes (a lone exponent byte that is neither
    // zero nor an infinity) stays 0: its first digit is not there to read.
    const int n = lnxqDigits(in);
    const int e = lnxqExponent(in);
    const int set = size == 4 ? 4 : (size == 8 ? 2 : 0);
    const RealParameter par = LnxqParameters[set + (lnxqDigit(neg, in.p[1]) < 10 ? 0 : 1)];
    lnxnum_t b[12];
    const int used = n < par.digits ? n : par.digits;
    memcpy(b, in.p + 1, static_cast<size_t>(used));
    if (par.mode == 0 && n >= par.digits) {
      b[used - 1] = neg ? LnxqRound_N[b[used - 1]] : LnxqRound_P[b[used - 1]];
    } else if (par.mode == 1 && n > par.digits && lnxqDigit(neg, in.p[used + 1]) >= 50) {
      // The digit may reach 100: the packed sum carries it.
      b[used - 1] = static_cast<lnxnum_t>(neg ? b[used - 1] - 1 : b[used - 1] + 1);
    }
    value = assemble<long double>(b, used, e, neg, SlnxLDblFactors, SlnxLDblPowers);
    if (size == 4) {
      const long double a = fabsl(value);
      if (e > 19 || (e == 19 && a > 3.402823466e38L)) {
        value = neg ? -FLT_MAX : FLT_MAX;
      } else if (e < -19 || (e == -19 && a < 1.175494351e-38L)) {
        value = 0;
      }
    }
  }
  if (size == 4) {
    const float f = static_cast<float>(value);
    memcpy(real, &f, 4);
  } else if (size == 8) {
    const double d = static_cast<double>(value);
    memcpy(real, &d, 8);
  } else {
    memcpy(real, &value, kExtendedBytes);
  }
}

}  // extern "C"
