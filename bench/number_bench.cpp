// Database number arithmetic, mathematical functions and text conversions
// on 38-digit operands, beside the decimal types a user would pick instead:
// Boost.Multiprecision's cpp_dec_float_50 (50 decimal digits) and GCC's
// 128-bit decimal floating point (34 digits, so its operands are the same
// values rounded to 34 digits; it has no text conversions or functions, so
// its integer power is the same squaring loop as ours).
#include <benchmark/benchmark.h>

#include <boost/multiprecision/cpp_dec_float.hpp>
#include <cstdint>
#include <cstring>
#include <decimal/decimal>
#include <string>

#include "bench_compare.h"
#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_text.h"

namespace {

using boost::multiprecision::cpp_dec_float_50;
using std::decimal::decimal128;

// A number's bytes with their length, which the library takes and returns as separate arguments.
// It serves for parsed inputs and for results alike.
struct Operand {
  lnxnum_t b[LNXQ_BUFLEN];
  uint32_t len;
};

// Runs while the namespace-scope constants are initialized, before main, so parsing the operands
// is in no benchmark's time.
Operand parse(const char* text) {
  Operand o{};
  int32_t used = 0;
  lnxcpn(reinterpret_cast<const uint8_t*>(text), std::strlen(text), o.b, &o.len, 0, 0, 0, 0,
         &used, nullptr);
  return o;
}

// Two 38-digit values of different magnitudes and signs, an exponent for
// the exponential and the powers, and their texts.
constexpr const char* kXText = "12345678901234567890.123456789012345678";
constexpr const char* kYText = "-9876543210987654321098765432109876.5432";
// Serves as both base and exponent of the general power and as the argument of the exponential.
// kXText would not do there: e raised to about 1.2e19 is beyond the range of cpp_dec_float_50.
constexpr const char* kZText = "2.7182818284590452353602874713526624977";
constexpr int32_t kPower = 5;

const Operand kX = parse(kXText);
const Operand kY = parse(kYText);
const Operand kZ = parse(kZText);
// The base for lnxlog, which takes it as its first operand; with it the call is the counterpart of
// Boost's log10.
const Operand kTen = parse("10");

// Built from the same texts as the library's operands, since a double literal would keep only
// about 17 of the 38 digits.
const cpp_dec_float_50 bX(kXText);
const cpp_dec_float_50 bY(kYText);
const cpp_dec_float_50 bZ(kZText);

// decimal128 has no text input: (high * 10^19 + low) * 10^exponent.
decimal128 d128(unsigned long long high, unsigned long long low, int exponent) {
  // The first term is exact, as high has at most 20 digits; the sum is what rounds to 34 digits.
  // Low fills the last 19 places, so a shorter one stands for leading zeros: for dX,
  // 1234567890123456789 and 123456789012345678 join as ...6789 0 1234..., and the exponent -18
  // then puts the point after the first 20 digits.
  const decimal128 v = std::decimal::make_decimal128(high, 19) + decimal128(low);
  return v * std::decimal::make_decimal128(1LL, exponent);
}
const decimal128 dX = d128(1234567890123456789ULL, 123456789012345678ULL, -18);
// The parts are unsigned, so the sign is applied to the finished value.
const decimal128 dY = -d128(9876543210987654321ULL, 987654321098765432ULL, -4);

// x^n by squaring, as lnxpow computes it (the type has no power function).
decimal128 power(decimal128 x, int n) {
  decimal128 r = std::decimal::make_decimal128(1LL, 0);
  // For n = 5 (binary 101): the first pass makes r = x and x = x^2, the second only squares to
  // x^4, the third makes r = x^5. An n of zero or less returns 1.
  for (; n > 0; n >>= 1) {
    if ((n & 1) != 0) r *= x;
    // The test skips the squaring after the last bit, whose result would not be used but would
    // cost a multiplication.
    if (n > 1) x *= x;
  }
  return r;
}

// Each benchmark repeats its operation on fixed operands; the library is in
// another translation unit and Boost's results are kept, so none of it can
// be folded away.
template <typename F>
void run(benchmark::State& state, F op) {
  // The callers' lambdas capture their result by reference, so it outlives each pass, and the
  // clobber makes the compiler treat its memory as used, so the stores are not dropped.
  for (auto _ : state) {
    op();
    benchmark::ClobberMemory();
  }
}

// Defines and registers a benchmark for a library function that takes two operands and writes a
// result with its length. The arguments x and y must name Operand objects, since their members are
// taken. The final BENCHMARK has no semicolon because the line using the macro supplies it.
#define NUMBER_BINARY(name, fn, x, y)                            \
  void name(benchmark::State& state) {                           \
    Operand r{};                                                 \
    run(state, [&] {                                             \
      fn(x.b, x.len, y.b, y.len, r.b, &r.len);                   \
      benchmark::DoNotOptimize(r);                               \
    });                                                          \
  }                                                              \
  BENCHMARK(name)

// The expression is pasted into the lambda, so it is evaluated anew on each pass. Assigning it to
// a variable of the named type matters for Boost, whose operators return unevaluated expression
// templates: without the assignment no arithmetic would be done. A comma in the expression must
// stand inside parentheses, as in pow(bX, kPower), or the preprocessor would split it.
#define VALUE_EXPR(name, type, expr)                             \
  void name(benchmark::State& state) {                           \
    type r;                                                      \
    run(state, [&] {                                             \
      r = expr;                                                  \
      benchmark::DoNotOptimize(r);                               \
    });                                                          \
  }                                                              \
  BENCHMARK(name)

NUMBER_BINARY(BM_NumberAdd, lnxadd, kX, kY);
NUMBER_BINARY(BM_NumberSubtract, lnxsub, kX, kY);
NUMBER_BINARY(BM_NumberMultiply, lnxmul, kX, kY);
NUMBER_BINARY(BM_NumberDivide, lnxdiv, kX, kY);
NUMBER_BINARY(BM_NumberGeneralPower, lnxbex, kZ, kZ);
NUMBER_BINARY(BM_NumberLog10, lnxlog, kTen, kX);

VALUE_EXPR(BM_BoostAdd, cpp_dec_float_50, bX + bY);
VALUE_EXPR(BM_BoostSubtract, cpp_dec_float_50, bX - bY);
VALUE_EXPR(BM_BoostMultiply, cpp_dec_float_50, bX * bY);
VALUE_EXPR(BM_BoostDivide, cpp_dec_float_50, bX / bY);
VALUE_EXPR(BM_BoostPower, cpp_dec_float_50, pow(bX, kPower));
VALUE_EXPR(BM_BoostGeneralPower, cpp_dec_float_50, pow(bZ, bZ));
VALUE_EXPR(BM_BoostSquareRoot, cpp_dec_float_50, sqrt(bX));
VALUE_EXPR(BM_BoostLn, cpp_dec_float_50, log(bX));
VALUE_EXPR(BM_BoostLog10, cpp_dec_float_50, log10(bX));
VALUE_EXPR(BM_BoostExp, cpp_dec_float_50, exp(bZ));

VALUE_EXPR(BM_Decimal128Add, decimal128, dX + dY);
VALUE_EXPR(BM_Decimal128Subtract, decimal128, dX - dY);
VALUE_EXPR(BM_Decimal128Multiply, decimal128, dX * dY);
VALUE_EXPR(BM_Decimal128Divide, decimal128, dX / dY);
VALUE_EXPR(BM_Decimal128Power, decimal128, power(dX, kPower));

// Written out because lnxpow takes a plain integer exponent after the result, which does not fit
// the shape of NUMBER_BINARY; the same holds for the one-operand functions below.
void BM_NumberPower(benchmark::State& state) {
  Operand r{};
  run(state, [&] {
    lnxpow(kX.b, kX.len, r.b, &r.len, kPower);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_NumberPower);

void BM_NumberSquareRoot(benchmark::State& state) {
  Operand r{};
  run(state, [&] {
    lnxsqr(kX.b, kX.len, r.b, &r.len);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_NumberSquareRoot);

void BM_NumberLn(benchmark::State& state) {
  Operand r{};
  run(state, [&] {
    lnxln(kX.b, kX.len, r.b, &r.len);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_NumberLn);

void BM_NumberExp(benchmark::State& state) {
  Operand r{};
  run(state, [&] {
    // The last argument selects the exponential, to match exp(bZ) on the Boost side.
    lnxqtra(kZ.b, kZ.len, r.b, &r.len, LNXQEXP);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_NumberExp);

void BM_NumberFromText(benchmark::State& state) {
  Operand r{};
  // Measured once outside the loop, so that the timed work is the conversion alone.
  const size_t len = std::strlen(kXText);
  run(state, [&] {
    int32_t used = 0;
    lnxcpn(reinterpret_cast<const uint8_t*>(kXText), len, r.b, &r.len, 0, 0, 0, 0, &used,
           nullptr);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_NumberFromText);

void BM_BoostFromText(benchmark::State& state) {
  cpp_dec_float_50 r;
  run(state, [&] {
    r.assign(kXText);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_BoostFromText);

void BM_NumberToText(benchmark::State& state) {
  uint8_t text[45];
  // The 45 passed is the size of the buffer, and the two must change together; the text of kX
  // takes 39 characters, 38 digits and the point.
  run(state, [&] { benchmark::DoNotOptimize(lnxnuc(kX.b, kX.len, text, 45, nullptr)); });
}
BENCHMARK(BM_NumberToText);

void BM_BoostToText(benchmark::State& state) {
  // Declared outside the loop so that the last result stays alive while the compiler is told its
  // characters are used.
  std::string text;
  run(state, [&] {
    text = bX.str(38, std::ios_base::fixed);
    benchmark::DoNotOptimize(text.data());
  });
}
BENCHMARK(BM_BoostToText);

// The names are turned into strings and looked up among the measured times, so each must be
// exactly a registered function's name; a pair with either time absent, as when a filter leaves
// one out, prints no row.
BENCH_COMPARE("add vs cpp_dec_float_50", BM_NumberAdd, BM_BoostAdd);
BENCH_COMPARE("subtract vs cpp_dec_float_50", BM_NumberSubtract, BM_BoostSubtract);
BENCH_COMPARE("multiply vs cpp_dec_float_50", BM_NumberMultiply, BM_BoostMultiply);
BENCH_COMPARE("divide vs cpp_dec_float_50", BM_NumberDivide, BM_BoostDivide);
BENCH_COMPARE("integer power vs cpp_dec_float_50", BM_NumberPower, BM_BoostPower);
BENCH_COMPARE("power vs cpp_dec_float_50", BM_NumberGeneralPower, BM_BoostGeneralPower);
BENCH_COMPARE("square root vs cpp_dec_float_50", BM_NumberSquareRoot, BM_BoostSquareRoot);
BENCH_COMPARE("ln vs cpp_dec_float_50", BM_NumberLn, BM_BoostLn);
BENCH_COMPARE("log10 vs cpp_dec_float_50", BM_NumberLog10, BM_BoostLog10);
BENCH_COMPARE("exp vs cpp_dec_float_50", BM_NumberExp, BM_BoostExp);
BENCH_COMPARE("text to number vs cpp_dec_float_50", BM_NumberFromText, BM_BoostFromText);
BENCH_COMPARE("number to text vs cpp_dec_float_50", BM_NumberToText, BM_BoostToText);
// These pairs reuse the library's times from the pairs above: each benchmark is registered once,
// however many comparisons name it.
BENCH_COMPARE("add vs _Decimal128", BM_NumberAdd, BM_Decimal128Add);
BENCH_COMPARE("subtract vs _Decimal128", BM_NumberSubtract, BM_Decimal128Subtract);
BENCH_COMPARE("multiply vs _Decimal128", BM_NumberMultiply, BM_Decimal128Multiply);
BENCH_COMPARE("divide vs _Decimal128", BM_NumberDivide, BM_Decimal128Divide);
BENCH_COMPARE("integer power vs _Decimal128", BM_NumberPower, BM_Decimal128Power);

}  // namespace
