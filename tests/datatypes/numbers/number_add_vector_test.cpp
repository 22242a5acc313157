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
#include <iterator>
#include <random>
#include <vector>

#include "datatypes/number_test_util.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_words.h"

namespace add_vector_test {

using numtest::hex_of;
using numtest::Num;

struct Random : numtest::RandomNumbers {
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
  const lnxqin ys{y.b, y.len};
  return numtest::same_output(
      x, where,
      [&](lnxqin a, lnxnum_t* out, uint32_t* outl) {
        return lnxqAddVector(a, ys, subtract, out, outl);
      },
      [&](lnxqin a, lnxnum_t* out, uint32_t* outl) { lnxqAddWords(a, ys, subtract, out, outl); },
      (subtract ? "sub " : "add ") + hex_of(x.b, x.len) + " , " + hex_of(y.b, y.len), failed);
}

TEST(NumberAddVector, MatchesTheWordRoutineOnManyOperands) {
  if (!lnxqAddVectorReady()) GTEST_SKIP() << "the processor lacks AVX-512 BW, VL and VBMI";
  Random r;
  r.rng.seed(0x766563746f72);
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
  // Beside those of every vector routine, operands more than 20 places
  // apart.
  std::vector<numtest::OperandPair> cases(std::begin(numtest::kVectorDeclines),
                                          std::end(numtest::kVectorDeclines));
  cases.push_back({"D6 02", "C1 02"});
  cases.push_back({"C1 02", "D6 02"});
  for (const numtest::OperandPair& c : cases) {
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
