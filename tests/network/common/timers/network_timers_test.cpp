// Network timers: the driver runs what is due, in expiry order, and re-arms
// for the rest; the alarm service arms the real-time interval timer, keeps
// SIGALRM out of critical sections and drives the lists (and the core
// timers) from the real signal. Every test runs in a child process and
// waits at most two seconds for a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/time.h>

#include <vector>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "core/signals/signal_test_support.h"
#include "core/timers/timers.h"
#include "network/common/errors/error_stack.h"
#include "network/common/timers/network_timers.h"

namespace {

using sigtest::itimer_armed;
using sigtest::order_log;
using sigtest::pause_ms;
using sigtest::wait_for;

order_log g_log;

// The callback of every test timer: its context is its tag.
void record(nlstdgd *, void *fctx, nltm *, uint32_t, uint32_t) {
  g_log.add(static_cast<int>(reinterpret_cast<intptr_t>(fctx)));
}

nltm make_timer(int tag) {
  nltm t;
  memset(&t, 0, sizeof t);
  t.func_nltm = record;
  t.fctx_nltm = reinterpret_cast<void *>(static_cast<intptr_t>(tag));
  return t;
}

nlstdgd *global_with_error_stack() {
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  CHILD_CHECK(nlerinit(nullptr, &gd->nlsgdnsc, nullptr, nullptr) == 0);
  return gd;
}

nltmlst *first_list(nlstdgd *gd) { return static_cast<nltmctx *>(gd->nlsgdnltm)->first_nltmctx; }

bool sigalrm_blocked() {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, SIGALRM) == 1;
}

TEST(NetworkTimers, DueTimerRunsAtOnceAndTheNextDelayIsNeverZero) {
  expect_in_child([] {
    nlstdgd *gd = global_with_error_stack();
    // Polled: the list never arms the system timer.
    CHILD_CHECK(nltmini(gd, 10, NLTMLST_NOARM) == 0);
    CHILD_CHECK(static_cast<nltmctx *>(gd->nlsgdnltm)->state_nltmctx == nullptr);
    nltmlst *list = first_list(gd);
    nltm due = make_timer(1), soon = make_timer(2), later = make_timer(3);
    CHILD_CHECK(nltmins(gd, list, &later, 60) == 0);
    CHILD_CHECK(nltmins(gd, list, &soon, 1) == 0);
    CHILD_CHECK(nltmins(gd, list, &due, 0) == 0);
    uint32_t next = 99, count = 99;
    CHILD_CHECK(nltmdvp(gd, list, &next, &count) == 0);
    CHILD_CHECK(count >= 1 && g_log.n >= 1 && g_log.tags[0] == 1);
    CHILD_CHECK((due.flags_nltm & NLTM_LINKED) == 0);
    // Until the list is empty every drive leaves a delay of at least 1.
    for (int rounds = 0; list->head_nltmlst != nullptr && rounds < 1000; ++rounds) {
      CHILD_CHECK(next >= 1 && next <= 60);
      pause_ms(5);
      CHILD_CHECK(nltmdvp(gd, list, &next, &count) == 0);
    }
    CHILD_CHECK(list->head_nltmlst == nullptr);
    CHILD_CHECK(next == 0);
    CHILD_CHECK((g_log.seen() == std::vector<int>{1, 2, 3}));
    CHILD_CHECK(!itimer_armed());
    CHILD_CHECK(nltmdvp(gd, list, &next, &count) == 0 && next == 0 && count == 0);
  });
}

TEST(NetworkTimers, InsertionKeepsExpiryOrderAndUnlinkingRelinks) {
  expect_in_child([] {
    nlstdgd *gd = global_with_error_stack();
    CHILD_CHECK(nltmini(gd, 10, NLTMLST_NOARM) == 0);
    nltmlst *list = first_list(gd);
    nltm a = make_timer(1), b = make_timer(2), c = make_timer(3), d = make_timer(4);
    CHILD_CHECK(nltmins(gd, list, &a, 300) == 0);
    CHILD_CHECK(nltmins(gd, list, &b, 100) == 0);
    CHILD_CHECK(nltmins(gd, list, &c, 200) == 0);
    CHILD_CHECK(nltmins(gd, list, &d, 100) == 0);  // equal expiry: after b
    std::vector<nltm *> order;
    for (nltm *t = list->head_nltmlst; t != nullptr; t = t->nxt_nltm) {
      CHILD_CHECK(t->nxt_nltm == nullptr || t->nxt_nltm->prv_nltm == t);
      order.push_back(t);
    }
    CHILD_CHECK((order == std::vector<nltm *>{&b, &d, &c, &a}));
    // Head, middle and tail come out; the neighbours close up.
    nltmrml(list, &b);
    nltmrml(list, &c);
    nltmrml(list, &a);
    CHILD_CHECK(list->head_nltmlst == &d && d.prv_nltm == nullptr && d.nxt_nltm == nullptr);
    CHILD_CHECK((b.flags_nltm & NLTM_LINKED) == 0 && (d.flags_nltm & NLTM_LINKED) != 0);
    // A linked timer inserted again moves instead of appearing twice.
    CHILD_CHECK(nltmins(gd, list, &a, 50) == 0);
    CHILD_CHECK(nltmins(gd, list, &d, 400) == 0);
    CHILD_CHECK(list->head_nltmlst == &a && a.nxt_nltm == &d && d.nxt_nltm == nullptr);
  });
}

