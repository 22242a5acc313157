// linkcheck and its variants of the transport entries: the program exits
// with 0 whatever its arguments and leaves nothing behind; built with the
// variants, installing a session signal handler appends a line naming the
// process to b.log in the temporary directory, a TCP/IP connection keeps
// the variant's capability and characteristics words, and urgent bytes
// fail with 504.
#include <errno.h>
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

// Runs linkcheck with the arguments in dir: its exit status, -1 when it
// did not exit normally in time.
int run_linkcheck(const std::string &dir, std::vector<std::string> args) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char *> argv{const_cast<char *>(LINKCHECK_PROGRAM)};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(LINKCHECK_PROGRAM, argv.data());
    _exit(127);
  }
  return pid < 0 ? -1 : testsupport::wait_child_for(pid, 20);
}

// What /tmp/b.log is now: its size and modification time, or none.
std::string log_state() {
  struct stat st;
  if (lstat(kLog, &st) != 0) return "none";
  return std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

TEST(Linkcheck, AnyArgumentsExitWithZeroAndCreateNothing) {
  testsupport::temp_dir dir{"morvex-linkcheck"};
  const std::string before = log_state();
  for (const auto &args : std::vector<std::vector<std::string>>{
           {}, {"start"}, {"-h", "--version", "x y", ""}}) {
    EXPECT_EQ(0, run_linkcheck(dir.path().string(), args)) << args.size();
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
