// Debug sessions: the calls that obtain, reset and clean up a session id,
// the cleanup rounds of a debugging connection, the DAV_DEBUG check, and
// the debug block that hands the debugging package an anonymous block in
// place of calling the procedure — run end to end through Auth, Exec and
// Shut over the simulated database.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "gateway/debug/debug_session.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_fixture.h"

namespace {

using Args = std::vector<std::pair<std::string, std::string>>;

// A printf format whose one %s sits before the first DAD section, so text put there lands in
// [GQGATEWAY]. Any other percent sign added to this text would be read as a conversion.
const char kConfig[] =
    "[GQGATEWAY]\n"
    "defaultDAD = sales\n"
    "%s"
    "[DAD_sales]\n"
    "username = scott\npassword = tiger\ndefault_page = home\n"
    "[DAD_docs]\n"
    "username = scott\npassword = tiger\ndocument_table = scott.hpz_document\n";

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

dbsim::Parameter table(const char *name) { return dbsim::Parameter{name, true, false}; }

dbsim::Parameter plain(const char *name) { return dbsim::Parameter{name, false, true}; }

// Prints the parameter's values on one line, each in brackets. An argument that was not passed
// gives "p1:" while an empty one gives "p1: []", so the tests can tell the two apart.
void print_values(dbsim::Call &c, const char *param) {
  std::string line = std::string(param) + ":";
  const std::vector<dbsim::Value> *v = c.values(param);
  if (v != nullptr) {
    for (const dbsim::Value &value : *v) line += " [" + value.as_text() + "]";
  }
  c.print(line);
}

// Requests of one test share db_ctx_, so the debugging state that attach() sets up carries over to
// each later get(). The procedures registered here differ in their parameter types, because those
// decide which declarations the debug block gets or which refusal the page shows.
class DebugSession : public ServedGatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    configure("");
    db_->add_procedure({"home", {}, [](dbsim::Call &c) { c.print("<html>home</html>"); }});
    db_->add_procedure({"greet", {plain("p1"), plain("p2")}, [](dbsim::Call &c) {
                          print_values(c, "p1");
                          print_values(c, "p2");
                        }});
    // This type makes the block declare p2 as Number. p1 is given none and is declared as
    // Varchar2.
    db_->set_parameter_type("greet", "p2", {2, 1, ""});
    db_->add_procedure({"pickall", {table("t")}, [](dbsim::Call &c) { print_values(c, "t"); }});
    // The type name given here is the one the block declares, as in "T  SCOTT.NAME_LIST;".
    db_->set_parameter_type("pickall", "t", {251, 1, "SCOTT.NAME_LIST"});
    db_->add_procedure({"shop.pick", {plain("n"), table("t")}, [](dbsim::Call &c) {
                          print_values(c, "n");
                          print_values(c, "t");
                        }});
    db_->set_parameter_type("shop.pick", "n", {3, 1, ""});
    db_->set_parameter_type("shop.pick", "t", {251, 1, "SCOTT.SHOP.ITEMS"});
    // This procedure and the next two have no body, because the gateway is expected to refuse
    // their parameter types before any call is made.
    db_->add_procedure({"numbers", {table("t")}, nullptr});
    db_->set_parameter_type("numbers", "t", {251, 2, "SCOTT.NUM_LIST"});
    db_->add_procedure({"dated", {plain("d")}, nullptr});
    db_->set_parameter_type("dated", "d", {12, 1, ""});
    db_->add_procedure({"odd", {plain("r")}, nullptr});
    db_->set_parameter_type("odd", "r", {23, 1, ""});
    db_->add_procedure({"env", {}, [](dbsim::Call &c) {
                          for (const char *v : {"VXDTK_GATEWAY", "DOCUMENT_SCHEMA", "PATH_INFO",
                                                "SCRIPT_NAME", "REMOTE_ADDR", "DAD_NAME"}) {
                            c.print(std::string(v) + "=" + c.cgi(v));
                          }
                        }});
    db_->add_procedure({"getdoc", {}, [](dbsim::Call &c) { c.download("D1", "text/plain"); }});
    db_->add_procedure({"fail", {}, [](dbsim::Call &c) { c.raise(20001, "it failed"); }});
    // The row that getdoc sends; its name has to match the one passed to download above.
    db_->add_document({"D1", "text/plain", 5, "hello"});
  }


  // Writes the configuration with extra lines in its gateway section and
  // makes the template from it.
  void configure(const std::string &extra) {
    char text[1024];
    // The extra lines go in as an argument, so percent signs in them stay text. Output beyond 1024
    // bytes would be cut off, which limits how much a test can add.
    snprintf(text, sizeof text, kConfig, extra.c_str());
    write_config(text);
    // A test may call configure again after SetUp, so the former template is released first. It is
    // null only before the first one is made.
    if (templ_ != nullptr) wwwxfc_FreeContext(templ_);
    ZhvContext init_host;
    // Init has to come after write_config, since the template is made from the configuration on
    // disk.
    templ_ = frontsim::init(&init_host);
    ASSERT_NE(templ_, nullptr);
  }

  // One request the listener's way, on the test's database context.
  std::string get(const std::string &path_info, Args args = {}, ZhvContext *out = nullptr) {
    ZhvContext local;
    // A caller that wants to read the logs afterwards passes its own host; otherwise a local one
    // lives just for this request.
    ZhvContext &host = out != nullptr ? *out : local;
    host.request("/pls", path_info);
    host.args = std::move(args);
    wwwctx *ctx = wwwxcc_CreateContext(templ_, &db_ctx_);
    host.gateway = ctx;
    // Starts at a value that is not expected, so the check for 1 passes only if Auth really wrote
    // its answer.
    int32_t authorized = -1;
    EXPECT_EQ(wwwxa_Auth(&host, ctx, &authorized), 0);
    EXPECT_EQ(authorized, 1);
    EXPECT_EQ(wwwxe_Exec1(&host, ctx), 0);
    // The context is read for the last time here, before it is handed to Shut.
    EXPECT_EQ(ctx->alloctotal, 0) << "every tracked block is released after Exec";
    EXPECT_EQ(wwwxs_Shut(&host, ctx), 0);
    return host.output();
  }

  // Starts a debug session on the test's connection; its id.
  std::string attach() {
    // Asks for the session as a browser would, through the DAD's path, then checks that page,
    // connection state and cookie all agree on it.
    std::string page = get("/sales/GetDebugSession");
    EXPECT_TRUE(contains(page, "Debugging session attached.")) << page;
    EXPECT_EQ(db_ctx_.debugging, 1);
    EXPECT_EQ(db_ctx_.keep, 1);
    EXPECT_EQ(db_ctx_.loggedon, 1) << "the session that holds the id stays";
    EXPECT_TRUE(contains(page, std::string("Set-Cookie: DAV_DEBUG=") + db_ctx_.debugid + ";"))
        << page;
    return db_ctx_.debugid;
  }

  // The text the debugging package put together from the pieces it was sent, with the values
  // already filled in; last_block gives the statement before that. Empty when nothing has run yet.
  std::string last_run() const {
    std::vector<std::string> runs = column("SELECT text FROM dbsim_debug_runs ORDER BY seq");
    return runs.empty() ? "" : runs.back();
  }

  // The last debug block the gateway sent.
  std::string last_block() const {
    // The tgt_ prefix tells a debug block from the normal one, which calls init_cgi_env. The scan
    // goes on to the end, so the newest match wins.
    std::string found;
    for (const std::string &s : executed()) {
      if (contains(s, "tgt_init_cgi_env")) found = s;
    }
    return found;
  }
};

