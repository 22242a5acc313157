// Statement execute of the handle interface: the checks that end an
// execute before any round trip, and executions against the bequeathed
// stand-in server at protocol level 4 (its own cursor, code 2, and the
// deferred execute, code 71). Every client runs in a child process under
// an alarm; the stand-in's call log shows what reached the server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "callif/cursors/cursor_cache.h"
#include "callif/defines/defines.h"
#include "callif/standin_session.h"

namespace statementexecute {
namespace {

using callif::bind_text;
using callif::Env;
using callif::gh;
using callif::prepare;
using callif::StandinSession;
using standintest::in_child;
using standintest::seen;
using standintest::StandinSuite;

// ---------------------------------------------------------------------------
// Checks before any round trip.

// A service context with a server and session that were never attached:
// the checks that come before validation answer without a connection.
struct Unattached {
  Env e;
  kpdSvc *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
};

TEST(StatementExecute, BadHandlesAndSnapshots) {
  Unattached u;
  EXPECT_EQ(kpuexec(nullptr, u.stm, u.e.err, 0, 0, nullptr, nullptr, 0), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpuexec(u.svc, nullptr, u.e.err, 0, 0, nullptr, nullptr, 0), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpuexec(u.svc, u.stm, nullptr, 0, 0, nullptr, nullptr, 0), KPU_INVALID_HANDLE);
  // A statement handle passed where the error handle goes.
  EXPECT_EQ(kpuexec(u.svc, u.stm, reinterpret_cast<kpdErr *>(u.stm), 0, 0, nullptr, nullptr, 0),
            KPU_INVALID_HANDLE);
  kpdSnp snap{};
  snap.MyType_kpdSnp = KPU_DTYPE_ROWID;
  EXPECT_EQ(kpuexec(u.svc, u.stm, u.e.err, 0, 0, &snap, nullptr, 0), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpuexec(u.svc, u.stm, u.e.err, 0, 0, nullptr, &snap, 0), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpurst(u.stm, u.e.err), KPU_INVALID_HANDLE);
}

TEST(StatementExecute, UnpreparedStatementAndBusyServiceContext) {
  Unattached u;
  EXPECT_EQ(kpuexec(u.svc, u.stm, u.e.err, 1, 0, nullptr, nullptr, 0), KPU_ERROR);
  EXPECT_EQ(u.e.error(), KPUEX_E_NOTPREPARED);
  ASSERT_EQ(prepare(u.stm, u.e.err, "select 1 from dual"), 0);
  // Another statement waits for piecewise data on the service context.
  auto *other = u.e.alloc<kpdStm>(KPU_HTYPE_STMT);
  u.svc->stmhp_kpdSvc = other;
  EXPECT_EQ(kpuexec(u.svc, u.stm, u.e.err, 0, 0, nullptr, nullptr, 0), KPU_ERROR);
  EXPECT_EQ(u.e.error(), KPU_E_SVCBUSY);
  EXPECT_EQ(u.svc->stmhp_kpdSvc, other);
  u.svc->stmhp_kpdSvc = nullptr;
  // Without a server the service context is not ready.
  EXPECT_EQ(kpuexec(u.svc, u.stm, u.e.err, 0, 0, nullptr, nullptr, 0), KPU_ERROR);
  EXPECT_NE(u.e.error(), KPU_E_SVCBUSY);
  EXPECT_EQ(kpurst(u.svc, u.e.err), KPU_ERROR);
  EXPECT_EQ(u.e.error(), KPU_E_SVCNOTREADY);
  EXPECT_TRUE(callif::handle_unlocked(gh(u.stm)));
}

// ---------------------------------------------------------------------------
// Against the stand-in.

using ExecuteServer = StandinSuite;

TEST_F(ExecuteServer, Version7StatementsRunOnTheirOwnCursor) {
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 4");
              if (const int rc = session.open(4, "CREATE TABLE x7(a NUMBER, b VARCHAR2(10))"); rc != 0) return rc;
              auto &[e, svc, stm] = session;
              SI_CHECK(stm->Crsr_kpdStm > 0 && stm->v7scctx_kpdStm != nullptr, 5);
              SI_CHECK((gh(stm)->Flags_kpdGH & KPU_STM_EXECUTED) != 0, 6);
              SI_CHECK(prepare(stm, e.err, "INSERT INTO x7 VALUES (1, 'one')") == 0, 7);
              SI_CHECK(kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) == 0, 8);
              SI_CHECK(stm->rowCount_kpdStm == 1, 9);
              // An INSERT with no iterations is refused before the server.
              SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) == -1, 10);
              SI_CHECK(e.error() == KPUEX_E_ZEROITERS, 11);

              SI_CHECK(prepare(stm, e.err, "SELECT b FROM x7") == 0, 12);
              // Rows with the execute need a define.
              SI_CHECK(kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) == -1, 13);
              SI_CHECK(e.error() == KPUEX_E_NODEFINE, 14);
              char value[11];
              memset(value, '#', sizeof value);
              int16_t ind = -5;
              uint16_t vlen = 0;
              kpdDfn *d = nullptr;
              SI_CHECK(kpudfn(stm, &d, e.err, 1, value, sizeof value, 1, &ind, &vlen, nullptr, 0) == 0, 15);
              // No iterations: the statement is parsed and runs, and no
              // row comes with it.
              SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) == 0, 16);
              SI_CHECK(value[0] == '#' && ind == -5 && vlen == 0, 17);
              // One iteration fetches the first row into the define.
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 18);
              return 0;
            }));
  // The statement opened one cursor, which each prepared text reused, and
  // the checks that failed sent nothing.
  EXPECT_EQ(seen(home->calls(), {2, 71}), (std::vector<int>{2, 71, 71, 71}));
}

