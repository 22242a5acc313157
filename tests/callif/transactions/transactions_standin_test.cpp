// The handle interface's commit and rollback against the stand-in server
// at protocol level 5, where they are the transaction call (code 104) of
// the session's own transaction: a rollback undoes the session's insert, a
// commit keeps it. Every client runs in a child process under an alarm.
#include <gtest/gtest.h>

#include "callif/defines/defines.h"
#include "callif/standin_session.h"
#include "callif/transactions/transactions.h"

namespace txnstandin {
namespace {

using callif::prepare;
using callif::StandinSession;
using standintest::in_child;
using standintest::StandinSuite;

using TransactionsServer = StandinSuite;

// The rows of table t: -1 when the count fails.
int count_rows(StandinSession &s) {
  int32_t n = -1;
  kpdDfn *d = nullptr;
  if (prepare(s.stm, s.e.err, "SELECT count(*) FROM t104") != 0 ||
      kpudfn(s.stm, &d, s.e.err, 1, &n, 4, 3, nullptr, nullptr, nullptr, 0) != 0 ||
      kpuexec(s.svc, s.stm, s.e.err, 1, 0, nullptr, nullptr, 0) != 0)
    return -1;
  return n;
}

TEST_F(TransactionsServer, CommitAndRollbackEndTheSessionsTransaction) {
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 5");
              if (const int rc = session.open(5, "CREATE TABLE t104(a NUMBER)"); rc != 0) return rc;
              auto &[e, svc, stm] = session;
              SI_CHECK(session.run("INSERT INTO t104 VALUES (1)") == 0, 5);
              SI_CHECK(kputxabt(svc, e.err) == 0, 6);
              SI_CHECK(count_rows(session) == 0, 7);
              SI_CHECK(session.run("INSERT INTO t104 VALUES (2)") == 0, 8);
              SI_CHECK(kputxcmt(svc, e.err, 0) == 0, 9);
              // Nothing open: a commit of nothing succeeds too.
              SI_CHECK(kputxcmt(svc, e.err, 0) == 0, 10);
              SI_CHECK(kputxabt(svc, e.err) == 0, 11);
              SI_CHECK(count_rows(session) == 1, 12);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 13);
              return 0;
            }));
}

}  // namespace
}  // namespace txnstandin
