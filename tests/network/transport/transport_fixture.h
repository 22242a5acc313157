// A network global with its transport global, made and released around
// each test, and small helpers to turn ADDRESS text into bound addresses.
#ifndef MORVEX_TESTS_NETWORK_TRANSPORT_FIXTURE_H
#define MORVEX_TESTS_NETWORK_TRANSPORT_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "network/transport/framework/transport.h"

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nlstdini(&gd);
    ntgblini(gd, nullptr);
    ASSERT_NE(gd->nlsgdnt, nullptr);
  }
  void TearDown() override {
    ntgbltrm(gd);
    nlstdtrm(&gd);
  }
  ntgbd *global() { return static_cast<ntgbd *>(gd->nlsgdnt); }
  // ntacbnd2addr over a text; the result record is kept in res.
  int bind(const std::string &text, ntaddr *addr) {
    memset(&res, 0, sizeof res);
    return ntacbnd2addr(gd, text.data(), text.size(), addr, &res);
  }
  std::string lookup(int index, int what, int32_t *rc) {
    char buf[160];
    size_t len = 0;
    memset(buf, 0, sizeof buf);
    *rc = ntlookup(gd, index, what, buf, sizeof buf, &len);
    return std::string(buf);
  }
  nlstdgd *gd = nullptr;
  ntres res{};
};

#endif  // MORVEX_TESTS_NETWORK_TRANSPORT_FIXTURE_H