TEST_F(DebugSession, AttachedConnectionRunsTheProcedureUnderTheDebugger) {
  std::string id = attach();
  EXPECT_TRUE(wwwddvi_ValidDebugId(id.c_str()));
  EXPECT_EQ(column("SELECT id FROM dbsim_debug_sessions WHERE live ORDER BY serial"), std::vector<std::string>{id});
  std::string page = get("/sales/greet", {{"p1", "abc"}, {"p2", "42"}});
  EXPECT_EQ(page, "Content-Type: text/html\r\n\r\np1: [abc]\np2: [42]\n");
  // A Varchar2 is declared one longer than its value: 'abc' has 3 characters and gives 4. The
  // number is also assigned as a quoted literal and converted by the assignment.
  EXPECT_EQ(last_run(),
            "P1  Varchar2(4);\nP2  Number;\nBegin\np1 := 'abc';\np2 := '42';\n-- PU Name\n"
            "greet(p1=>p1,p2=>p2);\nEnd;\n");
  // The parts in the block the gateway sent, in their order.
  std::string block = last_block();
  // Each line of the debugged program travels as a string inside the outer block. Values come from
  // binds such as :a1__, and replace doubles their quotes, so it's becomes the literal 'it''s' in
  // the inner program.
  const char *parts[] = {
      "  begin \n   DEBUG_CARTX.tgt_init_cgi_env(:n__,:nm__,:v__); \n    "
      "DEBUG_CARTX.tgt_exec_block('P1  Varchar2(4);');\n"
      "DEBUG_CARTX.tgt_exec_block('P2  Number;');\n \nDEBUG_CARTX.tgt_exec_block('Begin');\n \n",
      "   DEBUG_CARTX.tgt_exec_block('p1 := ''' || replace(:a1__, '''', '''''') || ''';');\n"
      "DEBUG_CARTX.tgt_exec_block('p2 := ''' || replace(:a2__, '''', '''''') || ''';');\n \n",
      "   DEBUG_CARTX.tgt_exec_block('-- PU Name'); \n"
      "   DEBUG_CARTX.tgt_exec_block ('greet(p1=>p1,p2=>p2);');\n"
      "   DEBUG_CARTX.tgt_exec_block ('End;');\n \n",
      "   DEBUG_CARTX.tgt_fetch_results(:filename__, :mimetype__); \n"
      "   kly.get_page(:data__,:ndata__); \n   exception \n"};
  // Each search starts behind the part found before it, which is what checks the order. When a
  // part is missing the position stays, so the later ones are still looked for.
  size_t at = 0;
  for (const char *part : parts) {
    size_t found = block.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << "\nin\n" << block;
    if (found != std::string::npos) at = found + strlen(part);
  }
  // The connection stays debugging and kept.
  EXPECT_EQ(db_ctx_.debugging, 1);
  EXPECT_EQ(db_->open_sessions(), 1);
}

