// Numbers under format masks and dates under formats, each beside what a
// program would otherwise use: snprintf and strtod for a grouped amount,
// strftime and strptime for a date.
#include <benchmark/benchmark.h>

#include <time.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datatypes/dates/date_format.h"
#include "datatypes/numbers/number_mask.h"
#include "datatypes/numbers/number_text.h"
#include "nls/boot/nls_loader.h"
#include "nls/handles/language_handles.h"

namespace {

// The shared globalization table held open for the whole run, as a program
// that formats many values holds it, and an American handle.
struct language {
  // The handle is built through the context and the context over the table, so all of them live in
  // one object and the constructor fills them in that order.
  lxglo glo{};
  lxhnd h{};
  language() {
    uint32_t status = 0;
    void** table = lxlinit(nullptr, 1, &status);
    lxinitc(&glo, table, nullptr, 0);
    lxhlntoid("AMERICAN_AMERICA.US7ASCII", 25, &h, &glo);
  }
};
// Built on the first call and kept until the program ends. The benchmarks call it before their
// timed loops, so booting the language data is not part of a measured time.
language& lang() {
  static language l;
  return l;
}

constexpr char kMask[] = "9,999,999.99";
constexpr char kText[] = " 1,234,567.89";

// The mask is parsed and the number converted once, before the loop, so only lnxnft is timed. The
// value 1234567.891 has a third decimal, for which the mask 9,999,999.99 has no place.
void BM_MaskFormat(benchmark::State& state) {
  language& l = lang();
  lnxnf nf{};
  lnxpfl(reinterpret_cast<const uint8_t*>(kMask), sizeof kMask - 1, &nf, &l.h);
  lnxnum_t n[LNXQ_BUFLEN];
  uint32_t len = 0;
  lnxcpn(reinterpret_cast<const uint8_t*>("1234567.891"), 11, n, &len, 0, 0, 0, 0, nullptr,
         nullptr);
  uint8_t out[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(lnxnft(n, len, &nf, out, &l.h));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MaskFormat);

void BM_SnprintfGroupedFormat(benchmark::State& state) {
  // This changes the numeric locale of the whole process and stays in force for later benchmarks.
  // C.UTF-8 writes the decimal point as '.', which the strtod text below also relies on.
  std::setlocale(LC_NUMERIC, "C.UTF-8");
  const double v = 1234567.891;
  char out[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(out, sizeof out, "%'13.2f", v));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SnprintfGroupedFormat);

void BM_MaskRead(benchmark::State& state) {
  language& l = lang();
  lnxnf nf{};
  lnxpfl(reinterpret_cast<const uint8_t*>(kMask), sizeof kMask - 1, &nf, &l.h);
  lnxnum_t n[LNXQ_BUFLEN];
  uint32_t len = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lnxfcn(reinterpret_cast<const uint8_t*>(kText), sizeof kText - 1,
                                    &nf, n, &len, &l.h));
  }
}
BENCHMARK(BM_MaskRead);

void BM_StrtodRead(benchmark::State& state) {
  // strtod reads no group separators: the text without them.
  const char* text = " 1234567.89";
  char* end = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(std::strtod(text, &end));
}
BENCHMARK(BM_StrtodRead);

constexpr char kDateFormat[] = "DD-MON-YYYY HH24:MI:SS";

// The same format text is compiled twice, by ldxsto into the form that ldxdts prints with and by
// ldxsti into the form that ldxstd reads with; the two are not interchanged. Compiling happens
// here, outside the timed loops. The callback aborts, so an error reported through it ends the run
// instead of being timed.
struct date_context {
  ldxx ctx{};
  uint8_t out_form[64]{}, in_form[64]{};
  date_context() {
    ldxini(&ctx, &lang().h, [](ldxx*, int32_t) { abort(); }, nullptr);
    ldxsto(&ctx, reinterpret_cast<const uint8_t*>(kDateFormat), sizeof kDateFormat - 1, out_form,
           sizeof out_form);
    ldxsti(&ctx, reinterpret_cast<const uint8_t*>(kDateFormat), sizeof kDateFormat - 1, in_form,
           sizeof in_form);
  }
};

void BM_DatePrint(benchmark::State& state) {
  date_context d;
  const ldxg date = {2001, 3, 7, {14, 5, 9}};
  uint8_t out[32];
  for (auto _ : state) benchmark::DoNotOptimize(ldxdts(&d.ctx, out, sizeof out, &date, d.out_form));
}
BENCHMARK(BM_DatePrint);

void BM_StrftimePrint(benchmark::State& state) {
  struct tm t {};
  // struct tm counts years from 1900 and months from 0, so 101 and 2 mean March 2001, the same
  // moment as the ldxg date {2001, 3, 7, {14, 5, 9}} above.
  t.tm_year = 101;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  char out[32];
  for (auto _ : state) benchmark::DoNotOptimize(strftime(out, sizeof out, "%d-%b-%Y %H:%M:%S", &t));
}
BENCHMARK(BM_StrftimePrint);

void BM_DateRead(benchmark::State& state) {
  date_context d;
  const ldxg reference = {2001, 6, 15, {0, 0, 0}};
  const char* text = "07-MAR-2001 14:05:09";
  ldxg out{};
  for (auto _ : state) {
    // The 20 is the length of the text without its terminator and must change with it.
    ldxstd(&d.ctx, &out, &reference, reinterpret_cast<const uint8_t*>(text), 20, d.in_form);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DateRead);

void BM_StrptimeRead(benchmark::State& state) {
  const char* text = "07-MAR-2001 14:05:09";
  struct tm t {};
  // strptime ignores case in month names, so %b accepts the MAR that the other reader gets too.
  for (auto _ : state) benchmark::DoNotOptimize(strptime(text, "%d-%b-%Y %H:%M:%S", &t));
}
BENCHMARK(BM_StrptimeRead);

}  // namespace
