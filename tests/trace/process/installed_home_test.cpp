// The installation home that the build assembles has trace collection's
// administration files, empty, so that a facility can register there. The
// test works on copies: the home is shared by every test of the build.
#include <stdlib.h>

#include <filesystem>

#include "core/child_check.h"
#include "trace/process/facility_calls.h"
#include "trace/trace_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(InstalledHome, HoldsTheAdministrationFiles) {
  const char *built = getenv("TUMBIX_HOME");
  ASSERT_NE(nullptr, built);
  const fs::path admin = fs::path(built) / "evcoll" / "admin";
  testsupport::temp_dir copy{"morvex-home"};
  const fs::path to = copy.path() / "evcoll" / "admin";
  fs::create_directories(to);
  for (const char *file : {"collect.dat", "facility.dat", "regid.dat"}) {
    ASSERT_TRUE(fs::exists(admin / file)) << file;
    // Every process of the installation shares them.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
              fs::status(admin / file).permissions() & fs::perms::all)
        << file;
    fs::copy_file(admin / file, to / file);
  }
  EXPECT_EQ(0, tracetest::in_child([&] {
    setenv("TUMBIX_HOME", copy.path().c_str(), 1);
    for (const char *v : {"EPC_COL", "EPC_FAC", "EPC_REGID", "EPC_DISABLED"}) unsetenv(v);
    uint32_t handle = 0;
    CHILD_CHECK(epc_init(EPC_VERSION, 192216243, 115, "V3.0", "QRM", nullptr, nullptr, 14, 0, 0, 0,
                         0, 0, &handle) == 0);
    CHILD_CHECK(handle != 0);
    CHILD_CHECK(epc_drop_fac(EPC_VERSION, 0, 0, nullptr, &handle) == 0);
    return 0;
  }));
}

}  // namespace
