// Attach, detach, session end and the one-call logon and logoff of the
// handle interface against the bequeathed stand-in server at protocol
// level 4, with the checks that end a call before any round trip. Every
// client runs in a child process under an alarm; the stand-in's call log
// shows what reached the server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/cursors/cursor_cache.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/host/upi.h"

namespace serverattach {
namespace {

using callif::Env;
using callif::gh;
using standintest::in_child;
using standintest::seen;
using standintest::stand_in;
using standintest::StandinSuite;

using ServerAttach = StandinSuite;

TEST_F(ServerAttach, OneCallLogonAndLogoff) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4");
    Env e;
    kpdSvc *svc = nullptr;
    SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
    SI_CHECK(kpuhvld(svc, KPU_HTYPE_SVCCTX), 2);
    SI_CHECK((gh(svc)->Flags_kpdGH & KPU_SVC_LOGON) != 0, 3);
    kpdSrv *srv = svc->Server_kpdSvc;
    kpdUsr *usr = svc->User_kpdSvc;
    SI_CHECK(kpuhvld(srv, KPU_HTYPE_SERVER) && kpuhvld(usr, KPU_HTYPE_SESSION), 4);
    SI_CHECK((gh(srv)->Flags_kpdGH & KPU_SRV_ATTACHED) != 0, 5);
    const uint32_t hflg = srv->Hst_kpdSrv.hstflg;
    SI_CHECK((hflg & (HST_CONNECTED | HST_HANDLE | KPU_HST_ATTACHED)) ==
                 (HST_CONNECTED | HST_HANDLE | KPU_HST_ATTACHED), 6);
    SI_CHECK(srv->Hst_kpdSrv.hstpro == 4, 7);
    SI_CHECK((gh(usr)->Flags_kpdGH & KPU_USR_BEGUN) != 0, 8);
    SI_CHECK(kpuValidateSvc(svc, e.err) == 0, 9);
    // The service context's attributes are fixed now.
    SI_CHECK(kpusattr(svc, KPU_HTYPE_SVCCTX, srv, 0, 6, e.err) == -1 && e.error() == KPU_E_LOGONSVC, 10);
    char version[128] = {};
    SI_CHECK(kpuvers(svc, e.err, version, sizeof version, KPU_HTYPE_SVCCTX) == 0, 11);
    SI_CHECK(version[0] != '\0', 12);
    SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 13);
    SI_CHECK(!kpuhvld(svc, KPU_HTYPE_SVCCTX) && !kpuhvld(srv, KPU_HTYPE_SERVER) &&
                 !kpuhvld(usr, KPU_HTYPE_SESSION), 14);
    return 0;
  }));
  // The session key, the authentication, the version, the logoff.
  EXPECT_EQ((std::vector<int>{118, 115, 59, 9}), seen(home->calls(), {118, 115, 59, 9, 58, 81, 82}));
}

TEST_F(ServerAttach, AttachingTwiceLeavesTheFirstConnection) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4");
    Env e;
    auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
    SI_CHECK(kpuatch(srv, e.err, "", 0, 0, nullptr, nullptr) == 0, 1);
    hstdef *hst = &srv->Hst_kpdSrv;
    hstex1 *ext = hst->hsteun.hstext;
    SI_CHECK(ext != nullptr && hst->hsttti != nullptr, 2);
    SI_CHECK(kpuatch(srv, e.err, "", 0, 0, nullptr, nullptr) == -1 && e.error() == KPU_E_ATTACHED, 3);
    SI_CHECK(hst->hsteun.hstext == ext && (hst->hstflg & HST_CONNECTED) != 0, 4);
    char version[128] = {};
    SI_CHECK(kpuvers(srv, e.err, version, sizeof version, KPU_HTYPE_SERVER) == 0, 5);
    // Detach frees the connection's memory and leaves the handle's own.
    const char name[] = "client one";
    SI_CHECK(kpusattr(srv, KPU_HTYPE_SERVER, const_cast<char *>(name), sizeof name - 1, 25, e.err) == 0, 6);
    SI_CHECK(kpudtch(srv, e.err, 0, 0) == 0, 7);
    SI_CHECK((gh(srv)->Flags_kpdGH & KPU_SRV_ATTACHED) == 0, 8);
    SI_CHECK(hst->hsteun.hstext == nullptr && hst->hsttti == nullptr && (hst->hstflg & HST_HANDLE) == 0, 9);
    SI_CHECK(srv->cinm_kpdSrv != nullptr && strcmp(srv->cinm_kpdSrv, name) == 0, 10);
    // A server not attached detaches quietly; it attaches again.
    SI_CHECK(kpudtch(srv, e.err, 0, 0) == 0, 11);
    SI_CHECK(kpuatch(srv, e.err, "", 0, 4, nullptr, nullptr) == 0, 12);
    SI_CHECK(kpuvers(srv, e.err, version, sizeof version, KPU_HTYPE_SERVER) == 0, 13);
    SI_CHECK(kpudtch(srv, e.err, 0, 0) == 0, 14);
    SI_CHECK(kpufhndl(gh(srv), KPU_HTYPE_SERVER) == 0, 15);
    return 0;
  }));
}

