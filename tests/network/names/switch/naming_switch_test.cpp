// The naming adapter switch with its adapters: search paths, resolution
// through the local naming file and host names, descriptor translation,
// and the operation switch. Resolutions run in a child process with a
// temporary HOME and QRM_ADMIN.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/names/hostname/host_naming.h"
#include "network/names/names_fixture.h"
#include "network/names/switch/naming_switch.h"

namespace {

using namestest::E;

class NamingSwitch : public namestest::NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    home = dir_ / "home";
    admin = dir_ / "admin";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(admin);
  }
  void TearDown() override {
    if (gd.nnfg_nlstdgd != nullptr) nnfsdei(&gd);
    NamesTest::TearDown();
  }
  // Sets the environment of the child and the parameters.
  void setup(const std::string &file, const std::string &user = "", const std::string &sys = "") {
    setenv("HOME", home.c_str(), 1);
    setenv("QRM_ADMIN", admin.c_str(), 1);
    if (!user.empty()) testsupport::spit(home + "/.qrmnames.zel", user);
    if (!sys.empty()) testsupport::spit(admin + "/qrmnames.zel", sys);
    params(file.empty() ? "other = 1\n" : file);
  }
  struct Result {
    int32_t rc;
    std::string desc, qname, name;
  };
  Result resolve(const std::string &name, size_t desc_size = 4096) {
    char buf[300];
    snprintf(buf, sizeof buf, "%s", name.c_str());
    size_t len = name.size(), dlen = 0, qlen = 0;
    std::vector<char> desc(desc_size + 1, '\0');
    char qname[300] = {};
    int32_t rc = nnfsn2a(&gd, buf, sizeof buf, &len, desc.data(), desc_size, &dlen, qname,
                         sizeof qname, &qlen);
    Result r{rc, "", "", ""};
    if (rc == 0) r = {rc, std::string(desc.data(), dlen), std::string(qname, qlen), std::string(buf, len)};
    nnfsdei(&gd);
    return r;
  }
  std::vector<std::string> path() {
    std::vector<std::string> out;
    auto *g = static_cast<nnfggbl *>(gd.nnfg_nlstdgd);
    if (g == nullptr || g->path_nnfggbl == nullptr) return out;
    for (nnfgsvc **p = g->path_nnfggbl; *p != nullptr; p++) out.push_back((*p)->row_nnfgsvc->name_nnfgtrow);
    return out;
  }
  std::string home, admin;
};

TEST_F(NamingSwitch, ADescriptorComesBackUnchanged) {
  expect_in_child([&] {
    setup("names.directory_path = (NOSUCH)\n");
    Result r = resolve("(DESCRIPTION=(ADDRESS=(HOST=x)))");
    CHILD_CHECK(r.rc == 0);
    CHILD_CHECK(r.desc == "(DESCRIPTION=(ADDRESS=(HOST=x)))");
    CHILD_CHECK(r.qname == r.desc);
    // A buffer of exactly the length has no room for the NUL.
    CHILD_CHECK(resolve("(DESCRIPTION=(ADDRESS=(HOST=x)))", 32).rc == NNCE_SMALLBUF);
  });
}

