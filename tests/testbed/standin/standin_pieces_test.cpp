// Long values, branches and instance information against the stand-in
// program over loopback TCP, at protocol levels 3 and 4, driven through the
// two-task client forms: a long raw value given piece by piece inside a
// prepared branch is seen by a second connection only once recover commits
// it, and then comes back to it in pieces; both server processes, started
// with one --instance, name the same instance.
#include <gtest/gtest.h>

#include <string>

#include "standin/standin_cursors.h"
#include "standin/standin_xa.h"
#include "standin_fixture.h"
#include "standin_pieces.h"
#include "standin_sql.h"
#include "twotask/distributed/distributed_calls.h"

using namespace standintest;
using namespace standinsql;
using namespace standinpieces;

namespace {

// The rows of a table as the connection sees them (-1: the query failed).
int RowsSeen(Client &c, int32_t cur, const std::string &table) {
  Stmt q;
  q.define(2, 22);
  if (All(c.c.get(), cur, ("SELECT COUNT(*) FROM " + table).c_str(), q, EXECUTE | FETCH) != 0) return -1;
  const std::string n = q.got(0);
  if (n == std::string("\x80", 1)) return 0;
  if (n.size() == 2 && static_cast<uint8_t>(n[0]) == 0xC1) return static_cast<uint8_t>(n[1]) - 1;
  return -2;
}

// A branch call through the generic record: its error.
int32_t BranchCall(Client &c, k2rwa *area) { return c.call(K2_FC_TRANSACTION, &area->k2rwarpc); }

struct Words {
  uint32_t num = 0, std = 0, stt = 0, un1 = 0;
  char text[64] = {};
  uint16_t textl = 0;
};

int32_t AskWords(Client &c, Words *w) {
  fgidef g{&w->num, w->text, sizeof w->text, &w->textl, &w->std, &w->stt, &w->un1, 0, 0};
  return c.call(116, &g);
}

int PiecesExchange(const std::string &table) {
  Client a, b;
  SI_CHECK(a.connect("standin") == 0 && b.connect("standin") == 0, 10);
  SI_CHECK(ttcpeer_client_logon(a.c.get(), "scott", "tiger") == 0, 11);
  SI_CHECK(ttcpeer_client_logon(b.c.get(), "scott", "tiger") == 0, 12);
  int32_t ca = 0, cb = 0;
  SI_CHECK(Open(a.c.get(), &ca) == 0 && Open(b.c.get(), &cb) == 0, 13);
  SI_CHECK(Exec(a.c.get(), ca, ("CREATE TABLE " + table + "(id NUMBER, body LONG RAW)").c_str()) == 0, 14);

  // The insert runs in a branch, its long value in three pieces.
  k2rwa area;
  k2xid x;
  memset(&x, 0, sizeof x);
  x.k2xidfmt = K2_XID_OWN;
  x.k2xidgln = static_cast<int32_t>(table.size());
  x.k2xidbln = 1;
  memcpy(x.k2xiddat, table.data(), table.size());
  x.k2xiddat[table.size()] = 'b';
  k2mbgi(&area, &x, nullptr, 0);
  SI_CHECK(BranchCall(a, &area) == 0, 15);
  const std::string body = Pattern(2500, false);
  Stmt ins;
  ins.bind(2, Num7());
  int asked = 0;
  const std::string insert = "INSERT INTO " + table + " VALUES(:1, :2)";
  SI_CHECK(PieceInsert(a.c.get(), ca, insert.c_str(), ins, 24, 4000,
                       {body.substr(0, 1200), body.substr(1200, 1200), body.substr(2400)}, &asked) == 0,
           16);
  SI_CHECK(asked == 3, 17);
  k2meni(&area, STANDIN_XA_PREPARE, nullptr, nullptr, nullptr, 0);
  SI_CHECK(BranchCall(a, &area) == 0, 18);
  // Prepared: the other connection does not see the row yet.
  SI_CHECK(RowsSeen(b, cb, table) == 0, 19);
  k2mrei(&area, &x, STANDIN_XA_COMMIT, nullptr);
  SI_CHECK(BranchCall(a, &area) == 0, 20);
  int32_t word = 0;
  k2scn stamp{};
  SI_CHECK(k2ureo(&area, &word, &stamp) == 0 && word == STANDIN_XA_COMMITTED, 21);
  SI_CHECK(RowsSeen(b, cb, table) == 1, 22);

  // The other connection reads the value back in pieces of 1000 bytes.
  Stmt q;
  q.define(2, 22);
  SI_CHECK(All(b.c.get(), cb, ("SELECT id, body FROM " + table).c_str(), q, EXECUTE | FETCH, 1) == 0, 23);
  int pieces = 0;
  SI_CHECK(Whole(b.c.get(), cb, 2, 24, 1000, &pieces) == body, 24);
  SI_CHECK(pieces == 3, 25);

  // Two server processes of one listener: one instance.
  Words wa, wb;
  SI_CHECK(AskWords(a, &wa) == 0 && AskWords(b, &wb) == 0, 26);
  SI_CHECK(std::string(wa.text, wa.textl) == "site-a,17,4242", 27);
  SI_CHECK(wa.num == wb.num && wa.std == wb.std && wa.stt == wb.stt && wa.num != 0, 28);
  return 0;
}

}  // namespace

class StandinPiecesLevel4 : public StandinSuite {
 protected:
  static void SetUpTestSuite() { start({}, "--instance site-a"); }
};

class StandinPiecesLevel3 : public StandinSuite {
 protected:
  static void SetUpTestSuite() { start({}, "--level 3 --instance site-a"); }
};

TEST_F(StandinPiecesLevel4, ALongValueInAPreparedBranchIsSeenOnceRecoveredAndReadInPieces) {
  EXPECT_EQ(0, in_child(*home, [] { return PiecesExchange("pfour"); }));
}

TEST_F(StandinPiecesLevel3, ALongValueInAPreparedBranchIsSeenOnceRecoveredAndReadInPieces) {
  EXPECT_EQ(0, in_child(*home, [] { return PiecesExchange("pthree"); }));
}
