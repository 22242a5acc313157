#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "core/os/os_services.h"

namespace {

// A tree of files for the search: cwd/f, cwd/h, a/f, b/g. The search-path
// list is cached by the first sslpath call, so each test searches in a child.
class SearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mvxt_path_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* d : {"/cwd", "/a", "/b"}) ASSERT_EQ(mkdir((root_ + d).c_str(), 0700), 0);
    for (const char* f : {"/cwd/f", "/cwd/h", "/a/f", "/b/g"}) {
      const int fd = open((root_ + f).c_str(), O_CREAT | O_WRONLY, 0600);
      ASSERT_GE(fd, 0);
      close(fd);
    }
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_;
};

// Runs sltln on name in a child whose TUMBIX_PATH is list (with ROOT replaced
// by the tree's root) and whose working directory is cwd.
TEST_F(SearchPathTest, ExpansionSearchesTheListInOrder) {
  const std::string root = root_;
  struct Case {
    const char* list;
    const char* name;
    const char* found;  // ROOT-relative unless it starts without "/"
  };
  const Case cases[] = {
      {"ROOT/a:ROOT/b", "f", "/a/f"},
      {"ROOT/b:ROOT/a", "f", "/a/f"},
      {":ROOT/a:ROOT/b", "f", "f"},  // leading ":" tries the bare name first
      {"ROOT/a::ROOT/b", "h", "h"},  // "::" is the empty directory
      {"ROOT/a/:ROOT/b", "g", "/b/g"},
      {"ROOT/a:ROOT/b", "none", "none"},
      {"ROOT/a:ROOT/b", "/abs/f", "/abs/f"},
  };
  for (const Case& c : cases) {
    std::string list = c.list;
    for (size_t at; (at = list.find("ROOT")) != std::string::npos;) list.replace(at, 4, root);
    const std::string expected =
        c.found[0] == '/' && strcmp(c.found, c.name) != 0 ? root + c.found : c.found;
    SCOPED_TRACE(std::string(c.list) + " " + c.name);
    expect_in_child([&] {
      CHILD_CHECK(chdir((root + "/cwd").c_str()) == 0);
      setenv("TUMBIX_PATH", list.c_str(), 1);
      char out[256];
      slerc err{};
      size_t len = 0;
      sltln(&err, c.name, strlen(c.name), out, sizeof out, &len);
      CHILD_CHECK_CASE(err.slercoer == 0, c.name);
      CHILD_CHECK_CASE(out == expected && len == expected.size(), out);
    });
  }
}

TEST_F(SearchPathTest, TrailingColonAddsNoElement) {
  const std::string root = root_;
  expect_in_child([&] {
    CHILD_CHECK(chdir((root + "/cwd").c_str()) == 0);
    setenv("MVXT_PATH", (root + "/b:").c_str(), 1);
    char name[64] = "h";
    slerc err{};
    size_t len = 77;
    sslpath(&err, "MVXT_PATH", name, sizeof name, &len);
    CHILD_CHECK(err.slercoer == 0 && len == 77 && strcmp(name, "h") == 0);
    // With a leading ":" the bare name is found, which sets the length.
    setenv("MVXT_PATH2", (":" + root + "/b").c_str(), 1);
    sslpath2(&err, "MVXT_PATH2", name, sizeof name, &len);
    CHILD_CHECK(err.slercoer == 0 && len == 1 && strcmp(name, "h") == 0);
  });
}

