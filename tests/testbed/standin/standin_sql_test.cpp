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

// Binds whose values the server asks for: the first iteration left to it
// (message 11), the older levels' binds by value and by reference
// (message 6) with their defines, and the page's array out-bind. Codes
// name the failed step.
int Asked(const char *table) {
  Client a;
  SI_CHECK(a.connect("standin") == 0, 40);
  SI_CHECK(ttcpeer_client_logon(a.c.get(), "scott", "tiger") == 0, 41);
  int32_t cur = 0;
  SI_CHECK(Open(a.c.get(), &cur) == 0, 42);
  // A bind by value on a cursor without a statement: the value that
  // follows the call is read all the same, so the next call is answered.
  std::string seven = Num7();
  Column byval = Describe(0, seven.data(), 2, 2, nullptr, nullptr, 1);
  brndef b38{cur, 1, &byval.oac, byval.image, static_cast<int32_t>(byval.len)};
  ttcpeer_client_prepare(a.c.get(), 38, &b38);
  SI_CHECK(byval.error == 0 && RunWith(a.c.get(), {{seven.data(), 2}}) == 0, 58);
  const std::string create = std::string("CREATE TABLE ") + table + "(n NUMBER, name VARCHAR2(10))";
  SI_CHECK(Exec(a.c.get(), cur, create.c_str()) == 0, 43);
  const std::string insert = std::string("INSERT INTO ") + table + " VALUES(:1, :name)";
  {
    Stmt ins;
    ins.bind(2, Num12_5());
    ins.bind(1, "Ann");
    SI_CHECK(All(a.c.get(), cur, insert.c_str(), ins, EXECUTE | FIRST_ALONE) == 0, 44);
    SI_CHECK(a.hst()->hstoer.oercnt == 1, 45);
  }
  // The same statement through the older levels' calls: number 1 by
  // value, :NAME by reference.
  osqdef p{cur, const_cast<char *>(insert.c_str()), static_cast<int32_t>(insert.size())};
  SI_CHECK(ttcpeer_client_call(a.c.get(), 3, &p, nullptr) == 0, 46);
  ttcpeer_client_prepare(a.c.get(), 38, &b38);
  SI_CHECK(byval.error == 0 && RunWith(a.c.get(), {{seven.data(), 2}}) == 0, 47);
  char name[10] = {'B', 'o', 'b'};
  int16_t ind = 0;
  uint16_t aln = 3;
  Column byref = Describe(1, name, 10, 1, &ind, &aln, 1);
  brvdef b37{cur, const_cast<char *>("name"), 4, &byref.oac, byref.image, static_cast<int32_t>(byref.len)};
  SI_CHECK(byref.error == 0 && ttcpeer_client_call(a.c.get(), 37, &b37, nullptr) == 0, 48);
  exedef x{cur, 1, 0};
  ttcpeer_client_prepare(a.c.get(), 4, &x);
  SI_CHECK(RunWith(a.c.get(), {{name, 10}, {&ind, 2}, {&aln, 2}}) == 0 && a.hst()->hstoer.oercnt == 1, 49);
  // Both rows, fetched into the older levels' defines, two at a time.
  const std::string query = std::string("SELECT n, name FROM ") + table + " ORDER BY n";
  osqdef q{cur, const_cast<char *>(query.c_str()), static_cast<int32_t>(query.size())};
  SI_CHECK(ttcpeer_client_call(a.c.get(), 3, &q, nullptr) == 0, 50);
  uint8_t nbuf[2][22] = {};
  char tbuf[2][10] = {};
  int16_t nind[2] = {}, tind[2] = {};
  uint16_t nlen[2] = {}, tlen[2] = {};
  Column d1 = Describe(2, nbuf, 22, 2, nind, nlen, 1);
  Column d2 = Describe(2, tbuf, 10, 1, tind, tlen, 4);
  oacdef oacs[2] = {d1.oac, d2.oac};
  uint8_t images[2 * UAC_SIZE];
  memcpy(images, d1.image, d1.len);
  memcpy(images + d1.len, d2.image, d2.len);
  dfndef d11{cur, 1, oacs, 2, images, static_cast<int32_t>(d1.len + d2.len)};
  SI_CHECK(ttcpeer_client_call(a.c.get(), 11, &d11, nullptr) == 0, 51);
  ttcpeer_client_prepare(a.c.get(), 4, &x);
  SI_CHECK(RunWith(a.c.get(), {}) == 0, 52);
  fchdef f{cur, 2};
  ttcpeer_client_prepare(a.c.get(), 5, &f);
  SI_CHECK(RunWith(a.c.get(), {{nbuf, sizeof nbuf}, {nind, sizeof nind}, {nlen, sizeof nlen},
                               {tbuf, sizeof tbuf}, {tind, sizeof tind}, {tlen, sizeof tlen}}) == 0,
           53);
  SI_CHECK(std::string(reinterpret_cast<char *>(nbuf[0]), nlen[0]) == Num7() &&
               std::string(tbuf[0], tlen[0]) == "Bob",
           54);
  SI_CHECK(std::string(reinterpret_cast<char *>(nbuf[1]), nlen[1]) == Num12_5() &&
               std::string(tbuf[1], tlen[1]) == "Ann",
           55);
  // The page of a session that printed nothing: no lines, and a count of 0.
  Stmt g;
  g.array(1, 20, 5, {});
  g.out(2, 22, std::string("\xC1\x03", 2));
  g.typ = 1;
  SI_CHECK(All(a.c.get(), cur, "begin kly.get_page(:data__,:ndata__); end;", g, EXECUTE) == 0, 56);
  SI_CHECK(g.counts[0] == 0 && g.returned(0, 0) == std::string("\x80", 1), 57);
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

TEST_F(StandinSqlLevel4, BindValuesTheServerAsksForReachTheStatement) {
  EXPECT_EQ(0, in_child(*home, [] { return Asked("asked4"); }));
}

TEST_F(StandinSqlLevel3, BindValuesTheServerAsksForReachTheStatement) {
  EXPECT_EQ(0, in_child(*home, [] { return Asked("asked3"); }));
}
