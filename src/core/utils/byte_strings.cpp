// Substring search, right justification and the position-reporting compare.
#include "core/utils/small_utils.h"

#include <string.h>

// Works on byte ranges and bounded strings, comparing bytes as unsigned. lcmsub reports a missing
// pattern as buflen, while an empty pattern matches at 0.
extern "C" size_t lcmsub(const void* buf, size_t buflen, const void* pat, size_t patlen) {
  if (patlen == 0) return 0;
  if (patlen > buflen) return buflen;
  const unsigned char* b = static_cast<const unsigned char*>(buf);
  const unsigned char* p = static_cast<const unsigned char*>(pat);
  const size_t last = buflen - patlen;  // last candidate start
  size_t at = 0;
  while (at <= last) {
    // memchr skips to the next possible start; the length stops at last, so the memcmp below stays
    // within the buffer.
    const void* hit = memchr(b + at, p[0], last - at + 1);
    if (hit == nullptr) break;
    at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - b);
    if (memcmp(b + at, p, patlen) == 0) return at;
    ++at;
  }
  return buflen;
}

// The buffer needs width + 1 bytes. A longer string keeps its first width characters; "ab" in
// width 5 with fill '0' gives "000ab".
extern "C" char* lcsrj(char* buf, const char* str, size_t width, char fill) {
  const size_t n = strnlen(str, width);
  // memmove first: buf may be str itself.
  memmove(buf + (width - n), str, n);
  memset(buf, static_cast<unsigned char>(fill), width - n);
  buf[width] = '\0';
  return buf;
}

extern "C" ptrdiff_t lmxcmp(const void* a, size_t alen, const void* b, size_t blen) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  const size_t common = alen < blen ? alen : blen;
  for (size_t i = 0; i < common; ++i) {
    if (x[i] != y[i]) {
      // Positions count from 1, leaving 0 to mean equal: "abc" against "abd" gives -3.
      const ptrdiff_t pos = static_cast<ptrdiff_t>(i + 1);
      return x[i] > y[i] ? pos : -pos;
    }
  }
  if (alen == blen) return 0;
  // A shorter prefix sorts first, differing just past its end: "ab" against "abc" also gives -3.
  const ptrdiff_t pos = static_cast<ptrdiff_t>(common + 1);
  return alen > blen ? pos : -pos;
}
