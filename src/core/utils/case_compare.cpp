// Case-insensitive compares and case-converting copies. Only the ASCII
// letters change case, whatever the process locale.
#include "core/utils/small_utils.h"

#include <string.h>

namespace {

// Folds case by ASCII range tests, so bytes above 127 pass through unchanged. The two compares
// skip identical bytes and fold both sides only on a mismatch; the four copies share two templates
// that take the conversion as a parameter. Strings run to their terminator, memory ranges for
// exactly n bytes.
unsigned char to_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

unsigned char to_upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Copies n bytes converting each; when dst lies inside the source the bytes
// are moved first and converted in place so no source byte is overwritten
// before it is read.
template <unsigned char (*Convert)(unsigned char)>
void* convert_copy(void* dst, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  if (n == 0) return dst;
  // Only a destination starting after the source, inside it, needs the move; when it starts at or
  // before the source, the forward loop reads each byte before overwriting it.
  if (s < d && d < s + n) {
    memmove(d, s, n);
    for (size_t i = 0; i < n; ++i) d[i] = Convert(d[i]);
  } else {
    for (size_t i = 0; i < n; ++i) d[i] = Convert(s[i]);
  }
  return dst;
}

template <unsigned char (*Convert)(unsigned char)>
char* convert_string(char* dst, const char* src) {
  size_t i = 0;
  // The body runs before the test so that the terminator is copied too. Converting in place is
  // fine, because no conversion turns a nonzero byte into zero.
  do {
    dst[i] = static_cast<char>(Convert(static_cast<unsigned char>(src[i])));
  } while (src[i++] != '\0');
  return dst;
}

}  // namespace

extern "C" int lcslcomp(const char* s1, const char* s2) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(s1);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s2);
  for (;; ++a, ++b) {
    if (*a == *b) {
      if (*a == '\0') return 0;
      continue;
    }
    const unsigned char x = to_lower(*a);
    const unsigned char y = to_lower(*b);
    // The result is the difference of the lowered bytes, so '_' (95) sorts before 'A', which
    // counts as 97. A string that ends first meets the other's byte with 0 and sorts lower: "ab"
    // against "abC" gives -99.
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
  }
}

// Zero bytes are compared like any others and do not end the comparison.
extern "C" int lcmlcomp(const void* s1, const void* s2, size_t n) {
  const unsigned char* a = static_cast<const unsigned char*>(s1);
  const unsigned char* b = static_cast<const unsigned char*>(s2);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const unsigned char x = to_lower(a[i]);
    const unsigned char y = to_lower(b[i]);
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
  }
  return 0;
}

extern "C" char* lcslo(char* dst, const char* src) { return convert_string<to_lower>(dst, src); }

extern "C" char* lcsup(char* dst, const char* src) { return convert_string<to_upper>(dst, src); }

extern "C" void* lcmlo(void* dst, const void* src, size_t n) {
  return convert_copy<to_lower>(dst, src, n);
}

extern "C" void* lcmup(void* dst, const void* src, size_t n) {
  return convert_copy<to_upper>(dst, src, n);
}
