// pagegate on the whole stack: the program's requests go through libmorvex's
// cursor interface, the session and two-task layers to the stand-in
// database server it bequeaths, where the demo site's procedures run over
// the stand-in's SQLite file. Pages around the gateway's batch of 28 lines
// and lines around the 255 bytes of one page slot arrive whole; a logon
// that fails and a procedure that does not exist give the gateway's error
// pages; and what the stand-in ran is read back from its file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "gateway/listener/pagegate_fixture.h"

namespace {

std::string lines_text(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

// One number a query of the stand-in's file gives, read on a connection of
// the test's own; -1 when the query fails.
long long file_number(const std::string &path, const std::string &query) {
  sqlite3 *db = nullptr;
  sqlite3_stmt *st = nullptr;
  long long out = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// One pagegate (and so one stand-in database) for the suite: DAD "demo"
// logs on as the demo site's user, "secure" with the request's Basic
// credentials, "wrongpw" with a password the stand-in refuses, "nowhere"
// through a connect string that names no database.
class PagegateStack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Pagegate("", "[DAD_secure]\nconnmax = 2\n[DAD_wrongpw]\nusername = demo\npassword = wrong\n"
                               "[DAD_nowhere]\nusername = demo\npassword = demo\nconnect_string = nosuchdb\n");
    ASSERT_FALSE(server_->database().empty());
    ASSERT_TRUE(server_->start());
    // The first logon makes the stand-in's file.
    ASSERT_EQ(status_line(get("/demo/home")), "HTTP/1.0 200 OK");
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->stop(), 0) << "pagegate did not end cleanly:\n" << slurp(server_->dir() + "/out.txt");
    delete server_;
    server_ = nullptr;
  }
  static std::string get(const std::string &path) {
    return server_->request("GET " + path + " HTTP/1.0\r\n\r\n");
  }
  // The gateway's page fetches the stand-in ran so far.
  static long long page_fetches() {
    return file_number(server_->database(),
                       "SELECT count(*) FROM dbsim_statements WHERE text LIKE 'begin kly.get_page%'");
  }
  static Pagegate *server_;
};
Pagegate *PagegateStack::server_ = nullptr;

TEST_F(PagegateStack, PagesOfEveryLengthAroundABatchArriveWhole) {
  // The request block brings the first 28 lines; each further page fetch
  // 28 more.
  for (int n : {1, 27, 28, 29, 56, 60}) {
    SCOPED_TRACE(n);
    const long long before = page_fetches();
    ASSERT_GE(before, 0);
    const std::string r = get("/demo/lines?n=" + std::to_string(n));
    EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r;
    EXPECT_EQ(body_of(r), lines_text(n));
    EXPECT_EQ(page_fetches() - before, n / 28);
  }
}

TEST_F(PagegateStack, AnEmptyPageIsTheNoDataPage) {
  const std::string r = get("/demo/lines?n=0");
  EXPECT_EQ(status_line(r).compare(0, 12, "HTTP/1.0 404"), 0) << r;
  EXPECT_EQ(body_of(r).find("line "), std::string::npos) << r;
}

TEST_F(PagegateStack, LinesOfAndPastOneSlotArriveWhole) {
  for (int width : {254, 255, 256, 257, 600}) {
    SCOPED_TRACE(width);
    const std::string r = get("/demo/wide?n=" + std::to_string(width));
    EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r;
    EXPECT_EQ(body_of(r), std::string(static_cast<size_t>(width), 'w'));
  }
}

TEST_F(PagegateStack, ALogonTheServerRefusesGivesTheGatewaysPage) {
  const std::string refused = get("/wrongpw/home");
  EXPECT_EQ(status_line(refused).compare(0, 12, "HTTP/1.0 403"), 0) << refused;
  EXPECT_EQ(refused.find("Morvex demo"), std::string::npos) << refused;
  // Basic credentials the server refuses ask for others.
  const std::string wrong =
      server_->request("GET /secure/home HTTP/1.0\r\nAuthorization: Basic ZGVtbzp3cm9uZw==\r\n\r\n");
  EXPECT_EQ(status_line(wrong).compare(0, 12, "HTTP/1.0 401"), 0) << wrong;
  EXPECT_NE(body_of(wrong).find("<h1>Logon failed</h1>"), std::string::npos) << wrong;
  // A connect string that names no database.
  const std::string nowhere = get("/nowhere/home");
  EXPECT_EQ(status_line(nowhere).compare(0, 12, "HTTP/1.0 503"), 0) << nowhere;
  // The good account still serves.
  EXPECT_EQ(status_line(get("/demo/home")), "HTTP/1.0 200 OK");
}

TEST_F(PagegateStack, AProcedureThatDoesNotExistGivesTheGatewaysPage) {
  const std::string r = get("/demo/nosuchproc");
  EXPECT_NE(status_line(r), "HTTP/1.0 200 OK") << r;
  EXPECT_NE(r.find("ZEL-06564: object NOSUCHPROC does not exist"), std::string::npos) << r;
}

