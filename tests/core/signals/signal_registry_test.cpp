// The signal-handler registry: order of dispatch, primary and exclusive
// handlers, refusals, disable/enable, hold/release and what the registry
// puts back when the last handler goes. Every test runs in a child.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/child_check.h"
#include "core/signals/signal_registry.h"
#include "core/signals/signal_test_support.h"

namespace {

using sigtest::order_log;

// Checks the signal registry by raising signals and comparing the order in which tagged handlers
// wrote to g_order. Registration puts sslsshandler in force for the signal, and it runs the
// registered handlers; modifying or removing them changes what it calls, and current_handler shows
// what the system itself has in force. Raise returns only after the handlers have run, so no test
// has to wait. State builds up within a test: expected ids count registrations per signal from 0,
// and expected sequences hold all earlier deliveries unless g_order.n is reset.
order_log g_order;

// Distinct handler functions (the registry refuses one function twice).
template <int Tag>
void logged(int32_t sig, void*) {
  g_order.add(Tag);
  (void)sig;
}

// The values 100 and 200 lie outside the tags given to logged, so a sequence shows whether a
// displaced handler ran.
void plain_previous(int) { g_order.add(100); }

void info_previous(int, siginfo_t*, void*) { g_order.add(200); }

sslsigfn current_handler(int sig) {
  // A null new action makes sigaction report the disposition without changing it.
  struct sigaction a;
  sigaction(sig, nullptr, &a);
  return a.sa_handler;
}

TEST(SignalRegistry, HandlersRunNewestFirst) {
  expect_in_child([] {
    slerc err;
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<1>, nullptr, 0) == 0);
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<2>, nullptr, 0) == 1);
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<3>, nullptr, 0) == 2);
    CHILD_CHECK(current_handler(SIGUSR1) == sslsshandler);
    raise(SIGUSR1);
    CHILD_CHECK((g_order.seen() == std::vector<int>{3, 2, 1}));
    // Ids are never reused: removing one and adding another gives 3.
    CHILD_CHECK(sslssunreghdlr(&err, SIGUSR1, 1) == 0);
    // Id 1 was logged<2>. The newcomer runs first, which gives 4, 3, 1 on the next raise.
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<4>, nullptr, 0) == 3);
    // Resetting the count makes seen() show the next raise alone.
    g_order.n = 0;
    raise(SIGUSR1);
    CHILD_CHECK((g_order.seen() == std::vector<int>{4, 3, 1}));
  });
}

TEST(SignalRegistry, PrimaryHandlerRunsLast) {
  expect_in_child([] {
    slerc err;
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<1>, nullptr, 0) == 0);
    // The primary is registered second, so plain newest-first order would be 3, 2, 1. Its flag
    // moves it to the end, giving 3, 1, 2.
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<2>, nullptr, SSLSS_PRIMARY) == 1);
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<3>, nullptr, 0) == 2);
    raise(SIGUSR1);
    CHILD_CHECK((g_order.seen() == std::vector<int>{3, 1, 2}));
    // With the primary gone, a new one may come.
    CHILD_CHECK(sslssunreghdlr(&err, SIGUSR1, 1) == 0);
    // This would be refused with SLERC_SIG_PRIMARY if the removed handler still counted as the
    // primary.
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<4>, nullptr, SSLSS_PRIMARY) == 3);
  });
}

