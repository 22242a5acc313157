// What the network interface's tests share: a temporary installation home
// (wirlex.zel, qrmnames.zel and bin/, borrowing the real home's programs and
// message files), a case that runs in a child process under an alarm (the
// network global and the interface block are the process's), an in-library
// listener in a process of its own on 127.0.0.1, and the open's arguments.
// Every wait is bounded.
#ifndef MORVEX_TESTS_NETWORK_INTERFACE_INTERFACE_FIXTURE_H
#define MORVEX_TESTS_NETWORK_INTERFACE_INTERFACE_FIXTURE_H

#include <arpa/inet.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "network/common/context/global_context.h"
#include "network/common/startup/standard_start.h"
#include "network/common/utils/network_utils.h"
#include "network/interface/connection/ni_connection.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_close.h"
#include "network/session/connect/fake_listener.h"
#include "support/child_wait.h"
#include "support/file_text.h"
#include "support/loopback.h"
#include "support/shared_tree.h"
#include "support/temp_dir.h"

namespace nitest {

namespace fs = std::filesystem;

// A temporary home. enter(), in the child, points TUMBIX_HOME, HOME and the
// working directory into it, so the parameters, the log and the names file
// are the test's own.
struct Home {
  testsupport::temp_dir dir{"morvex-ni"};
  std::string home, admin, work;

  Home() {
    home = dir / "home";
    admin = home + "/network/admin";
    work = dir / "work";
    fs::create_directories(admin);
    fs::create_directories(work);
    const char *real = getenv("TUMBIX_HOME");
    if (real != nullptr) {
      std::error_code ec;
      for (const auto &e : fs::directory_iterator(real, ec))
        if (e.path().filename() != "network")
          fs::create_directory_symlink(e.path(), home + "/" + e.path().filename().string(), ec);
      if (fs::exists(fs::path(real) / "network" / "mesg"))
        fs::create_directory_symlink(fs::path(real) / "network" / "mesg", home + "/network/mesg",
                                     ec);
    }
    fs::create_directories(home + "/bin");
    params("");
    testsupport::spit(admin + "/qrmnames.zel",
                      "nitest=(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1)))\n");
  }
  // The system parameter file; the log goes to the working directory.
  void params(const std::string &text) const {
    testsupport::spit(admin + "/wirlex.zel", "LOG_DIRECTORY_CLIENT=" + work + "\n" +
                                                 "LOG_DIRECTORY_SERVER=" + work + "\n" + text);
  }
  void enter() const {
    setenv("TUMBIX_HOME", home.c_str(), 1);
    setenv("HOME", work.c_str(), 1);
    unsetenv("QRM_ADMIN");
    if (chdir(work.c_str()) != 0) abort();
  }
  std::string log() const { return testsupport::slurp(work + "/wirlex.log"); }
};

// The exit status of a case that cannot run here.
constexpr int kSkip = 77;

// A server the bequeath adapter starts for root runs as "daemon": a case
// that starts one runs as "nobody" when this is root, in a home that user
// can read. The home's links into the build tree, which may lie out of
// that user's reach, are replaced by copies, and the program is placed in
// the working directory: its path, empty when it could not be placed.
// kSkip when this machine has no user "nobody"; 1 when the switch fails.
inline int as_ordinary_user(const Home &home, const char *program, std::string *placed) {
  *placed = home.work + "/" + fs::path(program).filename().string();
  if (!testsupport::share_tree(home.dir.path().string()) ||
      !testsupport::share_program(program, *placed))
    placed->clear();
  if (geteuid() != 0) return 0;
  struct passwd *pw = getpwnam("nobody");
  if (pw == nullptr) return kSkip;
  gid_t g = pw->pw_gid;
  if (setgroups(1, &g) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) return 1;
  return 0;
}

// The bound of a wait that only a hang reaches: on a loaded machine a
// child starts its network global, and a listener reports its port, late,
// which is no failure.
constexpr int kHangSeconds = 120;

// Reaps a child within the given seconds: its exit status, or -1 when it
// died by a signal or had to be killed.
inline int reap(pid_t pid, int seconds = kHangSeconds) { return testsupport::wait_child_for(pid, seconds); }

// A check inside a body run by in_child: a failed one ends the body with
// the code that names it.
#define NI_CHECK(cond, code)    \
  do {                          \
    if (!(cond)) return (code); \
  } while (0)

// Runs body (returning 0 when every check held, else a code naming the
// check) in a child under an alarm; its result.
template <typename Body>
int in_child(Body body, int seconds = kHangSeconds) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    alarm(static_cast<unsigned>(seconds));
    _exit(body());
  }
  return reap(pid, seconds + 5);
}

