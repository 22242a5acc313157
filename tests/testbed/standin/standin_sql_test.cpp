// Plain SQL against the stand-in program over loopback TCP and over
// bequeath (the client starts the server itself), at protocol levels 3 and
// 4, driven through the two-task client forms: each server process works on
// the home's SQLite file, so what one connection commits a second one sees
// and what it rolls back it does not.
#include <gtest/gtest.h>

#include <string>

#include "standin/standin_cursors.h"
#include "standin_fixture.h"
#include "standin_sql.h"

using namespace standintest;
using namespace standinsql;

namespace {

// The rows of "SELECT COUNT(*) FROM <table>" as a second connection sees
// them; -1 when the query fails.
int Count(Client &c, int32_t cur, const char *table) {
  Stmt q;
  q.define(2, 22);
  const std::string text = std::string("SELECT COUNT(*) FROM ") + table;
  if (All(c.c.get(), cur, text.c_str(), q, EXECUTE | FETCH) != 0) return -1;
  const std::string n = q.got(0);
  // Small counts written out by hand: 0 is one byte 0x80, k from 1 to 99
  // is 0xC1 and k + 1.
  if (n == std::string("\x80", 1)) return 0;
  if (n.size() == 2 && static_cast<uint8_t>(n[0]) == 0xC1) return static_cast<uint8_t>(n[1]) - 1;
  return -2;
}

// The whole exchange, in a child as the runner, over two connections made
// with the connect text (empty: each bequeaths a server of its own) to
// servers that speak the protocol level: codes name the failed step.
int Exchange(const char *table, int level, const char *connect = "standin") {
  Client a, b;
  SI_CHECK(a.connect(connect) == 0 && b.connect(connect) == 0, 10);
  SI_CHECK(ttcpeer_client_logon(a.c.get(), "scott", "tiger") == 0, 11);
  SI_CHECK(ttcpeer_client_logon(b.c.get(), "scott", "tiger") == 0, 12);
  SI_CHECK(a.hst()->hstpro == level && b.hst()->hstpro == level, 38);
  int32_t ca = 0, cb = 0;
  SI_CHECK(Open(a.c.get(), &ca) == 0 && Open(b.c.get(), &cb) == 0, 13);
  const std::string create = std::string("CREATE TABLE ") + table +
                             "(id NUMBER(10,1), name VARCHAR2(20), tag RAW(4), at DATE)";
  SI_CHECK(Exec(a.c.get(), ca, create.c_str()) == 0, 14);
  // INSERT with binds, not yet committed: the other connection sees none.
  const std::string insert = std::string("INSERT INTO ") + table + " VALUES(:1, :2, :3, :4)";
  {
    Stmt ins;
    ins.bind(2, Num12_5());
    ins.bind(1, "Ann");
    ins.bind(23, std::string("\x01\x00\xFE", 3));
    ins.bind(12, Leap());
    SI_CHECK(All(a.c.get(), ca, insert.c_str(), ins, EXECUTE) == 0, 15);
    SI_CHECK(a.hst()->hstoer.oercnt == 1, 16);
  }
  SI_CHECK(Count(b, cb, table) == 0, 17);
  SI_CHECK(ttcpeer_client_call(a.c.get(), 14, nullptr, nullptr) == 0, 18);
  SI_CHECK(Count(b, cb, table) == 1, 19);
  // A second row, rolled back: never seen.
  {
    Stmt ins;
    ins.bind(2, Num7());
    ins.bind(1, "Bob");
    ins.bind(23, "x");
    ins.bind(12, Leap());
    SI_CHECK(All(a.c.get(), ca, insert.c_str(), ins, EXECUTE) == 0, 20);
  }
  SI_CHECK(ttcpeer_client_call(a.c.get(), 15, nullptr, nullptr) == 0, 21);
  SI_CHECK(Count(b, cb, table) == 1, 22);
  // UPDATE and SELECT with binds: the values as SQLite holds them.
  {
    Stmt up;
    up.bind(1, "Anna");
    up.bind(2, Num12_5());
    const std::string text = std::string("UPDATE ") + table + " SET name = :n WHERE id = :i";
    SI_CHECK(All(a.c.get(), ca, text.c_str(), up, EXECUTE) == 0, 23);
    SI_CHECK(a.hst()->hstoer.oercnt == 1, 24);
    SI_CHECK(ttcpeer_client_call(a.c.get(), 14, nullptr, nullptr) == 0, 25);
  }
  {
    Stmt q;
    q.bind(1, "Anna");
    q.define(2, 22);
    q.define(1, 20);
    q.define(23, 4);
    q.define(12, 7);
    const std::string text = std::string("SELECT id, name, tag, at FROM ") + table + " WHERE name = :1";
    SI_CHECK(All(b.c.get(), cb, text.c_str(), q, EXECUTE | FETCH) == 0, 26);
    SI_CHECK(q.got(0) == Num12_5() && q.got(1) == "Anna", 27);
    SI_CHECK(q.got(2) == std::string("\x01\x00\xFE", 3) && q.got(3) == Leap(), 28);
    // Past the last row: 1403.
    fchdef f{cb, 1};
    ttcpeer_client_prepare(b.c.get(), 5, &f);
    ucadef *u = b.c->uca;
    u->ucatok = q.tokens.data();
    u->ucatokc = static_cast<uint32_t>(q.tokens.size());
    u->ucacctx = &q.cx;
    u->ucactyp = TTC_CTX_HANDLE;
    SI_CHECK(ttcpeer_client_run(b.c.get(), nullptr) == STANDIN_E_NODATA, 29);
  }
  // DELETE, then errors with their text.
  {
    const std::string text = std::string("DELETE FROM ") + table;
    SI_CHECK(Exec(a.c.get(), ca, text.c_str()) == 0 && a.hst()->hstoer.oercnt == 1, 30);
    SI_CHECK(ttcpeer_client_call(a.c.get(), 14, nullptr, nullptr) == 0, 31);
    SI_CHECK(Count(b, cb, table) == 0, 32);
  }
  SI_CHECK(Exec(a.c.get(), ca, "SELECT * FROM missing_table") == 942, 33);
  SI_CHECK(ErrorText(a.c.get()).find("no such table: missing_table") != std::string::npos, 34);
  SI_CHECK(Exec(a.c.get(), ca, "SELEKT 1") == 900, 35);
  SI_CHECK(ErrorText(a.c.get()).find("syntax error") != std::string::npos, 36);
  SI_CHECK(Close(a.c.get(), ca) == 0 && Exec(a.c.get(), ca, "SELECT 1") == STANDIN_E_CURSOR, 37);
  return 0;
}

}  // namespace

