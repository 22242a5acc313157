// The fetch of a version-7 connection (protocol level 4) against the
// bequeathed stand-in server: rows come with the fetch call (code 5) into
// the defines, the end of the rows gives no data, and a fetch of 0 rows
// cancels the cursor (code 20). Every client runs in a child process under
// an alarm; the stand-in's call log shows what reached the server.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "callif/defines/defines.h"
#include "callif/fetch/fetch.h"
#include "callif/standin_session.h"

namespace fetchstandin {
namespace {

using callif::gh;
using callif::StandinSession;
using standintest::in_child;
using standintest::seen;
using standintest::StandinSuite;

// Inserts the rows 'row1' to 'row5' into the table: 0, or the failed
// insert's result.
int32_t five_rows(StandinSession &s, const char *table) {
  for (int i = 1; i <= 5; ++i) {
    char sql[64];
    snprintf(sql, sizeof sql, "INSERT INTO %s VALUES ('row%d')", table, i);
    if (const int32_t r = s.run(sql); r != 0) return r;
  }
  return 0;
}

using FetchServer = StandinSuite;

TEST_F(FetchServer, Version7RowsComeWithTheFetchCall) {
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 4");
              if (const int rc = session.open(4, "CREATE TABLE f7(b VARCHAR2(10))"); rc != 0) return rc;
              auto &[e, svc, stm] = session;
              SI_CHECK(five_rows(session, "f7") == 0, 4);
              char values[4][8];
              uint16_t lens[4] = {};
              int16_t inds[4] = {};
              const char query[] = "SELECT b FROM f7 ORDER BY b";
              SI_CHECK(kpureq(stm, e.err, query, sizeof query - 1, 1, 0) == 0, 5);
              kpdDfn *d = nullptr;
              SI_CHECK(kpudfn(stm, &d, e.err, 1, values, 8, 1, inds, lens, nullptr, 0) == 0, 6);
              if (kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) != 0) { fprintf(stderr, "ERR %d\n", e.error()); return 7; }
              // The select list's describe is its own call; the statement
              // counts as described so that the fetch goes to its rows.
              gh(stm)->Flags_kpdGH |= KPU_STM_DESCRIBED;
              SI_CHECK(kpufch(stm, e.err, 3, 0, 0) == 0, 8);
              SI_CHECK(stm->rowCount_kpdStm == 3, 9);
              for (int i = 0; i < 3; ++i) {
                char want[8];
                snprintf(want, sizeof want, "row%d", i + 1);
                SI_CHECK(lens[i] == 4 && memcmp(values[i], want, 4) == 0 && inds[i] == 0, 10 + i);
              }
              // 2 rows left of 3 asked for: no data, with the 2 delivered.
              SI_CHECK(kpufch(stm, e.err, 3, 0, 0) == KPU_NO_DATA, 13);
              SI_CHECK(e.error() == 1403, 14);
              SI_CHECK(stm->rowCount_kpdStm == 5, 15);
              SI_CHECK(memcmp(values[0], "row4", 4) == 0 && memcmp(values[1], "row5", 4) == 0, 16);
              // Executed again, one row fetched, then a fetch of 0 rows
              // cancels the cursor.
              SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) == 0, 17);
              SI_CHECK(kpufch(stm, e.err, 1, 0, 0) == 0, 18);
              SI_CHECK(memcmp(values[0], "row1", 4) == 0, 19);
              SI_CHECK(kpufch(stm, e.err, 0, 0, 0) == 0, 20);
              SI_CHECK(callif::handle_unlocked(gh(stm)), 21);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 22);
              return 0;
            }));
  // Two fetch calls, the execute again (no new cursor), one fetch and the
  // cancel.
  EXPECT_EQ(seen(home->calls(), {5, 20}), (std::vector<int>{5, 5, 5, 20}));
}

