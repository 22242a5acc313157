// The interface's process services: user and program names, the instance
// name of a descriptor and the version record.
#include <gtest/gtest.h>
#include <pwd.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <string>

#include "network/interface/process/ni_process.h"
#include "support/child_wait.h"
#include "support/scoped_env.h"

namespace {

// Kept at namespace scope because a source function takes no arguments, so long_source has nowhere
// else to get its text from.
std::string long_name;
const char *long_source() { return long_name.c_str(); }
const char *no_user() { return nullptr; }

// The source set by snigun_set_source outlives the test that set it. Clearing it in a destructor
// keeps an invented name from reaching another test in the same process.
struct SourceReset {
  ~SourceReset() { snigun_set_source(nullptr); }
};

TEST(ProcessServices, UserNameIsTheRealUsersEntryCutToTheBuffer) {
  const struct passwd *pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // Copied at once, because getpwuid may return static storage that a later lookup overwrites.
  const std::string want = pw->pw_name;
  char buf[256];
  slerc err{};
  size_t n = snigun(&err, buf, sizeof buf);
  EXPECT_EQ(want, std::string(buf, n));
  EXPECT_EQ(0, err.slercoer);
  // Cut to the size, no terminator written past it.
  char small[3] = {'x', 'x', 'x'};
  n = snigun(&err, small, 2);
  EXPECT_EQ(std::min<size_t>(2, want.size()), n);
  EXPECT_EQ('x', small[2]);
}

TEST(ProcessServices, UserNameSeam) {
  SourceReset reset;
  long_name.assign(4096, 'u');
  snigun_set_source(long_source);
  std::string buf(4096, '\0');
  slerc err{};
  // The name fills the buffer exactly, so all 4096 characters must arrive with no byte held back
  // for a terminator.
  EXPECT_EQ(4096u, snigun(&err, &buf[0], buf.size()));
  EXPECT_EQ(long_name, buf);
  snigun_set_source(no_user);
  // A source that answers null gives length 0 and sets the error code.
  EXPECT_EQ(0u, snigun(&err, &buf[0], buf.size()));
  EXPECT_EQ(SNIGUN_NOUSER, err.slercoer);
}

TEST(ProcessServices, ProgramNameIsNeverKnown) {
  char buf[16] = "unchanged";
  slerc err{};
  // Length 0 is the whole answer: the buffer keeps its old text, so callers must go by the count.
  EXPECT_EQ(0u, snigpgn(&err, buf, sizeof buf));
  EXPECT_STREQ("unchanged", buf);
}

TEST(ProcessServices, VersionRecord) {
  const nivsn *v = sniqvn();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(10002, v->vsn_nivsn);
  EXPECT_EQ(1, v->prn_nivsn);
  EXPECT_EQ(nullptr, v->dsc_nivsn);
}

TEST(ProcessServices, SleepWaitsAndAnswersOne) {
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  // The argument is in microseconds: 20000 is 20 ms, checked with 1 ms of slack. There is no upper
  // bound, since a busy machine may wake the process late.
  EXPECT_EQ(1, sniqpssleep(nullptr, 20000));
  clock_gettime(CLOCK_MONOTONIC, &b);
  const double ms = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
  EXPECT_GE(ms, 19.0);
}

// The instance name: from the address's environment list when it names
// one, else the variable.
TEST(ProcessServices, InstanceNameFromTheDescriptor) {
  // A value that none of the descriptors holds, so a fallback to the variable can be told from a
  // name found in the text.
  testsupport::scoped_env sid("TUMBIX_SID", "fromenv");
  struct Case {
    const char *text;
    const char *want;
  } cases[] = {
      {"(DESCRIPTION=(ADDRESS=(PROTOCOL=beq)(ENVS='TUMBIX_SID=orc1,HOME=/x')))", "orc1"},
      {"(ADDRESS=(PROTOCOL=beq)(ENVS='TUMBIX_SID=orc2'))", "orc2"},
      {"(ADDRESS=(PROTOCOL=beq)(ENVS='A=1,TUMBIX_SID=orc3,B=2'))", "orc3"},
      {"(ADDRESS=(PROTOCOL=beq)(ENVS='HOME=/x'))", "fromenv"},
      {"(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=h)))", "fromenv"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    nlnvb *tree = nullptr;
    nlnvse se;
    ASSERT_EQ(0u, nlnvcrb(c.text, static_cast<uint32_t>(strlen(c.text)), &tree, &se));
    char buf[64];
    memset(buf, 'z', sizeof buf);
    size_t len = 99;
    EXPECT_EQ(0, sniqsid(tree, buf, sizeof buf, &len));
    EXPECT_EQ(std::string(c.want), std::string(buf, len));
    nlnvdeb(tree);
  }
}

TEST(ProcessServices, InstanceNameFromTheVariableIsTerminatedInsideTheBuffer) {
  {
    testsupport::scoped_env sid("TUMBIX_SID", "abcdefgh");
    // Five bytes leave room for four characters and the NUL: "abcdefgh" becomes "abcd" with length
    // 4, and the cut is still reported as success.
    char buf[5];
    size_t len = 0;
    EXPECT_EQ(0, sniqsid(nullptr, buf, sizeof buf, &len));
    EXPECT_EQ(4u, len);
    EXPECT_STREQ("abcd", buf);
  }
  // Unset: an empty name.
  EXPECT_EQ(0, [] {
    // The variable is removed in a child so that this process keeps its environment. buf and len
    // start with other values, so the check passes only if sniqsid writes both.
    pid_t pid = fork();
    if (pid == 0) {
      unsetenv("TUMBIX_SID");
      char buf[8] = "xxxxxxx";
      size_t len = 9;
      sniqsid(nullptr, buf, sizeof buf, &len);
      _exit(len == 0 && buf[0] == '\0' ? 0 : 1);
    }
    return testsupport::wait_child_for(pid, 10);
  }());
}

}  // namespace
