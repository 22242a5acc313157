// Statements and transactions of the cursor interface against the
// bequeathed stand-in server, as a program with more than one session
// meets them: execute-and-fetch with its exact and cancel flags, a change
// that waits for another session's transaction, what a new statement sees
// while a query is left open, and where a statement's syntax error stands.
// Every client runs in a child process under an alarm.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "callif/cursor_calls/cursor_logon.h"
#include "callif/standin_session.h"
#include "morvex/cursor.h"
#include "testbed/standin/standin_fixture.h"

namespace cursorstatements {
namespace {

using standintest::in_child;
using standintest::seen;
using standintest::StandinSuite;

using cursortest::Logon;

// A session: logged on as scott to a bequeathed server of the switches the
// environment names, with one cursor open. 0, or 1 (logon) or 2 (open).
struct Session {
  Logon l;
  Cda_Def c;
  int open() {
    if (olog(&l.lda, l.hda, "scott", -1, "tiger", -1, nullptr, 0, 0) != 0) return 1;
    return oopen(&c, &l.lda, nullptr, -1, -1, nullptr, -1) != 0 ? 2 : 0;
  }
  // Parses at once and executes: the result.
  int run(const char *sql) {
    int r = oparse(&c, sql, -1, 0, 2);
    if (r == 0) r = oexec(&c);
    return r;
  }
  // The one number a query gives, or -1.
  long number(const char *sql) {
    Cda_Def q;
    if (oopen(&q, &l.lda, nullptr, -1, -1, nullptr, -1) != 0) return -1;
    char text[24] = {};
    const bool ok = oparse(&q, sql, -1, 0, 2) == 0 &&
                    odefin(&q, 1, reinterpret_cast<uint8_t *>(text), sizeof text, 5, -1, nullptr, nullptr, -1,
                           -1, nullptr, nullptr) == 0 &&
                    oexfet(&q, 1, 0, 0) == 0;
    oclose(&q);
    return ok ? strtol(text, nullptr, 10) : -1;
  }
  bool close() { return oclose(&c) == 0 && ologof(&l.lda) == 0; }
};

using CursorStatements = StandinSuite;

// Execute-and-fetch of one row of an eight-row query: exact fails with
// 1422 once the row is delivered and ends the query; cancel delivers the
// row and ends the query, so that a further fetch is out of sequence until
// the next execute. Both roads of the call are taken: the first with the
// defines (the all-in-one call), the later ones on their own (code 78).
TEST_F(CursorStatements, ExactAndCancelEndTheQueryAfterTheFetch) {
  EXPECT_EQ(0, in_child(*home, [] {
    standintest::stand_in("--level 4");
    Session s;
    if (const int step = s.open()) return step;
    SI_CHECK(s.run("create table eight (n number)") == 0, 3);
    for (int i = 1; i <= 8; ++i) {
      const std::string insert = "insert into eight values (" + std::to_string(i) + ")";
      SI_CHECK(s.run(insert.c_str()) == 0, 4);
    }
    SI_CHECK(ocom(&s.l.lda) == 0, 5);
    Cda_Def &c = s.c;
    int32_t n[9] = {};
    SI_CHECK(oparse(&c, "select n from eight order by n", -1, 0, 2) == 0 &&
                 odefin(&c, 1, reinterpret_cast<uint8_t *>(n), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                        nullptr) == 0, 6);
    const struct {
      int rows, cancel, exact;
      int result;      // oexfet's
      uint32_t rpc;    // rows delivered
      int then;        // a fetch after it
      uint16_t then_rc;
    } cases[] = {
        {1, 0, 1, -1422, 1, -1002, 1002},  // more rows than asked for
        {1, 1, 0, 0, 1, -1002, 1002},      // cancelled after its row
        {8, 0, 1, 0, 8, -1002, 1002},      // exactly as many rows
        {9, 0, 1, 4, 8, -1002, 1002},      // fewer: no data, as any fetch
        {1, 0, 0, 0, 1, 0, 0},             // neither: the rows go on
    };
    int step = 10;
    for (const auto &k : cases) {
      memset(n, 0, sizeof n);
      SI_CHECK(oexfet(&c, static_cast<uint32_t>(k.rows), k.cancel, k.exact) == k.result, step);
      SI_CHECK(c.rpc == k.rpc && n[0] == 1 && n[k.rpc - 1] == static_cast<int32_t>(k.rpc), step + 1);
      SI_CHECK(k.result >= 0 || c.rc == static_cast<uint16_t>(-k.result), step + 2);
      SI_CHECK(ofetch(&c) == k.then && c.rc == k.then_rc, step + 3);
      SI_CHECK(k.then != 0 || (n[0] == 2 && c.rpc == 2), step + 4);
      step += 10;
    }
    char text[200] = {};
    SI_CHECK(oparse(&c, "select n from eight order by n", -1, 0, 2) == 0 &&
                 odefin(&c, 1, reinterpret_cast<uint8_t *>(n), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                        nullptr) == 0 && oexfet(&c, 2, 0, 1) == -1422, 90);
    SI_CHECK(oerhms(&s.l.lda, static_cast<int16_t>(c.rc), text, sizeof text) > 0 &&
                 strstr(text, "more than") != nullptr, 91);
    SI_CHECK(s.close(), 92);
    return 0;
  }, 60));
  // The first execute-and-fetch went with the defines, the others alone.
  const std::vector<int> calls = seen(home->calls(), {71, 78});
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), 71));
  EXPECT_GE(std::count(calls.begin(), calls.end(), 78), 3) << ::testing::PrintToString(calls);
}

