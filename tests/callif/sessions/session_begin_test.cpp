// Session begin and password change on a server handle against the bequeathed stand-in server
// at protocol level 4: the key/value exchange (118 then 115), the cursor
// logon an older server is met with, and the checks that end the call
// before any round trip. Every client runs in a child process under an
// alarm; the stand-in's call log shows what reached the server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/heaps/heaps.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "nls/handles/language_environment.h"
#include "objects/datamgr/data_manager.h"
#include "objects/environment/object_environment.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/host/upi.h"
#include "twotask/host/upi_internal.h"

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
    standintest::stand_in(switches);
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

// A key of a key/value call as the stand-in logged it (keys.log beside
// its call log): the call, its record flags, the key up to its first zero,
// the key's and the value's lengths and the value (passwords as "*").
struct Key {
  int fcn;
  uint32_t flags;
  std::string key;
  int keylen;
  int vallen;
  std::string value;
};

std::string keys_log(const standintest::Home &h) { return h.home + "/standin/keys.log"; }

std::vector<Key> keys(const standintest::Home &h) {
  std::vector<Key> out;
  std::ifstream in(keys_log(h));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Key k;
    std::string fcn, flags, keylen, vallen;
    std::getline(f, fcn, '\t');
    std::getline(f, flags, '\t');
    std::getline(f, k.key, '\t');
    std::getline(f, keylen, '\t');
    std::getline(f, vallen, '\t');
    std::getline(f, k.value);
    k.fcn = atoi(fcn.c_str());
    k.flags = static_cast<uint32_t>(strtoul(flags.c_str(), nullptr, 16));
    k.keylen = atoi(keylen.c_str());
    k.vallen = atoi(vallen.c_str());
    out.push_back(k);
  }
  return out;
}

// The keys of the calls with one function code, in order.
std::vector<Key> keys_of(const std::vector<Key> &all, int fcn) {
  std::vector<Key> out;
  for (const Key &k : all)
    if (k.fcn == fcn) out.push_back(k);
  return out;
}

const Key *find(const std::vector<Key> &list, const std::string &key) {
  for (const Key &k : list)
    if (k.key == key) return &k;
  return nullptr;
}

// Suites that read the key log start each test with none.
class KeySuite : public StandinSuite {
 protected:
  void SetUp() override {
    StandinSuite::SetUp();
    unlink(keys_log(*home).c_str());
  }
};

using SessionBegin = KeySuite;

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
using PasswordChange = KeySuite;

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

// The keys each call carries, with their lengths: the four terminal keys
// without terminating zeros (the program name among them), the names of
// the server handle with theirs, the password encrypted (record flag
// 0x100) and the access word.
TEST_F(SessionBegin, KeysThatReachTheServer) {
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4"), 1);
    h.credentials("scott", "tiger");
    h.srv->cinm_kpdSrv = const_cast<char *>("inner");
    h.srv->cxnm_kpdSrv = const_cast<char *>("outer");
    const int32_t r = kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0);
    h.srv->cinm_kpdSrv = nullptr;
    h.srv->cxnm_kpdSrv = nullptr;
    return r == 0 ? 0 : 2;
  }));
  const std::vector<Key> all = keys(*home);
  const std::vector<Key> request = keys_of(all, 118);
  std::vector<std::string> names;
  for (const Key &k : request) names.push_back(k.key + "/" + std::to_string(k.keylen));
  EXPECT_EQ((std::vector<std::string>{"AUTH_TERMINAL/13", "AUTH_PROGRAM_NM/15", "AUTH_MACHINE/12",
                                      "AUTH_PID/8"}),
            names);
  ASSERT_FALSE(request.empty());
  EXPECT_EQ(KPU_AUTH_ALWAYS, request[0].flags);
  for (const Key &k : request) EXPECT_EQ(static_cast<int>(k.value.size()), k.vallen) << k.key;

  const std::vector<Key> auth = keys_of(all, 115);
  names.clear();
  for (const Key &k : auth) names.push_back(k.key + "/" + std::to_string(k.keylen));
  EXPECT_EQ((std::vector<std::string>{"AUTH_PASSWORD/13", "AUTH_TERMINAL/13", "AUTH_PROGRAM_NM/15",
                                      "AUTH_MACHINE/12", "AUTH_PID/8", "AUTH_INTERNALNAME/18",
                                      "AUTH_EXTERNALNAME/18", "AUTH_ACL/8"}),
            names);
  ASSERT_FALSE(auth.empty());
  EXPECT_EQ(KPU_AUTH_ALWAYS | KPU_AUTH_ENCRYPTED, auth[0].flags);
  // The encrypted text: hex digits of whole blocks and the pad digit.
  const Key *pw = find(auth, "AUTH_PASSWORD");
  ASSERT_NE(nullptr, pw);
  EXPECT_EQ(1, pw->vallen % 16);
  const Key *inner = find(auth, "AUTH_INTERNALNAME");
  const Key *outer = find(auth, "AUTH_EXTERNALNAME");
  const Key *acl = find(auth, "AUTH_ACL");
  ASSERT_TRUE(inner != nullptr && outer != nullptr && acl != nullptr);
  EXPECT_EQ("inner", inner->value);
  EXPECT_EQ(5, inner->vallen);
  EXPECT_EQ("outer", outer->value);
  EXPECT_EQ("2048", acl->value);
}

