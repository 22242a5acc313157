// Side-by-side benchmarks: a benchmark of ours is declared comparable with
// the benchmark of what a user would otherwise pick, and after the run the
// program prints ours / theirs for each such pair (median times when the
// benchmarks repeat, which they do by default: see bench_main.cpp).
#ifndef MORVEX_BENCH_BENCH_COMPARE_H
#define MORVEX_BENCH_BENCH_COMPARE_H

namespace bench {

// Prints "<label>: <ours> / <theirs> = ratio" after the run. The names are
// the benchmarks' function names as registered (BENCHMARK(BM_X) is "BM_X").
// Returns 0 so that a namespace-scope variable can register a pair.
int compare(const char* label, const char* ours, const char* theirs);

}  // namespace bench

#define BENCH_CONCAT_INNER(a, b) a##b
#define BENCH_CONCAT(a, b) BENCH_CONCAT_INNER(a, b)
#define BENCH_COMPARE(label, ours, theirs) \
  [[maybe_unused]] static const int BENCH_CONCAT(bench_compare_, __LINE__) = \
      ::bench::compare(label, #ours, #theirs)

#endif
