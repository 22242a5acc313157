// The gateway core's shared state under threads that use it at once, as
// pagegate's SQL and file threads do (the tsan preset judges these).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "gateway/sosd/sosd.h"
#include "support/temp_dir.h"

namespace {

TEST(UniqueNumbers, ThreadsDrawingAtOnceNeverShareANumber) {
  // Threads drawing at once, and a generator state the C library shares,
  // never give two uploads one name.
  std::vector<std::vector<int64_t>> drawn(8);
  std::vector<std::thread> threads;
  for (auto &mine : drawn) {
    threads.emplace_back([&mine] {
      for (int i = 0; i < 5000; ++i) {
        srand(42);
        mine.push_back(swwwun_UniqueNumber());
      }
    });
  }
  for (std::thread &t : threads) t.join();
  std::set<int64_t> all;
  for (const auto &mine : drawn) {
    for (int64_t v : mine) {
      EXPECT_GE(v, 0);
      all.insert(v);
    }
  }
  EXPECT_EQ(all.size(), 8u * 5000u);
}

// The failure hooks count down once per call whatever thread makes it: of
// many writes made at once by several threads, exactly the chosen one
// fails, and the hook is off afterwards.
TEST(FailureHooks, ExactlyOneCallFailsWhenThreadsPassAtOnce) {
  constexpr int kThreads = 8, kWrites = 400;
  testsupport::temp_dir dir{"morvex-hooks"};
  swwwffail_FailWriteAt(kThreads * kWrites / 2);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      FILE *f = swwwfo_FOpen((dir / ("w" + std::to_string(t))).c_str(), "w");
      ASSERT_NE(f, nullptr);
      for (int i = 0; i < kWrites; ++i)
        if (swwwfw_FWrite("x", 1, 1, f) != 1) ++failed;
      swwwfc_FClose(f);
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failed.load(), 1);
  FILE *f = swwwfo_FOpen((dir / "after").c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(swwwfw_FWrite("x", 1, 1, f), 1u);
  swwwfc_FClose(f);
}

}  // namespace