// One parsed query run again and again with execute-and-fetch, its
// placeholder bound anew each time (the later runs go alone, code 78):
// every run sends the value bound for it and fetches its own row, with or
// without a fetch to the end of the rows in between, whatever the defines.
TEST_F(CursorStatements, AQueryRunsAgainWithEachNewBindValue) {
  EXPECT_EQ(0, in_child(*home, [] {
    standintest::stand_in("--level 4");
    Session s;
    if (const int step = s.open()) return step;
    SI_CHECK(s.run("create table again (k number, n number, d date)") == 0, 3);
    int32_t k = 0;
    uint8_t day[7] = {120, 126, 3, 1, 1, 1, 1};
    Cda_Def &c = s.c;
    SI_CHECK(oparse(&c, "insert into again values (:k, :k * 10, :d)", -1, 0, 2) == 0 &&
                 obndrv(&c, ":k", -1, reinterpret_cast<uint8_t *>(&k), 4, 3, -1, nullptr, nullptr, -1, -1) == 0 &&
                 obndrv(&c, ":d", -1, day, 7, 12, -1, nullptr, nullptr, -1, -1) == 0, 4);
    for (k = 1; k <= 24; ++k) {
      day[3] = static_cast<uint8_t>(k);
      SI_CHECK(oexec(&c) == 0, 5);
    }
    const struct {
      const char *sql;
      bool date;       // a DATE define besides the number
      bool to_the_end; // a fetch to "no data" after each run
    } cases[] = {
        {"select n, d from again where k = :k", true, false},
        {"select n, d from again where k = :k", true, true},
        {"select n from again where k = :k", false, false},
        {"select n from again where k = :k", false, true},
    };
    for (const auto &q : cases) {
      int32_t n = 0;
      uint8_t got[7] = {};
      SI_CHECK(oparse(&c, q.sql, -1, 0, 2) == 0, 10);
      SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(&n), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                      nullptr) == 0, 11);
      SI_CHECK(!q.date || odefin(&c, 2, got, 7, 12, -1, nullptr, nullptr, -1, -1, nullptr, nullptr) == 0, 12);
      for (int32_t want = 1; want <= 24; ++want) {
        k = want;
        SI_CHECK(obndrv(&c, ":k", -1, reinterpret_cast<uint8_t *>(&k), 4, 3, -1, nullptr, nullptr, -1, -1) == 0,
                 13);
        if (oexfet(&c, 1, 0, 0) != 0) {
          fprintf(stderr, "%s (date %d, to the end %d), run %d: %d\n", q.sql, q.date, q.to_the_end, want, c.rc);
          return 14;
        }
        if (n != want * 10 || (q.date && got[3] != want)) {
          fprintf(stderr, "%s, run %d: %d, day %u\n", q.sql, want, n, got[3]);
          return 15;
        }
        SI_CHECK(!q.to_the_end || (ofetch(&c) != 0 && c.rc == 1403), 16);
      }
    }
    SI_CHECK(s.close(), 50);
    return 0;
  }, 60));
}

