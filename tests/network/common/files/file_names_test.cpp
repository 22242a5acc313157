/*
 * Checks how a path is built from a directory, name and extension, how one is split back into
 * those parts, and how the calls that report environment values and directories use the caller's
 * buffer. The path-building cases mostly fill a descriptor with describe and pass it to cons,
 * which turns either the path or the failure code into one string to compare. Cases that change
 * environment variables or the working directory run inside expect_in_child and report through
 * CHILD_CHECK, so the changes stay out of the other tests. Buffer sizes are often chosen one byte
 * on either side of a limit, so changing a name means recounting them.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/child_check.h"
#include "network/common/files/file_names.h"
#include "core/os/os_alloc.h"
#include "support/temp_dir.h"

namespace {

// The stream is not checked, so the parent directory must already exist; otherwise no file appears
// and a later comparison fails instead.
void touch(const std::string &path) { std::ofstream(path) << "x"; }

// A descriptor over texts the test keeps alive.
nlfn describe(const char *ev, const char *dir, const char *prod, const char *sprod,
              const char *name, const char *ext, int32_t flags) {
  nlfn fn = {};
  // A null text becomes a null pointer with length 0, which is how a case says that a part is
  // absent. The pointer is stored without a copy, and the length leaves out the terminator.
  auto set = [](const char *t, const char **p, uint32_t *n) {
    *p = t;
    *n = t ? static_cast<uint32_t>(strlen(t)) : 0;
  };
  set(prod, &fn.nlfnprod, &fn.nlfnpsize);
  set(sprod, &fn.nlfnsprod, &fn.nlfnspsize);
  set(dir, &fn.nlfndname, &fn.nlfndsize);
  set(name, &fn.nlfnsname, &fn.nlfnssize);
  set(ext, &fn.nlfnename, &fn.nlfnesize);
  set(ev, &fn.nlfnevname, &fn.nlfnevsize);
  fn.nlfnflag = flags;
  return fn;
}

// The path nlfncons builds, or "<code>" when it fails.
std::string cons(const nlfn &fn, size_t size = 512) {
  // The array is fixed while size is just what nlfncons is told, so a caller may pass less than
  // 512 to provoke a length failure but must not pass more.
  char buf[512];
  size_t len = 0;
  slerc err;
  int32_t rc = nlfncons(&err, &fn, buf, size, &len);
  // The angle brackets keep a code apart from a path: 820 comes back as "<820>".
  if (rc != 0) return "<" + std::to_string(rc) + ">";
  // Built from the reported length because a name used as it stands is written without a
  // terminator.
  return std::string(buf, len);
}

// The search order, with the directory variable, a fixed directory and the
// home's network/admin directory, each tried only when the file is there.
TEST(FileNames, MustExistSearchesEnvironmentThenFixedThenHome) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    std::string env = t / "env", fixed = t / "fixed", home = t / "home";
    std::string admin = home + "/network/admin";
    // mkdir makes one level at a time, so the list has to name home, then home/network, then the
    // admin directory.
    for (const std::string &d : {env, fixed, home, home + "/network", admin})
      CHILD_CHECK(mkdir(d.c_str(), 0777) == 0);
    setenv("MVXT_NL_ADMIN", env.c_str(), 1);
    setenv("TUMBIX_HOME", home.c_str(), 1);
    nlfn fn = describe("MVXT_NL_ADMIN", fixed.c_str(), "network", "admin", "wirlex", "zel",
                       NLFN_MUSTEXIST);
    CHILD_CHECK(cons(fn) == "<821>");
    // The files appear from the last place searched to the first. Each new one must win over those
    // already there, which proves the order; creating them the other way round would show nothing
    // after the first step.
    touch(admin + "/wirlex.zel");
    CHILD_CHECK(cons(fn) == admin + "/wirlex.zel");
    touch(fixed + "/wirlex.zel");
    CHILD_CHECK(cons(fn) == fixed + "/wirlex.zel");
    touch(env + "/wirlex.zel");
    CHILD_CHECK(cons(fn) == env + "/wirlex.zel");
    // Set but empty counts as unset.
    setenv("MVXT_NL_ADMIN", "", 1);
    CHILD_CHECK(cons(fn) == fixed + "/wirlex.zel");
    // Without the flag the first candidate that applies is the answer.
    setenv("MVXT_NL_ADMIN", (t / "nowhere").c_str(), 1);
    // The directory named here was never made, so the answer shows that nothing is looked up on
    // disk once the flag is cleared.
    fn.nlfnflag = 0;
    CHILD_CHECK(cons(fn) == t / "nowhere" + "/wirlex.zel");
    // With only a name, the bare name is the answer even when it must exist.
    nlfn bare = describe(nullptr, nullptr, nullptr, nullptr, "Alone", "ZEL", NLFN_MUSTEXIST);
    // The name is lower-cased while the extension keeps its capitals.
    CHILD_CHECK(cons(bare) == "alone.ZEL");
    slerc err;
    char buf[64];
    size_t len = 9;
    CHILD_CHECK(nlfncons(&err, &bare, buf, sizeof buf, &len) == 0);
    CHILD_CHECK(err.slercoer == 0);
    CHILD_CHECK(buf[len] == '\0');
  });
}

TEST(FileNames, HomeDirectoryFromProductAndSubproduct) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    // The product and subproduct are given in mixed case below and must come out lower-cased in
    // the path, while the home keeps its capital H.
    setenv("TUMBIX_HOME", (t / "H").c_str(), 1);
    nlfn fn = describe(nullptr, nullptr, "NETWORK", "Trace", "cli", "trc", 0);
    CHILD_CHECK(cons(fn) == t / "H" + "/network/trace/cli.trc");
    // A home that already ends in a slash must not produce a double one.
    setenv("TUMBIX_HOME", (t / "H/").c_str(), 1);
    CHILD_CHECK(cons(fn) == t / "H" + "/network/trace/cli.trc");
    // No home: the bare file name (this build has no installed home).
    unsetenv("TUMBIX_HOME");
    CHILD_CHECK(cons(fn) == "cli.trc");
    char buf[128];
    size_t len = 0;
    slerc err;
    CHILD_CHECK(snlfndddir(&err, "network", 7, "admin", 5, buf, sizeof buf, &len) == 0);
    // Having no home is a success with length 0, not a failure, so a caller has to look at the
    // length.
    CHILD_CHECK(len == 0);
    setenv("TUMBIX_HOME", "/h", 1);
    CHILD_CHECK(snlfndddir(&err, "NETWORK", 7, "ADMIN", 5, buf, sizeof buf, &len) == 0);
    CHILD_CHECK(std::string(buf) == "/h/network/admin/");
    CHILD_CHECK(len == 17);
    // The text "/h/network/admin/" has 17 characters and the terminator needs one more, so 17
    // bytes fail and 18 are enough.
    CHILD_CHECK(snlfndddir(&err, "network", 7, "admin", 5, buf, 17, &len) == 100);
    CHILD_CHECK(err.slercoer == 100);
    CHILD_CHECK(snlfndddir(&err, "network", 7, "admin", 5, buf, 18, &len) == 0);
  });
}

TEST(FileNames, NamesAreLowerCasedAndExtensionsAddedOnce) {
  struct Case {
    const char *dir, *name, *ext, *want;
  } cases[] = {
      {"/Etc/Net", "WirLex", "zel", "/Etc/Net/wirlex.zel"},   // the directory keeps its case
      {"/d/", "x", "zel", "/d/x.zel"},                        // no second slash
      {"/d", "WIRLEX.ZEL", "zel", "/d/wirlex.zel"},           // ending dropped, added once
      {"/d", "a.zel.zel", "zel", "/d/a.zel.zel"},             // only the last one
      {"/d", ".zel", "zel", "/d/.zel.zel"},                   // not longer than the ending
      {"/d", "noext", nullptr, "/d/noext"},
      {"/d", "tab.Zel", "ZEL", "/d/tab.ZEL"},
  };
  // The ending is compared without regard to case and replaced by the extension as given:
  // "tab.Zel" with "ZEL" loses ".Zel" and gains ".ZEL". Just one ending is removed, so "a.zel.zel"
  // becomes "a.zel" and then "a.zel.zel" again.
  for (const Case &c : cases) {
    nlfn fn = describe(nullptr, c.dir, nullptr, nullptr, c.name, c.ext, 0);
    EXPECT_EQ(c.want, cons(fn)) << c.name;
  }
}

TEST(FileNames, AbsoluteNamesAreUsedAsTheyStand) {
  // A name starting with "./" counts as absolute, so the directory, product and extension given
  // here must leave no trace, and the capital L stays.
  nlfn fn = describe(nullptr, "/ignored", "network", "admin", "./Local.ora", "zel", NLFN_MUSTEXIST);
  char buf[32];
  // The filler makes a stray terminator visible in the check of the byte after the name.
  memset(buf, '#', sizeof buf);
  size_t len = 0;
  slerc err;
  ASSERT_EQ(0, nlfncons(&err, &fn, buf, sizeof buf, &len));
  EXPECT_EQ("./Local.ora", std::string(buf, len));
  EXPECT_EQ('#', buf[len]);  // no terminator
  fn.nlfnsname = "/abs/Name";
  // The descriptor holds counted texts, so a new name needs its length set as well: "/abs/Name"
  // has 9 characters. With no terminator to store, 9 bytes suffice and 8 do not.
  fn.nlfnssize = 9;
  EXPECT_EQ("/abs/Name", cons(fn));
  EXPECT_EQ("<820>", cons(fn, 8));
  EXPECT_EQ("/abs/Name", cons(fn, 9));
  EXPECT_EQ(1, snlfnisabs("./x"));
  EXPECT_EQ(1, snlfnisabs("/x"));
  EXPECT_EQ(0, snlfnisabs(".x"));
  EXPECT_EQ(0, snlfnisabs(nullptr));
}

TEST(FileNames, LengthFailures) {
  nlfn fn = describe(nullptr, "/fixeddir", nullptr, nullptr, "name", "ext", 0);
  // "/fixeddir" has 9 characters. A buffer of 9 fails on the directory with 820, while 14 gets
  // past it and fails later with 100. The whole path has 18 characters, so 19 bytes is the
  // smallest size that works.
  EXPECT_EQ("<820>", cons(fn, 9));  // the directory is not shorter than the buffer
  EXPECT_EQ("<100>", cons(fn, 14));
  EXPECT_EQ("/fixeddir/name.ext", cons(fn, 19));
  EXPECT_EQ("<100>", cons(fn, 18));
  slerc err;
  char buf[8];
  size_t len = 0;
  EXPECT_EQ(820, nlfncons(&err, &fn, buf, 0, &len));
  EXPECT_EQ(820, err.slercoer);
  EXPECT_EQ(0u, len);
}

TEST(FileNames, UniqueNamesCountUpAndReuseTheLast) {
  testsupport::temp_dir t;
  long pid = getpid();
  // Mirrors the rule for the expected names: a process number above the limit is written as 0.
  if (pid > NLFN_UNIQUE_MAXPID) pid = 0;
  std::string base = t / "tr_" + std::to_string(pid);
  nlfn fn = describe(nullptr, t.path().c_str(), nullptr, nullptr, "TR", "trc", NLFN_UNIQUE);
  EXPECT_EQ(base + ".trc", cons(fn));
  touch(base + ".trc");
  EXPECT_EQ(base + "_1.trc", cons(fn));
  // With the plain name and suffixes 1 to 14 taken, fifteen files exist and suffix 15 is the last
  // one left.
  for (int i = 1; i <= 14; ++i) touch(base + "_" + std::to_string(i) + ".trc");
  EXPECT_EQ(base + "_15.trc", cons(fn));
  touch(base + "_15.trc");
  // All sixteen exist: the last one is taken anyway.
  EXPECT_EQ(base + "_15.trc", cons(fn));
  // A suffix that does not fit is a length failure.
  size_t need = base.size() + 4 + 1;
  // This size holds the plain name, ".trc" and a terminator, but the name now carries a suffix.
  EXPECT_EQ("<100>", cons(fn, need));
  // "_15.trc" adds 7 characters to the base, so this size is one short for the terminator.
  EXPECT_EQ("<100>", cons(fn, base.size() + 7));
}

TEST(FileNames, SplittingPaths) {
  struct Case {
    const char *path;
    const char *dir, *name, *ext;  // null: absent
  } cases[] = {
      {"/tmp/a.b.c", "/tmp", "a.b", "c"},
      {"abc", nullptr, "abc", nullptr},
      {"abc.", nullptr, "abc", nullptr},
      {"dir.d/file", "dir.d", "file", nullptr},
      {"/x.y", "", "x", "y"},
      {"a/b/.rc", "a/b", "", "rc"},
  };
  // The extension starts at the last dot of the last component, so the dot in "dir.d/file" does
  // not count. A dot at the very end is dropped and gives no extension.
  for (const Case &c : cases) {
    const char *d, *n, *e;
    size_t dl, nl, el;
    snlfninit(c.path, strlen(c.path), &d, &dl, &n, &nl, &e, &el);
    // Null and empty differ: "abc" has no directory at all, while "/x.y" has one whose text is
    // empty. The text is compared after this check, and just when the part is expected.
    EXPECT_EQ(c.dir == nullptr, d == nullptr) << c.path;
    if (c.dir) {
      EXPECT_EQ(c.dir, std::string(d, dl)) << c.path;
    }
    EXPECT_EQ(c.name, std::string(n, nl)) << c.path;
    EXPECT_EQ(c.ext == nullptr, e == nullptr) << c.path;
    if (c.ext) {
      EXPECT_EQ(c.ext, std::string(e, el)) << c.path;
    }
  }
}

TEST(FileNames, DescriptorFromPathAndItsRelease) {
  slerc err;
  nlfn fn;
  // The count of 10 ends the path at "/tmp/a.b.c", so the two X characters must not reach the
  // extension.
  ASSERT_EQ(0, nlfninit(&err, &fn, "/tmp/a.b.cXX", 10));
  EXPECT_STREQ("/tmp", fn.nlfndname);
  EXPECT_EQ(4u, fn.nlfndsize);
  EXPECT_STREQ("a.b", fn.nlfnsname);
  EXPECT_STREQ("c", fn.nlfnename);
  EXPECT_EQ(nullptr, fn.nlfnprod);
  EXPECT_EQ("/tmp/a.b.c", cons(fn));
  // Release also resets the pointers and lengths, and the same descriptor is then filled again.
  nlfndstry(&fn);
  EXPECT_EQ(nullptr, fn.nlfnsname);
  EXPECT_EQ(0u, fn.nlfnssize);
  ASSERT_EQ(0, nlfninit(&err, &fn, "abc", 3));
  EXPECT_EQ(nullptr, fn.nlfndname);
  EXPECT_EQ(3u, fn.nlfnssize);
  EXPECT_EQ(nullptr, fn.nlfnename);
  nlfndstry(&fn);
  EXPECT_EQ(1, nlfninit(&err, nullptr, "abc", 3));
  EXPECT_EQ(1, nlfninit(&err, &fn, nullptr, 3));
  // A copy that cannot be made leaves the descriptor empty and leaks nothing.
  for (uint32_t n = 1; n <= 3; ++n) {
    slallocfailnth(n);
    EXPECT_EQ(NLFN_ERR_NOMEM, nlfninit(&err, &fn, "/d/name.ext", 11)) << n;
    EXPECT_EQ(NLFN_ERR_NOMEM, err.slercoer);
    EXPECT_EQ(nullptr, fn.nlfndname);
    EXPECT_EQ(nullptr, fn.nlfnsname);
    EXPECT_EQ(nullptr, fn.nlfnename);
  }
  // Zero switches the forced failure off, so that later tests can allocate.
  slallocfailnth(0);
}

TEST(FileNames, EnvironmentHomeCurrentAndInstallationDirectories) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    char buf[64];
    size_t len = 7;
    slerc err;
    setenv("MVXT_NL_V", "value", 1);
    setenv("MVXT_NL_E", "", 1);
    unsetenv("MVXT_NL_U");
    CHILD_CHECK(snlfngenv(&err, "MVXT_NL_V", 9, buf, sizeof buf, &len) == 0);
    CHILD_CHECK(std::string(buf) == "value" && len == 5);
    // "value" needs 5 bytes and a terminator, so 6 is the smallest size that works.
    CHILD_CHECK(snlfngenv(&err, "MVXT_NL_V", 9, buf, 6, &len) == 0);
    CHILD_CHECK(snlfngenv(&err, "MVXT_NL_V", 9, buf, 5, &len) == 1);  // no room for the terminator
    CHILD_CHECK(len == 0);
    CHILD_CHECK(snlfngenv(&err, "MVXT_NL_E", 9, buf, sizeof buf, &len) == 1);
    CHILD_CHECK(snlfngenv(&err, "MVXT_NL_U", 9, buf, sizeof buf, &len) == 1);
    CHILD_CHECK(snlfngenv(&err, "MVXT_NL_V", 9, nullptr, 8, &len) == 11);
    CHILD_CHECK(err.slercoer == 11);
    CHILD_CHECK(snlfngenv(&err, "MVXT_NL_V", 9, buf, sizeof buf, nullptr) == 11);

    setenv("HOME", "/home/someone", 1);
    memset(buf, '#', sizeof buf);
    CHILD_CHECK(snlfnhdir(&err, buf, sizeof buf, &len) == 0);
    CHILD_CHECK(std::string(buf, len) == "/home/someone" && buf[len] == '#');
    // The home has 13 characters and is stored without a terminator, yet a buffer of exactly 13 is
    // refused. The length is still reported.
    CHILD_CHECK(snlfnhdir(&err, buf, 13, &len) == 1);
    CHILD_CHECK(err.slercoer == 49 && len == 13);
    unsetenv("HOME");
    CHILD_CHECK(snlfnhdir(&err, buf, sizeof buf, &len) == -1);
    CHILD_CHECK(len == 0 && err.slercoer == 0);

    CHILD_CHECK(chdir(t.path().c_str()) == 0);
    // A one-byte buffer fails with no code recorded, unlike the three-byte one below, where the
    // system's ERANGE is kept.
    CHILD_CHECK(snlfncdir(&err, buf, 1, &len) == 1 && err.slercoer == 0);
    char cwd[512];
    CHILD_CHECK(snlfncdir(&err, cwd, sizeof cwd, &len) == 0);
    char want[512];
    CHILD_CHECK(getcwd(want, sizeof want) != nullptr && std::string(cwd) == want);
    CHILD_CHECK(len == strlen(cwd));
    CHILD_CHECK(snlfncdir(&err, cwd, 3, &len) == 1 && err.slercoer == 50 && err.slercerrno == ERANGE);

    setenv("TUMBIX_HOME", "/opt/h", 1);
    memset(buf, '#', sizeof buf);
    CHILD_CHECK(snlfnexed(&err, buf, sizeof buf, &len) == 0);
    CHILD_CHECK(std::string(buf, len) == "/opt/h/bin/" && buf[len] == '#');
    // "/opt/h/bin/" has 11 characters and fits exactly, as no terminator is written; the home
    // directory call above wants a spare byte.
    CHILD_CHECK(snlfnexed(&err, buf, 11, &len) == 0);
    CHILD_CHECK(snlfnexed(&err, buf, 10, &len) == 1);
    CHILD_CHECK(snlfnexed(&err, nullptr, 10, &len) == 0);
    unsetenv("TUMBIX_HOME");
    CHILD_CHECK(snlfnexed(&err, buf, sizeof buf, &len) == 0 && len == 0);

    std::string sub = t / "sub";
    CHILD_CHECK(snlfnmkd(&err, sub.c_str()) == 0);
    // Making the same directory twice is an error here, with the system's reason kept.
    CHILD_CHECK(snlfnmkd(&err, sub.c_str()) == 53 && err.slercerrno == EEXIST);
    CHILD_CHECK(snlfncwd(&err, sub.c_str()) == 0);
    CHILD_CHECK(snlfncwd(&err, (t / "none").c_str()) == 48 && err.slercerrno == ENOENT);
  });
}

}  // namespace
