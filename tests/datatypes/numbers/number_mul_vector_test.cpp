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

using numtest::Num;

struct Random : numtest::RandomNumbers {
  // A factor that makes a product of x end in a half or gain a leading
  // digit: 2, 5, 50, 0.5, 0.02, 99, 1.01, one unit past 1 at the 20th
  // digit, one unit below 1 in 20 digits of 99.
  Num special(int e) {
    static const char* const kFactors[] = {
        "C1 03", "C1 06", "C1 33", "C0 33", "C0 03", "C1 64", "C1 02 02",
        "C1 02 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 02",
        "C0 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64"};
    Num s = numtest::hex(kFactors[below(9)]);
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
bool same_result(const Num& x, const Num& y, int where, bool* failed) {
  const lnxqin ys{y.b, y.len};
  return numtest::same_output(
      x, where,
      [&](lnxqin a, lnxnum_t* out, uint32_t* outl) { return lnxqMulVector(a, ys, out, outl); },
      [&](lnxqin a, lnxnum_t* out, uint32_t* outl) { lnxqMulWords(a, ys, out, outl); },
      "mul " + hex_of(x.b, x.len) + " , " + hex_of(y.b, y.len), failed);
}

// lnxmul, whichever routine it takes, gives the word routine's bytes.
bool same_as_lnxmul(const Num& x, const Num& y) {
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
  Random r;
  r.rng.seed(0x6d756c746970);
  r.styles = 6;
  int failures = 0;
  int taken = 0;
  constexpr int kPairs = 200000;
  for (int i = 0; i < kPairs && failures < 10; ++i) {
    const Num x = r.number(r.exponent());
    Num y;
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
      const Num x = numtest::hex(a);
      const Num y = numtest::hex(b);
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
  for (const numtest::OperandPair& c : numtest::kVectorDeclines) {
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