TEST_F(NamingSwitch, SearchPaths) {
  expect_in_child([&] {
    struct {
      const char *file;
      int32_t rc;
      std::vector<std::string> path;
    } cases[] = {
        {"other = 1\n", 0, {"QRMNAMES", "KELDIR", "PYVT", "HOSTNAME"}},
        {"names.directory_path = HOSTNAME\n", 0, {"QRMNAMES", "KELDIR", "PYVT", "HOSTNAME"}},
        {"names.directory_path = (hostname, qrmnames)\n", 0, {"HOSTNAME", "QRMNAMES"}},
        {"native_names.directory_path = (PYVT)\n", 0, {"PYVT"}},
        {"names.directory_path = (FOO, HOSTNAME)\n", 0, {"HOSTNAME"}},
        {"names.directory_path = (\"\", HOSTNAME, HOSTNAME)\n", 0, {"QRMNAMES", "HOSTNAME", "HOSTNAME"}},
        {"names.directory_path = (FOO, BAR)\n", NNCE_CONTENT, {}},
        {"names.directory_path = ()\n", NNCE_CONTENT, {}},
    };
    for (const auto &c : cases) {
      setup(c.file);
      clear_errors();
      CHILD_CHECK_CASE(nnfgsrsp(&gd, nullptr, 0) == c.rc, c.file);
      CHILD_CHECK_CASE(path() == c.path, c.file);
      if (c.rc != 0) CHILD_CHECK_CASE(err() == E(NNC_FACILITY, c.rc), c.file);
      nnfsdei(&gd);
    }
    // The unknown name was recorded before HOSTNAME was taken.
    setup("names.directory_path = (FOO, HOSTNAME)\n");
    clear_errors();
    CHILD_CHECK(nnfgsrsp(&gd, nullptr, 0) == 0);
    CHILD_CHECK(err() == E(NNF_FACILITY, NNFE_UNKNOWN));
    CHILD_CHECK(arg1() == "FOO");
    // An explicit list replaces the path; one of only unknown names keeps it.
    const char *names[] = {"KELDIR"};
    CHILD_CHECK(nnfgsrsp(&gd, names, 1) == 0);
    CHILD_CHECK(path() == std::vector<std::string>{"KELDIR"});
    const char *bad[] = {"X"};
    CHILD_CHECK(nnfgsrsp(&gd, bad, 1) == NNCE_CONTENT);
    CHILD_CHECK(path() == std::vector<std::string>{"KELDIR"});
  });
}

TEST_F(NamingSwitch, ResolvesFromTheAddressFiles) {
  expect_in_child([&] {
    setup("names.directory_path = (QRMNAMES)\n", "mine = (DESCRIPTION=(ADDRESS=(HOST=user)))\n",
          "sales = (DESCRIPTION=(ADDRESS=(HOST=sys)))\nmine = (DESCRIPTION=(ADDRESS=(HOST=sysmine)))\n");
    Result r = resolve("sales");
    CHILD_CHECK(r.rc == 0);
    CHILD_CHECK(r.desc == "(DESCRIPTION=(ADDRESS=(HOST=sys)))");
    CHILD_CHECK(r.qname == "sales");
    CHILD_CHECK(r.name == "sales");
    for (int i = 1; i <= depth(); i++) CHILD_CHECK(err(i).second != NNCE_NOSUCHNAME);
    // The user's file wins.
    CHILD_CHECK(resolve("MINE").desc == "(DESCRIPTION=(ADDRESS=(HOST=user)))");
    // In neither file: 406 with the name.
    CHILD_CHECK(resolve("nowhere").rc == NNCE_NOSUCHNAME);
    CHILD_CHECK(err() == E(NNC_FACILITY, NNCE_NOSUCHNAME));
    CHILD_CHECK(arg1() == "nowhere");
    // A descriptor buffer of exactly the length is too small.
    CHILD_CHECK(resolve("sales", 34).rc == NNCE_SMALLBUF);
    CHILD_CHECK(resolve("sales", 35).rc == 0);
  });
}

TEST_F(NamingSwitch, QualifiesWithTheDefaultDomainBeforeTheLookup) {
  expect_in_child([&] {
    setup("names.directory_path = (QRMNAMES)\nnames.default_domain = region1\n", "",
          "sales.region1 = (DESCRIPTION=(ADDRESS=(HOST=q)))\n");
    Result r = resolve("sales");
    CHILD_CHECK(r.rc == 0);
    CHILD_CHECK(r.desc == "(DESCRIPTION=(ADDRESS=(HOST=q)))");
    CHILD_CHECK(r.qname == "sales.region1");
    CHILD_CHECK(r.name == "sales.region1");
  });
}

TEST_F(NamingSwitch, TranslatesOldStyleAddresses) {
  expect_in_child([&] {
    setup("names.directory_path = (QRMNAMES)\n", "",
          "a = (ADDRESS=(PROTOCOL=wirlexv1)(V1CONNECT='(DESCRIPTION=(HOST=v1))'))\n"
          "b = (ADDRESS=(PROTOCOL=WIRLEXV1)(V1CONNECT=plain))\n"
          "c = (ADDRESS=(PROTOCOL=WIRLEXV1))\n"
          "d = (ADDRESS=(PROTOCOL=TCP)(HOST=d))\n");
    CHILD_CHECK(resolve("a").desc == "(DESCRIPTION=(HOST=v1))");
    CHILD_CHECK(resolve("b").desc == "plain");
    CHILD_CHECK(resolve("c").rc == NNCE_NOSUCHNAME);
    CHILD_CHECK(resolve("d").desc == "(ADDRESS=(PROTOCOL=TCP)(HOST=d))");
  });
}