TEST_F(DebugSession, ArgumentsInAnyOrderAndWithoutArguments) {
  attach();
  // Assignments and the call follow the order of the request and keep its spelling of the names,
  // so P2 comes first and in upper case. Passing by name still brings each value to the right
  // parameter.
  EXPECT_EQ(get("/sales/greet", {{"P2", "7"}, {"p1", "x"}}),
            "Content-Type: text/html\r\n\r\np1: [x]\np2: [7]\n");
  EXPECT_TRUE(contains(last_run(), "\nP2 := '7';\np1 := 'x';\n-- PU Name\ngreet(P2=>P2,p1=>p1);\n"))
      << last_run();
  // An argument left out is declared (length 1) but not passed.
  EXPECT_EQ(get("/sales/greet", {{"p2", "1"}}), "Content-Type: text/html\r\n\r\np1:\np2: [1]\n");
  EXPECT_TRUE(contains(last_run(), "P1  Varchar2(1);\n")) << last_run();
  EXPECT_EQ(get("/sales/home"), "Content-Type: text/html\r\n\r\n<html>home</html>\n");
  EXPECT_EQ(last_run(), "Begin\n-- PU Name\nhome;\nEnd;\n");
  EXPECT_TRUE(contains(last_block(), "('Begin');\n \n   \n \n   DEBUG_CARTX.tgt_exec_block('-- PU"))
      << "the assignment part of a call without arguments is a newline";
}

