#include "gateway/tracked_memory.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gateway/gateway_fixture.h"

namespace {

using TrackedMemory = GatewayContextTest;

int64_t block(int64_t n) { return n + WWWU_BLOCK_OVERHEAD; }

TEST_F(TrackedMemory, ReleasingNothingLeavesAnEmptyList) {
  wwwumfad_FreeAllDebug(ctx_);
  EXPECT_EQ(ctx_->alloctotal, 0);
  EXPECT_EQ(ctx_->allochead, nullptr);
}

TEST_F(TrackedMemory, TotalsFollowEveryBlockAndThePeakStays) {
  char *a = static_cast<char *>(wwwumad_AllocDebug(ctx_, 10, nullptr, 0));
  char *b = static_cast<char *>(wwwumad_AllocDebug(ctx_, 100, nullptr, 0));
  char *c = wwwusdd_StringDupDebug(ctx_, "hello", nullptr, 0);
  EXPECT_EQ(ctx_->alloctotal, block(10) + block(100) + block(6));
  EXPECT_STREQ(c, "hello");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(b[i], 0) << "zero-filled";
  EXPECT_EQ(b[100], '^');  // the guard byte
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(max_align_t), 0u);
  EXPECT_EQ(wwwumsod_SizeofDebug(ctx_, b), 100);
  wwwumfd_FreeDebug(ctx_, b);  // from the middle of the list
  EXPECT_EQ(ctx_->alloctotal, block(10) + block(6));
  wwwumfd_FreeDebug(ctx_, c);  // the newest
  wwwumfd_FreeDebug(ctx_, a);  // the last one
  EXPECT_EQ(ctx_->alloctotal, 0);
  EXPECT_EQ(ctx_->allochead, nullptr);
  EXPECT_EQ(ctx_->allocpeak, block(10) + block(100) + block(6));
  for (int i = 0; i < 50; ++i) wwwumad_AllocDebug(ctx_, i, nullptr, 0);
  wwwumfad_FreeAllDebug(ctx_);
  EXPECT_EQ(ctx_->alloctotal, 0);
  EXPECT_EQ(ctx_->allochead, nullptr);
  int64_t fifty = 0;
  for (int i = 0; i < 50; ++i) fifty += block(i);
  EXPECT_EQ(ctx_->allocpeak, fifty);
}

TEST_F(TrackedMemory, ResizeKeepsContentsAndMovesToTheHead) {
  char *p = static_cast<char *>(wwwumrd_ReallocDebug(ctx_, nullptr, 8, nullptr, 0));
  EXPECT_EQ(ctx_->alloctotal, block(8));
  memcpy(p, "abcdefgh", 8);
  wwwumad_AllocDebug(ctx_, 4, nullptr, 0);  // p is no longer the newest
  char *q = static_cast<char *>(wwwumrd_ReallocDebug(ctx_, p, 3, nullptr, 0));
  EXPECT_EQ(memcmp(q, "abc", 3), 0);
  EXPECT_EQ(q[3], '^');
  EXPECT_EQ(ctx_->allochead->ptr, q);
  EXPECT_EQ(ctx_->alloctotal, block(3) + block(4));
  q = static_cast<char *>(wwwumrd_ReallocDebug(ctx_, q, 5000, nullptr, 0));
  EXPECT_EQ(memcmp(q, "abc", 3), 0);
  EXPECT_EQ(ctx_->alloctotal, block(5000) + block(4));
  wwwumfad_FreeAllDebug(ctx_);
  EXPECT_EQ(ctx_->alloctotal, 0);
}

