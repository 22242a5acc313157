/*
 * Tests how slctbev copies an environment variable into a caller's buffer, and how sslhome and
 * sslsid find and keep the home and identifier. The slctbev cases run in the test process itself,
 * on variables that a fixture sets before each test and removes after it. The home and identifier
 * cases go through expect_in_child, because a value cached by one test would otherwise answer in
 * the next.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "core/os/os_services.h"

namespace {

// Sets test variables for the duration of one test.
class SlctbevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MVXT_VAL", "abcdef", 1);
    setenv("MVXT_EMPTY", "", 1);
    setenv("MVXT_L1", "MVXT_L2", 1);  // MVXT_L1 -> MVXT_L2 -> MVXT_L3 -> (unset name)
    setenv("MVXT_L2", "MVXT_L3", 1);
    setenv("MVXT_L3", "final", 1);
    setenv("MVXT_C1", "MVXT_C2", 1);  // a cycle
    setenv("MVXT_C2", "MVXT_C1", 1);
  }
  void TearDown() override {
    // Must name the same variables as SetUp: one left out would stay set for later tests in this
    // process.
    for (const char* v : {"MVXT_VAL", "MVXT_EMPTY", "MVXT_L1", "MVXT_L2", "MVXT_L3", "MVXT_C1",
                          "MVXT_C2"}) {
      unsetenv(v);
    }
  }
};

// One slctbev call and its outcome. The result is the number of bytes copied, -1 with error 0 for
// an unset variable, or -2 with an error code.
struct EnvCase {
  const char* name;
  size_t namelen;  // 0 = strlen(name)
  size_t bufsize;
  uint32_t flags;
  ptrdiff_t result;
  int32_t error;
  const char* value;  // expected bytes for a positive result
};

TEST_F(SlctbevTest, CasesTable) {
  const std::string long31(31, 'Z');  // unset but accepted
  const std::string long32(32, 'Z');
  // With SLCTBEV_INDIRECT, a value that names a set variable is followed: MVXT_L1 leads to
  // MVXT_L2, MVXT_L3 and then "final", which names nothing and is the 5-byte answer. The cycle of
  // MVXT_C1 and MVXT_C2 ends in an error instead of looping.
  const EnvCase cases[] = {
      {"MVXT_VAL", 0, 16, 0, 6, 0, "abcdef"},
      {"MVXT_VAL", 0, 6, 0, 6, 0, "abcdef"},  // exactly as long as the buffer
      {"MVXT_VAL", 0, 5, 0, -2, SLERC_ENV_LONG, nullptr},
      {"MVXT_VALXYZ", 8, 16, 0, 6, 0, "abcdef"},  // only namelen characters name it
      {"MVXT_UNSET", 0, 16, 0, -1, 0, nullptr},
      {"MVXT_EMPTY", 0, 16, 0, -2, SLERC_ENV_BAD, nullptr},
      {"", 1, 16, 0, -2, SLERC_ENV_BAD, nullptr},
      {"MVXT_VAL", 0, 0, 0, -2, SLERC_ENV_BAD, nullptr},
      {long31.c_str(), 0, 16, 0, -1, 0, nullptr},
      {long32.c_str(), 0, 16, 0, -2, SLERC_ENV_LONG, nullptr},
      {"MVXT_L1", 0, 16, SLCTBEV_INDIRECT, 5, 0, "final"},
      {"MVXT_L1", 0, 16, 0, 7, 0, "MVXT_L2"},
      {"MVXT_VAL", 0, 16, SLCTBEV_INDIRECT, 6, 0, "abcdef"},  // value names nothing
      {"MVXT_UNSET", 0, 16, SLCTBEV_INDIRECT, -1, 0, nullptr},
      {"MVXT_C1", 0, 16, SLCTBEV_INDIRECT, -2, SLERC_ENV_BAD, nullptr},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(std::string(c.name).substr(0, 40) + " bufsize " + std::to_string(c.bufsize));
    char buf[40];
    memset(buf, '#', sizeof buf);
    slerc err;
    // Junk in the record shows that slctbev itself writes the code, also when that code is 0.
    memset(&err, 0x5a, sizeof err);
    // A 0 in the table means strlen here, so a true zero length can't be given as a row;
    // NullArguments passes one.
    const size_t namelen = c.namelen != 0 ? c.namelen : strlen(c.name);
    EXPECT_EQ(slctbev(&err, c.name, namelen, buf, c.bufsize, c.flags), c.result);
    EXPECT_EQ(err.slercoer, c.error);
    if (c.value != nullptr) {
      EXPECT_EQ(std::string(buf, static_cast<size_t>(c.result)), c.value);
      // In range even when the value fills bufsize, since buf has 40 bytes and no row offers more
      // than 16.
      EXPECT_EQ(buf[c.result], '#') << "no terminator is written";
    }
  }
}

TEST_F(SlctbevTest, NullArguments) {
  char buf[8];
  // Without an error record the failure shows in the return value alone.
  EXPECT_EQ(slctbev(nullptr, "MVXT_VAL", 8, buf, sizeof buf, 0), -2);
  slerc err{};
  EXPECT_EQ(slctbev(&err, nullptr, 8, buf, sizeof buf, 0), -2);
  EXPECT_EQ(err.slercoer, SLERC_ENV_BAD);
  // Cleared so that the code of the previous call can't satisfy the next check.
  err = slerc{};
  EXPECT_EQ(slctbev(&err, "MVXT_VAL", 0, buf, sizeof buf, 0), -2);
  EXPECT_EQ(err.slercoer, SLERC_ENV_BAD);
  err = slerc{};
  EXPECT_EQ(slctbev(&err, "MVXT_VAL", 8, nullptr, sizeof buf, 0), -2);
  EXPECT_EQ(err.slercoer, SLERC_ENV_BAD);
}

// The home and identifier are cached on first use: these run in a child.
TEST(SslhomeTest, UnsetHomeAndSidFail) {
  expect_in_child([] {
    unsetenv("TUMBIX_HOME");
    unsetenv("TUMBIX_SID");
    slerc err{};
    // A nonzero start proves that the failing call sets the length to 0.
    size_t len = 99;
    CHILD_CHECK(sslhome(&err, &len) == nullptr);
    CHILD_CHECK(err.slercoer == SLERC_NO_HOME && len == 0);
    CHILD_CHECK(sslsid(&err, &len) == nullptr);
    CHILD_CHECK(err.slercoer == SLERC_NO_SID && len == 0);
    // Not cached while unset: a later setting is seen.
    setenv("TUMBIX_HOME", "/late", 1);
    const char* home = sslhome(&err, &len);
    CHILD_CHECK(home != nullptr && strcmp(home, "/late") == 0 && len == 5 && err.slercoer == 0);
  });
}

TEST(SslhomeTest, ValuesAreCachedForTheProcess) {
  expect_in_child([] {
    setenv("TUMBIX_HOME", "/first/home", 1);
    setenv("TUMBIX_SID", "orcl", 1);
    slerc err{};
    size_t len = 0;
    const char* home = sslhome(&err, &len);
    CHILD_CHECK(home != nullptr && strcmp(home, "/first/home") == 0 && len == 11);
    const char* sid = sslsid(&err, &len);
    CHILD_CHECK(sid != nullptr && strcmp(sid, "orcl") == 0 && len == 4);
    // One variable is changed and the other removed after the first read; neither may show in the
    // answers below.
    setenv("TUMBIX_HOME", "/second", 1);
    unsetenv("TUMBIX_SID");
    home = sslhome(&err, &len);
    CHILD_CHECK(home != nullptr && strcmp(home, "/first/home") == 0 && len == 11);
    sid = sslsid(&err, &len);
    CHILD_CHECK(sid != nullptr && strcmp(sid, "orcl") == 0 && err.slercoer == 0);
  });
}

TEST(SslhomeTest, NoMemoryForTheCacheStillAnswers) {
  expect_in_child([] {
    setenv("TUMBIX_HOME", "/h1", 1);
    slerc err{};
    size_t len = 0;
    // Makes the next allocation fail. sslhome must still answer from the variable, but keeps
    // nothing.
    slallocfailnth(1);
    const char* home = sslhome(&err, &len);
    CHILD_CHECK(home != nullptr && strcmp(home, "/h1") == 0 && len == 3 && err.slercoer == 0);
    // The next call caches.
    setenv("TUMBIX_HOME", "/h2", 1);
    home = sslhome(&err, &len);
    CHILD_CHECK(home != nullptr && strcmp(home, "/h2") == 0);
    // The call that returned /h2 had memory and cached it, so /h3 goes unseen.
    setenv("TUMBIX_HOME", "/h3", 1);
    CHILD_CHECK(strcmp(sslhome(&err, &len), "/h2") == 0);
  });
}

}  // namespace
