// The pre-spawned server's texts: the partial listening address and the
// shutdown command.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "network/interface/prespawn/prespawn_internal.h"

namespace {

// The marker replaces the last closing parenthesis and brings two of its own, so the result closes
// as deep as the input did. The third case shows that nesting is not checked: an address one
// parenthesis short is still accepted and stays one short. Text without any closing parenthesis is
// refused.
TEST(PrespawnText, PartialAddressGoesBeforeTheFinalParenthesis) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))", true,
       "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521)(PARTIAL=yes))"},
      {"(ADDRESS=(PROTOCOL=ipc)(KEY=k))", true, "(ADDRESS=(PROTOCOL=ipc)(KEY=k)(PARTIAL=yes))"},
      {"(ADDRESS=(PROTOCOL=tcp)", true, "(ADDRESS=(PROTOCOL=tcp(PARTIAL=yes))"},
      {"ADDRESS", false, ""},
      {"", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    char out[1010];
    size_t len = 99;
    EXPECT_EQ(c.ok, niqps_partial(c.in.data(), c.in.size(), out, sizeof out, &len));
    if (c.ok) {
      EXPECT_EQ(c.out, std::string(out, len));
      // The terminator is written but not counted in len.
      EXPECT_EQ('\0', out[len]);
    }
  }
}

TEST(PrespawnText, PartialAddressThatDoesNotFitIsRefused) {
  // 1010 bytes hold an address of up to 996 characters: its first 995,
  // the 14 of "(PARTIAL=yes))" and a NUL.
  std::string fits = "(" + std::string(994, 'a') + ")";
  // 997 characters would need 996 + 14 + 1 = 1011 bytes, one more than out has.
  std::string over = "(" + std::string(995, 'a') + ")";
  char out[1010];
  size_t len = 0;
  EXPECT_TRUE(niqps_partial(fits.data(), fits.size(), out, sizeof out, &len));
  EXPECT_EQ(1009u, len);
  EXPECT_FALSE(niqps_partial(over.data(), over.size(), out, sizeof out, &len));
  // len still held 1009 from the call before, so 0 here shows that a refusal resets it.
  EXPECT_EQ(0u, len);
}

// The value must match as a whole, ignoring case, and sit in a COMMAND directly under
// CONNECT_DATA. Text with a parenthesis missing counts as no request.
TEST(PrespawnText, ShutdownCommandInAnyCase) {
  struct Case {
    const char *data;
    bool asked;
  } cases[] = {
      {"(CONNECT_DATA=(COMMAND=shutdown))", true},
      {"(DESCRIPTION=(CONNECT_DATA=(COMMAND=SHUTDOWN)))", true},
      {"(DESCRIPTION=(CONNECT_DATA=(SID=x)(COMMAND=ShutDown)))", true},
      {"(CONNECT_DATA=(COMMAND=shutdownx))", false},
      {"(CONNECT_DATA=(COMMAND=shut))", false},
      {"(CONNECT_DATA=(SID=shutdown))", false},
      {"(DESCRIPTION=(COMMAND=shutdown))", false},
      {"(CONNECT_DATA=(COMMAND=shutdown)", false},
      {"", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(c.asked, niqps_shutdown_asked(c.data, strlen(c.data)));
  }
}

}  // namespace