// The connect callback given to attach: the first connect is pending, the
// next one connects.
int32_t connect_later(const char *text, int32_t length, uint32_t flags, void **vector, ifccdf *cursor,
                      int32_t *maxlen, int32_t *oserr, const ttcrtn **ttc, int32_t, int32_t, void *ctx) {
  int *calls = static_cast<int *>(ctx);
  if ((*calls)++ == 0) return 12161;
  return gytcon(text, length, flags & ~static_cast<uint32_t>(GYTCON_CONNINFO), vector, cursor, maxlen, oserr,
                ttc);
}

TEST_F(ServerAttach, AWouldBlockAttachResumesWithoutTheChecks) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4");
    Env e;
    auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
    int calls = 0;
    SI_CHECK(kpuatch(srv, e.err, "", 0, 0, connect_later, &calls) == KPU_STILL_EXECUTING, 1);
    SI_CHECK(calls == 1, 2);
    SI_CHECK((gh(srv)->Flags_kpdGH & (KPU_SRV_RESUME | KPU_SRV_ATTACHED)) == KPU_SRV_RESUME, 3);
    // Called again, with a mode no new attach may have: it completes.
    SI_CHECK(kpuatch(srv, e.err, "", 0, 7, connect_later, &calls) == 0, 4);
    SI_CHECK(calls == 2, 5);
    SI_CHECK((gh(srv)->Flags_kpdGH & (KPU_SRV_RESUME | KPU_SRV_ATTACHED)) == KPU_SRV_ATTACHED, 6);
    char version[128] = {};
    SI_CHECK(kpuvers(srv, e.err, version, sizeof version, KPU_HTYPE_SERVER) == 0, 7);
    SI_CHECK(kpudtch(srv, e.err, 0, 0) == 0, 8);
    // A new attach checks its arguments again.
    SI_CHECK(kpuatch(srv, e.err, "", 0, 7, nullptr, nullptr) == -1 && e.error() == KPU_E_BADMODE, 9);
    // An attach given up while it waits leaves nothing behind.
    calls = 0;
    SI_CHECK(kpuatch(srv, e.err, "", 0, 0, connect_later, &calls) == KPU_STILL_EXECUTING, 10);
    SI_CHECK(srv->Hst_kpdSrv.hsteun.hstext != nullptr, 11);
    SI_CHECK(kpudtch(srv, e.err, 0, 0) == 0, 12);
    SI_CHECK((gh(srv)->Flags_kpdGH & KPU_SRV_RESUME) == 0 && srv->Hst_kpdSrv.hsteun.hstext == nullptr, 13);
    return 0;
  }));
}

