// Parameter readers of the security services over a table loaded from
// command-line texts: their error numbers, and the not-found answers that
// take the lookup's entry off the error stack again.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "network/common/params/params_support.h"
#include "network/security/common/security_params.h"

namespace {

class SecurityParams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tb.rc, 0);
    gd.nlsgdnpe = &pe;
    gd.nlsgdnpc = tb.t;
    gbl.gd_nagbl = &gd;
  }
  patest::Table tb{"",
                   {"yes_key = on", "no_key = FALSE", "word = maybe", "single = alpha",
                    "list = (a, b, c)", "empty = \"\""}};
  nlepe pe{};
  nlstdgd gd{};
  nagbl gbl{};
};

TEST_F(SecurityParams, BooleansAndTheirErrors) {
  int32_t v = 7;
  EXPECT_EQ(nam_gbp(&gbl, "yes_key", 7, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(nam_gbp(&gbl, "NO_KEY", 6, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(pe.nlepenerrs, 0);
  v = 7;
  EXPECT_EQ(nam_gbp(&gbl, "absent", 6, &v), NAE_PARAM_NOT_FOUND);
  EXPECT_EQ(nam_gbp(&gbl, "word", 4, &v), NAE_PARAM_NOT_BOOLEAN);
  EXPECT_EQ(v, 7);
  // Both answers took their entries off the stack again.
  EXPECT_EQ(pe.nlepenerrs, 0);
  EXPECT_EQ(pe.nlepesie, 0);
}

TEST_F(SecurityParams, ItemsOfAValue) {
  const char *t = nullptr;
  size_t len = 0;
  ASSERT_EQ(nam_gnsp(&gbl, "list", 4, 2, &t, &len), 0);
  EXPECT_EQ(std::string(t, len), "b");
  ASSERT_EQ(nam_gnsp(&gbl, "single", 6, 1, &t, &len), 0);
  EXPECT_EQ(std::string(t, len), "alpha");
  EXPECT_EQ(nam_gnsp(&gbl, "absent", 6, 1, &t, &len), NAE_PARAM_NOT_FOUND);
  EXPECT_EQ(pe.nlepenerrs, 0);
  // An item past the list is another failure: it stays on the stack.
  EXPECT_EQ(nam_gnsp(&gbl, "list", 4, 9, &t, &len), NAE_PARAM_LOOKUP);
  EXPECT_EQ(patest::codes(pe), std::vector<int>{NLPA_ERR_PARENS});
}

TEST_F(SecurityParams, ListCounts) {
  struct Case {
    const char *key;
    int32_t strict;
    int32_t rc;
    uint32_t count;
  } cases[] = {
      {"list", 1, 0, 3},
      {"single", 1, 0, 1},  // a plain value is one item
      {"single", 0, 0, 1},
      {"absent", 1, NAE_PARAM_NOT_FOUND, 0},
      {"absent", 0, 0, 0},
      {"empty", 1, NAE_PARAM_NOT_LIST, 0},
      {"empty", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " strict " + std::to_string(c.strict));
    memset(&pe, 0, sizeof pe);
    uint32_t n = 99;
    EXPECT_EQ(nam_gic(&gbl, c.key, strlen(c.key), c.strict, &n), c.rc);
    EXPECT_EQ(n, c.count);
    // Not found and not a list are answers: nothing stays on the stack,
    // also when a plain value was counted as one item.
    EXPECT_EQ(pe.nlepenerrs, 0);
    EXPECT_EQ(pe.nlepesie, 0);
  }
}

TEST_F(SecurityParams, TakingAnEntryOffLowersTheCountOrMarksTheRecord) {
  int32_t v = 0;
  // Two earlier entries stay below the lookup's.
  nlepepe(&pe, 1, 111, 2);
  nlepepe(&pe, 1, 222, 2);
  EXPECT_EQ(nam_gbp(&gbl, "absent", 6, &v), NAE_PARAM_NOT_FOUND);
  EXPECT_EQ(patest::codes(pe), (std::vector<int>{111, 222}));
  EXPECT_EQ(pe.nlepesie, 0);
  // A count out of range is not lowered: the record is marked instead.
  memset(&pe, 0, sizeof pe);
  pe.nlepenerrs = 9;
  EXPECT_EQ(nam_gbp(&gbl, "absent", 6, &v), NAE_PARAM_NOT_FOUND);
  EXPECT_EQ(pe.nlepenerrs, 9);
  EXPECT_EQ(pe.nlepesie, NLEPE_SIE_UNDERFLOW);
}

TEST_F(SecurityParams, OtherFailuresKeepTheirEntry) {
  gd.nlsgdnpc = nullptr;  // no table
  int32_t v = 0;
  uint32_t n = 5;
  const char *t = nullptr;
  size_t len = 0;
  EXPECT_EQ(nam_gbp(&gbl, "yes_key", 7, &v), NAE_PARAM_LOOKUP);
  EXPECT_EQ(nam_gnsp(&gbl, "yes_key", 7, 1, &t, &len), NAE_PARAM_LOOKUP);
  EXPECT_EQ(nam_gic(&gbl, "list", 4, 1, &n), NAE_LIST_COUNT);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(patest::codes(pe),
            (std::vector<int>{NLPA_ERR_NOTABLE, NLPA_ERR_NOTABLE, NLPA_ERR_NOTABLE}));
}

}  // namespace
