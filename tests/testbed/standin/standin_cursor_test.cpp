// The stand-in's cursors over an in-memory link, its server in a thread of
// its own on a database file of the test: statements run for real on
// SQLite through the all-in-one call, values of every kind come back
// intact, SQLite's failures and the end of the rows come back as errors,
// client SQL reaches nothing beyond its own tables, and hostile cursor
// calls end in an error while the server goes on.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "standin/standin.h"
#include "standin/standin_cursors.h"
#include "standin_link.h"
#include "standin_sql.h"
#include "twotask/twotask_pair.h"
#include "support/temp_dir.h"
#include "ttcpeer/ttcpeer.h"

using namespace standinsql;

namespace {

struct Server : standinlink::LinkServer {
  explicit Server(int level) : LinkServer(level, {}, true, 8192) {}
  int32_t cursor() {
    int32_t n = 0;
    EXPECT_EQ(0, Open(c(), &n));
    return n;
  }
};

constexpr int kLevels[] = {3, 4};

}  // namespace

TEST(StandinCursors, RowsOfEveryKindComeBackAsSQLiteHoldsThem) {
  for (int level : kLevels) {
    SCOPED_TRACE(level);
    Server s(level);
    ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
    const int32_t cur = s.cursor();
    ASSERT_EQ(0, Exec(s.c(), cur,
                     "CREATE TABLE emp(id NUMBER(10,1), name VARCHAR2(30), badge RAW(8), born DATE)"))
        << ErrorText(s.c());
    {
      Stmt ins;
      ins.bind(2, Num12_5());
      ins.bind(1, "Ann");
      ins.bind(23, std::string("\x00\xFF\x10", 3));
      ins.bind(12, Leap());
      ASSERT_EQ(0, All(s.c(), cur, "INSERT INTO emp VALUES(:1, :2, :3, :4)", ins, EXECUTE))
          << ErrorText(s.c());
      EXPECT_EQ(1u, s.c()->hst.hstoer.oercnt);
    }
    {
      // The same statement again, the text kept by the cursor; a null name.
      Stmt ins;
      ins.bind(2, Num7());
      ins.bind(1, "", 30, true);
      ins.bind(23, "zz");
      ins.bind(12, Leap());
      ASSERT_EQ(0, All(s.c(), cur, nullptr, ins, EXECUTE)) << ErrorText(s.c());
    }
    Stmt q;
    q.bind(2, Num7());
    q.define(2, 22, 4);
    q.define(1, 30, 4);
    q.define(23, 8, 4);
    q.define(12, 7, 4);
    // Two rows asked for, two there; the second row's name is null and its
    // define has no indicator to say so, which the fetch reports (1405)
    // once both rows are in.
    EXPECT_EQ(1405,
              All(s.c(), cur, "SELECT id, name, badge, born FROM emp WHERE id >= :1 ORDER BY id DESC", q,
                  EXECUTE | FETCH, 4));
    EXPECT_EQ(Num12_5(), q.got(0, 0));
    EXPECT_EQ("Ann", q.got(1, 0));
    EXPECT_EQ(std::string("\x00\xFF\x10", 3), q.got(2, 0));
    EXPECT_EQ(Leap(), q.got(3, 0));
    EXPECT_EQ(Num7(), q.got(0, 1));
    EXPECT_EQ("", q.got(1, 1));
    EXPECT_EQ("zz", q.got(2, 1));
    EXPECT_EQ(2u, s.c()->hst.hstoer.oercnt);
    // One row at a time: the second fetch (code 5) brings the second row,
    // the third the end.
    Stmt one;
    one.bind(2, Num7());
    one.define(1, 30);
    ASSERT_EQ(0, All(s.c(), cur, "SELECT name FROM emp WHERE id > :1", one, EXECUTE | FETCH, 1))
        << ErrorText(s.c());
    EXPECT_EQ("Ann", one.got(0));
    fchdef f{cur, 1};
    ttcpeer_client_prepare(s.c(), 5, &f);
    s.c()->uca->ucatok = one.tokens.data();
    s.c()->uca->ucatokc = static_cast<uint32_t>(one.tokens.size());
    s.c()->uca->ucacctx = &one.cx;
    s.c()->uca->ucactyp = TTC_CTX_HANDLE;
    EXPECT_EQ(STANDIN_E_NODATA, ttcpeer_client_run(s.c(), nullptr));
    EXPECT_NE(std::string::npos, ErrorText(s.c()).find("no data found")) << ErrorText(s.c());
  }
}