TEST_F(ServerAttach, AVersionThatIsNoVersionIsAnError) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4 --answer 59:1012");
    Env e;
    auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
    SI_CHECK(kpuatch(srv, e.err, "", 0, 0, nullptr, nullptr) == 0, 1);
    char version[128] = {};
    SI_CHECK(kpuvers(srv, e.err, version, sizeof version, KPU_HTYPE_SERVER) == -1, 2);
    SI_CHECK(e.error() == 1012, 3);
    SI_CHECK(kpudtch(srv, e.err, 0, 0) == 0, 4);
    // Detached: the call fails with the connection's own error.
    SI_CHECK(kpuvers(srv, e.err, version, sizeof version, KPU_HTYPE_SERVER) == -1, 5);
    SI_CHECK(e.error() > 0 && e.error() <= 64000, 6);
    return 0;
  }));
}

TEST_F(ServerAttach, LogoffStopsWhenTheSessionEndFails) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4 --answer 9:1012");
    Env e;
    kpdSvc *svc = nullptr;
    SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
    kpdSrv *srv = svc->Server_kpdSvc;
    kpdUsr *usr = svc->User_kpdSvc;
    SI_CHECK(kpuloff(svc, e.err, 0, 0) == -1, 2);
    SI_CHECK(e.error() == 1012, 3);
    // Nothing was detached or freed.
    SI_CHECK(kpuhvld(svc, KPU_HTYPE_SVCCTX) && kpuhvld(srv, KPU_HTYPE_SERVER) && kpuhvld(usr, KPU_HTYPE_SESSION),
             4);
    SI_CHECK((gh(srv)->Flags_kpdGH & KPU_SRV_ATTACHED) != 0, 5);
    SI_CHECK((srv->Hst_kpdSrv.hstflg & HST_CONNECTED) != 0, 6);
    SI_CHECK((gh(usr)->Flags_kpdGH & KPU_USR_BEGUN) != 0, 7);
    SI_CHECK(kpudtch(srv, e.err, 0, 0) == 0, 8);
    return 0;
  }));
}

// Ending a session that is not the service context's current one switches
// to it for the logoff and puts the current one back, whatever the server
// answers (this one knows no such session); the current one ends as usual.
TEST_F(ServerAttach, SessionEndPutsTheCurrentSessionBack) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4");
    Env e;
    kpdSvc *svc = nullptr;
    SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
    kpdUsr *current = svc->User_kpdSvc;
    auto *other = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
    gh(other)->Flags_kpdGH |= KPU_USR_BEGUN;
    SI_CHECK(kputac(svc, e.err, other, 0, 0) == -1 && e.error() == 22, 2);
    SI_CHECK(svc->User_kpdSvc == current, 3);
    SI_CHECK((gh(other)->Flags_kpdGH & KPU_USR_BEGUN) != 0, 4);
    SI_CHECK((svc->Server_kpdSvc->Hst_kpdSrv.hstflg & KPU_HST_AUTHED) != 0, 5);
    SI_CHECK(kputac(svc, e.err, current, 0, 0) == 0, 6);
    SI_CHECK((gh(current)->Flags_kpdGH & KPU_USR_BEGUN) == 0, 7);
    SI_CHECK(kpudtch(svc->Server_kpdSvc, e.err, 0, 0) == 0, 8);
    return 0;
  }));
  // The refused logoff never reached the call log.
  EXPECT_EQ((std::vector<int>{118, 115, 9}), seen(home->calls(), {118, 115, 9}));
}

