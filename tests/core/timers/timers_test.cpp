// The timer manager: pools and slots, the order of the queue, the driver,
// alarm-driven expiry, one alarm-driven context per process, and a driver
// installed by another layer. Every test runs in a child process. Where a
// result depends on the time, the timer clock is held at set readings
// (sltmsetclock), so that a loaded machine that runs the test late changes
// nothing it checks; a wait for an alarm is bounded only against a hang.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <time.h>

#include <vector>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "core/signals/signal_registry.h"
#include "core/signals/signal_test_support.h"
#include "core/timers/timers.h"

namespace {

using sigtest::itimer_armed;
using sigtest::order_log;
using sigtest::pause_ms;
using sigtest::wait_for;

order_log g_log;

// The bound of a wait for something an alarm does: only a hang reaches it.
constexpr int kAlarmWait = 60000;

// Holds the timer clock at a reading.
void clock_at(uint32_t cs) { sltmsetclock(&cs); }

// Expiry function: logs the timer's group id and checks it is due.
void expired(ltmctx*, void*, ltm* timer, uint32_t now, uint32_t groupid) {
  if (static_cast<int32_t>(now - timer->expire_ltm) < 0) groupid += 1000;
  g_log.add(static_cast<int>(groupid));
}

// Expiry function that starts its own timer again once.
void restart_once(ltmctx* ctx, void*, ltm* timer, uint32_t, uint32_t groupid) {
  g_log.add(static_cast<int>(groupid));
  if (g_log.n == 1) ltmstm(ctx, timer, 2);
}

std::vector<uint32_t> queue_expiries(const ltmpool* pool) {
  std::vector<uint32_t> v;
  for (const ltm* t = pool->queue_ltmpool; t != nullptr; t = t->nxt_ltm) v.push_back(t->expire_ltm);
  return v;
}

// The clock is held at 0 while the timers start, then moved to each
// expiry in turn: every move lets the alarm drive exactly the timer due.
TEST(Timers, ExpireInOrderFromTheAlarm) {
  expect_in_child([] {
    ltmctx ctx{};
    CHILD_CHECK(ltmini(&ctx, 2, 0) == 0);  // two slots a block: the timers span blocks
    CHILD_CHECK(sltmena() == 1 && sltmst == &ctx);
    clock_at(0);
    const uint32_t intervals[] = {32, 8, 24, 16};
    ltm* t[4];
    for (int i = 0; i < 4; ++i) {
      CHILD_CHECK(ltmntm(&ctx, expired, nullptr, intervals[i], &t[i]) == 0);
      CHILD_CHECK(ltmstm(&ctx, t[i], intervals[i]) == 0);
    }
    const uint32_t due[] = {8, 16, 24, 32};
    for (int i = 0; i < 4; ++i) {
      clock_at(due[i]);
      CHILD_CHECK(wait_for([i] { return g_log.n >= i + 1; }, kAlarmWait));
      CHILD_CHECK(g_log.n == i + 1);
    }
    sltmsetclock(nullptr);
    CHILD_CHECK((g_log.seen() == std::vector<int>{8, 16, 24, 32}));
    CHILD_CHECK(!itimer_armed());
    CHILD_CHECK(ltmdei(&ctx) == 0);
    CHILD_CHECK(ctx.ltmpoctx_ltmctx == nullptr && sltmst == nullptr);
  });
}

// Equal expiries: before the first timer when it ties with the first,
// after a later timer it ties with.
TEST(Timers, QueueOrderOnEqualExpiries) {
  expect_in_child([] {
    ltmctx ctx{};
    ltmpool* pool = nullptr;
    CHILD_CHECK(ltmnpl(&ctx, 8, &pool) == 0);
    ltm *a, *b, *c, *d;
    CHILD_CHECK(ltmntp(&ctx, pool, expired, nullptr, 1, &a) == 0);
    CHILD_CHECK(ltmntp(&ctx, pool, expired, nullptr, 2, &b) == 0);
    CHILD_CHECK(ltmntp(&ctx, pool, expired, nullptr, 3, &c) == 0);
    CHILD_CHECK(ltmntp(&ctx, pool, expired, nullptr, 4, &d) == 0);
    // The clock stands still between the starts, so the expiries tie.
    clock_at(100);
    CHILD_CHECK(ltmstm(&ctx, a, 500) == 0);
    CHILD_CHECK(ltmstm(&ctx, c, 900) == 0);
    CHILD_CHECK(ltmstm(&ctx, b, 500) == 0);
    CHILD_CHECK(ltmstm(&ctx, d, 900) == 0);
    CHILD_CHECK(a->expire_ltm == 600 && b->expire_ltm == 600);
    CHILD_CHECK(c->expire_ltm == 1000 && d->expire_ltm == 1000);
    CHILD_CHECK(pool->queue_ltmpool == b && b->nxt_ltm == a && a->nxt_ltm == c && c->nxt_ltm == d);
    CHILD_CHECK(d->nxt_ltm == nullptr && b->prv_ltm == nullptr && d->prv_ltm == c);
    // Restarting moves rather than duplicates.
    CHILD_CHECK(ltmstm(&ctx, b, 1000) == 0);
    CHILD_CHECK(queue_expiries(pool).size() == 4 && pool->queue_ltmpool == a);
    CHILD_CHECK(ltmctm(&ctx, c) == 0);
    CHILD_CHECK(queue_expiries(pool).size() == 3 && a->nxt_ltm == d);
    int32_t left = -1;
    CHILD_CHECK(ltmtxp(&ctx, c, &left) == 0 && left == 0);
    clock_at(150);
    CHILD_CHECK(ltmtxp(&ctx, b, &left) == 0 && left == 950);
  });
}

TEST(Timers, PolledDriveAndRestartFromTheExpiryFunction) {
  expect_in_child([] {
    ltmctx ctx{};
    ltmpool* pool = nullptr;
    CHILD_CHECK(ltmnpl(&ctx, 4, &pool) == 0);
    uint32_t next = 99, count = 99;
    CHILD_CHECK(ltmdvp(&ctx, pool, &next, &count) == 0 && next == 0 && count == 0);
    ltm* t = nullptr;
    ltm* later = nullptr;
    CHILD_CHECK(ltmntp(&ctx, pool, restart_once, nullptr, 7, &t) == 0);
    CHILD_CHECK(ltmntp(&ctx, pool, expired, nullptr, 8, &later) == 0);
    clock_at(1000);
    CHILD_CHECK(ltmstm(&ctx, t, 0) == 0);
    CHILD_CHECK(ltmstm(&ctx, later, 300) == 0);
    // Restarted inside the drive, the timer waits for a later drive.
    CHILD_CHECK(ltmdvp(&ctx, pool, &next, &count) == 0 && count == 1);
    CHILD_CHECK(next == 2);
    // One tick on, nothing is due; at two it runs again.
    clock_at(1001);
    CHILD_CHECK(ltmdvp(&ctx, pool, &next, &count) == 0 && count == 0 && next == 1);
    clock_at(1002);
    CHILD_CHECK(ltmdvp(&ctx, pool, &next, &count) == 0 && count == 1);
    CHILD_CHECK((g_log.seen() == std::vector<int>{7, 7}));
    CHILD_CHECK(next == 298);
    // A polled pool never touches the alarm.
    CHILD_CHECK(!itimer_armed());
  });
}

TEST(Timers, ZeroIntervalCancelsTheAlarmUntilTheNextDrive) {
  expect_in_child([] {
    ltmctx ctx{};
    ltm *slow, *now;
    CHILD_CHECK(ltmntm(&ctx, expired, nullptr, 1, &slow) == 0);
    clock_at(0);
    CHILD_CHECK(ltmntm(&ctx, expired, nullptr, 2, &now) == 0);
    CHILD_CHECK(ltmstm(&ctx, slow, 500) == 0);
    CHILD_CHECK(itimer_armed());
    CHILD_CHECK(ltmstm(&ctx, now, 0) == 0);
    CHILD_CHECK(!itimer_armed());
    pause_ms(20);
    CHILD_CHECK(g_log.n == 0);
    uint32_t next = 0, count = 0;
    CHILD_CHECK(ltmdrv(&ctx, &next, &count) == 0 && count == 1);
    CHILD_CHECK((g_log.seen() == std::vector<int>{2}));
    CHILD_CHECK(next == 500 && itimer_armed());
    // An empty queue after the drive cancels the alarm.
    ltmrml(ctx.ltmpoctx_ltmctx->first_ltmpoctx, slow);
    CHILD_CHECK(ltmdrv(&ctx, &next, &count) == 0 && next == 0 && count == 0);
    CHILD_CHECK(!itimer_armed());
  });
}

TEST(Timers, FreedSlotIsReusedFirst) {
  expect_in_child([] {
    ltmctx ctx{};
    ltmpool* pool = nullptr;
    CHILD_CHECK(ltmnpl(&ctx, 3, &pool) == 0);
    ltm* t[5];
    for (int i = 0; i < 5; ++i) CHILD_CHECK(ltmntp(&ctx, pool, expired, nullptr, 0, &t[i]) == 0);
    CHILD_CHECK(pool->capacity_ltmpool == 6 && pool->inuse_ltmpool == 5);
    CHILD_CHECK(t[1] == t[0] + 1 && t[3]->ownblock_ltm != t[0]->ownblock_ltm);
    CHILD_CHECK(ltmstm(&ctx, t[1], 50) == 0);
    CHILD_CHECK(ltmftm(&ctx, t[1]) == 0);  // started: stopped and freed
    CHILD_CHECK(pool->queue_ltmpool == nullptr && pool->inuse_ltmpool == 4);
    CHILD_CHECK(ltmftm(&ctx, t[1]) == 0);  // not allocated any more: nothing
    CHILD_CHECK(ltmftm(&ctx, t[3]) == 0);
    ltm* again = nullptr;
    CHILD_CHECK(ltmntp(&ctx, pool, expired, nullptr, 5, &again) == 0);
    CHILD_CHECK(again == t[1] && again->groupid_ltm == 5 && again->flags_ltm == LTM_ALLOCATED);
    CHILD_CHECK(ltmntp(&ctx, pool, expired, nullptr, 6, &again) == 0 && again == t[3]);
    CHILD_CHECK(ltmntp(&ctx, pool, expired, nullptr, 7, &again) == 0 && again == t[4] + 1);
    CHILD_CHECK(ltmntp(&ctx, pool, expired, nullptr, 8, &again) == 0);
    CHILD_CHECK(pool->capacity_ltmpool == 9 && pool->last_ltmpool == again->ownblock_ltm);
  });
}

TEST(Timers, ArgumentAndStateErrors) {
  expect_in_child([] {
    ltmctx ctx{};
    uint32_t id = 0;
    CHILD_CHECK(ltmngid(&ctx, &id) == LTM_NOTINIT);
    CHILD_CHECK(ltmdei(&ctx) == LTM_NOTINIT);
    CHILD_CHECK(ltmdei(nullptr) == LTM_BADARG);
    CHILD_CHECK(ltmini(nullptr, 4, 0) == LTM_BADARG);
    CHILD_CHECK(ltmini(&ctx, 0, 0) == LTM_BADARG);
    CHILD_CHECK(ltmntm(&ctx, nullptr, nullptr, 0, nullptr) == LTM_BADARG);
    uint32_t stamp = 0;
    CHILD_CHECK(ltmdif(nullptr) == LTM_BADARG);
    ltm loose{};
    CHILD_CHECK(ltmstm(&ctx, &loose, 5) == LTM_NOTINIT);
    CHILD_CHECK(ltmini(&ctx, 4, LTMPOOL_POLLED) == 0);
    CHILD_CHECK(ltmini(&ctx, 9, 0) == 0);  // once only
    CHILD_CHECK(ctx.ltmpoctx_ltmctx->osr_ltmpoctx == nullptr && sltmena() == 0);
    for (uint32_t want = 1; want <= 3; ++want) CHILD_CHECK(ltmngid(&ctx, &id) == 0 && id == want);
    ltm* t = nullptr;
    CHILD_CHECK(ltmntm(&ctx, expired, nullptr, 0, &t) == 0);
    CHILD_CHECK(ltmctm(&ctx, t) == 0);  // not started
    CHILD_CHECK(ltmftm(&ctx, t) == 0);
    CHILD_CHECK(ltmstm(&ctx, t, 5) == LTM_NOTALLOC);
    CHILD_CHECK(ltmctm(&ctx, t) == 0);
    CHILD_CHECK(ltmtxp(&ctx, t, nullptr) == LTM_BADARG);
    CHILD_CHECK(ltmdvp(&ctx, nullptr, nullptr, nullptr) == LTM_BADARG);
    clock_at(40);
    ltmdif(&stamp);
    clock_at(73);
    CHILD_CHECK(ltmdif(&stamp) == 33);
    sltmsetclock(nullptr);
    CHILD_CHECK(ltmdei(&ctx) == 0);
  });
}

TEST(Timers, MemoryRefusalsChangeNothing) {
  expect_in_child([] {
    ltmctx ctx{};
    // Pool context, pool, system record; then the registry's handler node
    // and alarm record, which it reports as a refusal.
    const int32_t results[] = {LTM_NOMEM, LTM_NOMEM, LTM_NOMEM, LTM_OSERR, LTM_OSERR};
    for (uint32_t nth = 1; nth <= 5; ++nth) {
      slallocfailnth(nth);
      CHILD_CHECK(ltmini(&ctx, 2, 0) == results[nth - 1]);
      CHILD_CHECK(ctx.ltmpoctx_ltmctx == nullptr && sltmst == nullptr);
    }
    slallocfailnth(0);
    CHILD_CHECK(ltmini(&ctx, 2, 0) == 0);
    ltm *a, *b, *c = nullptr;
    CHILD_CHECK(ltmntm(&ctx, expired, nullptr, 0, &a) == 0);
    CHILD_CHECK(ltmntm(&ctx, expired, nullptr, 0, &b) == 0);
    ltmpool* pool = ctx.ltmpoctx_ltmctx->first_ltmpoctx;
    slallocfailnth(1);  // the third timer needs a second block
    CHILD_CHECK(ltmntm(&ctx, expired, nullptr, 0, &c) == LTM_NOMEM && c == nullptr);
    CHILD_CHECK(pool->inuse_ltmpool == 2 && pool->capacity_ltmpool == 2);
    // The hold was released: alarms still reach the timers.
    CHILD_CHECK(ltmstm(&ctx, a, 1) == 0);
    CHILD_CHECK(wait_for([] { return g_log.n >= 1; }, kAlarmWait));
  });
}

// The SIGALRM handler drives one context. A second context asking for the
// alarm is refused and the first keeps it.
TEST(Timers, SecondAlarmDrivenContextIsRefused) {
  expect_in_child([] {
    ltmctx first{}, second{};
    CHILD_CHECK(ltmini(&first, 4, 0) == 0);
    CHILD_CHECK(ltmini(&second, 4, 0) == LTM_OSERR);
    CHILD_CHECK(second.ltmpoctx_ltmctx == nullptr);
    CHILD_CHECK(sltmst == &first);
    ltm* t = nullptr;
    CHILD_CHECK(ltmntm(&first, expired, nullptr, 3, &t) == 0);
    CHILD_CHECK(ltmstm(&first, t, 1) == 0);
    CHILD_CHECK(wait_for([] { return g_log.n >= 1; }, kAlarmWait));
    CHILD_CHECK((g_log.seen() == std::vector<int>{3}));
    // A polled context is no rival.
    CHILD_CHECK(ltmini(&second, 4, LTMPOOL_POLLED) == 0);
    CHILD_CHECK(ltmdei(&second) == 0 && sltmst == &first);
    // Once the first is gone, another may have the alarm.
    CHILD_CHECK(ltmdei(&first) == 0 && sltmst == nullptr);
    CHILD_CHECK(ltmini(&second, 4, 0) == 0 && sltmst == &second);
  });
}

// A timer whose alarm cannot be set is not left queued.
TEST(Timers, FailedStartLeavesTheTimerStopped) {
  expect_in_child([] {
    ltmctx ctx{};
    ltm* t = nullptr;
    CHILD_CHECK(ltmntm(&ctx, expired, nullptr, 0, &t) == 0);
    sltmosr* osr = ctx.ltmpoctx_ltmctx->osr_ltmpoctx;
    // With the hold already counted, only the alarm asks the registry,
    // which no longer knows the handler.
    osr->hold_sltmosr = 1;
    slerc err;
    CHILD_CHECK(sslssunreghdlr(&err, SIGALRM, osr->hid_sltmosr) == 0);
    CHILD_CHECK(ltmstm(&ctx, t, 5) == LTM_OSERR);
    CHILD_CHECK(!(t->flags_ltm & LTM_STARTED));
    CHILD_CHECK(ctx.ltmpoctx_ltmctx->first_ltmpoctx->queue_ltmpool == nullptr);
    CHILD_CHECK(ltmftm(&ctx, t) == 0);
    // Without the count the hold itself is refused, before any change.
    osr->hold_sltmosr = 0;
    CHILD_CHECK(ltmntm(&ctx, expired, nullptr, 0, &t) == LTM_OSERR);
  });
}

// Another layer's SIGALRM handler drives the timers by calling sltmdf; a
// drive that comes while timer interrupts are held waits for the release.
void foreign_alarm(int) { sltmdf(); }

TEST(Timers, DrivenByAForeignAlarmHandler) {
  expect_in_child([] {
    ltmctx ctx{};
    CHILD_CHECK(ltmini(&ctx, 4, 0) == 0);
    CHILD_CHECK(sslcsig(SIGALRM, foreign_alarm) == sslsstehdlr);
    ltm *a, *b;
    CHILD_CHECK(ltmntm(&ctx, expired, nullptr, 1, &a) == 0);
    CHILD_CHECK(ltmntm(&ctx, expired, nullptr, 2, &b) == 0);
    // a is due before b, started first; the clock moves past both.
    clock_at(0);
    CHILD_CHECK(ltmstm(&ctx, b, 20) == 0);
    CHILD_CHECK(ltmstm(&ctx, a, 4) == 0);
    clock_at(30);
    CHILD_CHECK(wait_for([] { return g_log.n >= 2; }, kAlarmWait));
    CHILD_CHECK((g_log.seen() == std::vector<int>{1, 2}));

    // Held: the foreign handler's drive is kept for the release.
    sltmosr* osr = ctx.ltmpoctx_ltmctx->osr_ltmpoctx;
    slerc err;
    CHILD_CHECK(ltmstm(&ctx, a, 0) == 0);
    CHILD_CHECK(sltmti(&err, &ctx, osr, 0) == 0);
    CHILD_CHECK(sltmti(&err, &ctx, osr, 0) == 0);  // nested
    raise(SIGALRM);
    CHILD_CHECK(g_log.n == 2);
    CHILD_CHECK(sltmti(&err, &ctx, osr, 1) == 0);
    CHILD_CHECK(g_log.n == 2);
    CHILD_CHECK(sltmti(&err, &ctx, osr, 1) == 0);  // outermost release drives
    CHILD_CHECK((g_log.seen() == std::vector<int>{1, 2, 1}));
  });
}

TEST(Timers, ClockStartsAtZero) {
  expect_in_child([] {
    slerc err;
    // The reading is hundredths of a second since the first: bounded by
    // the real time that passed around it, however long that was.
    struct timespec before, after;
    clock_gettime(CLOCK_REALTIME, &before);
    const uint32_t first = sltmgcs(&err);
    CHILD_CHECK(first == 0 && err.slercoer == 0);
    pause_ms(30);
    const uint32_t later = sltmgcs(&err);
    clock_gettime(CLOCK_REALTIME, &after);
    const int64_t spent_ms = (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
    CHILD_CHECK(later >= 2 && later <= static_cast<uint64_t>(spent_ms / 10 + 1));
  });
}

}  // namespace
