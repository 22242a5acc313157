// Helpers for the number tests: numbers written as hex bytes or as text,
// and their hex form for comparisons and failure messages.
#ifndef MORVEX_TESTS_DATATYPES_NUMBER_TEST_UTIL_H
#define MORVEX_TESTS_DATATYPES_NUMBER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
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

// Seeded random numbers for the comparisons of the vector arithmetic with
// the word routines, weighted towards the digits that carry and round.
struct RandomNumbers {
  std::mt19937_64 rng;
  // Styles of digits number() draws from: 5, or 6 with the sixth.
  int styles = 5;

  int below(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }

  // 1..20 digits of one style at base-100 exponent e, either sign: any,
  // all 99 (carries through the whole mantissa), mostly 0, leaning to 99,
  // 50, 49 and 0, or (the sixth) 99 but the last (products just below a
  // power of 100).
  Num number(int e) {
    const int n = below(3) == 0 ? LNXQ_MAXDIGITS : 1 + below(LNXQ_MAXDIGITS);
    const int style = below(styles);
    int d[LNXQ_MAXDIGITS];
    for (int i = 0; i < n; ++i) {
      switch (style) {
        case 0: d[i] = 99; break;
        case 1: d[i] = below(4) == 0 ? below(100) : 0; break;
        case 2: {
          static const int kLean[] = {99, 99, 50, 49, 0, 1};
          d[i] = below(2) == 0 ? kLean[below(6)] : below(100);
          break;
        }
        case 5: d[i] = i + 1 < n ? 99 : below(100); break;
        default: d[i] = below(100); break;
      }
    }
    if (d[0] == 0) d[0] = 1 + below(99);
    return encode(below(2) == 0, e, d, n);
  }
};

// Runs a vector routine and the word routine it stands in for on x (the
// other operands are theirs) with the output in the same place: 0 a fresh
// buffer with a length, 1 a fresh buffer with a length byte, 2 over x (x
// then given in the (pointer, length) form). Each is called as
// f(lnxqin x, lnxnum_t* out, uint32_t* outl); the vector routine returns
// whether it took x. Returns that; on a difference adds a failure, the
// operation described by what, and sets *failed.
template <typename Vector, typename Words>
bool same_output(const Num& x, int where, Vector vector, Words words, const std::string& what,
                 bool* failed) {
  lnxnum_t got[LNXQ_BUFLEN + 2];
  lnxnum_t want[LNXQ_BUFLEN + 2];
  uint32_t got_len = 0xFFFFFFFF;
  uint32_t want_len = 0xFFFFFFFF;
  Num gx = x;
  Num wx = x;
  std::memset(got, 0xAB, sizeof got);
  std::memset(want, 0xAB, sizeof want);
  lnxnum_t* got_out = where == 2 ? gx.b : got;
  lnxnum_t* want_out = where == 2 ? wx.b : want;
  uint32_t* got_l = where == 1 ? nullptr : &got_len;
  uint32_t* want_l = where == 1 ? nullptr : &want_len;
  if (!vector(lnxqin{gx.b, gx.len}, got_out, got_l)) return false;
  words(lnxqin{wx.b, wx.len}, want_out, want_l);
  if (where == 2) {
    std::memcpy(got, gx.b, sizeof gx.b);
    std::memcpy(want, wx.b, sizeof wx.b);
  }
  if (got_len != want_len || std::memcmp(got, want, sizeof got) != 0) {
    ADD_FAILURE() << what << " (output " << where << "): want " << hex_of(want, sizeof want)
                  << " len " << want_len << ", got " << hex_of(got, sizeof got) << " len "
                  << got_len;
    *failed = true;
  }
  return true;
}

// Pairs of operands that the vector arithmetic leaves to the word
// routines: a zero, an infinity or a digitless operand, a damaged one.
struct OperandPair {
  const char* x;
  const char* y;
};
inline constexpr OperandPair kVectorDeclines[] = {
    {"80", "C1 02"},          // zero
    {"C1 02", "80"},          //
    {"FF 65", "C1 02"},       // positive infinity
    {"C1 02", "00"},          // negative infinity
    {"C1", "C1 02"},          // no digits
    {"3E 66", "C1 02"},       // a terminator alone
    {"C1 01 05", "C1 02"},    // zero first digit
    {"3E 65 05", "C1 02"},    //
    {"C1 02", "3E 65 05"},    //
    {"C1 02 66", "C1 02"},    // digit byte above the encoding
    {"C1 02 00", "C1 02"},    // below it
    {"C1 02", "C1 02 00"},    //
    {"3E 02 01 66", "C1 02"}, // a negative digit byte below its encoding
    {"C1 02", "3E 02 67"},    // above it
    {"3E 66 02 66", "C1 02"}, // a terminator before the last byte
};

}  // namespace numtest

#endif