// Attribute 3 toggles the server's non-blocking mode and its open
// connection's with it; written twice, the mode is what it was.
TEST_F(ServerAttach, NonBlockingAttributeWrittenTwiceRestoresTheMode) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4");
    Env e;
    auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
    auto *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
    SI_CHECK(kpuatch(srv, e.err, "", 0, 0, nullptr, nullptr) == 0, 1);
    SI_CHECK(kpusattr(svc, KPU_HTYPE_SVCCTX, srv, 0, 6, e.err) == 0, 2);
    hstdef *hst = &srv->Hst_kpdSrv;
    SI_CHECK(upinblt(hst) == 0, 3);
    uint8_t any = 0;
    SI_CHECK(kpusattr(svc, KPU_HTYPE_SVCCTX, &any, 0, 3, e.err) == 0, 4);
    SI_CHECK((gh(srv)->Flags_kpdGH & KPU_SRV_NONBLOCK) != 0 && upinblt(hst) == 1, 5);
    SI_CHECK(hst->hstv8Svc == svc, 6);
    any = 1;
    SI_CHECK(kpusattr(svc, KPU_HTYPE_SVCCTX, &any, 0, 3, e.err) == 0, 7);
    SI_CHECK((gh(srv)->Flags_kpdGH & KPU_SRV_NONBLOCK) == 0 && upinblt(hst) == 0, 8);
    // Blocking again: a call runs to its end.
    char version[128] = {};
    SI_CHECK(kpuvers(svc, e.err, version, sizeof version, KPU_HTYPE_SVCCTX) == 0, 9);
    SI_CHECK(kpudtch(srv, e.err, 0, 0) == 0, 10);
    return 0;
  }));
}

// The text of the connection's current error comes from the server when
// the cached one names another error, and the status record still names
// the error afterwards.
TEST_F(ServerAttach, ErrorTextIsAskedFromTheServer) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4");
    Env e;
    auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
    SI_CHECK(kpuatch(srv, e.err, "", 0, 0, nullptr, nullptr) == 0, 1);
    hstdef *hst = &srv->Hst_kpdSrv;
    uint8_t cached[] = "ZEL-01013: the cached text of another error";
    hst->hstebuf = cached;
    hst->hstebfs = sizeof cached;
    hst->hstebfl = sizeof cached - 1;
    hst->hstoer.oerrcd = 1012;
    char out[200];
    const size_t n = kpugemh(hst, out, sizeof out);
    SI_CHECK(strncmp(out, "ZEL-01012: ", 11) == 0 && n == strlen(out), 2);
    SI_CHECK(hst->hstoer.oerrcd == 1012, 3);
    // Recorded in an error handle with the same text.
    SI_CHECK(kpusebh(e.err, 1012, hst) == 0, 4);
    std::string text;
    SI_CHECK(callif::handle_error(e.err, &text) == 1012 && text == out, 5);
    hst->hstebuf = nullptr;
    hst->hstebfs = 0;
    hst->hstebfl = 0;
    SI_CHECK(kpudtch(srv, e.err, 0, 0) == 0, 6);
    return 0;
  }));
  const std::vector<int> calls = home->calls();
  EXPECT_EQ(2, std::count(calls.begin(), calls.end(), 21));
}

// At protocol level 5 the cursor lists and the session switch ride ahead
// of calls as piggy-backs: the session switch with the first call after
// the logon and not again while the session stays the server's active
// one; the close list not with the version call (59) but with the next
// call of another kind, after which it is empty.
TEST_F(ServerAttach, PiggyBacksAtLevelFive) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 5");
    Env e;
    kpdSvc *svc = nullptr;
    SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
    kpdSrv *srv = svc->Server_kpdSvc;
    kpdUsr *usr = svc->User_kpdSvc;
    SI_CHECK(srv->Hst_kpdSrv.hstpro == 5, 2);
    SI_CHECK(srv->Hst_kpdSrv.hstpft == kpupft, 3);
    char version[128] = {};
    SI_CHECK(kpuvers(svc, e.err, version, sizeof version, KPU_HTYPE_SVCCTX) == 0, 4);
    SI_CHECK(srv->actses_kpdSrv.sesidx == usr->Sesid_kpdUsr.sesidx, 5);
    // Two cursors given up wait on the close list.
    auto *a = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    auto *b = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    a->Crsr_kpdStm = 7;
    b->Crsr_kpdStm = 14;
    SI_CHECK(kpuc_svnwcsr(srv, usr, a) == 0 && kpuc_svnwcsr(srv, usr, b) == 0, 6);
    SI_CHECK(kpufhndl(gh(a), KPU_HTYPE_STMT) == 0 && kpufhndl(gh(b), KPU_HTYPE_STMT) == 0, 7);
    SI_CHECK(usr->niclst_kpdUsr == 2, 8);
    SI_CHECK(kpuvers(svc, e.err, version, sizeof version, KPU_HTYPE_SVCCTX) == 0, 9);
    SI_CHECK(usr->niclst_kpdUsr == 2, 10);
    // The error-text request (21) carries them; the list is empty after.
    hstdef *hst = &srv->Hst_kpdSrv;
    hst->hstoer.oerrcd = 1012;
    hst->hstebfl = 0;
    char text[200];
    SI_CHECK(kpugemh(hst, text, sizeof text) > 0 && strncmp(text, "ZEL-01012", 9) == 0, 11);
    SI_CHECK(usr->niclst_kpdUsr == 0 && usr->iclst_kpdUsr == nullptr, 12);
    SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 13);
    return 0;
  }));
  // 107 once, before the first call after the logon; 105 only before the
  // error-text request.
  EXPECT_EQ((std::vector<int>{118, 115, 107, 59, 59, 105, 21, 9}),
            seen(home->calls(), {118, 115, 107, 105, 120, 59, 84, 21, 9}));
}

