// The trace lines of the connection identifier and the shared-object
// look-up, written through the trace of a started network global.
#include <gtest/gtest.h>

#include <string>

#include "core/child_check.h"
#include "network/common/startup/startup_support.h"
#include "network/common/utils/network_utils.h"
#include "network/common/utils/shared_objects.h"

namespace {

using starttest::ClientAtt;
using starttest::Home;

// Starts a global tracing at the level into cli.trc of the test's directory.
nlstdgd *start(const Home &h, const char *level) {
  h.system_file("TRACE_DIRECTORY_CLIENT = " + h.root + "\nTRACE_LEVEL_CLIENT = " + level + "\n");
  ClientAtt c(h);
  c.att.mask_nlstdatt &= ~static_cast<uint32_t>(NLSTD_BANNER | NLSTD_LOG);
  nlstdgd *gd = nullptr;
  return nlstdgg(&gd, &c.att, nullptr, 0, nullptr) == 0 ? gd : nullptr;
}

bool has(const std::string &text, const std::string &line) { return text.find(line) != std::string::npos; }

// The trace text of one connection identifier and two failing look-ups,
// at the level.
std::string traced_calls(const Home &h, const char *level) {
  nlstdgd *gd = start(h, level);
  CHILD_CHECK(gd != nullptr);
  uint8_t id[8];
  CHILD_CHECK(nlidg8(gd, id) == 0);
  nlhth *reg = snlsocr_create();
  snlsofunc f = nullptr;
  CHILD_CHECK(snlsolk_lookup(gd, reg, "nlsonosuch", 1, 0, &f) == SNLSO_OPEN);
  CHILD_CHECK(snlsolk_lookup(gd, reg, "nlsotest", 1000, 0, &f) == SNLSO_VERSION);
  snlsodx_destroy(gd, reg);
  std::string t = starttest::text(h.path("cli.trc"));
  nlstdstp(gd);
  return t;
}

TEST(UtilsTrace, EntryExitAndFailuresReachTheTraceFile) {
  Home h;
  expect_in_child([&] {
    h.enter();
    const std::string t = traced_calls(h, "admin");
    CHILD_CHECK(has(t, "nlidg8: entry\nnlidg8: exit\n"));
    CHILD_CHECK(has(t, "snlsolk_lookup: entry\nsnlsolk_lookup: failed with error 752\nsnlsolk_lookup: exit\n"));
    CHILD_CHECK(has(t, "snlsolk_lookup: failed with error 751\n"));
  });
}

TEST(UtilsTrace, LevelOneShowsOnlyFailures) {
  Home h;
  expect_in_child([&] {
    h.enter();
    const std::string t = traced_calls(h, "1");
    CHILD_CHECK(has(t, "snlsolk_lookup: failed with error 752\n"));
    CHILD_CHECK(has(t, "snlsolk_lookup: failed with error 751\n"));
    CHILD_CHECK(!has(t, ": entry") && !has(t, ": exit"));
  });
}

}  // namespace