TEST(NetworkTimers, MissingContextIsRecordedAndNewListsAppend) {
  expect_in_child([] {
    nlstdgd *gd = global_with_error_stack();
    nltmlst stray;
    memset(&stray, 0, sizeof stray);
    uint32_t next = 7, count = 7;
    CHILD_CHECK(nltmdvp(gd, &stray, &next, &count) == NLTM_NOCONTEXT);
    CHILD_CHECK(next == 0 && count == 0);
    CHILD_CHECK(gd->nlsgdnsc->nlercxcd == 1);
    CHILD_CHECK(gd->nlsgdnsc->nlercxcs[0].nlercemfi == 1);
    CHILD_CHECK(gd->nlsgdnsc->nlercxcs[0].nlerceoer == NLTM_NOCONTEXT);
    // A new list on a global without timers creates them first.
    CHILD_CHECK(nltmini(gd, 5, NLTMLST_NOARM) == 0);
    nltmlst *extra = nullptr;
    CHILD_CHECK(nltmnpl(gd, 7, &extra) == 0 && extra != nullptr);
    auto *ctx = static_cast<nltmctx *>(gd->nlsgdnltm);
    CHILD_CHECK(ctx->first_nltmctx->group_nltmlst == 5);
    CHILD_CHECK(ctx->first_nltmctx->next_nltmlst == extra && ctx->last_nltmctx == extra);
    CHILD_CHECK(extra->group_nltmlst == 7 && extra->head_nltmlst == nullptr);
    // A second start changes nothing.
    CHILD_CHECK(nltmini(gd, 9, 0) == 0 && gd->nlsgdnltm == ctx);
    CHILD_CHECK(ctx->first_nltmctx->group_nltmlst == 5 && ctx->state_nltmctx == nullptr);
  });
}

TEST(NetworkTimers, ExhaustedMemoryLeavesNoHalfStartedTimers) {
  expect_in_child([] {
    nlstdgd *gd = global_with_error_stack();
    // The context, its list, then the alarm service's state.
    for (uint32_t n = 1; n <= 3; ++n) {
      slallocfailnth(n);
      CHILD_CHECK(nltmini(gd, 10, 0) == NLTM_NOMEM);
      slallocfailnth(0);
      CHILD_CHECK(gd->nlsgdnltm == nullptr);
      CHILD_CHECK(snltmena() == 0);
      struct sigaction now;
      sigaction(SIGALRM, nullptr, &now);
      CHILD_CHECK(now.sa_handler == SIG_DFL);
    }
    CHILD_CHECK(gd->nlsgdnsc->nlercxcd == 3);
    CHILD_CHECK(gd->nlsgdnsc->nlercxcs[2].nlerceoer == NLTM_NOMEM);
    CHILD_CHECK(nltmini(gd, 10, 0) == 0 && snltmena() == 1);
  });
}

TEST(NetworkTimers, AlarmArmsSecondsAndMicrosecondsOnceAndZeroCancels) {
  expect_in_child([] {
    signal(SIGALRM, SIG_IGN);
    slerc err;
    CHILD_CHECK(snltmarm(&err, nullptr, nullptr, 250) == 0);
    struct itimerval it;
    getitimer(ITIMER_REAL, &it);
    CHILD_CHECK(it.it_value.tv_sec == 2);
    CHILD_CHECK(it.it_value.tv_usec > 400000 && it.it_value.tv_usec <= 500000);
    CHILD_CHECK(it.it_interval.tv_sec == 0 && it.it_interval.tv_usec == 0);
    CHILD_CHECK(snltmarm(&err, nullptr, nullptr, 0) == 0);
    CHILD_CHECK(!itimer_armed());
  });
}

