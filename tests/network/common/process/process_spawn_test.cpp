// Process spawning: descriptors built from program addresses, and programs
// started detached (no zombie left, a session of their own) or as direct
// children, with the environment the address gives plus the caller's TZ.
// Starts run in a child process, which owns the environment it changes and
// every process it reaps; each wait is bounded.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "core/signals/signal_test_support.h"
#include "network/common/process/process_spawn.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "testbed_paths.h"

namespace {

using sigtest::wait_for;

// Copies a null-terminated pointer array so that whole vectors can be compared. A null array gives
// an empty vector, just as one holding only its terminator does, so a test that cares about the
// difference checks the pointer itself.
std::vector<std::string> texts(char *const *items) {
  std::vector<std::string> out;
  for (int i = 0; items != nullptr && items[i] != nullptr; ++i) out.emplace_back(items[i]);
  return out;
}

// The descriptor of an address text; the test frees it.
struct described {
  nlnvb *root = nullptr;
  snlpcd pd = {};
  // Stays -1 when the text does not parse, because nlpcaini is then not called; a test's check for
  // 0 thus covers both steps.
  int32_t rc = -1;
  explicit described(const std::string &text) {
    nlnvse se;
    if (nlnvcrb(text.data(), static_cast<uint32_t>(text.size()), &root, &se) == 0)
      rc = nlpcaini(nullptr, root, &pd);
  }
  // pd starts zeroed, so nlpcatrm gets an empty descriptor when parsing failed and nlpcaini never
  // ran. The name-value tree belongs to this struct and is freed separately from the descriptor.
  ~described() {
    nlpcatrm(nullptr, &pd);
    if (root != nullptr) nlnvdeb(root);
  }
};

TEST(ProcessDescriptor, ArgumentsComeFromArgv0ProgramAndArgs) {
  struct Case {
    const char *address;
    const char *program;  // null: none
    std::vector<std::string> argv;
    bool has_vector;
  } cases[] = {
      {"(ADDRESS=(PROGRAM=srv)(ARGV0=x)(ARGS=a,b))", "srv", {"x", "a", "b"}, true},
      {"(ADDRESS=(PROGRAM=srv)(ARGV0=x))", "srv", {"x"}, true},
      {"(ADDRESS=(PROGRAM=srv)(ARGS=a,b))", "srv", {"srv", "a", "b"}, true},
      {"(ADDRESS=(PROGRAM=srv))", "srv", {"srv"}, true},
      {"(ADDRESS=(NAME=srv)(ARGUMENTS=,a,))", "srv", {"srv", "", "a", ""}, true},
      {"(ADDRESS=(ARGS=a))", nullptr, {"???", "a"}, true},
      {"(ADDRESS=(TYPE=t))", nullptr, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    described d(c.address);
    ASSERT_EQ(d.rc, 0);
    if (c.program != nullptr) {
      ASSERT_NE(d.pd.snlpcdprg, nullptr);
      EXPECT_STREQ(d.pd.snlpcdprg, c.program);
      EXPECT_EQ(d.pd.snlpcdpsize, strlen(c.program));
    } else {
      EXPECT_EQ(d.pd.snlpcdprg, nullptr);
    }
    EXPECT_EQ(d.pd.snlpcdarg != nullptr, c.has_vector);
    EXPECT_EQ(texts(d.pd.snlpcdarg), c.argv);
    if (c.has_vector) {
      // The recorded length includes the slot of the closing null, so {"x", "a", "b"} gives 4. The
      // environment's length in the next test counts the entries alone.
      EXPECT_EQ(d.pd.snlpcdargl, c.argv.size() + 1);
      EXPECT_EQ(d.pd.snlpcdarg[c.argv.size()], nullptr);
    }
  }
}

// A comma separates two entries when it is the last one before the next equals sign. In
// A=1,B=2,3,C=4 the comma after 2 stays in B's value, since the one after 3 is nearer to C's
// equals sign. After the final equals sign the value stops at the first comma, so A=1,B=2,3 gives
// B=2 and loses the 3.
TEST(ProcessDescriptor, EnvironmentEntriesEndAtTheLastCommaBeforeAnEquals) {
  struct Case {
    const char *envs;
    std::vector<std::string> entries;
  } cases[] = {
      {"(ENVS='A=1,B=2,3,C=4')", {"A=1", "B=2,3", "C=4"}},
      {"(ENV=A=1,B=2,3,C=4)", {"A=1", "B=2,3", "C=4"}},
      {"(ENVS='A=1,B=2,3')", {"A=1", "B=2"}},
      {"(ENVS='PATH=/bin:/usr/bin')", {"PATH=/bin:/usr/bin"}},
      {"(ENVS='A=1,')", {"A=1"}},
      {"", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.envs);
    described d(std::string("(ADDRESS=(PROGRAM=p)") + c.envs + ")");
    ASSERT_EQ(d.rc, 0);
    // The array exists even for an address without ENVS; it then holds just the terminating null
    // and the count is 0.
    ASSERT_NE(d.pd.snlpcdenv, nullptr);
    EXPECT_EQ(texts(d.pd.snlpcdenv), c.entries);
    EXPECT_EQ(d.pd.snlpcdenvl, c.entries.size());
  }
}

TEST(ProcessDescriptor, OtherValuesAreCollectedForTheTransport) {
  described d(
      "(ADDRESS=(PROG=p)(TYPE=t1)(IN=in0)(OUT=out1)(TIMEOUT=30)(DETACH=yes)"
      "(PRIVS=(USER=u)(GROUP=g)))");
  ASSERT_EQ(d.rc, 0);
  EXPECT_STREQ(d.pd.snlpcdtyp, "t1");
  EXPECT_EQ(d.pd.snlpcdtsize, 2u);
  EXPECT_STREQ(d.pd.snlpcdin, "in0");
  EXPECT_STREQ(d.pd.snlpcdout, "out1");
  EXPECT_EQ(d.pd.snlpcdosize, 4u);
  EXPECT_EQ(d.pd.snlpcdtimo, 30);
  EXPECT_EQ(d.pd.snlpcdflg, 0u);
  ASSERT_NE(d.pd.snlpcdpbnd, nullptr);
  char printed[64];
  uint32_t len = 0;
  // The privileges are kept as a name-value subtree, not as text, so they are printed back before
  // comparing.
  ASSERT_EQ(nlnvcrs(d.pd.snlpcdpbnd, printed, sizeof printed, &len), 0u);
  EXPECT_EQ(std::string(printed, len), "(PRIVS=(USER=u)(GROUP=g))");
  EXPECT_EQ(d.pd.snlpcdobnd, nullptr);
  // Every text lies in the one working-storage block.
  EXPECT_TRUE(d.pd.snlpcdprg >= d.pd.snlpcdwks && d.pd.snlpcdout < d.pd.snlpcdwks + d.pd.snlpcdwkl);

  // Letter case does not matter and "nope" counts too, so the value is not matched as the exact
  // word "no".
  for (const char *no : {"no", "NO", "False", "nope"}) {
    described n(std::string("(ADDRESS=(PROGRAM=p)(DETACH=") + no + "))");
    ASSERT_EQ(n.rc, 0);
    EXPECT_EQ(n.pd.snlpcdflg, SNLPCD_NODETACH) << no;
  }
}

// OSDS alone does not count as a value: the whole descriptor stays zero, its pointers included.
TEST(ProcessDescriptor, AddressWithoutValuesGivesAnEmptyDescriptor) {
  described d("(ADDRESS=(PROTOCOL=beq)(OSDS=(X=1)))");
  ASSERT_EQ(d.rc, 0);
  snlpcd empty;
  // memcmp also reads padding bytes, so the reference is cleared with memset, which zeroes them
  // too.
  memset(&empty, 0, sizeof empty);
  EXPECT_EQ(memcmp(&d.pd, &empty, sizeof empty), 0);
}

TEST(ProcessDescriptor, ExhaustedMemoryLeavesAnEmptyDescriptorAndNoLeak) {
  const std::string text =
      "(ADDRESS=(PROGRAM=p)(ARGS=a,b)(ENVS='A=1,B=2')(PRIVS=(U=u))(OSDS=(O=o)))";
  bool completed = false;
  // Each round makes a later allocation fail, until n exceeds the number nlpcaini needs and the
  // call succeeds. If it needed five, rounds 1 to 5 would fail and round 6 would complete. The
  // bound of 200 ends the loop if success never comes, and the check after the loop then reports
  // it.
  for (uint32_t n = 1; n < 200 && !completed; ++n) {
    nlnvb *root = nullptr;
    nlnvse se;
    ASSERT_EQ(nlnvcrb(text.data(), static_cast<uint32_t>(text.size()), &root, &se), 0u);
    snlpcd pd;
    // Armed after the parse, so that the count covers nlpcaini's allocations alone. pd is left
    // uninitialised, which means nlpcaini must set it on failure too: the null checks and nlpcatrm
    // below read it.
    slallocfailnth(n);
    const int32_t rc = nlpcaini(nullptr, root, &pd);
    slallocfailnth(0);
    if (rc == 0) {
      completed = true;
      EXPECT_EQ(texts(pd.snlpcdenv), (std::vector<std::string>{"A=1", "B=2"}));
    } else {
      EXPECT_EQ(rc, static_cast<int32_t>(NLNVE_NOMEM)) << n;
      EXPECT_EQ(pd.snlpcdwks, nullptr);
      EXPECT_EQ(pd.snlpcdpbnd, nullptr);
    }
    nlpcatrm(nullptr, &pd);
    // The tree remains the caller's whether or not nlpcaini succeeded.
    nlnvdeb(root);
  }
  EXPECT_TRUE(completed);
}

// These calls run in the test process itself, as none of them may start a program. A well-formed
// address without a program gives 1; text that does not parse or has no ADDRESS path gives the
// name-value error code instead.
TEST(ProcessStart, AddressesThatStartNothing) {
  struct Case {
    const char *text;
    int32_t rc;
  } cases[] = {
      {"(ADDRESS=(TYPE=t)(ARGS=a,b))", 1},           // no program
      {"(ADDRESS=(PROTOCOL=beq))", 1},               // nothing at all
      {"(ADDRESS=(PROGRAM=p)", NLNVE_PARSE},         // text does not parse
      {"(CONNECT=(PROGRAM=p))", NLNVE_NOPATH},       // no address path
  };
  for (const Case &c : cases) {
    EXPECT_EQ(nlpcsp(nullptr, c.text, static_cast<uint32_t>(strlen(c.text))), c.rc) << c.text;
  }
}

// The lines of the spawnee's report that begin with a prefix.
std::vector<std::string> lines(const std::string &report, const std::string &prefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    // A last line without a newline still counts; it ends at the end of the report.
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
    at = end + 1;
  }
  return out;
}

// A detached program is no child of the caller and cannot be waited for with waitpid, so the
// appearance of its report file is the sign that it ran.
std::string wait_report(const std::string &path) {
  EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(path); }, 5000)) << path;
  return testsupport::slurp(path);
}