inline std::string tcp(uint16_t port) {
  return testsupport::loopback_address(port);
}

inline std::string description(const std::string &address, const std::string &extra = "") {
  return "(DESCRIPTION=" + extra + address + "(CONNECT_DATA=(SID=nitest)))";
}

// Forks an in-library listener on a free loopback port: the child starts
// the home's network global and a session global the way a server does,
// listens with the native services the interface's client asks for (and
// the global options given), reports its port and hands its ends to serve,
// whose result is the child's exit status. Returns the port, 0 when the
// child did not report one in time.
template <typename Serve>
uint16_t fork_listener(pid_t *pid, uint16_t options, Serve serve) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  fflush(nullptr);
  *pid = fork();
  if (*pid != 0) {
    close(fds[1]);
    uint16_t port = 0;
    struct pollfd p = {fds[0], POLLIN, 0};
    if (*pid < 0 || poll(&p, 1, kHangSeconds * 1000) != 1 ||
        read(fds[0], &port, sizeof port) != sizeof port)
      port = 0;
    close(fds[0]);
    return port;
  }
  close(fds[0]);
  alarm(kHangSeconds);
  nlstdgd *gd = nullptr;
  char err[256];
  size_t errlen = 0;
  if (nlstdgo(&gd, err, sizeof err, &errlen) != 0) _exit(99);
  nsind ind{};
  nsgbu *gbu = nullptr;
  if (nsgblini(gd, &gbu, &ind) == nullptr) _exit(100);
  std::string text = tcp(0);
  nscnd where{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
              reinterpret_cast<uint8_t *>(text.data())};
  nscxd lsn{};
  nsres lres{};
  nsinf linfo{};
  linfo.nainf_nsinf.naflags_nsnainf = 0x10;
  linfo.nsinfgbl[1] = options;
  if (nslisten(gbu, &lsn, &where, &linfo, &lres) != 0) _exit(101);
  nsctx *lctx = static_cast<nsctx *>(lsn.nscxdptr[NSCXD_CTX]);
  const uint16_t p = ntohs(lctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
  if (write(fds[1], &p, sizeof p) != sizeof p) _exit(102);
  close(fds[1]);
  const int rc = serve(gd, gbu, &lsn);
  nsclose(&lsn, 0, 0);
  _exit(rc);
}

// Answers and accepts the next call on a listening end into ans: 0, 103
// when no call could be answered, 104 when it could not be accepted.
inline int answer_call(nsgbu *gbu, nscxd *lsn, nscxd *ans) {
  nsinf info{};
  info.nainf_nsinf.naflags_nsnainf = 0x10;
  nsres ares{};
  char data[2048];
  nscnd cd{0, sizeof data, reinterpret_cast<uint8_t *>(data)};
  if (nsanswer(gbu, ans, &cd, &info, &ares, lsn) != 0) return 103;
  return nsaccept(ans, nullptr) != 0 ? 104 : 0;
}

// An in-library listener in a process of its own: it answers `calls`
// calls and runs part on each accepted connection. The listener's port is
// known when start() returns.
struct Listener {
  pid_t pid = -1;
  uint16_t port = 0;

  template <typename Part>
  bool start(int calls, Part part) {
    port = fork_listener(&pid, 0, [&](nlstdgd *, nsgbu *gbu, nscxd *lsn) {
      int rc = 0;
      for (int i = 0; i < calls && rc == 0; ++i) {
        nscxd ans{};
        if (const int failed = answer_call(gbu, lsn, &ans)) _exit(failed);
        rc = part(&ans);
        if (ans.nscxdptr[NSCXD_CTX] != nullptr) nsclose(&ans, 0, 0);
      }
      return rc;
    });
    return port != 0;
  }
  int finish(int seconds = kHangSeconds) { return pid > 0 ? reap(pid, seconds) : -1; }
};