TEST(NetworkTimers, TimersInsertedOutOfOrderFireInExpiryOrderFromSigalrm) {
  expect_in_child([] {
    nlstdgd *gd = global_with_error_stack();
    CHILD_CHECK(nltmini(gd, 10, 0) == 0);
    CHILD_CHECK(snltmena() == 1 && snltmst == gd);
    struct sigaction now;
    sigaction(SIGALRM, nullptr, &now);
    CHILD_CHECK(now.sa_handler == snltmdf);
    nltmlst *list = first_list(gd);
    // Gaps of 120 ms, so that a loaded machine can't reorder the settings.
    nltm a = make_timer(1), b = make_timer(2), c = make_timer(3);
    CHILD_CHECK(nltmins(gd, list, &a, 36) == 0);
    CHILD_CHECK(nltmins(gd, list, &b, 12) == 0);
    CHILD_CHECK(nltmins(gd, list, &c, 24) == 0);
    CHILD_CHECK(itimer_armed());
    CHILD_CHECK(wait_for([] { return g_log.n >= 3; }));
    CHILD_CHECK((g_log.seen() == std::vector<int>{2, 3, 1}));
    CHILD_CHECK(list->head_nltmlst == nullptr);
    CHILD_CHECK(!itimer_armed());
    CHILD_CHECK(!sigalrm_blocked());
  });
}

TEST(NetworkTimers, CriticalSectionHoldsTheAlarmUntilTheOutermostLeave) {
  expect_in_child([] {
    nlstdgd *gd = global_with_error_stack();
    CHILD_CHECK(nltmini(gd, 10, 0) == 0);
    snltmss *state = static_cast<nltmctx *>(gd->nlsgdnltm)->state_nltmctx;
    nltm t = make_timer(1);
    slerc err;
    CHILD_CHECK(snltmti(&err, nullptr, state, 0) == 0);
    CHILD_CHECK(snltmti(&err, nullptr, state, 0) == 0);
    CHILD_CHECK(sigalrm_blocked() && state->depth_snltmss == 2);
    CHILD_CHECK(nltmins(gd, first_list(gd), &t, 1) == 0);
    pause_ms(60);
    CHILD_CHECK(g_log.n == 0);
    CHILD_CHECK(snltmti(&err, nullptr, state, 1) == 0);
    pause_ms(20);
    CHILD_CHECK(g_log.n == 0 && sigalrm_blocked());
    // The outermost leave lets the pending alarm in.
    CHILD_CHECK(snltmti(&err, nullptr, state, 1) == 0);
    CHILD_CHECK(wait_for([] { return g_log.n >= 1; }));
    CHILD_CHECK(!sigalrm_blocked() && state->depth_snltmss == 0);
    // A leave without an entry changes nothing.
    CHILD_CHECK(snltmti(&err, nullptr, state, 1) == 0 && state->depth_snltmss == 0);
  });
}

ltmctx g_core;
volatile sig_atomic_t g_core_ran = 0;

void core_expired(ltmctx *, void *, ltm *, uint32_t, uint32_t) { g_core_ran = 1; }

TEST(NetworkTimers, AlarmHandlerAlsoDrivesTheCoreTimers) {
  expect_in_child([] {
    nlstdgd *gd = global_with_error_stack();
    // Core timers that nothing else drives: their polled default pool.
    CHILD_CHECK(ltmini(&g_core, 4, LTMPOOL_POLLED) == 0);
    sltmst = &g_core;
    gd->ltmctx_nlstdgd = &g_core;
    ltm *core = nullptr;
    CHILD_CHECK(ltmntm(&g_core, core_expired, nullptr, 0, &core) == 0);
    CHILD_CHECK(ltmstm(&g_core, core, 1) == 0);
    CHILD_CHECK(!itimer_armed());
    CHILD_CHECK(nltmini(gd, 10, 0) == 0);
    nltm t = make_timer(1);
    CHILD_CHECK(nltmins(gd, first_list(gd), &t, 3) == 0);
    CHILD_CHECK(wait_for([] { return g_log.n >= 1 && g_core_ran; }));
  });
}

TEST(NetworkTimers, EndingTheServiceCancelsThePendingAlarm) {
  expect_in_child([] {
    nlstdgd *gd = global_with_error_stack();
    slerc err;
    snltmss *state = nullptr;
    CHILD_CHECK(snltmini(&err, gd, &state) == 0 && state != nullptr);
    CHILD_CHECK(snltmarm(&err, gd, nullptr, 2) == 0);
    CHILD_CHECK(snltmdei(&err, nullptr, state) == 0);
    CHILD_CHECK(snltmena() == 0);
    struct sigaction now;
    sigaction(SIGALRM, nullptr, &now);
    CHILD_CHECK(now.sa_handler == SIG_DFL);
    // The alarm would have ended the process with the default action.
    pause_ms(60);
    CHILD_CHECK(!itimer_armed());
  });
}

TEST(NetworkTimers, AlarmOnAGlobalWithoutTimersCreatesNone) {
  expect_in_child([] {
    nlstdgd *gd = global_with_error_stack();
    slerc err;
    snltmss *state = nullptr;
    CHILD_CHECK(snltmini(&err, gd, &state) == 0);
    // The handler runs in signal context and must not allocate a context.
    raise(SIGALRM);
    CHILD_CHECK(gd->nlsgdnltm == nullptr);
    CHILD_CHECK(snltmdei(&err, nullptr, state) == 0);
  });
}

}  // namespace
