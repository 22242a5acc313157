// URL decoding of request paths and arguments.
#include <string.h>

#include "gateway/session_state.h"

namespace {

// What a decoded text held besides plain characters.
enum { kDecodedNul = 1, kDecodedControl = 2 };

bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Decodes s in place; the kDecoded bits of what it held (a NUL ends the
// text there).
int decode(char *s) {
  char *out = s;
  int held = 0;
  for (const char *in = s; *in != '\0'; ++in) {
    if (*in == '+') {
      *out++ = ' ';
    } else if (*in == '%' && in[1] != '\0' && in[2] != '\0') {
      // A decoded "%" or "+" is not decoded again: scanning goes on after
      // the two digits. A "%" without two characters after it stays.
      *out = static_cast<char>(16 * wwwuhti_HexToInt(in[1]) + wwwuhti_HexToInt(in[2]));
      if (*out == '\0') held |= kDecodedNul;
      ++out;
      in += 2;
    } else {
      *out++ = *in;
    }
    if (control(static_cast<unsigned char>(out[-1]))) held |= kDecodedControl;
  }
  *out = '\0';
  return held;
}

}  // namespace

extern "C" uint8_t wwwuhti_HexToInt(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return static_cast<uint8_t>(upper - 55);
}

extern "C" int wwwudcn_DecodeURLCheckNul(char *s) {
  if (s == nullptr) return 0;
  return (decode(s) & kDecodedNul) != 0 ? 1 : 0;
}

extern "C" int wwwudcc_DecodeURLCheckControls(char *s) {
  if (s == nullptr) return 0;
  return decode(s) != 0 ? 1 : 0;
}

extern "C" void wwwudu_DecodeURL(char *s) {
  if (s != nullptr) decode(s);
}
