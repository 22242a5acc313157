/*
 * Tests the host and clock services against what the system itself reports: uname for the node
 * name and the description lines, time and localtime_r for the clocks. slghst and slgsds fill a
 * caller's buffer, cut what doesn't fit and return the number of characters written. The home
 * description runs in child processes, since it depends on a home that is cached per process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <time.h>

#include <string>

#include "core/child_check.h"
#include "core/os/os_services.h"

namespace {

struct utsname system_name() {
  struct utsname u;
  EXPECT_EQ(uname(&u), 0);
  return u;
}

TEST(HostTest, NodeNameWholeOrCut) {
  const struct utsname u = system_name();
  const std::string node = u.nodename;
  slerc err;
  // Junk here makes the zero check below prove that the call cleared the code.
  memset(&err, 0x5a, sizeof err);
  EXPECT_EQ(slgunm(&err), 1);
  EXPECT_EQ(err.slercoer, 0);

  char buf[128];
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(slghst(&err, buf, sizeof buf), node.size());
  EXPECT_EQ(std::string(buf, node.size()), node);
  EXPECT_EQ(buf[node.size()], '#') << "no terminator";

  memset(buf, '#', sizeof buf);
  EXPECT_EQ(slghst(&err, buf, 1), 1u);
  EXPECT_EQ(buf[0], node[0]);
  EXPECT_EQ(buf[1], '#');
}

TEST(HostTest, SystemDescriptionLines) {
  const struct utsname u = system_name();
  const std::string lines[] = {
      std::string("System name:\t") + u.sysname + "\n", std::string("Node name:\t") + u.nodename + "\n",
      std::string("Release:\t") + u.release + "\n",     std::string("Version:\t") + u.version + "\n",
      std::string("Machine:\t") + u.machine + "\n",
  };
  // Types 1 to 5 select lines[0] to lines[4] and are written without a NUL, unlike type 0, the
  // home line, which ends with one.
  for (int type = 1; type <= 5; ++type) {
    const std::string& line = lines[type - 1];
    char buf[256];
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(slgsds(type, buf, sizeof buf), line.size()) << type;
    EXPECT_EQ(std::string(buf, line.size()), line);
    EXPECT_EQ(buf[line.size()], '#');
    EXPECT_EQ(slgsds(type, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), line.substr(0, 4));
  }
  char buf[32];
  EXPECT_EQ(slgsds(6, buf, sizeof buf), 0u);
  EXPECT_EQ(slgsds(-1, buf, sizeof buf), 0u);
  EXPECT_EQ(slgsds(1, buf, 0), 0u);
}

TEST(HostTest, HomeDescriptionLine) {
  expect_in_child([] {
    setenv("TUMBIX_HOME", "/h", 1);
    unsetenv("TUMBIX_PATH");
    char buf[64];
    // The 17 characters are 11 for the name, 3 for " = ", 2 for "/h" and 1 for the newline.
    CHILD_CHECK(slgsds(0, buf, sizeof buf) == 17 && strcmp(buf, "TUMBIX_HOME = /h\n") == 0);
    // Exactly fits: the expansion gets size - 1 = 18, 17 characters and its NUL.
    CHILD_CHECK(slgsds(0, buf, 19) == 17 && strcmp(buf, "TUMBIX_HOME = /h\n") == 0);
    // Too small to expand: the unexpanded text, cut and terminated.
    memset(buf, '#', sizeof buf);
    CHILD_CHECK(slgsds(0, buf, 18) == 16 && strcmp(buf, "TUMBIX_HOME = ?\n") == 0);
    CHILD_CHECK(slgsds(0, buf, 5) == 4 && strcmp(buf, "TUMB") == 0);
    CHILD_CHECK(slgsds(0, buf, 1) == 0 && buf[0] == '\0');
  });
  // A new child, so that the home used in the first one can't answer here.
  expect_in_child([] {
    unsetenv("TUMBIX_HOME");
    char buf[64];
    CHILD_CHECK(slgsds(0, buf, sizeof buf) == 16 && strcmp(buf, "TUMBIX_HOME = ?\n") == 0);
  });
}

TEST(ClockTest, DateAndTimeFromLocalTime) {
  slerc err;
  memset(&err, 0x5a, sizeof err);
  uint16_t out[8];
  memset(out, 0xff, sizeof out);
  const time_t before = time(nullptr);
  slgtd(&err, out);
  EXPECT_EQ(err.slercoer, 0);
  struct tm tm;
  ASSERT_NE(localtime_r(&before, &tm), nullptr);
  EXPECT_EQ(out[0], tm.tm_year + 1900);
  // Beyond the year only ranges are checked, because the clock may move on between time and slgtd.
  EXPECT_GE(out[1], 1);
  EXPECT_LE(out[1], 12);
  EXPECT_GE(out[2], 1);
  EXPECT_LE(out[2], 31);
  EXPECT_LE(out[3], 23);
  EXPECT_LE(out[4], 59);
  // A struct tm allows 60 for a leap second.
  EXPECT_LE(out[5], 60);
  EXPECT_LT(out[6], 1000);
  EXPECT_EQ(out[7], 0);
}

TEST(ClockTest, CentisecondsFollowTheWallClock) {
  slerc err;
  memset(&err, 0x5a, sizeof err);
  const uint32_t expected = static_cast<uint32_t>(time(nullptr)) * 100u;  // wraps like slgcs
  const uint32_t cs = slgcs(&err);
  EXPECT_EQ(err.slercoer, 0);
  // The unsigned difference stays right across a wrap. expected counts whole seconds, so up to 99
  // of the 200 can be the current fraction; the rest allows for time passing between the two
  // reads.
  EXPECT_LE(static_cast<uint32_t>(cs - expected), 200u);
}

TEST(ClockTest, ProcessorTimeGrowsWithWork) {
  slerc err;
  memset(&err, 0x5a, sizeof err);
  const uint32_t start = slcpu(&err);
  EXPECT_EQ(err.slercoer, 0);
  volatile uint64_t sink = 0;
  // Works until the counter has moved by 3, so the test doesn't depend on machine speed. The
  // volatile sink keeps the compiler from dropping the additions.
  while (slcpu(&err) - start < 3) {
    for (int i = 0; i < 1000000; ++i) sink = sink + static_cast<uint64_t>(i);
  }
  const uint32_t spent = slcpu(&err) - start;
  EXPECT_GE(spent, 3u);
  EXPECT_LT(spent, 1000u);
}

TEST(HostTest, ProcessorCount) {
  slerc err;
  memset(&err, 0x5a, sizeof err);
  EXPECT_GE(slcpuc(&err), 1u);
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_EQ(err.slercerrno, 0);
}

// Adds extra to the number, so the check for 7204 fails if slgei passes a nonzero extra beside the
// code. The 42 shows that slgei returns the callback's result.
int32_t record_error(void* ctx, int32_t errnum, int32_t extra) {
  *static_cast<int32_t*>(ctx) = errnum + extra;
  return 42;
}

TEST(HostTest, ErrorNumberGoesToTheCallbackAndSlsetiClears) {
  slerc err{};
  err.slercoer = 7204;
  err.slercerrno = 5;
  err.slercose[2] = 9;
  int32_t seen = 0;
  EXPECT_EQ(slgei(&err, record_error, &seen), 42);
  EXPECT_EQ(seen, 7204);
  slseti(&err);
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_EQ(err.slercerrno, 0);
  EXPECT_EQ(err.slercose[2], 0u);
}

}  // namespace
