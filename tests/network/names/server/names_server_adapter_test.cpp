// The names-server adapter's operations that need no names server: names
// qualified with the default domain (flag 0 as the search path does it,
// any other flag always appending), and the default domain set, read and
// restored through the switch.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/child_check.h"
#include "network/names/interface/names_interface.h"
#include "network/names/names_fixture.h"
#include "network/names/switch/naming_switch.h"

namespace {

using namestest::E;

class NamesServerAdapter : public namestest::NamesTest {
 protected:
  void TearDown() override {
    if (gd.nnfg_nlstdgd != nullptr) nnfsdei(&gd);
    NamesTest::TearDown();
  }
  // Makes the names-server adapter current and returns its record.
  nnfgsvc *keldir() {
    const char *name = "KELDIR";
    uint32_t len = 0;
    EXPECT_EQ(0, nnfgssrv(&gd, &name, &len));
    nnfggbl *g = nullptr;
    nnfgsvc *svc = nullptr;
    const void *fn = nullptr;
    EXPECT_EQ(0, nnfgast(&gd, &g, &svc, 6, &fn));
    return svc;
  }
};

TEST_F(NamesServerAdapter, QualifiesWithTheDefaultDomain) {
  expect_in_child([&] {
    params("names.default_domain = region1\n");
    nnfgsvc *svc = keldir();
    struct {
      const char *name;
      int32_t flag;
      const char *want;
    } cases[] = {
        {"host", 0, "host.region1"}, {"host.", 0, "host"},   {"a.b", 0, "a.b"},
        {".a", 0, ".a.region1"},     {"a\\.b", 0, "a\\.b.region1"},
        {"", 0, "region1"},          {"a.b", 1, "a.b.region1"}, {"host.", 1, "host..region1"},
        {"", 1, "region1"},
    };
    for (const auto &c : cases) {
      char buf[64];
      snprintf(buf, sizeof buf, "%s", c.name);
      size_t len = strlen(c.name);
      CHILD_CHECK_CASE(svc->ops_nnfgsvc->qua(&gd, svc, buf, sizeof buf, &len, c.flag) == 0, c.name);
      CHILD_CHECK_CASE(std::string(buf) == c.want && len == strlen(c.want), c.name);
    }
    // The switch's qualify is flag 0.
    char buf[64] = "host";
    size_t len = 4;
    CHILD_CHECK(nnfgqdn(&gd, buf, sizeof buf, &len) == 0 && std::string(buf) == "host.region1");
    // Too small for the name, the dot, the domain and the NUL.
    char small[11] = "a.b";
    len = 3;
    CHILD_CHECK(svc->ops_nnfgsvc->qua(&gd, svc, small, sizeof small, &len, 1) == NNCE_SMALLBUF);
    CHILD_CHECK(err() == E(NNC_FACILITY, NNCE_SMALLBUF) && std::string(small) == "a.b");
  });
}

TEST_F(NamesServerAdapter, DefaultDomainSetAndRestored) {
  expect_in_child([&] {
    params("names.default_domain = region1\n");
    keldir();
    char buf[64];
    size_t len = 0;
    CHILD_CHECK(nnfgsdd(&gd, "other.net", 0) == 0);
    CHILD_CHECK(nnfggdd(&gd, buf, sizeof buf, &len) == 0 && std::string(buf) == "other.net");
    char name[64] = "host";
    size_t nlen = 4;
    CHILD_CHECK(nnfgqdn(&gd, name, sizeof name, &nlen) == 0 &&
                std::string(name) == "host.other.net");
    CHILD_CHECK(nnfgsdd(&gd, "a..b", 0) == NNCE_BADDOMAIN && arg1() == "a..b");
    CHILD_CHECK(nnfggdd(&gd, buf, sizeof buf, &len) == 0 && std::string(buf) == "other.net");
    // A null text brings the configured domain back.
    CHILD_CHECK(nnfgsdd(&gd, nullptr, 0) == 0);
    CHILD_CHECK(nnfggdd(&gd, buf, sizeof buf, &len) == 0 && std::string(buf) == "region1" &&
                len == 7);
    CHILD_CHECK(nnfgvdn(&gd, "a.*", 0) == NNCE_BADNAME);
  });
}

}  // namespace