TEST_F(DebugSession, ValuesTravelAsBindsAndStayLiterals) {
  attach();
  // The values try to end the literal, close the surrounding call, pass as an already doubled
  // quote, break the line or act as a format. The empty one must arrive as an empty value, not as
  // a missing argument.
  const char *values[] = {"it's", "x'); drop table t; --", "a''b", "'", "", "line\nbreak",
                          "%s%n"};
  for (const char *value : values) {
    std::string page = get("/sales/greet", {{"p1", value}, {"p2", "1"}});
    EXPECT_EQ(page, "Content-Type: text/html\r\n\r\np1: [" + std::string(value) + "]\np2: [1]\n")
        << value;
    // The length test leaves out the lone quote and the empty string, which are found in any block
    // whatever the value was.
    EXPECT_FALSE(contains(last_block(), value) && strlen(value) > 1)
        << "the value is not in the statement: " << value;
  }
  // A number that is no number fails inside the debugged block, as a value
  // error, and cannot break out of its literal.
  std::string page = get("/sales/greet", {{"p1", "a"}, {"p2", "1; evil"}});
  EXPECT_TRUE(contains(page, "ZEL-06502")) << page;
  // The block did run with the whole text as one literal, so the error comes from converting it to
  // a number.
  EXPECT_TRUE(contains(last_run(), "p2 := '1; evil';\n"));
}

TEST_F(DebugSession, NamesMustBePlainIdentifiers) {
  attach();
  // Counted before the refused requests, so the last check can show that none of them reached the
  // debugging package.
  size_t runs = column("SELECT text FROM dbsim_debug_runs ORDER BY seq").size();
  // Names, unlike values, become part of the program text and cannot be binds, so one with quotes
  // in it has to be refused before a block is built.
  std::string page = get("/sales/greet", {{"p1", "a"}, {"p2');evil;('", "1"}});
  EXPECT_TRUE(contains(page, "One of the variable name p2');evil;(' provided is not resolvable."))
      << page;
  // A well-formed name is refused as well when the procedure has no such parameter.
  page = get("/sales/greet", {{"nosuch", "1"}});
  EXPECT_TRUE(contains(page, "One of the variable name nosuch provided is not resolvable."));
  // A request name "%s" is shown as text, not used as a format.
  page = get("/sales/greet", {{"%s%s%n", "1"}});
  EXPECT_TRUE(contains(page, "One of the variable name %s%s%n provided is not resolvable."));
  page = get("/sales/gre'et");
  EXPECT_TRUE(contains(page, "has invalid character")) << page;
  EXPECT_EQ(column("SELECT text FROM dbsim_debug_runs ORDER BY seq").size(), runs) << "nothing ran";
}

TEST_F(DebugSession, TableArguments) {
  attach();
  // The names t and T count as the same parameter, and the values are collected in request order
  // with indexes starting at 1.
  EXPECT_EQ(get("/sales/scott.pickall", {{"t", "a"}, {"T", "b'c"}, {"t", "d"}}),
            "Content-Type: text/html\r\n\r\nt: [a] [b'c] [d]\n");
  EXPECT_EQ(last_run(),
            "T  SCOTT.NAME_LIST;\nBegin\nt(1) := 'a';\nt(2) := 'b''c';\nt(3) := 'd';\n"
            "-- PU Name\nscott.pickall(t=>t);\nEnd;\n");
  // Owner and package: the package name is passed and used.
  EXPECT_EQ(get("/sales/scott.shop.pick", {{"t", "x"}, {"n", "5"}}),
            "Content-Type: text/html\r\n\r\nn: [5]\nt: [x]\n");
  EXPECT_TRUE(contains(last_run(), "T  SCOTT.SHOP.ITEMS;\n")) << last_run();
  // Without an owner the type cannot be asked for.
  std::string page = get("/sales/pickall", {{"t", "a"}});
  // The same procedure worked above as scott.pickall. Scalar parameters need no owner, as the
  // calls of greet show, but a table's declaration needs its type name.
  EXPECT_TRUE(contains(page, "schema name of the stored program unit was not provided")) << page;
  // A type the package does not know.
  page = get("/sales/scott.nosuch.pick", {{"t", "a"}});
  EXPECT_TRUE(contains(page, "ZEL-06564")) << page;
}

