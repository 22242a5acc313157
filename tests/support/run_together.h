// Threads that a test starts at one moment and waits for within a bound:
// each runs its body once all of them have started, so that their first
// steps meet, and a run that does not end in time aborts the test program
// rather than hanging it.
#ifndef MORVEX_TESTS_SUPPORT_RUN_TOGETHER_H
#define MORVEX_TESTS_SUPPORT_RUN_TOGETHER_H

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace testsupport {

// Runs body(i) for i in [0, n) on n threads started together; every wait,
// the start's and the end's, gives up after the given seconds.
template <typename Body>
void run_together(int n, int seconds, Body body) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(seconds);
  std::atomic<int> started{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      started.fetch_add(1);
      while (started.load() < n && clock::now() < deadline) std::this_thread::yield();
      body(i);
      done.fetch_add(1);
    });
  while (done.load() < n && clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (done.load() < n) {
    fprintf(stderr, "run_together: %d of %d threads still running after %d s\n", n - done.load(), n,
            seconds);
    abort();
  }
  for (std::thread &t : threads) t.join();
}

}  // namespace testsupport

#endif  // MORVEX_TESTS_SUPPORT_RUN_TOGETHER_H
