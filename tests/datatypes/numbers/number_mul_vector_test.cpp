// The vector multiplication (number_mul_vector.cpp) against the word
// routine it stands in for, byte for byte: many seeded random pairs of every
// length, sign and exponent, weighted towards products that round on a half,
// carry through digits of 99, gain a leading digit or reach the ends of the
// exponent range, in both output forms and over an input; then the cases
// it must leave to the word routine, for which it writes nothing. (lnxmul,
// which takes the vector path where the processor has it, is compared with
// the old table routine in number_arith_corpus_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "datatypes/number_test_util.h"
#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_words.h"

namespace mul_vector_test {

using numtest::hex_of;

struct Stored {
  lnxnum_t b[LNXQ_BUFLEN + 1];
  size_t len;
};

Stored encode(bool neg, int e, const int* d, int n) {
  Stored s{};
  s.b[0] = static_cast<lnxnum_t>(neg ? 62 - e : 193 + e);
  s.len = 1;
  for (int i = 0; i < n; ++i) s.b[s.len++] = static_cast<lnxnum_t>(neg ? 101 - d[i] : d[i] + 1);
  if (neg && s.len <= LNXQ_MAXDIGITS) s.b[s.len++] = LNXQ_TERMINATOR;
  return s;
}

Stored from_hex(const char* text) {
  const numtest::Num n = numtest::hex(text);
  Stored s{};
  std::memcpy(s.b, n.b, n.len);
  s.len = n.len;
  return s;
}

struct Random {
  std::mt19937_64 rng;
  int below(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }

  // Digits of one style: any, all 99, 99 but the last (products just
  // below a power of 100), mostly 0, or leaning to 99, 50, 49 and 0.
  Stored number(int e) {
    const int n = below(3) == 0 ? LNXQ_MAXDIGITS : 1 + below(LNXQ_MAXDIGITS);
    const int style = below(6);
    int d[LNXQ_MAXDIGITS];
    for (int i = 0; i < n; ++i) {
      switch (style) {
        case 0: d[i] = 99; break;
        case 1: d[i] = i + 1 < n ? 99 : below(100); break;
        case 2: d[i] = below(4) == 0 ? below(100) : 0; break;
        case 3: {
          static const int kLean[] = {99, 99, 50, 49, 0, 1};
          d[i] = below(2) == 0 ? kLean[below(6)] : below(100);
          break;
        }
        default: d[i] = below(100); break;
      }
    }
    if (d[0] == 0) d[0] = 1 + below(99);
    return encode(below(2) == 0, e, d, n);
  }

  // A factor that makes a product of x end in a half or gain a leading
  // digit: 2, 5, 50, 0.5, 0.02, 99, 1.01, one unit past 1 at the 20th
  // digit, one unit below 1 in 20 digits of 99.
  Stored special(int e) {
    static const char* const kFactors[] = {
        "C1 03", "C1 06", "C1 33", "C0 33", "C0 03", "C1 64", "C1 02 02",
        "C1 02 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 02",
        "C0 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64"};
    Stored s = from_hex(kFactors[below(9)]);
    s.b[0] = static_cast<lnxnum_t>(s.b[0] + e);
    if (below(2) == 0) {
      // Negated: exponent byte and digits mirrored, terminator if short.
      s.b[0] = static_cast<lnxnum_t>(255 - s.b[0]);
      for (size_t i = 1; i < s.len; ++i) s.b[i] = static_cast<lnxnum_t>(102 - s.b[i]);
      if (s.len <= LNXQ_MAXDIGITS) s.b[s.len++] = LNXQ_TERMINATOR;
    }
    return s;
  }

