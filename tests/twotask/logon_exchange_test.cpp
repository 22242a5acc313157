// Both encrypted logons against the peer: the session key comes back as 16
// hexadecimal digits, the password goes out only as ciphertext, and the
// peer decrypts and checks it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ttcpeer/ttcpeer.h"
#include "twotask/identity/session_identity.h"
#include "twotask/logon/credential_encryption.h"

namespace {

const ttcpeer_account kAccounts[] = {{"SCOTT", "tiger"}, {"Mixed", "Secret"}};

struct LogonPeer {
  ttcpeer_link *link = ttcpeer_link_new(2048, 2048);
  std::unique_ptr<ttcpeer_client> client{new ttcpeer_client};
  ttcpeer_logon logon;
  ttcpeer *peer = nullptr;

  LogonPeer() {
    logon.accounts = kAccounts;
    logon.naccounts = 2;
    peer = ttcpeer_start(link, 5, 0, &LogonPeer::serve, this);
    ttcpeer_client_init(client.get(), link, 5, 0);
  }
  ~LogonPeer() {
    ttcpeer_stop(peer);
    ttcpeer_client_fini(client.get());
    ttcpeer_link_free(link);
  }
  static int32_t serve(ttcpeer_call *call, void *ctx) {
    return ttcpeer_logon_serve(call, &static_cast<LogonPeer *>(ctx)->logon);
  }
  hstdef *hst() { return &client->hst; }
  int32_t call(uint8_t fcn, void *record) {
    return ttcpeer_client_call(client.get(), fcn, record, nullptr);
  }
  std::string sent() {
    const std::vector<uint8_t> s = ttcpeer_sent(link, TTCPEER_CLIENT);
    return std::string(s.begin(), s.end());
  }
};

// The template of both phases with the identity items filled in.
using Template = ttcpeer_identity;

// Phase one: the key text, or "error N".
std::string phase_one(LogonPeer &p, const Template &t, const std::string &user, char *key,
                      uint16_t *keylen) {
  lon2df rec;
  kzsrlcra(&t.rec, user.data(), static_cast<int32_t>(user.size()), 0, key, 16, keylen, &rec);
  const int32_t e = p.call(82, &rec);
  if (e != 0) return "error " + std::to_string(e);
  return std::string(key, *keylen);
}

int32_t phase_two(LogonPeer &p, const Template &t, const std::string &user,
                  const std::string &pw, const char *key) {
  char text[KZSR_TEXT_SIZE];
  lon2df rec;
  int32_t e = kzsrlcrb(p.hst(), &t.rec, user.data(), static_cast<int32_t>(user.size()),
                       pw.data(), static_cast<int32_t>(pw.size()), key, nullptr, &rec, text,
                       sizeof text);
  if (e != 0) return e;
  return p.call(81, &rec);
}

TEST(LogonExchange, EncryptedLogonAgainstThePeer) {
  LogonPeer p;
  Template t;
  char key[17];
  uint16_t keylen = 0;
  // The key text is the one computed by hand for SCOTT/tiger and the
  // peer's session key 0123456789ABCDEF.
  EXPECT_EQ("72D70681BCE2638F", phase_one(p, t, "  scott ", key, &keylen));
  EXPECT_EQ("scott", p.logon.user);  // trimmed, case as given
  EXPECT_EQ("pts/1", p.logon.identity[0]);
  EXPECT_EQ("prog@box", p.logon.identity[4]);
  ASSERT_EQ(0, phase_two(p, t, "scott", "tiger", key));
  EXPECT_EQ(0x01234567u, p.hst()->hsteun.hstext->hx1osi.hxoskey[0]);
  EXPECT_EQ(0x89ABCDEFu, p.hst()->hsteun.hstext->hx1osi.hxoskey[1]);
  EXPECT_EQ("tiger", p.logon.password);
  EXPECT_EQ(1, p.logon.logged_on);
  // On the wire: the ciphertext computed by hand, never the password.
  const std::string wire = p.sent();
  EXPECT_NE(std::string::npos, wire.find("63A8DDA705FAFED83"));
  EXPECT_EQ(std::string::npos, wire.find("tiger"));
}

TEST(LogonExchange, RefusedLogons) {
  LogonPeer p;
  Template t;
  char key[17];
  uint16_t keylen = 0;
  // Unknown user: refused in phase one.
  EXPECT_EQ("error 1017", phase_one(p, t, "nobody", key, &keylen));
  // Wrong password: the peer decrypts another text.
  ASSERT_EQ(16u, phase_one(p, t, "scott", key, &keylen).size());
  EXPECT_EQ(1017, phase_two(p, t, "scott", "TIGER", key));
  EXPECT_EQ("TIGER", p.logon.password);
  // A quoted name keeps its case; the same name unquoted is upper-cased.
  ASSERT_EQ(16u, phase_one(p, t, "\"Mixed\"", key, &keylen).size());
  EXPECT_EQ(0, phase_two(p, t, "\"Mixed\"", "Secret", key));
  EXPECT_EQ("error 1017", phase_one(p, t, "Mixed", key, &keylen));
  EXPECT_EQ(1, p.logon.logged_on);
}

TEST(LogonExchange, TheKeyBufferHoldsWhatTheServerMaySend) {
  // The record offers the buffer size plus one: a server that sends 17
  // digits fills the 17-byte buffer and no more, and the length tells the
  // logon that the key is not the 16 it requires.
  LogonPeer p;
  p.logon.key_digits = 40;
  Template t;
  char key[18];
  memset(key, '#', sizeof key);
  uint16_t keylen = 0;
  EXPECT_EQ(17u, phase_one(p, t, "scott", key, &keylen).size());
  EXPECT_EQ(17, keylen);
  EXPECT_EQ('#', key[17]);
}

// A key/value list received from the peer, freed with its texts.
struct Reply {
  kvaldf *list = nullptr;
  uint16_t count = 0;
  ~Reply() {
    for (uint16_t i = 0; list != nullptr && i < count; ++i) {
      free(list[i].kvalky);
      free(list[i].kvalvl);
    }
    free(list);
  }
  std::string get(const char *key) const {
    char *v = nullptr;
    int32_t vl = 0;
    uint32_t fl = 0;
    if (!kpzgkvl(list, count, key, static_cast<int32_t>(strlen(key)), 0, &v, &vl, &fl))
      return "(none)";
    return std::string(v, static_cast<size_t>(vl));
  }
};

int32_t auth_call(LogonPeer &p, uint8_t fcn, const char *user, uint32_t flags, kvaldf *in,
                  uint32_t n, Reply *out) {
  authdf rec{};
  rec.authusr = const_cast<char *>(user);
  rec.authusrl = static_cast<int32_t>(strlen(user));
  rec.authflg = flags;
  rec.authivl = in;
  rec.authivln = n;
  rec.authovln = &out->count;
  const int32_t e = p.call(fcn, &rec);
  out->list = rec.authovl;
  return e;
}

// The four identity keys of both key/value calls.
uint32_t identity(kvaldf *list) {
  uint32_t n = 0;
  kpzpkvl(list, &n, "AUTH_TERMINAL", 13, "pts/1", 5, 0);
  kpzpkvl(list, &n, "AUTH_PROGRAM_NM", 15, "prog@box", 8, 0);
  kpzpkvl(list, &n, "AUTH_MACHINE", 12, "box", 3, 0);
  kpzpkvl(list, &n, "AUTH_PID", 8, "4242", 4, 0);
  return n;
}

TEST(LogonExchange, KeyValueLogonAgainstThePeer) {
  LogonPeer p;
  kvaldf in[8];
  uint32_t n = identity(in);
  Reply key;
  ASSERT_EQ(0, auth_call(p, 118, "scott", 0x01, in, n, &key));
  ASSERT_EQ(1, key.count);
  const std::string sesskey = key.get("AUTH_SESSKEY");
  EXPECT_EQ("72D70681BCE2638F", sesskey);
  EXPECT_EQ(4u, p.logon.keys.size());
  EXPECT_EQ("AUTH_PROGRAM_NM", p.logon.keys[1].first);
  EXPECT_EQ("prog@box", p.logon.keys[1].second);

  ASSERT_EQ(0, kzsrgsk(p.hst(), "scott", 5, "tiger", 5, sesskey.c_str(), nullptr));
  char pw[KZSR_TEXT_SIZE];
  int32_t pwl = 5;
  ASSERT_EQ(0, kzsrepw(p.hst(), "tiger", &pwl, pw, sizeof pw));
  n = identity(in);
  kpzpkvl(in, &n, "AUTH_PASSWORD", 13, pw, pwl, 0);
  Reply session;
  ASSERT_EQ(0, auth_call(p, 115, "scott", 0x101, in, n, &session));
  EXPECT_EQ("tiger", p.logon.password);
  EXPECT_EQ(0x101u, p.logon.auth_flags);
  EXPECT_EQ("17", session.get("AUTH_SESSION_ID"));
  EXPECT_EQ("4242", session.get("AUTH_SERIAL_NUM"));
  EXPECT_EQ(std::string::npos, p.sent().find("tiger"));
}

TEST(LogonExchange, KeyValuePasswordChangeAndRefusal) {
  LogonPeer p;
  kvaldf in[8];
  Reply key;
  ASSERT_EQ(0, auth_call(p, 118, "scott", 0x01, in, identity(in), &key));
  ASSERT_EQ(0, kzsrgsk(p.hst(), "scott", 5, "tiger", 5, key.get("AUTH_SESSKEY").c_str(),
                       nullptr));
  char oldpw[KZSR_TEXT_SIZE], newpw[KZSR_TEXT_SIZE];
  int32_t oldl = 5, newl = 4;
  ASSERT_EQ(0, kzsrepw(p.hst(), "tiger", &oldl, oldpw, sizeof oldpw));
  ASSERT_EQ(0, kzsrepw(p.hst(), "lion", &newl, newpw, sizeof newpw));
  uint32_t n = 0;
  kpzpkvl(in, &n, "AUTH_PASSWORD", 13, oldpw, oldl, 0);
  kpzpkvl(in, &n, "AUTH_NEWPASSWORD", 16, newpw, newl, 0);
  Reply changed;
  ASSERT_EQ(0, auth_call(p, 115, "scott", 0x113, in, n, &changed));
  EXPECT_EQ("lion", p.logon.new_password);
  // A wrong password in the key/value exchange is refused.
  Reply key2;
  ASSERT_EQ(0, auth_call(p, 118, "scott", 0x01, in, identity(in), &key2));
  int32_t badl = 5;
  ASSERT_EQ(0, kzsrepw(p.hst(), "tigre", &badl, oldpw, sizeof oldpw));
  n = 0;
  kpzpkvl(in, &n, "AUTH_PASSWORD", 13, oldpw, badl, 0);
  Reply refused;
  EXPECT_EQ(1017, auth_call(p, 115, "scott", 0x101, in, n, &refused));
  EXPECT_EQ(1, p.logon.logged_on);
}

}  // namespace