TEST_F(NamingSwitch, UnknownAdapterThenHostName) {
  expect_in_child([&] {
    setup("names.directory_path = (NOSUCH, HOSTNAME)\n");
    Result r = resolve("localhost");
    CHILD_CHECK(r.rc == 0);
    CHILD_CHECK(r.desc.find("(ADDRESS=(PROTOCOL=TCP)(HOST=localhost)(PORT=1521))") != std::string::npos);
    CHILD_CHECK(r.desc.rfind("(DESCRIPTION=(CONNECT_DATA=(SID=*)(SERVICE_NAME=localhost.", 0) == 0);
    CHILD_CHECK(r.qname == "localhost");
  });
}

TEST_F(NamingSwitch, HostNamesGetTheDomain) {
  expect_in_child([&] {
    // A domain of our own where the system lets us have one.
    bool own = unshare(CLONE_NEWUTS) == 0 && setdomainname("example.test", 12) == 0;
    setup("names.directory_path = (HOSTNAME, QRMNAMES)\n", "",
          "gone.invalid = (DESCRIPTION=(ADDRESS=(HOST=fallback)))\n");
    Result r = resolve("localhost");
    CHILD_CHECK(r.rc == 0);
    if (own)
      CHILD_CHECK(r.desc ==
                  "(DESCRIPTION=(CONNECT_DATA=(SID=*)(SERVICE_NAME=localhost.example.test))"
                  "(ADDRESS=(PROTOCOL=TCP)(HOST=localhost)(PORT=1521)))");
    // A name that does not resolve goes on to the next adapter.
    r = resolve("gone.invalid");
    CHILD_CHECK(r.rc == 0);
    CHILD_CHECK(r.desc == "(DESCRIPTION=(ADDRESS=(HOST=fallback)))");
    // A host name and domain that do not fit the service name are not a host.
    if (own) {
      std::string longname(60, 'h');
      CHILD_CHECK(resolve(longname).rc == NNCE_NOSUCHNAME);
    }
  });
}

TEST_F(NamingSwitch, HostAdapterDirectly) {
  expect_in_child([&] {
    setup("");
    CHILD_CHECK(nnfgainit(&gd) == 0);
    const char *name = "HOSTNAME";
    uint32_t len = 0;
    CHILD_CHECK(nnfgssrv(&gd, &name, &len) == 0);
    const char *types[] = {"A.SMD"};
    uint16_t status = 9;
    uint32_t count = 0;
    char q[10];
    size_t qlen = 0;
    // The qualified name must fit with its NUL.
    CHILD_CHECK(nnfgqnm(&gd, "localhost", 0, types, 1, 0, &status, &count, q, 9, &qlen) == NNCE_SMALLBUF);
    CHILD_CHECK(nnfgqnm(&gd, "localhost", 0, types, 1, 0, &status, &count, q, 10, &qlen) == 0);
    CHILD_CHECK(status == 0 && count == 1 && qlen == 9 && std::string(q) == "localhost");
    const char *other[] = {"ctxt.smd"};
    CHILD_CHECK(nnfgqnm(&gd, "localhost", 0, other, 1, 0, &status, &count, q, 10, &qlen) == NNCE_UNKNOWNTYPE);
    // qua leaves the name alone.
    char buf[32] = "host";
    size_t blen = 4;
    CHILD_CHECK(nnfgqdn(&gd, buf, sizeof buf, &blen) == 0 && blen == 4 && std::string(buf) == "host");
    char d[NNFH_NAMESIZE];
    CHILD_CHECK(snnfhgdn_getdomainname(nullptr, 10) == -1);
    CHILD_CHECK(snnfhgdn_getdomainname(d, 0) == -1);
  });
}

int32_t count_answers(void *user, int32_t index, nncirr *answer) {
  auto *seen = static_cast<std::vector<int32_t> *>(user);
  seen->push_back(index);
  return answer->data_nncirr->stx_nncidbuf == NNCI_STX_ADDR ? 0 : 1;
}

