// The server side of the interface's open: the test server in the home's
// bin/ takes over the connection its client handed it through the
// bequeath adapter and echoes through the session handle its open returned.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "network/interface/interface_fixture.h"
#include "testbed_paths.h"

namespace nitest {
namespace {

// Waits up to five seconds for the file to hold exactly the text.
bool file_becomes(const std::string &path, const std::string &want) {
  for (int i = 0; i < 500; ++i) {
    if (testsupport::slurp(path) == want) return true;
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

TEST(ConnectionServer, BequeathedServerTakesOverAndEchoes) {
  Home home;
  ASSERT_EQ(0, access(NI_TEST_SERVER, X_OK)) << NI_TEST_SERVER;
  const std::string results = home.work + "/server.txt";
  const int rc = in_child([&] {
    home.enter();
    std::string server;
    if (const int skip = as_ordinary_user(home, NI_TEST_SERVER, &server)) return skip;
    NI_CHECK(access(server.c_str(), X_OK) == 0, 6);
    setenv("NITEST_RESULTS", results.c_str(), 1);
    const std::string text = "(DESCRIPTION=(ADDRESS=(PROTOCOL=beq)(PROGRAM=" + server +
                             ")(ARGV0=nitestserver)(DETACH=no)))";
    Open o;
    NI_CHECK(o.run(text, NIOQRM_CLIENT | NIOQRM_HANDLE) == 0, 1);
    NI_CHECK(round_trip(o.handle(), "to the server and back") == "to the server and back", 2);
    NI_CHECK(round_trip(o.handle(), std::string(3000, 'x')) == std::string(3000, 'x'), 3);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 4);
    NI_CHECK(file_becomes(results, "open 0\ndisconnect 0\n"), 5);
    return 0;
  });
  if (rc == kSkip) GTEST_SKIP() << "no user \"nobody\" here to run the case as";
  EXPECT_EQ(0, rc);
}

}  // namespace
}  // namespace nitest

namespace nitest {
namespace {

// A pre-spawned server opened through the interface registers with the
// listener, serves a client, stays (6420) and ends (12153) when a client
// asks it to shut down.
TEST(ConnectionServer, PrespawnedServerServesStaysAndShutsDown) {
  Home home;
  FakeListener fake;
  ASSERT_TRUE(fake.open());
  const std::string results = home.work + "/prespawn.txt";
  const std::string text = "(DESCRIPTION=" + fake.address() + "(HANDLER_ID=" + handler_text() +
                           ")(CONNECT_DATA=(COMMAND=prespawn)))";
  fflush(nullptr);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    close(fake.fd);
    home.enter();
    setenv("NITEST_CONNECT", text.c_str(), 1);
    setenv("NITEST_RESULTS", results.c_str(), 1);
    setenv("TUMBIX_SID", "orcl", 1);
    alarm(30);
    execl(NI_TEST_SERVER, "nitestserver", "prespawn", static_cast<char *>(nullptr));
    _exit(127);
  }
  const std::string reg = answer_command(&fake, "(DESCRIPTION=(TMP=))");
  EXPECT_NE(std::string::npos, reg.find("(COMMAND=service_register)")) << reg;
  const uint16_t port = own_port(reg);
  ASSERT_NE(0, port) << reg;
  EXPECT_EQ(0, in_child([&] {
    close(fake.fd);
    home.enter();
    Open o;
    NI_CHECK(o.run(description(tcp(port)), NIOQRM_CLIENT | NIOQRM_HANDLE) == 0, 1);
    NI_CHECK(round_trip(o.handle(), "to a pre-spawned server") == "to a pre-spawned server", 2);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 3);
    return 0;
  }));
  // After its client the server reads its registration again and stays.
  const std::string reload = answer_command(&fake, "(DESCRIPTION=(TMP=))");
  EXPECT_NE(std::string::npos, reload.find("(COMMAND=service_register)")) << reload;
  EXPECT_TRUE(file_becomes(results, "open 0\ndisconnect 6420\n")) << testsupport::slurp(results);
  EXPECT_EQ(0, in_child([&] {
    close(fake.fd);
    home.enter();
    Open o;
    const std::string down = "(DESCRIPTION=" + tcp(port) + "(CONNECT_DATA=(COMMAND=SHUTDOWN)))";
    NI_CHECK(o.run(down, NIOQRM_CLIENT) != 0, 1);  // refused
    return 0;
  }));
  EXPECT_TRUE(file_becomes(results, "open 0\ndisconnect 6420\nopen 12153\n"))
      << testsupport::slurp(results);
  EXPECT_EQ(0, reap(server, 10));
}

}  // namespace
}  // namespace nitest
