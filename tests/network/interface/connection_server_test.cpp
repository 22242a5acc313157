// The server side of the interface's open: the test server in the home's
// bin/ takes over the connection its client handed it through the
// bequeath adapter and echoes through the session handle its open returned.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "network/interface/interface_fixture.h"

namespace nitest {
namespace {

#define NI_CHECK(cond, code)    \
  do {                          \
    if (!(cond)) return (code); \
  } while (0)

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
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    setenv("NITEST_RESULTS", results.c_str(), 1);
    // The program is named without a directory: it is found in the home's
    // bin/.
    const std::string text =
        "(DESCRIPTION=(ADDRESS=(PROTOCOL=beq)(PROGRAM=nitestserver)(ARGV0=nitestserver)"
        "(DETACH=no)))";
    Open o;
    NI_CHECK(o.run(text, NIOQRM_CLIENT | NIOQRM_HANDLE) == 0, 1);
    NI_CHECK(round_trip(o.handle(), "to the server and back") == "to the server and back", 2);
    NI_CHECK(round_trip(o.handle(), std::string(3000, 'x')) == std::string(3000, 'x'), 3);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 4);
    NI_CHECK(file_becomes(results, "open 0\ndisconnect 0\n"), 5);
    return 0;
  }));
}

}  // namespace
}  // namespace nitest
