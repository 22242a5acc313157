// The names layer's parameter readers and the address walker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/names/common/names_params.h"
#include "network/names/names_fixture.h"

namespace {

using namestest::NamesTest;

// The context is put together by hand with nothing but its gbl_nncpctx set, which is enough for
// the parameter readers and the walker, so no client() is needed.
class NamesParams : public NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    ASSERT_EQ(0, nlemfireg(nullptr, mcx_, NNC_FACILITY, "NETWORK", 7, "NNC", 3));
    ctx.gbl_nncpctx = &gd;
  }
  uint32_t retries() {
    return nngmpgu_get_unsigned(&ctx, "names.request_retries", 0, 1, 1, 5, NNC_FACILITY,
                                NNCE_PARAMRANGE);
  }
  nncpctx ctx{};
};

TEST_F(NamesParams, UnsignedValueRangeAndDefault) {
  params("names.request_retries = 9\n");
  // 9 is above the upper bound 5, so the default is used and the log gets a message, while depth()
  // stays 0.
  EXPECT_EQ(1u, retries());
  std::string log = log_text();
  EXPECT_NE(std::string::npos, log.find("NNC-00501")) << log;
  EXPECT_NE(std::string::npos, log.find("names.request_retries is outside 1 to 5; 1 used")) << log;
  EXPECT_EQ(0, depth());

  // A 0 also lies outside the range, but it yields the default without a message.
  struct {
    const char *file;
    uint32_t want;
  } cases[] = {{"other = 1\n", 1}, {"names.request_retries = 0\n", 1}, {"names.request_retries = 4\n", 4}};
  for (const auto &c : cases) {
    // The log is emptied so that the message from the 9 above can't reach the check for silence.
    testsupport::spit(log_->path(), "");
    params(c.file);
    EXPECT_EQ(c.want, retries()) << c.file;
    EXPECT_EQ("", log_text()) << c.file;
    EXPECT_EQ(0, depth());
  }
  // Without a parameter table everything is absent.
  gd.nlsgdnpc = nullptr;
  // The last file loaded set 4, so the 1 here is the default and not a leftover.
  EXPECT_EQ(1u, retries());
}

TEST_F(NamesParams, LookupFailuresAreCopiedAndRaised) {
  nlepe frame{};
  // 405 goes in first and 427 on top, and that order survives: 427 is raised and 405 lies under
  // it.
  nlepepe(&frame, 1, 405, 2);
  nlepepe(&frame, 1, 427, 2);
  EXPECT_EQ(427, namestest::guarded(cx_, [&] { nngmp2e(&gd, &frame); }));
  EXPECT_EQ(namestest::E(1, 427), err(1));
  EXPECT_EQ(namestest::E(1, 405), err(2));
}

TEST_F(NamesParams, TextValues) {
  params("names.default_domain = region1\nnames.preferred_servers = (ADDRESS=(HOST=a))\n");
  const char *text = nullptr;
  EXPECT_EQ(7u, nngmpgs_get_string(&gd, "names.default_domain", 0, &text));
  EXPECT_EQ("region1", std::string(text, 7));
  size_t n = nngmpga_get_addr(&gd, "NAMES.PREFERRED_SERVERS", 0, &text);
  EXPECT_EQ("(ADDRESS=(HOST=a))", std::string(text, n));
  // An absent parameter gives length 0 and also overwrites text, which still pointed at the
  // address.
  EXPECT_EQ(0u, nngmpgs_get_string(&gd, "names.absent", 0, &text));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(0, depth());
}

TEST(PrimitiveErrors, PopAndRaise) {
  nlepe frame{};
  EXPECT_EQ(0, nngmprp_pop_prim_err(&frame));
  nlepepe(&frame, 1, 405, 2);
  nlepepe(&frame, 1, 408, 2);
  EXPECT_EQ(408, nngmprp_pop_prim_err(&frame));
  EXPECT_EQ(405, nngmprp_pop_prim_err(&frame));
  EXPECT_EQ(0, nngmprp_pop_prim_err(&frame));
}

// What the walker handed over.
struct Seen {
  std::vector<uint32_t> index;
  std::vector<std::string> text;
};

// Turns the node back into text while the tree is alive. Returning 1 lets the walk go on to the
// next address.
int32_t keep(nncpctx *, void *arg, uint32_t i, nlnvb *node) {
  auto *s = static_cast<Seen *>(arg);
  char buf[256];
  uint32_t len = 0;
  nlnvcrs(node, buf, sizeof buf, &len);
  s->index.push_back(i);
  s->text.emplace_back(buf, len);
  return 1;
}

TEST_F(NamesParams, WalksAddressesAndLists) {
  // A max of 0 means no limit. A list is handed over member by member, and a single address or a
  // description around one goes over whole. From a description that holds a list, the list itself
  // is handed over as one piece. When no known form is met, walked is 0 and keep isn't called.
  struct {
    const char *tree;
    uint32_t max;
    int32_t walked;
    std::vector<std::string> seen;
  } cases[] = {
      {"(ADDRESS=(HOST=a))", 0, 1, {"(ADDRESS=(HOST=a))"}},
      {"(ADDRESS_LIST=(ADDRESS=(HOST=a))(ADDRESS=(HOST=b)))", 0, 1,
       {"(ADDRESS=(HOST=a))", "(ADDRESS=(HOST=b))"}},
      {"(address_list=(ADDRESS=(HOST=a))(ADDRESS=(HOST=b))(ADDRESS=(HOST=c)))", 2, 1,
       {"(ADDRESS=(HOST=a))", "(ADDRESS=(HOST=b))"}},
      {"(DESCRIPTION=(ADDRESS=(HOST=a)))", 0, 1, {"(DESCRIPTION=(ADDRESS=(HOST=a)))"}},
      {"(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(HOST=a))))", 0, 1,
       {"(ADDRESS_LIST=(ADDRESS=(HOST=a)))"}},
      {"(SOMETHING=(HOST=a))", 0, 0, {}},
  };
  for (const auto &c : cases) {
    nlnvb *tree = nullptr;
    nlnvse se{};
    ASSERT_EQ(0u, nlnvcrb(c.tree, strlen(c.tree), &tree, &se)) << c.tree;
    Seen s;
    EXPECT_EQ(c.walked, nngmnvi_nv_iterate(&ctx, tree, "ADDRESS_LIST", 0, "ADDRESS", 0, c.max, keep,
                                           &s, 0))
        << c.tree;
    EXPECT_EQ(c.seen, s.text) << c.tree;
    for (size_t i = 0; i < s.index.size(); i++) EXPECT_EQ(i + 1, s.index[i]);
    nlnvdeb(tree);
  }
}

}  // namespace
