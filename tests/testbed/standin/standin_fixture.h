// What the stand-in server's tests share: a temporary home (0700) with the
// stand-in as bin/tumbix, the build's language data and messages, the
// accounts file (0600) and a names file naming the service; one listener
// per test suite, its port awaited with a timeout and stopped by its pid;
// and clients that run in a child process under an alarm (the network
// global is the process's), connect through the connect-string front end
// and make two-task calls through ttcpeer's client.
//
// Tests run by root run the listener and the clients as "nobody" (the
// bequeath adapter would start root's servers as "daemon"), and the home
// belongs to that user.
#ifndef MORVEX_TESTS_TESTBED_STANDIN_STANDIN_FIXTURE_H
#define MORVEX_TESTS_TESTBED_STANDIN_STANDIN_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "datatypes/numbers/number_text.h"
#include "network/interface/frontend/ni_frontend.h"
#include "nls/handles/language_environment.h"
#include "standin/standin.h"
#include "support/child_wait.h"
#include "support/file_text.h"
#include "support/shared_tree.h"
#include "support/temp_dir.h"
#include "testbed_paths.h"
#include "ttcpeer/ttcpeer.h"

namespace standintest {

namespace fs = std::filesystem;

// The user the stand-in and its clients run as: nobody under root, else
// this process's own. False when root has no "nobody".
inline bool runner(uid_t *uid, gid_t *gid) {
  if (geteuid() != 0) {
    *uid = geteuid();
    *gid = getegid();
    return true;
  }
  struct passwd *pw = getpwnam("nobody");
  if (pw == nullptr) return false;
  *uid = pw->pw_uid;
  *gid = pw->pw_gid;
  return true;
}

// Becomes the runner (in a child). False when it cannot.
inline bool become_runner() {
  uid_t uid;
  gid_t gid;
  if (!runner(&uid, &gid)) return false;
  if (geteuid() != 0) return true;
  return setgroups(1, &gid) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

// The home, made once per suite.
struct Home {
  testsupport::temp_dir dir{"morvex-standin"};
  std::string home, work, db, log;
  bool ready = false;

  Home() {
    home = dir / "home";
    work = dir / "work";
    db = home + "/standin/users.db";
    log = home + "/standin/calls.log";
    std::error_code ec;
    fs::create_directories(home + "/network/admin", ec);
    fs::create_directories(home + "/bin", ec);
    fs::create_directories(work, ec);
    const char *real = getenv("TUMBIX_HOME");
    if (real == nullptr) return;
    // The build's data, placed where the runner can read it.
    for (const auto &e : fs::directory_iterator(real, ec)) {
      const std::string name = e.path().filename().string();
      if (name == "bin" || name == "network") continue;
      if (!testsupport::shared_detail::place_tree(e.path(), home + "/" + name)) return;
    }
    if (fs::exists(fs::path(real) / "network" / "mesg") &&
        !testsupport::shared_detail::place_tree(fs::path(real) / "network" / "mesg",
                                                home + "/network/mesg"))
      return;
    if (!testsupport::share_program(STANDIN_PROGRAM, home + "/bin/tumbix")) return;
    testsupport::spit(home + "/network/admin/wirlex.zel",
                      "LOG_DIRECTORY_CLIENT=" + work + "\nLOG_DIRECTORY_SERVER=" + work + "\n");
    std::string why;
    if (standin_db_create(db, &why) != 0) {
      ADD_FAILURE() << why;
      return;
    }
    ready = own();
  }
  // Gives the whole tree to the runner; the home 0700, the database 0600.
  bool own() {
    uid_t uid;
    gid_t gid;
    if (!runner(&uid, &gid)) return false;
    std::error_code ec;
    auto give = [&](const fs::path &p) { return lchown(p.c_str(), uid, gid) == 0; };
    if (!give(dir.path())) return false;
    for (auto it = fs::recursive_directory_iterator(dir.path(), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      if (!give(it->path())) return false;
    chmod(dir.path().c_str(), 0711);
    chmod(home.c_str(), 0700);
    chmod(db.c_str(), 0600);
    return !ec;
  }
  // The names file: "standin" (and "standin_ipc") name the listener.
  void names(uint16_t port, const std::string &ipc) const {
    const std::string file = home + "/network/admin/qrmnames.zel";
    testsupport::spit(file, "standin=(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                                std::to_string(port) + "))(CONNECT_DATA=(SID=STANDIN)))\n" +
                                "standin_ipc=(DESCRIPTION=(ADDRESS=(PROTOCOL=ipc)(KEY=" + ipc +
                                "))(CONNECT_DATA=(SERVICE_NAME=standin)))\n");
    uid_t uid;
    gid_t gid;
    if (runner(&uid, &gid) && chown(file.c_str(), uid, gid) != 0) { ADD_FAILURE() << file; }
  }
  // In a child: the runner's environment pointing into the home. The
  // sanitizers of the stand-in's processes (and the clients') write their
  // reports into the working folder, where the tests look for them.
  // keep_user: the child stays this process's user (root's servers then
  // run as "daemon").
  bool enter(bool keep_user = false) const {
    if (!keep_user && !become_runner()) return false;
    for (const char *var : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char *old = getenv(var);
      std::string v = old != nullptr && *old != '\0' ? std::string(old) + ":" : "";
      setenv(var, (v + "log_path=" + work + "/sanitizer").c_str(), 1);
    }
    setenv("TUMBIX_HOME", home.c_str(), 1);
    setenv("HOME", work.c_str(), 1);
    unsetenv("QRM_ADMIN");
    unsetenv("TWO_TASK");
    unsetenv("TUMBIX_STANDIN");
    unsetenv("TUMBIX_STANDIN_DB");
    return chdir(work.c_str()) == 0;
  }
  // The function codes the servers logged, in order.
  std::vector<int> calls() const {
    std::vector<int> out;
    const std::string text = testsupport::slurp(log);
    size_t at = 0;
    while (at < text.size()) {
      const size_t nl = text.find('\n', at);
      out.push_back(atoi(text.substr(at, nl - at).c_str()));
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
  }
  void clear_calls() const { unlink(log.c_str()); }
  // The sanitizer reports written so far, with their text.
  std::string sanitizer_reports() const {
    std::string out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(work, ec))
      if (e.path().filename().string().rfind("sanitizer", 0) == 0)
        out += e.path().string() + ":\n" + testsupport::slurp(e.path().string());
    return out;
  }
};

// A listener in a process of its own, started from the home's bin/tumbix
// with the given switches (TUMBIX_STANDIN carries the servers' own).
struct Listener {
  pid_t pid = -1;
  uint16_t port = 0;

