/*
 * Tests three functions that build file names in a caller's buffer. sltln expands "?", "@", "$"
 * references and backslash escapes; slnrm does the same expansion, then puts a relative name under
 * the home's dbs directory and tidies it; slgfn joins a directory, a name and an extension. Tests
 * that need a home or identifier run in child processes. On failure sltln and slnrm return 0, set
 * the length to 0 and leave a code in the error record.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/child_check.h"
#include "core/os/os_services.h"

namespace {

// The environment every expansion test runs with (in a child process, since
// home and identifier are cached).
void set_expansion_environment() {
  // The size cases below count on this short home: "/h/dbs" is 6 characters.
  setenv("TUMBIX_HOME", "/h", 1);
  setenv("TUMBIX_SID", "sid1", 1);
  // Without a search path, an expanded name can't be replaced by a file found in a listed
  // directory.
  unsetenv("TUMBIX_PATH");
  setenv("MVXT_A", "alpha", 1);
  setenv("MVXT_30_CHARACTERS_NAME_ABCDEF", "thirty", 1);
  setenv("MVXT_EMPTY", "", 1);
  unsetenv("MVXT_UNSET");
}

struct ExpandCase {
  const char* in;
  size_t outsize;
  const char* out;  // expected result, or null on failure
  int32_t error;
};

TEST(SltlnTest, ExpansionTable) {
  expect_in_child([] {
    set_expansion_environment();
    // The output size includes the NUL: "?/x" becomes "/h/x" and fits in 5 bytes, while "?/xy"
    // needs 6. A variable name may have 30 characters; one of 31 is refused for its length,
    // although it is also unset.
    const ExpandCase cases[] = {
        {"plain/name.dbf", 64, "plain/name.dbf", 0},
        {"?/dbs", 64, "/h/dbs", 0},
        {"x@y", 64, "xsid1y", 0},
        {"$MVXT_A/b", 64, "alpha/b", 0},
        {"${MVXT_A}/b", 64, "alpha/b", 0},   // braces read the same variable
        {"$MVXT_A.c", 64, "alpha.c", 0},     // "." ends the name
        {"pre${MVXT_A}post", 64, "prealphapost", 0},
        {"a$MVXT_EMPTY.b", 64, "a.b", 0},
        {"\\?\\@\\$\\\\x", 64, "?@$\\x", 0},  // backslash makes the next literal
        {"$MVXT_30_CHARACTERS_NAME_ABCDEF", 64, "thirty", 0},
        {"$MVXT_31_CHARACTERS_NAME_ABCDEFG", 64, nullptr, SLERC_VARNAME_LONG},
        {"$MVXT_UNSET", 64, nullptr, SLERC_VAR_UNSET},
        {"$/x", 64, nullptr, SLERC_VAR_UNSET},  // empty name
        {"${}", 64, nullptr, SLERC_VAR_UNSET},
        {"abcd", 5, "abcd", 0},                // room for the terminator
        {"abcde", 5, nullptr, SLERC_EXPAND_OVERFLOW},  // exactly fills: no room for NUL
        {"?/x", 5, "/h/x", 0},
        {"?/xy", 5, nullptr, SLERC_EXPAND_OVERFLOW},
        {"??", 3, nullptr, SLERC_EXPAND_OVERFLOW},
        {"$MVXT_A", 5, nullptr, SLERC_EXPAND_OVERFLOW},
        {"$MVXT_A", 6, "alpha", 0},
    };
    for (const ExpandCase& c : cases) {
      char out[64];
      memset(out, '#', sizeof out);
      slerc err;
      memset(&err, 0x5a, sizeof err);
      // Neither a correct length nor the 0 of a failure, so the checks prove that the call stores
      // it.
      size_t len = 999;
      const size_t ret = sltln(&err, c.in, strlen(c.in), out, c.outsize, &len);
      CHILD_CHECK_CASE(err.slercoer == c.error, c.in);
      if (c.out != nullptr) {
        CHILD_CHECK_CASE(len == strlen(c.out) && ret == len, c.in);
        CHILD_CHECK_CASE(strcmp(out, c.out) == 0, c.in);
      } else {
        CHILD_CHECK_CASE(len == 0 && ret == 0, c.in);
      }
      // An overflow also reports the output size it was given.
      if (c.error == SLERC_EXPAND_OVERFLOW) CHILD_CHECK_CASE(err.slercose[0] == c.outsize, c.in);
      // Bytes past the offered size must stay untouched, on failure too. Rows that offer all 64
      // bytes have none to check.
      for (size_t i = c.outsize; i < sizeof out; ++i) CHILD_CHECK_CASE(out[i] == '#', c.in);
    }
  });
}

TEST(SltlnTest, InputLengthAndNulEndTheScan) {
  expect_in_child([] {
    set_expansion_environment();
    char out[32];
    slerc err{};
    size_t len = 0;
    sltln(&err, "abcdef", 3, out, sizeof out, &len);
    CHILD_CHECK(err.slercoer == 0 && len == 3 && strcmp(out, "abc") == 0);
    // The third byte is a NUL, so the scan stops after "ab" although the length says 5.
    sltln(&err, "ab\0cd", 5, out, sizeof out, &len);
    CHILD_CHECK(err.slercoer == 0 && len == 2 && strcmp(out, "ab") == 0);
    // The name of a "$" reference also ends with the input length.
    sltln(&err, "$MVXT_AB", 7, out, sizeof out, &len);
    // Seven characters make "$MVXT_A", so the final B isn't part of the name.
    CHILD_CHECK(err.slercoer == 0 && strcmp(out, "alpha") == 0);
  });
}

TEST(SltlnTest, BadArgumentsAndMissingHomeOrSid) {
  char out[16];
  slerc err{};
  size_t len = 7;
  // A null input, a zero input length, a null output and a zero output size share one error code.
  EXPECT_EQ(sltln(&err, nullptr, 3, out, sizeof out, &len), 0u);
  EXPECT_EQ(err.slercoer, SLERC_BAD_EXPAND_ARGS);
  EXPECT_EQ(len, 0u);
  sltln(&err, "abc", 0, out, sizeof out, &len);
  EXPECT_EQ(err.slercoer, SLERC_BAD_EXPAND_ARGS);
  sltln(&err, "abc", 3, nullptr, sizeof out, &len);
  EXPECT_EQ(err.slercoer, SLERC_BAD_EXPAND_ARGS);
  sltln(&err, "abc", 3, out, 0, &len);
  EXPECT_EQ(err.slercoer, SLERC_BAD_EXPAND_ARGS);

  // Needs a child with neither variable set and nothing cached yet.
  expect_in_child([] {
    unsetenv("TUMBIX_HOME");
    unsetenv("TUMBIX_SID");
    char buf[16];
    slerc e{};
    size_t n = 7;
    sltln(&e, "?/x", 3, buf, sizeof buf, &n);
    CHILD_CHECK(e.slercoer == SLERC_NO_HOME && n == 0);
    sltln(&e, "@", 1, buf, sizeof buf, &n);
    CHILD_CHECK(e.slercoer == SLERC_NO_SID && n == 0);
    // An escaped "?" needs no home.
    sltln(&e, "\\?", 2, buf, sizeof buf, &n);
    CHILD_CHECK(e.slercoer == 0 && strcmp(buf, "?") == 0);
  });
}

// One slnrm call; as in ExpandCase, a null out means that the call must fail with the given error.
struct NormaliseCase {
  const char* in;
  size_t outsize;
  const char* out;
  int32_t error;
};

TEST(SlnrmTest, NormalisationTable) {
  expect_in_child([] {
    set_expansion_environment();
    // Repeated slashes and "." parts vanish from relative names only. Two dots in a row are
    // refused wherever they stand, even inside "a..b" or in an absolute name.
    const NormaliseCase cases[] = {
        {"a//b/./c", 64, "/h/dbs/a/b/c", 0},
        {"a////b/././c", 64, "/h/dbs/a/b/c", 0},
        {"sys.dbf", 64, "/h/dbs/sys.dbf", 0},
        {"$MVXT_A/x.dbf", 64, "/h/dbs/alpha/x.dbf", 0},
        {"/abs//p/./q", 64, "/abs//p/./q", 0},  // an absolute name is final
        {"x/../y", 64, nullptr, SLERC_NAME_PARENT},
        {"/abs/../y", 64, nullptr, SLERC_NAME_PARENT},
        {"a..b", 64, nullptr, SLERC_NAME_PARENT},
        {"abcdefghi", 17, "/h/dbs/abcdefghi", 0},  // joined 16 + NUL fits exactly
        {"abcdefghij", 17, nullptr, SLERC_NAME_LONG},
        {"$MVXT_UNSET", 64, nullptr, SLERC_VAR_UNSET},
    };
    for (const NormaliseCase& c : cases) {
      char out[64];
      memset(out, '#', sizeof out);
      slerc err;
      memset(&err, 0x5a, sizeof err);
      size_t len = 999;
      const size_t ret = slnrm(&err, c.in, strlen(c.in), out, c.outsize, &len);
      CHILD_CHECK_CASE(err.slercoer == c.error, c.in);
      if (c.out != nullptr) {
        CHILD_CHECK_CASE(len == strlen(c.out) && ret == len && strcmp(out, c.out) == 0, c.in);
      } else {
        CHILD_CHECK_CASE(len == 0 && ret == 0, c.in);
      }
      for (size_t i = c.outsize; i < sizeof out; ++i) CHILD_CHECK_CASE(out[i] == '#', c.in);
    }
    // 7346 reports the size needed, the output size and the limit.
    slerc err{};
    char out[17];
    size_t len = 0;
    slnrm(&err, "abcdefghij", 10, out, sizeof out, &len);
    CHILD_CHECK(err.slercoer == SLERC_NAME_LONG);
    // The size needed is 6 for "/h/dbs", 10 for the name and 2 for the slash and the NUL: 18, one
    // more than the 17 offered.
    CHILD_CHECK(err.slercose[0] == 6 + 10 + 2 && err.slercose[1] == 17 && err.slercose[2] == 512);
  });
}

TEST(SlnrmTest, JoinedNameLimitIs512) {
  expect_in_child([] {
    set_expansion_environment();
    // Far larger than the limit, so that the limit and not the buffer decides.
    static char out[2048];
    slerc err{};
    size_t len = 0;
    // "/h/dbs" + "/" + 505 characters = 512: accepted.
    const std::string ok(505, 'n');
    slnrm(&err, ok.c_str(), ok.size(), out, sizeof out, &len);
    CHILD_CHECK(err.slercoer == 0 && len == 512 && strncmp(out, "/h/dbs/nnn", 10) == 0);
    const std::string over(506, 'n');
    slnrm(&err, over.c_str(), over.size(), out, sizeof out, &len);
    CHILD_CHECK(err.slercoer == SLERC_NAME_LONG && len == 0);
    // The joined name has 6 + 1 + 506 = 513 characters, one over the limit, and 514 bytes with its
    // NUL.
    CHILD_CHECK(err.slercose[0] == 514 && err.slercose[1] == sizeof out && err.slercose[2] == 512);
  });
}

TEST(SlnrmTest, RelativeNameWithoutHomeFails) {
  expect_in_child([] {
    unsetenv("TUMBIX_HOME");
    unsetenv("TUMBIX_PATH");
    char out[64];
    slerc err{};
    size_t len = 5;
    slnrm(&err, "rel", 3, out, sizeof out, &len);
    CHILD_CHECK(err.slercoer == SLERC_NO_HOME && len == 0);
    // An absolute name isn't joined to the home, so it succeeds where "rel" failed.
    slnrm(&err, "/abs", 4, out, sizeof out, &len);
    CHILD_CHECK(err.slercoer == 0 && len == 4 && strcmp(out, "/abs") == 0);
  });
}

// Parts for slgfn and the name expected from them; dir and ext may be empty or null, which leaves
// out their separator.
struct FullNameCase {
  const char* dir;
  const char* name;
  const char* ext;
  const char* out;
};

TEST(SlgfnTest, BuildsFullNames) {
  // A slash is added only when dir doesn't already end in one: "dir" and "dir/" give the same
  // name, and "/" isn't doubled.
  const FullNameCase cases[] = {
      {"dir", "name", "ext", "dir/name.ext"},
      {"dir/", "name", "ext", "dir/name.ext"},
      {"", "name", "ext", "name.ext"},
      {"dir", "name", "", "dir/name"},
      {"/", "name", "", "/name"},
      {nullptr, "name", nullptr, "name"},
  };
  for (const FullNameCase& c : cases) {
    SCOPED_TRACE(c.out);
    char out[32];
    slerc err;
    memset(&err, 0x5a, sizeof err);
    EXPECT_EQ(slgfn(&err, c.dir, c.name, c.ext, nullptr, out, sizeof out), strlen(c.out));
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_STREQ(out, c.out);
  }
}

TEST(SlgfnTest, OutputMustHoldTheTerminator) {
  char out[16];
  memset(out, '#', sizeof out);
  slerc err{};
  // "d/n.e" is 5 characters: size 5 is refused and nothing is written.
  EXPECT_EQ(slgfn(&err, "d", "n", "e", nullptr, out, 5), 0u);
  EXPECT_EQ(err.slercoer, SLERC_FULLNAME_LONG);
  // The whole buffer is checked, so not even a cut name may be left behind.
  for (char c : out) EXPECT_EQ(c, '#');
  EXPECT_EQ(slgfn(&err, "d", "n", "e", nullptr, out, 6), 5u);
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_STREQ(out, "d/n.e");
  // Size 6 covers out[0] to out[5], with the NUL in the last of them.
  EXPECT_EQ(out[6], '#');
}

}  // namespace
