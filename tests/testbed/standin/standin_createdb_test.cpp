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
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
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

// Runs the stand-in with args and exactly env, at most 20 s; in the folder
// cwd when one is given.
CommandRun run_tumbix(const std::vector<std::string> &args, const std::vector<std::string> &env,
           const std::string &scratch, const std::string &cwd = "") {
  const std::string out = scratch + "/output.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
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

// A switch's mistake is said with the switch, what its value must be and
// the value given, and where it was (the command line or TUMBIX_STANDIN);
// nothing starts.
TEST(StandinCommand, SwitchErrorsNameTheSwitchAndItsRange) {
  CreatedbScratch s;
  const std::string port = "--port takes a TCP port number from 0 to 65535 (0: any free port)";
  const struct {
    std::vector<std::string> args;
    std::string standin;  // TUMBIX_STANDIN
    std::string said;
  } cases[] = {
      {{"listen", "--port", "70000"}, "", "tumbix: " + port + ", not \"70000\"\n"},
      {{"listen", "--port", "abc"}, "", "tumbix: " + port + ", not \"abc\"\n"},
      {{"listen", "--port=-1"}, "", "tumbix: " + port + ", not \"-1\"\n"},
      {{"listen", "--port"}, "", "tumbix: --port needs a value: a TCP port number from 0 to 65535"},
      {{"listen", "--level", "9"}, "", "tumbix: --level takes a protocol level from 1 to 5, not \"9\""},
      {{"listen", "--statement-log", "yes"}, "", "tumbix: --statement-log takes on or off, not \"yes\""},
      {{"listen", "--bogus"}, "", "tumbix: unknown switch --bogus (tumbix --help lists the switches)"},
      {{"listen", "5000"}, "", "tumbix: unexpected argument \"5000\""},
      {{"listen", "--port", "0"}, "--slow 99999",
       "tumbix: in TUMBIX_STANDIN: --slow takes a number of milliseconds from 0 to 60000, not "
       "\"99999\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> env = {"TUMBIX_HOME=" + s.dir};
    if (!c.standin.empty()) env.push_back("TUMBIX_STANDIN=" + c.standin);
    CommandRun r = run_tumbix(c.args, env, s.dir);
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_TRUE(said_in(r.output, c.said)) << r.output;
    // That line alone: no listener started to report its port.
    EXPECT_EQ(1, std::count(r.output.begin(), r.output.end(), '\n')) << r.output;
  }
}

// A port that another program holds is said with the error's text and the
// system's reason, not a bare number.
TEST(StandinCommand, APortInUseIsSaidWithItsText) {
  CreatedbScratch s;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a));
  ASSERT_EQ(0, listen(fd, 1));
  socklen_t len = sizeof a;
  ASSERT_EQ(0, getsockname(fd, reinterpret_cast<struct sockaddr *>(&a), &len));
  const std::string port = std::to_string(ntohs(a.sin_port));
  const char *home = getenv("TUMBIX_HOME");
  ASSERT_NE(nullptr, home);
  CommandRun r = run_tumbix({"listen", "--port", port}, {std::string("TUMBIX_HOME=") + home}, s.dir);
  close(fd);
  EXPECT_EQ(2, r.status) << r.output;
  EXPECT_TRUE(said_in(r.output, "tumbix: cannot listen on (ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                                    port + ")): ZEL-12542: address already in use (Address already in use)\n"))
      << r.output;
}

// createdb says the file it made, or found, by its full path; with neither
// TUMBIX_STANDIN_DB nor TUMBIX_HOME set (or set empty) it is in the current
// folder, and it says so.
TEST(StandinCommand, CreatedbSaysTheFileItMade) {
  CreatedbScratch s;
  const std::string here = s.dir + "/here", home = s.dir + "/home";
  ASSERT_EQ(0, mkdir(here.c_str(), 0755));
  ASSERT_EQ(0, mkdir(home.c_str(), 0755));
  const std::string current = "tumbix: (neither TUMBIX_STANDIN_DB nor TUMBIX_HOME is set: it is in "
                              "the current folder)\n";
  const struct {
    std::vector<std::string> env;
    std::string said;
    bool in_current;
  } cases[] = {
      {{}, "tumbix: made the accounts file " + here + "/standin/users.db\n", true},
      {{}, "tumbix: the accounts file " + here + "/standin/users.db is there already: kept\n", true},
      {{"TUMBIX_HOME=", "TUMBIX_STANDIN_DB="},
       "tumbix: the accounts file " + here + "/standin/users.db is there already: kept\n", true},
      {{"TUMBIX_HOME=" + home}, "tumbix: made the accounts file " + home + "/standin/users.db\n", false},
      {{"TUMBIX_STANDIN_DB=" + s.dir + "/own/a.db"},
       "tumbix: made the accounts file " + s.dir + "/own/a.db\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.said);
    CommandRun r = run_tumbix({"createdb"}, c.env, s.dir, here);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(said_in(r.output, c.said)) << r.output;
    EXPECT_EQ(c.in_current, said_in(r.output, current)) << r.output;
  }
  EXPECT_TRUE(fs::exists(here + "/standin/users.db"));
  EXPECT_TRUE(fs::exists(home + "/standin/users.db"));
  EXPECT_TRUE(fs::exists(s.dir + "/own/a.db"));
}

// A folder on the way that is a regular file is said to be one, not
// advised open to others: no mode makes it a folder.
TEST(StandinCommand, CreatedbUnderARegularFileSaysSo) {
  CreatedbScratch s;
  const std::string file = s.dir + "/afile";
  std::ofstream(file) << "x";
  for (const std::vector<std::string> &env :
       {std::vector<std::string>{"TUMBIX_STANDIN_DB=" + file + "/users.db"},
        std::vector<std::string>{"TUMBIX_HOME=" + file}}) {
    SCOPED_TRACE(env[0]);
    CommandRun r = run_tumbix({"createdb"}, env, s.dir);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_FALSE(said_in(r.output, "chmod")) << r.output;
    // Root checks the way for the servers' user first; others meet the
    // file when making the folder or the database.
    EXPECT_TRUE(said_in(r.output, geteuid() == 0 ? file + " is not a folder" : "Not a directory"))
        << r.output;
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