// At protocol level 4 a released statement closes its cursor at once
// (function code 8); a refused close keeps the statement.
TEST_F(ServerAttach, ReleasedStatementClosesItsCursorAtLevelFour) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4 --answer 8:1012");
    Env e;
    kpdSvc *svc = nullptr;
    SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
    kpdSrv *srv = svc->Server_kpdSvc;
    kpdUsr *usr = svc->User_kpdSvc;
    auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    stm->Crsr_kpdStm = 3;
    stm->SvcCtx_kpdStm = svc;
    SI_CHECK(kpuc_svnwcsr(srv, usr, stm) == 0 && stm->v7scctx_kpdStm != nullptr, 2);
    SI_CHECK(usr->bkt_kpdUsr[3].head_kpdBkt == stm->v7scctx_kpdStm, 3);
    SI_CHECK(kpufhndl(gh(stm), KPU_HTYPE_STMT) == -1 && callif::env_error(e.env) == 1012, 4);
    SI_CHECK(kpuhvld(stm, KPU_HTYPE_STMT) && usr->bkt_kpdUsr[3].head_kpdBkt != nullptr, 5);
    SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 6);
    return 0;
  }));
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4");
    Env e;
    kpdSvc *svc = nullptr;
    SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
    kpdUsr *usr = svc->User_kpdSvc;
    // A cursor the server handed out.
    int32_t cursor = 0;
    opedef open{&cursor, 0};
    SI_CHECK(kpurcs(svc, 2, &open) == 0 && cursor > 0, 2);
    auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    stm->Crsr_kpdStm = cursor;
    stm->SvcCtx_kpdStm = svc;
    SI_CHECK(kpuc_svnwcsr(svc->Server_kpdSvc, usr, stm) == 0, 3);
    SI_CHECK(kpufhndl(gh(stm), KPU_HTYPE_STMT) == 0, 4);
    for (const kpdBkt &b : usr->bkt_kpdUsr) SI_CHECK(b.head_kpdBkt == nullptr, 5);
    SI_CHECK(usr->niclst_kpdUsr == 0, 6);
    SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 7);
    return 0;
  }));
  // The refused close reached the server too.
  EXPECT_EQ((std::vector<int>{8, 9, 8, 9}), seen(home->calls(), {8, 9}));
}

// The data-carrying round trip runs the call for the service context and
// reports no warning when the call brought none (a stale warning mark is
// dropped first).
TEST_F(ServerAttach, DataCarryingRoundTrip) {
  EXPECT_EQ(0, in_child(*home, [] {
    stand_in("--level 4");
    Env e;
    kpdSvc *svc = nullptr;
    SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
    hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
    hstnb *nb = &hst->hsteun.hstext->hx1nblk;
    hst->hstv8Svc = nullptr;
    hst->hstflg |= KPU_HST_WARNING;
    char text[80] = {};
    uint16_t textlen = 0;
    uint32_t num = 0;
    verdef rec{text, sizeof text, &textlen, &num};
    int32_t warning = -1;
    SI_CHECK(kpurcsc(svc, 59, &rec, &nb->hstnbuca, nb->hstnbuac, nullptr, nullptr, nullptr, 0, nullptr,
                     nullptr, &warning) == 0, 2);
    SI_CHECK(warning == 0 && num > 64000 && textlen > 0, 3);
    SI_CHECK(hst->hstv8Svc == svc, 4);
    SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 5);
    return 0;
  }));
}