// A change waits for another session's transaction to end: after a commit
// that comes later than the wait once allowed (5 s) it goes on; a session
// whose wait (--lock-wait) runs out fails with 54 and can try again once
// the other transaction ends. The holder runs in a process of its own and
// says through a pipe when it holds its change.
TEST_F(CursorStatements, AChangeWaitsForAnotherSessionsTransaction) {
  EXPECT_EQ(0, in_child(*home, [] {
    standintest::stand_in("--level 4");
    Session a;
    if (const int step = a.open()) return step;
    SI_CHECK(a.run("create table queue (n number)") == 0, 3);
    // Held by this process's first session, the second's wait runs out.
    SI_CHECK(a.run("insert into queue values (1)") == 0, 4);
    standintest::stand_in("--level 4 --lock-wait 1");
    Session b;
    SI_CHECK(b.open() == 0, 5);
    SI_CHECK(b.run("insert into queue values (2)") == -54 && b.c.rc == 54, 6);
    char text[200] = {};
    SI_CHECK(oerhms(&b.l.lda, 54, text, sizeof text) > 0 && strstr(text, "resource busy") != nullptr, 7);
    SI_CHECK(ocom(&a.l.lda) == 0, 8);
    SI_CHECK(b.run("insert into queue values (2)") == 0 && ocom(&b.l.lda) == 0, 9);
    SI_CHECK(b.close(), 10);
    // Held by another process for 7 s, waited for with the default wait.
    int ready[2];
    SI_CHECK(pipe(ready) == 0, 11);
    fflush(nullptr);
    const pid_t holder = fork();
    if (holder == 0) {
      close(ready[0]);
      standintest::stand_in("--level 4");
      Session h;
      if (h.open() != 0 || h.run("insert into queue values (3)") != 0) _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(2);
      sleep(7);
      _exit(ocom(&h.l.lda) == 0 && h.close() ? 0 : 3);
    }
    close(ready[1]);
    char byte = 0;
    SI_CHECK(read(ready[0], &byte, 1) == 1, 12);
    close(ready[0]);
    SI_CHECK(a.run("insert into queue values (4)") == 0 && ocom(&a.l.lda) == 0, 13);
    SI_CHECK(testsupport::wait_child_for(holder, 30) == 0, 14);
    SI_CHECK(a.number("select count(*) from queue") == 4, 15);
    SI_CHECK(a.close(), 16);
    return 0;
  }, 90));
}

// A new statement of a session sees what another session committed while
// a query of the first was left open; the open query goes on with the
// rows of the point in time it began at, its long column read in pieces
// from the row it stands on.
TEST_F(CursorStatements, ANewStatementSeesWhatWasCommittedBeforeIt) {
  EXPECT_EQ(0, in_child(*home, [] {
    standintest::stand_in("--level 4");
    Session a;
    if (const int step = a.open()) return step;
    SI_CHECK(a.run("create table seen (n number, t long)") == 0, 3);
    for (const char *insert : {"insert into seen values (1, 'one')", "insert into seen values (2, 'two')",
                               "insert into seen values (3, 'three')"})
      SI_CHECK(a.run(insert) == 0, 4);
    SI_CHECK(ocom(&a.l.lda) == 0, 5);
    // Left open after its first row.
    Cda_Def q;
    int32_t n = 0;
    SI_CHECK(oopen(&q, &a.l.lda, nullptr, -1, -1, nullptr, -1) == 0, 6);
    SI_CHECK(oparse(&q, "select n, t from seen", -1, 0, 2) == 0 &&
                 odefin(&q, 1, reinterpret_cast<uint8_t *>(&n), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                        nullptr) == 0 && oexec(&q) == 0 && ofetch(&q) == 0 && n == 1, 7);
    Session b;
    SI_CHECK(b.open() == 0, 8);
    SI_CHECK(b.run("insert into seen values (4, 'four')") == 0 && ocom(&b.l.lda) == 0, 9);
    // The new statement sees the other session's row, in a new read and
    // in the session's own transaction.
    SI_CHECK(a.number("select count(*) from seen") == 4, 10);
    SI_CHECK(a.run("update seen set t = 'vier' where n = 4") == 0 && a.c.rpc == 1, 11);
    SI_CHECK(ocom(&a.l.lda) == 0, 12);
    SI_CHECK(b.number("select count(*) from seen where t = 'vier'") == 1, 13);
    // The query's row and the rows after it, as they were when it began.
    char piece[8] = {};
    uint32_t got = 0;
    SI_CHECK(oflng(&q, 2, reinterpret_cast<uint8_t *>(piece), 3, 1, &got, 0) == 0 && got == 3 &&
                 memcmp(piece, "one", 3) == 0, 14);
    SI_CHECK(ofetch(&q) == 0 && n == 2 && ofetch(&q) == 0 && n == 3, 15);
    SI_CHECK(oflng(&q, 2, reinterpret_cast<uint8_t *>(piece), sizeof piece, 1, &got, 0) == 0 && got == 5 &&
                 memcmp(piece, "three", 5) == 0, 16);
    SI_CHECK(ofetch(&q) == 4 && q.rc == 1403 && q.rpc == 3, 17);
    // Executed again, it reads the file as it is now.
    SI_CHECK(oexec(&q) == 0 && ofen(&q, 1) == 0, 18);
    int rows = 1;
    while (ofetch(&q) == 0) ++rows;
    SI_CHECK(rows == 4 && q.rc == 1403, 19);
    SI_CHECK(oclose(&q) == 0 && b.close() && a.close(), 20);
    return 0;
  }, 60));
}

