// Thread services: single-threaded mutex records, memory with a context and
// the threaded forms over POSIX threads.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/threads/thread_services.h"

namespace {

struct CheckLog {
  int calls = 0;
  uint32_t word_seen = 99;
  sltsmx *mx = nullptr;
};

void RecordCheck(void *arg) {
  auto *log = static_cast<CheckLog *>(arg);
  ++log->calls;
  log->word_seen = log->mx->mutex_sltsmx;
}

TEST(ThreadServicesSingle, ContextIsNeverNullAndTermReturnsZero) {
  sltsctx *a = sltsini();
  sltsctx *b = sltsini();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  sltspin();
  EXPECT_EQ(sltster(a), 0);
  EXPECT_EQ(sltster(b), 0);
}

TEST(ThreadServicesSingle, TryAcquireOnFreeThenHeldMutex) {
  CheckLog log;
  sltsmx mx{RecordCheck, &log, sltsimFree};
  log.mx = &mx;
  sltsctx *ctx = sltsini();
  EXPECT_EQ(sltsmdt(ctx, &mx), 0);
  EXPECT_EQ(mx.mutex_sltsmx, static_cast<uint32_t>(sltsimAcq));
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.word_seen, static_cast<uint32_t>(sltsimAcq));
  // Held: -1, nothing changes, the check routine is not called.
  EXPECT_EQ(sltsmdt(ctx, &mx), -1);
  EXPECT_EQ(mx.mutex_sltsmx, static_cast<uint32_t>(sltsimAcq));
  EXPECT_EQ(log.calls, 1);
}

TEST(ThreadServicesSingle, AcquireAndReleaseCallCheckAroundTheWord) {
  CheckLog log;
  sltsmx mx{RecordCheck, &log, sltsimFree};
  log.mx = &mx;
  sltsctx *ctx = sltsini();
  sltsmda(ctx, &mx);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.word_seen, 1u);  // word set before the check
  sltsmdr(ctx, &mx);
  EXPECT_EQ(log.calls, 2);
  EXPECT_EQ(log.word_seen, 1u);  // check before the word is cleared
  EXPECT_EQ(mx.mutex_sltsmx, 0u);
}

TEST(ThreadServicesSingle, NullCheckRoutineOnlySetsAndClearsTheWord) {
  sltsmx mx{nullptr, nullptr, sltsimFree};
  sltsctx *ctx = sltsini();
  sltsmda(ctx, &mx);
  EXPECT_EQ(mx.mutex_sltsmx, 1u);
  sltsmdr(ctx, &mx);
  EXPECT_EQ(mx.mutex_sltsmx, 0u);
  EXPECT_EQ(mx.ivArg_sltsmx, nullptr);
}

TEST(ThreadServicesMemory, NullContextFailsBothWays) {
  EXPECT_EQ(slwmmgetmem(nullptr, 16, 0), nullptr);
  EXPECT_EQ(slwmmputmem(nullptr, nullptr, 0), -1);
}

TEST(ThreadServicesMemory, GivesUsableMemoryAndTakesItBack) {
  sltsctx *ctx = sltsini();
  auto *p = static_cast<unsigned char *>(slwmmgetmem(ctx, 64, 0x55));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) p[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(p[63], 63);
  EXPECT_EQ(slwmmputmem(ctx, p, 0x55), 0);
  void *z = slwmmgetmem(ctx, 0, 0);
  EXPECT_NE(z, nullptr);
  EXPECT_EQ(slwmmputmem(ctx, z, 0), 0);
}

TEST(ThreadServicesMemory, FaultHookFailsExactlyTheNthCall) {
  sltsctx *ctx = sltsini();
  slwmmfailat(2);
  void *a = slwmmgetmem(ctx, 8, 0);
  void *b = slwmmgetmem(ctx, 8, 0);
  void *c = slwmmgetmem(ctx, 8, 0);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  slwmmputmem(ctx, a, 0);
  slwmmputmem(ctx, c, 0);
}

