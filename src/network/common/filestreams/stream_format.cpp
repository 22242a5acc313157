// nlfifpf: formatted output to a stream with conversion code of its own.
// It follows the C library's formatted output except for g and G, whose
// fixed form keeps the precision as digits after the point (1234.5678
// stays 1234.5678 under the default precision). Output is gathered in a
// 256-byte buffer written whenever 255 characters wait, and at the end.
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "network/common/filestreams/file_streams_internal.h"

namespace {

// Largest precision a conversion takes.
constexpr int kMaxPrecision = 32;
// Digits fcvt_r may need: 309 before the point, the precision after it.
constexpr size_t kDigitBuf = 400;

struct out_state {
  nlepe *pe;
  nldsh *h;
  bool readonly;       // a read-only stream takes nothing
  char buf[256];
  size_t used;
  int32_t total;       // characters formatted
  int32_t failed;      // the code of a failed write, or 0
};

void flush(out_state *o) {
  if (o->used != 0 && !o->readonly && o->failed == 0) {
    const int32_t rc = nldswrite(o->pe, o->h, o->buf, o->used);
    if (rc != 0) o->failed = rc;
  }
  o->used = 0;
}

void put(out_state *o, char c) {
  if (o->failed != 0) return;
  o->buf[o->used++] = c;
  o->total++;
  if (o->used == sizeof o->buf - 1) flush(o);
}

void put_n(out_state *o, const char *s, size_t n) {
  for (size_t i = 0; i < n; i++) put(o, s[i]);
}

void pad(out_state *o, char c, long n) {
  for (; n > 0; n--) put(o, c);
}

// One conversion's flags, width and precision.
struct spec {
  bool space, alt, plus, left, zero;
  long width;
  int precision;  // -1 when not given
  char length;    // 0, 'l' or 'h'
  char conv;
};

// Writes prefix (sign, "0x"), zeros and the body within the width.
void emit(out_state *o, const spec &sp, const char *prefix, size_t plen, long zeros,
          const char *body, size_t blen) {
  const long len = static_cast<long>(plen + blen) + (zeros > 0 ? zeros : 0);
  const long fill = sp.width > len ? sp.width - len : 0;
  if (!sp.left && !sp.zero) pad(o, ' ', fill);
  put_n(o, prefix, plen);
  if (!sp.left && sp.zero) pad(o, '0', fill);
  pad(o, '0', zeros);
  put_n(o, body, blen);
  if (sp.left) pad(o, ' ', fill);
}

size_t sign_of(const spec &sp, bool negative, char *prefix) {
  if (negative) prefix[0] = '-';
  else if (sp.plus) prefix[0] = '+';
  else if (sp.space) prefix[0] = ' ';
  else return 0;
  return 1;
}

void integer(out_state *o, spec sp, unsigned long long magnitude, bool negative) {
  const bool upper = sp.conv == 'X' || sp.conv == 'p';
  const unsigned base = sp.conv == 'o' ? 8 : (sp.conv == 'x' || sp.conv == 'X' || sp.conv == 'p') ? 16 : 10;
  char digits[72];
  size_t n = 0;
  char tmp[72];
  do {
    const unsigned d = static_cast<unsigned>(magnitude % base);
    tmp[n++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
    magnitude /= base;
  } while (magnitude != 0);
  // An explicit precision of 0 prints no digit for 0.
  if (sp.precision == 0 && n == 1 && tmp[0] == '0') n = 0;
  for (size_t i = 0; i < n; i++) digits[i] = tmp[n - 1 - i];
  char prefix[4];
  size_t plen = 0;
  if (sp.conv == 'd' || sp.conv == 'i') plen = sign_of(sp, negative, prefix);
  if (sp.alt) {
    if (sp.conv == 'o' && (n == 0 || digits[0] != '0')) prefix[plen++] = '0';
    if (sp.conv == 'x' || sp.conv == 'X' || sp.conv == 'p') {
      prefix[plen++] = '0';
      prefix[plen++] = sp.conv;
    }
  }
  long zeros = sp.precision > static_cast<int>(n) ? sp.precision - static_cast<long>(n) : 0;
  // With a precision the width is filled with blanks, as the C library does.
  if (sp.precision >= 0) sp.zero = false;
  emit(o, sp, prefix, plen, zeros, digits, n);
}

// The digit at position i of a digit string whose point is after decpt
// digits; zeros beyond the string.
char digit_at(const char *d, size_t len, long i) {
  return i >= 0 && static_cast<size_t>(i) < len ? d[i] : '0';
}

// Fixed form "int.frac" with frac digits after the point from fcvt_r.
size_t fixed(double v, int frac, bool alt, bool strip, char *out) {
  char d[kDigitBuf];
  int decpt = 0, sign = 0;
  if (fcvt_r(v, frac, &decpt, &sign, d, sizeof d) != 0) d[0] = '\0';
  const size_t len = strlen(d);
  size_t n = 0;
  if (decpt > 0) {
    for (long i = 0; i < decpt; i++) out[n++] = digit_at(d, len, i);
  } else {
    out[n++] = '0';
  }
  const size_t point = n;
  out[n++] = '.';
  for (long i = 0; i < frac; i++) out[n++] = digit_at(d, len, decpt + i);
  if (strip) {
    while (n > point + 1 && out[n - 1] == '0') n--;
  }
  if (n == point + 1 && !alt) n = point;
  return n;
}

// Exponent form "d.ddde+XX" from ndigits significant digits.
size_t exponent(double v, int ndigits, bool alt, bool strip, char letter, char *out) {
  char d[64];
  int decpt = 0, sign = 0;
  if (ecvt_r(v, ndigits, &decpt, &sign, d, sizeof d) != 0) d[0] = '\0';
  const size_t len = strlen(d);
  size_t n = 0;
  out[n++] = digit_at(d, len, 0);
  const size_t point = n;
  out[n++] = '.';
  for (long i = 1; i < ndigits; i++) out[n++] = digit_at(d, len, i);
  if (strip) {
    while (n > point + 1 && out[n - 1] == '0') n--;
  }
  if (n == point + 1 && !alt) n = point;
  int e = v == 0.0 ? 0 : decpt - 1;
  out[n++] = letter;
  out[n++] = e < 0 ? '-' : '+';
  if (e < 0) e = -e;
  char ed[8];
  size_t en = 0;
  do {
    ed[en++] = static_cast<char>('0' + e % 10);
    e /= 10;
  } while (e != 0);
  if (en < 2) ed[en++] = '0';
  while (en > 0) out[n++] = ed[--en];
  return n;
}

void floating(out_state *o, spec sp, double v) {
  char prefix[2];
  const size_t plen = sign_of(sp, signbit(v) != 0, prefix);
  const double a = fabs(v);
  const bool upper = sp.conv == 'E' || sp.conv == 'G';
  if (isnan(v) || isinf(v)) {
    sp.zero = false;
    const char *t = isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    emit(o, sp, prefix, plen, 0, t, 3);
    return;
  }
  int prec = sp.precision < 0 ? 6 : sp.precision;
  char body[kDigitBuf + 48];
  size_t n = 0;
  if (sp.conv == 'f') {
    n = fixed(a, prec, sp.alt, false, body);
  } else if (sp.conv == 'e' || sp.conv == 'E') {
    n = exponent(a, prec + 1, sp.alt, false, sp.conv, body);
  } else {
    if (prec == 0) prec = 1;
    char d[64];
    int decpt = 0, sign = 0;
    if (ecvt_r(a, prec, &decpt, &sign, d, sizeof d) != 0) decpt = 0;
    if (a != 0.0 && (decpt < -4 || decpt >= prec))
      n = exponent(a, prec, sp.alt, !sp.alt, upper ? 'E' : 'e', body);
    else
      n = fixed(a, prec, sp.alt, !sp.alt, body);
  }
  emit(o, sp, prefix, plen, 0, body, n);
}

// Reads a non-negative decimal number, saturated.
long number(const char **f) {
  long n = 0;
  while (**f >= '0' && **f <= '9') {
    if (n < INT_MAX / 10) n = n * 10 + (**f - '0');
    (*f)++;
  }
  return n;
}

}  // namespace

extern "C" {

int32_t nlfivfpf(nlstdgd *gd, nlepe *pe, nldsh *h, const char *format, va_list args) {
  (void)gd;
  out_state o;
  o.pe = pe;
  o.h = h;
  o.readonly = nlfireadonly(h);
  o.used = 0;
  o.total = 0;
  o.failed = 0;
  va_list ap;
  va_copy(ap, args);
  for (const char *f = format != nullptr ? format : ""; *f != '\0' && o.failed == 0; f++) {
    if (*f != '%') {
      put(&o, *f);
      continue;
    }
    f++;
    spec sp = {};
    sp.precision = -1;
    for (;; f++) {
      if (*f == ' ') sp.space = true;
      else if (*f == '#') sp.alt = true;
      else if (*f == '+') sp.plus = true;
      else if (*f == '-') sp.left = true;
      else if (*f == '0') sp.zero = true;
      else break;
    }
    if (*f == '*') {
      const int w = va_arg(ap, int);
      sp.width = w < 0 ? -static_cast<long>(w) : w;
      if (w < 0) sp.left = true;
      f++;
    } else {
      sp.width = number(&f);
    }
    if (*f == '.') {
      f++;
      if (*f == '*') {
        const int p = va_arg(ap, int);
        sp.precision = p < 0 ? -1 : p;
        f++;
      } else {
        sp.precision = static_cast<int>(number(&f));
      }
    }
    if (sp.left) sp.zero = false;
    while (*f == 'l' || *f == 'L' || *f == 'h') sp.length = *f++ == 'h' ? 'h' : 'l';
    sp.conv = *f;
    if (sp.conv == '\0') break;  // a format ending after "%" stops
    // Numbers take at most 32 digits after the point.
    const int asked = sp.precision;
    if (sp.precision > kMaxPrecision) sp.precision = kMaxPrecision;
    switch (sp.conv) {
      case 'd':
      case 'i': {
        long long v;
        if (sp.length == 'l') v = va_arg(ap, long);
        else if (sp.length == 'h') v = static_cast<short>(va_arg(ap, int));
        else v = va_arg(ap, int);
        const unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                           : static_cast<unsigned long long>(v);
        integer(&o, sp, m, v < 0);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v;
        if (sp.length == 'l') v = va_arg(ap, unsigned long);
        else if (sp.length == 'h') v = static_cast<unsigned short>(va_arg(ap, unsigned));
        else v = va_arg(ap, unsigned);
        integer(&o, sp, v, false);
        break;
      }
      case 'p':
        integer(&o, sp, reinterpret_cast<uintptr_t>(va_arg(ap, void *)), false);
        break;
      case 'c': {
        const char c = static_cast<char>(va_arg(ap, int));
        sp.zero = false;
        emit(&o, sp, "", 0, 0, &c, 1);
        break;
      }
      case 's': {
        const char *s = va_arg(ap, const char *);
        if (s == nullptr) s = "(null)";
        // The precision bounds the text however large it is.
        const size_t n = asked >= 0 ? strnlen(s, static_cast<size_t>(asked)) : strlen(s);
        sp.zero = false;
        emit(&o, sp, "", 0, 0, s, n);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        floating(&o, sp, va_arg(ap, double));
        break;
      case 'n':
        *va_arg(ap, int *) = o.total;
        break;
      default:
        put(&o, sp.conv);
        break;
    }
  }
  va_end(ap);
  flush(&o);
  if (o.failed != 0) return -o.failed;
  return o.total;
}

int32_t nlfifpf(nlstdgd *gd, nlepe *pe, nldsh *h, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t rc = nlfivfpf(gd, pe, h, format, args);
  va_end(args);
  return rc;
}

}  // extern "C"
