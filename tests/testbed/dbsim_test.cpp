#include "dbsim/dbsim.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string.h>

#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "dbsim/dbsim_sql.h"
#include "support/temp_dir.h"

namespace {

using dbsim::Bind;
using dbsim::Binds;
using dbsim::Value;

// A database with one account and a few procedures, and a session on it.
class Dbsim : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.add_user("scott", "tiger");
    db_.add_procedure(
        {"shop.show", {{"item", false, false}, {"qty", false, true}}, [](dbsim::Call &c) {
           c.print("item=" + c.arg("item") + " qty=" + c.arg("qty", "1"));
         }});
    db_.add_procedure({"fail", {}, [](dbsim::Call &c) { c.raise(20001, "no stock"); }});
    db_.add_procedure({"ident", {{"id", false, false}}, [](dbsim::Call &c) {
                         c.set("id", Value::of_text("S-" + c.arg("id")));
                       }});
    dbsim::Status st;
    session_ = db_.logon("SCOTT", "tiger", &st);
    ASSERT_TRUE(st.ok());
  }

  dbsim::Status run(const std::string &text, Binds &binds, uint32_t *rows = nullptr) {
    dbsim::Status st;
    statement_ = session_->parse(text, &st);
    if (!st.ok()) return st;
    uint32_t n = 0;
    return session_->execute(*statement_, binds, rows ? rows : &n);
  }

  static Bind scalar(const char *name, Value v, size_t max_length = 0) {
    Bind b;
    b.name = name;
    b.values = {v};
    b.max_length = max_length;
    return b;
  }
  static Bind array(const char *name, std::vector<Value> values, size_t capacity,
                    size_t max_length) {
    Bind b;
    b.name = name;
    b.array = true;
    b.values = std::move(values);
    b.capacity = capacity;
    b.max_length = max_length;
    return b;
  }

  // The binds of the gateway's per-request block, with the CGI environment
  // and a page array of 28 slots of 256 bytes.
  Binds block_binds() {
    Binds b;
    b["N__"] = scalar("N__", Value::of_integer(1));
    b["NM__"] = array("NM__", {Value::of_text("REMOTE_USER")}, 1, 13);
    b["V__"] = array("V__", {Value::of_text("scott")}, 1, 7);
    b["RC__"] = scalar("RC__", Value::of_integer(0));
    b["FILENAME__"] = scalar("FILENAME__", Value::of_text(""), 256);
    b["MIMETYPE__"] = scalar("MIMETYPE__", Value::of_text(""), 4096);
    b["NDATA__"] = scalar("NDATA__", Value::of_integer(28));
    b["DATA__"] = array("DATA__", {}, 28, 256);
    return b;
  }

  static std::string block(const std::string &call, const std::string &before = "null") {
    return "begin    kly.init_cgi_env(:n__,:nm__,:v__); " + before + "; " + call +
           ";   if (hpz_docload.is_file_download) then           :rc__ := 1;           "
           "hpz_docload.get_download_file(:filename__, :mimetype__);          :ndata__ := 0; "
           "null;    else           :rc__ := 0; null;           kly.get_page(:data__,:ndata__);   "
           "end if; end;";
  }

  // The documents of hpz_document as the database holds them.
  std::vector<std::vector<std::string>> documents() {
    return db_.rows("SELECT name, mime_type, doc_size, content FROM hpz_document ORDER BY rowid");
  }

  dbsim::Database db_;
  std::unique_ptr<dbsim::Session> session_;
  std::unique_ptr<dbsim::Statement> statement_;
};

TEST_F(Dbsim, Logons) {
  dbsim::Status st;
  EXPECT_EQ(db_.logon("scott", "TIGER", &st), nullptr);
  EXPECT_EQ(st.code, 1017);
  EXPECT_EQ(st.text, "ZEL-01017: invalid username/password; logon denied");
  EXPECT_EQ(db_.logon("nobody", "x", &st), nullptr);
  db_.set_session_limit(1);
  EXPECT_EQ(db_.logon("scott", "tiger", &st), nullptr);
  EXPECT_EQ(st.code, 18);
  session_.reset();
  EXPECT_EQ(db_.open_sessions(), 0);
  EXPECT_NE(db_.logon("scott", "tiger", &st), nullptr);
}

TEST_F(Dbsim, UnknownStatementsAreRefusedLikeADatabaseDoes) {
  struct Case {
    const char *text;
    int code;
  } cases[] = {
      {"select * from dual", 900},
      {"drop table x", 900},
      {"begin foo(; end;", 6550},
      {"begin kly.get_page(:data__) end;", 6550},
      {"select content from nosuch where name = :name", 942},
      {"select \x01 from x", 911},
      {"insert into nosuch (url,msg,start_hsecs,stop_hsecs,userid,remote_addr, http_user_agent) "
       "values (:url,:msg,:start_hsecs,:stop_hsecs,:userid,:remote_addr, :http_user_agent)",
       942},
  };
  for (const Case &c : cases) {
    dbsim::Status st;
    EXPECT_EQ(session_->parse(c.text, &st), nullptr) << c.text;
    EXPECT_EQ(st.code, c.code) << c.text;
  }
  dbsim::Status st;
  session_->parse("begin foo(; end;", &st);
  EXPECT_EQ(st.text, "ZEL-06550: line 1, column 7:\nDTK-00103: Encountered the symbol \"foo\"");
}

// A client's logon sends its language settings as one ALTER SESSION: taken
// whole, and refused as any unknown statement when it is not a list of
// settings.
TEST_F(Dbsim, ALogonsLanguageSettingsAreTaken) {
  Binds none;
  EXPECT_TRUE(run("alter session set nls_language= 'AMERICAN' nls_territory= 'AMERICA' nls_currency= '$' "
                  "nls_numeric_characters= '.,' nls_date_format= 'DD-MON-RR' nls_sort= 'BINARY' "
                  "nls_special_chars= '|@'",
                  none)
                  .ok());
  EXPECT_EQ(statement_->type(), 52);
  for (const char *text : {"alter session set", "alter session set nls_language",
                           "alter session set nls_language =", "alter session set = 'x'",
                           "alter session set nls_language = 'x' nls_sort",
                           "alter session close database link x"}) {
    dbsim::Status st;
    EXPECT_EQ(session_->parse(text, &st), nullptr) << text;
    EXPECT_EQ(st.code, 900) << text;
  }
}

