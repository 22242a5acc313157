// Bequeath connections to the test server. Each case runs in a child
// process (the child list, the SIGCHLD and SIGPIPE handlers and the user
// identity are process-wide) under an alarm; the cases that must run as an
// ordinary user switch to "nobody" first when the tests run as root. A
// server started by root runs as "daemon", and neither user may reach the
// build tree (it can lie under root's private home), so the server the
// cases start is a copy in a temporary directory open to all.
#ifndef MORVEX_TESTS_NETWORK_TRANSPORT_BEQUEATH_FIXTURE_H
#define MORVEX_TESTS_NETWORK_TRANSPORT_BEQUEATH_FIXTURE_H

#include <errno.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "network/transport/bequeath/bequeath_adapter.h"
#include "network/transport/transport_fixture.h"
#include "support/child_wait.h"
#include "support/shared_tree.h"
#include "testbed_paths.h"

// A client connection and what the open reported.
struct BeqClient {
  ntcxd cxd{};
  ntvec *vec = nullptr;
  ntinfo info{};
  ntres res{};
  ntaddr addr{};
};

// The exit statuses a case uses to say it cannot run here: no user
// "nobody" to run as; the temporary directory out of that user's reach.
constexpr int kBeqSkip = 77;
constexpr int kBeqUnreachable = 78;

class BequeathTest : public ::testing::Test {
 public:
  // The copy of the test server the cases start, made once by the test
  // process before any case forks.
  static void SetUpTestSuite() { server(); }
  static const char *server() {
    static const testsupport::shared_program copy(BEQ_TEST_SERVER, "morvex-beq");
    return copy.path().c_str();
  }

  // Runs body in a child: as "nobody" when as_user and this is root.
  // Returns the body's result, kBeqSkip, kBeqUnreachable, or -1 when the
  // child died or overran its alarm.
  static int in_child(bool as_user, int (*body)(nlstdgd *gd)) {
    if (*server() == '\0') return -3;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      alarm(30);
      if (as_user && geteuid() == 0) {
        struct passwd *pw = getpwnam("nobody");
        if (pw == nullptr) _exit(kBeqSkip);
        gid_t g = pw->pw_gid;
        if (setgroups(1, &g) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(1);
        if (access(server(), X_OK) != 0) _exit(kBeqUnreachable);
      }
      nlstdgd *gd = nullptr;
      nlstdini(&gd);
      ntgblini(gd, nullptr);
      int rc = body(gd);
      ntgbltrm(gd);
      nlstdtrm(&gd);
      _exit(rc);
    }
    return testsupport::wait_child_for(pid, 40);
  }

  // Binds "(ADDRESS=(PROTOCOL=beq)(PROGRAM=<server>)<extra>)" and connects.
  static int connect(nlstdgd *gd, const std::string &extra, BeqClient *c,
                     const char *program = server()) {
    std::string text = std::string("(ADDRESS=(PROTOCOL=beq)(PROGRAM=") + program + ")" + extra + ")";
    if (ntacbnd2addr(gd, text.data(), text.size(), &c->addr, &c->res) != 0) return -2;
    return ntconn(gd, NTOPEN_CONNECT, &c->addr, &c->vec, &c->cxd, &c->info, &c->res);
  }

  // Sends one request line and reads the answer line, each wait bounded.
  static std::string ask(BeqClient *c, const std::string &request) {
    std::string line = request + "\n";
    size_t len = line.size();
    if (c->vec->ntvecwrf(&c->cxd, reinterpret_cast<const uint8_t *>(line.data()), &len, 0) != 0)
      return "<write failed>";
    std::string got;
    while (got.find('\n') == std::string::npos) {
      int fd = -1;
      c->vec->ntvecexpf(&c->cxd, &fd);
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) return "<timeout>";
      uint8_t buf[128];
      len = sizeof buf;
      if (c->vec->ntvecrdf(&c->cxd, buf, &len, 0) != 0) return "<read failed>";
      got.append(reinterpret_cast<char *>(buf), len);
    }
    return got.substr(0, got.find('\n'));
  }

  // Whether this process has no child left, ended or running; nothing is
  // reaped by asking.
  static bool no_children() {
    siginfo_t info;
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
  }
  // Whether a process is gone for good (a zombie still answers kill).
  static bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

  // Waits up to five seconds for a condition.
  template <typename F>
  static bool eventually(F condition) {
    for (int i = 0; i < 500; ++i) {
      if (condition()) return true;
      struct timespec ts = {0, 10 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    return false;
  }
};

#define BEQ_EXPECT_CHILD(as_user, ...)                                          \
  do {                                                                          \
    int beq_rc = BequeathTest::in_child(as_user, __VA_ARGS__);                  \
    if (beq_rc == kBeqSkip) GTEST_SKIP() << "no user \"nobody\" here to run the case as";      \
    if (beq_rc == kBeqUnreachable)                                              \
      GTEST_SKIP() << "the user \"nobody\" cannot reach " << BequeathTest::server(); \
    EXPECT_EQ(beq_rc, 0) << "copy of the server: " << BequeathTest::server();  \
  } while (0)

#endif  // MORVEX_TESTS_NETWORK_TRANSPORT_BEQUEATH_FIXTURE_H
