// The alarm clock: alarms fire once, in order of expiry, may be moved and
// cancelled, die with their handler, and the SIGALRM path needs no memory.
// Every test runs in a child and waits at most two seconds for a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>

#include <vector>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "core/signals/signal_registry.h"
#include "core/signals/signal_test_support.h"

namespace {

using sigtest::itimer_armed;
using sigtest::order_log;
using sigtest::pause_ms;
using sigtest::wait_for;

order_log g_log;

template <int Tag>
void tagged(int32_t sig, void*) {
  if (sig == SIGALRM) g_log.add(Tag);
}

const sslssdly kNone = {0, 0};

sslssdly cs(uint32_t n) { return sslssdly{n / 100, (n % 100) * 10000}; }

TEST(AlarmClock, ShortAlarmFiresOnce) {
  expect_in_child([] {
    slerc err;
    const int32_t id = sslssreghdlr(&err, SIGALRM, tagged<1>, nullptr, 0);
    CHILD_CHECK(id == 0);
    // A delay below one centisecond is one centisecond, not a cancel.
    const sslssdly tiny = {0, 1};
    CHILD_CHECK(sslssalck(&err, id, &tiny) == 0);
    CHILD_CHECK(itimer_armed());
    CHILD_CHECK(wait_for([] { return g_log.n >= 1; }));
    pause_ms(30);
    CHILD_CHECK(g_log.n == 1);
    CHILD_CHECK(!itimer_armed());
  });
}

TEST(AlarmClock, AlarmsFireInOrderOfExpiry) {
  expect_in_child([] {
    slerc err;
    const int32_t a = sslssreghdlr(&err, SIGALRM, tagged<1>, nullptr, 0);
    const int32_t b = sslssreghdlr(&err, SIGALRM, tagged<2>, nullptr, 0);
    const int32_t c = sslssreghdlr(&err, SIGALRM, tagged<3>, nullptr, 0);
    CHILD_CHECK(a == 0 && b == 1 && c == 2);
    // Gaps of 120 ms, so that a loaded machine can't reorder the settings.
    const sslssdly da = cs(36), db = cs(12), dc = cs(24);
    CHILD_CHECK(sslssalck(&err, a, &da) == 0);
    CHILD_CHECK(sslssalck(&err, b, &db) == 0);
    CHILD_CHECK(sslssalck(&err, c, &dc) == 0);
    CHILD_CHECK(wait_for([] { return g_log.n >= 3; }));
    CHILD_CHECK((g_log.seen() == std::vector<int>{2, 3, 1}));
  });
}

TEST(AlarmClock, SettingAgainMovesTheAlarm) {
  expect_in_child([] {
    slerc err;
    const int32_t a = sslssreghdlr(&err, SIGALRM, tagged<1>, nullptr, 0);
    const int32_t b = sslssreghdlr(&err, SIGALRM, tagged<2>, nullptr, 0);
    const sslssdly soon = cs(10), later = cs(40), middle = cs(20);
    CHILD_CHECK(sslssalck(&err, a, &soon) == 0);
    CHILD_CHECK(sslssalck(&err, b, &middle) == 0);
    CHILD_CHECK(sslssalck(&err, a, &later) == 0);  // a has one alarm: moved, not added
    CHILD_CHECK(wait_for([] { return g_log.n >= 2; }));
    pause_ms(30);
    CHILD_CHECK((g_log.seen() == std::vector<int>{2, 1}));
  });
}

TEST(AlarmClock, CancelledAlarmStaysSilent) {
  expect_in_child([] {
    slerc err;
    const int32_t a = sslssreghdlr(&err, SIGALRM, tagged<1>, nullptr, 0);
    const int32_t b = sslssreghdlr(&err, SIGALRM, tagged<2>, nullptr, 0);
    const sslssdly first = cs(3), second = cs(5);
    CHILD_CHECK(sslssalck(&err, a, &first) == 0);
    CHILD_CHECK(sslssalck(&err, b, &second) == 0);
    CHILD_CHECK(sslssalck(&err, a, &kNone) == 0);  // the first goes: re-armed for b
    CHILD_CHECK(itimer_armed());
    CHILD_CHECK(wait_for([] { return g_log.n >= 1; }));
    CHILD_CHECK((g_log.seen() == std::vector<int>{2}));
    CHILD_CHECK(sslssalck(&err, b, &second) == 0);
    CHILD_CHECK(sslssalck(&err, b, &kNone) == 0);  // queue empty: timer disarmed
    CHILD_CHECK(!itimer_armed());
    pause_ms(80);
    CHILD_CHECK(g_log.n == 1);
  });
}

TEST(AlarmClock, Refusals) {
  expect_in_child([] {
    slerc err;
    const sslssdly d = cs(5);
    // Before any registration.
    CHILD_CHECK(sslssalck(&err, 0, &d) == -1 && err.slercoer == SLERC_SIG_NO_ID);
    CHILD_CHECK(sslssalck(&err, 0, &kNone) == 0);
    CHILD_CHECK(sslssreghdlr(&err, SIGALRM, tagged<1>, nullptr, 0) == 0);
    CHILD_CHECK(sslssalck(&err, 4, &d) == -1 && err.slercoer == SLERC_SIG_NO_ID);
    CHILD_CHECK(!itimer_armed());
  });
}

// Removing a handler takes its alarm with it: it must not fire for a
// handler that is gone.
TEST(AlarmClock, AlarmDiesWithItsHandler) {
  expect_in_child([] {
    slerc err;
    const int32_t a = sslssreghdlr(&err, SIGALRM, tagged<1>, nullptr, 0);
    const int32_t b = sslssreghdlr(&err, SIGALRM, tagged<2>, nullptr, 0);
    const sslssdly d = cs(2);
    CHILD_CHECK(sslssalck(&err, a, &d) == 0);
    CHILD_CHECK(sslssunreghdlr(&err, SIGALRM, a) == 0);
    CHILD_CHECK(!itimer_armed());
    pause_ms(50);
    CHILD_CHECK(g_log.n == 0);
    // The other handler's alarms still work.
    CHILD_CHECK(sslssalck(&err, b, &d) == 0);
    CHILD_CHECK(wait_for([] { return g_log.n >= 1; }));
    CHILD_CHECK((g_log.seen() == std::vector<int>{2}));
  });
}

TEST(AlarmClock, HeldHandlerGetsItsAlarmOnRelease) {
  expect_in_child([] {
    slerc err;
    const int32_t a = sslssreghdlr(&err, SIGALRM, tagged<1>, nullptr, 0);
    const sslssdly d = cs(1);
    CHILD_CHECK(sslssmodhdlr(&err, SIGALRM, a, SSLSS_HOLD) == 0);
    CHILD_CHECK(sslssalck(&err, a, &d) == 0);
    pause_ms(50);
    CHILD_CHECK(g_log.n == 0);
    CHILD_CHECK(sslssmodhdlr(&err, SIGALRM, a, SSLSS_RELEASE) == 0);
    CHILD_CHECK(g_log.n == 1);
  });
}

// A handler that sets its own alarm again from signal context, three
// times, while every allocation through the operating-system allocator is
// made to fail: the SIGALRM path must not need one.
int g_rounds = 0;
int32_t g_self_id = -1;

void rearm(int32_t, void*) {
  g_log.add(++g_rounds);
  if (g_rounds < 3) {
    const sslssdly d = {0, 10000};
    slerc err;
    if (sslssalck(&err, g_self_id, &d) != 0) g_log.add(-err.slercoer);
  }
}

TEST(AlarmClock, SignalPathNeedsNoMemory) {
  expect_in_child([] {
    slerc err;
    CHILD_CHECK(sslssreghdlr(&err, SIGALRM, tagged<9>, nullptr, 0) == 0);
    g_self_id = sslssreghdlr(&err, SIGALRM, rearm, nullptr, 0);
    CHILD_CHECK(g_self_id == 1);
    // Both alarms in flight, then every allocation from here on fails.
    const sslssdly d = cs(1), other = cs(2);
    CHILD_CHECK(sslssalck(&err, g_self_id, &d) == 0);
    CHILD_CHECK(sslssalck(&err, 0, &other) == 0);
    slallocfailnth(1);
    CHILD_CHECK(wait_for([] { return g_rounds >= 3 && g_log.n >= 4; }));
    const std::vector<int> seen = g_log.seen();
    CHILD_CHECK(seen.size() == 4);
    for (int v : seen) CHILD_CHECK(v > 0);
    CHILD_CHECK(!itimer_armed());
    // The armed failure was never taken: the next allocation fails.
    CHILD_CHECK(slalloc(1) == nullptr);
  });
}

}  // namespace