  bool start(const Home &h, const std::vector<std::string> &args, const std::string &server_switches = "") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      if (dup2(fds[1], 1) < 0 || !h.enter()) _exit(120);
      if (!server_switches.empty()) setenv("TUMBIX_STANDIN", server_switches.c_str(), 1);
      const std::string program = h.home + "/bin/tumbix";
      std::vector<char *> argv;
      argv.push_back(const_cast<char *>("tumbix"));
      argv.push_back(const_cast<char *>("listen"));
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(121);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return false;
    }
    // "port N" within ten seconds.
    std::string line;
    struct pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1)
      line += c;
    close(fds[0]);
    if (line.compare(0, 5, "port ") == 0) port = static_cast<uint16_t>(atoi(line.c_str() + 5));
    return port != 0;
  }
  // Stops it by its pid: its exit status, -1 when it had to be killed.
  int stop() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    const int rc = testsupport::wait_child_for(pid, 10);
    pid = -1;
    return rc;
  }
  ~Listener() {
    if (pid > 0) stop();
  }
};

// A client connection through the connect-string front end, with a
// ttcpeer client over it.
struct Client {
  std::unique_ptr<ttcpeer_client> c{new ttcpeer_client};
  void *vec[3] = {};
  int32_t rc = -1;
  // The connection reports its operating-system errors here while it lasts.
  int32_t maxlen = 0, oserr = 0;

  // 0 or the connect's error.
  int32_t connect(const std::string &text) {
    memset(&c->hst, 0, sizeof c->hst);
    const ttcrtn *ttc = nullptr;
    rc = gytcon(text.data(), static_cast<int32_t>(text.size()), GYTCON_CLIENT, vec, &c->hst.hstifc,
                &maxlen, &oserr, &ttc);
    if (rc != 0) return rc;
    c->hst.hstifv = static_cast<const ifcvdf *>(vec[0]);
    c->hst.hstflg |= HST_CONNECTED;
    ttcpeer_client_unnegotiated(c.get(), 870);
    return 0;
  }
  int32_t call(uint8_t fcn, void *record) { return ttcpeer_client_call(c.get(), fcn, record, nullptr); }
  hstdef *hst() { return &c->hst; }
  std::string error_text() const { return std::string(c->ebuf, c->hst.hstebfl); }
  ~Client() {
    if (rc == 0) {
      c->hst.hstifv->ifcvdscf(&c->hst.hstifc, 0);
      ttcpeer_client_fini(c.get());
    }
  }
};

