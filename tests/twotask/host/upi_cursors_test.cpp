// Server cursors against the stand-in server: open, soft close and reuse
// within a session, close with and without a cursor context, the entry
// checks and the guard, the call in progress and the replacement of a
// cursor's context. Every client runs in a child process under an alarm.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "testbed/standin/standin_fixture.h"
#include "callif/heaps/heaps.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/upi.h"
#include "twotask/host/upi_fixture.h"

namespace standintest {
namespace {

// Logged on to a bequeathed server of this level, without a language step.
bool logon(hstdef *h, const char *level) {
  setenv("TUMBIX_STANDIN", level, 1);
  unsetenv("NLS_LANG");
  return upilog(h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 0;
}

using UpiCursors = StandinSuite;

TEST_F(UpiCursors, ASoftClosedCursorIsReusedWithinItsSessionOnly) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(logon(a.h, "--level 4") && a.h->hstpro == 4, 1);
    int32_t c = 0;
    SI_CHECK(upiopn(a.h, &c, -1) == 0 && c == 1 && kpugc(a.h, 1) != nullptr, 2);
    SI_CHECK(upisfc(a.h, 1, 0) == 0 && kpugc(a.h, 1) == nullptr && ext(a.h)->hx1flst != nullptr, 3);
    // Open again: the same cursor, from the free list, with no round trip.
    a.h->hstoer.oerrcd = 77;
    c = 0;
    SI_CHECK(upiopn(a.h, &c, -1) == 0 && c == 1 && a.h->hstoer.oerrcd == 0, 4);
    kpucx *cx = kpugc(a.h, 1);
    SI_CHECK(cx != nullptr && (cx->kpucxflg & KPUCX_F_CLOSED) == 0 && ext(a.h)->hx1flst == nullptr, 5);
    // Soft-closed under another session stamp: left on the list, a new
    // cursor comes from the server.
    SI_CHECK(upisfc(a.h, 1, 0) == 0, 6);
    const sesdef mine = ext(a.h)->hx1ses;
    ext(a.h)->hx1ses = sesdef{99, 3};
    SI_CHECK(upiopn(a.h, &c, -1) == 0 && c == 2 && ext(a.h)->hx1flst != nullptr, 7);
    SI_CHECK(upicls(a.h, 2) == 0 && kpugc(a.h, 2) == nullptr, 8);
    ext(a.h)->hx1ses = mine;
    // A cursor without a context is closed at the server and gives 1001.
    SI_CHECK(upicls(a.h, 7) == 1001 && a.h->hstoer.oerrcd == 1001, 9);
    SI_CHECK(upisfc(a.h, 7, 0) == 1001, 10);
    SI_CHECK(upilof(a.h) == 0, 11);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 2, 8, 8, 9}), home->calls());
}

TEST_F(UpiCursors, ANewLogonOpensAtTheServerAgain) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(logon(a.h, "--level 4"), 1);
    int32_t c = 0;
    SI_CHECK(upiopn(a.h, &c, -1) == 0 && c == 1 && upisfc(a.h, c, 0) == 0, 2);
    SI_CHECK(upilof(a.h) == 0, 3);
    SI_CHECK(logon(a.h, "--level 4"), 4);
    SI_CHECK(upiopn(a.h, &c, -1) == 0 && c == 1 && kpugc(a.h, 1) != nullptr, 5);
    SI_CHECK(upilof(a.h) == 0, 6);
    return 0;
  }));
  // Each logon has its own server, which numbers from 1.
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 9, 82, 81, 59, 2, 9}), home->calls());
}

TEST_F(UpiCursors, BelowLevel4ASoftCloseClosesAndCursorsHaveNoContext) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(logon(a.h, "--level 3") && a.h->hstpro == 3, 1);
    int32_t c = 0;
    SI_CHECK(upiopn(a.h, &c, -1) == 0 && c == 1 && kpugc(a.h, 1) == nullptr, 2);
    SI_CHECK(upisfc(a.h, 1, 0) == 0 && ext(a.h)->hx1flst == nullptr, 3);
    SI_CHECK(upicls(a.h, 1) == 0, 4);
    SI_CHECK(upiidc(a.h, 1, 1) == 24303 && a.h->hstoer.oerrcd == 24303, 5);
    SI_CHECK(upilof(a.h) == 0, 6);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 8, 8, 9}), home->calls());
}

