// Printing database numbers as plain text in a field of fixed width, and the
// rounding to significant digits that printing relies on.
#include <string.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_text.h"

namespace {

// A finite non-zero number as decimal digits.
struct Decimal {
  bool neg;
  int x;           // decimal exponent of the first significant digit
  int n;           // significant decimal digits
  uint8_t d[42];   // the digits
};

Decimal decimal_of(const lnxqin& in) {
  Decimal r{};
  uint8_t un[LNXQ_BUFLEN + 2];
  r.neg = lnxqgnm(un, sizeof un, in.p, in.len) != 0;
  const int count = un[0];
  const int e = un[1] - 65;
  int k = 0;
  for (int i = 0; i < count; ++i) {
    const int v = un[2 + i];
    if (i > 0 || v >= 10) r.d[k++] = static_cast<uint8_t>(v / 10);
    r.d[k++] = static_cast<uint8_t>(v % 10);
  }
  r.x = 2 * e + (un[2] >= 10 ? 1 : 0);
  while (k > 0 && r.d[k - 1] == 0) --k;
  r.n = k;
  return r;
}

// The digits of a value rounded for printing. Rounding the largest values
// can carry past the format's range: the text still shows 1E+126.
Decimal rounded_decimal(const lnxqres& r, const Decimal& original) {
  if (!lnxqIsInf(lnxqView(r))) return decimal_of(lnxqView(r));
  Decimal d{};
  d.neg = original.neg;
  d.x = 126;
  d.n = 1;
  d.d[0] = 1;
  return d;
}

// The characters the printer writes, from the handle's alphabet.
struct Glyphs {
  const uint8_t* alpha;
  uint8_t decimal;
};

// Writes text (len characters) right-justified into the field.
uint8_t* justify(uint8_t* buf, long width, const uint8_t* text, long len, const Glyphs& g) {
  memset(buf, g.alpha[LNXQA_BLANK], static_cast<size_t>(width - len));
  memcpy(buf + (width - len), text, static_cast<size_t>(len));
  return buf + width - 1;
}

uint8_t* overflow(uint8_t* buf, long width, const Glyphs& g) {
  memset(buf, g.alpha[LNXQA_NUMBER], static_cast<size_t>(width));
  return buf + width - 1;
}

// Fixed notation of a number whose digits all fit.
long write_fixed(const Decimal& v, const Glyphs& g, uint8_t* t) {
  long len = 0;
  if (v.neg) t[len++] = g.alpha[LNXQA_MINUS];
  if (v.x >= 0) {
    for (int i = 0; i <= v.x; ++i) t[len++] = g.alpha[LNXQA_ZERO + (i < v.n ? v.d[i] : 0)];
    if (v.n > v.x + 1) {
      t[len++] = g.decimal;
      for (int i = v.x + 1; i < v.n; ++i) t[len++] = g.alpha[LNXQA_ZERO + v.d[i]];
    }
  } else {
    t[len++] = g.decimal;
    for (int i = 0; i < -v.x - 1; ++i) t[len++] = g.alpha[LNXQA_ZERO];
    for (int i = 0; i < v.n; ++i) t[len++] = g.alpha[LNXQA_ZERO + v.d[i]];
  }
  return len;
}

// Scientific notation with m mantissa digits (padded with zeros) into the
// w characters at out; with m from mantissa_digits it fills them exactly.
uint8_t* write_scientific(const Decimal& v, long m, const Glyphs& g, uint8_t* out, long w) {
  const int ax = v.x < 0 ? -v.x : v.x;
  const long len = (v.neg ? 1 : 0) + m + 5 + (ax >= 100 ? 1 : 0);
  uint8_t* t = out;
  if (len < w) {
    memset(t, g.alpha[LNXQA_BLANK], static_cast<size_t>(w - len));
    t += w - len;
  }
  if (v.neg) *t++ = g.alpha[LNXQA_MINUS];
  *t++ = g.alpha[LNXQA_ZERO + v.d[0]];
  *t++ = g.decimal;
  for (long i = 1; i < m; ++i) *t++ = g.alpha[LNXQA_ZERO + (i < v.n ? v.d[i] : 0)];
  *t++ = g.alpha[LNXQA_UPPER_E];
  *t++ = g.alpha[v.x < 0 ? LNXQA_MINUS : LNXQA_PLUS];
  if (ax >= 100) *t++ = g.alpha[LNXQA_ZERO + ax / 100];
  *t++ = g.alpha[LNXQA_ZERO + ax / 10 % 10];
  *t++ = g.alpha[LNXQA_ZERO + ax % 10];
  return t - 1;
}

// Mantissa digits of scientific notation in W characters for exponent x.
long mantissa_digits(long w, int x) { return w - 5 - (x >= 100 || x <= -100 ? 1 : 0); }

bool fixed_fits(int x, long w, int n) {
  if (x >= 0) return x < w;
  return !(x < -5 && w > 6 && w < n - x);
}

}  // namespace