TEST_F(DebugSession, UnsupportedTypesAndUnknownProcedures) {
  attach();
  // No path carries arguments, so the first three are refused for the types of their parameters
  // alone. numbers is called with its owner, since without one the missing schema would be
  // reported instead. fail does run and raises its error from inside.
  struct Case {
    const char *path;
    const char *message;
  } cases[] = {
      {"/sales/dated", "Currently parameters of 'Date' type are not supported."},
      {"/sales/scott.numbers",
       "Currently VX/DTK table of number type parameters are not supported."},
      {"/sales/odd", "Procedure needs an unsupported type of parameter.Currently, parameters of "
                     "type Varchar2 and Numbers are supported."},
      {"/sales/nosuchproc", "ZEL-06564"},
      {"/sales/fail", "it failed"},
  };
  for (const Case &c : cases) {
    std::string page = get(c.path);
    EXPECT_TRUE(contains(page, c.message)) << c.path << "\n" << page;
  }
  // The failures leave the session attached.
  EXPECT_EQ(db_ctx_.debugging, 1);
  EXPECT_EQ(get("/sales/home"), "Content-Type: text/html\r\n\r\n<html>home</html>\n");
}

TEST_F(DebugSession, EnvironmentAndDownloads) {
  attach();
  std::string page = get("/sales/env");
  // The request path /sales/env is split: the DAD goes to the end of SCRIPT_NAME and the rest is
  // PATH_INFO.
  EXPECT_EQ(page,
            "Content-Type: text/html\r\n\r\nVXDTK_GATEWAY=Palix\nDOCUMENT_SCHEMA=\n"
            "PATH_INFO=/env\nSCRIPT_NAME=/pls/sales\nREMOTE_ADDR=192.0.2.7\nDAD_NAME=\n");
  EXPECT_EQ(get("/sales/getdoc"),
            "Content-type: text/plain\r\nContent-Disposition: inline; filename=\"D1\"\r\n"
            "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: sandbox\r\n\r\nhello");
}

TEST_F(DebugSession, ResetEndsTheSession) {
  std::string id = attach();
  std::string page = get("/sales/ResetDebugSession");
  EXPECT_TRUE(contains(page, "Debugging session ended.")) << page;
  EXPECT_TRUE(contains(page, "Set-Cookie: DAV_DEBUG=;")) << page;
  EXPECT_EQ(db_ctx_.debugging, 0);
  EXPECT_TRUE(column("SELECT id FROM dbsim_debug_sessions WHERE live ORDER BY serial").empty());
  // An unchanged count after the next page shows that it was served without the debugging package.
  size_t runs = column("SELECT text FROM dbsim_debug_runs ORDER BY seq").size();
  EXPECT_EQ(get("/sales/home"), "Content-Type: text/html\r\n\r\n<html>home</html>\n");
  EXPECT_EQ(column("SELECT text FROM dbsim_debug_runs ORDER BY seq").size(), runs) << "the normal block ran";
}

