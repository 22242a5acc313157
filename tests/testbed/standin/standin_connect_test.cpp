// The stand-in database server reached the ways a client reaches a
// database: through its listener on loopback TCP and on an IPC key (the
// connection handed to a server process over the bequeath channel), and
// bequeathed by an empty connect string; an unknown SID is refused with
// 12505, and a redirecting listener is followed.
#include <gtest/gtest.h>
#include <string.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testbed/standin/standin_fixture.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/logon/credential_encryption.h"

namespace standintest {
namespace {

using StandinConnect = StandinSuite;

// Connects with text and makes one version call: 0 when its answer came.
int version_round_trip(const std::string &text) {
  Client c;
  SI_CHECK(c.connect(text) == 0, 1);
  Version v;
  SI_CHECK(c.call(59, &v.rec) == 0, 2);
  SI_CHECK(std::string(v.text, v.textlen).find("stand-in") != std::string::npos, 3);
  SI_CHECK(v.num > 64000, 4);
  return 0;
}

TEST_F(StandinConnect, OverLoopbackTcpThroughTheListenersHandOver) {
  EXPECT_EQ(0, in_child(*home, [] { return version_round_trip("standin"); }));
  // One round trip: the negotiation messages are no calls.
  EXPECT_EQ(std::vector<int>({59}), home->calls());
  // A full descriptor works as well as the name.
  const std::string text = "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                           std::to_string(listener->port) + "))(CONNECT_DATA=(SID=standin)))";
  EXPECT_EQ(0, in_child(*home, [&] { return version_round_trip(text); }));
}

TEST_F(StandinConnect, OverIpcThroughTheListenersHandOver) {
  EXPECT_EQ(0, in_child(*home, [] { return version_round_trip("standin_ipc"); }));
  EXPECT_EQ(std::vector<int>({59}), home->calls());
}

TEST_F(StandinConnect, BequeathedByAnEmptyConnectString) {
  EXPECT_EQ(0, in_child(*home, [] { return version_round_trip(""); }));
  EXPECT_EQ(std::vector<int>({59}), home->calls());
}

// A database the server cannot make (its folder not writable by the
// server's user) refuses the logon as an unavailable database: a wrong
// password would send the user to check the account instead.
TEST_F(StandinConnect, ADatabaseTheServerCannotMakeIsNotTakenForAWrongPassword) {
  const std::string closed = home->dir.path().string() + "/closed";
  ASSERT_EQ(0, mkdir(closed.c_str(), 0555));
  const std::string database = closed + "/site.db";
  EXPECT_EQ(0, in_child(*home, [&] {
    SI_CHECK(setenv("TUMBIX_STANDIN_DB", database.c_str(), 1) == 0, 1);
    Client c;
    SI_CHECK(c.connect("") == 0, 2);
    const int32_t e = ttcpeer_client_logon(c.c.get(), "scott", "tiger");
    SI_CHECK(e != KZSR_ERR_LOGON, 3);
    SI_CHECK(e == 1034, 4);
    return 0;
  }));
  EXPECT_FALSE(fs::exists(database));
}

TEST_F(StandinConnect, SeveralClientsInTurnAndAtOnce) {
  // Two clients held open together, each with its own server.
  EXPECT_EQ(0, in_child(*home, [] {
    Client a, b;
    SI_CHECK(a.connect("standin") == 0, 1);
    SI_CHECK(b.connect("standin") == 0, 2);
    Version va, vb;
    SI_CHECK(b.call(59, &vb.rec) == 0, 3);
    SI_CHECK(a.call(59, &va.rec) == 0, 4);
    SI_CHECK(a.call(59, &va.rec) == 0, 5);
    return 0;
  }));
  EXPECT_EQ(3u, home->calls().size());
}

TEST_F(StandinConnect, AnUnknownSidIsRefusedWith12505) {
  const std::string text = "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                           std::to_string(listener->port) + "))(CONNECT_DATA=(SID=ELSEWHERE)))";
  EXPECT_EQ(0, in_child(*home, [&] {
    Client c;
    SI_CHECK(c.connect(text) == 12505, 1);
    return 0;
  }));
  // The listener goes on serving.
  EXPECT_EQ(0, in_child(*home, [] { return version_round_trip("standin"); }));
}

