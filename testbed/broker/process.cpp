// Child processes for the front-end tests (see process.h).
#include "broker/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Programs are forked and executed here with pipes on their standard streams: run collects the
// output of one that ends, and start leaves one running behind a Server that holds its process id
// and the read end of its output. The loops of run, wait_line and wait_port set a deadline from
// now_ms once and compare against it on each round. curl is a run with a filtered copy of the
// environment.
extern char **environ;

namespace process {

namespace {

// The monotonic clock keeps deadlines right when the wall clock is set.
long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The pointers lead into the strings' own storage, so texts must outlive them unchanged. execve
// needs the closing null.
std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> out;
  for (std::string &t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result run(const std::string &path, const std::vector<std::string> &argv,
           const std::vector<std::string> &env, const std::string &input, int timeout_ms) {
  Result result;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  // The copies give execve writable strings, and making them before the fork leaves the child
  // nothing to allocate.
  std::vector<std::string> args = argv, vars = env;
  std::vector<char *> argp = pointers(args), envp = pointers(vars);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must not keep in[1], or its own standard input would never reach its end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execve(path.c_str(), argp.data(), envp.data());
    // _exit skips the parent's exit handlers and buffered output, which the child inherited; 127
    // reports a failed execve.
    _exit(127);
  }
  // While the parent held the write ends open, its reads would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that exits without reading its input then makes write fail instead of killing this
  // process. The setting stays in force after the call.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  long deadline = now_ms() + timeout_ms;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    long left = deadline - now_ms();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    // poll skips a negative descriptor and leaves its revents zero, which also holds for in[1]
    // once it is closed.
    if (!out_open) fds[0].fd = -1;
    if (!err_open) fds[1].fd = -1;
    poll(fds, 3, static_cast<int>(left));
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0)
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      else if (n == 0)
        (i == 0 ? out_open : err_open) = false;
    }
    // An error or hangup counts as well, so that the write fails and the pipe is closed rather
    // than polled again.
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal keeps the status -1.
  if (!result.timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// Only standard output is piped. A failed execve still returns true here; the child exits with 127
// and wait_line then meets end of file.
bool start(Server *server, const std::string &path, const std::vector<std::string> &argv,
           const std::vector<std::string> &env) {
  int out[2];
  if (pipe(out) != 0) return false;
  std::vector<std::string> args = argv, vars;
  for (char **e = environ; *e != nullptr; ++e) vars.push_back(*e);
  for (const std::string &v : env) vars.push_back(v);
  std::vector<char *> argp = pointers(args), envp = pointers(vars);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execve(path.c_str(), argp.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return false;
  }
  server->pid = pid;
  server->out = out[0];
  return true;
}

std::string Server::wait_line(const std::string &prefix, int timeout_ms) {
  std::string text;
  long deadline = now_ms() + timeout_ms;
  while (true) {
    size_t at = text.find(prefix);
    if (at != std::string::npos) {
      size_t end = text.find('\n', at);
      // With the prefix "port " and the text "port 8080\n", at is 0 and end is 9, so 9 - 0 - 5 = 4
      // characters, "8080", are returned.
      if (end != std::string::npos) return text.substr(at + prefix.size(), end - at - prefix.size());
    }
    long left = deadline - now_ms();
    if (left <= 0) return "";
    pollfd fd = {out, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    // Reading one byte at a time leaves what follows the line in the pipe for the next call.
    char c;
    if (read(out, &c, 1) != 1) return "";
    text += c;
  }
}

// Both fields go back to -1, so the destructor may call this again after an explicit stop.
void Server::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    // A server that ignores SIGTERM for a second is killed.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      usleep(10000);
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  if (out >= 0) close(out);
  out = -1;
}

bool wait_port(int port, int timeout_ms) {
  long deadline = now_ms() + timeout_ms;
  while (now_ms() < deadline) {
    // Each attempt takes a new socket, since one whose connect failed can't be reused portably.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    usleep(20000);
  }
  return false;
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, which makes the kernel choose a free one; getsockname then tells
  // which.
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

Result curl(const std::vector<std::string> &args, int timeout_ms) {
  // curl gives up first, so that its own error says what happened.
  std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time",
                                   std::to_string(timeout_ms > 2000 ? timeout_ms / 1000 - 1 : 1)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    // A proxy setting must not send loopback requests elsewhere.
    if (strncasecmp(*e, "http_proxy=", 11) == 0 || strncasecmp(*e, "https_proxy=", 12) == 0 ||
        strncasecmp(*e, "all_proxy=", 10) == 0)
      continue;
    env.push_back(*e);
  }
  // execve does not search PATH, so full paths are tried in turn.
  const char *paths[] = {"/usr/bin/curl", "/bin/curl", "/usr/local/bin/curl"};
  for (const char *p : paths) {
    if (access(p, X_OK) == 0) return run(p, argv, env, "", timeout_ms);
  }
  Result none;
  none.err = "curl not found";
  return none;
}

}  // namespace process
