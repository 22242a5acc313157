// Bounded string copy and append for the gateway: every copy into a fixed
// buffer goes through these, so a text never runs past its buffer and is
// always terminated.
#include <string.h>

#include "gateway/sosd/sosd.h"

extern "C" char *swwwsnc_StrNCpy(char *dst, const char *src, size_t n) {
  if (n == 0) return dst;
  // strncpy zero-fills the rest of the n bytes; the last byte is forced to
  // the terminator when src is n characters or longer.
  strncpy(dst, src, n - 1);
  dst[n - 1] = '\0';
  return dst;
}

extern "C" char *swwwsnt_StrNCat(char *dst, const char *src, size_t n) {
  if (n == 0) return dst;
  size_t used = strnlen(dst, n - 1);
  size_t room = n - 1 - used;
  size_t add = strnlen(src, room);
  memcpy(dst + used, src, add);
  dst[used + add] = '\0';
  return dst;
}

extern "C" char *swwwsu_StrUpr(char *s) {
  if (s == nullptr) return s;
  for (char *p = s; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return s;
}

extern "C" size_t swwwsl_StrLen(const char *s) { return strlen(s); }