// At level 5 the rows prefetched with the execute come first.
TEST_F(FetchServer, Version8PrefetchedRowsThenTheServers) {
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 5");
              if (const int rc = session.open(5, "CREATE TABLE f8(b VARCHAR2(10))"); rc != 0) return rc;
              auto &[e, svc, stm] = session;
              SI_CHECK(five_rows(session, "f8") == 0, 4);
              const char query[] = "SELECT b FROM f8 ORDER BY b";
              SI_CHECK(kpureq(stm, e.err, query, sizeof query - 1, 1, 0) == 0, 5);
              stm->TopRowCountPreFch_kpdStm = 3;
              // The first execute describes, the second prefetches 3 rows.
              SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) == 0, 6);
              SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) == 0, 7);
              char values[4][8];
              uint16_t lens[4] = {};
              kpdDfn *d = nullptr;
              SI_CHECK(kpudfn(stm, &d, e.err, 1, values, 8, 1, nullptr, lens, nullptr, 0) == 0, 8);
              SI_CHECK(kpufch(stm, e.err, 2, 0, 0) == 0, 9);
              SI_CHECK(memcmp(values[0], "row1", 4) == 0 && memcmp(values[1], "row2", 4) == 0, 10);
              // One row still prefetched, then the server's two, which
              // are the last.
              SI_CHECK(kpufch(stm, e.err, 3, 0, 0) == 0, 11);
              SI_CHECK(stm->rowCount_kpdStm == 5, 12);
              SI_CHECK(memcmp(values[0], "row3", 4) == 0 && memcmp(values[2], "row5", 4) == 0, 13);
              SI_CHECK(lens[2] == 4, 14);
              SI_CHECK(kpufch(stm, e.err, 3, 0, 0) == KPU_NO_DATA, 15);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 16);
              return 0;
            }));
  // The table and its 5 rows, the two executes and one fetch call.
  EXPECT_EQ(seen(home->calls(), {94}).size(), 9u);
}

// A STRING define that a UTF-8 value overfills keeps the whole characters
// that leave room for its terminating NUL, and is terminated; the indicator
// holds the value's whole length and the return code 1406. A value that
// fits with its NUL comes whole.
TEST_F(FetchServer, AStringDefineOverfilledByUtf8IsCutAtACharacterAndTerminated) {
  for (const int n : {4, 5}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(0, in_child(*home, [n] {
                const std::string level = "--level " + std::to_string(n);
                StandinSession session(level.c_str(), "AMERICAN_AMERICA.UTF8");
                const std::string table = "fcut" + std::to_string(n);
                const std::string create = "CREATE TABLE " + table + "(k NUMBER, b VARCHAR2(20))";
                if (const int rc = session.open(n, create.c_str()); rc != 0) return rc;
                auto &[e, svc, stm] = session;
                struct Case {
                  const char *value;
                  const char *want;  // the buffer's text up to its NUL
                  int16_t ind;
                  uint16_t rcode;
                } cases[] = {
                    {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", 6, 1406},
                    {"aa\xC3\xA9\xC3\xA9", "aa\xC3\xA9", 6, 1406},
                    {"a\xE2\x82\xAC\xE2\x82\xAC", "a\xE2\x82\xAC", 7, 1406},
                    {"a\xC3\xA9\xC3\xA9", "a\xC3\xA9\xC3\xA9", 0, 0},
                };
                int k = 0;
                for (const Case &c : cases) {
                  char sql[96];
                  snprintf(sql, sizeof sql, "INSERT INTO %s VALUES (%d, '%s')", table.c_str(), ++k, c.value);
                  SI_CHECK(session.run(sql) == 0, 3);
                }
                const std::string query = "SELECT b FROM " + table + " ORDER BY k";
                SI_CHECK(callif::prepare(stm, e.err, query.c_str()) == 0, 4);
                char buf[6];
                int16_t ind = 0;
                uint16_t len = 0, rcode = 0;
                kpdDfn *d = nullptr;
                SI_CHECK(kpudfn(stm, &d, e.err, 1, buf, sizeof buf, 5, &ind, &len, &rcode, 0) == 0, 5);
                SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) == 0, 6);
                gh(stm)->Flags_kpdGH |= KPU_STM_DESCRIBED;
                k = 0;
                for (const Case &c : cases) {
                  ++k;
                  memset(buf, 0x5A, sizeof buf);
                  SI_CHECK(kpufch(stm, e.err, 1, 0, 0) >= 0, 10 * k + 3);
                  SI_CHECK(memchr(buf, 0, sizeof buf) != nullptr, 10 * k);
                  SI_CHECK(strcmp(buf, c.want) == 0, 10 * k + 1);
                  SI_CHECK(ind == c.ind && rcode == c.rcode, 10 * k + 2);
                }
                SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 90);
                return 0;
              }));
  }
}

