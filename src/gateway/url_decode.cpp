// URL decoding of request paths and arguments.
#include <string.h>

#include "gateway/session_state.h"

extern "C" uint8_t wwwuhti_HexToInt(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return static_cast<uint8_t>(upper - 55);
}

extern "C" int wwwudcn_DecodeURLCheckNul(char *s) {
  if (s == nullptr) return 0;
  char *out = s;
  int nul = 0;
  for (const char *in = s; *in != '\0'; ++in) {
    if (*in == '+') {
      *out++ = ' ';
    } else if (*in == '%' && in[1] != '\0' && in[2] != '\0') {
      // A decoded "%" or "+" is not decoded again: scanning goes on after
      // the two digits. A "%" without two characters after it stays.
      *out = static_cast<char>(16 * wwwuhti_HexToInt(in[1]) + wwwuhti_HexToInt(in[2]));
      nul |= *out == '\0';
      ++out;
      in += 2;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
  return nul;
}

extern "C" void wwwudu_DecodeURL(char *s) { wwwudcn_DecodeURLCheckNul(s); }