TEST_F(ExecuteServer, Version7ServerErrorAndReset) {
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 4");
              SI_CHECK(session.open(0) == 0, 1);
              auto &[e, svc, stm] = session;
              SI_CHECK(prepare(stm, e.err, "INSERT INTO no_such_table VALUES (1)") == 0, 2);
              SI_CHECK(kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) == -1, 3);
              std::string text;
              SI_CHECK(callif::handle_error(e.err, &text) != 0 && !text.empty(), 4);
              SI_CHECK((gh(stm)->Flags_kpdGH & KPU_STM_EXECUTED) == 0, 5);
              SI_CHECK(svc->stmhp_kpdSvc == nullptr, 6);
              SI_CHECK(kpurst(svc, e.err) == 0, 7);
              SI_CHECK(kpurst(svc->Server_kpdSvc, e.err) == 0, 8);
              // A describe-only execute on this level is the statement's
              // select-list describe.
              SI_CHECK(prepare(stm, e.err, "SELECT 1") == 0, 9);
              SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, KPUEX_MODE_DESCRIBE) == 0, 10);
              SI_CHECK(stm->numCols_kpdStm == 1 && (gh(stm)->Flags_kpdGH & KPU_STM_DESCRIBED) != 0, 11);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 12);
              return 0;
            }));
}

// A table of the given name at level 5 holding the five names of
// `names`, one call of five iterations.
int make_names(Env &e, kpdSvc *svc, const char *create, const char *insert, char (*names)[3]) {
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  if (prepare(stm, e.err, create) != 0 || kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) != 0) return 1;
  if (prepare(stm, e.err, insert) != 0) return 2;
  bind_text(stm, 1, &names[0][0], 3);
  if (kpuexec(svc, stm, e.err, 5, 0, nullptr, nullptr, 0) != 0) return 3;
  // The server's statement type for an INSERT (2) reaches the program as
  // its function code 3.
  if (stm->SQLFnCode_kpdStm != 3) return 4;
  return 0;
}

