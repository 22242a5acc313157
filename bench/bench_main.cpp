// The benchmark program's entry: runs every registered benchmark, each
// repeated (15 runs of at least 0.1 s, interleaved at random with the others, so that a
// change in the machine's load falls on all of them alike) unless the
// command line says otherwise, then prints the ratio of each pair declared
// with BENCH_COMPARE from the median times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_compare.h"

namespace {

struct Pair {
  std::string label;
  std::string ours;
  std::string theirs;
};

std::vector<Pair>& pairs() {
  static std::vector<Pair> all;
  return all;
}

// Keeps each benchmark's time per iteration in nanoseconds: the median when
// the benchmark repeats, else its single run.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      const double ns = run.GetAdjustedRealTime() *
                        benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          times_[name] = ns;
          medians_[name] = true;
        }
      } else if (!medians_[name]) {
        times_[name] = ns;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const double* time_of(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

}  // namespace

int bench::compare(const char* label, const char* ours, const char* theirs) {
  pairs().push_back(Pair{label, ours, theirs});
  return 0;
}

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=15";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  char min_time[] = "--benchmark_min_time=0.1";
  if (!has_flag(argc, argv, "--benchmark_repetitions")) {
    args.push_back(repetitions);
    if (!has_flag(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleave);
    if (!has_flag(argc, argv, "--benchmark_report_aggregates_only")) args.push_back(aggregates);
    if (!has_flag(argc, argv, "--benchmark_min_time")) args.push_back(min_time);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bool header = false;
  for (const Pair& p : pairs()) {
    const double* ours = reporter.time_of(p.ours);
    const double* theirs = reporter.time_of(p.theirs);
    if (ours == nullptr || theirs == nullptr || *theirs <= 0) continue;
    if (!header) {
      std::printf("\n%-40s %10s %10s %7s\n", "ratio (ours / theirs, median ns)", "ours",
                  "theirs", "ratio");
      header = true;
    }
    std::printf("%-40s %10.1f %10.1f %7.2f\n", p.label.c_str(), *ours, *theirs, *ours / *theirs);
  }
  return 0;
}
