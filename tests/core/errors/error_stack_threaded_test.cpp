// The error stack's two builds under threads: the threaded build keeps each
// thread's entries apart and loses none; the single-threaded build treats
// every caller as one owner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/errors/error_stack.h"

namespace {

constexpr int kPushes = 300;

// One thread's work: push kPushes entries (every tenth marked), then check
// that all of them, and only they, are there in order.
bool PushAndCheck(lwemictx *h, lwemfa *fa, int32_t first) {
  for (int i = 0; i < kPushes; ++i) {
    if (lwemrec(h, fa, first + i, nullptr, 0, LWEMSVRCD, lwsfttxp, "arg",
                lwsftiva, first + i, 0) != 0) {
      return false;
    }
    if (i % 10 == 0) lwemmrk(h);
  }
  if (lwemged(h) != static_cast<uint32_t>(kPushes)) return false;
  for (int n = 1; n <= kPushes; ++n) {
    const int32_t want = first + kPushes - n;
    if (lwemgec(h, static_cast<uint32_t>(n)) != want) return false;
    void *val = nullptr;
    if (lwemgnp(h, static_cast<uint32_t>(n), 2, &val) != lwsftiva ||
        static_cast<lwsfdvu *>(val)->sb4 != want) {
      return false;
    }
  }
  // The newest group (pushes 290..299, marked at 290) goes with one discard.
  lwemdtm(h);
  if (lwemged(h) != static_cast<uint32_t>(kPushes - 10)) return false;
  lwemces(h);
  return lwemged(h) == 0;
}

// Runs in a child process: a lost wake-up or a deadlock ends it by alarm.
void TwoThreadsPushInChild() {
  alarm(60);
  lwemictx *h = lwemistt(LWEM_DEFAULT_LANGUAGE);
  if (h == nullptr) _exit(2);
  lwemfa *fa = lwemfaa(h, nullptr, "DADOZID", "LSF", 500, 501);
  if (fa == nullptr) _exit(3);
  std::atomic<int> ok{0};
  std::atomic<bool> go{false};
  auto worker = [&](int32_t first) {
    while (!go.load()) std::this_thread::yield();
    if (PushAndCheck(h, fa, first)) ok.fetch_add(1);
  };
  std::thread a(worker, 10000);
  std::thread b(worker, 20000);
  go.store(true);
  a.join();
  b.join();
  const bool main_saw_none = lwemged(h) == 0;
  lwemfaf(h, fa);
  lwemdst(h);
  _exit(ok.load() == 2 && main_saw_none ? 0 : 1);
}

TEST(ErrorStackThreaded, PushesFromTwoThreadsLoseNothing) {
  EXPECT_EXIT(TwoThreadsPushInChild(), ::testing::ExitedWithCode(0), "");
}

TEST(ErrorStackThreaded, EntriesBelongToThePushingThread) {
  lwemictx *h = lwemistt(nullptr);
  ASSERT_NE(h, nullptr);
  lwemfa *fa = lwemfaa(h, nullptr, "DADOZID", "LMM", 3, 4);
  ASSERT_NE(fa, nullptr);
  ASSERT_EQ(lwemrec(h, fa, 3, nullptr, 35, LWEMSVRCD, 0), 0);
  uint32_t other_depth = 99;
  std::thread t([&] {
    other_depth = lwemged(h);
    lwemrec(h, fa, 3, nullptr, 36, LWEMSVRCD, 0);
    lwemrec(h, fa, 3, nullptr, 37, LWEMSVRCD, 0);
  });
  t.join();
  EXPECT_EQ(other_depth, 0u);
  EXPECT_EQ(lwemged(h), 1u);
  EXPECT_EQ(lwemgia(h, 1), 35);
  lwemces(h);
  EXPECT_EQ(lwemged(h), 0u);
  // The other thread's two entries are still held; destroying the stack
  // releases them too (the sanitizer's leak check would see them).
  EXPECT_EQ(lwemfaf(h, fa), 0);
  EXPECT_EQ(lwemdst(h), 0);
}

TEST(ErrorStackSingle, EveryCallerIsOneOwner) {
  lwemictx *h = lwemist(nullptr);
  ASSERT_NE(h, nullptr);
  lwemfa *fa = lwemfaa(h, nullptr, "DADOZID", "LPM", 3, 4);
  ASSERT_NE(fa, nullptr);
  std::thread t([&] { lwemrec(h, fa, 3, nullptr, 12, LWEMSVRCD, 0); });
  t.join();
  EXPECT_EQ(lwemged(h), 1u);
  EXPECT_EQ(lwemgia(h, 1), 12);
  EXPECT_EQ(lwemfaf(h, fa), 0);
  EXPECT_EQ(lwemdst(h), 0);
}

TEST(ErrorStackGuards, HeldMarkerLetsNestedCallsPass) {
  sltsctx *ctx = sltsini();
  sltsmx mx{};
  uint32_t held = 7;
  lwemmxi(ctx, &mx, &held);
  EXPECT_EQ(held, 0u);
  EXPECT_EQ(mx.mutex_sltsmx, 0u);
  const int32_t outer = lwemmxa(ctx, &mx, &held);
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(held, 1u);
  EXPECT_EQ(mx.mutex_sltsmx, 1u);
  const int32_t inner = lwemmxa(ctx, &mx, &held);
  EXPECT_EQ(inner, 0);
  lwemmxr(ctx, &mx, &held, inner);  // the nested call releases nothing
  EXPECT_EQ(held, 1u);
  EXPECT_EQ(mx.mutex_sltsmx, 1u);
  lwemmxr(ctx, &mx, &held, outer);
  EXPECT_EQ(held, 0u);
  EXPECT_EQ(mx.mutex_sltsmx, 0u);
  lwemmxi(ctx, &mx, nullptr);  // no held marker
  lwemmxr(ctx, &mx, nullptr, 0x101);  // low byte 1 releases
  EXPECT_EQ(mx.mutex_sltsmx, 0u);
}

}  // namespace