TEST_F(PagegateStack, TheGuestBookIsATableOfTheStandinsFile) {
  const std::string r = server_->request(
      "POST /demo/guestbook HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 24\r\n\r\nname=Stack&message=whole");
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r;
  EXPECT_NE(r.find("<li><b>Stack</b>: whole</li>"), std::string::npos) << r;
  EXPECT_EQ(file_number(server_->database(), "SELECT count(*) FROM demo_guestbook WHERE name = 'Stack'"), 1);
  EXPECT_EQ(file_number(server_->database(), "SELECT count(*) FROM demo_rows"), 999);
}

// The files that pagegate has open in its folder (its logs) stay its own:
// the database servers its logons start inherit none of them.
TEST_F(PagegateStack, TheServersItStartsHoldNoneOfItsFiles) {
  ASSERT_EQ(status_line(get("/demo/home")), "HTTP/1.0 200 OK");
  // The processes holding a file under the server's folder, by pid.
  auto holders = [] {
    std::vector<std::pair<long, std::string>> out;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) return out;
    while (struct dirent *e = readdir(proc)) {
      char *end = nullptr;
      long pid = strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0') continue;
      std::string fds = std::string("/proc/") + e->d_name + "/fd";
      DIR *d = opendir(fds.c_str());
      if (d == nullptr) continue;
      while (struct dirent *f = readdir(d)) {
        char target[4096];
        ssize_t n = readlink((fds + "/" + f->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        std::string t = target;
        if (t.rfind(server_->dir() + "/", 0) == 0 && t.size() > 4 && t.compare(t.size() - 4, 4, ".log") == 0)
          out.push_back({pid, t});
      }
      closedir(d);
    }
    closedir(proc);
    return out;
  };
  bool own = false;
  for (const auto &h : holders()) {
    if (h.first == server_->pid()) own = true;
    else ADD_FAILURE() << "process " << h.first << " holds " << h.second;
  }
  EXPECT_TRUE(own) << "pagegate keeps its log open";
}

// A form of more differently named fields than one call of the server
// carries is refused with 413 and a short page before a statement runs;
// one that just fits reaches the server, whose answer (the procedure takes
// none of them) is the page. The DAD serves on either way.
TEST_F(PagegateStack, AFormOfAThousandFieldsIsRefusedAndTheDadServesOn) {
  auto form = [](int n) {
    std::string body;
    for (int i = 0; i < n; ++i) body += (i ? "&f" : "f") + std::to_string(i) + "=v" + std::to_string(i);
    return body;
  };
  auto post = [](const std::string &body) {
    return server_->request("POST /demo/hello HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  const std::string big = post(form(1000));
  EXPECT_EQ(status_line(big), "HTTP/1.0 413 Request Entity Too Large") << big.substr(0, 400);
  EXPECT_TRUE(contains(body_of(big), "1000 arguments of different names")) << big.substr(0, 400);
  EXPECT_TRUE(contains(body_of(big), "at most 992")) << big.substr(0, 400);
  EXPECT_LT(body_of(big).size(), 400u) << "a short page, no dump of the values";
  EXPECT_EQ(body_of(get("/demo/hello?name=after")), "<html><body>Hello after</body></html>\n");

  const std::string fits = post(form(992));
  EXPECT_EQ(status_line(fits), "HTTP/1.0 400 Bad Request") << fits.substr(0, 400);
  EXPECT_TRUE(contains(fits, "wrong number or types of arguments")) << fits.substr(0, 400);
  EXPECT_FALSE(contains(fits, "not found")) << fits.substr(0, 400);
  EXPECT_EQ(body_of(get("/demo/hello?name=again")), "<html><body>Hello again</body></html>\n");
  // Many values of one name are one argument: within the limit.
  std::string values;
  for (int i = 0; i < 2500; ++i) values += (i ? "&name=" : "name=") + std::to_string(i);
  const std::string one = post(values);
  EXPECT_EQ(status_line(one), "HTTP/1.0 400 Bad Request") << one.substr(0, 400);
  EXPECT_TRUE(contains(one, "was sent 2500 values")) << one.substr(0, 400);
}

// A URL may not call the gateway's own packages or procedures of the
// schema sys (the describe package listed its arguments to anyone): they
// are not found, unless the DAD's allowed list names them.
TEST(PagegateInternal, TheGatewaysOwnPackagesAreNotCallableFromAUrl) {
  Pagegate server("", "[DAD_trusted]\nusername = demo\npassword = demo\n"
                      "allowed_procedures = sys.dbms_describe, kly\n");
  ASSERT_TRUE(server.start());
  const struct {
    const char *path;
    const char *status;
  } cases[] = {
      {"/demo/sys.dbms_describe.describe_procedure?object_name=hello", "HTTP/1.0 404 Not Found"},
      {"/demo/SYS.Dbms_Describe.describe_procedure", "HTTP/1.0 404 Not Found"},
      {"/demo/dbms_describe.describe_procedure", "HTTP/1.0 404 Not Found"},
      {"/demo/kly.get_page", "HTTP/1.0 404 Not Found"},
      {"/demo/demo.kly.get_page", "HTTP/1.0 404 Not Found"},
      {"/demo/debug_cartx.tgt_exec_block", "HTTP/1.0 404 Not Found"},
      {"/demo/sys.anything", "HTTP/1.0 404 Not Found"},
      {"/demo/hello?name=x", "HTTP/1.0 200 OK"},
      {"/demo/syst.hello", "HTTP/1.0 404 Not Found"},  // no such procedure, as before
      // Named by the DAD: the call reaches the server, which finds its
      // arguments missing.
      {"/trusted/sys.dbms_describe.describe_procedure", "HTTP/1.0 400 Bad Request"},
      {"/trusted/dbms_sql.open_cursor", "HTTP/1.0 404 Not Found"},
  };
  for (const auto &c : cases) {
    std::string r = server.request(std::string("GET ") + c.path + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(status_line(r), c.status) << c.path << "\n" << r.substr(0, 500);
    if (strcmp(c.status, "HTTP/1.0 404 Not Found") == 0) {
      EXPECT_FALSE(contains(r, "ARGUMENT_NAME")) << c.path;
    }
  }
  EXPECT_EQ(server.stop(), 0);
}

// The key store's packages and the database's dbms_ ones, which the stand-in
// holds as a database does, are not found from a URL either, however it
// spells them: 404 with a short page, and nothing of theirs runs (no row is
// written). The DAD serves its pages on.
TEST(PagegateInternal, TheKeyStoreAndTheDatabasesPackagesAreNotCallableFromAUrl) {
  Pagegate server;
  ASSERT_TRUE(server.start());
  // The first logon makes the stand-in's file.
  ASSERT_EQ(status_line(server.request("GET /demo/home HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
  const char *const paths[] = {
      "/demo/vkfadmin.set_subject_priv_key?owner=x&encrypted=AAAA",
      "/demo/vkfadmin.add_attribute?name=zz",
      "/demo/VkfAdmin.Add_Attribute?name=zz",
      "/demo/demo.vkfadmin.add_attribute?name=zz",
      "/demo/vkf%61dmin.add_attribute?name=zz",
      "/demo/kly/vkfadmin.add_attribute?name=zz",
      "/demo//vkfadmin.add_attribute?name=zz",
      "/demo%2Fvkfadmin.add_attribute?name=zz",
      "/demo/vkf.get_subject_priv_key",
      "/demo/dbms_output.put_line?line=hi",
      "/demo/DBMS_OUTPUT.PUT_LINE?line=hi",
      "/demo/hpz_testdoc.process_download",
  };
  for (const char *path : paths) {
    std::string r = server.request(std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(status_line(r), "HTTP/1.0 404 Not Found") << path << "\n" << r.substr(0, 500);
    EXPECT_TRUE(contains(body_of(r), "cannot be called from a URL of this DAD")) << path << "\n" << r;
    EXPECT_LT(body_of(r).size(), 400u) << path << ": a short page, no dump of the request";
  }
  for (const char *table : {"dbsim_vkf_attributes", "dbsim_vkf_keys"}) {
    EXPECT_EQ(file_number(server.database(), std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  EXPECT_EQ(file_number(server.database(),
                        "SELECT count(*) FROM dbsim_statements WHERE lower(text) LIKE '%vkf%' "
                        "OR lower(text) LIKE '%put_line%' OR lower(text) LIKE '%hpz_testdoc%'"),
            0);
  EXPECT_EQ(status_line(server.request("GET /demo/home HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
  EXPECT_EQ(server.stop(), 0);
}

// Non-ASCII text reaches the procedure and comes back whole when the site
// names no character set for its connections, or names a language alone:
// they take UTF-8, and the pages say so.
TEST(PagegateLanguage, TextKeepsItsHighBitsWithoutACharacterSetSetting) {
  for (const char *lang : {"", "AMERICAN_AMERICA"}) {
    SCOPED_TRACE(lang);
    Pagegate server;
    server.language(lang);
    ASSERT_TRUE(server.start());
    std::string r = server.request("GET /demo/hello?name=gr%C3%BC%C3%9Fe HTTP/1.0\r\n\r\n");
    EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r;
    EXPECT_EQ(body_of(r), "<html><body>Hello gr\xC3\xBC\xC3\x9F" "e</body></html>\n") << r;
    EXPECT_TRUE(contains(r, "Content-Type: text/html; charset=UTF-8\r\n")) << r;
    EXPECT_EQ(server.stop(), 0);
  }
}

}  // namespace