// The version call's outputs.
struct Version {
  char text[80] = {};
  uint16_t textlen = 0;
  uint32_t num = 0;
  verdef rec{text, sizeof text, &textlen, &num};
};

// A suite over one home and one listener on loopback TCP and an IPC key,
// named "standin" and "standin_ipc" in the home's names file.
class StandinSuite : public ::testing::Test {
 protected:
  static inline Home *home = nullptr;
  static inline Listener *listener = nullptr;
  static inline std::string ipc;

  // The listener's arguments beyond its port, service and key.
  // server_switches reach the servers the listener starts (through
  // TUMBIX_STANDIN), the listener's own switches only the listener.
  static void start(const std::vector<std::string> &more = {}, const std::string &server_switches = "") {
    home = new Home;
    listener = new Listener;
    ipc = "standin" + std::to_string(getpid());
    if (!home->ready) return;
    std::vector<std::string> args = {"--port", "0", "--service", "STANDIN", "--ipc", ipc};
    args.insert(args.end(), more.begin(), more.end());
    if (listener->start(*home, args, server_switches)) home->names(listener->port, ipc);
  }
  static void SetUpTestSuite() { start(); }
  static void TearDownTestSuite() {
    // The listener ends cleanly on its signal (a sanitizer report would
    // make its status non-zero).
    if (listener != nullptr && listener->pid > 0) {
      EXPECT_EQ(0, listener->stop());
    }
    delete listener;
    delete home;
    listener = nullptr;
    home = nullptr;
  }
  void SetUp() override {
    uid_t uid;
    gid_t gid;
    if (!runner(&uid, &gid)) GTEST_SKIP() << "no user \"nobody\" to run the stand-in as";
    ASSERT_TRUE(home->ready);
    ASSERT_NE(0, listener->port);
    home->clear_calls();
  }
  // No process of the test (client, listener or server) met a sanitizer.
  void TearDown() override {
    if (home != nullptr && home->ready) {
      EXPECT_EQ("", home->sanitizer_reports());
    }
  }
};

// A check inside a body run by in_child: a failed one ends the body with
// the code that names it.
#define SI_CHECK(cond, code)    \
  do {                          \
    if (!(cond)) return (code); \
  } while (0)

// Runs body (0 when every check held, else the code naming the check) in a
// child, as the runner in the home, under an alarm; its result.
template <typename Body>
int in_child(const Home &h, Body body, int seconds = 30) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    alarm(static_cast<unsigned>(seconds));
    if (!h.enter()) _exit(119);
    // The language environment is read once per process: one an earlier
    // test read in the parent would be the child's too, whatever NLS_LANG
    // the body sets. The child reads its own.
    lxhclrsave();
    _exit(body());
  }
  return testsupport::wait_child_for(pid, seconds + 5);
}

// The servers bequeathed from now on take these switches; the client's
// language is its default (no NLS_LANG).
inline void stand_in(const char *switches) {
  setenv("TUMBIX_STANDIN", switches, 1);
  unsetenv("NLS_LANG");
}

// A number's bytes in the client's format, from its text: what a value
// kept exactly comes back as.
inline std::string number(const char *text) {
  lnxnum_t num[LNXQ_BUFLEN];
  uint32_t len = 0;
  int32_t used = 0;
  lnxcpn(reinterpret_cast<const uint8_t *>(text), strlen(text), num, &len, 0, 0, 0, 0, &used, nullptr);
  return std::string(reinterpret_cast<const char *>(num), len);
}

// The calls of the given function codes in the stand-in's log, in order.
inline std::vector<int> seen(const std::vector<int> &calls, std::initializer_list<int> codes) {
  std::vector<int> out;
  for (int c : calls)
    if (std::find(codes.begin(), codes.end(), c) != codes.end()) out.push_back(c);
  return out;
}

}  // namespace standintest

#endif  // MORVEX_TESTS_TESTBED_STANDIN_STANDIN_FIXTURE_H
