// The gateway's blocks against the stand-in program, bequeathed by the
// client or reached over loopback TCP, at protocol levels 3 and 4: the
// request block (CGI environment, the demo site's guest book procedure
// linked into the server, the first page line), kly.get_page, the reset and
// the describe block are answered by the simulated database. What they
// leave in the home's SQLite file (the procedure registry, the statement
// log, the guest book once committed) is read by the test from the file
// itself; the request state and page queue are the session's own, read
// with plain SQL on the session's connection, and never reach the file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "standin_fixture.h"
#include "standin_sql.h"

using namespace standintest;
using namespace standinsql;

namespace standingateway {

using Table = std::vector<std::vector<std::string>>;

// A query's rows read from the database file on a connection of the
// test's own (blobs as their bytes, null as the empty text); one row
// holding "error: ..." when the query fails.
Table FileRows(const std::string &path, const std::string &query) {
  Table out;
  sqlite3 *db = nullptr;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    out.push_back({std::string("error: ") + (db != nullptr ? sqlite3_errmsg(db) : "open")});
    sqlite3_close(db);
    return out;
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const void *p = sqlite3_column_blob(st, i);
      row.emplace_back(p == nullptr ? "" : std::string(static_cast<const char *>(p),
                                                        static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
    out.push_back(row);
  }
  if (rc != SQLITE_DONE) out.push_back({std::string("error: ") + sqlite3_errmsg(db)});
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::string One(const std::string &path, const std::string &query) {
  const Table t = FileRows(path, query);
  return t.size() == 1 && t[0].size() == 1 ? t[0][0] : "(" + std::to_string(t.size()) + " rows)";
}

// A text bind the block reads and assigns: the value sent (its length
// goes in the actual-length slot, which the client sends by), room for
// size bytes back.
void InOut(Stmt &s, const std::string &value, uint32_t size) {
  s.bind(1, value + std::string(size - value.size(), ' '), size);
  kpuuc &u = s.e[s.used - 1];
  s.outlen.push_back(static_cast<uint16_t>(value.size()));
  u.kpuucuac.uacflg = 0x02;
  u.kpuucuac.uacaln = s.token(&s.outlen.back(), 2);
}

// The request block as the gateway sends it, calling the demo site's guest
// book with a signature.
const char kRequest[] =
    "begin kly.init_cgi_env(:n__,:nm__,:v__); null; guestbook(name=>:name, message=>:message); "
    "if (hpz_docload.is_file_download) then :rc__ := 1; "
    "hpz_docload.get_download_file(:filename__, :mimetype__); :ndata__ := 0; null; "
    "else :rc__ := 0; null; kly.get_page(:data__,:ndata__); end if; end;";
const char kGetPage[] = "begin kly.get_page(:data__,:ndata__); end;";
const char kReset[] = "begin dbms_session.reset_package; end;";
const char kDescribe[] =
    "declare x number; begin dbms_describe.describe_procedure(:ObjectName, NULL, NULL); "
    ":AllNames := 1; :HasDefault := 1; :CountOfTables := 1; :TableNames := 1; end;";

// One value a query gives on the session's own connection, through the
// client's cursor cur: the session's view, which holds its request state.
std::string Own(Client &a, int32_t cur, const std::string &query) {
  Stmt q;
  q.define(1, 256);
  if (All(a.c.get(), cur, query.c_str(), q, EXECUTE | FETCH) != 0) return "(error: " + ErrorText(a.c.get()) + ")";
  return q.got(0);
}

// The page lines still queued for the session, as its connection sees them.
int Queued(Client &a, int32_t cur, const std::string &session) {
  return atoi(Own(a, cur, "SELECT count(*) FROM dbsim_page WHERE session = " + session).c_str());
}

// The whole exchange in a child as the runner; codes name the failed step.
int Blocks(const std::string &db, const char *connect, int level, const std::string &who) {
  Client a;
  SI_CHECK(a.connect(connect) == 0, 10);
  SI_CHECK(ttcpeer_client_logon(a.c.get(), "scott", "tiger") == 0, 11);
  SI_CHECK(a.hst()->hstpro == level, 12);
  // The server registered the procedures linked into it in the file.
  SI_CHECK(One(db, "SELECT called FROM dbsim_procedures WHERE name = 'GUESTBOOK'") == "guestbook", 13);
  // The demo site's rows are a table of the file.
  SI_CHECK(One(db, "SELECT count(*) || ' ' || max(product) FROM demo_rows") == "999 product 999", 33);
  int32_t cur = 0, own = 0;
  SI_CHECK(Open(a.c.get(), &cur) == 0 && Open(a.c.get(), &own) == 0, 14);

  // The request block: one CGI variable, the signature, the first line.
  Stmt r;
  r.bind(2, std::string("\xC1\x02", 2));  // one variable
  r.bind(1, "REMOTE_ADDR");
  r.bind(1, "127.0.0.9");
  r.bind(1, who);
  r.bind(1, "signed over " + std::string(connect[0] == '\0' ? "bequeath" : "tcp"));
  r.out(1, 8);          // rc__
  r.out(1, 64);         // filename__
  r.out(1, 64);         // mimetype__
  InOut(r, "1", 8);     // ndata__: one line fits the scalar data__
  r.out(1, 512);        // data__
  r.typ = 1;
  SI_CHECK(All(a.c.get(), cur, kRequest, r, EXECUTE) == 0, 15);
  SI_CHECK(r.returned(5, 0) == "0", 16);
  SI_CHECK(r.returned(8, 3) == "1" && r.returned(9, 4) == "Content-type: text/html\n", 17);

  // The request state is the session's, under its id: its connection
  // sees it, and the file has no table of it, so that no server of the
  // file waits for another's page.
  const std::string session = Own(a, own, "SELECT max(id) FROM dbsim_sessions WHERE user = 'SCOTT'");
  SI_CHECK(Own(a, own, "SELECT value FROM dbsim_cgi WHERE session = " + session + " AND name = 'REMOTE_ADDR'") ==
               "127.0.0.9",
           18);
  SI_CHECK(One(db, "SELECT count(*) FROM sqlite_master WHERE name IN "
                   "('dbsim_sessions', 'dbsim_cgi', 'dbsim_page', 'dbsim_debug_lines', 'dbsim_output')") == "0",
           19);
  // The signature waits for the commit: another connection sees none yet.
  // The page lines the procedure wrote after it wait in the session's queue.
  const std::string signed_by = "SELECT count(*) FROM demo_guestbook WHERE name = '" + who + "'";
  SI_CHECK(One(db, signed_by) == "0", 21);
  const int queued = Queued(a, own, session);
  SI_CHECK(queued > 3, 32);
  SI_CHECK(ttcpeer_client_call(a.c.get(), 14, nullptr, nullptr) == 0, 22);
  SI_CHECK(One(db, signed_by) == "1", 23);
  SI_CHECK(Queued(a, own, session) == queued, 34);
  SI_CHECK(One(db, "SELECT text FROM dbsim_statements ORDER BY seq DESC LIMIT 1") == kRequest, 20);

  // kly.get_page, one line a call, until the page is out: the session's
  // queue shrinks with each, and the signature is on the page.
  std::string page;
  for (int i = 0; i <= queued; ++i) {
    Stmt g;
    g.out(1, 512);
    InOut(g, "1", 8);
    g.typ = 1;
    SI_CHECK(All(a.c.get(), cur, kGetPage, g, EXECUTE) == 0, 24);
    if (g.returned(1, 1) == "0") break;
    page += g.returned(0, 0);
    SI_CHECK(Queued(a, own, session) == queued - i - 1, 25);
  }
  SI_CHECK(Queued(a, own, session) == 0, 26);
  SI_CHECK(page.find("<li><b>" + who + "</b>: signed over") != std::string::npos, 27);

  // The reset forgets the session's CGI environment.
  SI_CHECK(Exec(a.c.get(), cur, kReset) == 0, 28);
  SI_CHECK(Own(a, own, "SELECT count(*) FROM dbsim_cgi WHERE session = " + session) == "0", 29);

  // The describe block names the linked procedure's parameters.
  Stmt d;
  d.bind(1, "guestbook");
  for (int k = 0; k < 4; ++k) d.out(1, 64);
  d.typ = 1;
  SI_CHECK(All(a.c.get(), cur, kDescribe, d, EXECUTE) == 0, 30);
  SI_CHECK(d.returned(1, 0) == "NAME|MESSAGE" && d.returned(2, 1) == "11" && d.returned(3, 2) == "0", 31);
  return 0;
}

// A bequeathed server run with the switches in words: the reset block runs,
// and the statements its file logged meanwhile are counted into *logged.
// Codes name the failed step.
int Logged(const std::string &db, const char *words, int *logged) {
  setenv("TUMBIX_STANDIN", words, 1);
  const int before = atoi(One(db, "SELECT count(*) FROM dbsim_statements").c_str());
  Client a;
  SI_CHECK(a.connect("") == 0, 40);
  SI_CHECK(ttcpeer_client_logon(a.c.get(), "scott", "tiger") == 0, 41);
  int32_t cur = 0;
  SI_CHECK(Open(a.c.get(), &cur) == 0, 42);
  SI_CHECK(Exec(a.c.get(), cur, kReset) == 0, 43);
  SI_CHECK(Exec(a.c.get(), cur, kReset) == 0, 44);
  *logged = atoi(One(db, "SELECT count(*) FROM dbsim_statements").c_str()) - before;
  return 0;
}

}  // namespace standingateway

using standingateway::Blocks;
using standingateway::Logged;

class StandinGateway : public StandinSuite {};

TEST_F(StandinGateway, BlocksOverLoopbackRunOnTheHomesDatabase) {
  const std::string db = home->db;
  EXPECT_EQ(0, in_child(*home, [&] { return Blocks(db, "standin", 4, "Ann"); }));
}

TEST_F(StandinGateway, BlocksOfBequeathedServersRunOnTheHomesDatabase) {
  const std::string db = home->db;
  for (int level : {3, 4}) {
    SCOPED_TRACE(level);
    const std::string who = "Bea" + std::to_string(level);
    EXPECT_EQ(0, in_child(*home, [&] {
                setenv("TUMBIX_STANDIN", level == 3 ? "--level 3" : "--level 4", 1);
                return Blocks(db, "", level, who);
              }));
  }
}

// The statement log is on unless the switch turns it off, as a long-running
// site does: its blocks still run, and the file logs none of them.
TEST_F(StandinGateway, TheStatementLogCanBeTurnedOff) {
  const std::string db = home->db;
  struct Case {
    const char *words;
    int logged;
  };
  for (const Case &c : {Case{"", 2}, Case{"--statement-log on", 2}, Case{"--statement-log=off", 0}}) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(0, in_child(*home, [&] {
                int logged = -1;
                const int rc = Logged(db, c.words, &logged);
                return rc != 0 ? rc : logged == c.logged ? 0 : 100 + logged;
              }));
  }
  standin_switches sw;
  std::string bad;
  for (const char *value : {"", "yes", "0"}) {
    EXPECT_FALSE(standin_parse({"--statement-log", value}, &sw, &bad)) << value;
    EXPECT_EQ(value, bad);
  }
  EXPECT_FALSE(standin_parse({"--statement-log"}, &sw, &bad));
}
