/*
 * Sets up a private site folder, runs pagegate on it as a child process and exchanges raw HTTP
 * text with that child. The constructor prepares the folder and its configuration, start() forks
 * and waits until the child owns its listening socket, and the request functions then connect to
 * the port it settled on. The members share the folder, the port and the child's pid, where -1
 * means that there is no child left to signal or reap. The free functions cover polling with time
 * limits, file access and reading process facts from /proc.
 */
#include "gateway/listener/pagegate_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/standin_database.h"
#include "testbed_paths.h"

int free_loopback_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still zero, so the kernel picks a free one, which getsockname then
  // reads back.
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

bool holds_listener(pid_t pid, int port) {
  // The kernel's table of IPv4 sockets: "sl local rem st tx:rx tr:when
  // retrnsmt uid timeout inode ..."; a listening socket is in state 0A.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::vector<std::string> sockets;
  char wanted[8];
  // The table writes ports as four upper-case hex digits, so port 8080 is sought as ":1F90" at the
  // end of the local address.
  snprintf(wanted, sizeof wanted, ":%04X", port);
  // The first line holds column titles, not a socket.
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
      sockets.push_back("socket:[" + inode + "]");
  }
  if (sockets.empty()) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR *dir = opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool held = false;
  while (struct dirent *e = readdir(dir)) {
    char target[64];
    // A descriptor of a socket links to a name such as "socket:[12345]", whose number is the inode
    // from the table; readlink adds no terminator, hence the byte kept free for it.
    ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    for (const std::string &s : sockets) held = held || s == target;
  }
  closedir(dir);
  return held;
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

long now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

namespace {

pid_t spawn(const std::string &dir, const std::string &database, const std::vector<std::string> &args,
            const std::string &out, int nofile = 0, const std::string &lang = "AMERICAN_AMERICA.UTF8",
            const std::vector<std::pair<std::string, std::string>> &extra = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (nofile > 0) {
      // Soft and hard limit are both lowered, so an unprivileged child cannot raise its limit
      // again.
      struct rlimit r = {static_cast<rlim_t>(nofile), static_cast<rlim_t>(nofile)};
      if (setrlimit(RLIMIT_NOFILE, &r) != 0) _exit(126);
    }
    setenv("GQ_GATEWAY_CFG", (dir + "/admin/gw.app").c_str(), 1);
    // As demo/run runs the demo site, unless the test asks for another.
    if (lang.empty()) unsetenv("NLS_LANG");
    else setenv("NLS_LANG", lang.c_str(), 1);
    setenv("TUMBIX_STANDIN_DB", database.c_str(), 1);
    unsetenv("TWO_TASK");
    unsetenv("TUMBIX_STANDIN");
    // These come last, so a test can override what was set above or bring back a variable just
    // removed.
    for (const auto &v : extra) setenv(v.first.c_str(), v.second.c_str(), 1);
    // Append mode keeps the output of earlier attempts when start() tries again with the same
    // file.
    FILE *f = freopen(out.c_str(), "a", stdout);
    (void)f;
    dup2(fileno(stdout), 2);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(PAGEGATE_PROGRAM, argv.data());
    // Reached only when execv failed; _exit skips the exit handlers and buffered output copied
    // from the test process.
    _exit(127);
  }
  return pid;
}

// Polls every 5 ms and reaps the child when it has ended. Gives the exit status, or 128 plus the
// signal number (SIGKILL, 9, gives 137), or -1 on a time-out or a waitpid error. A time-out of 0
// is just a quick look at whether the child has ended.
int wait_for(pid_t pid, int timeout_ms) {
  long end = now_ms() + timeout_ms;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 || now_ms() > end) return -1;
    usleep(5000);
  }
}

}  // namespace

Pagegate::Pagegate(const std::string &extra_server, const std::string &extra_gateway) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/mvx_pagegate_XXXXXX";
  dir_ = mkdtemp(tmpl);
  std::string cmd =
      std::string("cp -r ") + DEMOSITE_DIR + "/. " + dir_ + "/ && mkdir -p " + dir_ + "/log";
  if (system(cmd.c_str()) != 0) abort();
  std::string cfg = slurp(dir_ + "/admin/gw.cfg");
  // The copied listener file must contain this marker (8 characters) and the [DirMaps] one below:
  // for a missing one, replace or insert throws std::out_of_range.
  size_t at = cfg.find("%STATIC%");
  cfg.replace(at, 8, dir_ + "/static");
  // Later lines of a key win: the test's settings go at the end of [SERVER].
  cfg.insert(cfg.find(";\n[DirMaps]"), extra_server);
  spit(dir_ + "/admin/gw.cfg", cfg);
  spit(dir_ + "/admin/gw.app", slurp(dir_ + "/admin/gw.app") + extra_gateway);
  database_ = testsupport::standin_database_in(dir_);
}

Pagegate::~Pagegate() {
  if (pid_ > 0 && wait_for(pid_, 0) < 0) {
    // Still running after the quick look: it is killed and reaped before its output is read and
    // its folder removed.
    kill(pid_, SIGKILL);
    wait_for(pid_, 5000);
  }
  // What pagegate printed (sanitizer reports included) shows with a report
  // or with a failed test, whose cause it often is.
  std::string out = slurp(dir_ + "/out.txt");
  if (out.find("ERROR") != std::string::npos || out.find("runtime error") != std::string::npos ||
      (::testing::Test::HasFailure() && !out.empty()))
    fprintf(stderr, "pagegate output:\n%s\n", out.c_str());
  std::string cmd = "rm -rf " + dir_;
  if (system(cmd.c_str()) != 0) {
  }
}

