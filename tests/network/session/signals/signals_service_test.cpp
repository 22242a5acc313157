// The session layer's signal service. Signal dispositions are process-wide:
// every test runs in a child process of its own.
#include <signal.h>

#include <vector>

#include "network/session/signals/session_signals.h"
#include "network/session/timers/timers_fixture.h"

namespace {

// The event callbacks the handler made, by argument.
std::vector<void *> calls;
// Runs inside the signal handler. The list is filled in the forked children alone, so each child
// starts from the empty list it inherited, and the counts in one test don't carry into the next.
void on_event(void *arg) { calls.push_back(arg); }

// A second and third global handle on the caller's network global.
nsgbu *another(Caller *c) {
  // The handle hangs on the same c->gd as the caller's own. Caller::stop ends only c->gbu, so a
  // test that takes handles here ends them itself with nsgbltrm before it stops.
  nsgbu *gbu = nullptr;
  nsind ind{};
  ind.mxs_nsind = 4;
  CHILD_CHECK(nsgblini(c->gd, &gbu, &ind) != nullptr);
  return gbu;
}

// Installed and compared by address, never raised: it stands for a handler the application set
// before or after the service.
void own_handler(int) {}

// Runs in the test process itself, without a child: the set, hold and release calls get a kind or
// number that is turned away, so no disposition should change for the tests that follow. Kinds end
// at 3 here, and 33 and -1 lie outside the accepted signal numbers.
TEST(SessionSignals, KindsAndBadNumbers) {
  EXPECT_EQ(SIGIO, snssgsig(NSSG_SIGIO));
  EXPECT_EQ(SIGPIPE, snssgsig(NSSG_SIGPIPE));
  EXPECT_EQ(SIGURG, snssgsig(NSSG_SIGURG));
  EXPECT_EQ(0, snssgsig(0));
  EXPECT_EQ(0, snssgsig(4));
  EXPECT_EQ(NSSG_NOSIG, nssgset(0, 0));
  EXPECT_EQ(NSSG_NOSIG, nssgset(NSSG_SIGIO, 33));
  EXPECT_EQ(NSSG_NOSIG, nssgset(NSSG_SIGIO, -1));
  EXPECT_EQ(NSSG_HOLD, nssghld(0, 0));
  EXPECT_EQ(0, nssgrls(0, 0));
  EXPECT_EQ(-1, nssgicb(nullptr));
}

TEST(SessionSignals, HandlerCallsEveryHandleThatHasACallback) {
  const int body = in_child([] {
    Caller c;
    c.start();
    // This handle gets no callback, so the handler has to step over it; a call made for it would
    // show as a third entry in the list.
    nsgbu *quiet = another(&c);
    nsgbu *third = another(&c);
    int a = 0;
    int b = 0;
    c.gbu->nsgbuevf = on_event;
    c.gbu->nsgbueva = &a;
    third->nsgbuevf = on_event;
    third->nsgbueva = &b;
    // Only c.gbu is registered, yet the callback of third is expected too: the handler goes
    // through the handles of the network global, not just the one named here.
    CHILD_CHECK(nssgicb(c.gbu) == 0);
    CHILD_CHECK(nssgset(NSSG_SIGIO, 0) == 0);
    raise(SIGIO);
    CHILD_CHECK(calls.size() == 2);
    // The order in which handles are visited is not part of the contract, so both orders pass.
    CHILD_CHECK((calls[0] == &a && calls[1] == &b) || (calls[0] == &b && calls[1] == &a));
    // A second installation only counts: the handler runs once a signal.
    CHILD_CHECK(nssgset(NSSG_SIGIO, 0) == 0);
    // Names the signal by its number instead of its kind. It is the third installation of SIGIO,
    // and the next raise still adds just two calls, 2 + 2 = 4.
    CHILD_CHECK(nssgset(0, SIGIO) == 0);
    raise(SIGIO);
    CHILD_CHECK(calls.size() == 4);
    nsgbltrm(third);
    nsgbltrm(quiet);
    CHILD_CHECK(nssgign(NSSG_SIGIO, 0) == 0);
    c.stop();
  });
  EXPECT_EQ(0, body);
}

TEST(SessionSignals, SignalWhileHeldIsMadeAtTheRelease) {
  const int body = in_child([] {
    Caller c;
    c.start();
    c.gbu->nsgbuevf = on_event;
    CHILD_CHECK(nssgicb(c.gbu) == 0);
    CHILD_CHECK(nssgset(NSSG_SIGURG, 0) == 0);
    CHILD_CHECK(nssghld(NSSG_SIGURG, 0) == 0);
    // Holds don't nest. The second one succeeds without adding a level, so the single release
    // below is enough to let the signal through.
    CHILD_CHECK(nssghld(NSSG_SIGURG, 0) == 0);  // once in a row
    // Two signals during one hold leave a single pending mark: the release makes one call, not
    // two. The second release finds nothing pending and makes none.
    raise(SIGURG);
    raise(SIGURG);
    CHILD_CHECK(calls.empty());
    CHILD_CHECK(nssgrls(NSSG_SIGURG, 0) == 0);
    CHILD_CHECK(calls.size() == 1);
    CHILD_CHECK(nssgrls(NSSG_SIGURG, 0) == 0);
    CHILD_CHECK(calls.size() == 1);
    raise(SIGURG);
    CHILD_CHECK(calls.size() == 2);
    nssgign(NSSG_SIGURG, 0);
    c.stop();
  });
  EXPECT_EQ(0, body);
}

TEST(SessionSignals, HoldTakenBeforeInstallationCoversTheHandler) {
  const int body = in_child([] {
    Caller c;
    c.start();
    c.gbu->nsgbuevf = on_event;
    CHILD_CHECK(nssgicb(c.gbu) == 0);
    // Registration holds the signal, then installs the handler.
    CHILD_CHECK(nssghld(NSSG_SIGURG, 0) == 0);
    CHILD_CHECK(nssgset(NSSG_SIGURG, 0) == 0);
    raise(SIGURG);
    CHILD_CHECK(calls.empty());
    CHILD_CHECK(nssgrls(NSSG_SIGURG, 0) == 0);
    CHILD_CHECK(calls.size() == 1);
    nssgign(NSSG_SIGURG, 0);
    c.stop();
  });
  EXPECT_EQ(0, body);
}

TEST(SessionSignals, WithdrawnHandlerIsNotCalledAndCanComeBack) {
  const int body = in_child([] {
    Caller c;
    c.start();
    c.gbu->nsgbuevf = on_event;
    CHILD_CHECK(nssgicb(c.gbu) == 0);
    CHILD_CHECK(nssgset(NSSG_SIGURG, 0) == 0);
    CHILD_CHECK(nssgign(NSSG_SIGURG, 0) == 0);
    // The default action for SIGURG is to ignore it, so the child survives this raise although no
    // handler is in place.
    raise(SIGURG);
    CHILD_CHECK(calls.empty());
    CHILD_CHECK(snssggethdl(SIGURG) == reinterpret_cast<intptr_t>(SIG_DFL));
    CHILD_CHECK(nssgset(NSSG_SIGURG, 0) == 0);
    raise(SIGURG);
    CHILD_CHECK(calls.size() == 1);
    nssgign(NSSG_SIGURG, 0);
    c.stop();
  });
  EXPECT_EQ(0, body);
}

TEST(SessionSignals, WithdrawalIgnoresSigpipeButKeepsAnOwnHandler) {
  const int body = in_child([] {
    // No Caller is started: installing and withdrawing work without a network global or a handle.
    CHILD_CHECK(nssgset(NSSG_SIGPIPE, 0) == 0);
    CHILD_CHECK(snssggethdl(SIGPIPE) != reinterpret_cast<intptr_t>(SIG_DFL));
    CHILD_CHECK(nssgign(NSSG_SIGPIPE, 0) == 0);
    // SIGPIPE goes to SIG_IGN where SIGURG went back to SIG_DFL, because its default action would
    // end the process at the next write to a closed connection.
    CHILD_CHECK(snssggethdl(SIGPIPE) == reinterpret_cast<intptr_t>(SIG_IGN));
    signal(SIGPIPE, own_handler);
    CHILD_CHECK(nssgign(NSSG_SIGPIPE, 0) == 0);
    CHILD_CHECK(snssggethdl(SIGPIPE) == reinterpret_cast<intptr_t>(own_handler));
  });
  EXPECT_EQ(0, body);
}

TEST(SessionSignals, SignalAfterTheLastHandleEndedReachesNobody) {
  const int body = in_child([] {
    Caller c;
    c.start();
    c.gbu->nsgbuevf = on_event;
    CHILD_CHECK(nssgicb(c.gbu) == 0);
    CHILD_CHECK(nssgset(NSSG_SIGURG, 0) == 0);
    // The last handle's end frees the list of handles.
    nsgbltrm(c.gbu);
    // The handle is already gone, so c.stop(), which would end it once more, is not used; the
    // network global is stopped directly below. The handler is still installed when the signal
    // comes and must cope with having no handles.
    c.gbu = nullptr;
    raise(SIGURG);
    CHILD_CHECK(calls.empty());
    nlstdstp(c.gd);
  });
  EXPECT_EQ(0, body);
}

// Opening a connection over a transport that can raise SIGPIPE.
TEST_F(DeadConnection, OpenIgnoresSigpipeOnlyInPlaceOfTheDefault) {
  for (const bool own : {false, true}) {
    pid_t peer = listener(count_packets);
    const std::string address = fake.address();
    const int body = in_child([&] {
      // Set before the start, so that the open meets either the default or an application's
      // handler. Only the default may be replaced, by SIG_IGN.
      signal(SIGPIPE, own ? own_handler : SIG_DFL);
      Caller c;
      c.start();
      CHILD_CHECK(c.call(address, 0));
      const intptr_t expect = reinterpret_cast<intptr_t>(own ? own_handler : SIG_IGN);
      CHILD_CHECK(snssggethdl(SIGPIPE) == expect);
      nsclose(&c.cxd, 0, 0);
      c.stop();
    });
    EXPECT_EQ(0, body) << (own ? "own handler" : "default");
    // The listener's status is probes + 16 x data packets, so 0 also says that the connection
    // carried neither.
    EXPECT_EQ(0, reap(peer));
  }
}

}  // namespace