TEST_F(Dbsim, TheRequestBlockRunsTheProcedureAndFillsThePage) {
  Binds b = block_binds();
  b["ITEM"] = scalar("ITEM", Value::of_text("apple"));
  ASSERT_TRUE(run(block("SHOP.SHOW(item=>:item)"), b).ok());
  EXPECT_EQ(b["RC__"].values[0].integer, 0);
  EXPECT_EQ(b["NDATA__"].values[0].integer, 1);
  ASSERT_EQ(b["DATA__"].values.size(), 1u);
  EXPECT_EQ(b["DATA__"].values[0].bytes, "item=apple qty=1\n");
  EXPECT_TRUE(b["DATA__"].assigned);
  EXPECT_FALSE(b["ITEM"].assigned);
  EXPECT_EQ(statement_->placeholders().size(), 9u);
}

TEST_F(Dbsim, CompileErrorsComeBeforeAnythingRuns) {
  struct Case {
    std::string call;
    bool item_array;
    const char *message;
  } cases[] = {
      {"nosuch(item=>:item)", false, "DTK-00201: identifier 'NOSUCH' must be declared"},
      {"shop.show(thing=>:item)", false,
       "DTK-00306: wrong number or types of arguments in call to 'SHOP.SHOW'"},
      {"shop.show(qty=>:item)", false, "DTK-00306"},  // item has no default
      {"shop.show(item=>:item)", true, "DTK-00306"},  // an array for a scalar
  };
  for (const Case &c : cases) {
    Binds b = block_binds();
    b["ITEM"] = c.item_array ? array("ITEM", {Value::of_text("a")}, 1, 2)
                             : scalar("ITEM", Value::of_text("a"));
    dbsim::Status st = run(block(c.call), b);
    EXPECT_EQ(st.code, 6550) << c.call;
    EXPECT_NE(st.text.find(c.message), std::string::npos) << st.text;
    EXPECT_NE(st.text.find("line 1, column"), std::string::npos);
    EXPECT_FALSE(b["DATA__"].assigned);
  }
  Binds missing = block_binds();
  EXPECT_EQ(run(block("shop.show(item=>:item)"), missing).code, 1008);
}

TEST_F(Dbsim, ARaisingProcedureFailsTheStatement) {
  Binds b = block_binds();
  dbsim::Status st = run(block("fail"), b);
  EXPECT_EQ(st.code, 20001);
  EXPECT_EQ(st.text, "ZEL-20001: no stock");
}

TEST_F(Dbsim, PageLinesAreCutToTheClientsSlots) {
  db_.add_procedure({"long", {}, [](dbsim::Call &c) {
                       c.print(std::string(300, 'x'));
                       for (int i = 0; i < 30; ++i) c.print(std::to_string(i));
                     }});
  Binds b = block_binds();
  ASSERT_TRUE(run(block("long"), b).ok());
  auto &lines = b["DATA__"].values;
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0].bytes, std::string(255, 'x'));
  EXPECT_EQ(lines[1].bytes, std::string(45, 'x') + "\n");
  EXPECT_EQ(lines[2].bytes, "0\n");
  Binds more;
  more["NDATA__"] = scalar("NDATA__", Value::of_integer(28));
  more["DATA__"] = array("DATA__", {}, 28, 256);
  ASSERT_TRUE(run("begin kly.get_page(:data__,:ndata__); end;", more).ok());
  EXPECT_EQ(more["NDATA__"].values[0].integer, 4);
  EXPECT_EQ(more["DATA__"].values[3].bytes, "29\n");
  // A short array takes fewer lines: what it asks for, at most its capacity.
  // The lines take the place of what the array held before.
  ASSERT_EQ(more["DATA__"].values.size(), 4u);
  ASSERT_TRUE(run("begin kly.get_page(:data__,:ndata__); end;", more).ok());
  EXPECT_EQ(more["NDATA__"].values[0].integer, 0);
  EXPECT_TRUE(more["DATA__"].values.empty());
}

TEST_F(Dbsim, OutValuesThatDoNotFitAreAnError) {
  Binds b;
  b["ID"] = scalar("ID", Value::of_text("7"), 3);  // "S-7" and its terminator need 4
  EXPECT_EQ(run("begin ident(:id); end;", b).code, 6502);
  b["ID"] = scalar("ID", Value::of_text("7"), 4);
  ASSERT_TRUE(run("begin ident(id => :id); end;", b).ok());
  EXPECT_EQ(b["ID"].values[0].bytes, "S-7");
}

TEST_F(Dbsim, Describe) {
  db_.add_procedure({"pick", {{"items", true, false}, {"note", false, true}}, nullptr});
  std::string text =
      "declare x number; begin dbms_describe.describe_procedure(:ObjectName, NULL, NULL); "
      ":AllNames := 1; :HasDefault := 1; :CountOfTables := 1; :TableNames := 1; end;";
  Binds b;
  b["OBJECTNAME"] = scalar("OBJECTNAME", Value::of_text("scott.pick"));
  for (const char *out : {"ALLNAMES", "HASDEFAULT", "COUNTOFTABLES", "TABLENAMES"}) {
    b[out] = scalar(out, Value::of_text(""), 512);
  }
  ASSERT_TRUE(run(text, b).ok());
  EXPECT_EQ(b["ALLNAMES"].values[0].bytes, "ITEMS|NOTE");
  EXPECT_EQ(b["HASDEFAULT"].values[0].bytes, "01");
  EXPECT_EQ(b["COUNTOFTABLES"].values[0].bytes, "1");
  EXPECT_EQ(b["TABLENAMES"].values[0].bytes, "ITEMS");
  b["OBJECTNAME"] = scalar("OBJECTNAME", Value::of_text("fail"));
  ASSERT_TRUE(run(text, b).ok());
  EXPECT_TRUE(b["ALLNAMES"].values[0].is_null());
  EXPECT_EQ(b["COUNTOFTABLES"].values[0].bytes, "0");
  b["OBJECTNAME"] = scalar("OBJECTNAME", Value::of_text("nosuch"));
  dbsim::Status st = run(text, b);
  EXPECT_EQ(st.code, 6564);
  EXPECT_EQ(st.text, "ZEL-06564: object NOSUCH does not exist");
}