TEST_F(UpiCursors, EntryChecksComeInOrderAndABusyGuardRefuses) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    // Neither attached nor logged on; no extension for the close.
    SI_CHECK(upiopn(a.h, &c, -1) == 3114 && a.h->hstoer.oerrcd == 3114, 1);
    SI_CHECK(upicinp(a.h) == 3114 && upiidc(a.h, 1, 1) == 3114, 2);
    SI_CHECK(upicls(a.h, 1) == 1041 && a.h->hstoer.oerrcd == 1041, 3);
    // The option is checked before anything else.
    SI_CHECK(upisfc(a.h, 1, 2) == 1760 && a.h->hstoer.oerrcd == 1760, 4);
    setenv("TUMBIX_STANDIN", "--level 4", 1);
    SI_CHECK(upiahs(a.h, "", 0) == 0, 5);
    SI_CHECK(upiopn(a.h, &c, -1) == 1012 && upisfc(a.h, 1, 0) == 1012, 6);
    SI_CHECK(upidhs(a.h) == 0, 7);
    SI_CHECK(logon(a.h, "--level 4"), 8);
    // Another thread holds the guard and busy is an error: refused before
    // any round trip, the holder's status untouched.
    hstex1 *x = ext(a.h);
    x->hx1flg = static_cast<uint16_t>(x->hx1flg | UPI_HX1_GUARDED | UPI_HX1_BUSY_ERROR);
    x->hx1mxcn[2] = 1;
    x->hx1tid = 0x5eed;
    a.h->hstoer.oerrcd = 0;
    SI_CHECK(upiopn(a.h, &c, -1) == 24302 && upicls(a.h, 1) == 24302, 9);
    SI_CHECK(upicinp(a.h) == 24302 && a.h->hstoer.oerrcd == 0, 10);
    // Free again: taken and released by the call.
    x->hx1mxcn[2] = 0;
    x->hx1tid = 0;
    SI_CHECK(upiopn(a.h, &c, -1) == 0 && c == 1, 11);
    SI_CHECK(x->hx1mxcn[2] == 0 && x->hx1tid == 0, 12);
    x->hx1flg = static_cast<uint16_t>(x->hx1flg & ~(UPI_HX1_GUARDED | UPI_HX1_BUSY_ERROR));
    SI_CHECK(upilof(a.h) == 0, 13);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 9}), home->calls());
}

TEST_F(UpiCursors, TheCallInProgressAndContextReplacement) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(logon(a.h, "--level 4"), 1);
    // No call in progress: 0, the status left as it was.
    a.h->hstoer.oerrcd = 55;
    SI_CHECK(upicinp(a.h) == 0 && a.h->hstoer.oerrcd == 55, 2);
    ext(a.h)->hx1nblk.hstnbfc = 8;
    SI_CHECK(upicinp(a.h) == 8, 3);
    ext(a.h)->hx1nblk.hstnbfc = 0;
    // Equal numbers without a context: 0, nothing made.
    SI_CHECK(upiidc(a.h, 4, 4) == 0 && kpugc(a.h, 4) == nullptr, 4);
    // Equal numbers with a context: its defines go.
    int32_t c = 0;
    SI_CHECK(upiopn(a.h, &c, -1) == 0 && c == 1, 5);
    kpucx *cx = kpugc(a.h, 1);
    auto *d = static_cast<kpuuc *>(kpumgs(a.h, sizeof(kpuuc), "test define"));
    SI_CHECK(d != nullptr, 6);
    memset(d, 0, sizeof *d);
    cx->kpucxdfn = d;
    cx->kpucxndfn = 1;
    cx->kpucxflg |= KPUCX_F_DEFINES;
    SI_CHECK(upiidc(a.h, 1, 1) == 0, 7);
    SI_CHECK(cx->kpucxdfn == nullptr && cx->kpucxndfn == 0 && (cx->kpucxflg & KPUCX_F_DEFINES) == 0, 8);
    // Different numbers: the new one gets a context, the old one's goes.
    SI_CHECK(upiidc(a.h, 5, 1) == 0 && kpugc(a.h, 5) != nullptr && kpugc(a.h, 1) == nullptr, 9);
    // An old cursor without a context: 1001, the new one still made.
    SI_CHECK(upiidc(a.h, 6, 1) == 1001 && kpugc(a.h, 6) != nullptr, 10);
    // New number 0: only the old one is dropped.
    SI_CHECK(upiidc(a.h, 0, 6) == 0 && kpugc(a.h, 6) == nullptr, 11);
    SI_CHECK(upilof(a.h) == 0, 12);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 9}), home->calls());
}

}  // namespace
}  // namespace standintest
