// Database number arithmetic and printing on 38-digit operands.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_text.h"

namespace {

struct Operand {
  lnxnum_t b[LNXQ_BUFLEN];
  uint32_t len;
};

Operand parse(const char* text) {
  Operand o{};
  int32_t used = 0;
  lnxcpn(reinterpret_cast<const uint8_t*>(text), std::strlen(text), o.b, &o.len, 0, 0, 0, 0,
         &used, nullptr);
  return o;
}

// Two 38-digit values of different magnitudes and signs.
const Operand kX = parse("12345678901234567890.123456789012345678");
const Operand kY = parse("-9876543210987654321098765432109876.5432");

void BM_NumberAdd(benchmark::State& state) {
  Operand r{};
  for (auto _ : state) {
    lnxadd(kX.b, kX.len, kY.b, kY.len, r.b, &r.len);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_NumberAdd);

void BM_NumberMultiply(benchmark::State& state) {
  Operand r{};
  for (auto _ : state) {
    lnxmul(kX.b, kX.len, kY.b, kY.len, r.b, &r.len);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_NumberMultiply);

void BM_NumberDivide(benchmark::State& state) {
  Operand r{};
  for (auto _ : state) {
    lnxdiv(kX.b, kX.len, kY.b, kY.len, r.b, &r.len);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_NumberDivide);

void BM_NumberToText(benchmark::State& state) {
  uint8_t text[45];
  for (auto _ : state) {
    benchmark::DoNotOptimize(lnxnuc(kX.b, kX.len, text, 45, nullptr));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NumberToText);

}  // namespace