TEST_F(Dbsim, DocumentsFollowTheTransaction) {
  const char insert[] =
      "insert into hpz_document (name,mime_type,doc_size,content) values "
      "(:document_name,:mime_type,:length,:content)";
  Binds b;
  b["DOCUMENT_NAME"] = scalar("DOCUMENT_NAME", Value::of_text("F1/A.TXT"));
  b["MIME_TYPE"] = scalar("MIME_TYPE", Value::of_text("text/plain"));
  b["LENGTH"] = scalar("LENGTH", Value::of_integer(3));
  b["CONTENT"] = scalar("CONTENT", Value::of_raw("abc"));
  ASSERT_TRUE(run(insert, b).ok());
  EXPECT_EQ(documents().size(), 1u);
  session_->rollback();
  EXPECT_EQ(documents().size(), 0u);
  ASSERT_TRUE(run(insert, b).ok());
  session_->commit();
  Binds u;
  u["LENGTH"] = scalar("LENGTH", Value::of_integer(5000));
  u["DOCUMENT_NAME"] = scalar("DOCUMENT_NAME", Value::of_text("f1/a.txt"));
  uint32_t rows = 0;
  ASSERT_TRUE(
      run("update hpz_document set doc_size = :length where name = UPPER(:document_name)", u, &rows)
          .ok());
  EXPECT_EQ(rows, 1u);
  session_->rollback();
  EXPECT_EQ(documents()[0][2], "3");
  Binds s;
  s["NAME"] = scalar("NAME", Value::of_text("F1/A.TXT"));
  ASSERT_TRUE(run("select content from hpz_document where name = :name", s).ok());
  EXPECT_TRUE(statement_->is_query());
  std::vector<Value> row;
  ASSERT_TRUE(session_->fetch(*statement_, &row).ok());
  EXPECT_EQ(row[0].bytes, "abc");
  EXPECT_EQ(session_->fetch(*statement_, &row).code, 1403);
  Binds none;
  ASSERT_TRUE(run("select content from hpz_document where name = 'F1/A.TXT'", none).ok());
  ASSERT_TRUE(session_->fetch(*statement_, &row).ok());
}

TEST_F(Dbsim, TheSizeCorrectionByTheNameAsStored) {
  db_.add_document({"F1/Mixed.txt", "text/plain", 1024, std::string(2000, 'm')});
  Binds u;
  u["LENGTH"] = scalar("LENGTH", Value::of_integer(2000));
  u["DOCUMENT_NAME"] = scalar("DOCUMENT_NAME", Value::of_text("F1/Mixed.txt"));
  uint32_t rows = 0;
  ASSERT_TRUE(
      run("update hpz_document set doc_size = :length where name = UPPER(:document_name)", u, &rows)
          .ok());
  EXPECT_EQ(rows, 0u) << "the upper-cased name finds no mixed-case row";
  ASSERT_TRUE(
      run("update hpz_document set doc_size = :length where name = :document_name", u, &rows).ok());
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(documents()[0][2], "2000");
}

TEST_F(Dbsim, TimingsAndTheTimer) {
  db_.create_timings_table("gw_timings");
  Binds b;
  for (const char *t : {"URL", "MSG", "USERID", "REMOTE_ADDR", "HTTP_USER_AGENT"}) {
    b[t] = scalar(t, Value::of_text(std::string("v-") + t));
  }
  b["START_HSECS"] = scalar("START_HSECS", Value::of_integer(10));
  b["STOP_HSECS"] = scalar("STOP_HSECS", Value::of_text("12"));
  ASSERT_TRUE(
      run("    insert into gw_timings (url,msg,start_hsecs,stop_hsecs,userid,remote_addr,   "
          "      http_user_agent)         values (:url,:msg,:start_hsecs,:stop_hsecs,:userid,"
          ":remote_addr,         :http_user_agent)",
          b)
          .ok());
  auto rows = db_.rows("SELECT stop_hsecs, msg FROM gw_timings");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "12");
  EXPECT_EQ(rows[0][1], "v-MSG");
  Binds t;
  ASSERT_TRUE(run("select hsecs from sys.v_$timer", t).ok());
  std::vector<Value> row;
  ASSERT_TRUE(session_->fetch(*statement_, &row).ok());
  EXPECT_GT(row[0].integer, 0);
  b["STOP_HSECS"] = scalar("STOP_HSECS", Value::of_text("later"));
  EXPECT_EQ(run("insert into gw_timings (url,msg,start_hsecs,stop_hsecs,userid,remote_addr, "
                "http_user_agent) values (:url,:msg,:start_hsecs,:stop_hsecs,:userid,"
                ":remote_addr, :http_user_agent)",
                b)
                .code,
            1722);
  EXPECT_EQ(db_.rows("SELECT * FROM gw_timings").size(), 1u) << "a failed statement leaves nothing";
}

