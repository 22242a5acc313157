// Round trips: random dates over the whole range, written under a format
// and read back under the same format, give back the date.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "datatypes/date_format_support.h"

namespace {

using datetest::DateFormats;
using datetest::raised;

// A random date of the date's range (never in year 0, which text refuses).
ldxg random_date(ldxx* ctx, std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> day(1, LDX_MAX_DAY), second(0, LDX_SECONDS_PER_DAY - 1);
  for (;;) {
    const ldxj j = {day(rng), second(rng)};
    ldxg g;
    ldxdfd(ctx, &j, &g);
    if (g.ldxgye != 0) return g;
  }
}

// Writes and reads count random dates under one format.
void check_format(datetest::env& e, const char* format, bool positive_only, std::mt19937& rng,
                  int count) {
  uint8_t out_form[255], in_form[255];
  int32_t out_len = 0, in_len = 0;
  ASSERT_EQ(raised(e, [&] {
              out_len = ldxsto(&e.ctx, datetest::U(format), strlen(format), out_form, 255);
              in_len = ldxsti(&e.ctx, datetest::U(format), strlen(format), in_form, 255);
            }),
            0)
      << format;
  ASSERT_GT(out_len, 0);
  ASSERT_GT(in_len, 0);
  const ldxg reference = datetest::date(2001, 6, 15);
  int checked = 0;
  while (checked < count) {
    ldxg d = random_date(&e.ctx, rng);
    if (positive_only && d.ldxgye < 0) continue;
    uint8_t text[128];
    int32_t n = 0;
    ASSERT_EQ(raised(e, [&] { n = ldxdts(&e.ctx, text, sizeof text, &d, out_form); }), 0)
        << format << " " << datetest::text(d);
    ldxg back{};
    const int32_t err = raised(e, [&] { ldxstd(&e.ctx, &back, &reference, text, n, in_form); });
    ASSERT_EQ(err, 0) << format << " " << datetest::text(d) << " as \""
                      << std::string(reinterpret_cast<char*>(text), n) << "\"";
    ASSERT_EQ(datetest::text(back), datetest::text(d))
        << format << " as \"" << std::string(reinterpret_cast<char*>(text), n) << "\"";
    ++checked;
  }
}

TEST_F(DateFormats, RandomDatesReadBackUnderTheirFormat) {
  std::mt19937 rng(20240601);
  struct {
    const char* format;
    bool positive_only;  // the format cannot show a year's sign
  } formats[] = {
      {"DD-MON-YYYY HH24:MI:SS AD", false},
      {"SYYYY-MM-DD HH:MI:SS AM", false},
      {"FMMonth DD, SY,YYY FMHH24:MI:SS", false},
      {"Day, DD \"of\" MONTH YYYY B.C. HH12.MI.SS P.M.", false},
      {"J SSSSS", false},
      {"YYYYMMDDHH24MISS", true},
      {"DDD YYYY HH24:MI:SS", true},
      {"FXDD/FMRM/FMYYYY HH24:MI:SS", true},
      {"dy dd-mon-yyyy hh24:mi:ss", true},
  };
  for (const auto& f : formats) check_format(e, f.format, f.positive_only, rng, 400);
  use("GERMAN_GERMANY.WE8ISO8859P1");
  check_format(e, "Day, DD. Month YYYY HH24:MI:SS", true, rng, 400);
}

}  // namespace