// With a language in the environment the authentication carries its
// statement, terminating zero included, and the reply's language keys are
// not read.
TEST_F(SessionBegin, TheLanguageStatementTravelsWithTheAuthentication) {
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4"), 1);
    // The environment's language text is read once and kept: forget what
    // the attach saw.
    setenv("NLS_LANG", "AMERICAN_AMERICA.US7ASCII", 1);
    lxhclrsave();
    h.credentials("scott", "tiger");
    return kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0) == 0 ? 0 : 2;
  }));
  const std::vector<Key> auth = keys_of(keys(*home), 115);
  const Key *alts = find(auth, "AUTH_ALTER_SESSION");
  ASSERT_NE(nullptr, alts);
  EXPECT_EQ(18, alts->keylen);
  EXPECT_EQ(static_cast<int>(alts->value.size()) + 1, alts->vallen);
  EXPECT_EQ(0u, alts->value.find("alter session set nls_language= 'AMERICAN' nls_territory= 'AMERICA'"))
      << alts->value;
  EXPECT_NE(std::string::npos, alts->value.find("'  nls_sort= '")) << alts->value;
  // The key request carries no statement.
  EXPECT_EQ(nullptr, find(keys_of(keys(*home), 118), "AUTH_ALTER_SESSION"));
}

// A session key longer than the key buffer ends the call with 1017: it is
// neither cut nor copied past the buffer (AddressSanitizer watches), and
// no password follows, for a begin or a change.
TEST_F(SessionBegin, AnOverlongSessionKeyIsRefused) {
  for (const char *digits : {"17", "40", "64"}) {
    home->clear_calls();
    const std::string sw = std::string("--level 4 --key-digits ") + digits;
    EXPECT_EQ(0, in_child(*home, [&] {
      Handles h;
      SI_CHECK(h.attach(sw.c_str()), 1);
      h.credentials("scott", "tiger");
      SI_CHECK(kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0) == -1, 2);
      SI_CHECK(h.e.error() == KPU_E_BADKEY, 3);
      SI_CHECK((h.flags() & KPU_USR_BEGUN) == 0, 4);
      h.svc->User_kpdSvc = h.usr;
      SI_CHECK(kpucpw(h.svc, h.e.err, "scott", 5, "tiger", 5, "lion", 4, 0) == -1, 5);
      SI_CHECK(h.e.error() == KPU_E_BADKEY, 6);
      return 0;
    })) << digits;
    const std::vector<int> calls = home->calls();
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), 118)) << digits;
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), 115)) << digits;
  }
}

