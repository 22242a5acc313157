// The gateway core driven end to end: a scripted front end calls Init, Auth,
// Exec and Shut, and the core works over the simulated database through the
// simulated cursor interface.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "gateway/gateway_database.h"
#include "gateway/gateway_fixture.h"

namespace {

const char kEntryConfig[] =
    "[GQGATEWAY]\n"
    "defaultDAD = sales\n"
    "adminPath = /admin_/\n"
    "[DAD_sales]\n"
    "username = scott\npassword = tiger\ndefault_page = home\n"
    "[DAD_web]\n"
    "name_prefix = WEB_\n"
    "[DAD_kept]\n"
    "username = scott\npassword = tiger\nreuse = Yes\n"
    "[DAD_webkept]\n"
    "name_prefix = WEB_\nreuse = Yes\n"
    "[DAD_badpw]\n"
    "username = scott\npassword = lion\n"
    "[DAD_remote]\n"
    "username = scott\npassword = tiger\nconnect_string = prod\n"
    "[DAD_nowhere]\n"
    "username = scott\npassword = tiger\nconnect_string = nosuchdb\n"
    "[DAD_lowyes]\n"
    "username = scott\npassword = tiger\nreuse = yes\n"
    "[DAD_keptremote]\n"
    "username = scott\npassword = tiger\nconnect_string = prod\nreuse = Yes\n";

std::string lines_text(int n, int from = 0) {
  std::string out;
  for (int i = from; i < n; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

class Entry : public ServedGatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    write_config(kEntryConfig);
    db_->add_procedure({"home", {}, [](dbsim::Call &c) { c.print("<html>home</html>"); }});
    db_->add_procedure({"show", {{"a", false, true}}, [](dbsim::Call &c) {
                          c.print("Content-type: text/html");
                          c.print("");
                          c.print("a=" + c.arg("a", "(none)"));
                        }});
    db_->add_procedure(
        {"fail", {}, [](dbsim::Call &c) { c.raise(20001, "something went wrong"); }});
    db_->add_procedure({"lines", {{"n", false, false}}, [](dbsim::Call &c) {
                          int n = std::stoi(c.arg("n"));
                          for (int i = 0; i < n; ++i) c.print("line " + std::to_string(i));
                        }});
    db_->add_procedure({"wide", {{"n", false, false}}, [](dbsim::Call &c) {
                          c.print_raw(std::string(std::stoi(c.arg("n")), 'w'));
                        }});
    db_->add_procedure({"pick", {{"items", true, false}}, [](dbsim::Call &c) {
                          for (const dbsim::Value &v : *c.values("items"))
                            c.print("item " + v.as_text());
                        }});
    db_->add_procedure({"greet",
                        {{"name", false, false}, {"title", false, true}},
                        [](dbsim::Call &c) { c.print("hello " + c.arg("name")); }});
    db_->add_procedure({"env", {}, [](dbsim::Call &c) {
                          for (const char *v :
                               {"REMOTE_USER", "DAD_NAME", "PATH_INFO", "SCRIPT_NAME",
                                "WEB_AUTHENT_PREFIX", "HTTP_USER_AGENT", "VXDTK_GATEWAY"}) {
                            c.print(std::string(v) + "=" + c.cgi(v));
                          }
                        }});
    db_->add_procedure(
        {"getdoc", {}, [](dbsim::Call &c) { c.download("F1/data.bin", "application/x-test"); }});
    ZhvContext init_host;
    templ_ = frontsim::init(&init_host);
    ASSERT_NE(templ_, nullptr);
  }

  // Serves one request the listener's way: a context made from the template
  // with the test's database context; Exec when authorized and connected,
  // Shut always. The tracked memory of the request is checked after Exec.
  int32_t serve(ZhvContext &host) {
    wwwctx *ctx = wwwxcc_CreateContext(templ_, &db_ctx_);
    host.gateway = ctx;
    int32_t authorized = -1;
    EXPECT_EQ(wwwxa_Auth(&host, ctx, &authorized), 0);
    if (authorized == 1 && wwwbco_ConnectionOpen(&host)) {
      EXPECT_EQ(wwwxe_Exec1(&host, ctx), 0);
      EXPECT_EQ(ctx->alloctotal, 0) << "every tracked block is released after Exec";
      EXPECT_EQ(ctx->allochead, nullptr);
      EXPECT_EQ(ctx->nargs, 0);
      EXPECT_EQ(ctx->authcalled, 0);
    }
    EXPECT_EQ(wwwxs_Shut(&host, ctx), 0);
    return authorized;
  }

  int32_t get(ZhvContext &host, const std::string &path_info,
              std::vector<std::pair<std::string, std::string>> args = {}) {
    host.request("/pls", path_info);
    host.args = std::move(args);
    return serve(host);
  }

  size_t executed_count(const std::string &fragment) const {
    size_t n = 0;
    for (const std::string &s : executed()) n += s.find(fragment) != std::string::npos;
    return n;
  }
};

TEST_F(Entry, InitNeedsTheConfigurationFile) {
  setenv("GQ_GATEWAY_CFG", path("missing.app").c_str(), 1);
  ZhvContext host;
  EXPECT_EQ(frontsim::init(&host), nullptr);
  EXPECT_EQ(host.log_at(4), "Can't open config file\n");
}

TEST_F(Entry, AProcedurePrintsAPage) {
  ZhvContext host;
  EXPECT_EQ(get(host, "/sales/show", {{"a", "hello"}}), 1);
  EXPECT_EQ(host.output(), "Content-type: text/html\n\na=hello\n");
  EXPECT_EQ(host.realm, "sales");
  EXPECT_EQ(db_->logons(), 1);
  EXPECT_EQ(db_->open_sessions(), 0) << "a DAD without reuse logs off";
  EXPECT_FALSE(db_ctx_.loggedon);
  // A page without a header of its own gets the default one.
  ZhvContext second;
  EXPECT_EQ(get(second, "/sales/"), 1);
  EXPECT_EQ(second.output(), "Content-Type: text/html\r\n\r\n<html>home</html>\n");
}

TEST_F(Entry, TheDatabaseSeesTheRequestsEnvironment) {
  ZhvContext host;
  host.env["HTTP_USER_AGENT"] = "probe/2";
  host.user = "alice";
  host.password = "secret";
  host.request("/pls", "/web/env");
  EXPECT_EQ(serve(host), 1);
  EXPECT_EQ(host.output(),
            "Content-Type: text/html\r\n\r\n"
            "REMOTE_USER=alice\nDAD_NAME=web\nPATH_INFO=/env\nSCRIPT_NAME=/pls/web\n"
            "WEB_AUTHENT_PREFIX=WEB_\nHTTP_USER_AGENT=probe/2\nVXDTK_GATEWAY=Palix\n");
}

// A failed request is answered with a status that says what happened, before
// the error text: no such procedure or document 404, arguments or names that
// fit no procedure 400, a procedure that failed 500; a page gets none.
TEST_F(Entry, FailuresCarryTheirStatus) {
  const struct {
    const char *path;
    std::vector<std::pair<std::string, std::string>> args;
    const char *status;
  } cases[] = {
      {"/sales/nosuch", {}, "Status: 404 Not Found"},
      {"/sales/greet", {{"name", "x"}, {"utm_source", "mail"}}, "Status: 400 Bad Request"},
      {"/sales/greet", {}, "Status: 400 Bad Request"},
      {"/sales/a;b", {}, "Status: 400 Bad Request"},
      {"/sales/fail", {}, "Status: 500 Internal Server Error"},
      {"/sales/greet", {{"name", "x"}}, ""},
  };
  for (const auto &c : cases) {
    ZhvContext host;
    get(host, c.path, c.args);
    EXPECT_EQ(host.status(), c.status) << c.path << " " << host.output().substr(0, 200);
  }
  // A document that is not there.
  db_->add_procedure({"getnone", {}, [](dbsim::Call &c) { c.download("F9/none.bin", "text/plain"); }});
  ZhvContext host;
  get(host, "/sales/getnone");
  EXPECT_EQ(host.status(), "Status: 404 Not Found") << host.output().substr(0, 200);
}

// Pages declare the character set the connections run in (the one NLS_LANG
// names) by its IANA name: in the default header, in a page's own text
// Content-type that names none, and in the error text; a page that names
// its own, or that is no text, is left as it is; a set without an IANA name,
// or no NLS_LANG, declares nothing. NLS_LANG is process state (the language
// layer keeps what it read): each case runs in a child.
TEST_F(Entry, PagesDeclareTheCharacterSetOfTheConnections) {
  db_->add_procedure({"named", {}, [](dbsim::Call &c) {
                        c.print("Content-type: text/plain; charset=koi8-r");
                        c.print("");
                        c.print("x");
                      }});
  db_->add_procedure({"picture", {}, [](dbsim::Call &c) {
                        c.print("Content-type: image/png");
                        c.print("");
                        c.print("x");
                      }});
  const struct {
    const char *nls_lang;  // null: unset
    const char *charset;   // the "; charset=..." text pages get
  } cases[] = {
      {"AMERICAN_AMERICA.UTF8", "; charset=UTF-8"},
      {"AMERICAN_AMERICA.WE8ISO8859P1", "; charset=ISO-8859-1"},
      {"JAPANESE_JAPAN.JA16SJIS", "; charset=Shift_JIS"},
      {"AMERICAN_AMERICA.CL8MSWIN1251", "; charset=windows-1251"},
      {"AMERICAN_AMERICA", ""},
      {nullptr, ""},
  };
  // In the child: serves the pages and exits 0 when each says what is wanted.
  auto run = [this](const char *nls_lang, const std::string &cs) {
    if (nls_lang != nullptr) setenv("NLS_LANG", nls_lang, 1); else unsetenv("NLS_LANG");
    const struct {
      std::string path;
      std::string want;  // the head and body, or the header of the error text
    } pages[] = {
        {"/sales/", "Content-Type: text/html" + cs + "\r\n\r\n<html>home</html>\n"},
        {"/sales/show", "Content-type: text/html" + cs + "\n\na=(none)\n"},
        {"/sales/named", "Content-type: text/plain; charset=koi8-r\n\nx\n"},
        {"/sales/picture", "Content-type: image/png\n\nx\n"},
        {"/sales/fail", "Content-Type: text/plain" + cs + "\r\n\r\n"},
    };
    std::string wrong;
    for (const auto &p : pages) {
      ZhvContext host;
      get(host, p.path);
      std::string out = host.output();
      if (out.find(p.want) == std::string::npos) wrong += p.path + ": " + out.substr(0, 120) + "\n";
    }
    fprintf(stderr, "%s", wrong.c_str());
    _exit(wrong.empty() ? 0 : 1);
  };
  for (const auto &c : cases) {
    EXPECT_EXIT(run(c.nls_lang, c.charset), ::testing::ExitedWithCode(0), "")
        << (c.nls_lang != nullptr ? c.nls_lang : "(unset)");
  }
}

// The character set's name follows NLS_LANG as it changes, back and forth,
// whatever the thread answered before (in a child: NLS_LANG is process state).
TEST(CharsetName, FollowsTheLanguageSettingAsItChanges) {
  const std::string longer = "AMERICAN_AMERICA" + std::string(200, 'X') + ".JA16SJIS";
  const struct {
    const char *nls_lang;  // null: unset
    const char *name;      // null: none
  } cases[] = {
      {"AMERICAN_AMERICA.UTF8", "UTF-8"},
      {"AMERICAN_AMERICA.WE8ISO8859P1", "ISO-8859-1"},
      {"AMERICAN_AMERICA.UTF8", "UTF-8"},
      {"american_america.utf8", "UTF-8"},
      {"AMERICAN_AMERICA", nullptr},
      {nullptr, nullptr},
      {"AMERICAN_AMERICA.UTF8", "UTF-8"},
      {longer.c_str(), "Shift_JIS"},
      {"AMERICAN_AMERICA.ZZ9NOSUCH", nullptr},
      {longer.c_str(), "Shift_JIS"},
      {"AMERICAN_AMERICA.CL8MSWIN1251", "windows-1251"},
  };
  auto run = [&] {
    std::string wrong;
    for (int round = 0; round < 3; ++round) {
      for (const auto &c : cases) {
        if (c.nls_lang != nullptr) setenv("NLS_LANG", c.nls_lang, 1); else unsetenv("NLS_LANG");
        const char *got = wwwucsn_CharsetName();
        if ((got == nullptr) != (c.name == nullptr) || (got != nullptr && strcmp(got, c.name) != 0))
          wrong += std::string(c.nls_lang != nullptr ? c.nls_lang : "(unset)") + " -> " + (got ? got : "(none)") + "\n";
      }
    }
    fprintf(stderr, "%s", wrong.c_str());
    _exit(wrong.empty() ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Entry, AProcedureThatRaisesEndsWithAnErrorPageAndRollsBack) {
  ZhvContext host;
  EXPECT_EQ(get(host, "/sales/fail"), 1);
  // The procedure failed: the error page goes out under 500.
  EXPECT_EQ(host.status(), "Status: 500 Internal Server Error");
  ASSERT_FALSE(host.writes.empty());
  std::string page = host.output().substr(host.writes[0].size());
  EXPECT_EQ(page.compare(0, 28, "Content-Type: text/plain\r\n\r\n"), 0);
  EXPECT_NE(page.find("ZEL-20001: something went wrong"), std::string::npos);
  EXPECT_NE(page.find("  PROCEDURE  : fail"), std::string::npos);
  EXPECT_NE(host.log_at(3).find("[error begin]"), std::string::npos);
  EXPECT_EQ(executed_count("dbms_describe.describe_procedure"), 1u) << "one retry after describe";
  EXPECT_EQ(db_ctx_.rolledback, 1);
  EXPECT_EQ(db_->open_sessions(), 0);
}

TEST_F(Entry, LogonFailuresGetTheirPages) {
  struct Case {
    const char *path;
    const char *status;
    const char *page;
  } cases[] = {
      {"/badpw/show", "Status: 403 Forbidden", "<page invalid.htm>"},
      {"/nowhere/show", "Status: 503 Service Unavailable", "<page qrm.htm>"},
  };
  for (const Case &c : cases) {
    ZhvContext host;
    EXPECT_EQ(get(host, c.path), 0) << c.path;
    EXPECT_EQ(host.status(), c.status) << c.path;
    EXPECT_NE(host.output().find(c.page), std::string::npos) << c.path;
  }
  cursorsim::attach("prod", db_.get());
  cursorsim::set_unreachable("prod", true);
  ZhvContext down;
  EXPECT_EQ(get(down, "/remote/show"), 0);
  EXPECT_NE(down.output().find("<page dbdown.htm>"), std::string::npos);
  cursorsim::set_unreachable("prod", false);
  ZhvContext up;
  EXPECT_EQ(get(up, "/remote/show"), 1);
  db_->set_session_limit(1);
  dbsim::Status st;
  auto holder = db_->logon("scott", "tiger", &st);
  ZhvContext busy;
  EXPECT_EQ(get(busy, "/sales/show"), 0);
  EXPECT_EQ(busy.status(), "Status: 503 Service Unavailable");
  EXPECT_NE(busy.output().find("<page toomany.htm>"), std::string::npos);
}

// Every logon failure is logged at the level of errors with the database's
// number and text (and the user, never the password), whatever page it
// gets; a page file the site lacks leaves the page a short text of its own,
// not an empty body.
TEST_F(Entry, LogonFailuresAreLoggedAndTheirPagesHaveABody) {
  const struct {
    const char *path;
    const char *user;
    const char *password;
    const char *page;
    const char *status;
    const char *logged;
    const char *fallback;
  } cases[] = {
      {"/badpw/show", nullptr, nullptr, "invalid.htm", "Status: 403 Forbidden",
       "Logon to DAD badpw failed (-1017): ZEL-01017: invalid username/password; logon denied "
       "(user scott)",
       "<h1>Forbidden</h1>"},
      {"/web/show", "alice", "guess", "invalidd.htm", "Status: 401 Unauthorized",
       "Logon to DAD web failed (-1017): ZEL-01017: invalid username/password; logon denied "
       "(user alice)",
       "<h1>Logon failed</h1>"},
      {"/nowhere/show", nullptr, nullptr, "qrm.htm", "Status: 503 Service Unavailable",
       "Logon to DAD nowhere failed (-12154): ", "The database cannot be reached"},
  };
  for (bool with_files : {true, false}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.path) + (with_files ? " with its page file" : " without"));
      if (!with_files) unlink(path(c.page).c_str());
      ZhvContext host;
      if (c.user != nullptr) host.user = c.user;
      if (c.password != nullptr) host.password = c.password;
      EXPECT_EQ(get(host, c.path), 0);
      EXPECT_EQ(host.status(), c.status);
      EXPECT_NE(host.log_at(3).find(c.logged), std::string::npos) << host.all_log();
      EXPECT_EQ(host.all_log().find("guess"), std::string::npos) << "no password in the log";
      std::string body = host.output().substr(host.output().find("\r\n\r\n") + 4);
      if (with_files)
        EXPECT_EQ(body.rfind(std::string("<page ") + c.page + ">", 0), 0u) << body;
      else
        EXPECT_NE(body.find(c.fallback), std::string::npos) << host.output();
      EXPECT_NE(host.output().find("Content-Type: text/html\r\n"), std::string::npos);
    }
  }
}

