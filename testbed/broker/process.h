// Child processes for the front-end tests: a program run to completion with
// a given argv[0], environment and standard input, or a server left running
// until stopped. Every wait has a time limit.
#ifndef MORVEX_TESTBED_BROKER_PROCESS_H
#define MORVEX_TESTBED_BROKER_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace process {

struct Result {
  int status = -1;         // exit status, or -1 when killed or timed out
  bool timed_out = false;
  std::string out;         // standard output
  std::string err;         // standard error
};

// Runs path with argv (argv[0] included) and exactly the environment env
// ("NAME=value"), feeding input; kills it after timeout_ms.
Result run(const std::string &path, const std::vector<std::string> &argv,
           const std::vector<std::string> &env, const std::string &input, int timeout_ms);

// A server started in the background, its standard output readable.
struct Server {
  pid_t pid = -1;
  int out = -1;
  ~Server() { stop(); }
  // Reads standard output up to a line starting with prefix; the rest of
  // that line, or empty after timeout_ms.
  std::string wait_line(const std::string &prefix, int timeout_ms);
  void stop();
};
// Starts path with argv, the current environment plus env; false on failure.
bool start(Server *server, const std::string &path, const std::vector<std::string> &argv,
           const std::vector<std::string> &env);

// Whether a TCP connection to 127.0.0.1:port succeeds within timeout_ms.
bool wait_port(int port, int timeout_ms);
// A port that was free a moment ago on 127.0.0.1.
int free_port();
// Fetches a URL with curl (headers included); extra arguments go first.
// A page comes through the whole client stack (a logon bequeaths a stand-in
// server), which two sanitized programs make slow on a busy machine.
Result curl(const std::vector<std::string> &args, int timeout_ms = 30000);

}  // namespace process

#endif  // MORVEX_TESTBED_BROKER_PROCESS_H