// Mode 1 begins a second session on a service context that has one: the
// current session's id and serial go with the authentication (record flag
// 0x10), the new session is marked migratable, and no session can be
// begun over a migratable one. An older server does the same through the
// cursor logon's session creation, then detaches the host's session.
TEST_F(SessionBegin, ModeOneBeginsOverTheCurrentSession) {
  for (const bool older : {false, true}) {
    home->clear_calls();
    unlink(keys_log(*home).c_str());
    EXPECT_EQ(0, in_child(*home, [&] {
      Handles h;
      SI_CHECK(h.attach(older ? "--level 4 --answer 118:3115" : "--level 4"), 1);
      h.credentials("scott", "tiger");
      SI_CHECK(kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0) == 0, 2);
      h.svc->User_kpdSvc = h.usr;
      gh(h.svc)->Flags_kpdGH |= KPU_SVC_SESSIONSET;
      kpdUsr *second = h.e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
      kpusattr(second, KPU_HTYPE_SESSION, const_cast<char *>("scott"), 5, 22, h.e.err);
      kpusattr(second, KPU_HTYPE_SESSION, const_cast<char *>("tiger"), 5, 23, h.e.err);
      SI_CHECK(kpuauth(h.svc, h.e.err, second, KPU_CRED_RDBMS, 1, 0) == 0, 3);
      const uint32_t f = gh(second)->Flags_kpdGH;
      SI_CHECK((f & (KPU_USR_BEGUN | KPU_USR_MIGRATABLE)) == (KPU_USR_BEGUN | KPU_USR_MIGRATABLE), 4);
      SI_CHECK((f & KPU_USR_PRIMARY) == 0, 5);
      SI_CHECK(second->Sesid_kpdUsr.sesidx == 17 && second->Sesid_kpdUsr.sesser == 4242, 6);
      // A begin over the migratable session is refused before any call.
      h.svc->User_kpdSvc = second;
      kpdUsr *third = h.e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
      kpusattr(third, KPU_HTYPE_SESSION, const_cast<char *>("scott"), 5, 22, h.e.err);
      kpusattr(third, KPU_HTYPE_SESSION, const_cast<char *>("tiger"), 5, 23, h.e.err);
      SI_CHECK(kpuauth(h.svc, h.e.err, third, KPU_CRED_RDBMS, 0, 0) == -1, 7);
      SI_CHECK(h.e.error() == KPU_E_MIGRATABLE, 8);
      return 0;
    })) << older;
    const std::vector<int> calls = home->calls();
    if (!older) {
      const std::vector<Key> auth = keys_of(keys(*home), 115);
      const Key *id = find(auth, "AUTH_SESSION_ID");
      const Key *serial = find(auth, "AUTH_SERIAL_NUM");
      ASSERT_TRUE(id != nullptr && serial != nullptr);
      EXPECT_EQ("17", id->value);
      EXPECT_EQ("4242", serial->value);
      EXPECT_EQ(KPU_AUTH_ALWAYS | KPU_AUTH_ENCRYPTED | KPU_AUTH_MODE1, id->flags);
      EXPECT_EQ(2, std::count(calls.begin(), calls.end(), 115));
    } else {
      // Two cursor logons, the second followed by the session's creation
      // and its detach: session calls after the last logon.
      EXPECT_EQ(2, std::count(calls.begin(), calls.end(), 81));
      const auto last = std::find(calls.rbegin(), calls.rend(), 81);
      std::vector<int> after(calls.rbegin(), last);
      int sessions = 0;
      for (int c : after) sessions += c == 69 || c == 84;
      EXPECT_EQ(2, sessions);
      EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), 115));
    }
  }
}

