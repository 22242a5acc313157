// Runs pagegate as a child process over a copy of the demo site on a free
// loopback port, and talks to it over raw sockets. Every wait has a time
// limit; the child is always ended and reaped. Its logons bequeath the
// stand-in database server of the build's home, whose procedures and tables
// are the demo site's, in a database file of this server's own.
#ifndef MORVEX_TESTS_GATEWAY_LISTENER_PAGEGATE_FIXTURE_H
#define MORVEX_TESTS_GATEWAY_LISTENER_PAGEGATE_FIXTURE_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class Pagegate {
 public:
  // A copy of the demo site in a new temporary directory; extra_server
  // lines are added to the listener file's [SERVER] section, extra_gateway
  // text to the gateway file.
  explicit Pagegate(const std::string &extra_server = "", const std::string &extra_gateway = "");
  ~Pagegate();

  // Starts on a free port and waits (bounded) until it accepts; false when
  // it did not come up.
  bool start();
  // Runs "pagegate 127.0.0.1 <port> <word>" to its end (bounded): its exit status.
  int run_command(const std::string &word, std::string *output = nullptr) const;
  // Sends SIGTERM and waits (bounded): true when the process ended.
  bool terminate();
  // The same, giving the exit status (-1 when it did not end in time):
  // 0 for a clean end, which under ThreadSanitizer also means that the
  // listener's threads raced nowhere.
  int stop();
  // Waits (bounded) for the process to end by itself: its exit status, or -1.
  int wait_exit(int timeout_ms);
  bool running() const;

  // One connection: sends the pieces with pause_ms between them, then reads
  // until the server closes (bounded).
  std::string request(const std::vector<std::string> &pieces, int pause_ms = 0) const;
  std::string request(const std::string &text) const { return request(std::vector<std::string>{text}); }
  // A connected socket, or -1.
  int connect_socket() const;

  // All log files joined.
  std::string logs() const;
  std::string file(const std::string &relative) const;
  // The stand-in's database file (empty when its folder could not be made).
  const std::string &database() const { return database_; }
  const std::string &dir() const { return dir_; }
  int port() const { return port_; }
  // For a listener run in this process (not started by start()): the port
  // that request() and connect_socket() use.
  void use_port(int port) { port_ = port; }
  pid_t pid() const { return pid_; }
  // Programs started from now on may open at most n descriptors (0: the
  // usual limit).
  void limit_descriptors(int n) { nofile_ = n; }
  // Programs started from now on run without NLS_LANG (else the demo's
  // AMERICAN_AMERICA.UTF8), or with the given text.
  void language(const char *nls_lang) { lang_ = nls_lang != nullptr ? nls_lang : ""; }
  // Programs started from now on get the variable name set to value (after
  // the fixture's own settings, so TUMBIX_STANDIN too).
  void environment(const std::string &name, const std::string &value) { env_.emplace_back(name, value); }

 private:
  std::string dir_;
  std::string database_;
  int port_ = 0;
  pid_t pid_ = -1;
  int nofile_ = 0;
  std::string lang_ = "AMERICAN_AMERICA.UTF8";
  std::vector<std::pair<std::string, std::string>> env_;
};

// A loopback port that was free a moment ago.
int free_loopback_port();
// Whether process pid holds the socket listening on the loopback port. A
// port found free a moment ago may be taken meanwhile by another test's
// server, which then answers on it while the one started here fails to
// bind: only the socket's owner says whose server answers.
bool holds_listener(pid_t pid, int port);
// Small helpers of the listener's tests.
bool contains(const std::string &text, const std::string &part);
long now_ms();  // a monotonic clock
std::string slurp(const std::string &path);  // a file's bytes, empty when unreadable
void spit(const std::string &path, const std::string &text);  // writes a file's bytes
// CPU time (user and system) a process has used so far, in clock ticks; -1
// when it cannot be read.
long cpu_ticks(pid_t pid);
// Reads the answer on the connection s to its end (each read bounded by
// seconds), then closes s.
std::string read_answer(int s, int seconds);
// Sends text on a new connection while the connection blocker keeps the
// only worker for it busy; *ticks gets the CPU ticks the server used over
// the next 1.5 s while the request waited. Then closes blocker, which frees
// the worker, and returns the answer (read to the end, bounded).
std::string request_behind(const Pagegate &server, const std::string &text, int blocker, long *ticks);

// The chromium program, or empty when the machine has none.
std::string find_chromium();

// The body of an HTTP response (after the empty line), or the whole text.
std::string body_of(const std::string &response);
std::string status_line(const std::string &response);

#endif  // MORVEX_TESTS_GATEWAY_LISTENER_PAGEGATE_FIXTURE_H