TEST_F(ExecuteServer, Version8QueryRowsReachTheDefinesAndThePrefetchArrays) {
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 5");
              SI_CHECK(session.open(0) == 0, 1);
              auto &[e, svc, stm] = session;
              char names[5][3] = {{'a', 'n', 'n'}, {'b', 'o', 'b'}, {'c', 'y', 'd'}, {'d', 'o', 't'}, {'e', 'v', 'e'}};
              SI_CHECK(make_names(e, svc, "CREATE TABLE q8(b VARCHAR2(10))", "INSERT INTO q8 VALUES (:1)", names) == 0, 2);
              SI_CHECK(prepare(stm, e.err, "SELECT b FROM q8 ORDER BY b") == 0, 3);
              char value[3][8];
              memset(value, '#', sizeof value);
              int16_t ind[3] = {-5, -5, -5};
              uint16_t vlen[3] = {0, 0, 0};
              kpdDfn *d = nullptr;
              SI_CHECK(kpudfn(stm, &d, e.err, 1, value, sizeof value[0], 1, ind, vlen, nullptr, 0) == 0, 4);
              // Three iterations: the first three rows, into the define.
              const int32_t r = kpuexec(svc, stm, e.err, 3, 0, nullptr, nullptr, 0);
              SI_CHECK(r == 0, 5);
              SI_CHECK(memcmp(value[0], "ann", 3) == 0 && memcmp(value[1], "bob", 3) == 0 &&
                           memcmp(value[2], "cyd", 3) == 0, 6);
              SI_CHECK(vlen[0] == 3 && vlen[2] == 3 && ind[0] == 0 && ind[2] == 0, 7);
              SI_CHECK(stm->rowCount_kpdStm == 3, 8);
              // A query's statement type (3) is function code 4.
              SI_CHECK(stm->SQLFnCode_kpdStm == 4, 23);
              // Executed again with two iterations and three prefetch rows:
              // the rows past the iterations land in the define's prefetch
              // arrays, each value in the prefetch buffer, and count as
              // not yet fetched.
              stm->TopRowCountPreFch_kpdStm = 3;
              memset(value, '#', sizeof value);
              SI_CHECK(kpuexec(svc, stm, e.err, 2, 0, nullptr, nullptr, 0) == 0, 9);
              SI_CHECK(memcmp(value[0], "ann", 3) == 0 && memcmp(value[1], "bob", 3) == 0 && value[2][0] == '#', 10);
              SI_CHECK(stm->prefRows_kpdStm == 3 && stm->rowCount_kpdStm == 2, 11);
              SI_CHECK(d->prefPtrArr_kpdDfn != nullptr && d->prefAlnArr_kpdDfn != nullptr, 12);
              const char *const want[3] = {"cyd", "dot", "eve"};
              for (int k = 0; k < 3; ++k) {
                const uint8_t *v = static_cast<uint8_t **>(d->prefPtrArr_kpdDfn)[k];
                SI_CHECK(v != nullptr && memcmp(v, want[k], 3) == 0, 13 + k);
                SI_CHECK(static_cast<uint16_t *>(d->prefAlnArr_kpdDfn)[k] == 3, 16 + k);
                SI_CHECK(static_cast<int16_t *>(d->prefIndArr_kpdDfn)[k] == 0, 19 + k);
              }
              SI_CHECK((stm->V7StmtHndl_kpdStm.kpucxlfl & KPUCX_L_PREFETCH) != 0, 22);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 30);
              return 0;
            }));
}

