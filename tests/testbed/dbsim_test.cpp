#include "dbsim/dbsim.h"

#include <gtest/gtest.h>

#include <string>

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
  ASSERT_TRUE(run("begin kly.get_page(:data__,:ndata__); end;", more).ok());
  EXPECT_EQ(more["NDATA__"].values[0].integer, 0);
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

}  // namespace
