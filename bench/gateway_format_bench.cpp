// The gateway formats every trace, log and client text with its own bounded
// formatter; beside it, the C library's snprintf on the same texts.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include "bench_compare.h"
#include "gateway/sosd/sosd.h"

namespace {

// A trace line and an error-page line as the gateway writes them.
void BM_GatewayFormatter(benchmark::State& state) {
  char buf[8192];
  for (auto _ : state) {
    int n = swwwusnp_SNPrintf(buf, sizeof buf, "rc = %d from '%.80s' on cursor %5u at %s:%d", -6550,
                              "begin    kly.init_cgi_env(:n__,:nm__,:v__); null; shop.show;", 3u,
                              "gateway/wwwd", 412);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_GatewayFormatter);

void BM_LibcSnprintf(benchmark::State& state) {
  char buf[8192];
  for (auto _ : state) {
    int n = snprintf(buf, sizeof buf, "rc = %d from '%.80s' on cursor %5u at %s:%d", -6550,
                     "begin    kly.init_cgi_env(:n__,:nm__,:v__); null; shop.show;", 3u,
                     "gateway/wwwd", 412);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_LibcSnprintf);

BENCH_COMPARE("gateway formatter vs snprintf", BM_GatewayFormatter, BM_LibcSnprintf);

}  // namespace
