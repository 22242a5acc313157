// A fixture of the date format tests: a date context under a language
// handle of the generated data, and helpers that compile, print and parse
// and turn any error raised through the context into a value.
#ifndef MORVEX_TESTS_DATATYPES_DATE_FORMAT_SUPPORT_H
#define MORVEX_TESTS_DATATYPES_DATE_FORMAT_SUPPORT_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "datatypes/date_test_support.h"
#include "datatypes/dates/date_format.h"
#include "nls/boot/nls_loader.h"

namespace datetest {

using bytes = std::vector<uint8_t>;

inline const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

class DateFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t status = 99;
    table = lxlinit(nullptr, 0, &status);
    ASSERT_NE(table, nullptr);
    lxinitc(&glo, table, nullptr, 0);
    use("AMERICAN_AMERICA.US7ASCII");
  }
  void TearDown() override {
    if (table) lxdunld(&lxldcbk, table);
  }

  // Makes the context work under the handle of a language text.
  void use(const char* language) {
    h = lxhnd{};
    ASSERT_NE(lxhlntoid(language, strlen(language), &h, &glo), nullptr) << language;
    ASSERT_EQ(raised(e, [&] { ldxini(&e.ctx, &h, jump_back, &e); }), 0) << language;
  }

  // The compiled form of a format, or the error it raised (in `error`).
  bytes compile(const char* format, bool input, int32_t* error = nullptr, size_t size = 255) {
    uint8_t out[256];
    int32_t n = 0;
    const int32_t err = raised(e, [&] {
      n = input ? ldxsti(&e.ctx, U(format), strlen(format), out, size)
                : ldxsto(&e.ctx, U(format), strlen(format), out, size);
    });
    if (error) *error = err;
    if (err) return {};
    return bytes(out, out + n);
  }
  int32_t compile_error(const char* format, bool input) {
    int32_t err = 0;
    compile(format, input, &err);
    return err;
  }

  // The date printed under a format, or "error N".
  std::string print(const char* format, const ldxg& d, uint16_t size = 200) {
    int32_t err = 0;
    bytes f = compile(format, false, &err);
    if (err) return "compile error " + std::to_string(err);
    return print_compiled(f.data(), d, size);
  }
  std::string print_compiled(const uint8_t* f, const ldxg& d, uint16_t size = 200) {
    uint8_t out[256];
    memset(out, 0xEE, sizeof out);
    int32_t n = 0;
    const int32_t err = raised(e, [&] { n = ldxdts(&e.ctx, out, size, &d, f); });
    if (err) return "error " + std::to_string(err);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  }

  // The date read from a text under a format, or "error N".
  std::string parse(const char* format, const char* text, const ldxg& reference) {
    int32_t err = 0;
    bytes f = compile(format, true, &err);
    if (err) return "compile error " + std::to_string(err);
    ldxg out{};
    err = raised(e, [&] { ldxstd(&e.ctx, &out, &reference, U(text), strlen(text), f.data()); });
    if (err) return "error " + std::to_string(err);
    return datetest::text(out);
  }

  void** table = nullptr;
  lxglo glo{};
  lxhnd h{};
  env e{};
};

}  // namespace datetest

#endif  // MORVEX_TESTS_DATATYPES_DATE_FORMAT_SUPPORT_H