// The checks that end a call before any round trip.
TEST(ServerChecks, AttachAndDetachArguments) {
  Env e;
  auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  struct {
    const char *what;
    const char *text;
    int32_t len;
    uint32_t mode;
    int32_t error;
  } cases[] = {
      {"null string with a length", nullptr, 5, 0, KPU_E_NULLSTRING},
      {"mode 1", "", 0, 1, KPU_E_BADMODE},
      {"mode 2", "", 0, 2, KPU_E_BADMODE},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(kpuatch(srv, e.err, c.text, c.len, c.mode, nullptr, nullptr), -1) << c.what;
    EXPECT_EQ(e.error(), c.error) << c.what;
    EXPECT_EQ(srv->Hst_kpdSrv.hsteun.hstext, nullptr) << c.what;
    EXPECT_EQ(gh(srv)->Flags_kpdGH & (KPU_SRV_ATTACHED | KPU_SRV_RESUME), 0u) << c.what;
  }
  EXPECT_EQ(kpuatch(nullptr, e.err, "", 0, 0, nullptr, nullptr), -2);
  EXPECT_EQ(kpuatch(srv, nullptr, "", 0, 0, nullptr, nullptr), -2);
  EXPECT_EQ(kpuatch(reinterpret_cast<kpdSrv *>(e.err), e.err, "", 0, 0, nullptr, nullptr), -2);
  EXPECT_EQ(kpudtch(srv, e.err, 1, 0), -1);
  EXPECT_EQ(e.error(), KPU_E_BADMODE);
  EXPECT_EQ(kpudtch(srv, e.err, 0, 0), 0);
  EXPECT_EQ(kpudtch(nullptr, e.err, 0, 0), -2);
}

TEST(ServerChecks, ServiceContextReadiness) {
  Env e;
  auto *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  auto *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  hstex1 ext{};
  struct {
    const char *what;
    bool server, session, extension, connected, begun;
    int32_t error;
  } cases[] = {
      {"no server", false, true, true, true, true, KPU_E_SVCNOTREADY},
      {"no session", true, false, true, true, true, KPU_E_SVCNOTREADY},
      {"no extension", true, true, false, true, true, KPU_E_NOHOSTEXT},
      {"not connected", true, true, true, false, true, KPU_E_NOCONNECT},
      {"not begun", true, true, true, true, false, KPU_E_SESSNOTBEGUN},
      {"ready", true, true, true, true, true, 0},
  };
  for (const auto &c : cases) {
    svc->Server_kpdSvc = c.server ? srv : nullptr;
    svc->User_kpdSvc = c.session ? usr : nullptr;
    srv->Hst_kpdSrv.hsteun.hstext = c.extension ? &ext : nullptr;
    srv->Hst_kpdSrv.hstflg = (c.extension ? uint32_t{HST_HANDLE} : 0u) | (c.connected ? uint32_t{HST_CONNECTED} : 0u);
    gh(usr)->Flags_kpdGH = c.begun ? KPU_USR_BEGUN : 0u;
    EXPECT_EQ(kpuValidateSvc(svc, e.err), c.error == 0 ? 0 : -1) << c.what;
    if (c.error != 0) {
      EXPECT_EQ(e.error(), c.error) << c.what;
    }
  }
  // A session slot holding another kind of handle is no session.
  svc->User_kpdSvc = reinterpret_cast<kpdUsr *>(srv);
  EXPECT_EQ(kpusvcready(svc), KPU_E_SVCNOTREADY);
  srv->Hst_kpdSrv.hsteun.hstext = nullptr;
  srv->Hst_kpdSrv.hstflg = 0;
  svc->User_kpdSvc = nullptr;
  gh(usr)->Flags_kpdGH = 0;
}