// The page queue is package state: a rollback takes back the session's
// data, never the lines a procedure printed, nor the statement log; a line
// longer than the client's slots is handed out across fetches.
TEST_F(Dbsim, ARollbackUndoesDataButNotThePackageState) {
  db_.add_procedure({"print", {}, [](dbsim::Call &c) {
                       c.print("first");
                       c.print(std::string(600, 'y'));
                     }});
  Binds call;
  ASSERT_TRUE(run("begin print; end;", call).ok());
  Binds b;
  b["DOCUMENT_NAME"] = scalar("DOCUMENT_NAME", Value::of_text("F1/A.TXT"));
  b["MIME_TYPE"] = scalar("MIME_TYPE", Value::of_text("text/plain"));
  b["LENGTH"] = scalar("LENGTH", Value::of_integer(3));
  b["CONTENT"] = scalar("CONTENT", Value::of_raw("abc"));
  ASSERT_TRUE(run("insert into hpz_document (name,mime_type,doc_size,content) values "
                  "(:document_name,:mime_type,:length,:content)",
                  b)
                  .ok());
  Binds page;
  page["NDATA__"] = scalar("NDATA__", Value::of_integer(2));
  page["DATA__"] = array("DATA__", {}, 2, 256);
  ASSERT_TRUE(run("begin kly.get_page(:data__,:ndata__); end;", page).ok());
  ASSERT_EQ(page["DATA__"].values.size(), 2u);
  EXPECT_EQ(page["DATA__"].values[0].bytes, "first\n");
  EXPECT_EQ(page["DATA__"].values[1].bytes, std::string(255, 'y'));
  session_->rollback();
  EXPECT_TRUE(documents().empty());
  std::vector<std::string> rest;
  for (int fetch = 0; fetch < 3; ++fetch) {
    page["NDATA__"] = scalar("NDATA__", Value::of_integer(1));
    page["DATA__"] = array("DATA__", {}, 1, 256);
    ASSERT_TRUE(run("begin kly.get_page(:data__,:ndata__); end;", page).ok());
    for (const Value &v : page["DATA__"].values) rest.push_back(v.bytes);
  }
  EXPECT_EQ(rest, (std::vector<std::string>{std::string(255, 'y'), std::string(90, 'y') + "\n"}))
      << "the rest of the cut line after the rollback, then nothing";
  auto log = db_.rows("SELECT text FROM dbsim_statements ORDER BY seq");
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0][0], "begin print; end;");
  EXPECT_NE(log[1][0].find("insert into hpz_document"), std::string::npos);
}

// A page's request state (its CGI environment and the lines it printed) is
// kept without SQL: the statements a request block runs on the connection
// do not grow with its variables and lines. SQL still reads the state, as
// the read-only tables dbsim_cgi and dbsim_page of each session, and
// cannot change it; a session that logs off leaves nothing there.
TEST_F(Dbsim, TheRequestStateCostsNoStatementsAndIsShownReadOnly) {
  db_.add_procedure({"many", {{"n", false, false}}, [](dbsim::Call &c) {
                       const int n = std::stoi(c.arg("n"));
                       for (int i = 0; i < n; ++i) c.print("line " + std::to_string(i));
                       c.print(c.cgi("v0") + c.cgi("V" + std::to_string(n - 1)));
                     }});
  int statements = 0;
  sqlite3_trace_v2(
      db_.connection(), SQLITE_TRACE_STMT,
      [](unsigned, void *count, void *, void *) {
        ++*static_cast<int *>(count);
        return 0;
      },
      &statements);
  // A page of n lines over n variables; the statements it ran.
  auto page = [&](int n) {
    Binds b = block_binds();
    std::vector<Value> names, values;
    for (int i = 0; i < n; ++i) {
      names.push_back(Value::of_text("v" + std::to_string(i)));
      values.push_back(Value::of_text("value " + std::to_string(i)));
    }
    b["N__"] = scalar("N__", Value::of_integer(n));
    b["NM__"] = array("NM__", names, static_cast<size_t>(n), 8);
    b["V__"] = array("V__", values, static_cast<size_t>(n), 16);
    b["NUM"] = scalar("NUM", Value::of_text(std::to_string(n)));
    statements = 0;
    EXPECT_TRUE(run(block("many(n=>:num)"), b).ok());
    EXPECT_EQ(b["DATA__"].values.size(), static_cast<size_t>(n + 1 > 28 ? 28 : n + 1));
    EXPECT_EQ(b["DATA__"].values[0].bytes, "line 0\n");
    return statements;
  };
  const int one = page(1);
  EXPECT_EQ(page(60), one) << "a page of 60 lines and variables runs as many statements as one of 1";
  sqlite3_trace_v2(db_.connection(), 0, nullptr, nullptr);

  // The 60-line page left 33 lines queued, the last one both variables.
  const Value me = Value::of_integer(session_->id());
  EXPECT_EQ(db_.rows("SELECT count(*), min(seq) < max(seq) FROM dbsim_page WHERE session = ?1", {me}),
            (std::vector<std::vector<std::string>>{{"33", "1"}}));
  EXPECT_EQ(db_.rows("SELECT line FROM dbsim_page WHERE session = ?1 ORDER BY seq DESC LIMIT 1", {me}),
            (std::vector<std::vector<std::string>>{{"value 0value 59\n"}}));
  EXPECT_EQ(db_.rows("SELECT count(*), max(value) FROM dbsim_cgi WHERE session = ?1 AND name LIKE 'V%'", {me}),
            (std::vector<std::vector<std::string>>{{"60", "value 9"}}));
  for (const char *change : {"DELETE FROM dbsim_page", "INSERT INTO dbsim_cgi VALUES(1, 'A', 'b')",
                             "UPDATE dbsim_cgi SET value = 'x'"}) {
    dbsim::Status st = db_.sql(change);
    EXPECT_EQ(st.code, dbsim::kSqlFailed) << change;
  }
  EXPECT_EQ(db_.rows("SELECT count(*) FROM dbsim_page WHERE session = ?1", {me})[0][0], "33");

  // Another session's state is its own; a session that logs off leaves none.
  dbsim::Status st;
  auto other = db_.logon("scott", "tiger", &st);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->id(), session_->id());
  EXPECT_EQ(db_.rows("SELECT count(*) FROM dbsim_page WHERE session = ?1",
                     {Value::of_integer(other->id())})[0][0],
            "0");
  statement_.reset();
  session_.reset();
  EXPECT_EQ(db_.rows("SELECT count(*) FROM dbsim_page")[0][0], "0");
  EXPECT_EQ(db_.rows("SELECT count(*) FROM dbsim_cgi")[0][0], "0");
}

