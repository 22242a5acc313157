// Starting the test server over the bequeath adapter: attached and
// detached starts, failures in the child, the environment it gets, end of
// input, controls, and the child list under a run of short-lived servers.
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <atomic>
#include <thread>

#include "network/transport/bequeath/bequeath_fixture.h"
#include "support/file_text.h"

namespace {

// Bits of a case's result, one per check.
#define CHECK(bit, cond) \
  do {                   \
    if (!(cond)) bad |= (bit); \
  } while (0)

TEST_F(BequeathTest, AttachedServerIsAChildAndIsReaped) {
  BEQ_EXPECT_CHILD(true, [](nlstdgd *gd) {
    int bad = 0;
    BeqClient c;
    if (connect(gd, "(DETACH=no)", &c) != 0) return 1;
    pid_t server = ntppcd(&c.addr)->snlpcdpid;
    CHECK(2, server > 0);
    CHECK(4, ask(&c, "ppid") == std::to_string(getpid()));
    CHECK(8, ask(&c, "pid") == std::to_string(server));
    CHECK(16, ntppcd(&c.info.ntinfdad)->snlpcdpid == server);
    CHECK(16, ntppcd(&c.info.ntinfsad)->snlpcdpid == getpid());
    CHECK(32, sntpislisted(server) == 1);
    CHECK(64, ask(&c, "peer") == std::to_string(getpid()));  // the server's inherit
    c.vec->ntvecdscf(&c.cxd, 0);
    // The server sees the end of input and ends; the handler reaps it.
    CHECK(128, eventually([&] { return sntpislisted(server) == 0; }));
    CHECK(256, eventually([&] { return gone(server); }));
    return bad;
  });
}

// A descriptor that the starting process holds close-on-exec (a gateway's
// client socket) does not reach the server it starts: once the starting
// process closes its own, the peer reads the end at once, while the server
// still runs and answers.
int close_on_exec_case(nlstdgd *gd, const char *extra) {
  int bad = 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 1;
  BeqClient c;
  if (BequeathTest::connect(gd, extra, &c) != 0) return 1;
  std::string server = BequeathTest::ask(&c, "pid");
  CHECK(2, atoi(server.c_str()) > 0);
  close(sv[0]);
  struct pollfd p = {sv[1], POLLIN, 0};
  CHECK(4, poll(&p, 1, 5000) == 1);
  char byte;
  CHECK(8, recv(sv[1], &byte, 1, MSG_DONTWAIT) == 0);
  CHECK(16, BequeathTest::ask(&c, "pid") == server);
  close(sv[1]);
  c.vec->ntvecdscf(&c.cxd, 0);
  return bad;
}

TEST_F(BequeathTest, CloseOnExecDescriptorsDoNotReachTheServer) {
  BEQ_EXPECT_CHILD(true, [](nlstdgd *gd) { return close_on_exec_case(gd, "(DETACH=no)"); });
  BEQ_EXPECT_CHILD(true, [](nlstdgd *gd) { return close_on_exec_case(gd, ""); });
}

TEST_F(BequeathTest, DetachedServerIsNotAChild) {
  BEQ_EXPECT_CHILD(true, [](nlstdgd *gd) {
    int bad = 0;
    BeqClient c;
    if (connect(gd, "", &c) != 0) return 1;
    CHECK(2, ntppcd(&c.addr)->snlpcdpid > 0);
    std::string server = ask(&c, "pid");
    CHECK(4, server == std::to_string(ntppcd(&c.addr)->snlpcdpid));
    CHECK(8, ask(&c, "ppid") != std::to_string(getpid()));
    CHECK(16, sntpislisted(atoi(server.c_str())) == 0);
    // The intermediate child was waited for; nothing else is a child.
    CHECK(32, no_children());
    c.vec->ntvecdscf(&c.cxd, 0);
    return bad;
  });
}

TEST_F(BequeathTest, FailuresInTheChildComeBackAsCodes) {
  BEQ_EXPECT_CHILD(true, [](nlstdgd *gd) {
    int bad = 0;
    struct {
      const char *program;
      const char *extra;
      int32_t error, oserr;
    } cases[] = {
        // The program does not exist: ENOENT from the failed execution.
        {"/nonexistent/beq-server", "(DETACH=no)", NTE_NOTAVAIL, ENOENT},
        {"/nonexistent/beq-server", "", NTE_NOTAVAIL, ENOENT},
        // USER and UID name different users: code 2, mapped like ENOENT.
        {server(), "(PRIVS=(USER=root)(UID=1))", NTE_NOTAVAIL, 2},
        {server(), "(PRIVS=(USER=no-such-user-here))", NTE_OTHER, 1},
        // UID without digits: code 11, which reads as EAGAIN.
        {server(), "(PRIVS=(UID=x))", NTE_RESOURCE, 11},
        // A program that answers nothing: the connection is lost.
        {"/bin/true", "", NTE_LOST, EPIPE},
    };
    int bit = 1;
    for (const auto &t : cases) {
      BeqClient c;
      if (connect(gd, t.extra, &c, t.program) != -1 || c.res.ntresnt[0] != t.error ||
          c.res.ntresnt[1] != t.oserr || c.cxd.ntcxdctx != nullptr)
        bad |= bit;
      bit <<= 1;
    }
    // The attached child that failed to start was reaped all the same.
    CHECK(bit, eventually([] { return no_children(); }));
    return bad;
  });
}

TEST_F(BequeathTest, EnvsPassesTimeZoneAndDescriptors) {
  BEQ_EXPECT_CHILD(true, [](nlstdgd *gd) {
    int bad = 0;
    setenv("TZ", "Europe/Vienna", 1);
    setenv("NLS_LANG", "AMERICAN_AMERICA.US7ASCII", 1);
    setenv("BEQ_NOT_PASSED", "1", 1);
    BeqClient c;
    if (connect(gd, "(ENVS='A=1,nls_lang=GERMAN')", &c) != 0) return 1;
    CHECK(2, ask(&c, "env TZ") == "Europe/Vienna");
    CHECK(4, ask(&c, "env A") == "1");
    CHECK(8, ask(&c, "env nls_lang") == "GERMAN");
    CHECK(8, ask(&c, "env NLS_LANG") == "-");  // named by an entry: not passed
    CHECK(16, ask(&c, "env BEQ_NOT_PASSED") == "-");
    CHECK(32, ask(&c, "env ZEL_NET2_DESC") != "-");
    c.vec->ntvecdscf(&c.cxd, 0);
    // Without ENVS the whole environment goes along.
    BeqClient d;
    if (connect(gd, "", &d) != 0) return bad | 64;
    CHECK(128, ask(&d, "env BEQ_NOT_PASSED") == "1");
    d.vec->ntvecdscf(&d.cxd, 0);
    return bad;
  });
}

TEST_F(BequeathTest, ReadOfNothingIsEndOfInput) {
  BEQ_EXPECT_CHILD(true, [](nlstdgd *gd) {
    int bad = 0;
    BeqClient c;
    if (connect(gd, "", &c) != 0) return 1;
    uint8_t buf[4];
    size_t len = 0;
    CHECK(2, c.vec->ntvecrdf(&c.cxd, buf, &len, 0) == -1);
    CHECK(4, c.res.ntresnt[0] == NTE_EOF && c.res.ntresnt[1] == ESPIPE);
    int more = -1;
    CHECK(8, c.vec->ntvecmdf(&c.cxd, &more) == 0 && more == 0);
    c.vec->ntvecdscf(&c.cxd, 0);
    return bad;
  });
}

TEST_F(BequeathTest, ControlsAndUnsupportedSlots) {
  BEQ_EXPECT_CHILD(true, [](nlstdgd *gd) {
    int bad = 0;
    BeqClient c;
    if (connect(gd, "(DETACH=no)", &c) != 0) return 1;
    ntctrl ctrl{};
    int32_t value = -1;
    ctrl.ntctrctl = &value;
    CHECK(2, c.vec->ntvecctlf(&c.cxd, NTPCTL_UID, &ctrl) == 0 && value == int32_t(getuid()));
    CHECK(2, c.vec->ntvecctlf(&c.cxd, NTPCTL_GID, &ctrl) == 0 && value == int32_t(getgid()));
    CHECK(2, c.vec->ntvecctlf(&c.cxd, NTPCTL_PID, &ctrl) == 0 && value == int32_t(getpid()));
    char name[64] = {};
    ctrl.ntctrctl = name;
    ctrl.ntctrser = 3;
    CHECK(4, c.vec->ntvecctlf(&c.cxd, NTPCTL_USERNAME, &ctrl) == 0 && ctrl.ntctrser <= 3 &&
                 std::string(getpwuid(getuid())->pw_name).compare(0, ctrl.ntctrser, name) == 0);
    ctrl.ntctrser = NTOPT_NOBLOCK;
    int fd = -1;
    c.vec->ntvecexpf(&c.cxd, &fd);
    CHECK(8, c.vec->ntvecctlf(&c.cxd, NTCTL_SET, &ctrl) == 0 && (fcntl(fd, F_GETFL) & O_NONBLOCK));
    CHECK(8, c.vec->ntvecctlf(&c.cxd, NTCTL_CLEAR, &ctrl) == 0 &&
                 (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0);
    CHECK(16, c.vec->ntvecctlf(&c.cxd, 1001, &ctrl) == 0);
    CHECK(16, c.vec->ntvecctlf(&c.cxd, 77, &ctrl) == -1 && c.res.ntresnt[0] == NTE_UNSUPP);
    // The urgent byte: a signal to the server, read back as "!".
    uint8_t b = 0;
    size_t len = 1;
    CHECK(32, c.vec->ntvecrduf(&c.cxd, &b, &len) == 0 && len == 1 && b == '!');
    len = 4;
    CHECK(64, c.vec->ntvecwrtof(&c.cxd, &b, &len, nullptr) == -1 && c.res.ntresnt[0] == NTE_UNSUPP);
    CHECK(128, c.info.ntinftdu == NTP_TDU && c.info.ntinfcha == NTP_CHARACTERISTICS &&
                   c.info.ntinfser[0] == NTP_CAPABILITIES);
    // Mode transfers give the count in the length and return 0.
    len = 4;
    CHECK(256, c.vec->ntvecmwrf(&c.cxd, reinterpret_cast<const uint8_t *>("pid\n"), &len, 0) == 0 &&
                   len == 4);
    c.vec->ntvecdscf(&c.cxd, 0);
    // A bequeath address cannot be printed back.
    ntaddr addr;
    ntres res;
    static const char text[] = "(ADDRESS=(PROTOCOL=beq)(PROGRAM=p))";
    if (ntacbnd2addr(gd, text, sizeof text - 1, &addr, &res) != 0) return bad | 512;
    char out[128];
    size_t outlen = sizeof out;
    CHECK(1024, ntacaddr2bnd(gd, &addr, out, &outlen, &res) == -1 && res.ntresnt[0] == NTE_UNSUPP);
    // Listening is not a bequeath operation.
    ntcxd cxd{};
    CHECK(2048, ntconn(gd, NTOPEN_LISTEN, &addr, nullptr, &cxd, nullptr, &res) == -1 &&
                    res.ntresnt[0] == NTE_UNSUPP);
    nlpcatrm(gd, ntppcd(&addr));
    return bad;
  });
}

TEST_F(BequeathTest, RootStartsServersAsDaemon) {
  if (geteuid() != 0) GTEST_SKIP() << "only a client running as root is switched to \"daemon\"";
  if (getpwnam("daemon") == nullptr) GTEST_SKIP() << "no user \"daemon\" here";
  BEQ_EXPECT_CHILD(false, [](nlstdgd *gd) {
    BeqClient c;
    if (connect(gd, "", &c) != 0) return 1;
    int bad = ask(&c, "uid") == std::to_string(getpwnam("daemon")->pw_uid) ? 0 : 2;
    c.vec->ntvecdscf(&c.cxd, 0);
    return bad;
  });
}

// The started side over pipes the test made: OSDS names them, the answer
// line carries the process id.
TEST_F(BequeathTest, InheritAnswersOnTheGivenDescriptors) {
  BEQ_EXPECT_CHILD(false, [](nlstdgd *gd) {
    int bad = 0;
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return 1;
    std::string text = "(ADDRESS=(PROTOCOL=beq)(OSDS=" + std::to_string(down[0]) + "," +
                       std::to_string(up[1]) + "))";
    ntaddr addr;
    ntres res;
    if (ntacbnd2addr(gd, text.data(), text.size(), &addr, &res) != 0) return 2;
    ntcxd cxd{};
    ntvec *vec = nullptr;
    if (ntconn(gd, NTOPEN_INHERIT, &addr, &vec, &cxd, nullptr, &res) != 0) return 4;
    char line[64] = {};
    ssize_t n = read(up[0], line, sizeof line - 1);
    CHECK(8, n > 0 && std::string(line) == "NTP0 " + std::to_string(getpid()) + "\n");
    CHECK(16, write(down[1], "x", 1) == 1);
    uint8_t b;
    size_t len = 1;
    CHECK(32, vec->ntvecrdf(&cxd, &b, &len, 0) == 0 && len == 1 && b == 'x');
    vec->ntvecdscf(&cxd, 0);
    // An OSDS longer than 127 characters, or one that names nothing.
    std::string longer = "(ADDRESS=(PROTOCOL=beq)(OSDS=" + std::string(120, '0') + "3,00000004))";
    for (const std::string &t : {longer, std::string("(ADDRESS=(PROTOCOL=beq)(OSDS=x))")}) {
      if (ntacbnd2addr(gd, t.data(), t.size(), &addr, &res) != 0) return bad | 64;
      ntcxd other{};
      CHECK(128, ntconn(gd, NTOPEN_INHERIT, &addr, nullptr, &other, nullptr, &res) == -1 &&
                     res.ntresnt[0] == NTE_OTHER && other.ntcxdctx == nullptr);
    }
    return bad;
  });
}

// Forking mode, which nothing in the transport turns on: the connect
// forks first; the copy that returns at once holds a connection without
// pipes (no descriptor, not even 0), the other starts the server.
TEST_F(BequeathTest, ForkingConnectLeavesACopyWithoutPipes) {
  BEQ_EXPECT_CHILD(true, [](nlstdgd *gd) {
    int bad = 0;
    int verdict[2];
    if (pipe(verdict) != 0) return 1;
    ntgbd *tg = static_cast<ntgbd *>(gd->nlsgdnt);
    tg->ntgbdflags |= NTP_FORKING;
    pid_t self = getpid();
    BeqClient c;
    int rc = connect(gd, "", &c);
    if (getpid() != self) {
      int fd = 0;
      c.vec->ntvecexpf(&c.cxd, &fd);
      char v = rc == 0 && fd == -1 && ntpctxof(&c.cxd)->ntpcxwfd == -1 ? 'k' : 'b';
      c.vec->ntvecdscf(&c.cxd, 0);
      v = fcntl(0, F_GETFD) >= 0 || errno != EBADF ? v : 'b';  // descriptor 0 untouched
      if (write(verdict[1], &v, 1) != 1) _exit(1);
      _exit(0);
    }
    close(verdict[1]);
    CHECK(2, rc == 0);
    CHECK(4, (tg->ntgbdflags & NTP_FORKPARENT) != 0);
    CHECK(8, rc == 0 && ask(&c, "pid") == std::to_string(ntppcd(&c.addr)->snlpcdpid));
    if (rc == 0) c.vec->ntvecdscf(&c.cxd, 0);
    struct pollfd p = {verdict[0], POLLIN, 0};
    char v = 0;
    CHECK(16, poll(&p, 1, 5000) == 1 && read(verdict[0], &v, 1) == 1 && v == 'k');
    return bad;
  });
}

// A fixed number of short-lived attached servers under a time limit: the
// handler and the list edits of the opens meet many times, and every
// server ends up reaped.
TEST_F(BequeathTest, ManyAttachedServersAreAllReaped) {
  BEQ_EXPECT_CHILD(true, [](nlstdgd *gd) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t servers[24];
    for (int i = 0; i < 24; ++i) {
      BeqClient c;
      if (connect(gd, "(DETACH=no)", &c) != 0) return 1;
      servers[i] = ntppcd(&c.addr)->snlpcdpid;
      c.vec->ntvecdscf(&c.cxd, 0);
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - start.tv_sec > 20) return 2;
    }
    if (!eventually([] { return no_children(); })) return 4;
    for (pid_t pid : servers)
      if (sntpislisted(pid) || !gone(pid)) return 8;
    return 0;
  });
}

