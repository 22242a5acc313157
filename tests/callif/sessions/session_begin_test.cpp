// Session begin and password change on a server handle against the bequeathed stand-in server
// at protocol level 4: the key/value exchange (118 then 115), the cursor
// logon an older server is met with, and the checks that end the call
// before any round trip. Every client runs in a child process under an
// alarm; the stand-in's call log shows what reached the server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/sessions/sessions.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/host/upi.h"

namespace sessionbegin {
namespace {

using callif::Env;
using callif::gh;
using standintest::in_child;
using standintest::StandinSuite;

// A service context, a server handle and a session handle under one
// environment. The server's host is attached to the bequeathed stand-in
// with the switches given and marked attached, as the attach call will do.
struct Handles {
  Env e;
  kpdSvc *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  kpdSrv *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  kpdUsr *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  bool attach(const char *switches) {
    setenv("TUMBIX_STANDIN", switches, 1);
    unsetenv("NLS_LANG");
    if (upiahm(&srv->Hst_kpdSrv, "", 0, 0) != 0) return false;
    gh(srv)->Flags_kpdGH |= KPU_SRV_ATTACHED;
    svc->Server_kpdSvc = srv;
    gh(svc)->Flags_kpdGH |= KPU_SVC_SERVERSET;
    return true;
  }
  void credentials(const char *user, const char *password) {
    if (user != nullptr) kpusattr(usr, KPU_HTYPE_SESSION, const_cast<char *>(user), strlen(user), 22, e.err);
    if (password != nullptr)
      kpusattr(usr, KPU_HTYPE_SESSION, const_cast<char *>(password), strlen(password), 23, e.err);
  }
  uint32_t flags() const { return gh(usr)->Flags_kpdGH; }
};

using SessionBegin = StandinSuite;

TEST_F(SessionBegin, KeyValueExchangeBeginsTheSession) {
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4"), 1);
    h.credentials("scott", "tiger");
    const int32_t r = kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0);
    SI_CHECK(r == 0, 3);
    SI_CHECK(h.srv->Hst_kpdSrv.hstpro == 4, 2);
    SI_CHECK(h.usr->Sesid_kpdUsr.sesidx == 17 && h.usr->Sesid_kpdUsr.sesser == 4242, 4);
    SI_CHECK((h.flags() & (KPU_USR_BEGUN | KPU_USR_PRIMARY)) == (KPU_USR_BEGUN | KPU_USR_PRIMARY), 5);
    SI_CHECK((h.srv->Hst_kpdSrv.hstflg & (KPU_HST_AUTHED | UPI_HST_SESSION)) ==
                 (KPU_HST_AUTHED | UPI_HST_SESSION), 6);
    // A second begin of the same session handle is refused.
    SI_CHECK(kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0) == -1 && h.e.error() == KPU_E_BEGUN, 7);
    return 0;
  }));
  const std::vector<int> calls = home->calls();
  ASSERT_GE(calls.size(), 2u);
  // The session key first, then the authentication; no logon of the
  // cursor interface.
  std::vector<int> logon;
  for (int c : calls)
    if (c == 118 || c == 115 || c == 82 || c == 81 || c == 58) logon.push_back(c);
  EXPECT_EQ((std::vector<int>{118, 115}), logon);
}

TEST_F(SessionBegin, AnOlderServerIsMetWithTheCursorLogon) {
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4 --answer 118:3115"), 1);
    h.credentials("scott", "tiger");
    SI_CHECK(kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0) == 0, 2);
    // The session id came with session operation 2.
    SI_CHECK(h.usr->Sesid_kpdUsr.sesidx == 17 && h.usr->Sesid_kpdUsr.sesser == 4242, 3);
    SI_CHECK((h.flags() & KPU_USR_BEGUN) != 0, 4);
    SI_CHECK((h.srv->Hst_kpdSrv.hstflg & UPI_HST_LOGGED_ON) != 0, 5);
    return 0;
  }));
  const std::vector<int> calls = home->calls();
  std::vector<int> seen;
  for (int c : calls)
    if (c == 118 || c == 115 || c == 82 || c == 81 || c == 69 || c == 84) seen.push_back(c);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(118, seen.front());
  EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), 115));
  // The cursor logon's encrypted phases, then the session id.
  EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), 81));
  EXPECT_TRUE(seen.back() == 69 || seen.back() == 84);
}

TEST_F(SessionBegin, ARefusedKeyRequestEndsTheCallBeforeAnyPassword) {
  // A server that refuses the key request: the password is never sent,
  // in clear or otherwise.
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4 --answer 118:1017"), 1);
    h.credentials("scott", "tiger");
    SI_CHECK(kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0) == -1, 2);
    SI_CHECK(h.e.error() == KPU_E_LOGON, 3);
    SI_CHECK((h.flags() & KPU_USR_BEGUN) == 0, 4);
    return 0;
  }));
  const std::vector<int> calls = home->calls();
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), 118));
  EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), 115));
  EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), 58));
}