TEST(StandinCursors, SQLiteFailuresComeBackWithTheirText) {
  struct Case {
    const char *sql;
    int32_t error;
    const char *text;
  } cases[] = {
      {"SELECT * FROM nowhere", 942, "no such table: nowhere"},
      {"SELEC 1", 900, "syntax error"},
      {"ATTACH DATABASE '/tmp/x.db' AS other", 1031, "not authorized"},
      {"SELECT verifier FROM users", 1031, "not authorized"},
      {"SELECT * FROM (SELECT name FROM main.users)", 1031, "not authorized"},
      {"DROP TABLE users", 1031, "not authorized"},
      {"PRAGMA journal_mode=OFF", 1031, "not authorized"},
      {"SELECT load_extension('/tmp/x.so')", 1031, "not authorized"},
      {"SELECT 1; SELECT 2", 900, "more than one statement"},
  };
  Server s(4);
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  const int32_t cur = s.cursor();
  for (const Case &k : cases) {
    SCOPED_TRACE(k.sql);
    EXPECT_EQ(k.error, Exec(s.c(), cur, k.sql));
    EXPECT_NE(std::string::npos, ErrorText(s.c()).find(k.text)) << ErrorText(s.c());
  }
  // The server is still there.
  EXPECT_EQ(0, Exec(s.c(), cur, "CREATE TABLE t(a NUMBER)")) << ErrorText(s.c());
}

TEST(StandinCursors, CommitAndRollbackAreSQLites) {
  Server s(4);
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  const int32_t cur = s.cursor();
  ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE t(a NUMBER)"));
  ASSERT_EQ(0, Exec(s.c(), cur, "INSERT INTO t VALUES(1)"));
  ASSERT_EQ(0, ttcpeer_client_call(s.c(), 14, nullptr, nullptr));
  ASSERT_EQ(0, Exec(s.c(), cur, "INSERT INTO t VALUES(2)"));
  ASSERT_EQ(0, ttcpeer_client_call(s.c(), 15, nullptr, nullptr));
  Stmt q;
  q.define(2, 22, 4);
  EXPECT_EQ(STANDIN_E_NODATA, All(s.c(), cur, "SELECT a FROM t", q, EXECUTE | FETCH, 4));
  EXPECT_EQ(1u, s.c()->hst.hstoer.oercnt);
  EXPECT_EQ(std::string("\xC1\x02", 2), q.got(0, 0));
}

TEST(StandinCursors, ANewStatementStartsWithoutTheBindsOfTheLast) {
  Server s(4);
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  const int32_t cur = s.cursor();
  ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE n(a VARCHAR2(4))"));
  Stmt ins;
  ins.bind(1, "one");
  ASSERT_EQ(0, All(s.c(), cur, "INSERT INTO n VALUES(:1)", ins, EXECUTE)) << ErrorText(s.c());
  // No bind descriptions and no rows follow this call: the server waits
  // for none.
  ASSERT_EQ(0, Exec(s.c(), cur, "DELETE FROM n")) << ErrorText(s.c());
  EXPECT_EQ(1u, s.c()->hst.hstoer.oercnt);
}

TEST(StandinCursors, BlocksRunInTheSimulatedDatabaseAndBringTheirBindsBack) {
  Server s(4);
  dbsim::Database *db = standin_sim(&s.session);
  ASSERT_NE(nullptr, db);
  db->add_procedure({"greet", {{"who", false, false}, {"said", false, false}}, [](dbsim::Call &c) {
                       c.set("said", dbsim::Value::of_text("hello " + c.arg("who")));
                     }});
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  const int32_t cur = s.cursor();
  Stmt b;
  b.bind(1, "Ann");
  b.out(1, 20);
  b.typ = 1;  // rows of this call go into the binds
  ASSERT_EQ(0, All(s.c(), cur, "BEGIN greet(who => :who, said => :said); END;", b, EXECUTE))
      << ErrorText(s.c());
  EXPECT_EQ("hello Ann", b.returned(1, 0));
  // The simulated database ran it for the user logged on.
  const auto ran = db->rows("SELECT text FROM dbsim_statements ORDER BY seq DESC LIMIT 1");
  ASSERT_EQ(1u, ran.size());
  EXPECT_NE(std::string::npos, ran[0][0].find("greet"));
  // Its refusals come back with their text; the server goes on.
  EXPECT_NE(0, Exec(s.c(), cur, "BEGIN nowhere; END;"));
  EXPECT_NE(std::string::npos, ErrorText(s.c()).find("ZEL-")) << ErrorText(s.c());
  // A fetch of a block is out of sequence.
  ASSERT_EQ(0, All(s.c(), cur, "BEGIN greet(who => :who, said => :said); END;", b, EXECUTE));
  fchdef f{cur, 1};
  EXPECT_EQ(STANDIN_E_SEQUENCE, ttcpeer_client_call(s.c(), 5, &f, nullptr));
  EXPECT_EQ(0, Exec(s.c(), cur, "CREATE TABLE after_blocks(a NUMBER)")) << ErrorText(s.c());
}

