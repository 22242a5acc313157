// Mathematical functions: special values, domain rules and exact cases.
// Random arguments against a decimal reference are in
// number_reference_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/utils/small_utils.h"
#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/number_test_util.h"

using numtest::hex;
using numtest::hex_of;
using numtest::num;
using numtest::Num;

namespace {

// Library constants hold their length in the first byte and the digits after it. This splits them
// into the separate pointer and length that Num uses.
Num constant(const lnxnum_t* c) {
  Num n;
  n.len = c[0];
  std::memcpy(n.b, c + 1, n.len);
  return n;
}

// A length of 0 tells the library to take the length from the first byte of the operand. Dividing
// with the library gives the expected value the same rounding as a result, so the bytes can be
// compared.
Num half_pi() {
  Num out;
  lnxdiv(lnxqpi, 0, lnxqtwo, 0, out.b, &out.len);
  return out;
}

Num tra(const Num& x, unsigned f) {
  Num out;
  lnxqtra(x.b, x.len, out.b, &out.len, f);
  return out;
}

TEST(NumberMath, SquareRoot) {
  struct Case {
    Num x;
    Num root;
  };
  // The long case is just below 1e126. The root halves the relative distance, so its digits run on
  // in nines and end in 5. Negative arguments give negative infinity, not an error.
  const Case cases[] = {
      {num("4"), num("2")},
      {num("1e-130"), num("1e-65")},
      {num("2"), num("1.41421356237309504880168872420969807857")},
      {num("0.01"), num("0.1")},
      {num("1522.5604"), num("39.02")},
      {num("9.9999999999999999999999999999999999999e125"),
       num("9.99999999999999999999999999999999999995e62")},
      {num("0"), num("0")},
      {num("-4"), numtest::neg_inf()},
      {numtest::neg_inf(), numtest::neg_inf()},
      {numtest::pos_inf(), numtest::pos_inf()},
  };
  for (const Case& c : cases) {
    Num out;
    lnxsqr(c.x.b, c.x.len, out.b, &out.len);
    EXPECT_EQ(hex_of(out), hex_of(c.root)) << hex_of(c.x);
  }
}

TEST(NumberMath, Logarithms) {
  struct Case {
    Num x;
    Num ln;
  };
  // ln(100) is twice ln(10), so the expected value is a sum of the stored constant and needs no
  // long literal.
  Num two_ln10;
  lnxadd(lnxqln10, 0, lnxqln10, 0, two_ln10.b, &two_ln10.len);
  const Case cases[] = {
      {num("1"), num("0")},
      {num("100"), two_ln10},
      {num("0"), numtest::neg_inf()},
      {num("-1"), numtest::neg_inf()},
      {numtest::neg_inf(), numtest::neg_inf()},
      {numtest::pos_inf(), numtest::pos_inf()},
  };
  for (const Case& c : cases) {
    Num out;
    lnxln(c.x.b, c.x.len, out.b, &out.len);
    EXPECT_EQ(hex_of(out), hex_of(c.ln)) << hex_of(c.x);
  }
  Num out;
  const Num ten = num("10");
  const Num hundred = num("100");
  // The base comes first: this is the logarithm of 100 to base 10.
  lnxlog(ten.b, ten.len, hundred.b, hundred.len, out.b, &out.len);
  EXPECT_EQ(hex_of(out), hex_of(num("2")));
  for (const Num& base : {num("0"), num("-2")}) {
    lnxlog(base.b, base.len, hundred.b, hundred.len, out.b, &out.len);
    // The single byte 00 is negative infinity, the answer for a base that is zero or negative.
    EXPECT_EQ(hex_of(out), "00");
  }
}

TEST(NumberMath, GeneralPower) {
  struct Case {
    Num x;
    Num y;
    Num expected;
  };
  Num third;
  // C1 04 encodes 3, as a digit is stored plus one. The quotient is a rounded third, not an
  // integer, so -8 raised to it gives negative infinity and not the cube root -2.
  lnxdiv(lnxqpos1, 0, hex("C1 04").b, 2, third.b, &third.len);
  // A negative base works only with an integer exponent. Zero to a negative power gives 0 here,
  // and zero to the power 0 gives 1.
  const Case cases[] = {
      {num("0"), num("-1"), num("0")},
      {num("0"), num("0"), num("1")},
      {num("0"), num("2.5"), num("0")},
      {num("-8"), third, numtest::neg_inf()},
      {num("-2"), num("3"), num("-8")},
      {num("-2"), num("2"), num("4")},
      {num("4"), num("0.5"), num("2")},
  };
  for (const Case& c : cases) {
    Num out;
    lnxbex(c.x.b, c.x.len, c.y.b, c.y.len, out.b, &out.len);
    // Exact results may come out a few units off in the last digit: compare
    // rounded to 35 significant digits.
    Num r;
    lnxfpr(out.b, out.len, r.b, &r.len, 35);
    EXPECT_EQ(hex_of(r), hex_of(c.expected)) << hex_of(c.x) << " ^ " << hex_of(c.y);
  }
}

TEST(NumberMath, Exponential) {
  EXPECT_EQ(hex_of(tra(num("1"), LNXQEXP)), hex_of(constant(lnxqe)));
  EXPECT_EQ(hex_of(tra(num("0"), LNXQEXP)), hex_of(num("1")));
  EXPECT_EQ(hex_of(tra(num("1000000"), LNXQEXP)), "FF 65");
  EXPECT_EQ(hex_of(tra(num("-1000000"), LNXQEXP)), "80");
  // e^300 is about 1.9e130, above the largest number, and e^-300 is about 5e-131, below the
  // smallest. FF 65 is positive infinity and 80 is zero, so overflow saturates and underflow
  // vanishes.
  EXPECT_EQ(hex_of(tra(num("300"), LNXQEXP)), "FF 65");
  EXPECT_EQ(hex_of(tra(num("-300"), LNXQEXP)), "80");
  EXPECT_EQ(hex_of(tra(numtest::pos_inf(), LNXQEXP)), "FF 65");
  EXPECT_EQ(hex_of(tra(numtest::neg_inf(), LNXQEXP)), "80");
}

TEST(NumberMath, CircularAndHyperbolicFunctions) {
  struct Case {
    Num x;
    unsigned function;
    Num expected;
  };
  // At 1000 the exponential itself is already beyond the range, so cosh and sinh become infinite
  // with the proper sign.
  const Case cases[] = {
      {num("0"), LNXQSIN, num("0")},
      {num("0"), LNXQCOS, num("1")},
      {num("0"), LNXQTAN, num("0")},
      {num("0"), LNXQSINH, num("0")},
      {num("0"), LNXQCOSH, num("1")},
      {num("0"), LNXQTANH, num("0")},
      // The sums overflow, the quotient is still one in magnitude.
      {num("1000"), LNXQTANH, num("1")},
      {num("-1000"), LNXQTANH, num("-1")},
      {num("1000"), LNXQCOSH, numtest::pos_inf()},
      {num("-1000"), LNXQSINH, numtest::neg_inf()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_of(tra(c.x, c.function)), hex_of(c.expected))
        << hex_of(c.x) << " function " << c.function;
  }
  // Results of the circular functions stay within [-1, 1] for any argument.
  for (const Num& x : {num("1e125"), num("-7.77e60"), numtest::pos_inf()}) {
    for (unsigned f : {LNXQSIN, LNXQCOS}) {
      const Num r = tra(x, f);
      // Adding 1 skips the length byte of the constant. One takes two bytes, while minus one takes
      // three because a short negative number ends with a terminator.
      EXPECT_LE(lmxcmp(r.b, r.len, lnxqpos1 + 1, 2), 0);
      EXPECT_GE(lmxcmp(r.b, r.len, lnxqneg1 + 1, 3), 0);
    }
  }
}

TEST(NumberMath, InverseFunctions) {
  Num out;
  const Num one = num("1");
  ASSERT_EQ(lnxqtri(one.b, one.len, out.b, &out.len, LNXQASIN), 0);
  EXPECT_EQ(hex_of(out), hex_of(half_pi()));
  ASSERT_EQ(lnxqtri(one.b, one.len, out.b, &out.len, LNXQACOS), 0);
  EXPECT_EQ(hex_of(out), "80");
  const Num minus_one = num("-1");
  ASSERT_EQ(lnxqtri(minus_one.b, minus_one.len, out.b, &out.len, LNXQACOS), 0);
  EXPECT_EQ(hex_of(out), hex_of(constant(lnxqpi)));
  const Num beyond = num("1.0000000001");
  // The preset length shows that a refused argument leaves the output length as it was. Arctangent
  // has no such limit and accepts the same argument.
  out.len = 99;
  EXPECT_EQ(lnxqtri(beyond.b, beyond.len, out.b, &out.len, LNXQASIN), -1);
  EXPECT_EQ(lnxqtri(beyond.b, beyond.len, out.b, &out.len, LNXQACOS), -1);
  EXPECT_EQ(out.len, 99u);
  ASSERT_EQ(lnxqtri(beyond.b, beyond.len, out.b, &out.len, LNXQATAN), 0);
  const Num pinf = numtest::pos_inf();
  ASSERT_EQ(lnxqtri(pinf.b, pinf.len, out.b, &out.len, LNXQATAN), 0);
  EXPECT_EQ(hex_of(out), hex_of(half_pi()));
  const Num ninf = numtest::neg_inf();
  ASSERT_EQ(lnxqtri(ninf.b, ninf.len, out.b, &out.len, LNXQATAN), 0);
  // The lower limit is made by negating the upper one, so both must agree in every digit.
  Num neg_half_pi;
  const Num hp = half_pi();
  lnxneg(hp.b, hp.len, neg_half_pi.b, &neg_half_pi.len);
  EXPECT_EQ(hex_of(out), hex_of(neg_half_pi));
  // Below 100^-9 arcsine is the argument itself.
  const Num tiny = num("-1.234e-19");
  ASSERT_EQ(lnxqtri(tiny.b, tiny.len, out.b, &out.len, LNXQASIN), 0);
  EXPECT_EQ(hex_of(out), hex_of(tiny));
}

TEST(NumberMath, TwoArgumentArctangent) {
  Num out;
  const Num zero = num("0");
  out.len = 99;
  // The angle of the origin is undefined: the call returns -1 and leaves the length alone.
  EXPECT_EQ(lnxatn2(zero.b, zero.len, zero.b, zero.len, out.b, &out.len), -1);
  EXPECT_EQ(out.len, 99u);
  const Num one = num("1");
  const Num minus_one = num("-1");
  // The first argument is y and the second x. (1, 0) gives half pi, (0, -1) gives pi and (0, 1)
  // gives zero, so swapped arguments would show.
  ASSERT_EQ(lnxatn2(one.b, one.len, zero.b, zero.len, out.b, &out.len), 0);
  EXPECT_EQ(hex_of(out), hex_of(half_pi()));
  ASSERT_EQ(lnxatn2(zero.b, zero.len, minus_one.b, minus_one.len, out.b, &out.len), 0);
  EXPECT_EQ(hex_of(out), hex_of(constant(lnxqpi)));
  ASSERT_EQ(lnxatn2(zero.b, zero.len, one.b, one.len, out.b, &out.len), 0);
  EXPECT_EQ(hex_of(out), "80");
}

// Repeating the same seed must continue the sequence, hence a1 and a2 differ, while passing
// another seed in between makes 7 start over. The child reports through its exit status, because
// expectations that fail there would not reach the parent.
TEST(NumberMath, RandomSeedIsRemembered) {
  // The remembered seed and the generator are process-wide: run in a child.
  EXPECT_EXIT(
      {
        int32_t seed = 7;
        const int a1 = slrandom(&seed);
        const int a2 = slrandom(&seed);
        seed = 8;
        (void)slrandom(&seed);
        seed = 7;
        const int b1 = slrandom(&seed);  // reseeded: the sequence restarts
        const int b2 = slrandom(&seed);
        std::exit(a1 == b1 && a2 == b2 && a1 != a2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
