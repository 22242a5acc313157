// Arithmetic on numbers: the cases the format's rounding and range rules
// single out. Random operands against a decimal reference are in
// number_reference_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/number_test_util.h"

using numtest::hex;
using numtest::hex_of;
using numtest::num;
using numtest::Num;

namespace {

using BinaryOp = void (*)(const lnxnum_t*, size_t, const lnxnum_t*, size_t, lnxnum_t*, uint32_t*);

// Passes a real length pointer, so the result comes back in the (buffer, length) form. The inputs
// are const and the output is a fresh Num, so the operands stay intact for the failure messages.
Num apply(BinaryOp op, const Num& x, const Num& y) {
  Num out;
  op(x.b, x.len, y.b, y.len, out.b, &out.len);
  return out;
}

// The leading 9.9 at e125 is the base-100 digit 99 at exponent 62, whose exponent byte is 193 + 62
// = FF, the highest there is. Doubling it carries into exponent 63, which has no byte, so the sum
// must become infinity; kMin mirrors this with exponent byte 62 - 62 = 00.
const Num kMax = num("9.9999999999999999999999999999999999999e125");
const Num kMin = num("-9.9999999999999999999999999999999999999e125");

// A mantissa holds 20 base-100 digits, and the 21st decides the rounding: 50 or more rounds up,
// less is dropped. For 1 the last place kept is 1e-38, so 5e-39 is a 21st digit of 50 and raises
// it, while 4.9e-39 is a 49 and vanishes. Subtracting 5e-39 is exact instead, because the result
// starts one place lower and gains a digit at the end.
TEST(NumberArith, AdditionAndSubtraction) {
  struct Case {
    BinaryOp op;
    Num x;
    Num y;
    Num expected;
  };
  // 38 nines are 19 base-100 digits of 99, so adding 1 carries through every one of them and
  // leaves a single digit 1 at the next exponent.
  const std::string nines38(38, '9');
  // 1.01e-130 - 1e-130 leaves 1e-132, which is 100^-66 and one exponent below the smallest, so it
  // becomes zero. With 1e40 the last place kept is 100^1: adding 1 is a 21st digit of 1 and is
  // lost, adding 50 rounds up, and subtracting 1 gives forty nines, which fit exactly. Infinities
  // are not symmetric: adding opposite ones keeps the first operand, but positive infinity minus
  // itself is zero while negative infinity minus itself stays negative infinity.
  const Case cases[] = {
      {lnxadd, num("1"), num("5e-39"), num("1.00000000000000000000000000000000000001")},
      {lnxadd, num("1"), num("4.9e-39"), num("1")},
      {lnxsub, num("1"), num("5e-39"), num("0.999999999999999999999999999999999999995")},
      {lnxsub, num("1.01e-130"), num("1e-130"), num("0")},
      {lnxadd, num(nines38), num("1"), num("1e38")},
      {lnxadd, kMax, kMax, numtest::pos_inf()},
      {lnxadd, kMin, kMin, numtest::neg_inf()},
      {lnxadd, num("-5"), num("5"), num("0")},
      {lnxadd, num("-5"), num("3"), num("-2")},
      {lnxadd, num("3"), num("-5"), num("-2")},
      {lnxsub, num("-3"), num("-5"), num("2")},
      {lnxadd, num("0"), num("-7.5"), num("-7.5")},
      {lnxsub, num("0"), num("-7.5"), num("7.5")},
      {lnxadd, num("-7.5"), num("0"), num("-7.5")},
      {lnxadd, num("123.45"), num("0.55"), num("124")},
      {lnxadd, num("1e40"), num("1"), num("1e40")},  // more than 20 places apart
      {lnxadd, num("1e40"), num("50"), num("1.00000000000000000000000000000000000001e40")},
      {lnxsub, num("1e40"), num("1"), num(std::string(40, '9'))},
      {lnxsub, num("1e42"), num("0.99"), num("1e42")},  // 21 places apart
      {lnxadd, num("-0.01"), num("0.0100000000000000000000000000000000000001"),
       num("1e-40")},
      // Infinities.
      {lnxadd, numtest::pos_inf(), numtest::neg_inf(), numtest::pos_inf()},
      {lnxadd, numtest::neg_inf(), numtest::pos_inf(), numtest::neg_inf()},
      {lnxadd, num("1"), numtest::neg_inf(), numtest::neg_inf()},
      {lnxsub, numtest::pos_inf(), numtest::pos_inf(), num("0")},
      {lnxsub, numtest::neg_inf(), numtest::neg_inf(), numtest::neg_inf()},
      {lnxsub, num("1"), numtest::pos_inf(), numtest::neg_inf()},
      {lnxsub, num("1"), numtest::neg_inf(), numtest::pos_inf()},
  };
  for (const Case& c : cases) {
    // Comparing the stored bytes is stricter than comparing values: a result with a stray trailing
    // zero digit or a missing terminator fails even if it denotes the same number.
    EXPECT_EQ(hex_of(apply(c.op, c.x, c.y)), hex_of(c.expected))
        << (c.op == lnxadd ? "add " : "sub ") << hex_of(c.x) << " , " << hex_of(c.y);
  }
}

// The range can only be judged after the leading digits are combined. 1e-65 is 10 * 100^-33, so
// its square has exponents summing to -66, too small, until 10 * 10 = 100 carries it up to -65,
// giving 1e-130. In the other direction 1e62 / 1e-63 has an exponent difference of 63, too large,
// but 1 / 10 needs a borrow that brings it down to 62.
TEST(NumberArith, MultiplicationAndDivision) {
  struct Case {
    BinaryOp op;
    Num x;
    Num y;
    Num expected;
  };
  // Squaring 1e20 - 1e-18 gives 1e40 - 200 + 1e-36; the last term lies far below the twenty digits
  // and drops out, leaving ...9800. A zero divisor gives an infinity with the sign of the
  // dividend, and 0 / 0 counts as positive. In 2 / 3 the 21st digit is 66, so the last digit kept
  // goes from 66 to 67.
  const Case cases[] = {
      {lnxmul, num("1e63"), num("1e61"), num("1e124")},
      {lnxmul, num("1e62"), num("1e62"), num("1e124")},
      {lnxmul, num("1e63"), num("1e63"), numtest::pos_inf()},
      {lnxmul, num("-1e63"), num("1e63"), numtest::neg_inf()},
      {lnxmul, num("1e-65"), num("1e-65"), num("1e-130")},
      {lnxmul, num("1e-65"), num("1e-66"), num("0")},
      {lnxmul, num("0"), numtest::pos_inf(), num("0")},
      {lnxmul, numtest::neg_inf(), num("-2"), numtest::pos_inf()},
      {lnxmul, num("-1.5"), num("4"), num("-6")},
      {lnxmul, num("99"), num("99"), num("9801")},
      {lnxmul, num("99999999999999999999.999999999999999999"),
       num("99999999999999999999.999999999999999999"),
       num("9999999999999999999999999999999999999800")},
      {lnxdiv, num("1e62"), num("1e-63"), num("1e125")},
      {lnxdiv, num("1e-130"), num("10"), num("0")},
      {lnxdiv, num("1e-64"), num("1e64"), num("1e-128")},
      {lnxdiv, num("2"), num("3"), num("0.6666666666666666666666666666666666666667")},
      {lnxdiv, num("-2"), num("3"), num("-0.6666666666666666666666666666666666666667")},
      {lnxdiv, num("1"), num("0"), numtest::pos_inf()},
      {lnxdiv, num("-1"), num("0"), numtest::neg_inf()},
      {lnxdiv, num("0"), num("0"), numtest::pos_inf()},
      {lnxdiv, num("5"), numtest::pos_inf(), num("0")},
      {lnxdiv, numtest::pos_inf(), num("-5"), numtest::neg_inf()},
      {lnxdiv, num("0"), num("7"), num("0")},
      {lnxdiv, num("1"), num("7"), num("0.1428571428571428571428571428571428571429")},
      {lnxdiv, num("1"), num("98765432109876543210987654321098765432"),
       num("1.01249999988609375000142382812498220215e-38")},
      {lnxdiv, num("123456789"), num("0.001"), num("123456789000")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_of(apply(c.op, c.x, c.y)), hex_of(c.expected))
        << (c.op == lnxmul ? "mul " : "div ") << hex_of(c.x) << " , " << hex_of(c.y);
  }
}

// Products of 38- to 40-digit operands at the edges of the carrying and
// rounding: limbs that overflow once the columns are carried in parallel,
// low columns that end within a unit or two of a limb, twenty digits of 99
// rounded up to a power of ten (with three and with four digits in the
// leading limb), and a 21st digit of exactly 50 or 49. The products were
// worked out with exact decimal arithmetic.
TEST(NumberArith, ProductsCarryAndRoundAtTheLastDigits) {
  // Operands stay as decimal text so that a failure prints the factors as written here; the loop
  // parses them.
  struct Case {
    const char* x;
    const char* y;
    const char* expected;
  };
  // Rounding up to a power of ten ends in two ways. Reaching 1e78 = 100^39 overflows the leading
  // digit 99, so the exponent must rise by one; reaching 1e79 = 10 * 100^39 only turns a leading 9
  // into 10 and the exponent stays.
  const Case cases[] = {
      // a limb past 10^8 - 1 once the columns are carried at once
      {"1180363216669081746304004382923921423913", "847196850832020549496739469880738998284",
       "1e78"},
      {"-3254619153178299481133422374637351373974", "3072556120808942107859107958787587614298",
       "-1e79"},
      // the lowest columns kept ending within a unit or two of 10^8, where the
      // carry from the columns below decides the rounding digit
      {"6470607571273683246398646779124799999999", "-3255393131682948004268970189533599999999",
       "-2106437144534002988860498546815737387139e40"},
      {"354850795312169672701987784882299999999", "577880853439030815858615922169799999999",
       "2050614804385154459157360895976464843094e38"},
      // twenty digits of 99 rounded up: four digits in the leading limb, then three
      {"9481269370284731351881447182760513980748", "1054711095050312939696803789928499046975",
       "1e79"},
      {"-3241570902392515851846590092804929308790", "3084924038718162954764984866099708266748",
       "-1e79"},
      {"1412845326142006900331674225950333572085", "707791561819902084755908466826383856522",
       "1e78"},
      {"-1926781615941476746824070496710913455507", "519000177148448347436179246048564053851",
       "-1e78"},
      // the 21st digit 49 and 50: four digits in the leading limb, then three
      {"1173496995703888662933997964028009481682", "4750942389971553941089548160855638629665",
       "557521662139387117190252163377401427058e40"},
      {"6362233553313810261649883534406533258690", "3753758643383567871365707858448186130116",
       "2388228919197666494210640376191049805793e40"},
      {"326296136486258946338482868885228482704", "1608848186755257679057255900882338986582",
       "524960947531163782470901032051611202528e39"},
      {"200439004191258952554894085402396184395", "1589204972383607201555623566492786257514",
       "3185386621203674118201545332836651878902e38"},
  };
  for (const Case& c : cases) {
    const Num x = num(c.x);
    const Num y = num(c.y);
    EXPECT_EQ(hex_of(apply(lnxmul, x, y)), hex_of(num(c.expected))) << c.x << " * " << c.y;
    // The product must not depend on operand order, so the same expected bytes are checked with
    // the factors exchanged.
    EXPECT_EQ(hex_of(apply(lnxmul, y, x)), hex_of(num(c.expected))) << c.y << " * " << c.x;
  }
}

TEST(NumberArith, RemainderFloorCeiling) {
  struct Case {
    Num x;
    Num y;
    Num expected;
  };
  // The remainder takes the sign of the dividend, as the quotient is cut towards zero: -7 / 3
  // gives -2, and -7 - (-2 * 3) = -1. A zero divisor returns the dividend unchanged. 1e30 leaves 1
  // because 10^6 leaves 1 when divided by 7.
  const Case mods[] = {
      {num("-7"), num("3"), num("-1")},
      {num("7"), num("-3"), num("1")},
      {num("7.5"), num("2"), num("1.5")},
      {num("5"), num("0"), num("5")},
      {num("1e30"), num("7"), num("1")},
  };
  for (const Case& c : mods) {
    EXPECT_EQ(hex_of(apply(lnxmod, c.x, c.y)), hex_of(c.expected)) << hex_of(c.x);
  }
  struct FloorCase {
    Num x;
    Num floor;
    Num ceiling;
  };
  // Any fraction counts, however small: the ceiling of 1e-130 is 1. The ceiling of -0.3 must be
  // the plain zero encoding, with no trace of the sign.
  const FloorCase floors[] = {
      {num("-0.3"), num("-1"), num("0")},
      {num("0.3"), num("0"), num("1")},
      {num("1e-130"), num("0"), num("1")},
      {num("-2"), num("-2"), num("-2")},
      {num("2.5"), num("2"), num("3")},
      {num("0"), num("0"), num("0")},
      {numtest::pos_inf(), numtest::pos_inf(), numtest::pos_inf()},
      {numtest::neg_inf(), numtest::neg_inf(), numtest::neg_inf()},
  };
  for (const FloorCase& c : floors) {
    Num out;
    // The last argument selects the direction: 0 for the floor, 1 for the ceiling.
    lnxflo(c.x.b, c.x.len, out.b, &out.len, 0);
    EXPECT_EQ(hex_of(out), hex_of(c.floor)) << hex_of(c.x);
    lnxflo(c.x.b, c.x.len, out.b, &out.len, 1);
    EXPECT_EQ(hex_of(out), hex_of(c.ceiling)) << hex_of(c.x);
  }
}

TEST(NumberArith, IntegerPowers) {
  struct Case {
    Num x;
    int32_t n;
    Num expected;
  };
  // INT32_MIN has no positive counterpart in int32_t, so an exponent of that value cannot simply
  // be negated; a base of 1 and a base of 2 show the two outcomes, 1 and underflow to zero. The
  // last case is (1 + 1e-19)^1000000 = 1 + 1e-13 + 4.999995e-27 + ..., where the next term, about
  // 1.7e-40, is too small to reach the last digit kept.
  const Case cases[] = {
      {num("0"), 0, num("1")},
      {num("0"), -1, numtest::pos_inf()},
      {num("2"), -1, num("0.5")},
      {num("10"), -66, num("1e-66")},
      {num("2"), 10, num("1024")},
      {num("-3"), 3, num("-27")},
      {num("-3"), 4, num("81")},
      {num("10"), 126, numtest::pos_inf()},
      {num("10"), -131, num("0")},
      {num("1"), INT32_MIN, num("1")},
      {num("2"), INT32_MIN, num("0")},
      // Every product rounded to 20 digits on the way.
      {num("1.0000000000000000001"), 1000000, num("1.000000000000100000000000004999995")},
  };
  for (const Case& c : cases) {
    Num out;
    lnxpow(c.x.b, c.x.len, out.b, &out.len, c.n);
    EXPECT_EQ(hex_of(out), hex_of(c.expected)) << hex_of(c.x) << " ^ " << c.n;
  }
}

// The divisor is a native integer here, not an encoded number. Zero follows the same rule as in
// lnxdiv: a positive dividend gives positive infinity, FF 65.
TEST(NumberArith, DivisionByNativeInteger) {
  const Num x = num("100");
  Num out;
  lnxqIDiv(x.b, x.len, -8, out.b, &out.len);
  EXPECT_EQ(hex_of(out), hex_of(num("-12.5")));
  lnxqIMod(x.b, x.len, 7, out.b, &out.len);
  EXPECT_EQ(hex_of(out), hex_of(num("2")));
  lnxqIDiv(x.b, x.len, 0, out.b, &out.len);
  EXPECT_EQ(hex_of(out), "FF 65");
}

TEST(NumberArith, OutputMayOverlapInputs) {
  // One byte more than a full buffer, so that an output starting at buf + 1 still has LNXQ_BUFLEN
  // bytes.
  lnxnum_t buf[LNXQ_BUFLEN + 1];
  const Num a = num("123.456");
  buf[0] = static_cast<lnxnum_t>(a.len);
  std::memcpy(buf + 1, a.b, a.len);
  const Num b = num("-0.001");
  // An input length of 0 means that the first byte at the pointer holds the length, and a null
  // output length asks for the result in that form too. Here the sum replaces its own first
  // operand.
  lnxadd(buf, 0, b.b, b.len, buf, nullptr);
  EXPECT_EQ(hex_of(buf + 1, buf[0]), hex_of(num("123.455")));
  // Both factors are the number at buf, and the product starts one byte later, so its length byte
  // lands on their exponent byte. The inputs must be fully read before anything is written.
  lnxmul(buf, 0, buf, 0, buf + 1, nullptr);
  EXPECT_EQ(hex_of(buf + 2, buf[1]), hex_of(num("15241.137025")));
  // The shift now goes the other way: the quotient starts one byte before its dividend. Each step
  // feeds on the previous result, so the order of the three calls matters.
  lnxdiv(buf + 1, 0, b.b, b.len, buf, nullptr);
  EXPECT_EQ(hex_of(buf + 1, buf[0]), hex_of(num("-15241137.025")));
}

TEST(NumberArith, DamagedDigitsStaySafe) {
  // Digit bytes outside the encoding (0, 200, 255) and a leading zero digit:
  // the results are meaningless but every routine stays inside its tables
  // and terminates.
  const Num bad[] = {hex("C1 00 C8 FF"), hex("C1 01 01"), hex("3E FF 00 66"), hex("C1 01")};
  // An ordinary operand to pair with each damaged one, which is tried on both sides because the
  // routines may use their first and second operands differently.
  const Num good = num("3.7");
  for (const Num& x : bad) {
    for (BinaryOp op : {lnxadd, lnxsub, lnxmul, lnxdiv, lnxmod}) {
      const Num r1 = apply(op, x, good);
      const Num r2 = apply(op, good, x);
      EXPECT_GE(r1.len, 1u);
      // 21 bytes is the longest number: the exponent byte and twenty digits.
      EXPECT_LE(r2.len, 21u);
    }
    Num out;
    lnxsqr(x.b, x.len, out.b, &out.len);
    EXPECT_LE(out.len, 21u);
  }
}

}  // namespace