// Each request's CGI environment is its own, whatever the requests before
// it handed over: fewer variables, more, the same names again, a name
// twice (the later value counts), names in any case.
TEST_F(Dbsim, EachRequestHasTheEnvironmentItHandedOverAndNoOther) {
  db_.add_procedure({"plain", {}, [](dbsim::Call &c) { c.print("B=" + c.cgi("b")); }});
  using Env = std::vector<std::pair<std::string, std::string>>;
  const Env requests[] = {
      {{"A", "1"}, {"B", "2"}, {"GATEWAY_INTERFACE", "a value longer than a short text"}},
      {{"b", "x"}, {"D", "y"}, {"B", "z"}},
      {},
      {{"E", "5"}, {"F", "6"}, {"G", "7"}, {"H", "8"}, {"gateway_interface", "g"}, {"A", ""}},
      {{"B", "again"}},
  };
  const Value me = Value::of_integer(session_->id());
  for (const Env &env : requests) {
    Binds b = block_binds();
    std::vector<Value> names, values;
    std::map<std::string, std::string> expected;
    for (const auto &[name, value] : env) {
      names.push_back(Value::of_text(name));
      values.push_back(Value::of_text(value));
      expected[dbsim::upper(name)] = value;
    }
    b["N__"] = scalar("N__", Value::of_integer(static_cast<int64_t>(env.size())));
    b["NM__"] = array("NM__", names, env.size(), 20);
    b["V__"] = array("V__", values, env.size(), 40);
    ASSERT_TRUE(run(block("plain"), b).ok());
    std::vector<std::vector<std::string>> want;
    for (const auto &[name, value] : expected) want.push_back({name, value});
    EXPECT_EQ(db_.rows("SELECT name, value FROM dbsim_cgi WHERE session = ?1 ORDER BY name", {me}), want);
    ASSERT_FALSE(b["DATA__"].values.empty());
    EXPECT_EQ(b["DATA__"].values[0].bytes, "B=" + expected["B"] + "\n");
    // The package reset forgets it.
    Binds none;
    ASSERT_TRUE(run("begin dbms_session.reset_package; end;", none).ok());
    EXPECT_EQ(db_.rows("SELECT count(*) FROM dbsim_cgi WHERE session = ?1", {me})[0][0], "0");
  }
}

// A statement that fails takes back its own changes of data, and keeps
// what its procedure printed, as a database keeps a package's variables.
TEST_F(Dbsim, AFailedStatementTakesBackItsOwnChangesOnly) {
  ASSERT_TRUE(db_.sql("CREATE TABLE stock(item TEXT)").ok());
  db_.add_procedure({"restock", {{"item", false, false}}, [](dbsim::Call &c) {
                       dbsim::Status st = c.sql("INSERT INTO stock(item) VALUES(?1)",
                                                {Value::of_text(c.arg("item"))});
                       if (!st.ok()) return c.fail(st);
                       c.print("restocked " + c.arg("item"));
                       if (c.arg("item") == "bad") c.raise(20002, "no such item");
                     }});
  Binds good;
  good["I"] = scalar("I", Value::of_text("pear"));
  ASSERT_TRUE(run("begin restock(:i); end;", good).ok());
  Binds bad;
  bad["I"] = scalar("I", Value::of_text("bad"));
  EXPECT_EQ(run("begin restock(:i); end;", bad).code, 20002);
  EXPECT_EQ(db_.rows("SELECT item FROM stock"), (std::vector<std::vector<std::string>>{{"pear"}}));
  session_->commit();
  EXPECT_EQ(db_.rows("SELECT item FROM stock").size(), 1u);
  Binds page;
  page["NDATA__"] = scalar("NDATA__", Value::of_integer(5));
  page["DATA__"] = array("DATA__", {}, 5, 256);
  ASSERT_TRUE(run("begin kly.get_page(:data__,:ndata__); end;", page).ok());
  ASSERT_EQ(page["DATA__"].values.size(), 2u);
  EXPECT_EQ(page["DATA__"].values[1].bytes, "restocked bad\n");
  // SQLite's own refusal comes back with its text.
  dbsim::Status st = db_.sql("INSERT INTO nosuch VALUES(1)");
  EXPECT_EQ(st.code, dbsim::kSqlFailed);
  EXPECT_NE(st.text.find("no such table: nosuch"), std::string::npos) << st.text;
}

// Sessions share the database's one transaction: a second session's change
// waits for the first's commit or rollback, and fails with 54 when the wait
// runs out; another session's commit or rollback leaves it alone.
TEST_F(Dbsim, ASessionWaitsForAnothersTransaction) {
  db_.set_lock_wait(50);
  dbsim::Status st;
  auto other = db_.logon("scott", "tiger", &st);
  ASSERT_NE(other, nullptr);
  const char insert[] =
      "insert into hpz_document (name,mime_type,doc_size,content) values "
      "(:document_name,:mime_type,:length,:content)";
  auto doc = [](const char *name) {
    Binds b;
    b["DOCUMENT_NAME"] = scalar("DOCUMENT_NAME", Value::of_text(name));
    b["MIME_TYPE"] = scalar("MIME_TYPE", Value::of_text("text/plain"));
    b["LENGTH"] = scalar("LENGTH", Value::of_integer(1));
    b["CONTENT"] = scalar("CONTENT", Value::of_raw("x"));
    return b;
  };
  auto run_on = [](dbsim::Session &s, const char *text, Binds b) {
    dbsim::Status status;
    auto statement = s.parse(text, &status);
    if (statement == nullptr) return status;
    uint32_t rows = 0;
    return s.execute(*statement, b, &rows);
  };
  ASSERT_TRUE(run_on(*session_, insert, doc("MINE")).ok());
  dbsim::Status busy = run_on(*other, insert, doc("THEIRS"));
  EXPECT_EQ(busy.code, 54);
  EXPECT_EQ(busy.text,
            "ZEL-00054: resource busy and acquire with NOWAIT specified or timeout expired");
  other->commit();
  other->rollback();
  EXPECT_EQ(documents().size(), 1u) << "not the other session's to end";
  // The wait ends when the holder ends its transaction.
  db_.set_lock_wait(10000);
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    session_->rollback();
  });
  EXPECT_TRUE(run_on(*other, insert, doc("THEIRS")).ok());
  holder.join();
  other->commit();
  ASSERT_EQ(documents().size(), 1u);
  EXPECT_EQ(documents()[0][0], "THEIRS");
}