extern "C" {

void lnxfpr(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl, int32_t n) {
  const lnxqin in = lnxqInput(x, xl);
  if (lnxqIsZero(in) || lnxqIsInf(in)) {
    lnxnum_t res[LNXQ_BUFLEN];
    memcpy(res, in.p, in.len);
    return lnxqPut(res, in.len, out, outl);
  }
  if (n < 0) {
    lnxnum_t res[1];
    return lnxqPut(res, lnxqSetZero(res), out, outl);
  }
  // k base-100 digits kept; when n + 1 + f is even the k-th keeps only its
  // tens place. That is rounding at 2 (k - E - 1) decimal places, less one.
  const long f = lnxqDigit(lnxqIsNeg(in), in.p[1]) < 10 ? 1 : 0;
  const long t = static_cast<long>(n) + 1 + f;
  const long k = t / 2;
  const bool tens_only = t % 2 == 0;
  long places = 2 * (k - lnxqExponent(in) - 1) - (tens_only ? 1 : 0);
  if (places > 200) places = 200;  // beyond every digit: unchanged
  lnxrou(in.p, in.len, out, outl, static_cast<int>(places));
}

uint8_t* lnxnuc(const lnxnum_t* x, size_t xl, uint8_t* buf, int32_t width, const lxhnd* hnd) {
  if (width == 0) return nullptr;
  const Glyphs g{lnxqLanguageAlphabet(hnd, nullptr), lnxqLanguageDecimal(hnd, nullptr)};
  const bool scientific = width < 0;
  const long w = scientific ? -static_cast<long>(width) : width;
  const lnxqin in = lnxqInput(x, xl);
  // Fixed notation takes at most 40 digits, 130 zeros, a decimal character
  // and a sign.
  uint8_t text[192];

  if (lnxqIsZero(in)) {
    if (!scientific) {
      text[0] = g.alpha[LNXQA_ZERO];
      return justify(buf, w, text, 1, g);
    }
    if (w <= 4) return overflow(buf, w, g);
    const uint8_t zero_e[5] = {g.alpha[LNXQA_ZERO], g.alpha[LNXQA_UPPER_E], g.alpha[LNXQA_PLUS],
                               g.alpha[LNXQA_ZERO], g.alpha[LNXQA_ZERO]};
    return justify(buf, w, zero_e, 5, g);
  }
  if (lnxqIsInf(in)) {
    long len = 0;
    if (lnxqIsNegInf(in)) text[len++] = g.alpha[LNXQA_MINUS];
    text[len++] = g.alpha[LNXQA_TILDE];
    return w < len ? overflow(buf, w, g) : justify(buf, w, text, len, g);
  }

  lnxqres cur;
  memcpy(cur.b, in.p, in.len);
  cur.len = static_cast<uint32_t>(in.len);
  // Fixed notation, rounding to the digits that fit until they all fit.
  for (int round = 0; !scientific && round < 4; ++round) {
    const lnxqin v = lnxqView(cur);
    if (lnxqIsZero(v)) {
      text[0] = g.alpha[LNXQA_ZERO];
      return justify(buf, w, text, 1, g);
    }
    const Decimal d = decimal_of(v);
    const long wd = w - (d.neg ? 1 : 0);
    if (!fixed_fits(d.x, wd, d.n)) break;
    const long fit = d.x < 0 ? wd + d.x : (d.x + 1 < wd ? wd - 1 : wd);
    if (d.n <= fit) return justify(buf, w, text, write_fixed(d, g, text), g);
    lnxfpr(in.p, in.len, cur.b, &cur.len, static_cast<int32_t>(fit < -1 ? -1 : fit));
  }

  // Scientific notation of the value as given.
  const Decimal d0 = decimal_of(in);
  const long wd = w - (d0.neg ? 1 : 0);
  // Digits beyond the 40 a number holds are zeros: round to at most 41.
  const long m = mantissa_digits(wd, d0.x);
  if (m <= 1) return overflow(buf, w, g);
  lnxfpr(in.p, in.len, cur.b, &cur.len, static_cast<int32_t>(m > 41 ? 41 : m));
  Decimal d = rounded_decimal(cur, d0);
  const long m2 = mantissa_digits(wd, d.x);
  if (m2 < m) {
    // The rounding carried into a three-digit exponent: one digit fewer.
    if (m2 <= 1) return overflow(buf, w, g);
    lnxfpr(in.p, in.len, cur.b, &cur.len, static_cast<int32_t>(m2 > 41 ? 41 : m2));
    d = rounded_decimal(cur, d0);
  }
  return write_scientific(d, m2, g, buf, w);
}

}  // extern "C"