// The checks that end a begin before any round trip.
TEST(SessionBeginChecks, RefusedWithoutARoundTrip) {
  struct Case {
    const char *what;
    const char *user;
    const char *password;
    uint32_t credt;
    uint32_t mode;
    bool server;    // the service context has the server
    bool attached;  // the server is marked attached
    int32_t error;
  };
  const Case cases[] = {
      {"user without password", "scott", nullptr, KPU_CRED_RDBMS, 0, true, true, KPU_E_NOPASSWORD},
      {"no credentials", nullptr, nullptr, KPU_CRED_RDBMS, 0, true, true, KPU_E_LOGON},
      {"password without user", nullptr, "tiger", KPU_CRED_RDBMS, 0, true, true, KPU_E_LOGON},
      {"unknown credentials type", "scott", "tiger", 7, 0, true, true, KPU_E_LOGON},
      {"mode 3", "scott", "tiger", KPU_CRED_RDBMS, 3, true, true, KPU_E_BADMODE},
      {"mode 8", nullptr, nullptr, KPU_CRED_EXT, 8, true, true, KPU_E_BADMODE},
      {"no server", "scott", "tiger", KPU_CRED_RDBMS, 0, false, true, KPU_E_NOSERVER},
      {"not attached", "scott", "tiger", KPU_CRED_RDBMS, 0, true, false, KPU_E_NOATTACH},
      {"mode 1 without a session", "scott", "tiger", KPU_CRED_RDBMS, 1, true, true, KPU_E_NOSESSION},
  };
  for (const Case &c : cases) {
    Handles h;
    h.credentials(c.user, c.password);
    if (c.server) {
      h.svc->Server_kpdSvc = h.srv;
      gh(h.svc)->Flags_kpdGH |= KPU_SVC_SERVERSET;
    }
    if (c.attached) gh(h.srv)->Flags_kpdGH |= KPU_SRV_ATTACHED;
    EXPECT_EQ(-1, kpuauth(h.svc, h.e.err, h.usr, c.credt, c.mode, 0)) << c.what;
    EXPECT_EQ(c.error, h.e.error()) << c.what;
    EXPECT_EQ(0u, h.flags() & KPU_USR_BEGUN) << c.what;
  }
}

TEST(SessionBeginChecks, InvalidHandles) {
  Handles h;
  EXPECT_EQ(-2, kpuauth(nullptr, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0));
  EXPECT_EQ(-2, kpuauth(reinterpret_cast<kpdSvc *>(h.usr), h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0));
  EXPECT_EQ(-2, kpuauth(h.svc, nullptr, h.usr, KPU_CRED_RDBMS, 0, 0));
  EXPECT_EQ(-2, kpuauth(h.svc, h.e.err, reinterpret_cast<kpdUsr *>(h.svc), KPU_CRED_RDBMS, 0, 0));
}

// Password change of a session handle not yet begun: the key is fetched
// for the call, both passwords travel encrypted, and in mode 0 the user is
// logged off again; in mode 8 the session begins with the new password.
using PasswordChange = StandinSuite;

TEST_F(PasswordChange, OnTheKeyValueExchange) {
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4"), 1);
    h.svc->User_kpdSvc = h.usr;
    SI_CHECK(kpucpw(h.svc, h.e.err, "scott", 5, "tiger", 5, "lion", 4, 0) == 0, 2);
    SI_CHECK((h.flags() & KPU_USR_BEGUN) == 0, 3);
    SI_CHECK((h.srv->Hst_kpdSrv.hstflg & KPU_HST_AUTHED) == 0, 4);
    // Mode 8 begins the session and keeps the new credentials.
    SI_CHECK(kpucpw(h.svc, h.e.err, "scott", 5, "tiger", 5, "lion", 4, 8) == 0, 5);
    SI_CHECK((h.flags() & KPU_USR_BEGUN) != 0, 6);
    SI_CHECK(h.usr->Sesid_kpdUsr.sesidx == 17 && h.usr->Sesid_kpdUsr.sesser == 4242, 7);
    SI_CHECK(h.usr->PassLen_kpdUsr == 4 && memcmp(h.usr->Password_kpdUsr, "lion", 4) == 0, 8);
    SI_CHECK(h.usr->UserLen_kpdUsr == 5 && memcmp(h.usr->Username_kpdUsr, "scott", 5) == 0, 9);
    return 0;
  }));
  std::vector<int> seen;
  for (int c : home->calls())
    if (c == 118 || c == 115 || c == 9 || c == 58) seen.push_back(c);
  // Mode 0: key, change, logoff; mode 8: key, change.
  EXPECT_EQ((std::vector<int>{118, 115, 9, 118, 115}), seen);
}

TEST(SessionBeginChecks, PasswordChangeRefusedWithoutARoundTrip) {
  struct Case {
    const char *what;
    const char *oldpw;
    const char *newpw;
    uint32_t mode;
    bool server;
    int32_t error;
  };
  const Case cases[] = {
      {"mode 3", "tiger", "lion", 3, true, KPU_E_BADMODE},
      {"no server", "tiger", "lion", 0, false, KPU_E_NOSERVER},
      {"new password of 31", "tiger", "abcdefghijklmnopqrstuvwxyz01234", 0, true, KPU_E_BADPASSWORD},
      {"empty new password", "tiger", "", 0, true, KPU_E_BADPASSWORD},
      {"empty old password", "", "lion", 0, true, KPU_E_BADPASSWORD},
  };
  for (const Case &c : cases) {
    Handles h;
    h.svc->User_kpdSvc = h.usr;
    // The server handle is never attached: a round trip could not start.
    if (c.server) {
      h.svc->Server_kpdSvc = h.srv;
      gh(h.svc)->Flags_kpdGH |= KPU_SVC_SERVERSET;
    }
    EXPECT_EQ(-1, kpucpw(h.svc, h.e.err, "scott", 5, c.oldpw, static_cast<uint32_t>(strlen(c.oldpw)),
                         c.newpw, static_cast<uint32_t>(strlen(c.newpw)), c.mode))
        << c.what;
    EXPECT_EQ(c.error, h.e.error()) << c.what;
    EXPECT_EQ(0u, h.srv->Hst_kpdSrv.hstflg) << c.what;
  }
  // Without a session handle on the service context there is nothing to
  // change the password of.
  Handles h;
  EXPECT_EQ(-2, kpucpw(h.svc, h.e.err, "scott", 5, "tiger", 5, "lion", 4, 0));
}

}  // namespace
}  // namespace sessionbegin
