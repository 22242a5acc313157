// The texts of the errors the stand-in answers calls with: every number
// the server answers with has its text (a page showed "Message 3106 not
// found" where the error should have been named).
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "testbed/standin/standin_fixture.h"

namespace standinlimits {
namespace {

using standintest::Client;
using standintest::in_child;
using standintest::StandinSuite;

using StandinLimits = StandinSuite;

// The server's answer to a message request names the number's text for
// every error the server answers calls with.
TEST_F(StandinLimits, EveryErrorTheServerAnswersWithHasItsText) {
  const int numbers[] = {1,    60,   900,  904,  942,  955,  1001, 1002, 1003,  1006, 1007, 1010, 1012,
                         1013, 1017, 1031, 1400, 1403, 1458, 1722, 1858, 2072, 3106, 3113,  3115, 28002};
  EXPECT_EQ(0, in_child(*home, [&] {
    Client c;
    SI_CHECK(c.connect("standin") == 0, 1);
    SI_CHECK(ttcpeer_client_logon(c.c.get(), "scott", "tiger") == 0, 2);
    int step = 10;
    for (int number : numbers) {
      char buf[256] = {};
      uint16_t len = 0;
      gemdef g{number, 0, buf, sizeof buf, &len};
      SI_CHECK(c.call(21, &g) == 0, step);
      const std::string text(buf, len);
      char head[16];
      snprintf(head, sizeof head, "ZEL-%05d: ", number);
      if (text.rfind(head, 0) != 0 || text.size() <= strlen(head) || text.find("not found") != std::string::npos) {
        fprintf(stderr, "%d: \"%s\"\n", number, text.c_str());
        return step + 1;
      }
      step += 2;
    }
    return 0;
  }));
}

}  // namespace
}  // namespace standinlimits