// Blocks released by one request are taken again by the next ones: whatever
// a block held, sized up or down, released alone or in the sweep, a new one
// is zero-filled with its guard, and the totals stay exact.
TEST_F(TrackedMemory, BlocksTakenAgainAreZeroFilledWhateverTheyHeld) {
  const int32_t sizes[] = {0, 1, 15, 45, 46, 47, 100, 1000, 4077, 4078, 4096, 7168, 32000, 40000, 70000};
  const int32_t resized[] = {3, 0, 4000, 46, 1, 200, 90, 20000, 4078, 10, 8192, 7100, 33000, 70000, 100};
  for (int round = 0; round < 4; ++round) {
    std::vector<char *> blocks;
    int64_t total = 0;
    for (int32_t n : sizes) {
      char *b = static_cast<char *>(wwwumad_AllocDebug(ctx_, n, nullptr, 0));
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(b[i], 0) << "round " << round << ", size " << n << ", byte " << i;
      ASSERT_EQ(b[n], '^');
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(max_align_t), 0u);
      memset(b, 0xAB, static_cast<size_t>(n) + 2);  // the guard and the spare byte too
      blocks.push_back(b);
      total += block(n);
    }
    ASSERT_EQ(ctx_->alloctotal, total);
    // Every other one resized (keeping what fits), half of those released alone.
    for (size_t k = 0; k < blocks.size(); k += 2) {
      const int32_t from = sizes[k], to = resized[k];
      char *b = static_cast<char *>(wwwumrd_ReallocDebug(ctx_, blocks[k], to, nullptr, 0));
      for (int32_t i = 0; i < std::min(from, to); ++i) ASSERT_EQ(static_cast<unsigned char>(b[i]), 0xABu);
      ASSERT_EQ(b[to], '^');
      memset(b, 0xCD, static_cast<size_t>(to) + 2);
      total += block(to) - block(from);
      if (k % 4 == 0) {
        wwwumfd_FreeDebug(ctx_, b);
        total -= block(to);
      }
    }
    ASSERT_EQ(ctx_->alloctotal, total);
    wwwumfad_FreeAllDebug(ctx_);
    ASSERT_EQ(ctx_->alloctotal, 0);
    ASSERT_EQ(ctx_->allochead, nullptr);
  }
  // Strings of every length up to a few hundred bytes, again and again.
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text.push_back(static_cast<char>('a' + i % 26));
    char *copy = wwwusdd_StringDupDebug(ctx_, text.c_str(), nullptr, 0);
    ASSERT_EQ(text, copy);
    char *zero = static_cast<char *>(wwwumad_AllocDebug(ctx_, i, nullptr, 0));
    for (int j = 0; j < i; ++j) ASSERT_EQ(zero[j], 0);
    memset(zero, 0xEE, static_cast<size_t>(i));
    if (i % 7 == 0) wwwumfad_FreeAllDebug(ctx_);
  }
  wwwumfad_FreeAllDebug(ctx_);
  EXPECT_EQ(ctx_->alloctotal, 0);
}

TEST_F(TrackedMemory, AnImpossibleSizeEndsTheRequestWithAnErrorPage) {
  bool fatal = fatal_in(ctx_, [&] { wwwumad_AllocDebug(ctx_, -5, nullptr, 0); });
  EXPECT_TRUE(fatal);
  EXPECT_NE(host_.output().find("Memory Allocation failure for size -5"), std::string::npos);
  EXPECT_NE(host_.log_at(3).find("Memory Allocation failure for size -5"), std::string::npos);
  // The unwinding left the context usable.
  EXPECT_EQ(ctx_->dying, 0);
  wwwumad_AllocDebug(ctx_, 1, nullptr, 0);
}

TEST_F(TrackedMemory, MemoryThatRunsOutEndsTheRequestAndLeaksNothing) {
  wwwumfail_FailAllocAt(1);
  EXPECT_TRUE(fatal_in(ctx_, [&] { wwwumad_AllocDebug(ctx_, 64, nullptr, 0); }));
  EXPECT_NE(host_.log_at(3).find("Memory Allocation failure for size 64"), std::string::npos);
  EXPECT_EQ(ctx_->alloctotal, 0);
  // A resize that fails keeps the old block counted, so the release sweep
  // still frees it.
  char *p = static_cast<char *>(wwwumad_AllocDebug(ctx_, 16, nullptr, 0));
  wwwumfail_FailAllocAt(1);
  EXPECT_TRUE(fatal_in(
      ctx_, [&] { p = static_cast<char *>(wwwumrd_ReallocDebug(ctx_, p, 4096, nullptr, 0)); }));
  EXPECT_EQ(ctx_->alloctotal, block(16));
  EXPECT_EQ(ctx_->allochead->ptr, p);
  wwwumfad_FreeAllDebug(ctx_);
  EXPECT_EQ(ctx_->alloctotal, 0);
  // Memory that runs out while the error page is written ends the request
  // all the same.
  wwwumfail_FailAllocAt(1);
  ctx_->nargs = 0;
  EXPECT_TRUE(fatal_in(ctx_, [&] { wwwusdd_StringDupDebug(ctx_, "x", nullptr, 0); }));
  wwwumfail_FailAllocAt(0);
}

TEST_F(TrackedMemory, AForeignAddressStopsTheProgram) {
  EXPECT_DEATH(
      {
        char *p = static_cast<char *>(wwwumad_AllocDebug(ctx_, 64, nullptr, 0));
        wwwumfd_FreeDebug(ctx_, p + 48);
      },
      "pTag->ptr == ptr");
}

}  // namespace
