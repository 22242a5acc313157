/*
 * Runs the gateway's file, environment and random-number wrappers against real files and the real
 * process. File tests share a fixture that gives each one its own temporary directory, and plain
 * stdio helpers set up and inspect files without going through the wrappers under test. A temp
 * file goes from create, through writing, to either keep or discard, and the tests check the
 * target and the directory contents around those steps. State that outlives a test, such as the
 * write-failure hook and the stored environment pointer, is put back afterwards.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/child_check.h"
#include "gateway/sosd/sosd.h"

namespace {

// A fresh directory per test, removed with everything in it afterwards.
class GatewayFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/mvx_sosd_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The hook is not tied to a stream, so reset it here, where it also runs after an ASSERT has
    // ended the test early.
    swwwffail_FailWriteAt(0);
    std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string path(const char *name) const { return dir_ + "/" + name; }
  // A failed ASSERT returns from this helper only; the calling test carries on.
  void write(const char *name, const char *text) const {
    FILE *f = fopen(path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
  }
  std::string read(const char *name) const {
    FILE *f = fopen(path(name).c_str(), "r");
    // A marker instead of an empty string, so that a missing file and an empty one compare
    // differently.
    if (f == nullptr) return "<missing>";
    std::string s;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }
  // Counts hidden names too, so a leftover temp file shows up even if its name starts with a dot.
  // A subdirectory counts as one.
  int entries() const {
    DIR *d = opendir(dir_.c_str());
    int n = 0;
    while (struct dirent *e = readdir(d)) {
      if (e->d_name[0] != '.' || (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)) ++n;
    }
    closedir(d);
    return n;
  }
  std::string dir_;
};

TEST_F(GatewayFiles, WrappersReadAndWriteWithTextModes) {
  FILE *f = swwwfo_FOpen(path("a.txt").c_str(), "wt");
  ASSERT_NE(f, nullptr);
  EXPECT_GE(swwwfps_FPutS("line\n", f), 0);
  EXPECT_EQ(swwwfw_FWrite("xyz", 1, 3, f), 3u);
  EXPECT_EQ(swwwff_FFlush(f), 0);
  EXPECT_EQ(swwwfc_FClose(f), 0);
  // 5 bytes of "line\n" plus 3 of "xyz".
  EXPECT_EQ(swwwfs_FileSize(path("a.txt").c_str()), 8);
  EXPECT_EQ(swwwfs_FileSize(path("none").c_str()), -1);
  f = swwwfo_FOpen(path("a.txt").c_str(), "rt");
  ASSERT_NE(f, nullptr);
  char buf[16];
  ASSERT_NE(swwwfgs_FGetS(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "line\n");
  // Only 3 bytes are left and 16 are asked for; this short read is what sets the end-of-file state
  // checked next.
  EXPECT_EQ(swwwfr_FRead(buf, 1, sizeof buf, f), 3u);
  EXPECT_NE(swwwfeof_FEof(f), 0);
  swwwfc_FClose(f);
}

TEST_F(GatewayFiles, WriteFailureHookFailsTheChosenCallOnce) {
  FILE *f = swwwfo_FOpen(path("b.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Both write wrappers share one count: "a" is call 1, "b" is call 2 and fails, "c" is call 3 and
  // succeeds, leaving "ac".
  swwwffail_FailWriteAt(2);
  EXPECT_EQ(swwwfw_FWrite("a", 1, 1, f), 1u);
  EXPECT_EQ(swwwfps_FPutS("b", f), EOF);
  EXPECT_EQ(swwwfw_FWrite("c", 1, 1, f), 1u);
  swwwfc_FClose(f);
  EXPECT_EQ(read("b.txt"), "ac");
}

TEST_F(GatewayFiles, TempFileReplacesTheTargetOnlyWhenKept) {
  write("cfg.app", "old\n");
  // 0640 differs from the 0600 expected for a new file, so the later mode check can tell a kept
  // mode from a default one.
  chmod(path("cfg.app").c_str(), 0640);
  char tmp[512];
  FILE *f = swwwftc_TempCreate(path("cfg.app").c_str(), tmp, sizeof tmp);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(strncmp(tmp, dir_.c_str(), dir_.size()), 0);  // beside the target
  fputs("new\n", f);
  EXPECT_EQ(read("cfg.app"), "old\n");
  // Discard and keep both take over the stream; the test does not close f after either.
  swwwftd_TempDiscard(f, tmp);
  EXPECT_EQ(read("cfg.app"), "old\n");
  EXPECT_EQ(entries(), 1);

  f = swwwftc_TempCreate(path("cfg.app").c_str(), tmp, sizeof tmp);
  ASSERT_NE(f, nullptr);
  fputs("new\n", f);
  EXPECT_EQ(swwwftk_TempKeep(f, tmp, path("cfg.app").c_str()), 1);
  EXPECT_EQ(read("cfg.app"), "new\n");
  EXPECT_EQ(entries(), 1);
  struct stat st;
  ASSERT_EQ(stat(path("cfg.app").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's mode is kept

  // A new file is readable by its owner only: it holds database passwords.
  f = swwwftc_TempCreate(path("new.app").c_str(), tmp, sizeof tmp);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(swwwftk_TempKeep(f, tmp, path("new.app").c_str()), 1);
  ASSERT_EQ(stat(path("new.app").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Too short for any path in the test directory, so creation must fail rather than return a
  // cut-off name.
  char small[8];
  EXPECT_EQ(swwwftc_TempCreate(path("cfg.app").c_str(), small, sizeof small), nullptr);
}

// A configuration file kept elsewhere behind a symbolic link (as a site
// keeps gw.app and gw.cfg) is rewritten through the link: the link stays,
// its target gets the new text, with its mode.
TEST_F(GatewayFiles, TempFileWritesThroughASymbolicLink) {
  ASSERT_EQ(mkdir(path("real").c_str(), 0700), 0);
  write("real/gw.app", "old\n");
  chmod(path("real/gw.app").c_str(), 0640);
  // Both links lead to the same file, so the second pass starts from the text the first one wrote.
  for (const char *link : {"gw.app", "again.app"}) {
    SCOPED_TRACE(link);
    // An absolute link and a relative one.
    const std::string to = strcmp(link, "gw.app") == 0 ? path("real/gw.app") : "real/gw.app";
    ASSERT_EQ(symlink(to.c_str(), path(link).c_str()), 0);
    char tmp[512];
    FILE *f = swwwftc_TempCreate(path(link).c_str(), tmp, sizeof tmp);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(tmp).rfind(path("real/"), 0), 0u) << tmp;  // beside the target
    fprintf(f, "new %s\n", link);
    EXPECT_EQ(swwwftk_TempKeep(f, tmp, path(link).c_str()), 1);
    struct stat st;
    // lstat examines the link itself; stat would follow it and report a regular file either way.
    ASSERT_EQ(lstat(path(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(read("real/gw.app"), std::string("new ") + link + "\n");
    EXPECT_EQ(read(link), std::string("new ") + link + "\n");
    ASSERT_EQ(stat(path("real/gw.app").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

TEST_F(GatewayFiles, ListFilesTakesThePrefixLiterally) {
  write("80_listener.log", "");
  write("80_dad_x.log", "");
  write("81_listener.log", "");
  write("80_notes.txt", "");
  char **list = swwwlf_ListFiles(path("80_").c_str());
  ASSERT_NE(list, nullptr);
  int n = 0;
  for (char **p = list; *p != nullptr; ++p) {
    ++n;
    EXPECT_EQ(strncmp(*p, "80_", 3), 0);
    EXPECT_EQ(strchr(*p, '/'), nullptr);
  }
  // Only the listener and dad logs count: 81_ has the wrong prefix and the .txt file the wrong
  // ending.
  EXPECT_EQ(n, 2);
  swwwlff_FreeFileList(list);
  // Pattern and shell characters in the prefix match nothing and run nothing.
  list = swwwlf_ListFiles(path("*; touch x; ").c_str());
  ASSERT_NE(list, nullptr);
  // No match gives an empty, null-terminated list, not a null pointer, and it is still freed.
  EXPECT_EQ(list[0], nullptr);
  swwwlff_FreeFileList(list);
  EXPECT_EQ(entries(), 4);
}

TEST(GatewayProcess, EnvironmentStoreAndProcessEnvironment) {
  EXPECT_EQ(swwwge_GetEnvironment(), nullptr);
  char a[] = "A=1";
  char *env[] = {a, nullptr};
  swwwse_SetEnvironment(env);
  EXPECT_EQ(swwwge_GetEnvironment(), env);
  // The store holds the caller's pointer, not a copy, so clear it before the local array goes
  // away.
  swwwse_SetEnvironment(nullptr);
  // The process environment keeps what PutEnv adds: change it in a child.
  expect_in_child([] {
    CHILD_CHECK(swwwpe_PutEnv("MVXT_GW_PUT", nullptr) == 0);
    CHILD_CHECK(strcmp(swwwge_GetEnv("MVXT_GW_PUT"), "") == 0);
    // An equals sign inside the value must survive.
    CHILD_CHECK(swwwpe_PutEnv("MVXT_GW_PUT", "v=w") == 0);
    CHILD_CHECK(strcmp(swwwge_GetEnv("MVXT_GW_PUT"), "v=w") == 0);
  });
  EXPECT_EQ(swwwcpi_CurrentProcessId(), static_cast<int>(getpid()));
  swwwsr_SRand(7);
  int first = swwwr_Rand();
  swwwsr_SRand(7);
  EXPECT_EQ(swwwr_Rand(), first);
}

}  // namespace