// A null value is told through the indicator when the define has one: the
// fetch succeeds (0), and a return-code array says 1405. Without an
// indicator the fetch fails with 1405, a return-code array or not. A row
// whose value is cut and told through its return code makes the fetch
// succeed with information (1, 24345), a null beside it or not. The same
// a row at a time at level 4, at level 5, and from the rows prefetched
// with the execute.
TEST_F(FetchServer, ANullIsToldThroughTheIndicatorAndFailsTheFetchWithoutOne) {
  struct Case {
    int arrays;  // 1 indicator, 2 return code
    int32_t result;
    int32_t error;  // in the error handle when the fetch fails
  } cases[] = {{3, 0, 0}, {1, 0, 0}, {2, -1, 1405}, {0, -1, 1405}};
  for (const int n : {4, 5, 6}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(0, in_child(*home, [n, &cases] {
                const int level = n == 6 ? 5 : n;
                StandinSession session(level == 4 ? "--level 4" : "--level 5");
                const std::string table = "fnull" + std::to_string(n);
                const std::string create = "CREATE TABLE " + table + "(k NUMBER, b VARCHAR2(20))";
                if (const int rc = session.open(level, create.c_str()); rc != 0) return rc;
                auto &[e, svc, stm] = session;
                SI_CHECK(session.run(("INSERT INTO " + table + " VALUES (1, NULL)").c_str()) == 0, 3);
                SI_CHECK(session.run(("INSERT INTO " + table + " VALUES (2, 'abcdefgh')").c_str()) == 0, 3);
                const std::string query = "SELECT b FROM " + table + " ORDER BY k";
                int at = 0;
                for (const auto &c : cases) {
                  at += 20;
                  char buf[2][6];
                  int16_t ind[2] = {7, 7};
                  uint16_t rcode[2] = {7, 7};
                  SI_CHECK(callif::prepare(stm, e.err, query.c_str()) == 0, at);
                  kpdDfn *d = nullptr;
                  SI_CHECK(kpudfn(stm, &d, e.err, 1, buf, sizeof buf[0], 1, (c.arrays & 1) ? ind : nullptr, nullptr,
                                  (c.arrays & 2) ? rcode : nullptr, 0) == 0,
                           at + 1);
                  if (n == 6) stm->TopRowCountPreFch_kpdStm = 2;
                  SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) == 0, at + 2);
                  gh(stm)->Flags_kpdGH |= KPU_STM_DESCRIBED;
                  const int32_t r = kpufch(stm, e.err, 1, 0, 0);
                  SI_CHECK(r == c.result, at + 3);
                  SI_CHECK(c.error == 0 || e.error() == c.error, at + 4);
                  SI_CHECK(!(c.arrays & 1) || ind[0] == -1, at + 5);
                  SI_CHECK(!(c.arrays & 2) || rcode[0] == 1405, at + 6);
                  if (c.arrays == 3) {
                    // The cut row next: told through its return code.
                    SI_CHECK(kpufch(stm, e.err, 1, 0, 0) == 1 && e.error() == 24345, at + 7);
                    SI_CHECK(ind[0] == 8 && rcode[0] == 1406, at + 8);
                    // Both rows at once: the cut decides.
                    SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) == 0, at + 9);
                    gh(stm)->Flags_kpdGH |= KPU_STM_DESCRIBED;
                    SI_CHECK(kpufch(stm, e.err, 2, 0, 0) == 1 && ind[0] == -1 && rcode[0] == 1405 &&
                                 ind[1] == 8 && rcode[1] == 1406,
                             at + 10);
                  }
                }
                SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 90);
                return 0;
              }));
  }
}

}  // namespace
}  // namespace fetchstandin
