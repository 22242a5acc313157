// linkcheck and its variants of the transport entries: the program exits
// at once (with 0, or 2 for a switch it does not know) and leaves nothing
// behind; built with the
// variants, installing a session signal handler appends a line naming the
// process to b.log in the temporary directory, a TCP/IP connection keeps
// the variant's capability and characteristics words, and urgent bytes
// fail with 504.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/child_check.h"
#include "network/session/signals/session_signals.h"
#include "network/transport/tcp/tcp_fixture.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "testbed_paths.h"

namespace {

constexpr char kLog[] = "/tmp/b.log";

// What a run of linkcheck did: its exit status (-1 when it did not exit
// normally in time) and what it wrote to its standard output and error.
struct LinkcheckRun {
  int status = -1;
  std::string out, err;
};

// Runs linkcheck with the arguments in dir; its output goes to files in
// scratch, so that dir shows only what linkcheck itself made.
LinkcheckRun run_linkcheck(const std::string &dir, const std::string &scratch,
                           std::vector<std::string> args) {
  const std::string out = scratch + "/out.txt", err = scratch + "/err.txt";
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(125);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char *> argv{const_cast<char *>(LINKCHECK_PROGRAM)};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(LINKCHECK_PROGRAM, argv.data());
    _exit(127);
  }
  LinkcheckRun r;
  r.status = pid < 0 ? -1 : testsupport::wait_child_for(pid, 20);
  r.out = testsupport::slurp(out);
  r.err = testsupport::slurp(err);
  return r;
}

// What /tmp/b.log is now: its size and modification time, or none.
std::string log_state() {
  struct stat st;
  if (lstat(kLog, &st) != 0) return "none";
  return std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// With no arguments, or words that are not switches, linkcheck exits with 0
// at once; --help and -h print its usage, also with 0. A switch it does not
// know ends with 2 and is named on standard error with the usage. No run
// leaves anything behind.
TEST(Linkcheck, ExitsAtOnceAndRefusesUnknownSwitches) {
  testsupport::temp_dir dir{"morvex-linkcheck"};
  testsupport::temp_dir scratch{"morvex-linkcheck-out"};
  const std::string before = log_state();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // what standard output starts with ("": it is empty)
    std::string err;  // what standard error starts with ("": it is empty)
  } cases[] = {
      {{}, 0, "", ""},
      {{"start"}, 0, "", ""},
      {{"x y", ""}, 0, "", ""},
      {{"--help"}, 0, "usage: linkcheck\n", ""},
      {{"-h", "--version", "x y", ""}, 0, "usage: linkcheck\n", ""},
      {{"--bogus"}, 2, "", "linkcheck: unknown switch --bogus\nusage: linkcheck\n"},
      {{"start", "--version"}, 2, "", "linkcheck: unknown switch --version\nusage: linkcheck\n"},
      {{"-x", "--bogus"}, 2, "", "linkcheck: unknown switch -x\nusage: linkcheck\n"},
      {{"-"}, 2, "", "linkcheck: unknown switch -\nusage: linkcheck\n"},
  };
  for (const auto &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const LinkcheckRun r = run_linkcheck(dir.path().string(), scratch.path().string(), c.args);
    EXPECT_EQ(c.status, r.status) << r.err;
    if (c.out.empty()) { EXPECT_EQ("", r.out); }
    else EXPECT_EQ(0u, r.out.rfind(c.out, 0)) << r.out;
    if (c.err.empty()) { EXPECT_EQ("", r.err); }
    else EXPECT_EQ(0u, r.err.rfind(c.err, 0)) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(before, log_state());
}

// A private /tmp for the child: a mount namespace of its own with a
// tmpfs there. False where the system does not allow it.
bool private_tmp() {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/tmp", "tmpfs", 0, "size=1m") == 0;
}

void ignore_signal(int32_t) {}

// Installing the handler twice appends two lines " is here <pid>". With
// a private /tmp the test also plants a symbolic link as b.log: the
// install follows it nowhere and still registers its handler. Without
// one, the shared b.log is appended to under a lock of the tests' own.
TEST(LinkcheckVariants, SignalInstallAppendsALineEachTime) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const bool isolated = private_tmp();
    int lock = -1;
    if (!isolated) {
      lock = open("/tmp/morvex-linkcheck.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      CHILD_CHECK(lock >= 0 && flock(lock, LOCK_EX) == 0);
    }
    std::string before = testsupport::slurp(kLog);
    // Two signals: the registry refuses the same handler twice for one.
    const int32_t k1 = snssgins(SIGURG, ignore_signal);
    const int32_t k2 = snssgins(SIGIO, ignore_signal);
    CHILD_CHECK(k1 >= 0 && k2 >= 0);
    const std::string line = " is here " + std::to_string(getpid()) + "\n";
    const std::string after = testsupport::slurp(kLog);
    CHILD_CHECK(after == before + line + line);
    struct stat st;
    CHILD_CHECK(stat(kLog, &st) == 0 && (st.st_mode & 0777) != 0);
    if (isolated) {
      CHILD_CHECK(unlink(kLog) == 0);
      const int fd = open("/tmp/target", O_WRONLY | O_CREAT, 0600);
      CHILD_CHECK(fd >= 0 && close(fd) == 0);
      CHILD_CHECK(symlink("/tmp/target", kLog) == 0);
      CHILD_CHECK(snssgins(SIGUSR2, ignore_signal) >= 0);
      CHILD_CHECK(testsupport::slurp("/tmp/target").empty());
    }
    if (lock >= 0) close(lock);
    _exit(0);
  }
  EXPECT_EQ(0, testsupport::wait_child_for(pid, 20));
}

class LinkcheckTcp : public TcpTest {};

TEST_F(LinkcheckTcp, ConnectionsKeepTheVariantWordsAndUrgentBytesFail) {
  Endpoint listener, client, server;
  ASSERT_TRUE(pair(&listener, &client, &server));
  EXPECT_EQ(0x52C1, client.info.ntinfser[0]);
  EXPECT_EQ(0x4380, client.info.ntinfcha);
  EXPECT_EQ(0x52C1, client.ctx()->nttcxhd.ntctxcap);
  EXPECT_EQ(0x4380, client.ctx()->nttcxhd.ntctxcha);
  EXPECT_EQ(0x52C1, server.info.ntinfser[0]);
  // Urgent bytes fail without touching the socket; the operation field
  // stays as it was.
  ntres *res = ntcxdresult(&client.cxd);
  ASSERT_NE(nullptr, res);
  res->ntresop = 77;
  const uint8_t byte = '!';
  size_t len = 1;
  EXPECT_EQ(-1, client.vec->ntvecwruf(&client.cxd, &byte, &len));
  EXPECT_EQ(504, res->ntresnt[0]);
  EXPECT_EQ(0, res->ntresnt[1]);
  EXPECT_EQ(0, res->ntresnt[2]);
  EXPECT_EQ(77, res->ntresop);
  uint8_t got = 0;
  len = 1;
  ntres *sres = ntcxdresult(&server.cxd);
  ASSERT_NE(nullptr, sres);
  EXPECT_EQ(-1, server.vec->ntvecrduf(&server.cxd, &got, &len));
  EXPECT_EQ(504, sres->ntresnt[0]);
  EXPECT_FALSE(readable(server.fd(), POLLPRI, 100));  // nothing was sent
  close_all({&client, &server, &listener});
}

}  // namespace
