// Branches of distributed transactions against the stand-in over an
// in-memory link, at protocol levels 3 and 4: a branch's work is the
// session's SQLite transaction, which end commits, prepares or rolls back
// and recover resolves; what the database file holds is read with SQLite
// beside the server, as another connection sees it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string.h>

#include <memory>
#include <string>

#include "standin/standin_xa.h"
#include "standin_link.h"
#include "standin_sql.h"
#include "twotask/distributed/distributed_calls.h"

using namespace standinsql;
using standinlink::LinkServer;

namespace {

k2xid BranchId(const std::string &global, const std::string &branch) {
  k2xid x;
  memset(&x, 0, sizeof x);
  x.k2xidfmt = K2_XID_OWN;
  x.k2xidgln = static_cast<int32_t>(global.size());
  x.k2xidbln = static_cast<int32_t>(branch.size());
  memcpy(x.k2xiddat, global.data(), global.size());
  memcpy(x.k2xiddat + global.size(), branch.data(), branch.size());
  return x;
}

// One call's error and what its reply said: the word and the stamp.
struct Reply {
  int32_t error = -1;
  int32_t word = -1;
  k2scn stamp{9, 9};
};

struct Branches {
  LinkServer s;
  std::unique_ptr<k2rwa> area{new k2rwa};
  int32_t cur = 0;

