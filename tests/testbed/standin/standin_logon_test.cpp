// Logons against the stand-in's SQLite accounts, the calls of a session,
// and the fault switches, each giving the client the result it must see.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "testbed/standin/standin_fixture.h"
#include "twotask/logon/credential_encryption.h"

namespace standintest {
namespace {

using StandinLogon = StandinSuite;

// Asks the server for the text of an error number with call 21. The text is taken by the length
// the server returns, not by a terminating zero, and the call's own error is handed back so that a
// failed lookup is not mistaken for an empty text.
int32_t error_text(Client &c, int32_t number, std::string *text) {
  char buf[128] = {};
  uint16_t len = 0;
  gemdef g{number, 0, buf, sizeof buf, &len};
  const int32_t e = c.call(21, &g);
  text->assign(buf, len);
  return e;
}

TEST_F(StandinLogon, ATwoPhaseLogonOfATableUserAndItsSession) {
  // A user added to the table now: the server reads the accounts file.
  ASSERT_EQ(0, standin_db_add_user(home->db, "ann", "s3cret"));
  ASSERT_TRUE(home->own());
  EXPECT_EQ(0, in_child(*home, [] {
    Client c;
    SI_CHECK(c.connect("standin") == 0, 1);
    // Before a logon a session call is refused.
    SI_CHECK(c.call(14, nullptr) == 1012, 2);
    SI_CHECK(ttcpeer_client_logon(c.c.get(), "ann", "s3cret") == 0, 3);
    SI_CHECK(c.call(14, nullptr) == 0, 4);
    SI_CHECK(c.call(15, nullptr) == 0, 5);
    uint32_t idx = 0;
    uint16_t serial = 0;
    // The answer is written through these pointers. Both targets start at 0, so 17 and 4242 below
    // can only come from the server.
    siddef sid{&idx, &serial, 1, nullptr, 0, 0, nullptr};
    SI_CHECK(c.call(69, &sid) == 0 && idx == 17 && serial == 4242, 6);
    SI_CHECK(c.call(9, nullptr) == 0, 7);
    // Call 9 ended the session but not the connection: 14 is refused as it was before the logon,
    // while the text lookup after it is still answered.
    SI_CHECK(c.call(14, nullptr) == 1012, 8);
    std::string text;
    SI_CHECK(error_text(c, 1012, &text) == 0 && text == "ZEL-01012: not logged on", 9);
    return 0;
  }));
  // Refused calls are recorded too, hence the 14 at the start and the one after 9. The logon
  // itself is the pair 82, 81, one call for each phase.
  EXPECT_EQ(std::vector<int>({14, 82, 81, 14, 15, 69, 9, 14, 21}), home->calls());
}

// All five logons share one connection, so the last two also show that a refusal leaves it usable.
// A wrong password and an unknown user give the same code.
TEST_F(StandinLogon, RefusedLogonsGive1017) {
  EXPECT_EQ(0, in_child(*home, [] {
    Client c;
    SI_CHECK(c.connect("standin") == 0, 1);
    // A wrong password, an unknown user, then the seeded user's own.
    SI_CHECK(ttcpeer_client_logon(c.c.get(), "scott", "lion") == KZSR_ERR_LOGON, 2);
    SI_CHECK(c.error_text() == "ZEL-01017: invalid username/password; logon denied", 3);
    SI_CHECK(ttcpeer_client_logon(c.c.get(), "nobody_here", "tiger") == KZSR_ERR_LOGON, 4);
    SI_CHECK(ttcpeer_client_plain_logon(c.c.get(), "demo", "wrong") == KZSR_ERR_LOGON, 5);
    SI_CHECK(ttcpeer_client_logon(c.c.get(), "scott", "tiger") == 0, 6);
    // The name is given in mixed case and still matches the account kept as WEB_ALICE.
    SI_CHECK(ttcpeer_client_plain_logon(c.c.get(), "WEB_alice", "secret") == 0, 7);
    return 0;
  }));
}

TEST_F(StandinLogon, TheAccountsFileKeepsVerifiersOnlyAndOnlyItsOwnerReadsIt) {
  struct stat st;
  ASSERT_EQ(0, stat(home->db.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, stat(home->home.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  std::vector<standin_user> users;
  ASSERT_TRUE(standin_db_users(home->db, &users));
  // Must stop the test when it fails, since the first and last elements are read below.
  ASSERT_GE(users.size(), 4u);
  for (const standin_user &u : users) {
    EXPECT_EQ(16u, u.verifier.size()) << u.name;
    EXPECT_EQ(std::string::npos, u.verifier.find_first_not_of("0123456789ABCDEF")) << u.name;
  }
  // The seeded names, upper-cased as the server keeps them.
  EXPECT_EQ("ADMIN", users[0].name);
  // Only the two ends of the list are compared, so accounts between them do not matter.
  EXPECT_EQ("WEB_ALICE", users.back().name);
  // No password is in the file.
  const std::string bytes = testsupport::slurp(home->db);
  // The search covers the raw bytes of the whole file, so a password left outside the users' rows
  // would be found as well.
  for (const char *pw : {"tiger", "adminpw", "secret"}) EXPECT_EQ(std::string::npos, bytes.find(pw)) << pw;
}

// ---------------------------------------------------------------------------
// The fault switches, each on a server the client bequeaths (an empty
// connect string) with the switches in its environment.

int elapsed_ms(const struct timespec &from) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and then takes back from the seconds: from 1.900 s to
  // 2.250 s gives 1000 - 650 = 350.
  return static_cast<int>((now.tv_sec - from.tv_sec) * 1000 + (now.tv_nsec - from.tv_nsec) / 1000000);
}

// One row of the table: the switches go into the server's environment, the body runs in the child
// and returns 0 or the number of the failed check, and calls lists the codes the server must have
// recorded, in order.
struct SwitchCase {
  const char *name;
  const char *switches;
  // A plain function pointer, so the lambdas in the table can capture nothing and get all they
  // need from the client.
  int (*body)(Client &c);
  std::vector<int> calls;
};

// Each row numbers its checks in a decade of its own (11, 21, 31 and so on), so the child's result
// alone tells which row and step failed; 1 is left for a failed connect.
const SwitchCase kSwitches[] = {
    {"an old server refuses the encrypted logon: the older form is taken", "--answer 82:3115",
     [](Client &c) {
       // The refusal of 82 ends this logon before 81 is sent. The client does not fall back by
       // itself: the caller makes the plain logon, which is the single call 58.
       SI_CHECK(ttcpeer_client_logon(c.c.get(), "scott", "tiger") == 3115, 11);
       SI_CHECK(ttcpeer_client_plain_logon(c.c.get(), "scott", "tiger") == 0, 12);
       return 0;
     },
     {82, 58}},
    {"every try of the logon meets 60", "--answer=82:60",
     [](Client &c) {
       // Three logons leave exactly three 82s, so the client neither repeats a failed first phase
       // nor goes on to the second.
       for (int i = 0; i < 3; ++i) SI_CHECK(ttcpeer_client_logon(c.c.get(), "scott", "tiger") == 60, 21);
       return 0;
     },
     {82, 82, 82}},
    {"two codes fail with 1010, the others are answered", "--answer 84:1010,59:1010",
     [](Client &c) {
       Version v;
       SI_CHECK(c.call(59, &v.rec) == 1010, 31);
       SI_CHECK(ttcpeer_client_logon(c.c.get(), "scott", "tiger") == 0, 32);
       uint32_t idx = 17;
       uint16_t serial = 0;
       siddef sid{&idx, &serial, 1, nullptr, 0, 0, nullptr};
       // The fault hits this code only: the session survives it, and 69 with the same record is
       // answered next.
       SI_CHECK(c.call(84, &sid) == 1010, 33);
       SI_CHECK(c.call(69, &sid) == 0, 34);
       return 0;
     },
     {59, 82, 81, 84, 69}},
    {"the connection is dropped after one call", "--drop-after 1",
     [](Client &c) {
       Version v;
       SI_CHECK(c.call(59, &v.rec) == 0, 41);
       // The call that meets the dropped connection is still recorded, so two 59s are expected
       // although only one was answered.
       SI_CHECK(c.call(59, &v.rec) == 3113, 42);
       return 0;
     },
     {59, 59}},
    {"the second call is broken off, the third answered", "--break-after 1",
     [](Client &c) {
       Version v;
       SI_CHECK(c.call(59, &v.rec) == 0, 51);
       SI_CHECK(c.call(59, &v.rec) == 1013, 52);
       SI_CHECK(c.call(59, &v.rec) == 0, 53);
       return 0;
     },
     {59, 59, 59}},
    {"a slow server", "--slow 300",
     [](Client &c) {
       struct timespec t0;
       clock_gettime(CLOCK_MONOTONIC, &t0);
       Version v;
       SI_CHECK(c.call(59, &v.rec) == 0, 61);
       // Only a lower bound is checked, so a busy machine cannot fail the test. The clock starts
       // after the connect, which keeps the start of the server out of the measure.
       SI_CHECK(elapsed_ms(t0) >= 300, 62);
       return 0;
     },
     {59}},
    {"level 3", "--level 3",
     [](Client &c) {
       Version v;
       SI_CHECK(c.call(59, &v.rec) == 0, 71);
       SI_CHECK(c.hst()->hstpro == 3, 72);
       SI_CHECK((c.hst()->hstflg & HST_SAMEPLAT) != 0, 73);
       return 0;
     },
     {59}},
    {"another platform", "--platform=other --level 4",
     [](Client &c) {
       Version v;
       SI_CHECK(c.call(59, &v.rec) == 0, 81);
       SI_CHECK(c.hst()->hstpro == 4, 82);
       SI_CHECK((c.hst()->hstflg & HST_SAMEPLAT) == 0, 83);
       // The logon and a session call must also work when the two sides do not share a platform.
       SI_CHECK(ttcpeer_client_logon(c.c.get(), "scott", "tiger") == 0, 84);
       SI_CHECK(c.call(14, nullptr) == 0, 85);
       return 0;
     },
     {59, 82, 81, 14}},
};

TEST_F(StandinLogon, EachFaultSwitchGivesTheClientItsResult) {
  for (const SwitchCase &sc : kSwitches) {
    SCOPED_TRACE(sc.name);
    // The record of calls would otherwise still hold those of the row before.
    home->clear_calls();
    EXPECT_EQ(0, in_child(*home, [&] {
      // Set before the connect, because the bequeathed server takes its environment from this
      // process. Being set in the child, it does not reach the next row.
      setenv("TUMBIX_STANDIN", sc.switches, 1);
      Client c;
      SI_CHECK(c.connect("") == 0, 1);
      return sc.body(c);
    }));
    EXPECT_EQ(sc.calls, home->calls());
  }
}

// Here the switches are given to the listener and the child sets none, so the 1010 shows that they
// reached the server behind it.
TEST_F(StandinLogon, TheListenerPassesItsServersSwitchesOn) {
  Listener slow;
  // Port 0 lets the system choose a free port, so the connect string can be built only after the
  // start, from the port the listener reports.
  ASSERT_TRUE(slow.start(*home, {"--port", "0", "--service", "STANDIN"}, "--answer 59:1010"));
  const std::string text = "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                           std::to_string(slow.port) + "))(CONNECT_DATA=(SID=STANDIN)))";
  EXPECT_EQ(0, in_child(*home, [&] {
    Client c;
    SI_CHECK(c.connect(text) == 0, 1);
    Version v;
    SI_CHECK(c.call(59, &v.rec) == 1010, 2);
    return 0;
  }));
  EXPECT_EQ(0, slow.stop());
}

}  // namespace
}  // namespace standintest
