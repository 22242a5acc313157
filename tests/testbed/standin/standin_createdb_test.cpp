// bin/tumbix as an administrator meets it at a prompt: with no arguments,
// and createdb, as root among others.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_wait.h"
#include "testbed_paths.h"

namespace {

namespace fs = std::filesystem;

struct CommandRun {
  int status = -1;  // exit status, -1 when killed
  std::string output;  // standard output and error
};

// Runs the stand-in with args and exactly env, at most 20 s.
CommandRun run_tumbix(const std::vector<std::string> &args, const std::vector<std::string> &env,
           const std::string &scratch) {
  const std::string out = scratch + "/output.txt";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char *> argv = {const_cast<char *>("tumbix")};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    execve(STANDIN_PROGRAM, argv.data(), envp.data());
    _exit(127);
  }
  CommandRun r;
  r.status = testsupport::wait_child_for(pid, 20);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  r.output = text.str();
  return r;
}

// A scratch directory that others may enter, as an installation's are.
struct CreatedbScratch {
  std::string dir;
  CreatedbScratch() {
    char tmpl[] = "/tmp/mvx_createdb_XXXXXX";
    dir = mkdtemp(tmpl);
    chmod(dir.c_str(), 0755);
  }
  ~CreatedbScratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

bool said_in(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// With no arguments (and no channel of a client) the program prints its
// usage and makes nothing, instead of running as a server for nobody.
TEST(StandinCommand, NoArgumentsPrintsTheUsage) {
  CreatedbScratch s;
  CommandRun r = run_tumbix({}, {"TUMBIX_HOME=" + s.dir}, s.dir);
  EXPECT_EQ(2, r.status) << r.output;
  EXPECT_TRUE(said_in(r.output, "usage: tumbix")) << r.output;
  EXPECT_TRUE(said_in(r.output, "tumbix createdb")) << r.output;
  EXPECT_TRUE(said_in(r.output, "tumbix listen")) << r.output;
  EXPECT_FALSE(fs::exists(s.dir + "/standin"));
}

// createdb's failures name the path and the reason.
TEST(StandinCommand, CreatedbErrorsNamePathAndReason) {
  CreatedbScratch s;
  ASSERT_EQ(0, mkdir((s.dir + "/adir.db").c_str(), 0755));
  // A folder anyone may write, so that root's run gets as far as the file.
  ASSERT_EQ(0, chmod(s.dir.c_str(), 01777));
  const struct {
    std::string db;
    std::string said;
  } cases[] = {
      {s.dir + "/missing/deeper/users.db", s.dir + "/missing/deeper: No such file or directory"},
      {s.dir + "/adir.db", "cannot create " + s.dir + "/adir.db: Is a directory"},
  };
  for (const auto &c : cases) {
    CommandRun r = run_tumbix({"createdb"}, {"TUMBIX_STANDIN_DB=" + c.db}, s.dir);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_TRUE(said_in(r.output, c.said)) << r.output;
  }
}

// CommandRun by root, createdb makes the folder and file of the servers that root
// starts, who run as "daemon": they can open the database and write beside
// it. A folder above that daemon cannot enter is said, and nothing made.
TEST(StandinCommand, CreatedbByRootServesTheDaemonServers) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's servers run as another user";
  struct passwd *pw = getpwnam("daemon");
  ASSERT_NE(nullptr, pw);
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  CreatedbScratch s;
  const std::string home = s.dir + "/home";
  ASSERT_EQ(0, mkdir(home.c_str(), 0755));
  CommandRun r = run_tumbix({"createdb"}, {"TUMBIX_HOME=" + home}, s.dir);
  ASSERT_EQ(0, r.status) << r.output;
  const std::string db = home + "/standin/users.db";
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
    int fd = open(db.c_str(), O_RDWR);
    if (fd < 0) _exit(4);
    close(fd);
    fd = open((home + "/standin/calls.log").c_str(), O_WRONLY | O_CREAT, 0600);
    _exit(fd < 0 ? 5 : 0);
  }
  int status = -1;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A home that daemon cannot enter.
  const std::string closed = s.dir + "/closed";
  ASSERT_EQ(0, mkdir(closed.c_str(), 0700));
  r = run_tumbix({"createdb"}, {"TUMBIX_HOME=" + closed}, s.dir);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_TRUE(said_in(r.output, closed + " cannot be entered by \"daemon\"")) << r.output;
  EXPECT_FALSE(fs::exists(closed + "/standin"));
}

}  // namespace