TEST(SignalRegistry, RefusalsAndTheirRecords) {
  expect_in_child([] {
    slerc err;
    // These two registrations set up the table: SIGUSR1 has a primary and SIGUSR2 an exclusive
    // handler. One function may serve two signals; it is refused only when repeated on the same
    // one.
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<1>, nullptr, SSLSS_PRIMARY) == 0);
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR2, logged<1>, nullptr, SSLSS_EXCLUSIVE) == 0);
    const uint64_t fn2 = reinterpret_cast<uintptr_t>(&logged<2>);
    struct Case {
      const char* what;
      int32_t sig;
      sslssfn fn;
      uint32_t flags;
      int32_t number;
      // Word 0 is the signal. Word 1 is the highest valid signal, 31, when the number is out of
      // range, and otherwise the low 32 bits of the function's address.
      uint32_t word0, word1;
    } cases[] = {
        {"signal 0", 0, logged<2>, 0, SLERC_SIG_BAD, 0, 31},
        {"signal 32", 32, logged<2>, 0, SLERC_SIG_BAD, 32, 31},
        {"held exclusively", SIGUSR2, logged<2>, 0, SLERC_SIG_EXCLUSIVE, SIGUSR2, uint32_t(fn2)},
        {"exclusive over others", SIGUSR1, logged<2>, SSLSS_EXCLUSIVE, SLERC_SIG_IN_USE, SIGUSR1, uint32_t(fn2)},
        {"second primary", SIGUSR1, logged<2>, SSLSS_PRIMARY, SLERC_SIG_PRIMARY, SIGUSR1, uint32_t(fn2)},
        {"same function", SIGUSR1, logged<1>, 0, SLERC_SIG_TWICE, SIGUSR1,
         uint32_t(reinterpret_cast<uintptr_t>(&logged<1>))},
    };
    for (const Case& c : cases) {
      // The filler keeps a word the refusal failed to write from passing, which matters most for
      // signal 0, where word 0 is expected to be zero. The last case leaves its record in err for
      // the check after the loop.
      memset(&err, 0x5a, sizeof err);
      CHILD_CHECK_CASE(sslssreghdlr(&err, c.sig, c.fn, nullptr, c.flags) == -1, c.what);
      CHILD_CHECK_CASE(err.slercoer == c.number, c.what);
      CHILD_CHECK_CASE(err.slercose[0] == c.word0 && err.slercose[1] == c.word1, c.what);
    }
    // The function's high half rides in the third word.
    CHILD_CHECK(err.slercose[2] == uint32_t(reinterpret_cast<uintptr_t>(&logged<1>) >> 32));

    // Handler 0 exists on SIGUSR1, so the two operation cases fail for the operation alone. SIGHUP
    // is a valid signal without handlers, which counts as an unknown id and not as a bad signal.
    struct ModCase {
      const char* what;
      int32_t sig, id, op, number;
    } mods[] = {
        {"bad signal", 40, 0, SSLSS_HOLD, SLERC_SIG_BAD},
        {"unknown id", SIGUSR1, 7, SSLSS_HOLD, SLERC_SIG_NO_ID},
        {"no such operation", SIGUSR1, 0, 5, SLERC_SIG_OP},
        {"operation 0", SIGUSR1, 0, 0, SLERC_SIG_OP},
        {"unregistered signal", SIGHUP, 0, SSLSS_DISABLE, SLERC_SIG_NO_ID},
    };
    for (const ModCase& m : mods) {
      CHILD_CHECK_CASE(sslssmodhdlr(&err, m.sig, m.id, m.op) == -1, m.what);
      CHILD_CHECK_CASE(err.slercoer == m.number, m.what);
    }
    CHILD_CHECK(sslssunreghdlr(&err, -1, 0) == -1 && err.slercoer == SLERC_SIG_BAD);
    CHILD_CHECK(sslssunreghdlr(&err, SIGUSR1, 9) == -1 && err.slercoer == SLERC_SIG_NO_ID);
    // Success clears the record.
    memset(&err, 0x5a, sizeof err);
    // Enabling a handler that is already enabled succeeds.
    CHILD_CHECK(sslssmodhdlr(&err, SIGUSR1, 0, SSLSS_ENABLE) == 0 && err.slercoer == 0);
    // The exclusive flag goes with the handler that asked for it.
    CHILD_CHECK(sslssunreghdlr(&err, SIGUSR2, 0) == 0);
    // The id is 1 although the signal had no handlers left: numbering goes on after the last
    // removal.
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR2, logged<2>, nullptr, 0) == 1);
    // A second handler beside the first shows that the signal is shared again.
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR2, logged<3>, nullptr, 0) == 2);
  });
}

