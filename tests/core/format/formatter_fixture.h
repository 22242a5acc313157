// A meta context with the formatter package loaded through the product
// registry, language handles from the generated language data, and a
// formatter handle in the American language that records its errors.
#ifndef MORVEX_TESTS_CORE_FORMAT_FORMATTER_FIXTURE_H
#define MORVEX_TESTS_CORE_FORMAT_FORMATTER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core_meta.h"
#include "core/format/formatter.h"
#include "core/registry/packages.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/handles/language_handles.h"

// Type codes as the variadic pairs pass them.
constexpr int T(lwsfty t) { return static_cast<int>(t); }

class Formatter : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    uint32_t status = 0;
    table_ = lxlinit(nullptr, 0, &status);
    ASSERT_NE(table_, nullptr);
    ASSERT_EQ(status, static_cast<uint32_t>(LXE_OK)) << "generated language data not found";
    lxinitc(&glo_, table_, nullptr, 0);
    us_ = handle("AMERICAN_AMERICA.US7ASCII");
    de_ = handle("GERMAN_GERMANY.WE8ISO8859P1");
    pd_ = lpmploadpkg(meta_, "lsf");
    ASSERT_NE(pd_, nullptr);
    h_ = lsf3xtsi(pd_, &us_, 1, 1);
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    lsf3cln(h_);
    lpmpdelete(meta_, "lsf");
    lxdunld(&lxldcbk, table_);
    CoreTest::TearDown();
  }
  lxhnd handle(const char *text) {
    lxhnd h{};
    EXPECT_NE(lxhlntoid(text, std::strlen(text), &h, &glo_), nullptr) << text;
    return h;
  }

  // The result of a format call and what it wrote (up to the NUL the
  // cleared buffer leaves).
  struct out {
    int32_t rc;
    std::string text;
  };
  template <typename... A>
  out fmt(const char *format, A... args) {
    char buf[512];
    memset(buf, 'Z', sizeof buf);
    const int32_t rc = lsf3p(h_, buf, sizeof buf - 1, format, args..., 0);
    buf[sizeof buf - 1] = '\0';
    return {rc, buf};
  }

  void **table_ = nullptr;
  lxglo glo_{};
  lxhnd us_{}, de_{};
  lslpd *pd_ = nullptr;
  lsfctx *h_ = nullptr;
};

#endif  // MORVEX_TESTS_CORE_FORMAT_FORMATTER_FIXTURE_H
