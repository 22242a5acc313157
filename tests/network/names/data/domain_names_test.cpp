// Domain names: which texts are names, qualification with a default
// domain, the ancestor test and the name records.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/os/os_alloc.h"
#include "network/names/data/names_data.h"
#include "network/names/names_fixture.h"

namespace {

using namestest::NamesTest;

TEST(DomainText, ValidAndInvalidNames) {
  // A star counts only as the whole first label. "a\\." ends in an escaped dot and is valid, but
  // in "a\\\\." the backslash itself is escaped, so the dot is a real one with nothing after it.
  // Empty text is valid too.
  struct {
    const char *text;
    int valid;
  } cases[] = {
      {"a.b.c", 1},  {"*.b", 1},   {"a.*", 0},     {".a", 0},      {"a..b", 0},
      {"a.", 0},     {"a\\.", 1},  {"a\\\\.", 0},  {"", 1},        {"a_b$-1", 1},
      {"a b", 0},    {"*", 1},     {"*a.b", 0},    {"x.a\\.b", 1}, {"h\xc3\xa9.x", 0},
  };
  // A null context is enough here, as the check works on the text alone.
  for (const auto &c : cases)
    EXPECT_EQ(c.valid, nngxvdt_validate_dtext(nullptr, c.text, strlen(c.text))) << c.text;
}

// domain is the default domain for the tests, and name is a record handed from call to call; both
// are released before the base class takes its turn.
class DomainNames : public NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    ctx.gbl_nncpctx = &gd;
    ASSERT_EQ(1, nngxidn_init_dname(&ctx, "region1", 0, &domain));
  }
  void TearDown() override {
    free(domain);
    free(name);
    NamesTest::TearDown();
  }
  nncpctx ctx{};
  nngxdn *domain = nullptr;
  nngxdn *name = nullptr;
};

TEST_F(DomainNames, QualifiesWithTheDefaultDomain) {
  // A final dot is removed and keeps the domain off; from "." that leaves nothing, which is the
  // root.
  struct {
    const char *text;
    const char *want;
  } cases[] = {
      {"host", "host.region1"},
      {"host.", "host"},
      {".", "[root]"},
      {"", "region1"},
      {"a\\.", "a\\..region1"},  // an escaped final dot is not absolute
  };
  for (const auto &c : cases) {
    ASSERT_EQ(1, nngxqdn_qualify_dname(&ctx, c.text, strlen(c.text), domain, &name)) << c.text;
    EXPECT_STREQ(c.want, nngxodn_dname_text(name)) << c.text;
    // "[root]" is just the printed form; the record itself then has length 0.
    EXPECT_EQ(strcmp(c.want, "[root]") == 0 ? 0u : strlen(c.want), name->len_nngxdn);
  }
  // Without a default domain the text stands as it is.
  ASSERT_EQ(1, nngxqdn_qualify_dname(&ctx, "host", 0, nullptr, &name));
  EXPECT_STREQ("host", nngxodn_dname_text(name));
  // Invalid results are refused and the record is left alone.
  EXPECT_EQ(0, nngxqdn_qualify_dname(&ctx, "a..b", 0, domain, &name));
  EXPECT_EQ(0, nngxqdn_qualify_dname(&ctx, "a b.", 0, domain, &name));
  EXPECT_STREQ("host", nngxodn_dname_text(name));
}

TEST_F(DomainNames, RefusesAQualifiedNameLongerThanTheLimit) {
  std::string text(200, 'h');
  std::string dom(60, 'd');
  nngxdn *d = nullptr;
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, dom.c_str(), dom.size(), &d));
  // 200 + 1 + 60 makes 261 characters, over the limit of 254, and no record is made.
  EXPECT_EQ(0, nngxqdn_qualify_dname(&ctx, text.c_str(), text.size(), d, &name));
  EXPECT_EQ(nullptr, name);
  // 254 characters in all (text + dot + domain) is the longest accepted.
  std::string fits(253 - 60, 'h');
  // 193 + 1 + 60 = 254. A label of 193 characters passes, so the limit is for the whole name.
  ASSERT_EQ(1, nngxqdn_qualify_dname(&ctx, fits.c_str(), fits.size(), d, &name));
  EXPECT_EQ(254u, name->len_nngxdn);
  std::string over(254 - 60, 'h');
  EXPECT_EQ(0, nngxqdn_qualify_dname(&ctx, over.c_str(), over.size(), d, &name));
  free(d);
}

