// The user-interrupt dispatcher: its table bound, reuse of cancelled
// entries, the process that ignores interrupts, and the calls it makes.
// Every test runs in a child process: the table and SIGINT are the
// process's.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include "network/interface/interrupt/ni_interrupt.h"
#include "support/child_wait.h"

namespace {

// Runs body in a child; the child's exit status (0 for success).
template <typename Body>
int in_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return testsupport::wait_child_for(pid, 20);
}

void (*current_handler())(int) {
  struct sigaction sa {};
  sigaction(SIGINT, nullptr, &sa);
  return sa.sa_handler;
}

std::vector<int> calls;
void record(void *ctx) { calls.push_back(static_cast<int>(reinterpret_cast<intptr_t>(ctx))); }
void nothing(void *) {}
int old_handler_calls = 0;
void old_handler(int) { ++old_handler_calls; }

TEST(InterruptDispatch, TableHolds1024RoutinesAndReusesCancelledEntries) {
  EXPECT_EQ(0, in_child([] {
    int32_t h = 0;
    for (int i = 0; i < NIGSUI_ENTRIES; ++i) {
      if (nigsui(&h, nothing, nullptr) != 0) return 1;
      if (h != i + 1) return 2;
    }
    if (nigsui(&h, nothing, nullptr) != NIGSUI_FULL) return 3;
    if (nigcui(500) != 0) return 4;
    h = 0;
    if (nigsui(&h, nothing, nullptr) != 0 || h != 500) return 5;
    if (gytsui(&h, nothing, nullptr) != NIGSUI_FULL) return 6;
    return 0;
  }));
}

TEST(InterruptDispatch, IgnoredInterruptsStayIgnored) {
  EXPECT_EQ(0, in_child([] {
    signal(SIGINT, SIG_IGN);
    int32_t h = 0;
    if (nigsui(&h, record, reinterpret_cast<void *>(1)) != 0 || h != 1) return 1;
    if (current_handler() != SIG_IGN) return 2;
    raise(SIGINT);
    if (!calls.empty()) return 3;
    if (nigcui(h) != 0 || current_handler() != SIG_IGN) return 4;
    return 0;
  }));
}

TEST(InterruptDispatch, CallsRoutinesInEntryOrderThenTheOldHandler) {
  EXPECT_EQ(0, in_child([] {
    signal(SIGINT, old_handler);
    int32_t a = 0, b = 0, c = 0;
    nigsui(&a, record, reinterpret_cast<void *>(10));
    nigsui(&b, record, reinterpret_cast<void *>(20));
    nigsui(&c, record, reinterpret_cast<void *>(30));
    if (current_handler() != nigsuiint) return 1;
    nigcui(b);
    raise(SIGINT);
    if (calls != std::vector<int>({10, 30})) return 2;
    if (old_handler_calls != 1) return 3;
    // The dispatcher puts itself back while routines remain.
    if (current_handler() != nigsuiint) return 4;
    raise(SIGINT);
    if (calls.size() != 4) return 5;
    // The last cancellation gives the interrupt back to the old handler.
    gytcui(a);
    if (current_handler() != nigsuiint) return 6;
    nigcui(c);
    if (current_handler() != old_handler) return 7;
    return 0;
  }));
}

TEST(InterruptDispatch, StaleAndUnknownHandlesChangeNothing) {
  EXPECT_EQ(0, in_child([] {
    int32_t a = 0, b = 0;
    nigsui(&a, record, reinterpret_cast<void *>(1));
    nigsui(&b, record, reinterpret_cast<void *>(2));
    nigcui(a);
    // Cancelling the same handle again, a zero handle or one never given
    // out must leave b's registration and the dispatcher in place.
    for (int32_t h : {a, 0, 77, -3}) {
      if (nigcui(h) != 0) return 1;
    }
    if (current_handler() != nigsuiint) return 2;
    raise(SIGINT);
    if (calls != std::vector<int>({2})) return 3;
    nigcui(b);
    if (current_handler() != SIG_DFL) return 4;
    return 0;
  }));
}

}  // namespace