// The pipes' system side. A read that a signal interrupts is read again
// (sntpread, the read slot's), while the mode read is one read that
// reports the interruption (sntpmrd). The signal is sent only once the
// reading thread is blocked in read(2) on the pipe, as the kernel shows it.
std::atomic<int> caught{0};
void count_signal(int) { caught++; }

// Whether the thread is blocked in read(2) on fd within five seconds.
bool blocked_reading(pid_t tid, int fd) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  char want[32];
  snprintf(want, sizeof want, "0 0x%x ", static_cast<unsigned>(fd));
  for (int i = 0; i < 5000; ++i) {
    if (testsupport::slurp(path).rfind(want, 0) == 0) return true;
    struct timespec ts = {0, 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

TEST_F(BequeathTest, InterruptedPipeReadIsReadAgainModeReadIsNot) {
  BEQ_EXPECT_CHILD(false, [](nlstdgd *) {
    int bad = 0;
    struct sigaction sa{};
    sa.sa_handler = count_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the read comes back with EINTR
    if (sigaction(SIGUSR1, &sa, nullptr) != 0) return 1;
    const pid_t reader = static_cast<pid_t>(syscall(SYS_gettid));
    const pthread_t self = pthread_self();
    for (const bool again : {true, false}) {
      int fds[2];
      if (pipe(fds) != 0) return 2;
      caught = 0;
      std::atomic<bool> seen_blocked{false};
      std::thread poke([&] {
        seen_blocked = blocked_reading(reader, fds[0]);
        pthread_kill(self, SIGUSR1);
        for (int i = 0; i < 5000 && caught == 0; ++i) {
          struct timespec ts = {0, 1000 * 1000};
          nanosleep(&ts, nullptr);
        }
        // A byte after the signal: what a read that goes on returns.
        if (write(fds[1], "x", 1) != 1) abort();
      });
      uint8_t b = 0;
      const ssize_t n = again ? sntpread(fds[0], &b, 1) : sntpmrd(fds[0], &b, 1);
      const int e = errno;
      poke.join();
      CHECK(4, seen_blocked && caught == 1);
      if (again) CHECK(8, n == 1 && b == 'x');
      else CHECK(16, n == -1 && e == EINTR);
      close(fds[0]);
      close(fds[1]);
    }
    return bad;
  });
}

}  // namespace