  explicit Branches(int level) : s(level) {
    EXPECT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
    EXPECT_EQ(0, Open(s.c(), &cur));
    EXPECT_EQ(0, Exec(s.c(), cur, "CREATE TABLE t(a NUMBER)")) << ErrorText(s.c());
  }
  int32_t call() { return ttcpeer_client_call(s.c(), K2_FC_TRANSACTION, &area->k2rwarpc, nullptr); }
  Reply begin(const k2xid &x) {
    Reply r;
    k2mbgi(area.get(), &x, nullptr, 0);
    if ((r.error = call()) == 0) k2ubgo(area.get(), &r.stamp);
    return r;
  }
  Reply end(int32_t what) {
    Reply r;
    k2meni(area.get(), what, nullptr, nullptr, nullptr, 0);
    if ((r.error = call()) == 0 && k2ueno(area.get(), &r.word, &r.stamp) != 0) r.error = -2;
    return r;
  }
  Reply recover(const k2xid &x, int32_t what) {
    Reply r;
    k2mrei(area.get(), &x, what, nullptr);
    if ((r.error = call()) == 0 && k2ureo(area.get(), &r.word, &r.stamp) != 0) r.error = -2;
    return r;
  }
  // The branch's state and commit number.
  k2scn status(const k2xid &x) {
    k2scn st{99, 99};
    k2mgsi(area.get(), &x);
    EXPECT_EQ(0, call());
    EXPECT_EQ(0, k2ugso(area.get(), &st));
    return st;
  }
  int32_t insert(int v) { return Exec(s.c(), cur, ("INSERT INTO t VALUES(" + std::to_string(v) + ")").c_str()); }
  // The rows the database file holds, as another connection sees them.
  std::string file_rows() {
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(s.db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(db, "SELECT a FROM t ORDER BY a", -1, &st, nullptr);
      while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) out += std::to_string(sqlite3_column_int(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }
};

constexpr int kBranchLevels[] = {3, 4};

}  // namespace

TEST(StandinBranches, EndCommitsOrRollsBackTheBranchsWork) {
  for (int level : kBranchLevels) {
    SCOPED_TRACE(level);
    Branches b(level);
    const k2xid one = BranchId("gtrid-1", "bq"), two = BranchId("gtrid-2", "bq");
    Reply r = b.begin(one);
    ASSERT_EQ(0, r.error) << ErrorText(b.s.c());
    EXPECT_EQ(0u, r.stamp.k2scnbas);  // no commit number handed out yet
    EXPECT_EQ(17u, r.stamp.k2scnwrp);
    ASSERT_EQ(0, b.insert(1)) << ErrorText(b.s.c());
    EXPECT_EQ(STANDIN_XA_ACTIVE, static_cast<int>(b.status(one).k2scnbas));
    EXPECT_EQ("", b.file_rows());
    // While the branch holds the transaction the session's own commit,
    // rollback and autocommit are refused, and so is another branch.
    for (uint8_t fcn : {14, 15, 12}) {
      EXPECT_EQ(STANDIN_XA_E_LOCAL, ttcpeer_client_call(b.s.c(), fcn, nullptr, nullptr)) << int(fcn);
      EXPECT_NE(std::string::npos, ErrorText(b.s.c()).find("through its branch")) << ErrorText(b.s.c());
    }
    EXPECT_EQ(STANDIN_XA_E_BUSY, b.begin(two).error);
    EXPECT_EQ(STANDIN_XA_E_DUPLICATE, b.begin(one).error);
    r = b.end(STANDIN_XA_COMMIT);
    ASSERT_EQ(0, r.error) << ErrorText(b.s.c());
    EXPECT_EQ(STANDIN_XA_COMMITTED, r.word);
    EXPECT_EQ(1u, r.stamp.k2scnbas);
    EXPECT_EQ("1", b.file_rows());
    const k2scn st = b.status(one);
    EXPECT_EQ(STANDIN_XA_COMMITTED, static_cast<int>(st.k2scnbas));
    EXPECT_EQ(1u, st.k2scnwrp);
    // The second branch's work is rolled back.
    ASSERT_EQ(0, b.begin(two).error);
    ASSERT_EQ(0, b.insert(2));
    r = b.end(STANDIN_XA_ROLLBACK);
    ASSERT_EQ(0, r.error);
    EXPECT_EQ(STANDIN_XA_ROLLED_BACK, r.word);
    EXPECT_EQ("1", b.file_rows());
    // With no branch left the session commits its own work again.
    ASSERT_EQ(0, b.insert(3));
    EXPECT_EQ(0, ttcpeer_client_call(b.s.c(), 14, nullptr, nullptr));
    EXPECT_EQ("13", b.file_rows());
  }
}

TEST(StandinBranches, APreparedBranchHoldsItsWorkUntilRecoverResolvesIt) {
  for (int level : kBranchLevels) {
    SCOPED_TRACE(level);
    Branches b(level);
    const k2xid x = BranchId("gtrid-3", "b1"), y = BranchId("gtrid-4", "b1");
    ASSERT_EQ(0, b.begin(x).error);
    ASSERT_EQ(0, b.insert(5));
    Reply r = b.end(STANDIN_XA_PREPARE);
    ASSERT_EQ(0, r.error) << ErrorText(b.s.c());
    EXPECT_EQ(STANDIN_XA_PREPARED, r.word);
    EXPECT_EQ(STANDIN_XA_PREPARED, static_cast<int>(b.status(x).k2scnbas));
    EXPECT_EQ("", b.file_rows());
    // A prepared branch takes no more work and no second end.
    EXPECT_EQ(STANDIN_XA_E_STATE, b.insert(6));
    EXPECT_EQ(STANDIN_XA_E_STATE, b.end(STANDIN_XA_COMMIT).error);
    EXPECT_EQ(STANDIN_XA_E_BUSY, b.begin(y).error);
    r = b.recover(x, STANDIN_XA_COMMIT);
    ASSERT_EQ(0, r.error) << ErrorText(b.s.c());
    EXPECT_EQ(STANDIN_XA_COMMITTED, r.word);
    EXPECT_EQ(1u, r.stamp.k2scnbas);
    EXPECT_EQ("5", b.file_rows());
    // Asked again, recover gives the same outcome; the other is refused.
    r = b.recover(x, STANDIN_XA_COMMIT);
    EXPECT_EQ(0, r.error);
    EXPECT_EQ(STANDIN_XA_COMMITTED, r.word);
    EXPECT_EQ(STANDIN_XA_E_STATE, b.recover(x, STANDIN_XA_ROLLBACK).error);
    // A prepared branch rolled back by recover leaves nothing.
    ASSERT_EQ(0, b.begin(y).error);
    ASSERT_EQ(0, b.insert(7));
    ASSERT_EQ(0, b.end(STANDIN_XA_PREPARE).error);
    EXPECT_EQ(K2_E_FIT, b.recover(y, STANDIN_XA_PREPARE).error);
    r = b.recover(y, STANDIN_XA_ROLLBACK);
    ASSERT_EQ(0, r.error);
    EXPECT_EQ(STANDIN_XA_ROLLED_BACK, r.word);
    EXPECT_EQ("5", b.file_rows());
    EXPECT_EQ(0, b.insert(8));
  }
}

TEST(StandinBranches, CallsThatFitNoBranchAreRefusedAndTheServerGoesOn) {
  Branches b(4);
  const k2xid x = BranchId("gtrid-5", "b"), unknown = BranchId("nobody", "b");
  EXPECT_EQ(STANDIN_XA_E_NONE, b.end(STANDIN_XA_COMMIT).error);
  EXPECT_EQ(STANDIN_XA_E_NONE, b.recover(unknown, STANDIN_XA_COMMIT).error);
  const k2scn st = b.status(unknown);
  EXPECT_EQ(0u, st.k2scnbas);
  EXPECT_EQ(0u, st.k2scnwrp);
  // The session's own uncommitted work keeps a branch from starting.
  ASSERT_EQ(0, b.insert(1));
  EXPECT_EQ(STANDIN_XA_E_BUSY, b.begin(x).error);
  ASSERT_EQ(0, ttcpeer_client_call(b.s.c(), 15, nullptr, nullptr));
  ASSERT_EQ(0, b.begin(x).error);
  // An active branch is not recovered; an end of no known kind is refused.
  EXPECT_EQ(STANDIN_XA_E_STATE, b.recover(x, STANDIN_XA_COMMIT).error);
  EXPECT_EQ(K2_E_FIT, b.end(7).error);
  // Data definition inside the branch commits its work, as it does on a
  // real server: the end says so.
  ASSERT_EQ(0, b.insert(2));
  ASSERT_EQ(0, Exec(b.s.c(), b.cur, "CREATE TABLE u(a NUMBER)"));
  EXPECT_EQ(STANDIN_XA_E_STATE, b.end(STANDIN_XA_ROLLBACK).error);
  EXPECT_NE(std::string::npos, ErrorText(b.s.c()).find("committed by data definition")) << ErrorText(b.s.c());
  EXPECT_EQ(STANDIN_XA_COMMITTED, static_cast<int>(b.status(x).k2scnbas));
  EXPECT_EQ("2", b.file_rows());
}

TEST(StandinBranches, TheSessionKeepsTheOutcomesOfItsLastBranches) {
  Branches b(4);
  const int n = STANDIN_XA_KEPT + 3;
  for (int k = 0; k < n; ++k) {
    ASSERT_EQ(0, b.begin(BranchId("many", std::to_string(k))).error) << k;
    ASSERT_EQ(0, b.end(k % 2 == 0 ? STANDIN_XA_COMMIT : STANDIN_XA_ROLLBACK).error) << k;
  }
  // The oldest are forgotten; the last are known with their outcome.
  EXPECT_EQ(0u, b.status(BranchId("many", "0")).k2scnbas);
  EXPECT_EQ(STANDIN_XA_COMMITTED, static_cast<int>(b.status(BranchId("many", std::to_string(n - 1))).k2scnbas));
  EXPECT_EQ(STANDIN_XA_ROLLED_BACK, static_cast<int>(b.status(BranchId("many", std::to_string(n - 2))).k2scnbas));
}