// A warning waiting on the host when the session has begun is copied to
// the error handle, and the call answers 1.
TEST_F(SessionBegin, APendingWarningIsCopiedToTheErrorHandle) {
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4"), 1);
    h.credentials("scott", "tiger");
    static const char kText[] = "ZEL-28002: the password will expire within 7 days";
    hstdef *hst = &h.srv->Hst_kpdSrv;
    hst->hstwrn.wrnnum = 28002;
    hst->hstwrn.wrnlen = sizeof kText - 1;
    hst->hstwmsg = static_cast<uint8_t *>(hst->hstmalc(hst->hstmctx, sizeof kText, "warning message alloc"));
    SI_CHECK(hst->hstwmsg != nullptr, 2);
    memcpy(hst->hstwmsg, kText, sizeof kText);
    hst->hstflg |= KPU_HST_WARNING;
    SI_CHECK(kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0) == 1, 3);
    std::string text;
    SI_CHECK(callif::handle_error(h.e.err, &text) == 28002, 4);
    SI_CHECK(text == kText, 5);
    SI_CHECK((hst->hstflg & KPU_HST_WARNING) == 0, 6);
    SI_CHECK((h.flags() & KPU_USR_BEGUN) != 0, 7);
    return 0;
  }));
}

// Host memory callbacks that keep each block's size in front of it, so
// that the text of a block given back can be read.
struct HostMemory {
  static inline int marker = 0;
  static inline long live = 0;
  static inline bool saw_key = false;      // a reply of the key request
  static inline bool saw_session = false;  // a reply of the authentication
  static void *alloc(void *ctx, size_t size, const char *) {
    if (ctx != &marker) return nullptr;
    char *p = static_cast<char *>(calloc(1, size + 16));
    if (p == nullptr) return nullptr;
    memcpy(p, &size, sizeof size);
    ++live;
    return p + 16;
  }
  static void release(void *ctx, void *mem, const char *) {
    if (ctx != &marker || mem == nullptr) return;
    char *p = static_cast<char *>(mem) - 16;
    size_t size = 0;
    memcpy(&size, p, sizeof size);
    saw_key = saw_key || (size >= 12 && memcmp(mem, "AUTH_SESSKEY", 12) == 0);
    saw_session = saw_session || (size >= 15 && memcmp(mem, "AUTH_SESSION_ID", 15) == 0);
    --live;
    free(p);
  }
};

// The authentication's reply is taken from the session handle's heap: it
// never passes through the host's own memory, which the key request's
// reply does, and the host has its own memory back afterwards.
TEST_F(SessionBegin, TheAuthenticationTakesTheSessionsHeap) {
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4"), 1);
    h.credentials("scott", "tiger");
    hstdef *hst = &h.srv->Hst_kpdSrv;
    const hstmalcf alloc = hst->hstmalc;
    const hstmfref release = hst->hstmfre;
    void *ctx = hst->hstmctx;
    hst->hstmalc = HostMemory::alloc;
    hst->hstmfre = HostMemory::release;
    hst->hstmctx = &HostMemory::marker;
    const int32_t r = kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0);
    const bool restored = hst->hstmalc == HostMemory::alloc && hst->hstmfre == HostMemory::release &&
                          hst->hstmctx == &HostMemory::marker;
    hst->hstmalc = alloc;
    hst->hstmfre = release;
    hst->hstmctx = ctx;
    SI_CHECK(r == 0, 2);
    SI_CHECK(restored, 3);
    SI_CHECK(HostMemory::saw_key, 4);
    SI_CHECK(!HostMemory::saw_session, 5);
    SI_CHECK(HostMemory::live == 0, 6);
    SI_CHECK(h.usr->Sesid_kpdUsr.sesidx == 17, 7);
    return 0;
  }));
}