TEST(SignalRegistry, DisablingEveryHandlerIgnoresTheSignal) {
  expect_in_child([] {
    slerc err;
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<1>, nullptr, 0) == 0);
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<2>, nullptr, 0) == 1);
    CHILD_CHECK(sslssmodhdlr(&err, SIGUSR1, 1, SSLSS_DISABLE) == 0);
    // One enabled handler is enough to keep the dispatcher installed.
    CHILD_CHECK(current_handler(SIGUSR1) == sslsshandler);
    raise(SIGUSR1);
    CHILD_CHECK((g_order.seen() == std::vector<int>{1}));
    CHILD_CHECK(sslssmodhdlr(&err, SIGUSR1, 0, SSLSS_DISABLE) == 0);
    // With none enabled the system itself ignores the signal, so the dispatcher is not entered.
    // The default action would end the process.
    CHILD_CHECK(current_handler(SIGUSR1) == SSLSIG_IGN);
    raise(SIGUSR1);  // ignored: the child lives on
    CHILD_CHECK(g_order.n == 1);
    CHILD_CHECK(sslssmodhdlr(&err, SIGUSR1, 1, SSLSS_ENABLE) == 0);
    CHILD_CHECK(current_handler(SIGUSR1) == sslsshandler);
    raise(SIGUSR1);
    // Only handler 1 was enabled again, so just tag 2 is added. The raise made while the signal
    // was ignored is lost, not delivered late.
    CHILD_CHECK((g_order.seen() == std::vector<int>{1, 2}));
  });
}

TEST(SignalRegistry, HeldHandlerGetsOneDeliveryOnRelease) {
  expect_in_child([] {
    slerc err;
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<1>, nullptr, 0) == 0);
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<2>, nullptr, 0) == 1);
    CHILD_CHECK(sslssmodhdlr(&err, SIGUSR1, 0, SSLSS_HOLD) == 0);
    raise(SIGUSR1);
    raise(SIGUSR1);
    // Handler 0 is held, so each raise reaches only logged<2>.
    CHILD_CHECK((g_order.seen() == std::vector<int>{2, 2}));
    // The release itself runs the held handler before it returns, with no new raise. Two missed
    // signals become one call.
    CHILD_CHECK(sslssmodhdlr(&err, SIGUSR1, 0, SSLSS_RELEASE) == 0);
    CHILD_CHECK((g_order.seen() == std::vector<int>{2, 2, 1}));
    // Nothing remembered: a release delivers nothing.
    CHILD_CHECK(sslssmodhdlr(&err, SIGUSR1, 0, SSLSS_HOLD) == 0);
    CHILD_CHECK(sslssmodhdlr(&err, SIGUSR1, 0, SSLSS_RELEASE) == 0);
    // The earlier release used up what was remembered, and nothing was raised during this second
    // hold.
    CHILD_CHECK(g_order.n == 3);
  });
}

TEST(SignalRegistry, DisplacedHandlerIsCalledAfterTheOthers) {
  expect_in_child([] {
    // sslcsig returns the disposition it replaces, which also confirms that the signal started at
    // its default.
    CHILD_CHECK(sslcsig(SIGUSR1, plain_previous) == SSLSIG_DFL);
    slerc err;
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<1>, nullptr, 0) == 0);
    raise(SIGUSR1);
    // The displaced function is not registered and has no id, yet the dispatcher calls it once its
    // own handlers are done.
    CHILD_CHECK((g_order.seen() == std::vector<int>{1, 100}));
    CHILD_CHECK(current_handler(SIGUSR1) == sslsshandler);
  });
}

// What was in force before the registry took the signal over comes back
// with its last handler: a function, the default, or ignore.
TEST(SignalRegistry, LastRemovalRestoresThePriorDisposition) {
  expect_in_child([] {
    struct Case {
      const char* what;
      int sig;
      sslsigfn prior;
    } cases[] = {
        {"function", SIGUSR1, plain_previous},
        {"default", SIGUSR2, SSLSIG_DFL},
        {"ignore", SIGPIPE, SSLSIG_IGN},
    };
    for (const Case& c : cases) {
      sslcsig(c.sig, c.prior);
      slerc err;
      CHILD_CHECK_CASE(sslssreghdlr(&err, c.sig, logged<1>, nullptr, 0) == 0, c.what);
      CHILD_CHECK_CASE(sslssreghdlr(&err, c.sig, logged<2>, nullptr, 0) == 1, c.what);
      CHILD_CHECK_CASE(sslssunreghdlr(&err, c.sig, 0) == 0, c.what);
      // One handler is left, so the dispatcher must stay; the prior disposition returns only with
      // the next removal.
      CHILD_CHECK_CASE(current_handler(c.sig) == sslsshandler, c.what);
      CHILD_CHECK_CASE(sslssunreghdlr(&err, c.sig, 1) == 0, c.what);
      CHILD_CHECK_CASE(current_handler(c.sig) == c.prior, c.what);
    }
    // The ignore disposition stays in force after a later take-over too: an
    // earlier function is not brought back in its place.
    slerc err;
    // Ids 0 and 1 were used in the loop, so this is 2, and plain_previous is in force again at
    // this point.
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<1>, nullptr, 0) == 2);
    CHILD_CHECK(sslssunreghdlr(&err, SIGUSR1, 2) == 0);
    // The disposition is changed outside the registry while it holds no handler here. The next
    // take-over must remember this one and not plain_previous from the round before.
    sslcsig(SIGUSR1, SSLSIG_IGN);
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<1>, nullptr, 0) == 3);
    CHILD_CHECK(sslssunreghdlr(&err, SIGUSR1, 3) == 0);
    CHILD_CHECK(current_handler(SIGUSR1) == SSLSIG_IGN);
  });
}