// A kept connection whose server ended while the connection waited (its
// descriptor's peer hung up) is found so before anything of the next request
// is sent: that request logs on again and runs once, on the new connection,
// and the log says why. A server that ends while it runs a request's call
// (after the call reached it) gives an error page under 503 that says the
// connection was lost, and the request is not run again.
TEST_F(Entry, AKeptConnectionThatLostItsServerLogsOnAgain) {
  int runs = 0;
  bool die_while_running = false;
  db_->add_procedure({"count", {}, [&](dbsim::Call &c) {
                        ++runs;
                        if (die_while_running) cursorsim::lose_connection(&db_ctx_.lda);
                        c.print("run " + std::to_string(runs));
                      }});
  ZhvContext first;
  EXPECT_EQ(get(first, "/kept/count"), 1);
  ASSERT_TRUE(db_ctx_.loggedon);
  ASSERT_TRUE(cursorsim::lose_connection(&db_ctx_.lda));

  ZhvContext second;
  EXPECT_EQ(get(second, "/kept/count"), 1);
  EXPECT_EQ(second.output(), "Content-Type: text/html\r\n\r\nrun 2\n");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(db_->logons(), 2);
  EXPECT_TRUE(db_ctx_.loggedon);
  EXPECT_NE(second.log_at(3).find("The kept connection of DAD kept as scott lost its database "
                                  "server; logging on again"),
            std::string::npos)
      << second.all_log();
  EXPECT_EQ(db_->open_sessions(), 1) << "the lost connection was let go";

  // A live kept connection is reused as before.
  ZhvContext third;
  EXPECT_EQ(get(third, "/kept/count"), 1);
  EXPECT_EQ(db_->logons(), 2);

  die_while_running = true;
  ZhvContext lost;
  EXPECT_EQ(get(lost, "/kept/count"), 1);
  EXPECT_EQ(runs, 4) << "the call that reached the server is not run again";
  EXPECT_EQ(lost.status(), "Status: 503 Service Unavailable") << lost.output();
  EXPECT_NE(lost.output().find("ZEL-03113"), std::string::npos) << lost.output();
  EXPECT_NE(lost.output().find("The connection to the database was lost during the request."),
            std::string::npos)
      << lost.output();
  EXPECT_EQ(executed_count("dbms_describe.describe_procedure"), 0u)
      << "no describe and second attempt on a connection that is gone";
  EXPECT_FALSE(db_ctx_.loggedon);

  die_while_running = false;
  ZhvContext after;
  EXPECT_EQ(get(after, "/kept/count"), 1);
  EXPECT_EQ(after.output(), "Content-Type: text/html\r\n\r\nrun 5\n");

  // A server that ends at the commit, after the page went out: the page
  // cannot be taken back, but the log says that its changes may be lost.
  ASSERT_TRUE(cursorsim::lose_connection_at_commit(&db_ctx_.lda));
  ZhvContext uncommitted;
  EXPECT_EQ(get(uncommitted, "/kept/count"), 1);
  EXPECT_EQ(runs, 6);
  EXPECT_NE(uncommitted.log_at(3).find("The commit after count of DAD kept failed (-3113): "
                                       "ZEL-03113: the connection to the server was lost; the page "
                                       "was sent, its changes may be lost"),
            std::string::npos)
      << uncommitted.all_log();
  EXPECT_FALSE(db_ctx_.loggedon) << "a connection whose commit failed is not kept";
  ZhvContext next;
  EXPECT_EQ(get(next, "/kept/count"), 1);
  EXPECT_EQ(next.output(), "Content-Type: text/html\r\n\r\nrun 7\n");
}