bool Pagegate::start() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt takes a new port, since the previous one may have been lost to another process.
    port_ = free_loopback_port();
    pid_ = spawn(dir_, database_, {"pagegate", "127.0.0.1", std::to_string(port_)}, dir_ + "/out.txt",
                 nofile_, lang_, env_);
    // Listening, by its own socket: a connection could reach another
    // test's server that took the port first.
    bool ended = false;
    for (long end = now_ms() + 10000; now_ms() < end; usleep(10000)) {
      if (holds_listener(pid_, port_)) return true;
      if ((ended = wait_for(pid_, 0) >= 0)) break;  // it ended: the port was taken after all
    }
    // A child that ended was already reaped by the poll above, so its pid must not be signalled
    // any more.
    if (!ended) {
      kill(pid_, SIGKILL);
      wait_for(pid_, 5000);
    }
    pid_ = -1;
  }
  return false;
}

int Pagegate::run_command(const std::string &word, std::string *output) const {
  std::string out = dir_ + "/command.txt";
  // spawn appends to its output file, so text from an earlier command has to go first.
  unlink(out.c_str());
  pid_t pid = spawn(dir_, database_, {"pagegate", "127.0.0.1", std::to_string(port_), word}, out);
  int rc = wait_for(pid, 10000);
  if (rc < 0) {
    kill(pid, SIGKILL);
    wait_for(pid, 5000);
  }
  if (output != nullptr) *output = slurp(out);
  return rc;
}

// Having no child to end counts as success here, whereas stop() gives -1 for it.
bool Pagegate::terminate() { return pid_ <= 0 || stop() >= 0; }

int Pagegate::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  return wait_exit(15000);
}

int Pagegate::wait_exit(int timeout_ms) {
  int rc = wait_for(pid_, timeout_ms);
  // Forgets the pid once reaped, as the system may reuse it; after a time-out it is kept, so the
  // destructor can still kill the child.
  if (rc >= 0) pid_ = -1;
  return rc;
}

// Signal 0 delivers nothing and only checks that the process exists.
bool Pagegate::running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

int Pagegate::connect_socket() const {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  struct timeval tv = {10, 0};
  // The 10 s limit applies to each single call, not to the whole exchange.
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return s;
}

std::string Pagegate::request(const std::vector<std::string> &pieces, int pause_ms) const {
  int s = connect_socket();
  if (s < 0) return "<no connection>";
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && pause_ms > 0) usleep(pause_ms * 1000);
    // With MSG_NOSIGNAL a connection closed by the server gives an error instead of a SIGPIPE that
    // would end the test; an answer sent before that is still read below.
    if (send(s, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL) < 0) break;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = recv(s, buf, sizeof buf, 0);
    // Stops at the server's close, an error or a time-out alike; what came before is returned.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(s);
  return out;
}

std::string Pagegate::logs() const {
  // The joined file lies outside log/, so a later call does not read it in again.
  std::string cmd = "cat " + dir_ + "/log/*.log > " + dir_ + "/all_logs.txt 2>/dev/null";
  if (system(cmd.c_str()) != 0) {
  }
  return slurp(dir_ + "/all_logs.txt");
}

std::string Pagegate::file(const std::string &relative) const { return slurp(dir_ + "/" + relative); }

std::string find_chromium() {
  // The name decides before the folder: chromium in /snap/bin/ wins over google-chrome in
  // /usr/bin/.
  for (const char *name : {"chromium", "chromium-browser", "google-chrome"}) {
    for (const char *dir : {"/usr/bin/", "/usr/local/bin/", "/snap/bin/"}) {
      std::string path = std::string(dir) + name;
      if (access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return "";
}

std::string body_of(const std::string &response) {
  size_t at = response.find("\r\n\r\n");
  // Text without an empty line, such as "<no connection>", is passed through whole, which keeps it
  // visible in a failed comparison.
  return at == std::string::npos ? response : response.substr(at + 4);
}

std::string status_line(const std::string &response) {
  return response.substr(0, response.find("\r\n"));
}

long cpu_ticks(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  // The second field is the program's name in parentheses and may itself hold spaces or
  // parentheses, so counting starts after the last one; the 2 skips ") " up to the state.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields from the state (3rd) on: user time is the 14th, system the 15th.
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = atol(field.c_str());
    if (i == 15) stime = atol(field.c_str());
  }
  return utime + stime;
}

std::string request_behind(const Pagegate &server, const std::string &text, int blocker, long *ticks) {
  *ticks = -1;
  int s = server.connect_socket();
  if (s < 0) return "";
  if (send(s, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
    close(s);
    return "";
  }
  // Gives the server time to take in the connection, so that work is not counted as waiting.
  usleep(200000);
  long before = cpu_ticks(server.pid());
  usleep(1500000);
  *ticks = cpu_ticks(server.pid()) - before;
  close(blocker);
  // Zero seconds keeps the 10 s limit that connect_socket() set; read_answer also closes the
  // socket.
  return read_answer(s, 0);
}

std::string read_answer(int s, int seconds) {
  if (seconds > 0) {
    struct timeval tv = {seconds, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
  close(s);
  return answer;
}
