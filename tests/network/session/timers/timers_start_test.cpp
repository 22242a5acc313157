// Starting and ending dead-connection detection: the expire-time
// parameters, the timer global, connections that never get a timer, and
// the broken-connection callback's setter.
#include "network/session/open/session_open.h"
#include "network/session/timers/timers_fixture.h"

namespace {

// Parameters are stored in the network global, so each case runs in its own child; otherwise the
// "10" of one case would still be there for a case that expects the parameter to be missing.
TEST(DeadConnectionStart, ExpireTimeParameters) {
  struct Case {
    const char *label;
    const char *general;   // "WIRLEX.EXPIRE_TIME", null: missing
    const char *tcp;       // "WIRLEX.tcp.EXPIRE_TIME", null: missing
    const char *protocol;  // asked for, null: none
    uint16_t expect;
  };
  // A value is looked up under the protocol's own key first, then under the general one. With
  // general "10" and tcp "3", asking for tcp gives 3, while ipc has no key of its own and gives
  // 10. Unusable text and negative numbers count as 0, and 70000 is cut to 65535, the largest
  // uint16_t.
  const Case cases[] = {
      {"missing", nullptr, nullptr, nullptr, 0},
      {"ten minutes", "10", nullptr, nullptr, 10},
      {"negative", "-3", nullptr, nullptr, 0},
      {"not a number", "soon", nullptr, nullptr, 0},
      {"beyond 16 bits is held at the largest", "70000", nullptr, nullptr, 65535},
      {"protocol's own value", "10", "3", "tcp", 3},
      {"protocol falls back to the general value", "10", nullptr, "tcp", 10},
      {"another protocol takes the general value", "10", "3", "ipc", 10},
      {"protocol without any value", nullptr, nullptr, "tcp", 0},
  };
  for (const Case &k : cases) {
    const int body = in_child([&] {
      Caller c;
      c.start();
      if (k.general != nullptr) c.param("WIRLEX.EXPIRE_TIME", k.general);
      if (k.tcp != nullptr) c.param("WIRLEX.tcp.EXPIRE_TIME", k.tcp);
      const uint16_t got = k.protocol != nullptr
                               ? nstimgp_GetexpiretimebyProtocol(c.gd, k.protocol)
                               : nstimgxt(c.gd);
      CHILD_CHECK_CASE(got == k.expect, k.label);
      c.stop();
    });
    EXPECT_EQ(0, body) << k.label;
  }
}

TEST(DeadConnectionStart, TimerGlobalLivesFromInitialisationToItsEnd) {
  const int body = in_child([] {
    Caller c;
    c.start();
    CHILD_CHECK(nstimena(c.gbu) == 0);
    // A null handle is refused before the real initialisation, so the success that follows also
    // shows that the refusal left nothing half set up.
    CHILD_CHECK(nstimini(nullptr, 0) == -1);
    CHILD_CHECK(nstimini(c.gbu, 0) == 0);
    CHILD_CHECK(nstimena(c.gbu) == 1 && c.gd->ltmctx_nlstdgd != nullptr);
    // Synchronous mode leaves SIGALRM alone.
    CHILD_CHECK(sltmena() == 0);
    const nstimgbl *tg = static_cast<const nstimgbl *>(c.gbu->nsgbuntm);
    CHILD_CHECK(snstimsane(const_cast<nstimgbl *>(tg)) == 1);
    // The standard start's date service is used, not started again.
    CHILD_CHECK(tg->nldai_nstimgbl == 0);
    // A second initialisation succeeds and keeps the same timer global. Making a new one would
    // lose the timers that hang on the first.
    CHILD_CHECK(nstimini(c.gbu, 0) == 0 && c.gbu->nsgbuntm == tg);
    CHILD_CHECK(nstimdei(c.gbu) == 0 && nstimena(c.gbu) == 0);
    // The timer service stays for the next handle.
    CHILD_CHECK(c.gd->ltmctx_nlstdgd != nullptr);
    c.stop();
    // Ending the handle's timer global left the timer service running; it is the stop of the
    // network global that takes it down.
    CHILD_CHECK(nlstdgbl.ltmctx_nlstdgd == nullptr);
  });
  EXPECT_EQ(0, body);
}

TEST(DeadConnectionStart, AsynchronousModeIsDrivenByTheAlarm) {
  const int body = in_child([] {
    Caller c;
    c.start();
    CHILD_CHECK(nstimini(c.gbu, 1) == 0);
    CHILD_CHECK(sltmena() == 1 && sltmst == c.gd->ltmctx_nlstdgd);
    // The test doesn't call nstimdei itself: stopping must switch the alarm off, or SIGALRM could
    // arrive for a timer context that no longer exists.
    c.stop();
    CHILD_CHECK(sltmena() == 0);
  });
  EXPECT_EQ(0, body);
}

TEST(DeadConnectionStart, RawAndHalfDuplexConnectionsGetNoTimer) {
  struct Case {
    const char *label;
    uint16_t lcl;
    uint16_t gbl;
    bool timer;
  };
  // The three rows differ only in the flags put into element 1 of nsctxlcl and nsctxgbl. The raw
  // row keeps the full-duplex flag, so the raw flag alone has to prevent the timer.
  const Case cases[] = {
      {"full duplex", 0, NSGBL_FDX, true},
      {"raw", NSLCL_RAW, NSGBL_FDX, false},
      {"half duplex", 0, NSGBL_HDX, false},
  };
  for (const Case &k : cases) {
    const int body = in_child([&] {
      Caller c;
      c.start();
      // No call is made in this test, so the timer global is started by hand. Without it the
      // full-duplex row would fail too, as the next test shows.
      CHILD_CHECK(nstimini(c.gbu, 0) == 0);
      nscxd cxd{};
      nsctx ctx{};
      nsres res{};
      cxd.nscxdgbd.nsgbdgbh = c.gbu;
      cxd.nscxdgbd.nsgbdnpd = c.gd;
      ctx.nsctxcxd = &cxd;
      ctx.nsctxres = &res;
      ctx.nsctxgbd = cxd.nscxdgbd;
      // A nonzero expire time in every row, so that a missing timer can't be put down to the time
      // being 0.
      ctx.nsctxexp = 10;
      ctx.nsctxlcl[1] = k.lcl;
      ctx.nsctxgbl[1] = k.gbl;
      CHILD_CHECK_CASE((nstimstart(c.gbu, &ctx) == 0) == k.timer, k.label);
      CHILD_CHECK_CASE((ctx.nsctxtim != nullptr) == k.timer, k.label);
      CHILD_CHECK_CASE(nstimarmed(c.gbu, &ctx) == (k.timer ? 1 : 0), k.label);
      // Clearing succeeds whether or not a timer was started, so the code that closes a connection
      // needn't ask first.
      CHILD_CHECK_CASE(nstimclear(c.gbu, &ctx) == 0 && ctx.nsctxtim == nullptr, k.label);
      CHILD_CHECK_CASE(nstimarmed(c.gbu, &ctx) == 0, k.label);
      c.stop();
    });
    EXPECT_EQ(0, body) << k.label;
  }
}

// Nothing here calls nstimini. The expire time is 10 and no raw flag is set, yet the start must
// return -1 and leave the connection's timer pointer null.
TEST(DeadConnectionStart, NoTimerWithoutTheTimerGlobal) {
  const int body = in_child([] {
    Caller c;
    c.start();
    nsctx ctx{};
    ctx.nsctxgbd.nsgbdgbh = c.gbu;
    ctx.nsctxgbd.nsgbdnpd = c.gd;
    ctx.nsctxexp = 10;
    CHILD_CHECK(nstimstart(c.gbu, &ctx) == -1 && ctx.nsctxtim == nullptr);
    CHILD_CHECK(nstimstart(nullptr, &ctx) == -1);
    c.stop();
  });
  EXPECT_EQ(0, body);
}

// Needs no child process, since the setter touches only the two local structures. The refused
// calls come first, so the null check after them proves that they stored nothing.
TEST(DeadConnectionStart, BrokenConnectionCallbackNeedsBothHandles) {
  nsgbu gbu{};
  nscxd cxd{};
  int arg = 0;
  auto fn = [](void *) {};
  EXPECT_EQ(-1, nstimsbf_SetBrokeFunction(nullptr, &cxd, fn, &arg));
  EXPECT_EQ(-1, nstimsbf_SetBrokeFunction(&gbu, nullptr, fn, &arg));
  EXPECT_EQ(nullptr, cxd.timerf_nscxd);
  EXPECT_EQ(0, nstimsbf_SetBrokeFunction(&gbu, &cxd, fn, &arg));
  EXPECT_EQ(static_cast<nstimerf>(fn), cxd.timerf_nscxd);
  EXPECT_EQ(&arg, cxd.timerarg_nscxd);
}

}  // namespace