// A stand-in file made before parameters had a direction: its rows stay,
// and they read as in out, which is what every parameter was then.
TEST(DbsimConnection, AnOlderFileGainsTheParametersDirection) {
  sqlite3 *conn = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &conn), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(conn,
                         "CREATE TABLE dbsim_parameters(procedure TEXT NOT NULL,"
                         " position INTEGER NOT NULL, name TEXT NOT NULL,"
                         " is_table INTEGER NOT NULL, has_default INTEGER NOT NULL,"
                         " PRIMARY KEY(procedure, position));"
                         "INSERT INTO dbsim_parameters VALUES('OLD.P', 0, 'X', 0, 0);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    dbsim::Database db(conn);
    sqlite3_stmt *q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn,
                                 "SELECT name, direction FROM dbsim_parameters"
                                 " WHERE procedure = 'OLD.P'",
                                 -1, &q, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sqlite3_column_text(q, 0))), "X");
    EXPECT_EQ(sqlite3_column_int(q, 1), 3);
    sqlite3_finalize(q);
  }
  sqlite3_close(conn);
}

// The stand-in server hands its own connection: dbsim's tables are made
// there, its state is read there, and the connection outlives the database.
TEST(DbsimConnection, ADatabaseOverAHandedConnection) {
  sqlite3 *conn = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &conn), SQLITE_OK);
  {
    dbsim::Database db(conn);
    EXPECT_EQ(db.connection(), conn);
    db.add_user("scott", "tiger");
    db.add_procedure({"hello", {}, [](dbsim::Call &c) { c.print("hello"); }});
    dbsim::Status st;
    auto session = db.logon("scott", "tiger", &st);
    ASSERT_NE(session, nullptr);
    auto statement = session->parse("begin hello; end;", &st);
    ASSERT_NE(statement, nullptr);
    Binds none;
    uint32_t rows = 0;
    ASSERT_TRUE(session->execute(*statement, none, &rows).ok());
    sqlite3_stmt *q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn, "SELECT line FROM dbsim_page WHERE session = ?1", -1, &q,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(q, 1, session->id());
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(std::string(static_cast<const char *>(sqlite3_column_blob(q, 0)),
                          sqlite3_column_bytes(q, 0)),
              "hello\n");
    sqlite3_finalize(q);
  }
  // A transaction the holder of the connection opens and commits with SQL
  // of its own: the state written meanwhile stays once, and a later
  // rollback through a session does not write it again.
  {
    dbsim::Database db(conn);
    db.add_user("scott", "tiger");
    db.add_procedure({"once", {}, [](dbsim::Call &c) { c.print("once"); }});
    dbsim::Status st;
    auto session = db.logon("scott", "tiger", &st);
    ASSERT_NE(session, nullptr);
    auto run_text = [&](const char *text) {
      auto statement = session->parse(text, &st);
      Binds none;
      uint32_t rows = 0;
      return statement == nullptr ? st : session->execute(*statement, none, &rows);
    };
    ASSERT_EQ(sqlite3_exec(conn, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(run_text("begin once; end;").ok());
    ASSERT_EQ(sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    db.add_document({"D", "text/plain", 1, "x"});
    ASSERT_EQ(sqlite3_exec(conn, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(conn, "DELETE FROM hpz_document", nullptr, nullptr, nullptr),
              SQLITE_OK);
    session->rollback();
    EXPECT_EQ(db.rows("SELECT count(*) FROM hpz_document")[0][0], "1")
        << "the session's rollback ends the holder's transaction";
    EXPECT_EQ(db.rows("SELECT count(*) FROM dbsim_page WHERE session = ?1",
                      {Value::of_integer(session->id())})[0][0],
              "1");
    // The same when the holder begins its next transaction at once, with
    // no word to the database in between: the rollback undoes only the new
    // one, and the line written in the committed one is there once, not
    // written again on top of itself.
    ASSERT_EQ(sqlite3_exec(conn, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(run_text("begin once; end;").ok());
    ASSERT_EQ(sqlite3_exec(conn, "COMMIT; BEGIN; DELETE FROM hpz_document", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    session->rollback();
    EXPECT_EQ(db.rows("SELECT count(*) FROM hpz_document")[0][0], "1");
    EXPECT_EQ(db.rows("SELECT count(*) FROM dbsim_page WHERE session = ?1",
                      {Value::of_integer(session->id())})[0][0],
              "2");
  }
  // The database is gone, the connection and the tables stay.
  EXPECT_EQ(sqlite3_exec(conn, "SELECT count(*) FROM dbsim_procedures", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_close(conn), SQLITE_OK) << "no statement of dbsim's is left open";
}

// Two connections to one file in a folder of its own, as two servers of the
// stand-in have; a test closes them itself, to see that nothing is left open.
struct SharedFile {
  testsupport::temp_dir dir{"morvex-dbsim"};
  sqlite3 *mine = nullptr, *theirs = nullptr;
  bool open() {
    const std::string file = dir / "shared.db";
    return sqlite3_open(file.c_str(), &mine) == SQLITE_OK && sqlite3_open(file.c_str(), &theirs) == SQLITE_OK;
  }
};

// Two connections to one file, as two servers of the stand-in have: a
// change that waits for the other connection's transaction past the busy
// timeout fails as a lock wait does, with 54, and leaves nothing behind.
TEST(DbsimConnection, AnotherConnectionsTransactionIsWaitedForAsALock) {
  SharedFile shared;
  ASSERT_TRUE(shared.open());
  sqlite3 *mine = shared.mine, *theirs = shared.theirs;
  sqlite3_busy_timeout(mine, 50);
  {
    dbsim::Database db(mine);
    db.add_user("scott", "tiger");
    db.add_procedure({"store", {}, [](dbsim::Call &c) {
                        c.fail(c.sql("INSERT INTO hpz_document(name) VALUES('D')"));
                      }});
    dbsim::Status st;
    auto session = db.logon("scott", "tiger", &st);
    ASSERT_NE(session, nullptr);
    auto statement = session->parse("begin store; end;", &st);
    ASSERT_NE(statement, nullptr);
    ASSERT_EQ(sqlite3_exec(theirs, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Binds none;
    uint32_t rows = 0;
    EXPECT_EQ(session->execute(*statement, none, &rows).code, dbsim::kResourceBusy);
    ASSERT_EQ(sqlite3_exec(theirs, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // Once the other transaction is over, the same call goes through.
    EXPECT_TRUE(session->execute(*statement, none, &rows).ok());
    session->commit();
    EXPECT_EQ(db.rows("SELECT count(*) FROM hpz_document")[0][0], "1");
  }
  EXPECT_EQ(sqlite3_close(theirs), SQLITE_OK);
  EXPECT_EQ(sqlite3_close(mine), SQLITE_OK);
}

// A call's reads share one read transaction of the file (one lock of the
// log's read mark), as one statement of a database reads one snapshot; its
// first write still starts from the file as it is, however long ago that
// read began, and no read is left open once the statement is over.
TEST(DbsimConnection, ACallReadsOneSnapshotAndWritesOnTheFileAsItIs) {
  SharedFile shared;
  ASSERT_TRUE(shared.open());
  sqlite3 *mine = shared.mine, *theirs = shared.theirs;
  ASSERT_EQ(sqlite3_exec(mine, "PRAGMA journal_mode=WAL; CREATE TABLE t(x)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_busy_timeout(mine, 2000);
  sqlite3_busy_timeout(theirs, 2000);
  {
    dbsim::Database db(mine);
    db.add_user("scott", "tiger");
    struct Seen {
      int state_at_start = -1;
      std::vector<std::string> counts;
      int insert = -1;
    } seen;
    auto count = [](dbsim::Call &c, std::vector<std::string> *out) {
      std::vector<dbsim::Row> rows;
      dbsim::Status st = c.sql("SELECT count(*) FROM t", {}, &rows);
      out->push_back(st.ok() && rows.size() == 1 ? rows[0][0].as_text() : "failed: " + st.text);
    };
    db.add_procedure({"readonly", {}, [&](dbsim::Call &c) {
                        seen.state_at_start = sqlite3_txn_state(mine, "main");
                        ASSERT_EQ(sqlite3_exec(theirs, "INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr),
                                  SQLITE_OK);
                        count(c, &seen.counts);
                      }});
    db.add_procedure({"writes", {}, [&](dbsim::Call &c) {
                        ASSERT_EQ(sqlite3_exec(theirs, "INSERT INTO t VALUES(2)", nullptr, nullptr, nullptr),
                                  SQLITE_OK);
                        count(c, &seen.counts);
                        seen.insert = c.sql("INSERT INTO t VALUES(3)").code;
                        count(c, &seen.counts);
                      }});
    dbsim::Status st;
    auto session = db.logon("scott", "tiger", &st);
    ASSERT_NE(session, nullptr);
    Binds none;
    uint32_t rows = 0;

    auto reader = session->parse("begin readonly; end;", &st);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(session->execute(*reader, none, &rows).ok());
    EXPECT_EQ(seen.state_at_start, SQLITE_TXN_READ) << "the procedure's lookup holds the read open";
    EXPECT_EQ(seen.counts, std::vector<std::string>{"0"}) << "the call reads the file as its lookup did";
    EXPECT_EQ(sqlite3_txn_state(mine, "main"), SQLITE_TXN_NONE) << "no read is left open";
    EXPECT_EQ(db.rows("SELECT count(*) FROM t")[0][0], "1");

    // The other connection commits between the call's first read and its
    // write: the write goes ahead (no stale snapshot refused) and sees it.
    seen.counts.clear();
    auto writer = session->parse("begin writes; end;", &st);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(session->execute(*writer, none, &rows).ok());
    EXPECT_EQ(seen.insert, 0);
    EXPECT_EQ(seen.counts, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(sqlite3_txn_state(mine, "main"), SQLITE_TXN_WRITE) << "the write waits for the commit";
    session->commit();
    EXPECT_EQ(sqlite3_txn_state(mine, "main"), SQLITE_TXN_NONE);
    EXPECT_EQ(sqlite3_exec(theirs, "INSERT INTO t VALUES(4)", nullptr, nullptr, nullptr), SQLITE_OK);

    // A handler that throws (the cursor interface's simulation catches
    // it) leaves no read open either: the next call reads the file anew.
    db.add_procedure({"throws", {}, [](dbsim::Call &) { throw std::runtime_error("out of the handler"); }});
    auto thrower = session->parse("begin throws; end;", &st);
    ASSERT_NE(thrower, nullptr);
    EXPECT_THROW(session->execute(*thrower, none, &rows), std::runtime_error);
    EXPECT_EQ(sqlite3_txn_state(mine, "main"), SQLITE_TXN_NONE) << "no read is left open";
    seen.counts.clear();
    ASSERT_TRUE(session->execute(*reader, none, &rows).ok());
    EXPECT_EQ(seen.counts, std::vector<std::string>{"4"});
  }
  EXPECT_EQ(sqlite3_close(theirs), SQLITE_OK);
  EXPECT_EQ(sqlite3_close(mine), SQLITE_OK) << "no statement of dbsim's is left open";
}

// A procedure looked up is kept while the file has not changed: a page's
// calls read no procedure table, yet a change committed by another
// connection or by this one, or a new handler, is what the next call runs.
TEST(DbsimConnection, ProceduresLookedUpAreKeptUntilTheFileChanges) {
  SharedFile shared;
  ASSERT_TRUE(shared.open());
  sqlite3 *mine = shared.mine, *theirs = shared.theirs;
  ASSERT_EQ(sqlite3_exec(mine, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(theirs, 2000);
  {
    dbsim::Database db(mine);
    // The statement log would change the file with every call.
    db.set_recording(false);
    db.add_user("scott", "tiger");
    int first = 0, second = 0;
    db.add_procedure({"greet", {{"who", false, false}}, [&](dbsim::Call &) { ++first; }});
    dbsim::Status st;
    auto session = db.logon("scott", "tiger", &st);
    ASSERT_NE(session, nullptr);
    auto call = session->parse("begin greet(who=>:w); end;", &st);
    ASSERT_NE(call, nullptr);
    int lookups = 0;
    sqlite3_trace_v2(
        mine, SQLITE_TRACE_STMT,
        [](unsigned, void *count, void *, void *text) {
          if (strstr(static_cast<const char *>(text), "FROM dbsim_procedures p") != nullptr)
            ++*static_cast<int *>(count);
          return 0;
        },
        &lookups);
    auto execute = [&] {
      Binds b;
      Bind w;
      w.name = "W";
      w.values = {Value::of_text("x")};
      b["W"] = w;
      uint32_t rows = 0;
      return session->execute(*call, b, &rows).code;
    };
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(lookups, 1) << "the second call finds the procedure kept";

    // Another connection renames the parameter: the call no longer fits.
    ASSERT_EQ(sqlite3_exec(theirs, "UPDATE dbsim_parameters SET name = 'whom' WHERE procedure = 'GREET'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(execute(), dbsim::kCompileError);
    EXPECT_EQ(lookups, 2);
    // This connection's own change back.
    EXPECT_TRUE(db.sql("UPDATE dbsim_parameters SET name = 'who' WHERE procedure = 'GREET'").ok());
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(first, 3);
    // A new handler under the same name.
    db.add_procedure({"greet", {{"who", false, false}}, [&](dbsim::Call &) { ++second; }});
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(lookups, 4);
    sqlite3_trace_v2(mine, 0, nullptr, nullptr);
  }
  EXPECT_EQ(sqlite3_close(theirs), SQLITE_OK);
  EXPECT_EQ(sqlite3_close(mine), SQLITE_OK);
}

// Names are upper-cased as toupper does in the C locale, the one every
// program of the system runs in: every byte, alone and within a text.
TEST(DbsimNames, UpperCaseIsTheCLocalesOfEveryByte) {
  std::string all, expected;
  for (int c = 0; c < 256; ++c) {
    all += static_cast<char>(c);
    expected += static_cast<char>(toupper(c));
    EXPECT_EQ(dbsim::upper(std::string(1, static_cast<char>(c))), std::string(1, static_cast<char>(toupper(c))))
        << "byte " << c;
  }
  EXPECT_EQ(dbsim::upper(all), expected);
}

// A handler that reads each row once gets the texts that the rows of sql
// give as values, for every kind of value; a query that fails fails alike,
// and hands over no row.
TEST_F(Dbsim, RowsHandedOverOneAtATimeReadAsTheKeptRowsDo) {
  ASSERT_TRUE(db_.sql("CREATE TABLE kinds(k INTEGER PRIMARY KEY, v)").ok());
  const std::vector<Value> values = {
      Value::null_value(),
      Value::of_integer(0),
      Value::of_integer(-42),
      Value::of_integer(INT64_MIN),
      Value::of_integer(INT64_MAX),
      Value::of_text(""),
      Value::of_text("plain"),
      Value::of_text(std::string("nul\0inside", 10)),
      Value::of_text("\xce\x95\xce\xbb <&>"),
      Value::of_raw(""),
      Value::of_raw(std::string("\x00\x7f\x80\xff", 4)),
  };
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_TRUE(db_.sql("INSERT INTO kinds VALUES(?1, ?2)", {Value::of_integer(static_cast<int64_t>(i)), values[i]}).ok());
  ASSERT_TRUE(db_.sql("INSERT INTO kinds VALUES(100, 2.5), (101, -1e300)").ok());
  struct Case {
    const char *query;
    bool fails;
  } cases[] = {
      {"SELECT k, v, typeof(v) FROM kinds WHERE k > ?1 - 100 ORDER BY k", false},
      {"SELECT v, k FROM kinds WHERE k > ?1 ORDER BY k DESC", false},
      {"SELECT v FROM kinds WHERE k > ?1 + 1000", false},
      {"SELECT nosuch FROM kinds WHERE k > ?1", true},
      {"SELECT v FROM kinds", true},  // more values than placeholders
  };
  for (const Case &c : cases) {
    std::vector<std::vector<std::string>> kept, handed;
    dbsim::Status kept_st, handed_st;
    db_.add_procedure({"compare", {}, [&](dbsim::Call &call) {
                         std::vector<dbsim::Row> rows;
                         kept_st = call.sql(c.query, {Value::of_integer(3)}, &rows);
                         for (const dbsim::Row &row : rows) {
                           kept.emplace_back();
                           for (const Value &v : row) kept.back().push_back(v.as_text());
                         }
                         handed_st = call.each_row(c.query, {Value::of_integer(3)},
                                                   [&](const dbsim::RowText &r) {
                                                     handed.emplace_back();
                                                     for (int i = 0; i < r.size(); ++i)
                                                       handed.back().emplace_back(r[i]);
                                                   });
                       }});
    Binds b = block_binds();
    ASSERT_TRUE(run(block("compare"), b).ok()) << c.query;
    EXPECT_EQ(kept_st.code, handed_st.code) << c.query;
    EXPECT_EQ(kept_st.text, handed_st.text) << c.query;
    EXPECT_EQ(kept_st.ok(), !c.fails) << c.query;
    EXPECT_EQ(kept, handed) << c.query;
    if (!c.fails && std::string(c.query).find("1000") == std::string::npos) {
      EXPECT_GE(kept.size(), 8u) << c.query;
    }
  }
}

// The database's own connection reaches nothing but itself.
TEST_F(Dbsim, AttachingAnotherDatabaseIsRefused) {
  EXPECT_FALSE(db_.sql("ATTACH DATABASE ':memory:' AS other").ok());
  dbsim::Status st = db_.sql("SELECT load_extension('x')");
  EXPECT_FALSE(st.ok());
}

}  // namespace