TEST_F(NamingSwitch, OperationSwitchAndTheLocalAdapter) {
  expect_in_child([&] {
    setup("", "", "sales = (DESCRIPTION=(ADDRESS=(HOST=s)))\n");
    const char *name = nullptr;
    uint32_t len = 0;
    CHILD_CHECK(nnfggsrv(&gd, &name, &len) == 0 && std::string(name, len) == "QRMNAMES");
    uint16_t status = 0;
    CHILD_CHECK(nnfgdnm(&gd, "sales", 0, 0, &status) == NNFE_NOOP);
    CHILD_CHECK(err() == E(NNF_FACILITY, NNFE_NOOP));
    CHILD_CHECK(arg1() == "QRMNAMES");
    // A query with no record type stores nothing and still counts one.
    uint32_t count = 0;
    char q[64];
    size_t qlen = 0;
    CHILD_CHECK(nnfgqnm(&gd, "sales", 0, nullptr, 0, 0, &status, &count, q, sizeof q, &qlen) == 0);
    CHILD_CHECK(count == 1);
    nncirr out[4];
    uint32_t got = 9;
    CHILD_CHECK(nnfgans(&gd, out, 4, &got) == 0 && got == 0);
    CHILD_CHECK(nnfgans(&gd, out, 0, &got) == NNCE_NOSUCHNAME);
    // Both record types of an address query give one ADDR answer under "a.smd".
    CHILD_CHECK(nnfgqnm(&gd, "sales", 0, nnfunm_attr, 2, 0, &status, &count, q, sizeof q, &qlen) == 0);
    std::vector<int32_t> seen;
    CHILD_CHECK(nnfganc(&gd, count_answers, &seen) == 0);
    CHILD_CHECK(seen == std::vector<int32_t>{0});
    CHILD_CHECK(nnfgqnm(&gd, "sales", 0, nnfunm_attr, 2, 0, &status, &count, q, sizeof q, &qlen) == 0);
    CHILD_CHECK(nnfgans(&gd, out, 4, &got) == 0 && got == 1);
    CHILD_CHECK(std::string(out[0].type_nncirr, out[0].typesize_nncirr) == "a.smd");
    // The names-server adapter answers as a client without servers.
    name = "keldir";
    len = 0;
    CHILD_CHECK(nnfgssrv(&gd, &name, &len) == 0 && std::string(name, len) == "KELDIR");
    CHILD_CHECK(nnfgqnm(&gd, "sales", 0, nnfunm_attr, 2, 0, &status, &count, q, sizeof q, &qlen) ==
                NNCE_NOSUCHNAME);
    name = "nope";
    len = 4;
    CHILD_CHECK(nnfgssrv(&gd, &name, &len) == NNFE_UNKNOWN);
    CHILD_CHECK(nnfgssrv(&gd, nullptr, &len) == NNFE_NOADAPTER);
    uint32_t n = 0;
    CHILD_CHECK(nnfsgan_get_adapter_no(&gd, &n) == 0 && n == 4);
    nnfgitem items[4];
    CHILD_CHECK(nnfsgis_get_installed_service(&gd, items) == 0);
    CHILD_CHECK(std::string(items[2].name_nnfgitem, items[2].len_nnfgitem) == "PYVT");
    CHILD_CHECK(nnfsdei(&gd) == 0);
    CHILD_CHECK(gd.nnfg_nlstdgd == nullptr && gd.nlsgdpyvt == nullptr);
    CHILD_CHECK(nnfsdei(&gd) == NNCE_NOTINIT);
    CHILD_CHECK(nnfsdei(nullptr) == NNCE_NOTINIT);
  });
}

TEST_F(NamingSwitch, ConfiguredPathSwitch) {
  struct {
    const char *file;
    int32_t want;
  } cases[] = {
      {"other = 1\n", 0},
      {"names.directory_path = (HOSTNAME)\n", 1},
      {"native_names.directory_path = true\n", 1},
      {"native_names.directory_path = maybe\n", 0},
  };
  for (const auto &c : cases)
    expect_in_child([&] {
      setup(c.file);
      CHILD_CHECK_CASE(nnfsgetsw(&gd) == c.want, c.file);
      CHILD_CHECK_CASE(nnfsgetsw(&gd) == c.want, c.file);
    });
}

}  // namespace
