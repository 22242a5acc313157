// Reaping a test's child process within a bound: a child that overruns is
// killed, so a test that waits on a peer cannot hang.
#ifndef MORVEX_TESTS_SUPPORT_CHILD_WAIT_H
#define MORVEX_TESTS_SUPPORT_CHILD_WAIT_H

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>

namespace testsupport {

// The exit status of the child, waited for at most the given seconds;
// -1 when it did not exit normally or had to be killed.
inline int wait_child_for(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace testsupport

#endif  // MORVEX_TESTS_SUPPORT_CHILD_WAIT_H