// A DAD whose logons would start a local server that the installation does
// not hold (no connect string, no TWO_TASK, no server program in the home)
// is named at start-up, and its failing logons say why in the DAD's log.
// TUMBIX_HOME and TWO_TASK are process state: the cases run in a child.
TEST_F(Entry, ADadWithoutALocalServerSaysSo) {
  auto run = [&] {
    char home[] = "/tmp/mvx_nohome_XXXXXX";
    if (mkdtemp(home) == nullptr) _exit(2);
    setenv("TUMBIX_HOME", home, 1);
    unsetenv("TWO_TASK");
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    int named = wwwdrls_ReportLocalServers(templ_->cfg, "pagegate", out);
    fclose(out);
    std::string said = text != nullptr ? text : "";
    free(text);
    std::string expected = std::string("pagegate: DAD sales: no local database server is installed (") +
                           home + "/bin/tumbix); TWO_TASK must name a database, or the DAD a "
                           "connect_string\n";
    // Every DAD without a connect string is named; those with one are not.
    if (said.rfind(expected, 0) != 0 || said.find("DAD remote") != std::string::npos || named != 6) {
      fprintf(stderr, "%d named:\n%s", named, said.c_str());
      _exit(3);
    }
    // The logon that fails says why in the log.
    cursorsim::detach("");
    ZhvContext host;
    if (get(host, "/sales/show") != 0) _exit(4);
    if (host.log_at(3).find(std::string("No local database server is installed (") + home +
                            "/bin/tumbix): TWO_TASK must name a database, or DAD sales a "
                            "connect_string") == std::string::npos) {
      fprintf(stderr, "%s", host.all_log().c_str());
      _exit(5);
    }
    // With TWO_TASK, or with the program there, nothing is said.
    setenv("TWO_TASK", "prod", 1);
    if (wwwdrls_ReportLocalServers(templ_->cfg, "pagegate", stderr) != 0) _exit(6);
    unsetenv("TWO_TASK");
    std::string bin = std::string(home) + "/bin";
    mkdir(bin.c_str(), 0755);
    FILE *program = fopen((bin + "/tumbix").c_str(), "w");
    if (program == nullptr) _exit(7);
    fclose(program);
    chmod((bin + "/tumbix").c_str(), 0755);
    if (wwwdrls_ReportLocalServers(templ_->cfg, "pagegate", stderr) != 0) _exit(8);
    std::string cleanup = std::string("rm -rf ") + home;
    _exit(system(cleanup.c_str()) == 0 ? 0 : 9);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Entry, RequestCredentials) {
  ZhvContext none;
  EXPECT_EQ(get(none, "/web/show"), 0);
  EXPECT_EQ(none.output(),
            "Status: 401 UnauthorizedWWW-Authenticate: Basic realm=\"web\"\r\n"
            "Content-Type: text/html\r\n\r\n<page invalidd.htm>\n");
  ZhvContext wrong;
  wrong.user = "alice";
  wrong.password = "guess";
  EXPECT_EQ(get(wrong, "/web/show"), 0);
  EXPECT_EQ(wrong.output(),
            "Status: 401 UnauthorizedWWW-Authenticate: Basic realm=\"web\"\r\n"
            "Content-Type: text/html\r\n\r\n<page invalidd.htm>\n");
  ZhvContext right;
  right.user = "alice";
  right.password = "secret";
  EXPECT_EQ(get(right, "/web/show"), 1);
  EXPECT_EQ(right.output(), "Content-type: text/html\n\na=(none)\n");
  // Characters of the credentials cannot reach another database or account.
  cursorsim::attach("prod", db_.get());
  ZhvContext sneaky;
  sneaky.user = "alice";
  sneaky.password = "secret@prod";
  EXPECT_EQ(get(sneaky, "/web/show"), 0);
  ZhvContext slash;
  slash.user = "alice/secret";
  slash.password = "x";
  EXPECT_EQ(get(slash, "/web/show"), 0);
  // The password never appears in a trace.
  std::string traced = right.all_log() + wrong.all_log();
  EXPECT_EQ(traced.find("secret"), std::string::npos);
}

TEST_F(Entry, TracesNeverShowTheLogonText) {
  write_config(std::string("[GQGATEWAY]\ndebugModules = all\n") +
               (kEntryConfig + strlen("[GQGATEWAY]\n")));
  ZhvContext init_host;
  wwwxfc_FreeContext(templ_);
  templ_ = frontsim::init(&init_host);
  ASSERT_NE(templ_, nullptr);
  ZhvContext host;
  host.user = "alice";
  host.password = "secret";
  EXPECT_EQ(get(host, "/web/show"), 1);
  std::string traced = host.log_at(5);
  EXPECT_NE(traced.find("Logged in as alice"), std::string::npos);
  EXPECT_EQ(traced.find("secret"), std::string::npos);
  // Nor in any log line or page: a failed logon, and a fatal error whose
  // request dump shows the environment with the credentials.
  ZhvContext failed;
  failed.user = "alice";
  failed.password = "secret-but-wrong";
  EXPECT_EQ(get(failed, "/web/show"), 0);
  ZhvContext dying;
  dying.user = "alice";
  dying.password = "secret";
  dying.env["HTTP_AUTHORIZATION"] = "Basic YWxpY2U6c2VjcmV0";
  EXPECT_EQ(get(dying, "/web/fail"), 1);
  EXPECT_NE(dying.all_log().find("something went wrong"), std::string::npos);
  for (const ZhvContext *h : {&host, &failed, &dying}) {
    std::string all = h->all_log() + h->output();
    EXPECT_EQ(all.find("secret"), std::string::npos) << all;
    EXPECT_EQ(all.find("YWxpY2U6c2VjcmV0"), std::string::npos) << all;
  }
}

TEST_F(Entry, LogoutAndTheTimeStampRealm) {
  ZhvContext out;
  out.user = "alice";
  out.password = "secret";
  EXPECT_EQ(get(out, "/web/LogMeOff"), 1);
  EXPECT_EQ(out.output(),
            "Pragma: no-cache\r\nExpires: Wednesday, 27-Dec-95 05:29:10 GMT\r\n"
            "Content-Type: text/html\r\nSet-Cookie: DAV_GATEWAY_LOGOUT=YES; path=/\r\n\r\n"
            "<page deauthok.htm>\n");
  ZhvContext stored;
  EXPECT_EQ(get(stored, "/sales/LogMeOff"), 1);
  EXPECT_NE(stored.output().find("<page deauthfail.htm>"), std::string::npos);

  // After logging off the browser is asked again, with a time stamp in the
  // realm so that it forgets what it sent.
  ZhvContext again;
  again.user = "alice";
  again.password = "secret";
  again.env["HTTP_COOKIE"] = "DAV_GATEWAY_LOGOUT=YES";
  EXPECT_EQ(get(again, "/web/show"), 0);
  std::string page = again.output();
  size_t at = page.find("WWW-Authenticate: Basic realm=\"web[@");
  ASSERT_NE(at, std::string::npos) << page;
  size_t end = page.find("]\"\r\n", at);
  ASSERT_NE(end, std::string::npos);
  std::string stamp = page.substr(at + 36, end - at - 36);
  EXPECT_EQ(stamp.size(), 19u) << stamp;  // "Thu Dec  3 08:05:09"
  EXPECT_NE(page.find("Set-Cookie: DAV_TIMESTAMP=" + stamp + "; path=/\r\n"), std::string::npos);

  // With the time stamp the credentials count again, and both cookies are
  // reset with the page.
  ZhvContext back2;
  back2.user = "alice";
  back2.password = "secret";
  back2.env["HTTP_COOKIE"] = "DAV_GATEWAY_LOGOUT=YES; DAV_TIMESTAMP=" + stamp;
  EXPECT_EQ(get(back2, "/web/home"), 1);
  EXPECT_EQ(back2.output(),
            "Content-Type: text/html\r\n"
            "Set-Cookie: DAV_GATEWAY_LOGOUT=NO; path=/\r\n"
            "Set-Cookie: DAV_TIMESTAMP=; path=/\r\n\r\n<html>home</html>\n");
}

TEST_F(Entry, AUrlWithoutADadIsRefused) {
  ZhvContext host;
  EXPECT_EQ(get(host, "/nosuch/show"), 0);
  EXPECT_NE(host.log_at(3).find("No DAD configuration Found "), std::string::npos);
  EXPECT_EQ(host.log_at(1), "Failure\n");
  EXPECT_EQ(host.output(),
            "Status: 401 UnauthorizedWWW-Authenticate: Basic realm=\"\"\r\n"
            "Content-Type: text/html\r\n\r\n<page invalidd.htm>\n");
  EXPECT_EQ(db_->logons(), 0);
  // A client that is gone gets nothing.
  ZhvContext gone;
  gone.connection_lost = true;
  EXPECT_EQ(get(gone, "/nosuch/show"), 0);
  EXPECT_TRUE(gone.writes.empty());
}

TEST_F(Entry, RedirectsAndTheirHeaders) {
  ZhvContext bare;
  EXPECT_EQ(get(bare, "/sales"), 0);
  EXPECT_EQ(bare.redirects, std::vector<std::string>{"/pls/sales/"});
  ZhvContext root;
  EXPECT_EQ(get(root, "/"), 0);
  EXPECT_EQ(root.redirects, std::vector<std::string>{"/pls/sales/"});
  // A decoded PATH_INFO cannot split the Location header: a path that holds
  // a control byte is refused whole, before any redirect.
  ZhvContext evil;
  EXPECT_EQ(get(evil, "/admin_/%0d%0aSet-Cookie:%20evil=1"), 0);
  EXPECT_TRUE(evil.redirects.empty());
  EXPECT_EQ(evil.status(), "Status: 400 Bad Request");
  EXPECT_EQ(evil.output().find("Set-Cookie"), std::string::npos) << evil.output();
  EXPECT_EQ(db_->logons(), 0);
}

TEST_F(Entry, TheAdministrationPath) {
  ZhvContext host;
  // Nobody is named administrator: the pages are closed, nothing logs on.
  EXPECT_EQ(get(host, "/sales/admin_/nosuch.htm"), 0);
  EXPECT_EQ(db_->logons(), 0) << "administration is closed while no administrator is named";
  EXPECT_EQ(host.status(), "Status: 403 Forbidden");
  EXPECT_EQ(host.output().find("WWW-Authenticate"), std::string::npos);

  write_config(std::string("[GQGATEWAY]\nadministrators = admin\n") +
               (kEntryConfig + strlen("[GQGATEWAY]\n")));
  ZhvContext init_host;
  wwwxfc_FreeContext(templ_);
  templ_ = frontsim::init(&init_host);
  ZhvContext refused;
  EXPECT_EQ(get(refused, "/sales/admin_/gateway.htm"), 0);
  EXPECT_EQ(refused.status(), "Status: 401 Unauthorized");
  EXPECT_EQ(db_->logons(), 0) << "scott is no administrator";
}

TEST_F(Entry, ExecWithoutAuthSelectsAndLogsOn) {
  ZhvContext host;
  host.request("/pls", "/sales/show");
  host.args = {{"a", "direct"}};
  wwwctx *ctx = wwwxcc_CreateContext(templ_, &db_ctx_);
  EXPECT_EQ(wwwxe_Exec1(&host, ctx), 0);
  EXPECT_EQ(wwwxs_Shut(&host, ctx), 0);
  EXPECT_EQ(host.output(), "Content-type: text/html\n\na=direct\n");
}

TEST_F(Entry, AKeptConnectionServesTheSameAccountOnly) {
  ZhvContext first;
  EXPECT_EQ(get(first, "/kept/show"), 1);
  ZhvContext second;
  EXPECT_EQ(get(second, "/kept/show"), 1);
  EXPECT_EQ(db_->logons(), 1);
  EXPECT_EQ(executed_count("dbms_session.reset_package"), 2u);
  EXPECT_TRUE(db_ctx_.loggedon);
  EXPECT_EQ(db_->open_sessions(), 1);

  // Request credentials: the same user with another password logs on again
  // (and fails), it does not inherit the kept session.
  ZhvContext alice;
  alice.user = "alice";
  alice.password = "secret";
  EXPECT_EQ(get(alice, "/webkept/show"), 1);
  EXPECT_EQ(db_->logons(), 2);
  ZhvContext alice_case;
  alice_case.user = "ALICE";
  alice_case.password = "secret";
  EXPECT_EQ(get(alice_case, "/webkept/show"), 1);
  EXPECT_EQ(db_->logons(), 2) << "the user name compares without regard to case";
  ZhvContext intruder;
  intruder.user = "alice";
  intruder.password = "wrong";
  EXPECT_EQ(get(intruder, "/webkept/show"), 0);
  EXPECT_EQ(intruder.status(), "Status: 401 Unauthorized");
  EXPECT_FALSE(db_ctx_.loggedon);

  // The same user and password on another database: a new logon.
  cursorsim::attach("prod", db_.get());
  ZhvContext local;
  EXPECT_EQ(get(local, "/kept/show"), 1);
  int logons = db_->logons();
  ZhvContext remote;
  EXPECT_EQ(get(remote, "/keptremote/show"), 1);
  EXPECT_EQ(db_->logons(), logons + 1);
  ZhvContext remote_again;
  EXPECT_EQ(get(remote_again, "/keptremote/show"), 1);
  EXPECT_EQ(db_->logons(), logons + 1) << "the same account on the same database is reused";
  ZhvContext back;
  EXPECT_EQ(get(back, "/kept/show"), 1);
  EXPECT_EQ(db_->logons(), logons + 2);
}

TEST_F(Entry, OnlyTheExactReuseValueKeepsAConnection) {
  ZhvContext host;
  EXPECT_EQ(get(host, "/lowyes/show"), 1);
  EXPECT_FALSE(db_ctx_.loggedon);
  EXPECT_EQ(db_->open_sessions(), 0);
}

TEST_F(Entry, ALongDatabaseUserIsCutTo31Characters) {
  std::string user(40, 'u');
  db_->add_user(("WEB_" + user).substr(0, 31), "pw");
  ZhvContext host;
  host.user = user;
  host.password = "pw";
  EXPECT_EQ(get(host, "/web/show"), 1);
  EXPECT_EQ(host.output(), "Content-type: text/html\n\na=(none)\n");
}

TEST_F(Entry, DescribeAndRetryChoosesScalarsAndArrays) {
  ZhvContext one;
  EXPECT_EQ(get(one, "/sales/pick", {{"items", "x"}}), 1);
  EXPECT_EQ(one.output(), "Content-Type: text/html\r\n\r\nitem x\n");
  ZhvContext many;
  EXPECT_EQ(get(many, "/sales/pick", {{"items", "x"}, {"ITEMS", "y"}}), 1);
  EXPECT_EQ(many.output(), "Content-Type: text/html\r\n\r\nitem x\nitem y\n");
  ZhvContext twice;
  EXPECT_EQ(get(twice, "/sales/greet", {{"name", "ann"}, {"name", "bob"}}), 1);
  // Two values for an argument that takes one are refused, not cut to the
  // first.
  EXPECT_EQ(twice.output().rfind("Status: 400 Bad Request", 0), 0u) << twice.output();
  EXPECT_NE(twice.output().find("The argument name was sent 2 values"), std::string::npos);
  EXPECT_EQ(twice.output().find("hello ann"), std::string::npos);
  // A form that does not fit the procedure: the error page lists both sides.
  ZhvContext wrong;
  EXPECT_EQ(get(wrong, "/sales/greet", {{"nam", "ann"}}), 1);
  std::string page = wrong.output();
  EXPECT_NE(page.find("ZEL-06550"), std::string::npos);
  EXPECT_NE(page.find("VARIABLES IN FORM NOT IN PROCEDURE: nam\r\n"), std::string::npos);
  EXPECT_NE(page.find("NON-DEFAULT VARIABLES IN PROCEDURE NOT IN FORM: NAME\r\n"),
            std::string::npos);
  ZhvContext unknown;
  EXPECT_EQ(get(unknown, "/sales/nosuchproc"), 1);
  EXPECT_NE(unknown.output().find("ZEL-06564"), std::string::npos);
}

TEST_F(Entry, PagesComeInBatchesOf28Lines) {
  for (int n : {1, 27, 28, 29, 56, 60}) {
    ZhvContext host;
    size_t before = executed_count("begin kly.get_page");
    EXPECT_EQ(get(host, "/sales/lines", {{"n", std::to_string(n)}}), 1);
    EXPECT_EQ(host.output(), "Content-Type: text/html\r\n\r\n" + lines_text(n)) << n;
    EXPECT_EQ(executed_count("begin kly.get_page") - before, static_cast<size_t>(n / 28)) << n;
  }
  ZhvContext empty;
  EXPECT_EQ(get(empty, "/sales/lines", {{"n", "0"}}), 1);
  EXPECT_EQ(empty.output(), "Status: 404 Not FoundContent-Type: text/html\r\n\r\n<page nodatadb.htm>\n");
  for (int width : {255, 256, 600}) {
    ZhvContext host;
    EXPECT_EQ(get(host, "/sales/wide", {{"n", std::to_string(width)}}), 1);
    EXPECT_EQ(host.output(), "Content-Type: text/html\r\n\r\n" + std::string(width, 'w')) << width;
  }
}

TEST_F(Entry, ADocumentDownload) {
  std::string content;
  for (int i = 0; i < 3000; ++i) content += static_cast<char>(i % 251);
  db_->add_document({"F1/data.bin", "application/x-test", 3000, content});
  ZhvContext host;
  EXPECT_EQ(get(host, "/sales/getdoc"), 1);
  EXPECT_EQ(host.output(),
            "Content-type: application/x-test\r\nContent-Disposition: inline; filename=\"data.bin\"\r\n"
            "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: sandbox\r\n\r\n" + content);
}

TEST_F(Entry, NamesFromTheRequestMustBePlainIdentifiers) {
  struct Case {
    std::string path;
    std::vector<std::pair<std::string, std::string>> args;
    const char *message;
  } cases[] = {
      {"/sales/show;drop", {}, "has invalid character ';'"},
      {"/sales/show(1)", {}, "has invalid character '('"},
      {"/sales/a.b.c.d", {}, "has more than three parts"},
      {"/sales/a..b", {}, "has an empty part"},
      {"/sales/show", {{"a=>1);x(b", "1"}}, "has invalid character '='"},
      {"/sales/show", {{"a--", "1"}}, "has invalid character '-'"},
      {"/sales/show", {{"", "v"}}, "Incorrect or empty variable name in form. Variable value is v"},
      {"/sales/show", {{std::string(31, 'n'), "v"}}, "is longer than 30 chars"},
      {"/sales/sh\"ow", {}, "has invalid character '\"'"},
      {"/sales/sh'ow", {}, "has invalid character '''"},
      {"/sales/show x", {}, "has invalid character ' '"},
      {"/sales/show*x", {}, "has invalid character '*'"},
      {"/sales/show||x", {}, "has invalid character '|'"},
      {"/sales/" + std::string(31, 'p') + ".x", {}, "has a part longer than 30 chars"},
      {"/sales/show", {{"a'b", "1"}}, "has invalid character '''"},
      {"/sales/show", {{"a\"b", "1"}}, "has invalid character '\"'"},
      {"/sales/show", {{"a b", "1"}}, "has invalid character ' '"},
      {"/sales/show", {{"a+b", "1"}}, "has invalid character '+'"},
      {"/sales/show", {{"a*b", "1"}}, "has invalid character '*'"},
      {"/sales/show", {{"v.w.x.yz", "1"}}, "has more than three parts"},
  };
  for (const Case &c : cases) {
    ZhvContext host;
    size_t blocks = executed_count("kly.init_cgi_env");
    EXPECT_EQ(get(host, c.path, c.args), 1);
    EXPECT_NE(host.output().find(c.message), std::string::npos) << c.path << host.output();
    EXPECT_EQ(executed_count("kly.init_cgi_env"), blocks) << "nothing reached the database";
  }
  // A value is bound, never written into the block: whatever it holds
  // arrives as it was sent and changes no statement.
  const std::string sneaky = "x'); evil_proc; --\"/* :a__ */";
  ZhvContext value;
  EXPECT_EQ(get(value, "/sales/show", {{"a", sneaky}}), 1);
  EXPECT_EQ(value.output(), "Content-type: text/html\n\na=" + sneaky + "\n");
  EXPECT_EQ(executed_count("evil_proc"), 0u);
}

// The packages the system keeps in the database (the gateway's own, the key
// store's, the database's dbms_ ones, the schema sys) are not found from a
// URL, however the URL spells them: 404 with a short page, before any logon,
// and nothing of theirs runs. A DAD's allowed list lets the ones it names
// through.
TEST_F(Entry, TheSystemsOwnPackagesAreNotFoundFromAUrl) {
  dbsim::install_security_packages(*db_);
  auto rows = [this](const char *table) {
    return column(std::string("SELECT count(*) FROM ") + table).at(0);
  };
  const char *const refused[] = {
      "/sales/vkfadmin.set_subject_priv_key",
      "/sales/vkfadmin.add_attribute",
      "/sales/VKFADMIN.Add_Attribute",
      "/sales/vkf.get_subject_priv_key",
      "/sales/scott.vkfadmin.add_attribute",
      "/sales/vkf%61dmin.add_attribute",
      "/sales/kly/vkfadmin.add_attribute",
      "/sales//vkfadmin.add_attribute",
      "/sales%2Fvkfadmin.add_attribute",
      "/sales/vkfadmin.add_attribute%3Fname=x",
      "/sales/dbms_output.put_line",
      "/sales/DBMS_Sql.open_cursor",
      "/sales/dbms_session.reset_package",
      "/sales/scott.dbms_output.put_line",
      "/sales/sys.dbms_describe.describe_procedure",
      "/sales/SYS.anything",
      "/sales/kly.get_page",
      "/sales/hpz_docload.get_download_file",
      "/sales/hpz_sbddl.create_site_init",
      "/sales/hpz_testdoc.process_download",
      "/sales/debug_cartx.tgt_exec_block",
      "/sales/DEBUG_CARTX.GetDebugSession",
      "/web/vkfadmin.add_attribute",  // before the Basic credentials are even asked for
  };
  for (const char *path : refused) {
    ZhvContext host;
    host.user = "scott";
    host.password = "tiger";
    EXPECT_EQ(get(host, path, {{"owner", "x"}, {"encrypted", "AAAA"}, {"name", "n"}, {"line", "l"}}), 0)
        << path;
    EXPECT_EQ(host.status(), "Status: 404 Not Found") << path;
    EXPECT_NE(host.output().find("cannot be called from a URL of this DAD"), std::string::npos)
        << path << "\n" << host.output();
    EXPECT_EQ(host.output().find("WWW-Authenticate"), std::string::npos) << path;
  }
  EXPECT_EQ(db_->logons(), 0) << "nothing logged on for a refused request";
  EXPECT_TRUE(executed().empty()) << executed().front();
  EXPECT_EQ(rows("dbsim_vkf_attributes"), "0");
  EXPECT_EQ(rows("dbsim_vkf_keys"), "0");

  // Names that only look alike are procedures like any other (the database
  // then finds them or not).
  for (const char *path : {"/sales/myvkf.add_attribute", "/sales/vkfadminx.add", "/sales/dbms.put",
                           "/sales/sysx.show", "/sales/show.sys", "/sales/dbms_"}) {
    ZhvContext host;
    get(host, path);
    EXPECT_EQ(host.output().find("cannot be called from a URL"), std::string::npos) << path;
  }
  EXPECT_GT(db_->logons(), 0);
}

TEST_F(Entry, ADadsAllowedListLetsTheSystemPackagesItNamesThrough) {
  dbsim::install_security_packages(*db_);
  write_config(std::string(kEntryConfig) +
               "[DAD_keystore]\nusername = scott\npassword = tiger\n"
               "allowed_procedures = vkfadmin.add_attribute, dbms_output\n");
  reinit();
  ZhvContext attribute;
  get(attribute, "/keystore/vkfadmin.add_attribute", {{"name", "named"}});
  EXPECT_EQ(attribute.output().find("cannot be called from a URL"), std::string::npos)
      << attribute.output();
  EXPECT_EQ(column("SELECT name FROM dbsim_vkf_attributes"), std::vector<std::string>{"named"});
  ZhvContext line;
  get(line, "/keystore/dbms_output.put_line", {{"line", "x"}});
  EXPECT_EQ(line.output().find("cannot be called from a URL"), std::string::npos) << line.output();
  // What the list does not name stays refused, on that DAD and the others.
  for (const char *path : {"/keystore/vkfadmin.set_subject_priv_key", "/keystore/vkf.get_subject_priv_key",
                           "/sales/vkfadmin.add_attribute", "/keystore/scott.vkfadmin.add_attribute"}) {
    ZhvContext host;
    EXPECT_EQ(get(host, path), 0) << path;
    EXPECT_EQ(host.status(), "Status: 404 Not Found") << path;
  }
}

// A path whose decoded text holds a control byte (a NUL above all, which
// would cut the name short of what was asked for) is refused whole with
// 400, before any logon; so is one that starts or ends a debug session.
TEST_F(Entry, APathWithAControlByteIsRefusedWhole) {
  for (const char *path : {"/sales/show%00", "/sales/show%00x", "/sales/sh%00ow", "/sales/%00show",
                           "/sales/GetDebugSession%00", "/sales/ResetDebugSession%00",
                           "/sales/show%0d%0a", "/sales/show%09", "/sales/show%7f", "/sales/show\x01",
                           "/sal%00es/show", "/sales/admin_/%00gateway.htm", "/sales/show%3F%00"}) {
    ZhvContext host;
    EXPECT_EQ(get(host, path), 0) << path;
    EXPECT_EQ(host.status(), "Status: 400 Bad Request") << path << "\n" << host.output();
    EXPECT_NE(host.output().find("control character"), std::string::npos) << path;
    EXPECT_EQ(host.output().find("DAV_DEBUG"), std::string::npos) << path;
  }
  EXPECT_EQ(db_->logons(), 0);
  EXPECT_TRUE(executed().empty());
}

TEST_F(Entry, RequestsOfAnySizeWorkOrGetAnError) {
  // As many arguments as one call of the server carries, with names of the
  // longest plain form; one more is refused (413) before a statement runs.
  std::vector<dbsim::Parameter> params;
  std::vector<std::pair<std::string, std::string>> args;
  for (int i = 0; i < 992; ++i) {
    std::string name = std::string(25, 'p') + std::to_string(10000 + i);
    params.push_back({name, false, false});
    args.push_back({name, std::to_string(i)});
  }
  db_->add_procedure({"many", params, [](dbsim::Call &c) {
                        c.print("last=" + c.arg(std::string(25, 'p') + "10991"));
                      }});
  ZhvContext many;
  EXPECT_EQ(get(many, "/sales/many", args), 1);
  EXPECT_EQ(many.output(), "Content-Type: text/html\r\n\r\nlast=991\n");
  args.push_back({"one_more", "x"});
  ZhvContext too_many;
  EXPECT_EQ(get(too_many, "/sales/many", args), 1);
  EXPECT_EQ(too_many.output().rfind("Status: 413 Request Entity Too Large", 0), 0u) << too_many.output();
  EXPECT_NE(too_many.output().find("993 arguments of different names"), std::string::npos);
  // A value of 70,000 bytes travels as a scalar.
  db_->add_procedure({"size", {{"v", false, false}}, [](dbsim::Call &c) {
                        c.print("size=" + std::to_string(c.arg("v").size()));
                      }});
  std::string big(70000, 'v');
  ZhvContext large;
  EXPECT_EQ(get(large, "/sales/size", {{"v", big}}), 1);
  EXPECT_EQ(large.output(), "Content-Type: text/html\r\n\r\nsize=70000\n");
  // As an array element it does not fit the 16-bit slot size: refused.
  ZhvContext array;
  EXPECT_EQ(get(array, "/sales/size", {{"v", big}, {"v", "x"}}), 1);
  EXPECT_NE(array.output().find("Value of :v is too long to be bound"), std::string::npos);
  EXPECT_EQ(db_ctx_.rolledback, 1);
  // The array slot size travels in 16 bits: an element of 65,533 bytes
  // (slot 65,535) still binds; one of 65,534 would wrap the slot and is
  // refused before anything is bound.
  ZhvContext fits;
  EXPECT_EQ(get(fits, "/sales/pick", {{"items", std::string(65533, 'i')}, {"items", "x"}}), 1);
  EXPECT_EQ(fits.output(),
            "Content-Type: text/html\r\n\r\nitem " + std::string(65533, 'i') + "\nitem x\n");
  ZhvContext wraps;
  EXPECT_EQ(get(wraps, "/sales/pick", {{"items", std::string(65534, 'i')}}), 1);
  EXPECT_NE(wraps.output().find("Value of :items is too long to be bound"), std::string::npos);
  // Environment entries longer than the line buffer are cut, not copied
  // past it, and only the first 90 of the request's entries are handed on.
  ZhvContext env;
  env.request("/pls", "/sales/env");
  env.env["HTTP_USER_AGENT"] = std::string(5000, 'u');
  for (int i = 0; i < 200; ++i) env.env["HTTP_X_" + std::to_string(i)] = "v";
  EXPECT_EQ(serve(env), 1);
  EXPECT_NE(env.output().find("VXDTK_GATEWAY=Palix"), std::string::npos) << env.output();
  // The cut entry keeps what fits the line: its name, "=" and 2,031 bytes.
  EXPECT_NE(env.output().find("\nHTTP_USER_AGENT=" + std::string(2031, 'u') + "\n"), std::string::npos);
  EXPECT_EQ(env.output().find(std::string(2032, 'u')), std::string::npos);
  // A value's leading "=" signs are not part of it.
  ZhvContext odd;
  odd.request("/pls", "/sales/env");
  odd.env["HTTP_USER_AGENT"] = "==v=w";
  EXPECT_EQ(serve(odd), 1);
  EXPECT_NE(odd.output().find("\nHTTP_USER_AGENT=v=w\n"), std::string::npos) << odd.output();
}

TEST_F(Entry, ACommandSetWithoutItsClosingLineIsPageText) {
  db_->add_procedure({"cmds", {}, [](dbsim::Call &c) {
                        c.print("<ymkcmds>");
                        for (int i = 0; i < 30; ++i) c.print("line " + std::to_string(i));
                        c.print("</ymkcmds>");
                      }});
  ZhvContext host;
  EXPECT_EQ(get(host, "/sales/cmds"), 1);
  EXPECT_EQ(host.output(),
            "Content-Type: text/html\r\n\r\n<ymkcmds>\n" + lines_text(30) + "</ymkcmds>\n");
}

TEST_F(Entry, MultipartFormsRunTheirProcedure) {
  auto multipart = [](ZhvContext &host, const std::string &body) {
    host.env["REQUEST_METHOD"] = "POST";
    host.env["CONTENT_TYPE"] = "multipart/form-data; boundary=----b7";
    host.env["CONTENT_LENGTH"] = std::to_string(body.size());
    host.body = body;
  };
  auto part = [](const std::string &name, const std::string &value) {
    return "------b7\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
  };
  {
    // A scalar; the parsed arguments of the front end are not used.
    ZhvContext host;
    host.request("/pls", "/sales/show");
    host.args = {{"a", "from the query"}};
    multipart(host, part("a", "from the form") + "------b7--\r\n");
    EXPECT_EQ(serve(host), 1);
    EXPECT_EQ(host.output(), "Content-type: text/html\n\na=from the form\n");
  }
  {
    // A repeated name is an array.
    ZhvContext host;
    host.request("/pls", "/sales/pick");
    multipart(host, part("items", "x") + part("items", "y-z") + "------b7--\r\n");
    EXPECT_EQ(serve(host), 1);
    EXPECT_NE(host.output().find("item x\nitem y-z\n"), std::string::npos) << host.output();
  }
  {
    // A file is stored in the document table; the procedure gets the name
    // it was stored under.
    ZhvContext host;
    host.request("/pls", "/sales/show");
    multipart(host,
              "------b7\r\nContent-Disposition: form-data; name=\"a\"; filename=\"x.txt\"\r\n"
              "Content-type: text/plain\r\n\r\ndata\r\n------b7--\r\n");
    EXPECT_EQ(serve(host), 1);
    auto docs = db_->rows("SELECT name, content FROM hpz_document");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0][1], "data");
    EXPECT_EQ(host.output(), "Content-type: text/html\n\na=" + docs[0][0] + "\n");
  }
  {
    // A body that ends early is an error page, never a wait for more.
    ZhvContext host;
    host.request("/pls", "/sales/show");
    multipart(host, part("a", "unfinished"));
    EXPECT_EQ(serve(host), 1);
    EXPECT_NE(host.output().find("Multipart body ended before its closing delimiter"),
              std::string::npos);
  }
}

TEST_F(Entry, TheCgiWayServesTheInitContextItself) {
  ZhvContext host;
  wwwctx *ctx = frontsim::init(&host);
  ASSERT_NE(ctx, nullptr);
  host.request("/pls", "/sales/show");
  host.args = {{"a", "cgi"}};
  EXPECT_EQ(frontsim::serve(&host, ctx, nullptr), 1);
  EXPECT_EQ(host.output(), "Content-type: text/html\n\na=cgi\n");
  EXPECT_EQ(db_->open_sessions(), 0);
}

}  // namespace