TEST(StandinCursors, IntoListsAreTakenOffAndNamed) {
  std::vector<std::string> names;
  EXPECT_EQ("SELECT a, b " + std::string(13, ' ') + " FROM t",
            standin_strip_into("SELECT a, b INTO :x, :y_2 FROM t", &names));
  EXPECT_EQ((std::vector<std::string>{"X", "Y_2"}), names);
  EXPECT_EQ("SELECT 'INTO :a' FROM t", standin_strip_into("SELECT 'INTO :a' FROM t", &names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ("INSERT INTO t VALUES(1)", standin_strip_into("INSERT INTO t VALUES(1)", &names));

  Server s(4);
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  const int32_t cur = s.cursor();
  ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE t(a NUMBER, b VARCHAR2(5))"));
  osqdef p{cur, const_cast<char *>("SELECT a, b INTO :x, :y FROM t"), 30};
  ASSERT_EQ(0, ttcpeer_client_call(s.c(), 3, &p, nullptr)) << ErrorText(s.c());
  uint16_t sel = 0, in2 = 9, var = 0;
  hmidef h{cur, &sel, &in2, &var};
  ASSERT_EQ(0, ttcpeer_client_call(s.c(), 31, &h, nullptr));
  EXPECT_EQ(2, sel);
  EXPECT_EQ(2, var);
  char name[8] = {};
  uint16_t namel = 0;
  givdef g{cur, 2, name, sizeof name, &namel, nullptr, 0, nullptr};
  ASSERT_EQ(0, ttcpeer_client_call(s.c(), 36, &g, nullptr));
  EXPECT_EQ("Y", std::string(name, namel));
  g.givpos = 3;
  EXPECT_EQ(STANDIN_E_INTO, ttcpeer_client_call(s.c(), 36, &g, nullptr));
}

TEST(StandinCursors, ADescribeOfAParsedQueryComesFromItsDeclaredTypes) {
  Server s(4);
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  const int32_t cur = s.cursor();
  ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE d(n NUMBER(8,2), v VARCHAR2(17), r RAW(4), w DATE)"));
  osqdef p{cur, const_cast<char *>("SELECT n, v, r, w FROM d"), 24};
  ASSERT_EQ(0, ttcpeer_client_call(s.c(), 3, &p, nullptr));
  uint16_t total = 0, n = 0, namel = 0;
  udsdef uds[8];
  memset(uds, 0, sizeof uds);
  char names[64] = {};
  dsadef d{cur, 1, &total, uds, 8, &n, names, sizeof names, &namel};
  ASSERT_EQ(0, ttcpeer_client_call(s.c(), 43, &d, nullptr)) << ErrorText(s.c());
  EXPECT_EQ(4, total);
  ASSERT_EQ(4, n);
  EXPECT_EQ("NVRW", std::string(names, namel));
  const struct {
    uint8_t type;
    uint32_t size;
  } want[] = {{2, 22}, {1, 17}, {23, 4}, {12, 7}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(want[k].type, uds[k].udsoac.oacdty) << k;
    EXPECT_EQ(want[k].size, uds[k].udsoac.oacmxl) << k;
  }
  EXPECT_EQ(8, uds[0].udsoac.oacpre);
  EXPECT_EQ(2, uds[0].udsoac.oacscl);
  d.dsapos = 6;
  EXPECT_EQ(STANDIN_E_DESCRIBE, ttcpeer_client_call(s.c(), 43, &d, nullptr));
  // Code 62 with option 3: the parse and the describe in one round trip.
  const char text[] = "SELECT w, v FROM d";
  uint16_t total2 = 0, n2 = 0, namel2 = 0;
  memset(uds, 0, sizeof uds);
  alldef a;
  memset(&a, 0, sizeof a);
  a.allopt = 3;
  a.allcsr = cur;
  a.allsqlp = const_cast<char *>(text);
  a.allsqll = sizeof text - 1;
  a.allrndi = &total2;
  a.alluds = uds;
  a.allnuds = 8;
  a.allrnuds = &n2;
  a.alldnm = names;
  a.alldnml = sizeof names;
  a.allrdnl = &namel2;
  ASSERT_EQ(0, ttcpeer_client_call(s.c(), 62, &a, nullptr)) << ErrorText(s.c());
  EXPECT_EQ(2, total2);
  ASSERT_EQ(2, n2);
  EXPECT_EQ("WV", std::string(names, namel2));
  EXPECT_EQ(12, uds[0].udsoac.oacdty);
  EXPECT_EQ(1, uds[1].udsoac.oacdty);
  EXPECT_EQ(17u, uds[1].udsoac.oacmxl);
  // The statement is the cursor's: a fetch runs it.
  Stmt q;
  q.define(1, 17);
  EXPECT_EQ(STANDIN_E_NODATA, All(s.c(), cur, nullptr, q, EXECUTE | FETCH));
  // A failing parse comes back with SQLite's text.
  a.allsqlp = const_cast<char *>("SELECT nope FROM d");
  a.allsqll = 18;
  EXPECT_EQ(904, ttcpeer_client_call(s.c(), 62, &a, nullptr));
}

TEST(StandinCursors, HostileCursorCallsFailAndTheServerGoesOn) {
  Server s(4);
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  const int32_t cur = s.cursor();
  ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE h(a VARCHAR2(4))"));
  int32_t closed = s.cursor();
  ASSERT_EQ(0, Close(s.c(), closed));
  // A second close of it is no error.
  ASSERT_EQ(0, Close(s.c(), closed));
  struct Case {
    const char *what;
    std::function<int32_t()> call;
    int32_t error;
  } cases[] = {
      {"an unknown cursor", [&] { return Exec(s.c(), 999, "SELECT 1"); }, STANDIN_E_CURSOR},
      {"a call on a closed cursor", [&] { return Exec(s.c(), closed, "SELECT 1"); }, STANDIN_E_CURSOR},
      {"a close of a cursor never opened", [&] { return Close(s.c(), 77); }, STANDIN_E_CURSOR},
      {"a fetch before a parse",
       [&] {
         int32_t fresh = s.cursor();
         fchdef f{fresh, 1};
         return ttcpeer_client_call(s.c(), 5, &f, nullptr);
       },
       STANDIN_E_NOTPARSED},
      {"a bind value longer than its description",
       [&] {
         Stmt b;
         b.bind(1, "toolong");
         b.e[0].kpuucoac.oacmxl = 3;
         return All(s.c(), cur, "INSERT INTO h VALUES(:1)", b, EXECUTE);
       },
       STANDIN_E_VALUE},
      // A count the server does not even read (it reads and refuses up to
      // 8192, which a client sends: the call is answered and the session
      // goes on; a client that claims them and sends none falls out of step).
      {"more bind descriptions than the server reads",
       [&] {
         Stmt b;
         b.bind(1, "a");
         uint32_t in[7] = {0, 1, 0, 0, 0, 0, 0};
         al7def a;
         memset(&a, 0, sizeof a);
         a.al7opt = PARSE | BINDS;
         a.al7csr = cur;
         a.al7sqlp = const_cast<char *>("SELECT 1");
         a.al7sqll = 8;
         a.al7i4 = in;
         a.al7i4l = 7;
         a.al7bno = &b.e[0].kpuucoac;
         a.al7nbnd = 8193;
         return ttcpeer_client_call(s.c(), 71, &a, nullptr);
       },
       STANDIN_E_COUNT},
      {"a describe beyond the select list",
       [&] {
         osqdef p{cur, const_cast<char *>("SELECT a FROM h"), 15};
         if (ttcpeer_client_call(s.c(), 3, &p, nullptr) != 0) return -1;
         uint16_t total = 0, n = 0, namel = 0;
         udsdef uds[2];
         char names[8];
         dsadef d{cur, 40, &total, uds, 2, &n, names, sizeof names, &namel};
         return ttcpeer_client_call(s.c(), 43, &d, nullptr);
       },
       STANDIN_E_DESCRIBE},
      {"an array bind with more elements than its description allows",
       [&] {
         Stmt b;
         b.array(1, 4, 5, {"a", "b", "c"});
         b.e[0].kpuucoac.oacmal = 2;
         b.typ = 1;
         return All(s.c(), cur, "BEGIN nowhere(x => :x); END;", b, EXECUTE);
       },
       STANDIN_E_COUNT},
      {"value descriptors that do not fill their length",
       [&] {
         osqdef p{cur, const_cast<char *>("INSERT INTO h VALUES(:1)"), 24};
         if (ttcpeer_client_call(s.c(), 3, &p, nullptr) != 0) return -1;
         char v[4] = {'a'};
         int16_t ind = 0;
         uacdef uac{};
         uacmem mem{};
         oacdef oac{};
         uint32_t len = 0;
         if (upiacp(1, v, 4, 1, &ind, nullptr, nullptr, nullptr, 0, nullptr, 0, &oac, &uac, &mem, &len) != 0) return -1;
         brpdef b{cur, 1, &oac, 1, reinterpret_cast<uint8_t *>(&uac), static_cast<int32_t>(len) - 3};
         return ttcpeer_client_call(s.c(), 34, &b, nullptr);
       },
       STANDIN_E_COUNT},
      {"a define of a type the server does not convert",
       [&] {
         Stmt q;
         // A variable-length number (host integers, floating point and
         // packed decimals are taken as numbers).
         q.define(6, 22);
         return All(s.c(), cur, "SELECT 1", q, EXECUTE | FETCH);
       },
       STANDIN_E_TYPE},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.error, k.call());
    // The next call is served.
    Stmt q;
    q.define(1, 4);
    EXPECT_EQ(STANDIN_E_NODATA, All(s.c(), cur, "SELECT a FROM h", q, EXECUTE | FETCH));
  }
}

namespace {

// Bytes as hexadecimal pairs, so that a difference shows where it is.
std::string Hex(const std::vector<uint8_t> &v) {
  std::string out;
  char b[4];
  for (uint8_t x : v) {
    snprintf(b, sizeof b, "%02x ", x);
    out += b;
  }
  return out;
}

// n zero bytes.
std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// The type description of a character value of mxl bytes as it travels
// between same platforms: type 1, flags, precision and scale 0, the
// maximum length (four bytes, least significant first), then the array
// maximum and the second flags word (four bytes each), the absent type
// object with its length, the version, the character set and its form,
// all zero: 25 bytes in all.
std::vector<uint8_t> CharDescription(uint8_t mxl) { return Cat({B({1, 0, 0, 0, mxl, 0, 0, 0}), Zeros(17)}); }

}  // namespace

TEST(StandinCursors, AnAllInOneCallWithBindsAndDefinesMatchesTheBytesWrittenByHand) {
  Server s(4);
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  const int32_t cur = s.cursor();
  ASSERT_EQ(1, cur);
  ttcpeer_clear_sent(s.link);
  Stmt q;
  q.bind(1, "ab");
  q.define(1, 5);
  const char text[] = "SELECT :1 || 'c'";
  ASSERT_EQ(0, All(s.c(), cur, text, q, EXECUTE | FETCH, 1)) << ErrorText(s.c());
  EXPECT_EQ("abc", q.got(0));
  // The call: message 3, code 71, the fourth call of the connection; the
  // record's scalars (four bytes each, least significant first) and
  // pointer presence bytes in field order: options 0x79 (parse, binds,
  // defines, execute, fetch), cursor 1, the text (present, 16 bytes), no
  // database link (absent, 0), the in-options (present, 7), the output
  // snapshot (present, 2, its length present), the defines (present, 1),
  // the binds (present, 1). Then the text, the seven in-options (0, the
  // row count 1, then zeros), what the execute callback adds: the define's
  // description (5 bytes), the bind's (2 bytes), and the bind row:
  // message 7 and the value "ab" after its length byte.
  const std::vector<uint8_t> call = Cat({
      B({3, 71, 4}),
      B({0x79, 0, 0, 0}), B({1, 0, 0, 0}),
      B({1}), B({16, 0, 0, 0}),
      B({0}), B({0, 0, 0, 0}),
      B({1}), B({7, 0, 0, 0}),
      B({1}), B({2, 0, 0, 0}), B({1}),
      B({1}), B({1, 0, 0, 0}),
      B({1}), B({1, 0, 0, 0}),
      Text(text, false),
      B({0, 0, 0, 0, 1, 0, 0, 0}), Zeros(20),
      CharDescription(5),
      CharDescription(2),
      B({7, 2, 'a', 'b'}),
  });
  EXPECT_EQ(Hex(call), Hex(ttcpeer_sent(s.link, TTCPEER_CLIENT)));
  // The reply: the row header (message 6: rows complete, one column, its
  // record image with the byte after the flags as padding), the row
  // (message 7, "abc" after its length byte), the output parameters
  // (message 8: the snapshot's returned length 2, then its two words of
  // 0), and the status: one row, statement type 3 (a query), no error,
  // sequence 4.
  std::vector<uint8_t> status = Cat({B({4}), Zeros(48)});
  status[1] = 1;
  status[1 + 14] = 3;
  status[1 + 41] = 4;
  const std::vector<uint8_t> reply = Cat({
      B({6, 0x02, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
      B({7, 3, 'a', 'b', 'c'}),
      B({8, 2, 0}), Zeros(8),
      status,
  });
  EXPECT_EQ(Hex(reply), Hex(ttcpeer_sent(s.link, TTCPEER_SERVER)));
}

TEST(StandinCursors, TheFirstIterationLeftToTheServerIsAskedForWithTheIOVector) {
  for (int level : kLevels) {
    SCOPED_TRACE(level);
    Server s(level);
    dbsim::Database *db = standin_sim(&s.session);
    db->add_procedure({"greet", {{"who", false, false}, {"said", false, false}}, [](dbsim::Call &c) {
                         c.set("said", dbsim::Value::of_text("hello " + c.arg("who")));
                       }});
    ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
    const int32_t cur = s.cursor();
    ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE f(a VARCHAR2(8), n NUMBER)")) << ErrorText(s.c());
    // The call sends no row: the server's first answer is message 11,
    // whose row header (its record image: the flags, a byte of padding,
    // then words least significant byte first) has the vector flag, two
    // flag bytes and one row wanted; then the flag bytes: both binds sent
    // and taken back.
    ttcpeer_clear_sent(s.link);
    {
      Stmt ins;
      ins.bind(1, "first");
      ins.bind(2, Num7());
      ASSERT_EQ(0, All(s.c(), cur, "INSERT INTO f VALUES(:1, :2)", ins, EXECUTE | FIRST_ALONE))
          << ErrorText(s.c());
      EXPECT_EQ(1u, s.c()->hst.hstoer.oercnt);
    }
    const std::vector<uint8_t> answer = ttcpeer_sent(s.link, TTCPEER_SERVER);
    ASSERT_GE(answer.size(), 14u);
    EXPECT_EQ(std::vector<uint8_t>({11, 0x04, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0x30, 0x30}),
              std::vector<uint8_t>(answer.begin(), answer.begin() + 13));
    // A block: the values go in when asked for and come back as a row.
    Stmt b;
    b.bind(1, "Ann");
    b.out(1, 20);
    b.typ = 1;
    ASSERT_EQ(0, All(s.c(), cur, "BEGIN greet(who => :who, said => :said); END;", b, EXECUTE | FIRST_ALONE))
        << ErrorText(s.c());
    EXPECT_EQ("hello Ann", b.returned(1, 0));
    // An execute (code 4) of binds described before: as after an
    // all-in-one execute, the bind row follows the call and nothing is
    // asked for.
    Stmt again;
    again.bind(1, "second");
    again.bind(2, Num12_5());
    ASSERT_EQ(0, All(s.c(), cur, "INSERT INTO f VALUES(:1, :2)", again, 0)) << ErrorText(s.c());
    exedef x{cur, 1, 0};
    ttcpeer_clear_sent(s.link);
    ttcpeer_client_prepare(s.c(), 4, &x);
    ucadef *u = s.c()->uca;
    u->ucatok = again.tokens.data();
    u->ucatokc = static_cast<uint32_t>(again.tokens.size());
    u->ucacctx = &again.cx;
    u->ucactyp = TTC_CTX_HANDLE;
    again.cx.kpucxflg = EXECUTE;
    again.cx.kpucxitn = 0;
    kputx tx{u, &again.cx, 1, 0};
    u->ucacallp = ttckpu;
    u->ucacallc = &tx;
    ASSERT_EQ(0, ttcpeer_client_run(s.c(), nullptr)) << ErrorText(s.c());
    const std::vector<uint8_t> reply = ttcpeer_sent(s.link, TTCPEER_SERVER);
    ASSERT_FALSE(reply.empty());
    EXPECT_NE(11, reply[0]);
    EXPECT_EQ(1u, s.c()->hst.hstoer.oercnt);
    Stmt q;
    q.define(1, 8, 4);
    q.define(2, 22, 4);
    EXPECT_EQ(STANDIN_E_NODATA, All(s.c(), cur, "SELECT a, n FROM f ORDER BY a", q, EXECUTE | FETCH, 4));
    EXPECT_EQ("first", q.got(0, 0));
    EXPECT_EQ(Num7(), q.got(1, 0));
    EXPECT_EQ("second", q.got(0, 1));
    EXPECT_EQ(Num12_5(), q.got(1, 1));
  }
}

TEST(StandinCursors, ArrayBindsReachBlocksAndThePageComesBackAsAnArray) {
  for (int level : kLevels) {
    SCOPED_TRACE(level);
    Server s(level);
    dbsim::Database *db = standin_sim(&s.session);
    db->add_procedure({"lines", {}, [](dbsim::Call &c) {
                         c.print("one");
                         c.print("two");
                         c.print("three");
                       }});
    db->add_procedure({"nothing", {}, [](dbsim::Call &) {}});
    db->add_procedure({"tally", {{"items", true, false}, {"total", false, false}}, [](dbsim::Call &c) {
                         std::string all;
                         for (const dbsim::Value &v : *c.values("items")) all += (all.empty() ? "" : ",") + v.bytes;
                         c.set("total", dbsim::Value::of_text(all));
                       }});
    ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
    const int32_t cur = s.cursor();
    // An array in: its elements reach the procedure.
    Stmt t;
    t.array(1, 10, 4, {"a", "bb", "ccc"});
    t.out(1, 30);
    t.typ = 1;
    ASSERT_EQ(0, All(s.c(), cur, "BEGIN tally(items => :items, total => :total); END;", t, EXECUTE))
        << ErrorText(s.c());
    EXPECT_EQ("a,bb,ccc", t.returned(0, 0));
    EXPECT_EQ(3u, t.counts[0]);
    // The elements the block took over and left alone come back as sent.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::string(i + 1, static_cast<char>('a' + i)), t.element(0, i));
    // The same block again, and after another block, with other elements:
    // each run has its own, none of the run before.
    for (const auto &items : std::vector<std::vector<std::string>>{{"d"}, {}, {"e", "ff"}}) {
      for (const char *other : {"", "BEGIN nothing; END;"}) {
        Stmt none;
        if (*other != '\0') {
          ASSERT_EQ(0, All(s.c(), cur, other, none, EXECUTE)) << ErrorText(s.c());
        }
        Stmt again;
        again.array(1, 10, 4, items);
        again.out(1, 30);
        again.typ = 1;
        ASSERT_EQ(0, All(s.c(), cur, "BEGIN tally(items => :items, total => :total); END;", again, EXECUTE))
            << ErrorText(s.c());
        std::string all;
        for (const std::string &item : items) all += (all.empty() ? "" : ",") + item;
        EXPECT_EQ(all, again.returned(0, 0));
        EXPECT_EQ(items.size(), again.counts[0]);
      }
    }
    // The page: kly.get_page fills the array out-bind with at most as many
    // lines as asked for, and says how many.
    Stmt none;
    ASSERT_EQ(0, All(s.c(), cur, "BEGIN lines; END;", none, EXECUTE)) << ErrorText(s.c());
    for (const auto &step : std::vector<std::vector<std::string>>{{"one\n", "two\n"}, {"three\n"}, {}}) {
      Stmt g;
      g.array(1, 20, 5, {});
      g.out(2, 22, std::string("\xC1\x03", 2));  // 2 lines wanted
      g.typ = 1;
      ASSERT_EQ(0, All(s.c(), cur, "begin kly.get_page(:data__,:ndata__); end;", g, EXECUTE)) << ErrorText(s.c());
      ASSERT_EQ(step.size(), g.counts[0]);
      for (size_t i = 0; i < step.size(); ++i) EXPECT_EQ(step[i], g.element(0, i));
      const std::string n = step.size() == 0 ? std::string("\x80", 1) : std::string("\xC1") + char(step.size() + 1);
      EXPECT_EQ(n, g.returned(0, 0));
    }
  }
}

TEST(StandinCursors, TheOlderLevelsBindsAndDefinesReachTheStatement) {
  for (int level : kLevels) {
    SCOPED_TRACE(level);
    Server s(level);
    ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
    const int32_t cur = s.cursor();
    // A bind by value on a cursor without a statement: the value that
    // follows the call is read all the same, and the next call is answered
    // with its return parameters and one status.
    std::string seven = Num7();
    Column byval = Describe(0, seven.data(), 2, 2, nullptr, nullptr, 1);
    brndef b38{cur, 1, &byval.oac, byval.image, static_cast<int32_t>(byval.len)};
    ttcpeer_client_prepare(s.c(), 38, &b38);
    ASSERT_EQ(0, RunWith(s.c(), {{seven.data(), 2}})) << ErrorText(s.c());
    ttcpeer_clear_sent(s.link);
    ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE v(n NUMBER, name VARCHAR2(10))")) << ErrorText(s.c());
    EXPECT_EQ(60u, ttcpeer_sent(s.link, TTCPEER_SERVER).size());
    osqdef p{cur, const_cast<char *>("INSERT INTO v VALUES(:1, :name)"), 31};
    ASSERT_EQ(0, ttcpeer_client_call(s.c(), 3, &p, nullptr)) << ErrorText(s.c());
    // By number and by value: the value goes with the call.
    ttcpeer_client_prepare(s.c(), 38, &b38);
    ASSERT_EQ(0, RunWith(s.c(), {{seven.data(), 2}})) << ErrorText(s.c());
    // By name and by reference: the value is asked for at the execute.
    char name[10] = {'Z', 'e', 'd'};
    int16_t ind = 0;
    uint16_t aln = 3;
    Column byref = Describe(1, name, 10, 1, &ind, &aln, 1);
    brvdef b37{cur, const_cast<char *>(":NAME"), 5, &byref.oac, byref.image, static_cast<int32_t>(byref.len)};
    ASSERT_EQ(0, ttcpeer_client_call(s.c(), 37, &b37, nullptr)) << ErrorText(s.c());
    // A name the statement does not have.
    brvdef nowhere{cur, const_cast<char *>(":OTHER"), 6, &byref.oac, byref.image, static_cast<int32_t>(byref.len)};
    EXPECT_EQ(STANDIN_E_INTO, ttcpeer_client_call(s.c(), 37, &nowhere, nullptr));
    // The placeholders' names (code 62).
    {
      uint16_t total = 0, n = 0, bl = 0, il = 0;
      udbdef udb[32];
      char names[960], inds[960];
      alldef a;
      memset(&a, 0, sizeof a);
      a.allopt = 4;
      a.allcsr = cur;
      a.allrnbi = &total;
      a.alludb = udb;
      a.allnudb = 32;
      a.allrnudb = &n;
      a.allbnm = names;
      a.allbnml = sizeof names;
      a.allrbnl = &bl;
      a.allinm = inds;
      a.allinl = sizeof inds;
      a.allrinl = &il;
      a.allrsv1 = 1;
      ASSERT_EQ(0, ttcpeer_client_call(s.c(), 62, &a, nullptr)) << ErrorText(s.c());
      EXPECT_EQ(2, total);
      ASSERT_EQ(2, n);
      EXPECT_EQ("1NAME", std::string(names, bl));
      EXPECT_EQ(2, udb[1].udbpos);
      EXPECT_EQ(4, udb[1].udbbnml);
      // One placeholder's name (code 35).
      char one[8] = {};
      uint16_t onel = 0, indl = 9;
      uint8_t type = 0;
      gbvdef g{cur, 2, one, sizeof one, &onel, inds, sizeof inds, &indl, &type};
      ASSERT_EQ(0, ttcpeer_client_call(s.c(), 35, &g, nullptr)) << ErrorText(s.c());
      EXPECT_EQ("NAME", std::string(one, onel));
      EXPECT_EQ(0, indl);
      g.gbvpos = 3;
      EXPECT_EQ(STANDIN_E_INTO, ttcpeer_client_call(s.c(), 35, &g, nullptr));
    }
    exedef x{cur, 1, 0};
    ttcpeer_client_prepare(s.c(), 4, &x);
    ASSERT_EQ(0, RunWith(s.c(), {{name, 10}, {&ind, 2}, {&aln, 2}})) << ErrorText(s.c());
    EXPECT_EQ(1u, s.c()->hst.hstoer.oercnt);
    // A query: its bind by position, its defines, then the fetch into them.
    osqdef q{cur, const_cast<char *>("SELECT n, name FROM v WHERE n = :1"), 34};
    ASSERT_EQ(0, ttcpeer_client_call(s.c(), 3, &q, nullptr)) << ErrorText(s.c());
    // One select-list item (code 10), from the declared type.
    {
      uint16_t maxl = 0, lastl = 9, namel = 0, disp = 0;
      int16_t err = 9;
      uint8_t type = 0, pre = 9, nul = 0;
      int8_t scl = 9;
      char iname[8] = {};
      dscdef d{cur, 2, &maxl, &lastl, &err, &type, iname, sizeof iname, &namel, &disp, &pre, &scl, &nul};
      ASSERT_EQ(0, ttcpeer_client_call(s.c(), 10, &d, nullptr)) << ErrorText(s.c());
      EXPECT_EQ(1, type);
      EXPECT_EQ(10, maxl);
      EXPECT_EQ(10, disp);
      EXPECT_EQ("NAME", std::string(iname, namel));
      d.dscpos = 1;
      ASSERT_EQ(0, ttcpeer_client_call(s.c(), 10, &d, nullptr)) << ErrorText(s.c());
      EXPECT_EQ(2, type);
      EXPECT_EQ(40, disp);
      d.dscpos = 3;
      EXPECT_EQ(STANDIN_E_DESCRIBE, ttcpeer_client_call(s.c(), 10, &d, nullptr));
    }
    Column pos = Describe(1, seven.data(), 2, 2, &ind, nullptr, 1);
    brpdef b34{cur, 1, &pos.oac, 1, pos.image, static_cast<int32_t>(pos.len)};
    ASSERT_EQ(0, ttcpeer_client_call(s.c(), 34, &b34, nullptr)) << ErrorText(s.c());
    uint8_t nbuf[22] = {};
    char tbuf[10] = {};
    int16_t nind = 0, tind = 0;
    uint16_t nlen = 0, tlen = 0;
    Column d1 = Describe(2, nbuf, 22, 2, &nind, &nlen, 1);
    Column d2 = Describe(2, tbuf, 10, 1, &tind, &tlen, 4);
    oacdef oacs[2] = {d1.oac, d2.oac};
    uint8_t images[2 * UAC_SIZE];
    memcpy(images, d1.image, d1.len);
    memcpy(images + d1.len, d2.image, d2.len);
    dfndef d11{cur, 1, oacs, 2, images, static_cast<int32_t>(d1.len + d2.len)};
    ASSERT_EQ(0, ttcpeer_client_call(s.c(), 11, &d11, nullptr)) << ErrorText(s.c());
    ttcpeer_client_prepare(s.c(), 4, &x);
    ASSERT_EQ(0, RunWith(s.c(), {{seven.data(), 2}, {&ind, 2}})) << ErrorText(s.c());
    fchdef f{cur, 1};
    ttcpeer_client_prepare(s.c(), 5, &f);
    ASSERT_EQ(0, RunWith(s.c(), {{nbuf, 22}, {&nind, 2}, {&nlen, 2}, {tbuf, 10}, {&tind, 2}, {&tlen, 2}}))
        << ErrorText(s.c());
    EXPECT_EQ(Num7(), std::string(reinterpret_cast<char *>(nbuf), nlen));
    EXPECT_EQ("Zed", std::string(tbuf, tlen));
    // The end of the rows.
    ttcpeer_client_prepare(s.c(), 5, &f);
    EXPECT_EQ(STANDIN_E_NODATA, RunWith(s.c(), {{nbuf, 22}, {&nind, 2}, {&nlen, 2}, {tbuf, 10}, {&tind, 2}, {&tlen, 2}}));
    // A define beyond the select list.
    dfndef far{cur, 3, oacs, 1, images, static_cast<int32_t>(d1.len)};
    EXPECT_EQ(STANDIN_E_DESCRIBE, ttcpeer_client_call(s.c(), 11, &far, nullptr));
  }
}

TEST(StandinCursors, ALongBindComesLastInTheRowAndKeepsItsPlace) {
  for (int level : kLevels) {
    SCOPED_TRACE(level);
    Server s(level);
    ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
    const int32_t cur = s.cursor();
    ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE lg(a VARCHAR2(4000), b VARCHAR2(4))")) << ErrorText(s.c());
    const std::string big(3000, 'x');
    for (uint32_t opt : {uint32_t{EXECUTE}, uint32_t{EXECUTE | FIRST_ALONE}}) {
      Stmt ins;
      ins.bind(1, big);
      ins.bind(1, "b");
      ASSERT_EQ(0, All(s.c(), cur, "INSERT INTO lg VALUES(:1, :2)", ins, opt)) << ErrorText(s.c());
    }
    Stmt q;
    q.define(2, 22, 4);
    q.define(1, 4, 4);
    EXPECT_EQ(STANDIN_E_NODATA, All(s.c(), cur, "SELECT length(a), b FROM lg", q, EXECUTE | FETCH, 4));
    EXPECT_EQ(2u, s.c()->hst.hstoer.oercnt);
    for (uint32_t r = 0; r < 2; ++r) {
      EXPECT_EQ(std::string("\xC2\x1F", 2), q.got(0, r)) << r;  // 3000
      EXPECT_EQ("b", q.got(1, r)) << r;
    }
  }
}
