// Driving a handle's queues: what kgffgo, kgffchk, kgffwat and kgffdrain
// issue and complete, disconnecting with a request queued, and waking a
// waiting process through the post routine.
#include <signal.h>

#include <string>
#include <vector>

#include "kernel/fileio/transfer_host.h"
#include "kernel/fileio/transfers.h"

namespace {

using transfertest::Aligned;
using transfertest::in_child;
using transfertest::pattern;

using fftest::kBlock;

// Gives each test one registered file of 16 blocks. Requests go through the base fixture's hd, and
// their completions land in host_seen.
class QueueDriving : public transfertest::TransferHost {
 protected:
  void SetUp() override {
    // The base set-up has to come first: it connects hd, and add_file submits its create and
    // identify through that handle.
    TransferHost::SetUp();
    key = add_file("queued.dbf", kBlock, 16);
  }

  // Only queues the write. buf, err and name must outlive this call, because the transfer and its
  // callback happen when a test drives the queue.
  void queue_write(uint32_t first, Aligned& buf, const char* name, slerc* err) {
    kgffel el = {0, buf.mem, buf.size};
    submit(hd, KGFF_OP_WRITE, {w(err), key, first, w(&el), 0, 0}, KGFF_MODE_QUEUED, name);
  }

  uint32_t key = 0;
};

TEST_F(QueueDriving, CheckingLeavesQueuedRequestsForGo) {
  Aligned a(kBlock);
  a.fill(pattern(kBlock, 3));
  slerc err{};
  queue_write(1, a, "w", &err);
  // A check must not start the transfer: no completion is recorded and the request still sits on
  // group 1's pending list.
  ASSERT_EQ(raised([&] { kgffchk(ctx, hd); }), 0);
  EXPECT_TRUE(host_seen.completions.empty());
  EXPECT_FALSE(kgfflempty(&hd->kgffhdqg[1].kgffqgpend));
  ASSERT_EQ(raised([&] { kgffgo(ctx, hd); }), 0);
  EXPECT_EQ(host_seen.completions, std::vector<std::string>{"w"});
  EXPECT_EQ(on_disk(0, kBlock, 1, kBlock), a.bytes());
}

TEST_F(QueueDriving, DisconnectingWithARequestQueuedIsRefused) {
  Aligned a(kBlock);
  slerc err{};
  queue_write(1, a, "w", &err);
  // The refusal must leave the handle usable, since the same hd then runs the request and
  // disconnects.
  EXPECT_EQ(raised([&] { kgffdcn(ctx, hd); }), KGFF_E_BUSY);
  ASSERT_EQ(raised([&] { kgffgo(ctx, hd); }), 0);
  EXPECT_EQ(raised([&] { kgffdcn(ctx, hd); }), 0);
  // TearDown disconnects a handle that is not null, so the one already gone is cleared here.
  hd = nullptr;
}

TEST_F(QueueDriving, DrainingAndWaitingEmptyEveryQueue) {
  in_child([&] {
    Aligned a(kBlock), b(kBlock);
    a.fill(pattern(kBlock, 4));
    b.fill(pattern(kBlock, 5));
    slerc e1{}, e2{};
    queue_write(1, a, "first", &e1);
    queue_write(2, b, "second", &e2);
    ASSERT_EQ(raised([&] { kgffdrain(ctx, hd); }), 0);
    EXPECT_EQ(host_seen.completions, (std::vector<std::string>{"first", "second"}));
    for (uint32_t g = 0; g < KGFF_GROUPS; ++g) {
      EXPECT_TRUE(kgfflempty(&hd->kgffhdqg[g].kgffqgpend)) << g;
      EXPECT_TRUE(kgfflempty(&hd->kgffhdqg[g].kgffqgrun)) << g;
    }
    // The writes went to neighbouring blocks 1 and 2, so one read of two blocks must give a's
    // bytes followed by b's.
    EXPECT_EQ(on_disk(0, kBlock, 1, 2 * kBlock), [&] {
      std::vector<uint8_t> v = a.bytes();
      const std::vector<uint8_t> t = b.bytes();
      v.insert(v.end(), t.begin(), t.end());
      return v;
    }());
    // Nothing outstanding: a wait returns at once, not interrupted.
    uint32_t got = 7;
    // got starts at 7, so a 0 afterwards must have come from the call.
    ASSERT_EQ(raised([&] { got = kgffwat(ctx, hd, 4); }), 0);
    EXPECT_EQ(got, 0u);
  });
}

TEST_F(QueueDriving, TheWriteKillHookHitsOnlyItsTestVolume) {
  // An asynchronous write of block 3 of the test volume by a process in
  // role 1 raises the event's error; anything else passes.
  skgfrfib fib{};
  strcpy(fib.skgfrfibname, KGFF_TEST_VOLUME);
  skgfriov iov{};
  iov.skgfriovfib = &fib;
  skgfrrq rq{};
  rq.skgfrrqiov = &iov;
  rq.skgfrrqblk = 3;
  const uint32_t async_write = SKGFR_OP_ASYNC | SKGFR_OP_WRITE;
  // Returns the error code raised, or 0. The code is read before kgeres clears the error, and the
  // clearing lets the next probe start fresh.
  auto hits = [&](uint32_t op) {
    const int32_t c = kerneltest::protect(ctx, [&] { kgffdbwrkill(ctx, &rq, op); }) != 0 ? kgegec(ctx, 1) : 0;
    kgeres(ctx);
    return c;
  };
  EXPECT_EQ(hits(async_write), 0);  // no role yet
  kgffsusr(ctx, 1);
  EXPECT_EQ(hits(async_write), KGFF_EV_KILL_WRITE);
  EXPECT_EQ(hits(SKGFR_OP_WRITE), 0);
  EXPECT_EQ(hits(SKGFR_OP_ASYNC | SKGFR_OP_READ), 0);
  // From here one condition at a time is broken: first the block, then, with block 3 restored, the
  // volume name.
  rq.skgfrrqblk = 4;
  EXPECT_EQ(hits(async_write), 0);
  rq.skgfrrqblk = 3;
  strcpy(fib.skgfrfibname, "/dev/vx/rdsk/zeldg/other");
  EXPECT_EQ(hits(async_write), 0);
}

// Written by a signal handler, hence volatile sig_atomic_t.
volatile sig_atomic_t posted = 0;
void on_post(int) { posted = posted + 1; }

TEST_F(QueueDriving, ThePostRoutineWakesTheWaitingProcess) {
  in_child([&] {
    struct sigaction sa = {};
    sa.sa_handler = on_post;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGIO, &sa, nullptr), 0);
    slerc err{};
    // Starts at -1 so that the 0 expected below shows kgffrpst stored a result.
    err.slercoer = -1;
    const int32_t waiting[2] = {0, static_cast<int32_t>(getpid())};
    kgffrpst(&err, ctx, waiting, 1);  // a handle of 0: nobody waits
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_EQ(posted, 0);
    // A count of 2 now takes in this process's own id. posted is read without waiting, so the
    // handler must have run by the time the call returns.
    kgffrpst(&err, ctx, waiting, 2);
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_EQ(posted, 1);
  });
}

}  // namespace