// The stand-in's rows.log: for each execute, its code and the bind rows
// the call brought; emptied first.
std::vector<std::string> rows_log(const standintest::Home &h) {
  std::vector<std::string> out;
  std::ifstream in(h.home + "/standin/rows.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A block with placeholders executed with five iterations runs the first
// iteration in a call of its own and the other four in a second call, at
// level 5 through the all-in-one call and at level 4 through the deferred
// execute on the statement's own cursor; all five reach the procedure.
TEST_F(ExecuteServer, ABlockOfFiveIterationsSendsTheFirstAloneThenTheRest) {
  const struct {
    const char *level;
    std::vector<std::string> rows;
    std::vector<int> calls;
  } cases[] = {
      {"--level 4", {"71 1", "71 4"}, {2, 71, 71}},
      {"--level 5", {"94 1", "94 4"}, {94, 94}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    home->clear_calls();
    unlink((home->home + "/standin/rows.log").c_str());
    const char *level = c.level;
    EXPECT_EQ(0, in_child(*home, [level] {
                StandinSession session(level);
                SI_CHECK(session.open(0) == 0, 1);
                auto &[e, svc, stm] = session;
                SI_CHECK(prepare(stm, e.err, "begin hpz_sbddl.create_site_init(module_id => :m); end;") == 0, 2);
                char names[5][3] = {{'a', 'n', 'n'}, {'b', 'o', 'b'}, {'c', 'y', 'd'}, {'d', 'o', 't'}, {'e', 'v', 'e'}};
                bind_text(stm, 1, &names[0][0], 3);
                const int32_t r = kpuexec(svc, stm, e.err, 5, 0, nullptr, nullptr, 0);
                SI_CHECK(r == 0, 3);
                SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 9);
                return 0;
              }));
    EXPECT_EQ(rows_log(*home), c.rows);
    EXPECT_EQ(seen(home->calls(), {2, 71, 94}), c.calls);
  }
}

// An INSERT with a RETURNING clause sends all five iterations with its
// first call: at level 5 in one all-in-one call, at level 4 in one deferred
// execute on the statement's own cursor.
TEST_F(ExecuteServer, AnInsertReturningSendsAllIterationsAtOnce) {
  const struct {
    const char *level;
    const char *table;
    std::vector<std::string> rows;
    std::vector<int> calls;
  } cases[] = {
      {"--level 5", "r8", {"94 0", "94 5"}, {94, 94}},
      {"--level 4", "r7", {"71 0", "71 5"}, {2, 71, 71}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    home->clear_calls();
    unlink((home->home + "/standin/rows.log").c_str());
    const std::string create = std::string("CREATE TABLE ") + c.table + "(b VARCHAR2(10))";
    const std::string insert = std::string("INSERT INTO ") + c.table + " VALUES (:1) RETURNING b INTO :2";
    const char *level = c.level;
    EXPECT_EQ(0, in_child(*home, [&] {
                StandinSession session(level);
                if (const int rc = session.open(0, create.c_str()); rc != 0) return rc;
                auto &[e, svc, stm] = session;
                SI_CHECK(prepare(stm, e.err, insert.c_str()) == 0, 4);
                SI_CHECK((gh(stm)->Flags_kpdGH & KPU_STM_RETURNING) != 0, 5);
                char names[5][3] = {{'a', 'n', 'n'}, {'b', 'o', 'b'}, {'c', 'y', 'd'}, {'d', 'o', 't'}, {'e', 'v', 'e'}};
                bind_text(stm, 1, &names[0][0], 3);
                SI_CHECK(kpuexec(svc, stm, e.err, 5, 0, nullptr, nullptr, 0) == 0, 6);
                SI_CHECK(stm->rowCount_kpdStm == 5, 7);
                SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 9);
                return 0;
              }));
    // The table's call brought no rows; the insert's one call all five.
    EXPECT_EQ(rows_log(*home), c.rows);
    EXPECT_EQ(seen(home->calls(), {2, 71, 94}), c.calls);
  }
}

// A describe-only execute at level 4 describes and runs nothing: an INSERT
// with a bind leaves its table empty and no execute reaches the server.
TEST_F(ExecuteServer, Version7DescribeOnlyRunsNothing) {
  home->clear_calls();
  unlink((home->home + "/standin/rows.log").c_str());
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 4");
              if (const int rc = session.open(0, "CREATE TABLE d7(b VARCHAR2(10))"); rc != 0) return rc;
              auto &[e, svc, stm] = session;
              auto *ins = e.alloc<kpdStm>(KPU_HTYPE_STMT);
              SI_CHECK(prepare(ins, e.err, "INSERT INTO d7 VALUES (:1)") == 0, 4);
              char name[3] = {'a', 'n', 'n'};
              bind_text(ins, 1, name, 3);
              kpuexec(svc, ins, e.err, 1, 0, nullptr, nullptr, KPUEX_MODE_DESCRIBE);
              SI_CHECK((gh(ins)->Flags_kpdGH & KPU_STM_EXECUTED) == 0, 5);
              SI_CHECK(prepare(stm, e.err, "SELECT b FROM d7") == 0, 6);
              char value[11];
              int16_t ind = 0;
              uint16_t vlen = 0;
              kpdDfn *d = nullptr;
              SI_CHECK(kpudfn(stm, &d, e.err, 1, value, sizeof value, 1, &ind, &vlen, nullptr, 0) == 0, 7);
              SI_CHECK(kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) == KPU_NO_DATA, 8);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 9);
              return 0;
            }));
  // The table's call and the query's; none for the insert.
  EXPECT_EQ(rows_log(*home), (std::vector<std::string>{"71 0", "71 0"}));
}

TEST_F(ExecuteServer, Version8StatementPreparedAgainSendsItsBindsWithTheParse) {
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 5");
              if (const int rc = session.open(5, "CREATE TABLE x8(b VARCHAR2(10))"); rc != 0) return rc;
              auto &[e, svc, stm] = session;
              SI_CHECK(stm->Crsr_kpdStm != 0, 5);
              // The same handle prepared with a placeholder keeps its
              // server cursor; the new text's bind goes with its parse, and
              // the five iterations of a statement go in one call.
              char names[5][3] = {{'a', 'n', 'n'}, {'b', 'o', 'b'}, {'c', 'y', 'd'}, {'d', 'o', 't'}, {'e', 'v', 'e'}};
              SI_CHECK(prepare(stm, e.err, "INSERT INTO x8 VALUES (:1)") == 0, 6);
              bind_text(stm, 1, &names[0][0], 3);
              SI_CHECK(kpuexec(svc, stm, e.err, 5, 0, nullptr, nullptr, 0) == 0, 7);
              SI_CHECK(stm->rowCount_kpdStm == 5, 8);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 9);
              return 0;
            }));
  // The table, then the insert's five rows in one call.
  EXPECT_EQ(seen(home->calls(), {94}), (std::vector<int>{94, 94}));
}

}  // namespace
}  // namespace statementexecute