class StandinSqlLevel4 : public StandinSuite {};

class StandinSqlLevel3 : public StandinSuite {
 protected:
  static void SetUpTestSuite() { start({}, "--level 3"); }
};

TEST_F(StandinSqlLevel4, StatementsRunOnTheHomesDatabaseAndCommitsReachOtherConnections) {
  EXPECT_EQ(0, in_child(*home, [] { return Exchange("four", 4); }));
}

TEST_F(StandinSqlLevel3, StatementsRunOnTheHomesDatabaseAndCommitsReachOtherConnections) {
  EXPECT_EQ(0, in_child(*home, [] { return Exchange("three", 3); }));
}

// The same over servers the clients bequeath, at the level their switches
// say.
TEST_F(StandinSqlLevel4, BequeathedServersShareTheHomesDatabase) {
  EXPECT_EQ(0, in_child(*home, [] {
              setenv("TUMBIX_STANDIN", "--level 4", 1);
              return Exchange("bequeathed_four", 4, "");
            }));
}

TEST_F(StandinSqlLevel3, BequeathedServersShareTheHomesDatabase) {
  EXPECT_EQ(0, in_child(*home, [] {
              setenv("TUMBIX_STANDIN", "--level 3", 1);
              return Exchange("bequeathed_three", 3, "");
            }));
}
