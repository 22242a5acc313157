// The gateway's own bounded formatter. Every trace, log and client text of
// the gateway is formatted with it into a fixed buffer; whatever does not
// fit is cut, and the caller learns from the result (-1) that it was.
#include <string.h>

#include "gateway/sosd/sosd.h"

namespace {

// One formatting run: the output buffer, its size and the characters
// produced so far (which keeps counting after the buffer is full).
struct FormatState {
  char *buf;
  size_t size;
  size_t count;
};

// Conversion options of one directive.
struct Spec {
  bool left = false;   // "-"
  bool plus = false;   // "+"
  bool blank = false;  // " "
  bool alt = false;    // "#"
  bool zero = false;   // "0"
  int width = 0;
  int precision = -1;  // -1: none
  char length = 0;     // 'h', 'l' or 0
};

void put_char(FormatState *st, char c) {
  if (st->buf != nullptr && st->count + 1 < st->size) st->buf[st->count] = c;
  ++st->count;
}

// The room left in the buffer for characters (its terminator aside).
size_t room(const FormatState *st) {
  return st->buf != nullptr && st->count + 1 < st->size ? st->size - 1 - st->count : 0;
}

// len characters of s, as len calls of put_char would put them.
void put_chars(FormatState *st, const char *s, size_t len) {
  size_t n = room(st);
  if (n > 0) memcpy(st->buf + st->count, s, len < n ? len : n);
  st->count += len;
}

void put_fill(FormatState *st, char c, int n) {
  if (n <= 0) return;
  size_t len = static_cast<size_t>(n), r = room(st);
  if (r > 0) memset(st->buf + st->count, c, len < r ? len : r);
  st->count += len;
}

// A text of len characters within the directive's width.
void put_string(FormatState *st, const char *s, size_t len, const Spec &spec) {
  int pad = spec.width > static_cast<int>(len) ? spec.width - static_cast<int>(len) : 0;
  if (!spec.left) put_fill(st, ' ', pad);
  put_chars(st, s, len);
  if (spec.left) put_fill(st, ' ', pad);
}

// An unsigned number in base with a sign or prefix text in front of it,
// honouring width, precision and the zero flag.
void put_ulong(FormatState *st, unsigned long value, unsigned base, bool upper, const char *prefix,
               const Spec &spec) {
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char text[sizeof(unsigned long) * 8];
  int n = 0;
  do {
    text[n++] = digits[value % base];
    value /= base;
  } while (value != 0);
  int ndigits = spec.precision > n ? spec.precision : n;
  int plen = static_cast<int>(strlen(prefix));
  int pad = spec.width > ndigits + plen ? spec.width - ndigits - plen : 0;
  bool zero_fill = spec.zero && !spec.left && spec.precision < 0;
  if (!spec.left && !zero_fill) put_fill(st, ' ', pad);
  for (int i = 0; i < plen; ++i) put_char(st, prefix[i]);
  if (zero_fill) put_fill(st, '0', pad);
  put_fill(st, '0', ndigits - n);
  while (n > 0) put_char(st, text[--n]);
  if (spec.left) put_fill(st, ' ', pad);
}

int read_number(const char **p) {
  int v = 0;
  while (**p >= '0' && **p <= '9') {
    if (v < 100000) v = v * 10 + (**p - '0');
    ++*p;
  }
  return v;
}

}  // namespace

extern "C" int swwwuivsnp_InternalVSNPrintf(char *buf, size_t size, const char *fmt, va_list args) {
  FormatState st{buf, size, 0};
  va_list ap;
  va_copy(ap, args);
  for (const char *p = fmt; *p != '\0'; ++p) {
    if (*p != '%') {
      // The text up to the next directive, in one copy.
      const char *end = strchrnul(p, '%');
      put_chars(&st, p, static_cast<size_t>(end - p));
      p = end - 1;
      continue;
    }
    ++p;
    if (*p == '\0') break;
    Spec spec;
    for (;; ++p) {
      if (*p == '-')
        spec.left = true;
      else if (*p == '+')
        spec.plus = true;
      else if (*p == ' ')
        spec.blank = true;
      else if (*p == '#')
        spec.alt = true;
      else if (*p == '0')
        spec.zero = true;
      else
        break;
    }
    if (*p == '*') {
      int w = va_arg(ap, int);
      if (w > 100000) w = 100000;
      if (w < 0) {
        spec.left = true;
        w = w < -100000 ? 100000 : -w;  // no overflow on the most negative int
      }
      spec.width = w;
      ++p;
    } else {
      spec.width = read_number(&p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int prec = va_arg(ap, int);
        spec.precision = prec < 0 ? -1 : prec;
        ++p;
      } else {
        spec.precision = read_number(&p);
      }
    }
    if (*p == 'h' || *p == 'l') spec.length = *p++;
    if (*p == '\0') break;  // a directive cut off by the end of the format
    switch (*p) {
      case 'd':
      case 'i': {
        long v;
        if (spec.length == 'l')
          v = va_arg(ap, long);
        else if (spec.length == 'h')
          v = static_cast<short>(va_arg(ap, int));
        else
          v = va_arg(ap, int);
        const char *sign = v < 0 ? "-" : spec.plus ? "+" : spec.blank ? " " : "";
        unsigned long magnitude =
            v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        put_ulong(&st, magnitude, 10, false, sign, spec);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long v;
        if (spec.length == 'l')
          v = va_arg(ap, unsigned long);
        else if (spec.length == 'h')
          v = static_cast<unsigned short>(va_arg(ap, unsigned int));
        else
          v = va_arg(ap, unsigned int);
        unsigned base = *p == 'u' ? 10 : *p == 'o' ? 8 : 16;
        const char *prefix = "";
        if (spec.alt && v != 0) prefix = *p == 'o' ? "0" : *p == 'x' ? "0x" : *p == 'X' ? "0X" : "";
        put_ulong(&st, v, base, *p == 'X', prefix, spec);
        break;
      }
      case 'p': {
        void *v = va_arg(ap, void *);
        put_ulong(&st, reinterpret_cast<unsigned long>(v), 16, false, "0x", spec);
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(ap, int));
        put_char(&st, c);
        break;
      }
      case 's': {
        const char *s = va_arg(ap, const char *);
        size_t len;
        if (s == nullptr) {
          s = "(null)";
          len = 6;
        } else if (spec.alt) {
          // A counted text: its first byte is the number of characters.
          len = static_cast<unsigned char>(s[0]);
          ++s;
        } else {
          len = spec.precision >= 0 ? strnlen(s, static_cast<size_t>(spec.precision)) : strlen(s);
        }
        if (spec.precision >= 0 && len > static_cast<size_t>(spec.precision)) {
          len = static_cast<size_t>(spec.precision);
        }
        put_string(&st, s, len, spec);
        break;
      }
      case 'n':
        if (spec.length == 'h')
          *va_arg(ap, short *) = static_cast<short>(st.count);
        else if (spec.length == 'l')
          *va_arg(ap, long *) = static_cast<long>(st.count);
        else
          *va_arg(ap, int *) = static_cast<int>(st.count);
        break;
      default:
        // "%%" and any conversion this formatter does not know: the
        // character itself, consuming no argument.
        put_char(&st, *p);
        break;
    }
  }
  va_end(ap);
  if (buf != nullptr && size > 0) buf[st.count < size ? st.count : size - 1] = '\0';
  return st.count < size ? static_cast<int>(st.count) : -1;
}

extern "C" int swwwusnp_SNPrintf(char *buf, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = swwwuivsnp_InternalVSNPrintf(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

extern "C" int swwwuisnp_InternalSNPrintf(char *buf, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  return n;
}