// Echoes what the connection brings until the peer closes: 0.
inline int echo(nscxd *cxd) {
  char buf[256];
  for (;;) {
    const long n = nsdrecv(cxd, buf, sizeof buf);
    if (n <= 0) return 0;
    if (nsdsend(cxd, buf, n) != n) return 110;
  }
}

// The arguments and results of one open.
struct Open {
  void *vec[3] = {};
  ifccdf cur{};
  int32_t maxlen = 0;
  int32_t oserr = 0;
  int rc = -1;

  int run(const std::string &text, uint32_t flags, niconi *ci = nullptr) {
    rc = nioqrm(text.data(), text.size(), nullptr, flags, vec, &cur, &maxlen, &oserr, nullptr,
                nullptr, ci);
    return rc;
  }
  nictx *ctx() const { return static_cast<nictx *>(cur.ifccptr); }
  nscxd *handle() const { return static_cast<nscxd *>(vec[1]); }
};

// Sends text through the session handle and reads as many bytes back.
inline std::string round_trip(nscxd *h, const std::string &text) {
  if (nsdsend(h, text.data(), static_cast<long>(text.size())) != static_cast<long>(text.size()))
    return "<send failed>";
  std::string got(text.size(), '\0');
  size_t have = 0;
  while (have < got.size()) {
    const long n = nsdrecv(h, &got[have], static_cast<long>(got.size() - have));
    if (n <= 0) return "<receive failed>";
    have += static_cast<size_t>(n);
  }
  return got;
}

// Whether a listening socket has a connection waiting (nothing accepted).
inline bool called(int listening_fd) {
  struct pollfd p = {listening_fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A scripted listener for registrations (FakeListener): what a pre-spawned
// server sends it and what it answers.

// The connect data of the next CONNECT on fd, following it into DATA
// packets when it did not fit; empty on any failure.
inline std::string read_command(int fd) {
  std::string p;
  if (read_packet(fd, &p) != NSPTCN || p.size() < 28) return "";
  const uint8_t *b = reinterpret_cast<const uint8_t *>(p.data());
  const size_t len = nspget16(b + 24);
  const size_t off = nspget16(b + 26);
  if (off + len <= p.size()) return p.substr(off, len);
  std::string data;
  while (data.size() < len) {
    if (read_packet(fd, &p) != NSPTDA || p.size() < 10) return "";
    data += p.substr(10);
  }
  return data;
}

// The fake listener answers one registration command with a refuse
// carrying reply; the command's text.
inline std::string answer_command(FakeListener *fake, const std::string &reply) {
  const int fd = fake->take();
  if (fd < 0) return "";
  const std::string cmd = read_command(fd);
  uint8_t buf[600] = {};
  const size_t n = nsprfbld(buf, sizeof buf, 0, 0, reinterpret_cast<const uint8_t *>(reply.data()),
                            static_cast<uint16_t>(reply.size()));
  send_packet(fd, buf, n, NSPTRF);
  struct pollfd pf = {fd, POLLIN, 0};
  uint8_t byte;
  while (poll(&pf, 1, 5000) == 1 && read(fd, &byte, 1) > 0) {
  }
  close(fd);
  return cmd;
}

// The port of the endpoint a registration command names.
inline uint16_t own_port(const std::string &cmd) {
  const size_t at = cmd.find("(PORT=");
  return at == std::string::npos ? 0 : static_cast<uint16_t>(atoi(cmd.c_str() + at + 6));
}

// A handler identifier as the listener hands it to a pre-spawned server.
inline std::string handler_text() {
  nluid_t id;
  for (int i = 0; i < NLUID_SIZE; ++i) id.nluidbytes[i] = static_cast<uint8_t>(0x20 + i);
  char text[NLUID_TEXT_SIZE];
  nluits(&id, text);
  return text;
}

}  // namespace nitest

#endif  // MORVEX_TESTS_NETWORK_INTERFACE_INTERFACE_FIXTURE_H
