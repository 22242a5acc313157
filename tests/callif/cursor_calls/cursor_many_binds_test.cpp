// A call of more binds than a call carries, through the cursor interface
// to the stand-in: it fails with its error and text, and the session goes
// on (a gateway form of a thousand fields came to such a call, and the
// server ended the session).
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "callif/cursor_calls/cursor_logon.h"
#include "morvex/cursor.h"
#include "testbed/standin/standin_fixture.h"

namespace cursormanybinds {
namespace {

using standintest::in_child;
using standintest::StandinSuite;

using cursortest::Logon;

using CursorManyBinds = StandinSuite;

// A statement of n binds, each bound to a short text, executed: its
// return code; *rc gets the cursor's error number.
int many_binds(Cda_Def *c, int n, std::vector<std::string> *values, int *rc) {
  std::string sql = "select count(*) from (values ";
  for (int i = 0; i < n; ++i) sql += (i ? ",(:b" : "(:b") + std::to_string(i) + ")";
  sql += ")";
  if (oparse(c, sql.c_str(), -1, 0, 2) != 0) return -1;
  values->assign(static_cast<size_t>(n), std::string());
  for (int i = 0; i < n; ++i) {
    (*values)[static_cast<size_t>(i)] = "v" + std::to_string(i);
    const std::string name = ":b" + std::to_string(i);
    std::string &v = (*values)[static_cast<size_t>(i)];
    if (obndrv(c, name.c_str(), -1, reinterpret_cast<uint8_t *>(&v[0]), static_cast<int32_t>(v.size()), 1, -1,
               nullptr, nullptr, -1, -1) != 0)
      return -2;
  }
  const int r = oexec(c);
  *rc = c->rc;
  return r;
}

TEST_F(CursorManyBinds, ACallOfMoreBindsThanACallCarriesFailsAndTheSessionGoesOn) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    standintest::stand_in("--level 4");
    if (olog(&l.lda, l.hda, "scott", -1, "tiger", -1, nullptr, 0, 0) != 0) {
      fprintf(stderr, "logon: %d\n", l.lda.rc);
      return 1;
    }
    Cda_Def c;
    memset(&c, 0, sizeof c);
    SI_CHECK(oopen(&c, &l.lda, nullptr, -1, -1, nullptr, -1) == 0, 2);
    std::vector<std::string> values;
    int rc = 0;
    // As many as a call carries: run.
    SI_CHECK(many_binds(&c, 1000, &values, &rc) == 0, 3);
    // One more: the call's error, with its text.
    const int r = many_binds(&c, 1001, &values, &rc);
    if (r != -3106 || rc != 3106) {
      fprintf(stderr, "1001 binds: %d (rc %d)\n", r, rc);
      return 4;
    }
    char text[300] = {};
    SI_CHECK(oerhms(&l.lda, static_cast<int16_t>(rc), text, sizeof text) > 0, 5);
    if (strstr(text, "counts or lengths do not fit the call") == nullptr) {
      fprintf(stderr, "text: %s\n", text);
      return 6;
    }
    // The session goes on: the same cursor and connection run the next
    // statements.
    SI_CHECK(oparse(&c, "create table after_many (x number)", -1, 0, 2) == 0 && oexec(&c) == 0, 7);
    SI_CHECK(many_binds(&c, 3, &values, &rc) == 0, 8);
    SI_CHECK(ocom(&l.lda) == 0, 9);
    SI_CHECK(oclose(&c) == 0 && ologof(&l.lda) == 0, 10);
    return 0;
  }, 120));
}

}  // namespace
}  // namespace cursormanybinds
