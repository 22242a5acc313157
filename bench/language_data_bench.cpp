// Booting the language data of the installation home and building a first
// handle from it, beside what a program would otherwise do to get a locale
// (glibc's newlocale). The size of the home's language data is reported
// with the boot benchmark, so that growing data shows up next to its cost.
#include <benchmark/benchmark.h>

#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_compare.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_handles.h"

namespace {

// The home the build assembles, unless TUMBIX_HOME names another.
const char* home() {
  if (const char* env = std::getenv("TUMBIX_HOME")) return env;
  setenv("TUMBIX_HOME", MORVEX_BENCH_HOME, 1);
  return MORVEX_BENCH_HOME;
}

// Bytes and files of the language data under the home.
void data_size(uintmax_t* bytes, uintmax_t* files) {
  *bytes = *files = 0;
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::path(home()) / "xcommon" / "nls";
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      *bytes += it->file_size(ec);
      ++*files;
    }
  }
}

// A private table booted from the home's boot file, a French handle over
// UTF-8 (which loads the language, territory and character-set objects), and
// the table released again.
void BM_BootLanguageData(benchmark::State& state) {
  home();
  constexpr char kLang[] = "FRENCH_FRANCE.UTF8";
  for (auto _ : state) {
    uint32_t status = 0;
    void** table = lxlinit(nullptr, 0, &status);
    lxglo glo{};
    lxinitc(&glo, table, nullptr, 0);
    lxhnd h{};
    if (status != 0 || lxhlntoid(kLang, sizeof kLang - 1, &h, &glo) != &h) {
      state.SkipWithError("the home's language data did not boot");
      lxlfterm(&glo);
      break;
    }
    benchmark::DoNotOptimize(h);
    lxlfterm(&glo);
  }
  uintmax_t bytes = 0, files = 0;
  data_size(&bytes, &files);
  state.counters["home_kB"] = static_cast<double>(bytes) / 1024;
  state.counters["home_files"] = static_cast<double>(files);
}
BENCHMARK(BM_BootLanguageData);

// glibc's way to a locale object: the only full locale every machine has.
void BM_GlibcNewlocale(benchmark::State& state) {
  for (auto _ : state) {
    locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    if (l == nullptr) {
      state.SkipWithError("no C.UTF-8 locale");
      break;
    }
    benchmark::DoNotOptimize(l);
    freelocale(l);
  }
}
BENCHMARK(BM_GlibcNewlocale);

BENCH_COMPARE("boot language data and a handle vs glibc newlocale", BM_BootLanguageData, BM_GlibcNewlocale);

}  // namespace