// The limit holds however the name is reached: without a default domain,
// as an absolute name, and as the default domain alone.
TEST_F(DomainNames, EveryQualifiedNameKeepsTheLimit) {
  const std::string label(62, 'h');
  std::string s254 = label;
  while (s254.size() + 1 + label.size() <= 254) s254 += "." + label;
  // The loop stops at four labels, 4 * 62 + 3 = 251 characters; a dot and two more letters make
  // 254.
  s254 += "." + std::string(254 - s254.size() - 1, 'x');
  ASSERT_EQ(254u, s254.size());
  const std::string s255 = s254 + "y";
  nngxdn *root = nullptr;
  // An empty domain is a record of its own and not the same as no domain, so both are tried.
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, nullptr, 0, &root));
  nngxdn *long_domain = nullptr;
  // A record of 255 characters can be made; it is qualification that refuses it.
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, s255.c_str(), s255.size(), &long_domain));
  // The final dot doesn't count towards the limit: s254 plus a dot is 255 characters of input and
  // passes.
  struct {
    std::string text;
    const nngxdn *domain;
    int ok;
  } cases[] = {
      {s254, nullptr, 1}, {s255, nullptr, 0},      {s254, root, 1},
      {s255, root, 0},    {s254 + ".", domain, 1}, {s255 + ".", domain, 0},
      {"", long_domain, 0},
      // What the fuzzer found: 256 characters of one label, no domain.
      {"0x00044444FFFFF000F4FFFF000F4F" + std::string(226, 'F'), root, 0},
  };
  for (const auto &c : cases) {
    // Starting from null shows that a refused text makes no record.
    free(name);
    name = nullptr;
    EXPECT_EQ(c.ok, nngxqdn_qualify_dname(&ctx, c.text.c_str(), c.text.size(), c.domain, &name))
        << c.text.size();
    if (c.ok) {
      ASSERT_NE(nullptr, name);
      EXPECT_EQ(254u, name->len_nngxdn);
      EXPECT_EQ('\0', name->text_nngxdn[254]);
    } else {
      EXPECT_EQ(nullptr, name) << c.text.size();
    }
  }
  free(root);
  free(long_domain);
}

TEST_F(DomainNames, RecordsAreMadeGrownAndEmptyIsTheRoot) {
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, "ab", 0, &name));
  nngxdn *first = name;
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, "c", 0, &name));
  EXPECT_EQ(first, name);  // a shorter name fits the record
  EXPECT_STREQ("c", name->text_nngxdn);
  // This name is longer than the ones before and the record may move, so the text is compared and
  // not the pointer.
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, "longer.name", 0, &name));
  EXPECT_STREQ("longer.name", nngxodn_dname_text(name));
  EXPECT_EQ(0, nngxidn_init_dname(&ctx, "bad..name", 0, &name));
  EXPECT_STREQ("longer.name", nngxodn_dname_text(name));
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, nullptr, 0, &name));
  EXPECT_STREQ("[root]", nngxodn_dname_text(name));
  EXPECT_STREQ("[root]", nngxodn_dname_text(nullptr));
  EXPECT_EQ(1, nngxvdn_validate_dname(&ctx, domain));
}

TEST_F(DomainNames, AllocationFailureIsReportedAndRaised) {
  // name is still null, so a record has to be allocated, and that first allocation fails.
  slallocfailnth(1);
  int got = namestest::guarded(cx_, [&] { nngxidn_init_dname(&ctx, "some.name", 0, &name); });
  EXPECT_EQ(NLER_FATAL, got);
  EXPECT_EQ(nullptr, name);
  nlerinf inf{};
  ASSERT_EQ(0, nlergmco(cx_, 2, &inf));  // below the fatal error: the internal one
  EXPECT_EQ(NLER_INTERNAL, inf.oer_nlerinf);
  ASSERT_GE(inf.narg_nlerinf, 2);
  EXPECT_EQ("1137", std::string(inf.args_nlerinf[0], inf.argl_nlerinf[0]));
  EXPECT_EQ("8", std::string(inf.args_nlerinf[1], inf.argl_nlerinf[1]));
}

TEST_F(DomainNames, BelowAnAncestor) {
  // "xregion1" ends in the ancestor's text but has no dot before it, so it isn't below. Case is
  // ignored, a name counts as below itself, and the empty ancestor is the root, which "a.b" lies
  // below.
  struct {
    const char *name, *ancestor;
    int below;
  } cases[] = {
      {"a.region1", "region1", 1}, {"A.REGION1", "region1", 1}, {"region1", "region1", 1},
      {"xregion1", "region1", 0},  {"a.b", "", 1},              {"b", "a.b", 0},
  };
  for (const auto &c : cases) {
    nngxdn *a = nullptr;
    ASSERT_EQ(1, nngxidn_init_dname(&ctx, c.name, 0, &name));
    ASSERT_EQ(1, nngxidn_init_dname(&ctx, c.ancestor, strlen(c.ancestor), &a));
    EXPECT_EQ(c.below, nngxnmb_dname_belowp(&ctx, name, a)) << c.name << " " << c.ancestor;
    free(a);
  }
}

}  // namespace
