// The cursor layer's heap from several threads at once: blocks of the
// lengths it keeps for reuse and of others, asked for and released in
// batches, each thread filling its blocks with its own byte. A block handed
// to two threads, or handed back uncleared, shows as another thread's byte.
#include <string.h>

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include "callif/heaps/heaps.h"
#include <gtest/gtest.h>

namespace {

size_t usable_of(const void *block) {
  const auto *c = reinterpret_cast<const kghfc *>(static_cast<const char *>(block) - sizeof(kghfc));
  return (c->kghfchdr.kghhdszf & KGHHD_SIZEMASK) - sizeof(kghfc);
}

TEST(CursorHeapThreads, BlocksStayWithOneThreadAndComeBackCleared) {
  const size_t sizes[] = {8, 31, 232, 600, 2000};
  constexpr int kThreads = 4, kRounds = 300, kBatch = 6;
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      const uint8_t mine = static_cast<uint8_t>(0x40 + t);
      for (int r = 0; r < kRounds; r++) {
        void *held[std::size(sizes)][kBatch];
        for (size_t s = 0; s < std::size(sizes); s++) {
          for (auto &p : held[s]) {
            p = kpumgs(nullptr, sizes[s], "threads");
            if (p == nullptr) {
              faults++;
              continue;
            }
            const size_t n = usable_of(p);
            const auto *b = static_cast<const uint8_t *>(p);
            for (size_t i = 0; i < n; i++) {
              if (b[i] != 0) {
                faults++;
                break;
              }
            }
            memset(p, mine, n);
          }
        }
        for (size_t s = 0; s < std::size(sizes); s++) {
          for (void *p : held[s]) {
            if (p == nullptr) continue;
            const auto *b = static_cast<const uint8_t *>(p);
            // Still this thread's byte just before the release.
            for (size_t i = 0; i < sizes[s]; i++) {
              if (b[i] != mine) {
                faults++;
                break;
              }
            }
            kpumfs(nullptr, p, "threads");
          }
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
}

}  // namespace
