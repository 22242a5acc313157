#include "gateway/tracked_memory.h"

#include <gtest/gtest.h>
#include <string.h>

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
