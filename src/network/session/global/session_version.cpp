// The layer's version: 310 for this build, 300 the lowest it speaks; the
// number reported is the version times 100 plus 3, and its text is built
// from the decimal digits with a dot before each digit whose bit is set in
// the digit mask.
#include <string.h>

#include "network/session/global/session.h"

extern "C" {

const uint16_t nsvsnmy = 310;
const uint16_t nsvsnlo = 300;

void nsvsn(uint32_t *version, char *text, size_t *length) {
  uint32_t number = static_cast<uint32_t>(nsvsnmy) * 100 + 3;
  if (version != nullptr) *version = number;
  if (length == nullptr) return;
  // Digits from the least significant; bit i of the mask puts a dot before
  // digit i (as read from the right) and drops that digit when it is 0.
  char reversed[24];
  size_t n = 0;
  uint32_t mask = 0xA;  // binary 1010
  for (uint32_t rest = number; rest != 0 && n + 2 < sizeof reversed; rest /= 10, mask >>= 1) {
    char digit = static_cast<char>('0' + rest % 10);
    if (mask & 1) {
      if (digit != '0') reversed[n++] = digit;
      reversed[n++] = '.';
    } else {
      reversed[n++] = digit;
    }
  }
  // A dot made last (mask bit on the leading digit) leads nothing.
  while (n > 0 && reversed[n - 1] == '.') --n;
  if (text == nullptr || n >= *length) {
    *length = 0;
    return;
  }
  for (size_t i = 0; i < n; ++i) text[i] = reversed[n - 1 - i];
  text[n] = '\0';
  *length = n;
}

}  // extern "C"
