// What the routing tests share: a network global context of their own, a
// temporary QRM_ADMIN directory for the navigation file "qrmnav.zel" and
// the connection-manager file "corvane.zel", and printing of trees.
#ifndef MORVEX_TESTS_NETWORK_ROUTING_FIXTURE_H
#define MORVEX_TESTS_NETWORK_ROUTING_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "network/common/context/global_context.h"
#include "network/common/nvtree/nvtree.h"
#include "network/routing/common/routing_errors.h"
#include "network/routing/record/routing_record.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace routingtest {

// The printed form of a tree; "<null>" for none.
inline std::string text(nlnvb *tree) {
  if (tree == nullptr) return "<null>";
  char buf[8192];
  uint32_t len = 0;
  if (nlnvcrs(tree, buf, sizeof buf, &len) != 0) return "<unprintable>";
  return std::string(buf, len);
}

// A tree parsed from text; the test frees it.
inline nlnvb *tree(const std::string &t) {
  nlnvb *root = nullptr;
  nlnvse se{};
  EXPECT_EQ(0u, nlnvcrb(t.data(), static_cast<uint32_t>(t.size()), &root, &se)) << t;
  return root;
}

// Navigation file lines: three preferred managers A, B and C with one
// address each, and 7 as the seed of their rotation.
inline const char kThreeManagersSeven[] =
    "PREFERRED_CMANAGERS = (CMANAGER_LIST="
    "(CMANAGER=(CMANAGER_NAME=A)(ADDRESS=(PROTOCOL=TCP)(HOST=a)(PORT=1)))"
    "(CMANAGER=(CMANAGER_NAME=B)(ADDRESS=(PROTOCOL=TCP)(HOST=b)(PORT=2)))"
    "(CMANAGER=(CMANAGER_NAME=C)(ADDRESS=(PROTOCOL=TCP)(HOST=c)(PORT=3))))\n"
    "CLIENT_PROCESS_ID = 7\n";

class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *old = getenv("QRM_ADMIN");
    had_admin_ = old != nullptr;
    if (had_admin_) saved_admin_ = old;
    setenv("QRM_ADMIN", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    nrigbd(&gd);
    if (had_admin_)
      setenv("QRM_ADMIN", saved_admin_.c_str(), 1);
    else
      unsetenv("QRM_ADMIN");
  }
  void navigation(const std::string &t) { testsupport::spit(dir_ / "qrmnav.zel", t); }
  void managers(const std::string &t) { testsupport::spit(dir_ / "corvane.zel", t); }
  nricd *rec() { return static_cast<nricd *>(gd.nlsgdnr); }

  nlstdgd gd{};
  testsupport::temp_dir dir_{"routing"};

 private:
  bool had_admin_ = false;
  std::string saved_admin_;
};

}  // namespace routingtest

#endif  // MORVEX_TESTS_NETWORK_ROUTING_FIXTURE_H