// A warning that comes with the authentication is copied to the error
// handle and left on the host in the host's own memory, in place of the
// text the host had before, which goes back to it.
TEST_F(SessionBegin, AWarningOfTheAuthenticationStaysWithTheHost) {
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4 --warn 115"), 1);
    h.credentials("scott", "tiger");
    hstdef *hst = &h.srv->Hst_kpdSrv;
    const hstmalcf alloc = hst->hstmalc;
    const hstmfref release = hst->hstmfre;
    void *ctx = hst->hstmctx;
    hst->hstmalc = HostMemory::alloc;
    hst->hstmfre = HostMemory::release;
    hst->hstmctx = &HostMemory::marker;
    hst->hstwmsg = static_cast<uint8_t *>(HostMemory::alloc(&HostMemory::marker, 4, "old warning"));
    const int32_t r = kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0);
    const std::string text = hst->hstwmsg != nullptr
                                 ? std::string(reinterpret_cast<char *>(hst->hstwmsg), hst->hstwrn.wrnlen)
                                 : std::string();
    const long live = HostMemory::live;
    HostMemory::release(&HostMemory::marker, hst->hstwmsg, "warning message alloc");
    hst->hstwmsg = nullptr;
    hst->hstmalc = alloc;
    hst->hstmfre = release;
    hst->hstmctx = ctx;
    // The warning also reaches the error handle: success with a warning.
    std::string copied;
    SI_CHECK(r == 1 && callif::handle_error(h.e.err, &copied) == 28002, 2);
    SI_CHECK(hst->hstwrn.wrnnum == 28002, 3);
    SI_CHECK(text == "ZEL-28002: the password will expire within 7 days" && copied == text, 4);
    // Only the new text is still held, and the host's memory holds it.
    SI_CHECK(live == 1 && HostMemory::live == 0, 5);
    return 0;
  }));
}

// In object mode a begun session connects the object layer's data manager
// for its service context, so that the object calls on it find their
// connection; ending the session disconnects it.
TEST_F(SessionBegin, InObjectModeTheSessionConnectsTheObjectLayer) {
  EXPECT_EQ(0, in_child(*home, [] {
    SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 1);
    Handles h;
    SI_CHECK(h.attach("--level 4"), 2);
    h.credentials("scott", "tiger");
    const auto *oenv = static_cast<vtuenv *>(h.e.env->objenv_kpdEnv);
    SI_CHECK(oenv != nullptr, 3);
    SI_CHECK(kodmgcn(oenv->pga_vtuenv, h.svc) == KODM_NOCONNECTION, 4);
    SI_CHECK(kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0) == 0, 5);
    SI_CHECK(kodmgcn(oenv->pga_vtuenv, h.svc) != KODM_NOCONNECTION, 6);
    SI_CHECK(kputac(h.svc, h.e.err, h.usr, 0, 0) == 0, 7);
    SI_CHECK(kodmgcn(oenv->pga_vtuenv, h.svc) == KODM_NOCONNECTION, 8);
    return 0;
  }));
}

// A change on a session already begun uses the session's key (no key
// request), sends the terminal keys itself, and in mode 8 writes the new
// password into the session handle; mode 0 leaves the handle's password.
TEST_F(PasswordChange, OnABegunSession) {
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4"), 1);
    h.credentials("scott", "tiger");
    SI_CHECK(kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0) == 0, 2);
    h.svc->User_kpdSvc = h.usr;
    gh(h.svc)->Flags_kpdGH |= KPU_SVC_SESSIONSET;
    SI_CHECK(kpucpw(h.svc, h.e.err, "scott", 5, "tiger", 5, "lion", 4, 0) == 0, 3);
    SI_CHECK(h.usr->PassLen_kpdUsr == 5 && memcmp(h.usr->Password_kpdUsr, "tiger", 5) == 0, 4);
    SI_CHECK(kpucpw(h.svc, h.e.err, "scott", 5, "tiger", 5, "puma", 4, 8) == 0, 5);
    SI_CHECK(h.usr->PassLen_kpdUsr == 4 && memcmp(h.usr->Password_kpdUsr, "puma", 4) == 0, 6);
    SI_CHECK(h.usr->UserLen_kpdUsr == 5 && memcmp(h.usr->Username_kpdUsr, "scott", 5) == 0, 7);
    SI_CHECK((h.flags() & KPU_USR_BEGUN) != 0, 8);
    SI_CHECK((h.srv->Hst_kpdSrv.hstflg & KPU_HST_AUTHED) != 0, 9);
    return 0;
  }));
  std::vector<int> seen;
  for (int c : home->calls())
    if (c == 118 || c == 115 || c == 9) seen.push_back(c);
  // The begin (key, authentication), then each change alone.
  EXPECT_EQ((std::vector<int>{118, 115, 115, 115}), seen);
  const std::vector<Key> auth = keys_of(keys(*home), 115);
  std::vector<std::string> change;
  uint32_t flags = 0;
  for (const Key &k : auth) {
    if (k.key == "AUTH_NEWPASSWORD") flags = k.flags;
    if ((k.flags & KPU_AUTH_CHANGE) != 0 && (k.flags & KPU_AUTH_MODE8) != 0) change.push_back(k.key);
  }
  EXPECT_EQ((std::vector<std::string>{"AUTH_PASSWORD", "AUTH_NEWPASSWORD", "AUTH_TERMINAL",
                                      "AUTH_PROGRAM_NM", "AUTH_MACHINE", "AUTH_PID"}),
            change);
  EXPECT_EQ(KPU_AUTH_ALWAYS | KPU_AUTH_CHANGE | KPU_AUTH_MODE8 | KPU_AUTH_ENCRYPTED, flags);
  const Key *npw = find(auth, "AUTH_NEWPASSWORD");
  ASSERT_NE(nullptr, npw);
  EXPECT_EQ("*", npw->value);
}