// A client that sends bytes of its own, then reads one byte of the answer
// (when read is set): that byte, or the error of the read.
int32_t raw_turn(Client &c, const std::vector<uint8_t> &bytes, bool read) {
  int32_t e = ttcsndb(c.hst(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (e != 0 || !read) return e;
  uint8_t b = 0;
  e = ttcrcvb(c.hst(), &b, 1);
  return e != 0 ? e : b;
}

TEST_F(StandinConnect, HostileClientsGetAnErrorOrAClosedSessionAndTheListenerServesOn) {
  const int rc = in_child(*home, [] {
    {
      // A call before any negotiation: the server closes the session.
      Client c;
      SI_CHECK(c.connect("standin") == 0, 1);
      SI_CHECK(raw_turn(c, {3, 59, 1, 1, 80, 0, 0, 0, 1, 1}, true) == TTC_ERR_LOST, 2);
    }
    {
      // A message of no known type: closed.
      Client c;
      SI_CHECK(c.connect("standin") == 0, 3);
      SI_CHECK(raw_turn(c, {99, 0, 0, 0}, true) == TTC_ERR_LOST, 4);
    }
    {
      // Message 1 cut short, then the client leaves.
      Client c;
      SI_CHECK(c.connect("standin") == 0, 5);
      SI_CHECK(raw_turn(c, {1, 5, 4}, false) == 0, 6);
    }
    {
      // After a proper negotiation: a function code past the table gets
      // a status, a logon with a user name of 5000 bytes is refused.
      Client c;
      SI_CHECK(c.connect("standin") == 0, 8);
      Version v;
      SI_CHECK(c.call(59, &v.rec) == 0, 9);
      SI_CHECK(raw_turn(c, {3, 200, 2}, true) == 4, 10);
    }
    {
      Client c;
      SI_CHECK(c.connect("standin") == 0, 11);
      ttcpeer_identity t;
      std::string name(5000, 'A');
      lon2df rec = t.rec;
      rec.lonusr = &name[0];
      rec.lonusrl = static_cast<int32_t>(name.size());
      SI_CHECK(c.call(82, &rec) == KZSR_ERR_LOGON, 12);
      SI_CHECK(ttcpeer_client_logon(c.c.get(), "scott", "tiger") == 0, 13);
    }
    // The listener goes on serving.
    return version_round_trip("standin");
  });
  EXPECT_EQ(0, rc);
}

TEST_F(StandinConnect, ARedirectIsFollowed) {
  // A second listener sends every client to the first.
  Listener redirecting;
  const std::string target = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                             std::to_string(listener->port) + "))";
  ASSERT_TRUE(redirecting.start(*home, {"--port", "0", "--service", "STANDIN", "--redirect", target}));
  const std::string text = "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                           std::to_string(redirecting.port) + "))(CONNECT_DATA=(SID=STANDIN)))";
  EXPECT_EQ(0, in_child(*home, [&] { return version_round_trip(text); }));
  EXPECT_EQ(std::vector<int>({59}), home->calls());
  EXPECT_EQ(0, redirecting.stop());
}


// A server started by root runs as "daemon", to whom the home's folders do
// not belong (the demo's and the gateway tests' build home): its logs go
// beside its database, whose folder it must write anyway, and it writes
// the same lines there as a server that runs as the client's own user;
// with --statement-log off (the demo's) neither keeps a call log.
// Each case bequeaths a server from a client in a child, with the home's
// standin/ folder closed to the server's user and the database in a
// folder of that user's.
TEST(StandinLogs, ADaemonServerWritesTheSameLogAsOneOfTheClientsUser) {
  uid_t runner_uid;
  gid_t runner_gid;
  if (!runner(&runner_uid, &runner_gid)) GTEST_SKIP() << "no user \"nobody\" to run the stand-in as";
  // Kept by value: the next look-up reuses the record getpwnam returns.
  const struct passwd *pw = getpwnam("daemon");
  const bool have_daemon = pw != nullptr;
  const uid_t daemon_uid = have_daemon ? pw->pw_uid : 0;
  const gid_t daemon_gid = have_daemon ? pw->pw_gid : 0;
  const struct {
    const char *label;
    bool as_root;          // the client runs as root, so the server as "daemon"
    const char *switches;  // the servers' switches (TUMBIX_STANDIN), or none
    const char *log;       // calls.log beside the database, null for none
  } cases[] = {{"the client's own user", false, nullptr, "59\n"},
               {"daemon", true, nullptr, "59\n"},
               // A long-running site logs neither statements nor calls.
               {"no statement log", false, "--statement-log off", nullptr},
               {"daemon, no statement log", true, "--statement-log off", nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.as_root && (geteuid() != 0 || !have_daemon)) {
      // Only root's servers run as "daemon".
      continue;
    }
    Home h;
    ASSERT_TRUE(h.ready);
    const uid_t server_uid = c.as_root ? daemon_uid : runner_uid;
    const gid_t server_gid = c.as_root ? daemon_gid : runner_gid;
    // The home readable by all, its standin/ folder written by no one; the
    // database in a folder of the server's own.
    ASSERT_EQ(0, chmod(h.dir.path().c_str(), 0755));
    ASSERT_EQ(0, chmod(h.home.c_str(), 0755));
    ASSERT_EQ(0, chmod((h.home + "/standin").c_str(), 0555));
    const std::string folder = h.dir.path().string() + "/data";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    if (geteuid() == 0) { ASSERT_EQ(0, chown(folder.c_str(), server_uid, server_gid)); }
    const std::string database = folder + "/site.db";
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(30);
      if (!h.enter(c.as_root) || setenv("TUMBIX_STANDIN_DB", database.c_str(), 1) != 0) _exit(119);
      if (c.switches != nullptr && setenv("TUMBIX_STANDIN", c.switches, 1) != 0) _exit(118);
      _exit(version_round_trip(""));
    }
    EXPECT_EQ(0, testsupport::wait_child_for(pid, 35));
    if (c.log != nullptr)
      EXPECT_EQ(c.log, testsupport::slurp(folder + "/calls.log"));
    else
      EXPECT_FALSE(fs::exists(folder + "/calls.log"));
    EXPECT_FALSE(fs::exists(h.log));
  }
}

}  // namespace
}  // namespace standintest