TEST(ThreadServicesThreaded, MutexRecordFitsTheCallersReservation) {
  // A caller reserves SLTSMXT_SIZE bytes, as the gateway does with malloc,
  // here with guard bytes after them: the mutex built inside the record
  // must work and must never write past it, through init, contended locks
  // and destroy.
  constexpr size_t kGuard = 64;
  constexpr unsigned char kMark = 0xA5;
  sltsctx *ctx = sltsini();
  unsigned char *mem = static_cast<unsigned char *>(malloc(SLTSMXT_SIZE + kGuard));
  ASSERT_NE(mem, nullptr);
  memset(mem, kMark, SLTSMXT_SIZE + kGuard);
  auto *mx = reinterpret_cast<sltsmxt *>(mem);
  ASSERT_EQ(sltsmxi(ctx, mx), 0);
  // Two threads add to a plain counter under the mutex, each reading it,
  // yielding and writing it back: without exclusion updates are lost.
  constexpr int kRounds = 2000;
  long counter = 0;
  std::atomic<int> failures{0};
  auto work = [&] {
    for (int i = 0; i < kRounds; ++i) {
      if (sltsmna(ctx, mx) != 0) ++failures;
      const long seen = counter;
      if (i % 64 == 0) sched_yield();
      counter = seen + 1;
      if (sltsmnr(ctx, mx) != 0) ++failures;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(counter, 2L * kRounds);
  EXPECT_EQ(sltsmxd(ctx, mx), 0);
  size_t touched = 0;
  for (size_t i = SLTSMXT_SIZE; i < SLTSMXT_SIZE + kGuard; ++i) touched += mem[i] != kMark;
  EXPECT_EQ(touched, 0u) << "bytes written past the caller's " << SLTSMXT_SIZE;
  EXPECT_EQ(sltsmxi(nullptr, mx), -1);
  free(mem);
}

// Two threads count under one threaded mutex; runs in a child process so a
// lost wake-up ends it (alarm) instead of hanging the test program.
void CountUnderMutexInChild() {
  alarm(30);
  sltsctx *ctx = sltsini();
  sltsmxt mx;
  if (sltsmxi(ctx, &mx) != 0) _exit(2);
  long counter = 0;  // guarded only by mx
  auto work = [&] {
    for (int i = 0; i < 100000; ++i) {
      sltsmna(ctx, &mx);
      ++counter;
      sltsmnr(ctx, &mx);
    }
  };
  std::thread t1(work);
  std::thread t2(work);
  t1.join();
  t2.join();
  sltsmxd(ctx, &mx);
  _exit(counter == 200000 ? 0 : 1);
}

TEST(ThreadServicesThreaded, MutexSerialisesTwoThreads) {
  EXPECT_EXIT(CountUnderMutexInChild(), ::testing::ExitedWithCode(0), "");
}

TEST(ThreadServicesThreaded, ThreadIdsCompareByThreadAndMarker) {
  sltsctx *ctx = sltsini();
  sltstidr mine{}, copy{}, none{}, other{};
  sltstgi(ctx, &mine);
  sltstai(ctx, &copy, &mine);
  EXPECT_EQ(sltsteq(ctx, &mine, &copy), 1);
  sltstan(ctx, &none);
  EXPECT_EQ(sltsteq(ctx, &none, &mine), 0);
  std::thread t([&] { sltstgi(ctx, &other); });
  t.join();
  EXPECT_EQ(sltsteq(ctx, &other, &mine), 0);
  // An id set to no thread stays unequal even to the thread it held.
  sltstan(ctx, &copy);
  EXPECT_EQ(sltsteq(ctx, &copy, &mine), 0);
}

TEST(ThreadServicesThreaded, HandleIsTheCallingThread) {
  sltsctx *ctx = sltsini();
  sltsthnd h = 0;
  sltstgh(ctx, &h);
  EXPECT_EQ(h, static_cast<sltsthnd>(pthread_self()));
  EXPECT_EQ(sltstsetp(nullptr, h, 96), -1);
}

// The 0..127 priority reaches the scheduler: under a policy with a range of
// priorities, 0 is its lowest, 127 its highest, the gateway's 96 lies
// between, and values outside the scale are held to its ends. The policy
// stays. Runs on a thread of its own, which needs leave to use a real-time
// policy.
TEST(ThreadServicesThreaded, PriorityIsLaidOverThePolicysRange) {
  struct Seen {
    int setup = -1;
    int policy = -1;
    int at[6] = {};
    int rc[6] = {};
  } seen;
  const int32_t asked[6] = {0, 127, 96, 32, -5, 500};
  std::thread worker([&] {
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_RR);
    seen.setup = pthread_setschedparam(pthread_self(), SCHED_RR, &p);
    if (seen.setup != 0) return;
    sltsctx *ctx = sltsini();
    sltsthnd h = 0;
    sltstgh(ctx, &h);
    for (int i = 0; i < 6; ++i) {
      seen.rc[i] = sltstsetp(ctx, h, asked[i]);
      pthread_getschedparam(pthread_self(), &seen.policy, &p);
      seen.at[i] = p.sched_priority;
    }
  });
  worker.join();
  if (seen.setup != 0) GTEST_SKIP() << "no leave to use a real-time scheduling policy";
  const int lo = sched_get_priority_min(SCHED_RR), hi = sched_get_priority_max(SCHED_RR);
  for (int rc : seen.rc) EXPECT_EQ(rc, 0);
  EXPECT_EQ(seen.policy, SCHED_RR);
  EXPECT_EQ(seen.at[0], lo);
  EXPECT_EQ(seen.at[1], hi);
  EXPECT_GT(seen.at[2], seen.at[3]);
  EXPECT_GT(seen.at[3], lo);
  EXPECT_LT(seen.at[2], hi);
  EXPECT_EQ(seen.at[4], lo);
  EXPECT_EQ(seen.at[5], hi);
}

struct SpawnArg {
  std::atomic<int> ran{0};
  sltsthnd seen = 0;
};

void *SpawnedRoutine(void *p) {
  auto *arg = static_cast<SpawnArg *>(p);
  sltstgh(sltsini(), &arg->seen);
  arg->ran.store(1);
  return nullptr;
}

TEST(ThreadServicesThreaded, SpawnStartsTheRoutineWithItsArgument) {
  sltsctx *ctx = sltsini();
  SpawnArg arg;
  sltstidr tid{};
  sltsthnd hnd = 0;
  ASSERT_EQ(sltstspawn(ctx, SpawnedRoutine, &arg, &tid, &hnd, 0, 0), 0);
  EXPECT_EQ(tid.flg_sltstidr, static_cast<uintptr_t>(sltstidDefault));
  EXPECT_EQ(tid.thr_sltstidr, hnd);
  // Joinable (last argument 0): wait with a timeout, then join.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (arg.ran.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(arg.ran.load(), 1);
  EXPECT_EQ(pthread_join(static_cast<pthread_t>(hnd), nullptr), 0);
  EXPECT_EQ(arg.seen, hnd);
  EXPECT_EQ(sltstspawn(ctx, nullptr, &arg, &tid, &hnd, 0, 1), -1);
}

}  // namespace