// A statement refused for its syntax reports where: the offset of the
// first token its syntax cannot take (a misspelt keyword, not the word
// after it that SQLite's parser stops at), the text's length when it ends
// too early, through the cursor area's offset and the statement handle's
// attribute alike.
TEST_F(CursorStatements, AParseErrorReportsTheOffsetOfTheTokenItCannotTake) {
  EXPECT_EQ(0, in_child(*home, [] {
    standintest::stand_in("--level 4");
    Session s;
    if (const int step = s.open()) return step;
    SI_CHECK(s.run("create table t (id number, name varchar2(10))") == 0, 3);
    const struct {
      const char *sql;
      int offset;  // -1: the text's length
    } cases[] = {
        {"select id frm t", 10},
        {"select * form t", 9},
        {"select id from t were id = 1", 17},
        {"select id, from t", 11},
        {"select id from t where (id = 1", -1},
        {"select id from t order id", 23},
        {"select id from t t2 x where id = 1", 17},
        {"select count(* from t", 15},
        {"insert into t valeus (1, 'a')", 14},
        {"insert into t values (1, 'a'", -1},
        {"update t st name = 'b'", 9},
        {"delete from t wher id = 1", 14},
        {"slect id from t", 0},
        {"select name from t where name = 'open", 32},
        {"select id from t; select 1 from t", 18},
    };
    int step = 10;
    for (const auto &k : cases) {
      const int want = k.offset >= 0 ? k.offset : static_cast<int>(strlen(k.sql));
      const int r = oparse(&s.c, k.sql, -1, 0, 2);
      if (r == 0 || s.c.peo != want) fprintf(stderr, "%s: %d, offset %u\n", k.sql, r, s.c.peo);
      SI_CHECK(r != 0 && s.c.peo == want, step);
      // A statement parsed after it reports no offset.
      SI_CHECK(oparse(&s.c, "select id from t", -1, 0, 2) == 0 && s.c.peo == 0, step + 1);
      step += 2;
    }
    SI_CHECK(s.close(), 99);
    return 0;
  }, 60));
  EXPECT_EQ(0, in_child(*home, [] {
    callif::StandinSession session("--level 4");
    if (const int rc = session.open(4)) return rc;
    auto &[e, svc, stm] = session;
    // Queries executed without rows to fetch (no defines).
    SI_CHECK(session.run("select id frm t", 0) != 0, 5);
    uint16_t offset = 0;
    SI_CHECK(kpugattr(stm, KPU_HTYPE_STMT, &offset, nullptr, 128, e.err) == 0 && offset == 10, 6);
    SI_CHECK(session.run("select id from t", 0) == 0, 7);
    SI_CHECK(kpugattr(stm, KPU_HTYPE_STMT, &offset, nullptr, 128, e.err) == 0 && offset == 0, 8);
    SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 9);
    return 0;
  }, 60));
}

}  // namespace
}  // namespace cursorstatements
