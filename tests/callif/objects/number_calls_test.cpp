/*
 * Runs the number calls through the handle interface and checks results, refusals and what a
 * failed call leaves behind. Operands and expected values are both built from text by num and
 * compared through bytes, so an arithmetic result has to match in its encoded form, not just
 * roughly in value. A failing call returns only a status; the error number, the message and the
 * argument position are then read from the error handle of the test's own ObjEnv, right after the
 * call. Tests share no state, since each one that needs an environment builds its own.
 */
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "callif/objects/object_calls_fixture.h"
#include "datatypes/numbers/number_text.h"
#include "objects/datatypes/number_family.h"

namespace callif {
namespace {

using Bytes = std::vector<uint8_t>;

// Starts from a zeroed number, so the bytes past the encoded value are 0 unless the conversion
// writes them. Nothing here looks at a conversion failure, so the text must be a well-formed
// number.
JQVNumber num(const char *text) {
  JQVNumber n{};
  lnxcpn(reinterpret_cast<const uint8_t *>(text), strlen(text), n.JQVNumberPart, nullptr, 0, 0, 0, 0, nullptr,
         nullptr);
  return n;
}

// Copies the length byte and as many bytes as it announces: kPositiveInfinity, with length 2,
// gives three bytes. Whatever lies after the value is left out of the comparison. The length byte
// decides how far the copy reads, so numbers from with_length must not be passed here.
Bytes bytes(const JQVNumber &n) { return Bytes(n.JQVNumberPart, n.JQVNumberPart + 1 + n.JQVNumberPart[0]); }

// Damages only the length byte and leaves the digits of 7 in place, so a refusal can only come
// from the length.
JQVNumber with_length(uint8_t len) {
  JQVNumber n = num("7");
  n.JQVNumberPart[0] = len;
  return n;
}

// The infinities are spelled as raw bytes, length byte first, and do not go through num.
const JQVNumber kPositiveInfinity = {{2, 0xFF, 0x65}};
const JQVNumber kNegativeInfinity = {{1, 0x00}};

// The message of an error's text, after its "JQV-nnnnn: " prefix.
std::string message(const std::string &text) {
  // The first ": " ends the prefix, so a later one inside the message survives. Text without any
  // is kept whole. Trailing line ends and blanks are then dropped, which lets the tests compare
  // whole sentences with EXPECT_EQ.
  const size_t at = text.find(": ");
  std::string m = at == std::string::npos ? text : text.substr(at + 2);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}
// Searches only behind the prefix, so that digits of the error number cannot pass for a wanted
// value such as a buffer size of 6 or 7.
bool mentions(const std::string &text, const std::string &what) { return message(text).find(what) != std::string::npos; }

// ---------------------------------------------------------------------------
// Arithmetic and the checked arguments.

TEST(NumberCalls, ArithmeticResults) {
  ObjEnv e;
  using binary = int32_t (*)(JQVError *, const JQVNumber *, const JQVNumber *, JQVNumber *);
  struct Case {
    binary fn;
    const char *a;
    const char *b;
    const char *want;
  } cases[] = {
      {JQVNumberAdd, "1", "2", "3"},       {JQVNumberSub, "1", "2.5", "-1.5"}, {JQVNumberMul, "-4", "2.5", "-10"},
      {JQVNumberDiv, "7", "2", "3.5"},     {JQVNumberMod, "7", "3", "1"},      {JQVNumberMod, "-7", "3", "-1"},
      {JQVNumberDiv, "0", "5", "0"},
      {JQVNumberArcTan2, "0", "1", "0"},
  };
  // Success is asserted first because r means nothing after a failure. The remainder takes the
  // sign of the dividend: -7 by 3 has the quotient -2 once cut, and -7 - (-6) leaves -1.
  for (const Case &c : cases) {
    const JQVNumber a = num(c.a);
    const JQVNumber b = num(c.b);
    JQVNumber r{};
    ASSERT_EQ(c.fn(e.err, &a, &b, &r), KOOF_SUCCESS) << c.a << " " << c.b;
    EXPECT_EQ(bytes(r), bytes(num(c.want))) << c.a << " " << c.b;
  }
  using unary = int32_t (*)(JQVError *, const JQVNumber *, JQVNumber *);
  struct One {
    unary fn;
    const char *x;
    const char *want;
  } ones[] = {
      {JQVNumberNeg, "2.5", "-2.5"}, {JQVNumberAbs, "-2.5", "2.5"}, {JQVNumberCeil, "2.1", "3"},
      {JQVNumberFloor, "-2.1", "-3"}, {JQVNumberSqrt, "16", "4"},   {JQVNumberSqrt, "0", "0"},
      {JQVNumberExp, "0", "1"},       {JQVNumberCos, "0", "1"},     {JQVNumberSin, "0", "0"},
      {JQVNumberTan, "0", "0"},       {JQVNumberHypCos, "0", "1"},  {JQVNumberHypSin, "0", "0"},
      {JQVNumberHypTan, "0", "0"},    {JQVNumberArcSin, "0", "0"},  {JQVNumberArcTan, "0", "0"},
      {JQVNumberLn, "1", "0"},
  };
  // The points are chosen where even the transcendental functions have whole results, such as 1
  // for the cosine of 0, so no rounding is needed before the bytes are compared.
  for (const One &c : ones) {
    const JQVNumber x = num(c.x);
    JQVNumber r{};
    ASSERT_EQ(c.fn(e.err, &x, &r), KOOF_SUCCESS) << c.x;
    EXPECT_EQ(bytes(r), bytes(num(c.want))) << c.x;
  }
  // With one decimal place kept, 1.25 tells the two calls apart: cutting gives 1.2, while rounding
  // takes the half upwards to 1.3.
  const JQVNumber x = num("1.25");
  JQVNumber r{};
  ASSERT_EQ(JQVNumberTrunc(e.err, &x, 1, &r), KOOF_SUCCESS);
  EXPECT_EQ(bytes(r), bytes(num("1.2")));
  ASSERT_EQ(JQVNumberRound(e.err, &x, 1, &r), KOOF_SUCCESS);
  EXPECT_EQ(bytes(r), bytes(num("1.3")));
  // An integer exponent gives exactly 1024, so this result is compared without the rounding that
  // the general power below needs.
  const JQVNumber two = num("2");
  ASSERT_EQ(JQVNumberIntPower(e.err, &two, 10, &r), KOOF_SUCCESS);
  EXPECT_EQ(bytes(r), bytes(num("1024")));
  // Powers and logarithms go through logarithms: equal to 10 places.
  struct Near {
    int32_t (*fn)(JQVError *, const JQVNumber *, const JQVNumber *, JQVNumber *);
    const char *a;
    const char *b;
    const char *want;
  } nears[] = {{JQVNumberPower, "2", "3", "8"}, {JQVNumberLog, "10", "1000", "3"}};
  // The logarithm takes its base first: base 10 of 1000 is 3. The rounding call reads and writes r
  // itself, which relies on the result being allowed to be an operand.
  for (const Near &c : nears) {
    const JQVNumber a = num(c.a);
    const JQVNumber b = num(c.b);
    ASSERT_EQ(c.fn(e.err, &a, &b, &r), KOOF_SUCCESS);
    ASSERT_EQ(JQVNumberRound(e.err, &r, 10, &r), KOOF_SUCCESS);
    EXPECT_EQ(bytes(r), bytes(num(c.want))) << c.a << " " << c.b;
  }
  // The result may be an operand.
  JQVNumber acc = num("5");
  // All three pointers are the same number, so both operands must have been read before the result
  // is written: 5 + 5 gives 10.
  ASSERT_EQ(JQVNumberAdd(e.err, &acc, &acc, &acc), KOOF_SUCCESS);
  EXPECT_EQ(bytes(acc), bytes(num("10")));
}

TEST(NumberCalls, NullArgumentsByPosition) {
  ObjEnv e;
  const JQVNumber a = num("1");
  JQVNumber r{};
  // Positions count from the error handle as 1, so the operands of an addition are 2 and 3 and its
  // result is 4. With several nulls the lowest position is reported, as the second call shows.
  EXPECT_EQ(JQVNumberAdd(e.err, &a, nullptr, &r), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(JQVNumberAdd(e.err, nullptr, nullptr, &r), KOOF_ERROR);
  EXPECT_EQ(e.position(), 2);
  EXPECT_EQ(JQVNumberAdd(e.err, &a, &a, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  // With one operand the result moves up to position 3; in the truncation below, the count of
  // places takes position 3 and pushes the result back to 4.
  EXPECT_EQ(JQVNumberSqrt(e.err, &a, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(JQVNumberTrunc(e.err, &a, 1, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  int32_t out = 0;
  EXPECT_EQ(JQVNumberCmp(e.err, &a, &a, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  EXPECT_EQ(JQVNumberIsZero(e.err, nullptr, &out), KOOF_ERROR);
  EXPECT_EQ(e.position(), 2);
  // Without an error handle there is nowhere to record a position, so the status alone differs:
  // KOOF_INVALID in place of KOOF_ERROR.
  EXPECT_EQ(JQVNumberAdd(nullptr, &a, &a, &r), KOOF_INVALID);
}

TEST(NumberCalls, DivisionByZeroNamesTheDividend) {
  ObjEnv e;
  const JQVNumber one = num("1");
  const JQVNumber zero = num("0");
  // The result starts as 42, a value the division could not produce, so a write before the refusal
  // would show.
  JQVNumber r = num("42");
  std::string text;
  EXPECT_EQ(JQVNumberDiv(e.err, &one, &zero, &r), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), KOLN_E_DIVZERO);
  EXPECT_EQ(message(text), "value 1 is divided by zero") << "leading blanks are removed: " << text;
  EXPECT_EQ(bytes(r), bytes(num("42"))) << "nothing written";
  // A second dividend with a sign and a fraction shows that the message carries the value as text
  // and not just a whole number. The remainder call reports the same error as the division.
  const JQVNumber neg = num("-12.5");
  EXPECT_EQ(JQVNumberMod(e.err, &neg, &zero, &r), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), KOLN_E_DIVZERO);
  EXPECT_EQ(message(text), "value -12.5 is divided by zero") << text;
}

TEST(NumberCalls, ZeroQuotients) {
  ObjEnv e;
  // The true quotient is 1e-200, which is not zero but too small to be held, so it is an underflow
  // error. Dividing 5 by an infinity instead succeeds with a plain 0.
  const JQVNumber tiny = num("1e-100");
  const JQVNumber huge = num("1e100");
  JQVNumber r{};
  EXPECT_EQ(JQVNumberDiv(e.err, &tiny, &huge, &r), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOLN_E_UNDERFLOW);
  const JQVNumber five = num("5");
  for (const JQVNumber *inf : {&kPositiveInfinity, &kNegativeInfinity}) {
    EXPECT_EQ(JQVNumberDiv(e.err, &five, inf, &r), KOOF_SUCCESS);
    EXPECT_EQ(bytes(r), bytes(num("0")));
  }
}

TEST(NumberCalls, DomainsNameTheOperand) {
  ObjEnv e;
  using unary = int32_t (*)(JQVError *, const JQVNumber *, JQVNumber *);
  using binary = int32_t (*)(JQVError *, const JQVNumber *, const JQVNumber *, JQVNumber *);
  // Exactly one of the two function pointers is set in a row, and b is null for the calls with one
  // operand. The position is that of the operand the message has to name.
  struct Case {
    unary one;
    binary two;
    const char *a;
    const char *b;
    int32_t position;
  } cases[] = {
      {JQVNumberSqrt, nullptr, "-4", nullptr, 2},      {JQVNumberLn, nullptr, "0", nullptr, 2},
      {JQVNumberLn, nullptr, "-1", nullptr, 2},        {JQVNumberArcSin, nullptr, "2", nullptr, 2},
      {JQVNumberArcCos, nullptr, "-1.5", nullptr, 2},  {nullptr, JQVNumberLog, "10", "0", 3},
      {nullptr, JQVNumberLog, "0", "10", 2},           {nullptr, JQVNumberLog, "-2", "-2", 2},
      {nullptr, JQVNumberArcTan2, "1", "0", 3},        {nullptr, JQVNumberArcTan2, "0", "0", 3},
  };
  // Where both operands are bad, as in the logarithm of -2 to the base -2, the first one is named.
  // The arc tangent is refused for a second operand of 0 even when the first is 0 too, while 0 and
  // 1 are accepted in ArithmeticResults.
  for (const Case &c : cases) {
    const JQVNumber a = num(c.a);
    // For a call with one operand b is only a placeholder; the choice below never passes it on.
    const JQVNumber b = c.b != nullptr ? num(c.b) : JQVNumber{};
    JQVNumber r = num("42");
    const int32_t rc = c.one != nullptr ? c.one(e.err, &a, &r) : c.two(e.err, &a, &b, &r);
    std::string text;
    EXPECT_EQ(rc, KOOF_ERROR) << c.a;
    EXPECT_EQ(e.error(&text), KOLN_E_INVALID) << c.a;
    EXPECT_EQ(message(text), "argument " + std::to_string(c.position) + " is not a valid number or is out of range")
        << c.a << ": " << text;
    EXPECT_EQ(bytes(r), bytes(num("42"))) << c.a;
  }
}

TEST(NumberCalls, InvalidLengthBytesRefusedByPosition) {
  ObjEnv e;
  const JQVNumber good = num("3");
  // Length 0 leaves no byte for a value, and 22 and 255 are too long. Each is tried in every call
  // of the table.
  for (uint8_t len : {uint8_t{0}, uint8_t{22}, uint8_t{255}}) {
    const JQVNumber bad = with_length(len);
    JQVNumber r{};
    int32_t out = 0;
    uint8_t i8 = 0;
    char buf[16];
    uint32_t size = sizeof buf;
    // The wrappers give calls of different shapes one type, each paired with the position of its
    // damaged operand. They capture by reference, so the table is built inside the loop, where bad
    // and the outputs of this round are alive.
    const std::pair<std::function<int32_t()>, int32_t> cases[] = {
        {[&] { return JQVNumberAdd(e.err, &bad, &good, &r); }, 2},
        {[&] { return JQVNumberSub(e.err, &good, &bad, &r); }, 3},
        {[&] { return JQVNumberSqrt(e.err, &bad, &r); }, 2},
        {[&] { return JQVNumberLog(e.err, &good, &bad, &r); }, 3},
        {[&] { return JQVNumberCmp(e.err, &good, &bad, &out); }, 3},
        {[&] { return JQVNumberIsZero(e.err, &bad, &out); }, 2},
        {[&] { return JQVNumberToInt(e.err, &bad, 1, 0, &i8); }, 2},
        {[&] { return JQVNumberToText(e.err, &bad, "99", 2, nullptr, 0, &size, buf); }, 2},
        {[&] { return JQVNumberRound(e.err, &bad, 0, &r); }, 2},
        {[&] { return JQVNumberAssign(e.err, &bad, &r); }, 2},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
      std::string text;
      EXPECT_EQ(cases[i].first(), KOOF_ERROR) << "case " << i << " length " << int{len};
      EXPECT_EQ(e.error(&text), KOLN_E_INVALID) << "case " << i;
      EXPECT_EQ(message(text),
                "argument " + std::to_string(cases[i].second) + " is not a valid number or is out of range")
          << "case " << i << ": " << text;
    }
  }
  // The sign is read without a validity check.
  int32_t sign = 9;
  const JQVNumber neg = num("-3");
  EXPECT_EQ(JQVNumberSign(e.err, &neg, &sign), KOOF_SUCCESS);
  EXPECT_EQ(sign, -1);
}

// ---------------------------------------------------------------------------
// Integers and reals.

TEST(NumberCalls, ToIntegerChecksSignAndRange) {
  ObjEnv e;
  const JQVNumber minus_one = num("-1");
  int32_t i32 = 0;
  std::string text;
  // The same -1 is refused as unsigned and accepted as signed just below, so the refusal comes
  // from the flag and not from the value or the size.
  EXPECT_EQ(JQVNumberToInt(e.err, &minus_one, 4, JQV_NUMBER_UNSIGNED, &i32), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), KOLN_E_NEGATIVE);
  EXPECT_EQ(message(text), "the negative value -1 cannot be converted to an unsigned integer") << text;
  EXPECT_EQ(JQVNumberToInt(e.err, &minus_one, 4, JQV_NUMBER_SIGNED, &i32), KOOF_SUCCESS);
  EXPECT_EQ(i32, -1);
  EXPECT_EQ(JQVNumberToInt(e.err, &minus_one, 4, 1, &i32), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4) << "the flag is refused before any conversion";
  // A length of 0 is caught as a bad argument at position 3. A length of 3, further down, passes
  // that check and is refused by the conversion with an error of its own.
  EXPECT_EQ(JQVNumberToInt(e.err, &minus_one, 0, JQV_NUMBER_SIGNED, &i32), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(JQVNumberToInt(e.err, &minus_one, 4, JQV_NUMBER_SIGNED, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 5);
  // A fraction below 1 is an underflow error here, not a silent 0.
  const JQVNumber half = num("0.5");
  EXPECT_EQ(JQVNumberToInt(e.err, &half, 4, JQV_NUMBER_SIGNED, &i32), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOLN_E_UNDERFLOW);
  // 300 exceeds 255, the largest value of one unsigned byte.
  const JQVNumber big = num("300");
  uint8_t u8 = 0;
  EXPECT_EQ(JQVNumberToInt(e.err, &big, 1, JQV_NUMBER_UNSIGNED, &u8), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOLN_E_OVERFLOW);
  uint8_t three[3] = {};
  EXPECT_EQ(JQVNumberToInt(e.err, &big, 3, JQV_NUMBER_UNSIGNED, three), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), KOLN_E_INTLEN);
  EXPECT_EQ(message(text), "integer length 3 is not valid") << text;
  int64_t i64 = 0;
  // This value does not fit in 32 bits, so a conversion that went through a 32-bit integer would
  // lose its upper part.
  const JQVNumber large = num("-9000000000123");
  EXPECT_EQ(JQVNumberToInt(e.err, &large, 8, JQV_NUMBER_SIGNED, &i64), KOOF_SUCCESS);
  EXPECT_EQ(i64, -9000000000123LL);
}

TEST(NumberCalls, FromIntegerAndReals) {
  ObjEnv e;
  JQVNumber n{};
  const int64_t v = 1234567890123LL;
  EXPECT_EQ(JQVNumberFromInt(e.err, &v, 8, JQV_NUMBER_SIGNED, &n), KOOF_SUCCESS);
  EXPECT_EQ(bytes(n), bytes(num("1234567890123")));
  // 65535 has all 16 bits set; read as signed it would come out as -1, so the unsigned flag has to
  // be honoured.
  const uint16_t u = 65535;
  EXPECT_EQ(JQVNumberFromInt(e.err, &u, 2, JQV_NUMBER_UNSIGNED, &n), KOOF_SUCCESS);
  EXPECT_EQ(bytes(n), bytes(num("65535")));
  EXPECT_EQ(JQVNumberFromInt(e.err, &u, 2, 5, &n), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  std::string text;
  EXPECT_EQ(JQVNumberFromInt(e.err, &v, 3, JQV_NUMBER_SIGNED, &n), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), KOLN_E_INTLEN);
  // The operation itself refuses a flag the call would not pass on.
  vtuenv *oenv = e.oenv;
  kgsmp *ctx = oenv->pga_vtuenv;
  kgefr fr;
  int32_t raised = 0;
  // The frame works like setjmp: the first pass returns 0, pushes the frame and runs the
  // operation. If that raises an error, control comes back here with a nonzero value and takes the
  // other branch, where the number is fetched before kgeres resets the error. Without an error
  // raised stays 0 and the check after the block fails. The frame is popped explicitly only on the
  // path without an error.
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    kolni2n(ctx, &u, 2, 1, n.JQVNumberPart);
    kgefrpop(ctx, &fr);
  } else {
    raised = kgegec(ctx, 1);
    kgeres(ctx);
  }
  EXPECT_EQ(raised, KOLN_E_SIGNFLAG);

  // 2.5 and 0.25 are exact in binary, so the double and the number can be compared for equality in
  // both directions.
  const JQVNumber x = num("2.5");
  double d = 0;
  EXPECT_EQ(JQVNumberToReal(e.err, &x, sizeof d, &d), KOOF_SUCCESS);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(JQVNumberToReal(e.err, &x, 0, &d), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  const double q = 0.25;
  EXPECT_EQ(JQVNumberFromReal(e.err, &q, sizeof q, &n), KOOF_SUCCESS);
  EXPECT_EQ(bytes(n), bytes(num("0.25")));
  EXPECT_EQ(JQVNumberFromReal(e.err, &q, sizeof q, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
}

// ---------------------------------------------------------------------------
// Text.

TEST(NumberCalls, ToTextWithinTheBuffer) {
  ObjEnv e;
  const JQVNumber x = num("12.5");
  const char *fmt = "999.99";
  char buf[32];
  uint32_t size = sizeof buf;
  // The width is 7: one place for the sign, three digits, the point and two decimals. 12.5 fills
  // two of the three digit places, so the sign place and the unused digit give two leading blanks.
  // The size goes in as the room and comes back as the text length without the closing zero.
  ASSERT_EQ(JQVNumberToText(e.err, &x, fmt, 6, nullptr, 0, &size, buf), KOOF_SUCCESS);
  EXPECT_EQ(std::string(buf, size), "  12.50");
  EXPECT_EQ(buf[size], '\0');
  const uint32_t width = size;
  // A buffer of exactly the format's width gets the text without the zero.
  memset(buf, 'Z', sizeof buf);
  // The buffer was filled with Z so that a closing zero written at index 7 would overwrite a
  // visible mark.
  size = width;
  ASSERT_EQ(JQVNumberToText(e.err, &x, fmt, 6, nullptr, 0, &size, buf), KOOF_SUCCESS);
  EXPECT_EQ(std::string(buf, size), "  12.50");
  EXPECT_EQ(buf[width], 'Z') << "nothing past the buffer";
  // One byte less: 22059 with both sizes.
  std::string text;
  // 6 bytes are offered for a text of 7, and the message has to name both figures.
  size = width - 1;
  EXPECT_EQ(JQVNumberToText(e.err, &x, fmt, 6, nullptr, 0, &size, buf), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), KOLN_E_BUFSIZE);
  EXPECT_TRUE(mentions(text, std::to_string(width - 1)) && mentions(text, std::to_string(width))) << text;
  // Too large for the format.
  const JQVNumber big = num("12345");
  // The size has to be set again, since the refused call before was given only 6. The value needs
  // five digits before the point and the format has three.
  size = sizeof buf;
  EXPECT_EQ(JQVNumberToText(e.err, &big, fmt, 6, nullptr, 0, &size, buf), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOLN_E_HASHES);
}

TEST(NumberCalls, ToTextRefusals) {
  ObjEnv e;
  const JQVNumber x = num("1");
  char buf[32];
  uint32_t zero = 0;
  uint32_t size = sizeof buf;
  // A position of 0 marks a row whose error is not about an argument, and the position check is
  // skipped for it.
  struct Case {
    const char *fmt;
    uint32_t fmtlen;
    const char *nls;
    uint32_t nlslen;
    uint32_t *size;
    int32_t err;
    int32_t position;  // of a 21560
  } cases[] = {
      {"99", 2, nullptr, 0, &zero, KOLN_E_ARGUMENT, 7},
      {"99", 2, nullptr, 0, nullptr, KOLN_E_ARGUMENT, 7},
      {nullptr, 2, nullptr, 0, &size, KOLN_E_ARGUMENT, 3},
      {"99", 2, nullptr, 9, &size, KOLN_E_ARGUMENT, 5},
      {"abc", 3, nullptr, 0, &size, KOLN_E_FORMAT, 0},
      {"99", 2, "nls_sort = binary", 17, &size, KOLN_E_NLSPARAM, 0},
      {"99", 2, "no settings here", 16, &size, KOLN_E_NLSPARAM, 0},
  };
  for (const Case &c : cases) {
    // Several rows point at this same size, and the call can write it, so it is restored before
    // each round.
    size = sizeof buf;
    EXPECT_EQ(JQVNumberToText(e.err, &x, c.fmt, c.fmtlen, c.nls, c.nlslen, c.size, buf), KOOF_ERROR);
    EXPECT_EQ(e.error(), c.err) << (c.fmt ? c.fmt : "(null)");
    if (c.position != 0) {
      EXPECT_EQ(e.position(), c.position);
    }
  }
  // A format of 127 bytes fits the work area; one that wide does not compile.
  const std::string wide(127, '9');
  size = sizeof buf;
  EXPECT_EQ(JQVNumberToText(e.err, &x, wide.data(), 127, nullptr, 0, &size, buf), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOLN_E_FORMAT);
  // A format longer than the work area is refused, not cut.
  const std::string long_format(128, '9');
  size = sizeof buf;
  EXPECT_EQ(JQVNumberToText(e.err, &x, long_format.data(), 128, nullptr, 0, &size, buf), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOLN_E_FORMAT);
}

TEST(NumberCalls, NlsParametersChangeOnlyTheirCall) {
  ObjEnv e;
  const JQVNumber x = num("1234.5");
  char buf[32];
  uint32_t size = sizeof buf;
  // The first character is the decimal mark and the second the group mark. So G prints a point and
  // D a comma, and 1234.5 becomes 1.234,50 after the blank sign place.
  const char *nls = "NLS_NUMERIC_CHARACTERS = ',.'";
  ASSERT_EQ(JQVNumberToText(e.err, &x, "9G999D99", 8, nls, static_cast<uint32_t>(strlen(nls)), &size, buf),
            KOOF_SUCCESS)
      << e.error();
  EXPECT_EQ(std::string(buf, size), " 1.234,50");
  size = sizeof buf;
  ASSERT_EQ(JQVNumberToText(e.err, &x, "9G999D99", 8, nullptr, 0, &size, buf), KOOF_SUCCESS);
  EXPECT_EQ(std::string(buf, size), " 1,234.50") << "the context's handle is unchanged";
  // The way back uses the same format and parameters and must give the bytes of the original. The
  // text leaves out the sign blank, hence its length of 8.
  JQVNumber back{};
  ASSERT_EQ(JQVNumberFromText(e.err, "1.234,50", 8, "9G999D99", 8, nls, static_cast<uint32_t>(strlen(nls)), &back),
            KOOF_SUCCESS);
  EXPECT_EQ(bytes(back), bytes(x));
}

TEST(NumberCalls, FromText) {
  ObjEnv e;
  JQVNumber n{};
  // The trailing zero of 12.50 leaves no trace in the number, so its bytes equal those of 12.5.
  ASSERT_EQ(JQVNumberFromText(e.err, "12.50", 5, "99.99", 5, nullptr, 0, &n), KOOF_SUCCESS);
  EXPECT_EQ(bytes(n), bytes(num("12.5")));
  std::string text;
  EXPECT_EQ(JQVNumberFromText(e.err, "ab", 2, "99.99", 5, nullptr, 0, &n), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), KOLN_E_NOMATCH);
  EXPECT_EQ(message(text), "the text \"ab\" does not match the number format") << text;
  // The text pointer is valid here, so position 3 names the length and not the text. Likewise, a
  // null parameter text with a length of 3 is refused further down at position 6, while null with
  // length 0 is accepted.
  EXPECT_EQ(JQVNumberFromText(e.err, "1", 0, "9", 1, nullptr, 0, &n), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(JQVNumberFromText(e.err, "1", 1, nullptr, 1, nullptr, 0, &n), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  EXPECT_EQ(JQVNumberFromText(e.err, "1", 1, "9", 1, nullptr, 3, &n), KOOF_ERROR);
  EXPECT_EQ(e.position(), 6);
  EXPECT_EQ(JQVNumberFromText(e.err, "1", 1, "9", 1, nullptr, 0, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 8);
}

// ---------------------------------------------------------------------------
// Comparison, tests and copies.

TEST(NumberCalls, CompareZeroSignAssign) {
  ObjEnv e;
  const JQVNumber one = num("1");
  const JQVNumber two = num("2");
  // Only the sign of the comparison result is checked when the operands differ; its size is not
  // something to rely on.
  int32_t r = 0;
  ASSERT_EQ(JQVNumberCmp(e.err, &one, &two, &r), KOOF_SUCCESS);
  EXPECT_LT(r, 0);
  ASSERT_EQ(JQVNumberCmp(e.err, &two, &one, &r), KOOF_SUCCESS);
  EXPECT_GT(r, 0);
  ASSERT_EQ(JQVNumberCmp(e.err, &two, &two, &r), KOOF_SUCCESS);
  EXPECT_EQ(r, 0);
  const JQVNumber minus = num("-5");
  ASSERT_EQ(JQVNumberCmp(e.err, &minus, &one, &r), KOOF_SUCCESS);
  EXPECT_LT(r, 0);
  const JQVNumber zero = num("0");
  ASSERT_EQ(JQVNumberIsZero(e.err, &zero, &r), KOOF_SUCCESS);
  EXPECT_EQ(r, 1);
  ASSERT_EQ(JQVNumberIsZero(e.err, &minus, &r), KOOF_SUCCESS);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(JQVNumberSign(e.err, &zero, &r), KOOF_SUCCESS);
  EXPECT_EQ(r, 0);
  JQVNumber copy{};
  JQVNumber src = num("3.25");
  src.JQVNumberPart[21] = 0xAB;  // bytes past the number travel too
  // The whole structure is compared with memcmp, not through bytes, because the copy must include
  // the byte set at index 21, which lies beyond the encoded 3.25.
  ASSERT_EQ(JQVNumberAssign(e.err, &src, &copy), KOOF_SUCCESS);
  EXPECT_EQ(memcmp(&copy, &src, sizeof copy), 0);
}

TEST(NumberCalls, SetZeroNeedsNoErrorHandle) {
  JQVNumber n = num("99");
  // A zero is one value byte, 0x80, behind the length 1; the rest of the old 99 may stay. The call
  // returns nothing, so null for the number as well, as below, must simply be survived.
  JQVNumberSetZero(nullptr, &n);
  EXPECT_EQ(n.JQVNumberPart[0], 1);
  EXPECT_EQ(n.JQVNumberPart[1], 0x80);
  JQVNumberSetZero(nullptr, nullptr);
  ObjEnv e;
  int32_t r = 0;
  ASSERT_EQ(JQVNumberIsZero(e.err, &n, &r), KOOF_SUCCESS);
  EXPECT_EQ(r, 1);
}

}  // namespace
}  // namespace callif
