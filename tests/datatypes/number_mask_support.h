// A fixture of the number mask tests: the shared globalization table held
// open (as a program that formats many numbers holds it), American and
// German handles, and helpers that compile, format and read.
#ifndef MORVEX_TESTS_DATATYPES_NUMBER_MASK_SUPPORT_H
#define MORVEX_TESTS_DATATYPES_NUMBER_MASK_SUPPORT_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "datatypes/number_test_util.h"
#include "datatypes/numbers/number_mask.h"
#include "nls/boot/nls_loader.h"
#include "nls/handles/language_handles.h"

namespace numtest {

// The handles are loaded through glo, which is set up from the table, so SetUp has to keep this
// order. The table stays open until TearDown, and the helpers fall back to the American handle
// when given none.
class NumberMasks : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t status = 99;
    table = lxlinit(nullptr, 1, &status);
    // A fatal check, so that glo is not set up from a null table.
    ASSERT_NE(table, nullptr);
    lxinitc(&glo, table, nullptr, 0);
    american = handle("AMERICAN_AMERICA.US7ASCII");
    german = handle("GERMAN_GERMANY.WE8ISO8859P1");
  }
  void TearDown() override { lxlterm(&glo); }

  lxhnd handle(const char* text) {
    lxhnd h{};
    EXPECT_NE(lxhlntoid(text, strlen(text), &h, &glo), nullptr) << text;
    return h;
  }

  // Without a result pointer the code returned by lnxpfl is dropped; 0 means the mask compiled.
  static lnxnf compile(const std::string& mask, const lxhnd* h, int* result = nullptr) {
    lnxnf nf{};
    const int r = lnxpfl(reinterpret_cast<const uint8_t*>(mask.data()), mask.size(), &nf, h);
    if (result) *result = r;
    return nf;
  }
  std::string format(const Num& n, const std::string& mask, const lxhnd* h = nullptr) {
    if (!h) h = &american;
    int r = 0;
    const lnxnf nf = compile(mask, h, &r);
    EXPECT_EQ(r, 0) << mask;
    // The 0xEE fill shows a write past the mask's width: the byte at lnxnfsiz must keep it. That
    // width therefore has to stay below 80.
    uint8_t out[80];
    memset(out, 0xEE, sizeof out);
    const int len = lnxnft(n.b, n.len, &nf, out, h);
    EXPECT_LE(len, nf.lnxnfsiz) << mask;
    EXPECT_EQ(out[nf.lnxnfsiz], 0xEE) << "written past the width: " << mask;
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len));
  }
  std::string format(const char* value, const std::string& mask, const lxhnd* h = nullptr) {
    return format(num(value), mask, h);
  }
  // The number read from text, as plain text, or "fail".
  std::string read(const std::string& text, const std::string& mask, const lxhnd* h = nullptr) {
    if (!h) h = &american;
    const lnxnf nf = compile(mask, h);
    Num n;
    // A length no failed read may leave behind: on failure lnxfcn has to set it to 0 itself.
    n.len = 99;
    const int r = lnxfcn(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &nf, n.b,
                         &n.len, h);
    if (r == 0) {
      EXPECT_EQ(n.len, 0u);
      return "fail";
    }
    // Success returns the count of bytes read, which must be the whole text.
    EXPECT_EQ(r, static_cast<int>(text.size()));
    return numtest::text_of(n);
  }

  void** table = nullptr;
  lxglo glo{};
  lxhnd american{}, german{};
};

}  // namespace numtest

#endif  // MORVEX_TESTS_DATATYPES_NUMBER_MASK_SUPPORT_H