TEST_F(DebugSession, TracesDoNotShowTheSessionId) {
  // Replaces the template from SetUp with one that has tracing turned on; requests made from here
  // on use it.
  configure("debugModules = all\n");
  ZhvContext host;
  get("/sales/GetDebugSession", {}, &host);
  std::string id = db_ctx_.debugid;
  // An empty id would be found in any log, so the search below would fail without saying anything
  // about the traces.
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(contains(host.log_at(5), "Obtained debug session id  '********'"));
  ZhvContext next;
  // The id now also arrives from the browser's side, so traces of request headers are covered too.
  next.env["HTTP_COOKIE"] = "DAV_DEBUG=" + id;
  get("/sales/greet", {{"p1", "a"}, {"p2", "1"}}, &next);
  // Shows that the debug path did write traces, so the missing id below is not just an empty log.
  EXPECT_TRUE(contains(next.log_at(5), "Vx/dtk block parsed...")) << next.log_at(5);
  for (const ZhvContext *h : {&host, &next}) {
    EXPECT_FALSE(contains(h->all_log(), id)) << h->all_log();
  }
}

// The session calls on a connection of the test's own.
class DebugCalls : public GatewayTest {
 protected:
  // Logs on by hand instead of through a request. User and password are also stored in the context
  // because the cleanup call logs on again with them.
  void SetUp() override {
    GatewayTest::SetUp();
    ctx_ = make_context(&host_);
    db_ = ctx_->dbctx;
    strcpy(db_->user, "scott");
    strcpy(db_->password, "tiger");
    ASSERT_EQ(olog(&db_->lda, db_->hda, "scott", -1, "tiger", -1, nullptr, -1, 0), 0);
    ASSERT_EQ(oopen(&db_->cda, &db_->lda, nullptr, -1, -1, nullptr, -1), 0);
    db_->loggedon = 1;
  }
  void TearDown() override {
    wwwxfc_FreeContext(ctx_);
    GatewayTest::TearDown();
  }
  // The cursor is closed before the logon it belongs to, and the flag is cleared so that the
  // context matches.
  void close() {
    oclose(&db_->cda);
    ologof(&db_->lda);
    db_->loggedon = 0;
  }
  ZhvContext host_;
  wwwctx *ctx_ = nullptr;
  // Hides the fixture's db_, the simulated database, which the tests here reach as
  // GatewayTest::db_.
  wwwdbctx *db_ = nullptr;
};

TEST_F(DebugCalls, ObtainResetAndCleanUp) {
  ASSERT_EQ(wwwdgds_GetDebugSession(ctx_), 0);
  std::string first = db_->debugid;
  EXPECT_EQ(column("SELECT id FROM dbsim_debug_sessions WHERE live ORDER BY serial"), std::vector<std::string>{first});
  EXPECT_EQ(wwwdrds_ResetDebugSession(db_), 0);
  EXPECT_TRUE(column("SELECT id FROM dbsim_debug_sessions WHERE live ORDER BY serial").empty());
  ASSERT_EQ(wwwdgds_GetDebugSession(ctx_), 0);
  std::string second = db_->debugid;
  EXPECT_NE(second, first);
  // The cleanup logs on by itself: it works with the session's own
  // connection gone, and leaves no session behind.
  close();
  int before = GatewayTest::db_->logons();
  EXPECT_EQ(wwwdcds_CleanupDebugSession(db_), 0);
  // One more logon and no open session together show that the cleanup made a connection of its own
  // and closed it.
  EXPECT_EQ(GatewayTest::db_->logons(), before + 1);
  EXPECT_EQ(GatewayTest::db_->open_sessions(), 0);
  // Only the second id is listed: the first was ended by the reset call, which leaves no cleanup
  // entry.
  EXPECT_EQ(column("SELECT id FROM dbsim_debug_cleanups ORDER BY seq"), std::vector<std::string>{second});
  EXPECT_TRUE(column("SELECT id FROM dbsim_debug_sessions WHERE live ORDER BY serial").empty());
  // A refused logon is its code, and nothing stays open.
  strcpy(db_->password, "lion");
  EXPECT_EQ(wwwdcds_CleanupDebugSession(db_), -1017);
  // With room for one session, the logon below takes the only place. The right password is
  // restored first, so the refusal can come only from the limit.
  GatewayTest::db_->set_session_limit(1);
  strcpy(db_->password, "tiger");
  ASSERT_EQ(olog(&db_->lda, db_->hda, "scott", -1, "tiger", -1, nullptr, -1, 0), 0);
  EXPECT_EQ(wwwdcds_CleanupDebugSession(db_), -18) << "the session limit refuses the logon";
  ologof(&db_->lda);
  EXPECT_EQ(GatewayTest::db_->open_sessions(), 0);
}

