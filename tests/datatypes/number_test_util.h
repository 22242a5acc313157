// Helpers for the number tests: numbers written as hex bytes or as text,
// and their hex form for comparisons and failure messages.
#ifndef MORVEX_TESTS_DATATYPES_NUMBER_TEST_UTIL_H
#define MORVEX_TESTS_DATATYPES_NUMBER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_text.h"

namespace numtest {

// A number in the (buffer, length) output form.
struct Num {
  lnxnum_t b[LNXQ_BUFLEN] = {};
  uint32_t len = 0;
};

// "C1 02" -> the bytes C1 02.
inline Num hex(const std::string& text) {
  Num n;
  unsigned v = 0;
  int got = 0;
  for (char c : text) {
    if (c == ' ') continue;
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    if (++got == 2) {
      n.b[n.len++] = static_cast<lnxnum_t>(v);
      v = 0;
      got = 0;
    }
  }
  return n;
}

// The bytes as "C1 02".
inline std::string hex_of(const lnxnum_t* p, size_t len) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", p[i]);
    s += buf;
  }
  return s;
}
inline std::string hex_of(const Num& n) { return hex_of(n.b, n.len); }

// A number parsed from plain text; the whole text must be numeric.
inline Num num(const std::string& text) {
  Num n;
  int32_t used = -1;
  lnxcpn(reinterpret_cast<const uint8_t*>(text.data()), text.size(), n.b, &n.len, 0, 0, 0, 0,
         &used, nullptr);
  EXPECT_EQ(used, static_cast<int32_t>(text.size())) << "not a number: " << text;
  return n;
}

// Plain digits d[0..n) (values 0..99) at base-100 exponent e with a sign,
// encoded as stored: a short negative number ends with the terminator.
inline Num encode(bool neg, int e, const int* d, int n) {
  Num s;
  s.b[s.len++] = static_cast<lnxnum_t>(neg ? 62 - e : 193 + e);
  for (int i = 0; i < n; ++i) s.b[s.len++] = static_cast<lnxnum_t>(neg ? 101 - d[i] : d[i] + 1);
  if (neg && s.len <= LNXQ_MAXDIGITS) s.b[s.len++] = LNXQ_TERMINATOR;
  return s;
}

// Positive and negative infinity.
inline Num pos_inf() { return hex("FF 65"); }
inline Num neg_inf() { return hex("00"); }

// Printed in a field of 45 characters, blanks removed: for messages.
inline std::string text_of(const Num& n) {
  uint8_t buf[45];
  lnxnuc(n.b, n.len, buf, 45, nullptr);
  std::string s(reinterpret_cast<char*>(buf), 45);
  return s.substr(s.find_first_not_of(' '));
}

}  // namespace numtest

#endif