TEST(ServerChecks, SessionEndBreakAndVersionHandles) {
  Env e;
  auto *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  auto *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  char buf[64];
  // Without a server the session end has no handle to work on.
  EXPECT_EQ(kputac(svc, e.err, usr, 0, 0), -2);
  EXPECT_EQ(kpubreak(svc, e.err), -1);
  EXPECT_EQ(e.error(), KPU_E_SVCNOTREADY);
  EXPECT_EQ(kpuvers(svc, e.err, buf, sizeof buf, KPU_HTYPE_SVCCTX), -1);
  EXPECT_EQ(e.error(), KPU_E_SVCNOTREADY);
  EXPECT_EQ(kpubreak(usr, e.err), -2);
  EXPECT_EQ(kpuvers(srv, e.err, buf, sizeof buf, KPU_HTYPE_SVCCTX), -2);
  EXPECT_EQ(kpuvers(svc, e.err, buf, sizeof buf, KPU_HTYPE_SERVER), -2);
  EXPECT_EQ(kpuvers(srv, nullptr, buf, sizeof buf, KPU_HTYPE_SERVER), -2);
  // A session end on a service context without a session set only drops
  // the session's language settings.
  svc->Server_kpdSvc = srv;
  EXPECT_EQ(kpussi(usr, 16, "AMERICAN", 8), 0);
  EXPECT_NE(usr->lxhp_kpdUsr, nullptr);
  EXPECT_EQ(kputac(svc, e.err, usr, 0, 0), 0);
  EXPECT_EQ(usr->lxhp_kpdUsr, nullptr);
  EXPECT_EQ(usr->lxd_kpdUsr, nullptr);
  EXPECT_EQ(kpuloff(reinterpret_cast<kpdSvc *>(srv), e.err, 0, 0), -2);
  EXPECT_EQ(kpueq_auth(usr, usr), 1);
  EXPECT_EQ(kpueq_auth(usr, nullptr), 0);
  kpdSvc *out = nullptr;
  EXPECT_EQ(kpulon(nullptr, e.err, &out, "u", 1, "p", 1, "", 0), -2);
  EXPECT_EQ(kpulon(e.env, nullptr, &out, "u", 1, "p", 1, "", 0), -2);
}

TEST(SessionLanguage, ItemsAndKeyValuePairs) {
  Env e;
  auto *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  auto *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  // Item 17 is beyond the settings: nothing happens.
  EXPECT_EQ(kpussi(usr, 17, "x", 1), 0);
  EXPECT_EQ(usr->lxhp_kpdUsr, nullptr);
  svc->User_kpdSvc = usr;
  char x[] = "x", american[] = "AMERICAN", nosuch[] = "NO SUCH LANGUAGE";
  ttcbyte y[] = {'y'};
  ttcbyte american_bytes[] = {'A', 'M', 'E', 'R', 'I', 'C', 'A', 'N'};
  const kpdkv ignored[] = {{x, 1, nullptr, 0, 17}, {nullptr, 0, y, 1, 40}};
  EXPECT_EQ(kpuskv(svc, nullptr, ignored, 2), 0);
  EXPECT_EQ(usr->lxhp_kpdUsr, nullptr);
  // The first refused pair ends the list.
  const kpdkv pairs[] = {{american, 8, nullptr, 0, 16}, {nosuch, 16, nullptr, 0, 16}, {american, 8, nullptr, 0, 99}};
  EXPECT_EQ(kpuskv(svc, nullptr, pairs, 3), KPU_E_BADLANG);
  EXPECT_NE(usr->lxhp_kpdUsr, nullptr);
  // A binary value stands in when there is no text.
  const kpdkv binary[] = {{nullptr, 0, american_bytes, 8, 16}};
  EXPECT_EQ(kpuskv(svc, nullptr, binary, 1), 0);
}

}  // namespace
}  // namespace serverattach