int32_t start(const std::string &text) {
  return nlpcsp(nullptr, text.data(), static_cast<uint32_t>(text.size()));
}

TEST(ProcessStart, DetachedStartGetsItsEnvironmentAndLeavesNoZombie) {
  testsupport::temp_dir dir("spawn");
  const std::string out = dir / "report";
  expect_in_child([&] {
    setenv("TZ", "Test/Zone", 1);
    CHILD_CHECK(start(std::string("(DESCRIPTION=(ADDRESS=(PROGRAM=") + SPAWNEE_PROGRAM +
                      ")(ARGV0=first)(ARGS=" + out + ",a,b)(ENVS='A=1,B=2,3,C=4')))") == 0);
    // The intermediate process was reaped and the program is not ours.
    errno = 0;
    // With WNOHANG, 0 would mean a child still running and a positive result one left unreaped. -1
    // with ECHILD is the one answer that shows there are no children at all.
    CHILD_CHECK(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
    const std::string report = wait_report(out);
    CHILD_CHECK((lines(report, "argv ") == std::vector<std::string>{"first", out, "a", "b"}));
    // The comparison is exact: entries from the address replace the inherited environment, and the
    // caller's TZ is added after them.
    CHILD_CHECK((lines(report, "env ") ==
                 std::vector<std::string>{"A=1", "B=2,3", "C=4", "TZ=Test/Zone"}));
    CHILD_CHECK((lines(report, "leader ") == std::vector<std::string>{"1"}));
  });
}

TEST(ProcessStart, UndetachedStartIsADirectChildThatInheritsTheEnvironment) {
  testsupport::temp_dir dir("spawn");
  const std::string out = dir / "report";
  expect_in_child([&] {
    setenv("MORVEX_SPAWN_MARK", "yes", 1);
    setenv("TZ", "Test/Zone", 1);
    CHILD_CHECK(start(std::string("(ADDRESS=(PROGRAM=") + SPAWNEE_PROGRAM + ")(ARGS=" + out +
                      ")(DETACH=no))") == 0);
    pid_t reaped = 0;
    int status = 0;
    // The program is a direct child here, so the test has to reap it. Once it has exited, its
    // report can be read without waiting for the file.
    CHILD_CHECK(wait_for([&] { return (reaped = waitpid(-1, &status, WNOHANG)) > 0; }, 5000));
    CHILD_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string report = testsupport::slurp(out);
    CHILD_CHECK((lines(report, "argv ") == std::vector<std::string>{SPAWNEE_PROGRAM, out}));
    const std::vector<std::string> env = lines(report, "env ");
    // The report holds the whole inherited environment, whose other entries are unknown, so the
    // two known ones are counted. A count of 1 for TZ shows that it was not added a second time.
    CHILD_CHECK(std::count(env.begin(), env.end(), "MORVEX_SPAWN_MARK=yes") == 1);
    CHILD_CHECK(std::count(env.begin(), env.end(), "TZ=Test/Zone") == 1);
    CHILD_CHECK((lines(report, "leader ") == std::vector<std::string>{"0"}));
  });
}

TEST(ProcessStart, TimeZoneOfTheAddressIsNotDoubled) {
  testsupport::temp_dir dir("spawn");
  const std::string out = dir / "report";
  expect_in_child([&] {
    setenv("TZ", "Test/Zone", 1);
    // The name is compared without regard to case: "tz" in the address already counts as the time
    // zone, so the caller's TZ is not appended.
    CHILD_CHECK(start(std::string("(ADDRESS=(PROGRAM=") + SPAWNEE_PROGRAM + ")(ARGS=" + out +
                      ")(ENVS='tz=Own/Zone,B=1'))") == 0);
    CHILD_CHECK((lines(wait_report(out), "env ") ==
                 std::vector<std::string>{"tz=Own/Zone", "B=1"}));
  });
}

TEST(ProcessStart, ProgramIsFoundInTheInstallationsBinaryDirectory) {
  testsupport::temp_dir home("home");
  testsupport::temp_dir dir("spawn");
  const std::string out = dir / "report";
  std::filesystem::create_directory(home.path() / "bin");
  std::filesystem::create_symlink(SPAWNEE_PROGRAM, home.path() / "bin" / "spawnee");
  expect_in_child([&] {
    setenv("TUMBIX_HOME", home.path().c_str(), 1);
    // A bare name is looked up in the bin directory under TUMBIX_HOME, while the program still
    // receives the bare name as its first argument, not the full path.
    CHILD_CHECK(start("(ADDRESS=(PROGRAM=spawnee)(ARGS=" + out + "))") == 0);
    CHILD_CHECK((lines(wait_report(out), "argv ") == std::vector<std::string>{"spawnee", out}));
    // A name already in that directory that does not exist is refused.
    CHILD_CHECK(start("(ADDRESS=(PROGRAM=" + home / "bin/absent" + "))") == 1);
    errno = 0;
    // Covers both starts: neither the detached program nor the refused one leaves a child behind.
    CHILD_CHECK(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
  });
}

}  // namespace
