// The installed home: what the library takes for its home when TUMBIX_HOME
// is unset, once the install step has written a home into its slot, and
// that TUMBIX_HOME still wins whenever it is set. The slot and the home
// cache are process-wide, so every test that changes them runs in a child.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/child_check.h"
#include "core/os/installed_home.h"
#include "core/os/os_services.h"

namespace {

TEST(InstalledHome, BuildLeavesOnlyTheMark) {
  EXPECT_EQ(memcmp(slhomeslot, SLHOME_MARK, SLHOME_PATH_OFFSET), 0);
  EXPECT_EQ(slhomedef(), nullptr);
  expect_in_child([] {
    unsetenv("TUMBIX_HOME");
    slerc err{};
    char buf[64];
    CHILD_CHECK(slctbhome(&err, buf, sizeof buf) == -1 && err.slercoer == 0);
  });
}

TEST(InstalledHome, AnswersWhileTumbixHomeIsUnset) {
  expect_in_child([] {
    set_installed_home("/opt/mvx/share/morvex");
    unsetenv("TUMBIX_HOME");
    CHILD_CHECK(slhomedef() != nullptr && strcmp(slhomedef(), "/opt/mvx/share/morvex") == 0);

    slerc err{};
    size_t len = 0;
    const char* home = sslhome(&err, &len);
    CHILD_CHECK(home != nullptr && strcmp(home, "/opt/mvx/share/morvex") == 0 && len == 21);
    CHILD_CHECK(err.slercoer == 0);

    char buf[64];
    CHILD_CHECK(slctbhome(&err, buf, sizeof buf) == 21 && memcmp(buf, "/opt/mvx/share/morvex", 21) == 0);
    // Exactly room for the path (no NUL is written), and one byte short.
    CHILD_CHECK(slctbhome(&err, buf, 21) == 21);
    CHILD_CHECK(slctbhome(&err, buf, 20) == -2 && err.slercoer == SLERC_ENV_LONG);

    // "?" in a name stands for the home.
    size_t n = 0;
    sltln(&err, "?/dbs", 5, buf, sizeof buf, &n);
    CHILD_CHECK(n == 25 && strcmp(buf, "/opt/mvx/share/morvex/dbs") == 0);

    // The installed home is not cached: a variable set later wins.
    setenv("TUMBIX_HOME", "/later", 1);
    home = sslhome(&err, &len);
    CHILD_CHECK(home != nullptr && strcmp(home, "/later") == 0 && len == 6);
    CHILD_CHECK(slctbhome(&err, buf, sizeof buf) == 6 && memcmp(buf, "/later", 6) == 0);
  });
}

TEST(InstalledHome, ASetVariableWinsEvenWhenItIsUnusable) {
  expect_in_child([] {
    set_installed_home("/opt/mvx/share/morvex");
    slerc err{};
    char buf[16];
    setenv("TUMBIX_HOME", "", 1);
    CHILD_CHECK(slctbhome(&err, buf, sizeof buf) == -2 && err.slercoer == SLERC_ENV_BAD);
    setenv("TUMBIX_HOME", "/a/home/longer/than/sixteen", 1);
    CHILD_CHECK(slctbhome(&err, buf, sizeof buf) == -2 && err.slercoer == SLERC_ENV_LONG);
  });
}

TEST(InstalledHome, SlotWithoutItsFinalNulHoldsNoHome) {
  expect_in_child([] {
    memset(slhomeslot + SLHOME_PATH_OFFSET, 'x', SLHOME_SLOT_SIZE - SLHOME_PATH_OFFSET);
    unsetenv("TUMBIX_HOME");
    CHILD_CHECK(slhomedef() == nullptr);
    slerc err{};
    size_t len = 99;
    CHILD_CHECK(sslhome(&err, &len) == nullptr && err.slercoer == SLERC_NO_HOME && len == 0);
  });
}

}  // namespace
