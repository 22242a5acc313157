// The entry and exit lines of the naming functions: at the administrator's
// level every function of the switch, its adapters and the names client
// writes "<name>: entry" and "<name>: exit", properly nested; below that
// level none of them writes anything. The trace texts come from the
// process global's message context, so every case runs in a child.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/common/trace/trace.h"
#include "network/names/interface/names_interface.h"
#include "network/names/message/names_message.h"
#include "network/names/names_fixture.h"
#include "network/names/switch/naming_switch.h"

namespace {

// Every traced function, by the name its lines carry.
const std::set<std::string> kTraced = {
    "nnfsn2a", "nnfun2a", "nnfotrv1", "nnfsdei", "nnfgdei", "nnfgainit", "nnfsinit", "nnfsgetsw",
    "nnfsgan_get_adapter_no", "nnfsgis_get_installed_service", "nnfsgsrv_get_service", "nnfggsrv",
    "nnfgssrv", "nnfgast", "nnfgsrsp", "nnfgrwsp", "nnfganc",
    "nnfgqnm", "nnfgdnm", "nnfgrnm", "nnfgurr", "nnfgans", "nnfgsec", "nnfgqdn", "nnfgvdn",
    "nnfgsdd", "nnfggdd",
    "nnftqnm", "nnftans", "nnftqua", "nnftdei",
    "nnfhqnm", "nnfhans", "nnfhqua", "nnfhdei",
    "nnfoqnm", "nnfodel", "nnforen", "nnfoupd", "nnfoans", "nnfosec", "nnfoqua", "nnfovdn",
    "nnfosdd", "nnfogdd", "nnfodei",
    "nncpcin_maybe_init", "nncidei",
    "nnciqnm", "nncians", "nncidnm", "nnciunm", "nnciurr", "nncisec", "nncpsrq_send_request"};

class NamingTrace : public namestest::NamesTest {
 protected:
  // In the child: a trace at the level on the fixture's trace file, a
  // temporary HOME and QRM_ADMIN with a system address file, and a search
  // path over every adapter.
  void start(const char *level) {
    nlstdgbl.nlsgdnec = mcx_;
    nldtcfg cfg{};
    cfg.nldtcfghaslevel = 1;
    cfg.nldtcfglevel = {level, strlen(level)};
    nlepe pe{};
    CHILD_CHECK(nldtincfg(&pe, &gd.nlsgdntc, trc_->h, &cfg) == 0);
    const std::string home = dir_ / "home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("QRM_ADMIN", home.c_str(), 1);
    testsupport::spit(home + "/qrmnames.zel", "sales = (DESCRIPTION=(ADDRESS=(HOST=s)))\n");
    params("names.directory_path = (QRMNAMES, KELDIR, HOSTNAME)\n");
  }
  // Makes the adapter current.
  void use(const char *adapter) {
    const char *name = adapter;
    uint32_t len = 0;
    CHILD_CHECK(nnfgssrv(&gd, &name, &len) == 0);
  }
  // Calls every traced function at least once: a resolution, the entries
  // of the switch, every operation on the names-server adapter (which
  // offers all of them), the local file's and the host names' operations,
  // and the release.
  void call_everything() {
    char name[64] = "sales";
    size_t len = 5, dlen = 0, qlen = 0;
    char desc[256], qname[64];
    CHILD_CHECK(nnfsn2a(&gd, name, sizeof name, &len, desc, sizeof desc, &dlen, qname,
                        sizeof qname, &qlen) == 0);
    CHILD_CHECK(nnfsgetsw(&gd) == 1);
    uint32_t n = 0;
    CHILD_CHECK(nnfsgan_get_adapter_no(&gd, &n) == 0);
    nnfgitem items[NNFGTENT];
    CHILD_CHECK(nnfsgis_get_installed_service(&gd, items) == 0);
    const char *cur = nullptr;
    uint32_t curlen = 0;
    CHILD_CHECK(nnfsgsrv_get_service(&gd, &cur, &curlen) == 0);
    const char *const path[] = {"HOSTNAME"};
    CHILD_CHECK(nnfgsrsp(&gd, path, 1) == 0);

    uint16_t status = 0;
    uint32_t count = 0;
    char buf[64] = "sales";
    size_t blen = 5;
    use("KELDIR");
    CHILD_CHECK(nnfgqnm(&gd, "sales", 5, nnfunm_attr, 2, 0, &status, &count, qname, sizeof qname,
                        &qlen) == NNCE_NOSUCHNAME);
    CHILD_CHECK(nnfgdnm(&gd, "sales", 5, 0, &status) == NNCE_NOSUCHNAME);
    CHILD_CHECK(nnfgrnm(&gd, "sales", 5, "sold", 4, 0, &status) == NNCE_NOSUCHNAME);
    const nncimd noop{NNGTU_NOOP, "a.smd", 0, nullptr, nullptr};
    CHILD_CHECK(nnfgurr(&gd, "sales", 5, &noop, 0, &status, qname, sizeof qname, &qlen) ==
                NNCE_NOSUCHNAME);
    nncirr none[1];
    uint32_t none_count = 0;
    CHILD_CHECK(nnfgans(&gd, none, 1, &none_count) == 0 && none_count == 0);
    CHILD_CHECK(nnfganc(&gd, [](void *, int32_t, nncirr *) { return 0; }, nullptr) == 0);
    CHILD_CHECK(nnfgsec(&gd, 1, nullptr, nullptr) == 0);
    CHILD_CHECK(nnfgqdn(&gd, buf, sizeof buf, &blen) == 0);
    CHILD_CHECK(nnfgvdn(&gd, "a.b", 3) == 0);
    CHILD_CHECK(nnfgsdd(&gd, "region1", 7) == 0);
    CHILD_CHECK(nnfggdd(&gd, buf, sizeof buf, &blen) == 0);

    nncirr out[2];
    uint32_t got = 0;
    use("HOSTNAME");
    CHILD_CHECK(nnfgqnm(&gd, "localhost", 9, nnfunm_attr, 2, 0, &status, &count, qname,
                        sizeof qname, &qlen) == 0);
    CHILD_CHECK(nnfgans(&gd, out, 2, &got) == 0 && got == 1);
    CHILD_CHECK(nnfgqdn(&gd, buf, sizeof buf, &blen) == 0);
    // An operation the adapter does not offer fails in the switch.
    CHILD_CHECK(nnfgdnm(&gd, "sales", 5, 0, &status) == NNFE_NOOP);
    CHILD_CHECK(nnfsdei(&gd) == 0);
  }
};

TEST_F(NamingTrace, EveryFunctionWritesNestedEntryAndExitLinesAtLevelSix) {
  expect_in_child([&] {
    start("admin");
    call_everything();
    std::istringstream lines(trace_text());
    std::vector<std::string> open;
    std::set<std::string> names;
    size_t count = 0;
    for (std::string line; std::getline(lines, line); count++) {
      // Lines of other layers the names client starts (its streams' session
      // layer) carry their own texts.
      const size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      const std::string fn = line.substr(0, colon), what = line.substr(colon + 2);
      if (what != "entry" && what != "exit") continue;
      CHILD_CHECK_CASE(colon > 0, line.c_str());
      CHILD_CHECK_CASE(kTraced.count(fn) == 1, line.c_str());
      if (what == "entry") {
        open.push_back(fn);
        names.insert(fn);
      } else {
        CHILD_CHECK_CASE(what == "exit", line.c_str());
        CHILD_CHECK_CASE(!open.empty() && open.back() == fn, line.c_str());
        open.pop_back();
      }
    }
    CHILD_CHECK(count > 0 && open.empty());
    CHILD_CHECK(names == kTraced);
  });
}

TEST_F(NamingTrace, NothingBelowLevelSix) {
  for (const char *level : {"user", "5"})
    expect_in_child([&] {
      start(level);
      call_everything();
      const std::string t = trace_text();
      CHILD_CHECK_CASE(t.find(": entry") == std::string::npos, level);
      CHILD_CHECK_CASE(t.find(": exit") == std::string::npos, level);
    });
}

}  // namespace