// A begun session whose host holds no session key fetches one for the
// change; when the server gives none the change fails, and neither
// password is sent, in clear or otherwise.
TEST_F(PasswordChange, WithoutAnyKeyNoPasswordIsSent) {
  EXPECT_EQ(0, in_child(*home, [] {
    Handles h;
    SI_CHECK(h.attach("--level 4 --answer 118:3115"), 1);
    h.credentials("scott", "tiger");
    SI_CHECK(kpuauth(h.svc, h.e.err, h.usr, KPU_CRED_RDBMS, 0, 0) == 0, 2);
    h.svc->User_kpdSvc = h.usr;
    gh(h.svc)->Flags_kpdGH |= KPU_SVC_SESSIONSET;
    hstex1 *ext = upi_ext(&h.srv->Hst_kpdSrv);
    SI_CHECK(ext != nullptr, 3);
    ext->hx1osi.hxoskey[0] = ext->hx1osi.hxoskey[1] = 0;
    for (uint32_t mode : {0u, 8u}) {
      SI_CHECK(kpucpw(h.svc, h.e.err, "scott", 5, "tiger", 5, "lion", 4, mode) == -1, 4);
      SI_CHECK(h.e.error() == KPU_E_OLDSERVER, 5);
    }
    SI_CHECK(h.usr->PassLen_kpdUsr == 5 && memcmp(h.usr->Password_kpdUsr, "tiger", 5) == 0, 6);
    return 0;
  }));
  const std::vector<int> calls = home->calls();
  EXPECT_EQ(3, std::count(calls.begin(), calls.end(), 118));
  EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), 115));
  EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), 58));
  EXPECT_TRUE(keys_of(keys(*home), 115).empty());
}

// An environment that forbids password changes refuses them before any
// round trip.
TEST(SessionBeginChecks, PasswordChangeForbiddenByTheEnvironment) {
  Handles h;
  h.svc->User_kpdSvc = h.usr;
  h.svc->Server_kpdSvc = h.srv;
  gh(h.svc)->Flags_kpdGH |= KPU_SVC_SERVERSET;
  gh(h.e.env)->Flags_kpdGH |= 0x04u;
  EXPECT_EQ(-1, kpucpw(h.svc, h.e.err, "scott", 5, "tiger", 5, "lion", 4, 0));
  EXPECT_EQ(KPU_E_NOCPW, h.e.error());
  EXPECT_EQ(0u, h.srv->Hst_kpdSrv.hstflg);
  gh(h.e.env)->Flags_kpdGH &= ~0x04u;
}

}  // namespace
}  // namespace sessionbegin
