// Helpers of the signal and timer tests, which run in child processes: a
// bounded wait for something a signal handler does, a record of the order
// in which handlers ran, and a look at the real-time interval timer.
#ifndef MORVEX_TESTS_CORE_SIGNALS_SIGNAL_TEST_SUPPORT_H
#define MORVEX_TESTS_CORE_SIGNALS_SIGNAL_TEST_SUPPORT_H

#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <vector>

namespace sigtest {

// Waits until pred() holds, at most `ms` milliseconds; whether it held.
template <typename Pred>
bool wait_for(Pred pred, int ms = 2000) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (pred()) return true;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= ms) return pred();
    const struct timespec nap = {0, 1000000};
    nanosleep(&nap, nullptr);
  }
}

// Sleeps about `ms` milliseconds, resuming after signals.
inline void pause_ms(int ms) {
  wait_for([] { return false; }, ms);
}

// The order in which handlers ran: each appends its tag.
struct order_log {
  volatile sig_atomic_t n = 0;
  int tags[32] = {};
  void add(int tag) {
    if (n < 32) tags[n] = tag;
    n = n + 1;
  }
  std::vector<int> seen() const { return std::vector<int>(tags, tags + (n < 32 ? n : 32)); }
};

// Whether the real-time interval timer is armed.
inline bool itimer_armed() {
  struct itimerval it;
  getitimer(ITIMER_REAL, &it);
  return it.it_value.tv_sec != 0 || it.it_value.tv_usec != 0;
}

}  // namespace sigtest

#endif  // MORVEX_TESTS_CORE_SIGNALS_SIGNAL_TEST_SUPPORT_H
