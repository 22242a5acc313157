// The vector addition (number_add_vector.cpp) against the word routine it
// stands in for, byte for byte: many seeded random pairs of every length,
// sign and exponent distance, weighted towards carries through nines,
// cancellation and halves on the 21st digit, in both output forms and over
// an input; then the cases it must leave to the word routine, for which it
// writes nothing. (lnxadd and lnxsub, which take the vector path where the
// processor has it, are compared with the old table routines in
// number_arith_corpus_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "datatypes/number_test_util.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_words.h"

namespace add_vector_test {

using numtest::hex_of;
using numtest::Num;

struct Random {
  std::mt19937_64 rng;
  int below(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }

  // Digits of one style: any, all 99 (carries through the whole
  // mantissa), mostly 0, or leaning to 99, 50, 49 and 0.
  Num number(int e) {
    const int n = below(3) == 0 ? LNXQ_MAXDIGITS : 1 + below(LNXQ_MAXDIGITS);
    const int style = below(5);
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
        default: d[i] = below(100); break;
      }
    }
    if (d[0] == 0) d[0] = 1 + below(99);
    return numtest::encode(below(2) == 0, e, d, n);
  }

  int exponent() {
    switch (below(5)) {
      case 0: return LNXQ_MINEXP + below(3);
      case 1: return LNXQ_MAXEXP - below(3);
      default: return LNXQ_MINEXP + below(LNXQ_MAXEXP - LNXQ_MINEXP + 1);
    }
  }
};

// Runs the vector routine and the word routine on x and y with the output
// in the same place: 0 a fresh buffer with a length, 1 a fresh buffer with
// a length byte, 2 over x (x then given in the (pointer, length) form).
// Returns whether the vector routine took the pair; on a difference adds a
// failure and returns through *failed.
bool same_result(const Num& x, const Num& y, bool subtract, int where, bool* failed) {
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
  const lnxqin ys{y.b, y.len};
  if (!lnxqAddVector(lnxqin{gx.b, gx.len}, ys, subtract, got_out, got_l)) return false;
  lnxqAddWords(lnxqin{wx.b, wx.len}, ys, subtract, want_out, want_l);
  if (where == 2) {
    std::memcpy(got, gx.b, sizeof gx.b);
    std::memcpy(want, wx.b, sizeof wx.b);
  }
  if (got_len != want_len || std::memcmp(got, want, sizeof got) != 0) {
    ADD_FAILURE() << (subtract ? "sub " : "add ") << hex_of(x.b, x.len) << " , "
                  << hex_of(y.b, y.len) << " (output " << where << "): want "
                  << hex_of(want, sizeof want) << " len " << want_len << ", got "
                  << hex_of(got, sizeof got) << " len " << got_len;
    *failed = true;
  }
  return true;
}

TEST(NumberAddVector, MatchesTheWordRoutineOnManyOperands) {
  if (!lnxqAddVectorReady()) GTEST_SKIP() << "the processor lacks AVX-512 BW, VL and VBMI";
  Random r{std::mt19937_64(0x766563746f72)};
  int failures = 0;
  int taken = 0;
  constexpr int kPairs = 200000;
  for (int i = 0; i < kPairs && failures < 10; ++i) {
    const int ex = r.exponent();
    // Mostly within 22 places of each other (the vector routine declines
    // more than 20), sometimes anywhere.
    int ey = r.below(4) == 0 ? r.exponent() : ex - 22 + r.below(45);
    if (ey < LNXQ_MINEXP || ey > LNXQ_MAXEXP) ey = ex;
    const Num x = r.number(ex);
    Num y = r.number(ey);
    if (r.below(8) == 0) {
      // The same digits, or x itself: cancellation to zero or a long borrow.
      y = x;
      if (r.below(2) == 0 && y.len > 2) {
        const size_t at = 1 + static_cast<size_t>(r.below(static_cast<int>(y.len) - 1));
        const bool neg = (y.b[0] & 0x80) == 0;
        if (y.b[at] != LNXQ_TERMINATOR) y.b[at] = static_cast<lnxnum_t>(neg ? 101 - r.below(100) : 1 + r.below(100));
        if (y.b[1] == (neg ? 101 : 1)) y.b[1] = static_cast<lnxnum_t>(neg ? 100 : 2);
      }
    }
    bool failed = false;
    if (same_result(x, y, r.below(2) == 0, r.below(3), &failed)) ++taken;
    if (failed) ++failures;
  }
  EXPECT_EQ(failures, 0);
  // Every pair within 20 places is the vector routine's.
  EXPECT_GT(taken, kPairs / 2);
}

// Carries through every digit, at the largest exponent into infinity;
// results that fall below the smallest exponent; halves on the 21st digit;
// cancellation; negative results of 19 and 20 digits (terminator or none).
TEST(NumberAddVector, MatchesTheWordRoutineOnEdgeCases) {
  if (!lnxqAddVectorReady()) GTEST_SKIP() << "the processor lacks AVX-512 BW, VL and VBMI";
  const char* const values[] = {
      "C1 02", "3E 64 66", "C1 33", "3E 34 66", "C1 32", "AD 33", "AD 32", "52 33 66", "52 34 66",
      "FF 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
      "00 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02",
      "80 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
      "7F 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02",
      "C1 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
      "3E 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02",
      "C1 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
      "3E 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 66",
      "AE 33", "A9 02", "AA 33", "80 02 02", "81 02", "E0 02", "FF 02", "00 64 66",
      "C1 02 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 02",
      "3E 64 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 64"};
  int failures = 0;
  for (const char* a : values) {
    const Num x = numtest::hex(a);
    for (const char* b : values) {
      const Num y = numtest::hex(b);
      for (int sub = 0; sub < 2; ++sub) {
        for (int where = 0; where < 3; ++where) {
          bool failed = false;
          same_result(x, y, sub != 0, where, &failed);
          if (failed) ++failures;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The cases left to the word routine: nothing is written.
TEST(NumberAddVector, LeavesZeroInfinityDamagedAndDistantOperandsAlone) {
  if (!lnxqAddVectorReady()) GTEST_SKIP() << "the processor lacks AVX-512 BW, VL and VBMI";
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
      {"3E 65 05", "C1 02"},    //
      {"C1 02 66", "C1 02"},    // digit byte above the encoding
      {"C1 02 00", "C1 02"},    // below it
      {"3E 02 01 66", "C1 02"}, // a negative digit byte below its encoding
      {"D6 02", "C1 02"},       // 21 places apart
      {"C1 02", "D6 02"},
  };
  for (const Case& c : cases) {
    for (int sub = 0; sub < 2; ++sub) {
      const numtest::Num x = numtest::hex(c.x);
      const numtest::Num y = numtest::hex(c.y);
      lnxnum_t out[LNXQ_BUFLEN];
      std::memset(out, 0xAB, sizeof out);
      uint32_t len = 0xFFFFFFFF;
      EXPECT_FALSE(lnxqAddVector(lnxqin{x.b, x.len}, lnxqin{y.b, y.len}, sub != 0, out, &len))
          << c.x << " , " << c.y;
      EXPECT_EQ(len, 0xFFFFFFFFu);
      EXPECT_EQ(out[0], 0xAB);
    }
  }
}

}  // namespace add_vector_test