TEST_F(SearchPathTest, FirstListIsKeptForTheProcess) {
  const std::string root = root_;
  expect_in_child([&] {
    setenv("MVXT_FIRST", (root + "/a").c_str(), 1);
    setenv("MVXT_SECOND", (root + "/b").c_str(), 1);
    char name[256] = "g";
    slerc err{};
    size_t len = 0;
    sslpath(&err, "MVXT_FIRST", name, sizeof name, &len);
    CHILD_CHECK(strcmp(name, "g") == 0);
    // Naming another variable, or changing the first, changes nothing.
    setenv("MVXT_FIRST", (root + "/b").c_str(), 1);
    sslpath(&err, "MVXT_SECOND", name, sizeof name, &len);
    CHILD_CHECK(err.slercoer == 0 && strcmp(name, "g") == 0);
    strcpy(name, "f");
    sslpath(&err, "MVXT_SECOND", name, sizeof name, &len);
    CHILD_CHECK(name == root + "/a/f" && len == root.size() + 4);
  });
}

TEST_F(SearchPathTest, Sslpath2ReadsTheVariableEachTimeAndLeavesItIntact) {
  const std::string root = root_;
  expect_in_child([&] {
    const std::string list = root + "/a:" + root + "/b";
    setenv("MVXT_P", list.c_str(), 1);
    char name[256] = "g";
    slerc err{};
    size_t len = 0;
    sslpath2(&err, "MVXT_P", name, sizeof name, &len);
    CHILD_CHECK(err.slercoer == 0 && name == root + "/b/g" && len == root.size() + 4);
    CHILD_CHECK(getenv("MVXT_P") == list);
    setenv("MVXT_P", (root + "/a").c_str(), 1);
    strcpy(name, "f");
    sslpath2(&err, "MVXT_P", name, sizeof name, &len);
    CHILD_CHECK(name == root + "/a/f");
    // Unset: the name stays and no error is set.
    unsetenv("MVXT_P");
    strcpy(name, "f");
    len = 55;
    sslpath2(&err, "MVXT_P", name, sizeof name, &len);
    CHILD_CHECK(err.slercoer == 0 && len == 55 && strcmp(name, "f") == 0);
  });
}

TEST_F(SearchPathTest, FoundNameMustFitTheBuffer) {
  const std::string root = root_;
  expect_in_child([&] {
    setenv("MVXT_P", (root + "/a").c_str(), 1);
    const size_t found = root.size() + 4;
    char name[512] = "f";
    slerc err{};
    size_t len = 9;
    sslpath2(&err, "MVXT_P", name, found, &len);  // no room for the terminator
    CHILD_CHECK(err.slercoer == SLERC_PATH_FOUND_LONG && len == 0 && strcmp(name, "f") == 0);
    CHILD_CHECK(err.slercose[0] == found && err.slercose[1] == found);
    sslpath2(&err, "MVXT_P", name, found + 1, &len);
    CHILD_CHECK(err.slercoer == 0 && len == found && name == root + "/a/f");
  });
}

TEST_F(SearchPathTest, OverlongElementEndsTheSearch) {
  expect_in_child([] {
    const std::string list = std::string(600, 'd') + ":/tmp";
    setenv("MVXT_P", list.c_str(), 1);
    char name[64] = "f";
    slerc err{};
    size_t len = 9;
    sslpath2(&err, "MVXT_P", name, sizeof name, &len);
    CHILD_CHECK(err.slercoer == SLERC_FULLNAME_LONG && len == 0 && strcmp(name, "f") == 0);
  });
}

TEST_F(SearchPathTest, NoMemoryForTheListFails) {
  const std::string root = root_;
  expect_in_child([&] {
    setenv("TUMBIX_PATH", (root + "/a").c_str(), 1);
    char name[256] = "f";
    slerc err{};
    size_t len = 9;
    slallocfailnth(1);
    sslpath(&err, "TUMBIX_PATH", name, sizeof name, &len);
    CHILD_CHECK(err.slercoer == SLERC_PATH_NOMEM && err.slercerrno != 0 && len == 0);
    CHILD_CHECK(strcmp(name, "f") == 0);
    // The list is taken on a later call once memory is available.
    sslpath(&err, "TUMBIX_PATH", name, sizeof name, &len);
    CHILD_CHECK(err.slercoer == 0 && name == root + "/a/f");
  });
}

}  // namespace