// A three-argument handler comes back whole, flags included, and is not
// called without the information it expects.
TEST(SignalRegistry, ThreeArgumentHandlerIsPutBackWhole) {
  expect_in_child([] {
    // sigaction is called directly because sslcsig takes only one-argument functions and could not
    // install this handler.
    struct sigaction a;
    memset(&a, 0, sizeof a);
    a.sa_sigaction = info_previous;
    a.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&a.sa_mask);
    CHILD_CHECK(sigaction(SIGUSR1, &a, nullptr) == 0);
    slerc err;
    CHILD_CHECK(sslssreghdlr(&err, SIGUSR1, logged<1>, nullptr, 0) == 0);
    raise(SIGUSR1);
    // There is no 200 here, unlike the one-argument handler, which the dispatcher does call.
    CHILD_CHECK((g_order.seen() == std::vector<int>{1}));
    CHILD_CHECK(sslssunreghdlr(&err, SIGUSR1, 0) == 0);
    struct sigaction back;
    sigaction(SIGUSR1, nullptr, &back);
    CHILD_CHECK(back.sa_sigaction == info_previous);
    // Only the two flags set above are compared, since the system may report others besides.
    CHILD_CHECK((back.sa_flags & (SA_SIGINFO | SA_ONSTACK)) == (SA_SIGINFO | SA_ONSTACK));
    raise(SIGUSR1);
    // After the removal the system calls info_previous directly, with its siginfo, and logged<1>
    // stays out.
    CHILD_CHECK((g_order.seen() == std::vector<int>{1, 200}));
  });
}

TEST(SignalRegistry, InstallBlocksAllButTheFaults) {
  expect_in_child([] {
    CHILD_CHECK(sslcsig(SIGUSR1, plain_previous) == SSLSIG_DFL);
    CHILD_CHECK(sslcsig(SIGUSR1, SSLSIG_IGN) == plain_previous);
    CHILD_CHECK(sslcsig(SIGUSR1, SSLSIG_DFL) == SSLSIG_IGN);
    // SIGKILL can't be caught, so the install fails and is reported as SSLSIG_ERR.
    CHILD_CHECK(sslcsig(SIGKILL, plain_previous) == SSLSIG_ERR);
    sslcsig(SIGUSR1, plain_previous);
    struct sigaction a;
    sigaction(SIGUSR1, nullptr, &a);
    // SA_RESTART lets many interrupted system calls resume instead of failing with EINTR.
    CHILD_CHECK(a.sa_flags & SA_RESTART);
    // These must stay deliverable while a handler runs: a fault raised by the processor while its
    // signal is blocked leaves the process with undefined behaviour, in practice its end.
    const int open[] = {SIGILL, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ, SIGABRT};
    for (int s : open) CHILD_CHECK(!sigismember(&a.sa_mask, s));
    // These wait until the handler returns, so they can't interrupt it halfway.
    const int blocked[] = {SIGHUP, SIGINT, SIGUSR2, SIGALRM, SIGTERM, SIGCHLD, SIGPIPE};
    for (int s : blocked) CHILD_CHECK(sigismember(&a.sa_mask, s));
  });
}

}  // namespace