TEST_F(DebugCalls, FailuresAreTheirCodes) {
  close();
  EXPECT_NE(wwwdgds_GetDebugSession(ctx_), 0) << "no connection";
  EXPECT_NE(wwwdrds_ResetDebugSession(db_), 0);
  EXPECT_STREQ(db_->debugid, "");
}
// The table checks one rule through two entrances, the direct check and the reading of the cookie.
// The longest accepted id has 30 characters.
TEST(DebugId, OnlyPlainIdsAreSessionIds) {
  struct Case {
    const char *id;
    int valid;
  } cases[] = {{"DBG1-00ff", 1},
               {"a", 1},
               {"abcdefghijabcdefghijabcdefghij", 1},   // 30
               {"abcdefghijabcdefghijabcdefghijk", 0},  // 31
               {"", 0},
               {"a b", 0},
               {"a;b", 0},
               {"a\r\nSet-Cookie: x", 0},
               {"a\"b", 0},
               {"a%b", 0}};
  for (const Case &c : cases) EXPECT_EQ(wwwddvi_ValidDebugId(c.id), c.valid) << c.id;
  // The cookie check refuses the same values (a ";" ends a cookie's value).
  for (const Case &c : cases) {
    // The cookie value of "a;b" would end after "a", which is a valid id, so the expected result
    // of the table does not apply.
    if (strchr(c.id, ';') != nullptr) continue;
    ZhvContext host;
    // Another cookie stands in front, so the lookup has to find DAV_DEBUG by name and not by
    // position.
    host.env["HTTP_COOKIE"] = std::string("A=1; DAV_DEBUG=") + c.id;
    char buf[WWW_DEBUGID_SIZE] = "unchanged";
    EXPECT_EQ(wwwugds_GetDebugSession(&host, buf, sizeof buf), c.valid) << c.id;
    if (c.valid) {
      EXPECT_STREQ(buf, c.id);
    }
  }
}

// With two parts the first is taken as the owner, not as a package, and the package stays empty. A
// single part is refused for lack of an owner, and so is a part of 31 characters.
TEST_F(DebugCalls, OwnerAndProcedureNames) {
  struct Case {
    const char *proc;
    int rc;
    const char *owner, *pkg, *name;
  } cases[] = {{"scott.shop.pick", 0, "scott", "shop", "pick"},
               {"scott.pick", 0, "scott", "", "pick"},
               {"pick", -1, "", "", ""},
               {"abcdefghijabcdefghijabcdefghijk.pick", -1, "", "", ""}};
  for (const Case &c : cases) {
    strcpy(ctx_->proc, c.proc);
    char owner[WWWDD_NAME_SIZE] = "", pkg[WWWDD_NAME_SIZE] = "", name[WWWDD_NAME_SIZE] = "";
    EXPECT_EQ(wwwddod_GetOwnerAndProcName(ctx_, owner, pkg, name), c.rc) << c.proc;
    // The name buffers are compared only after success; their content after a refusal is left
    // open.
    if (c.rc == 0) {
      EXPECT_STREQ(owner, c.owner);
      EXPECT_STREQ(pkg, c.pkg);
      EXPECT_STREQ(name, c.name);
    }
  }
}

}  // namespace