  int exponent() {
    switch (below(6)) {
      case 0: return LNXQ_MINEXP + below(3);
      case 1: return LNXQ_MAXEXP - below(3);
      case 2: return -33 + below(3);  // products at the smallest exponent
      case 3: return 30 + below(3);   // and at the largest
      default: return -10 + below(21);
    }
  }
};

// Runs the vector routine and the word routine on x and y with the output
// in the same place: 0 a fresh buffer with a length, 1 a fresh buffer with
// a length byte, 2 over x (x then given in the (pointer, length) form).
// Returns whether the vector routine took the pair; on a difference adds a
// failure and returns through *failed.
bool same_result(const Stored& x, const Stored& y, int where, bool* failed) {
  lnxnum_t got[LNXQ_BUFLEN + 2];
  lnxnum_t want[LNXQ_BUFLEN + 2];
  uint32_t got_len = 0xFFFFFFFF;
  uint32_t want_len = 0xFFFFFFFF;
  Stored gx = x;
  Stored wx = x;
  std::memset(got, 0xAB, sizeof got);
  std::memset(want, 0xAB, sizeof want);
  lnxnum_t* got_out = where == 2 ? gx.b : got;
  lnxnum_t* want_out = where == 2 ? wx.b : want;
  uint32_t* got_l = where == 1 ? nullptr : &got_len;
  uint32_t* want_l = where == 1 ? nullptr : &want_len;
  const lnxqin ys{y.b, y.len};
  if (!lnxqMulVector(lnxqin{gx.b, gx.len}, ys, got_out, got_l)) return false;
  lnxqMulWords(lnxqin{wx.b, wx.len}, ys, want_out, want_l);
  if (where == 2) {
    std::memcpy(got, gx.b, sizeof gx.b);
    std::memcpy(want, wx.b, sizeof wx.b);
  }
  if (got_len != want_len || std::memcmp(got, want, sizeof got) != 0) {
    ADD_FAILURE() << "mul " << hex_of(x.b, x.len) << " , " << hex_of(y.b, y.len) << " (output "
                  << where << "): want " << hex_of(want, sizeof want) << " len " << want_len
                  << ", got " << hex_of(got, sizeof got) << " len " << got_len;
    *failed = true;
  }
  return true;
}

// lnxmul, whichever routine it takes, gives the word routine's bytes.
bool same_as_lnxmul(const Stored& x, const Stored& y) {
  numtest::Num got;
  numtest::Num want;
  lnxmul(x.b, x.len, y.b, y.len, got.b, &got.len);
  lnxqMulWords(lnxqin{x.b, x.len}, lnxqin{y.b, y.len}, want.b, &want.len);
  if (got.len == want.len && std::memcmp(got.b, want.b, want.len) == 0) return true;
  ADD_FAILURE() << "lnxmul " << hex_of(x.b, x.len) << " , " << hex_of(y.b, y.len) << ": want "
                << hex_of(want) << ", got " << hex_of(got);
  return false;
}

TEST(NumberMulVector, MatchesTheWordRoutineOnManyOperands) {
  if (!lnxqMulVectorReady()) GTEST_SKIP() << "the processor lacks AVX-512 BW, VL, VBMI and IFMA";
  Random r{std::mt19937_64(0x6d756c746970)};
  int failures = 0;
  int taken = 0;
  constexpr int kPairs = 200000;
  for (int i = 0; i < kPairs && failures < 10; ++i) {
    const Stored x = r.number(r.exponent());
    Stored y;
    switch (r.below(8)) {
      case 0: y = r.special(r.below(5) - 2); break;
      case 1: y = x; break;  // squares
      default: y = r.number(r.exponent()); break;
    }
    bool failed = false;
    if (same_result(x, y, r.below(3), &failed)) ++taken;
    if (!same_as_lnxmul(x, y)) failed = true;
    if (failed) ++failures;
  }
  EXPECT_EQ(failures, 0);
  // Every operand is clean: only the products whose rounding runs through
  // twenty digits of 99, or whose carries make the first limb four digits
  // long against its leading column, are left to the word routine (a few
  // hundred here, among the runs of 99).
  EXPECT_GT(taken, kPairs * 99 / 100);
}

// Rounding on a half and through twenty digits of 99 into a new leading
// digit, at the largest exponent into infinity; products below the smallest
// exponent; one-digit operands; negative results of 19 and 20 digits
// (terminator or none).
TEST(NumberMulVector, MatchesTheWordRoutineOnEdgeCases) {
  if (!lnxqMulVectorReady()) GTEST_SKIP() << "the processor lacks AVX-512 BW, VL, VBMI and IFMA";
  const char* const values[] = {
      "C1 02", "3E 64 66", "C1 03", "C1 33", "C0 33", "3F 33 66", "C1 64", "C1 0B",
      "FF 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
      "00 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02",
      "80 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
      "C1 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
      "3E 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02",
      "C1 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
      "C1 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 34",
      "C1 02 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 02",
      "C1 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A",
      "3E 64 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 64",
      "E0 02", "FF 02", "81 02", "A0 0E 2B 4A", "5D 33 66"};
  int failures = 0;
  for (const char* a : values) {
    for (const char* b : values) {
      const Stored x = from_hex(a);
      const Stored y = from_hex(b);
      for (int where = 0; where < 3; ++where) {
        bool failed = false;
        same_result(x, y, where, &failed);
        if (failed) ++failures;
      }
      if (!same_as_lnxmul(x, y)) ++failures;
    }
  }
  EXPECT_EQ(failures, 0);
}

// The cases left to the word routine: nothing is written.
TEST(NumberMulVector, LeavesZeroInfinityAndDamagedOperandsAlone) {
  if (!lnxqMulVectorReady()) GTEST_SKIP() << "the processor lacks AVX-512 BW, VL, VBMI and IFMA";
  struct Case {
    const char* x;
    const char* y;
  };
  const Case cases[] = {
      {"80", "C1 02"},          // zero
      {"C1 02", "80"},          //
      {"FF 65", "C1 02"},       // positive infinity
      {"C1 02", "00"},          // negative infinity
      {"C1", "C1 02"},          // no digits
      {"3E 66", "C1 02"},       // a terminator alone
      {"C1 01 05", "C1 02"},    // zero first digit
      {"C1 02", "3E 65 05"},    //
      {"C1 02 66", "C1 02"},    // digit byte above the encoding
      {"C1 02", "C1 02 00"},    // below it
      {"3E 02 01 66", "C1 02"}, // a negative digit byte below its encoding
      {"C1 02", "3E 02 67"},    // above it
      {"3E 66 02 66", "C1 02"}, // a terminator before the last byte
  };
  for (const Case& c : cases) {
    const numtest::Num x = numtest::hex(c.x);
    const numtest::Num y = numtest::hex(c.y);
    lnxnum_t out[LNXQ_BUFLEN];
    std::memset(out, 0xAB, sizeof out);
    uint32_t len = 0xFFFFFFFF;
    EXPECT_FALSE(lnxqMulVector(lnxqin{x.b, x.len}, lnxqin{y.b, y.len}, out, &len))
        << c.x << " , " << c.y;
    EXPECT_EQ(len, 0xFFFFFFFFu);
    EXPECT_EQ(out[0], 0xAB);
  }
}

}  // namespace mul_vector_test
