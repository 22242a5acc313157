// Reading printf conversions the way the C library will: flags, width and
// precision (with "*" taking an int each), the length modifier and the
// conversion character. Knowing the full conversion is what keeps the
// argument list in step: a "%5d" or a "%ld" that were taken for something
// else would make every later argument be read as the wrong type, and on
// this 64-bit host a long is twice the width of an int.
#include <string.h>

#include "network/common/trace/trace_internal.h"

namespace {

enum Length { kNone, kShort, kLong, kLongLong, kWideInt, kLongDouble };

nldtargkind integer_kind(Length len) {
  switch (len) {
    case kLong:
    case kLongLong:
    case kWideInt:
      return NLDT_ARG_WIDE;
    case kLongDouble:
      return NLDT_ARG_BAD;
    default:
      return NLDT_ARG_INT;
  }
}

}  // namespace

const char *nldtnextconv(const char *p, nldtconv *c) {
  if (p == nullptr) return nullptr;
  p = strchr(p, '%');
  if (p == nullptr) return nullptr;
  p++;
  c->stars = 0;
  c->lead = *p;
  c->conv = '\0';
  if (*p == '%') {
    c->conv = '%';
    c->kind = NLDT_ARG_NONE;
    return p + 1;
  }
  while (*p != '\0' && strchr("-+ #0'", *p) != nullptr) p++;
  // Width, then precision: digits or one "*" each.
  for (int part = 0; part < 2; part++) {
    if (part == 1) {
      if (*p != '.') break;
      p++;
    }
    if (*p == '*') {
      c->stars++;
      p++;
    } else {
      while (*p >= '0' && *p <= '9') p++;
    }
  }
  Length len = kNone;
  switch (*p) {
    case 'h':
      len = kShort;
      p += p[1] == 'h' ? 2 : 1;
      break;
    case 'l':
      len = p[1] == 'l' ? kLongLong : kLong;
      p += p[1] == 'l' ? 2 : 1;
      break;
    case 'q':
      len = kLongLong;
      p++;
      break;
    case 'j':
    case 'z':
    case 't':
      len = kWideInt;
      p++;
      break;
    case 'L':
      len = kLongDouble;
      p++;
      break;
    default:
      break;
  }
  c->conv = *p;
  switch (*p) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      c->kind = integer_kind(len);
      break;
    case 'c':
      c->kind = len == kNone ? NLDT_ARG_INT : len == kLong ? NLDT_ARG_INT : NLDT_ARG_BAD;
      break;
    case 's':
      c->kind = len == kNone ? NLDT_ARG_STRING : len == kLong ? NLDT_ARG_POINTER : NLDT_ARG_BAD;
      break;
    case 'p':
      c->kind = len == kNone ? NLDT_ARG_POINTER : NLDT_ARG_BAD;
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      c->kind = len == kLongDouble ? NLDT_ARG_LDOUBLE
                : len == kNone || len == kLong ? NLDT_ARG_DOUBLE
                                               : NLDT_ARG_BAD;
      break;
    default:
      // "%n" writes through its argument; anything else is not a
      // conversion this engine can vouch for.
      c->kind = NLDT_ARG_BAD;
      break;
  }
  return *p == '\0' ? p : p + 1;
}
