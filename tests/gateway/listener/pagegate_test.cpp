// pagegate end to end: the program over the demo site on a loopback port,
// driven by raw sockets and curl.
#include <gtest/gtest.h>
#include <poll.h>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gateway/listener/pagegate_fixture.h"
#include "testbed_paths.h"

namespace {

// Runs pagegate with args and GQ_GATEWAY_CFG set to cfg (unset when null),
// output discarded or appended to the file output, to its end (at most
// 10 s): the exit status, or -1 when it had to be killed.
int run_pagegate(const std::vector<const char *> &args, const char *cfg,
                 const std::string &output = "") {
  pid_t pid = fork();
  if (pid == 0) {
    if (cfg != nullptr) setenv("GQ_GATEWAY_CFG", cfg, 1); else unsetenv("GQ_GATEWAY_CFG");
    int fd = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char *> argv;
    for (const char *a : args) argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    execv(PAGEGATE_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  long end = now_ms() + 10000;
  pid_t r = 0;
  while ((r = waitpid(pid, &status, WNOHANG)) == 0 && now_ms() < end) usleep(10000);
  if (r == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Requests a and b in turn for ms: the longest any took; *served gets how
// many were answered 200 (a request answered otherwise fails the test).
long slowest_while_serving(const Pagegate &server, long ms, const char *a, const char *b, int *served) {
  long slowest = 0;
  *served = 0;
  for (long end = now_ms() + ms; now_ms() < end;) {
    const char *path = *served % 2 == 0 ? a : b;
    long start = now_ms();
    std::string r = server.request(std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
    slowest = std::max(slowest, now_ms() - start);
    if (status_line(r) != "HTTP/1.0 200 OK") {
      ADD_FAILURE() << path << "\n" << r.substr(0, 300);
      break;
    }
    ++*served;
  }
  return slowest;
}

// What a socket receives until the peer closes (each wait bounded by the
// fixture's receive time-out).
std::string read_to_end(int s) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++n;
  return n;
}

// One server for the tests that only send requests. It logs at EDebug, so
// that every line the listener could log is written.
class PagegateServe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Pagegate("LoggingLevel = EDebug\nReadTimeout = 1\nMaxBodySize = 4\n",
                           "[DAD_secure]\nconnmax = 2\n");
    ASSERT_TRUE(server_->start());
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->stop(), 0) << "pagegate did not end cleanly:\n" << slurp(server_->dir() + "/out.txt");
    delete server_;
    server_ = nullptr;
  }
  static Pagegate *server_;
};
Pagegate *PagegateServe::server_ = nullptr;

TEST_F(PagegateServe, StaticFileOverHttp10) {
  std::string r = server_->request("GET /static/about.html HTTP/1.0\r\n\r\n");
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK");
  std::string want = server_->file("static/about.html");
  EXPECT_TRUE(contains(r, "Content-Length: " + std::to_string(want.size()) + "\r\n")) << r;
  EXPECT_TRUE(contains(r, "Content-Type: text/html\r\n"));
  EXPECT_TRUE(contains(r, "Server: pagegate/2.0\r\n"));
  EXPECT_TRUE(contains(r, "Expires: "));
  EXPECT_EQ(body_of(r), want);
  std::string css = server_->request("GET /static/style.css HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(contains(css, "Content-Type: text/css\r\n")) << css;
}

TEST_F(PagegateServe, HeadSendsTheHeadOnly) {
  std::string r = server_->request("HEAD /static/about.html HTTP/1.0\r\n\r\n");
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK");
  EXPECT_TRUE(contains(r, "Content-Length: " + std::to_string(server_->file("static/about.html").size())));
  EXPECT_EQ(body_of(r), "");
}

TEST_F(PagegateServe, VersionlessRequestGetsTheBodyOnly) {
  std::string r = server_->request("GET /static/about.html\r\n");
  EXPECT_EQ(r.compare(0, 15, "Content-Length:"), 0) << r;
  EXPECT_FALSE(contains(r, "HTTP/1.0"));
  EXPECT_TRUE(contains(r, "<h1>A static file</h1>"));
}

TEST_F(PagegateServe, ProcedurePage) {
  std::string r = server_->request("GET /demo/home HTTP/1.0\r\nCookie: flavour=plain\r\n\r\n");
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK");
  EXPECT_TRUE(contains(r, "Content-type: text/html; charset=UTF-8\n")) << r;
  EXPECT_TRUE(contains(body_of(r), "served by pagegate"));
  EXPECT_TRUE(contains(body_of(r), "Remote address: 127.0.0.1"));
  std::string rows = server_->request("GET /demo/rows?n=3 HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(contains(rows, "<td>product 3</td>"));
  EXPECT_FALSE(contains(rows, "product 4"));
}

TEST_F(PagegateServe, SplitAndSlowHeaders) {
  std::string r = server_->request(
      {"GET /demo/ro", "ws?n=2 HTTP/1.0\r\nUser-", "Agent: slow\r", "\n\r", "\n"}, 60);
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r;
  EXPECT_TRUE(contains(r, "<td>product 2</td>"));
}

TEST_F(PagegateServe, PostBodyPostsBack) {
  std::string body = "name=Ann&message=hello+%3Cworld%3E";
  std::string r = server_->request(
      {"POST /demo/guestbook HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n",
       body.substr(0, 10), body.substr(10)},
      40);
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r;
  EXPECT_TRUE(contains(r, "<li><b>Ann</b>: hello &lt;world&gt;</li>")) << r;
  // The signature is a committed row of the guest book table: a later
  // request, on whatever connection, reads it back.
  std::string later = server_->request("GET /demo/guestbook HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(contains(later, "<li><b>Ann</b>: hello &lt;world&gt;</li>")) << later;
}

// Text in several scripts, sent as a browser sends a form of a UTF-8 page
// (percent-encoded UTF-8), is stored and shown as the same characters, in
// a page that says it is UTF-8, with no character references.
TEST_F(PagegateServe, TextInSeveralScriptsReadsBackAsSent) {
  const std::string text =
      "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xc5\x81\xc3\xb3\x64\xc5\xba \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 "
      "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xf0\x9f\x98\x80";
  std::string encoded;
  for (unsigned char ch : text) {
    char hex[4];
    snprintf(hex, sizeof hex, "%%%02X", ch);
    encoded += ch == ' ' ? std::string("+") : ch < 0x80 ? std::string(1, static_cast<char>(ch)) : std::string(hex);
  }
  std::string body = "name=Scripts&message=" + encoded;
  std::string r = server_->request("POST /demo/guestbook HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r.substr(0, 300);
  EXPECT_TRUE(contains(r, "Content-type: text/html; charset=UTF-8\n")) << r.substr(0, 300);
  EXPECT_TRUE(contains(r, "<li><b>Scripts</b>: " + text + "</li>")) << r;
  EXPECT_FALSE(contains(r, "&#")) << r;
}

TEST_F(PagegateServe, ErrorPageOfAFailingProcedure) {
  std::string r = server_->request("GET /demo/fail HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(contains(r, "the demo procedure failed on purpose")) << r;
  std::string missing = server_->request("GET /static/none.html HTTP/1.0\r\n\r\n");
  EXPECT_EQ(status_line(missing).compare(0, 12, "HTTP/1.0 404"), 0) << missing;
}

TEST_F(PagegateServe, HomePageRedirect) {
  std::string r = server_->request("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(status_line(r), "HTTP/1.0 302 Found");
  EXPECT_TRUE(contains(r, "Location: http://127.0.0.1:" + std::to_string(server_->port()) + "/demo/home\r\n"));
}

TEST_F(PagegateServe, BasicCredentials) {
  // DAD "secure" has no user of its own: the request's Basic credentials log on.
  std::string none = server_->request("GET /secure/home HTTP/1.0\r\n\r\n");
  EXPECT_EQ(status_line(none).compare(0, 12, "HTTP/1.0 401"), 0) << none;
  EXPECT_TRUE(contains(none, "WWW-Authenticate: Basic")) << none;
  std::string good =
      server_->request("GET /secure/home HTTP/1.0\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n\r\n");
  EXPECT_EQ(status_line(good), "HTTP/1.0 200 OK") << good;
  std::string bad =
      server_->request("GET /secure/home HTTP/1.0\r\nAuthorization: Basic ZGVtbzp3cm9uZw==\r\n\r\n");
  EXPECT_NE(status_line(bad), "HTTP/1.0 200 OK") << bad;
}

TEST_F(PagegateServe, Curl) {
  if (system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl is not installed";
  std::string out = server_->dir() + "/curl.txt";
  std::string base = "http://127.0.0.1:" + std::to_string(server_->port());
  std::string cmd = "curl -s -S --max-time 10 -o " + out + " -w '%{http_code}' " + base +
                    "/static/about.html > " + out + ".code";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(server_->file("curl.txt"), server_->file("static/about.html"));
  EXPECT_EQ(server_->file("curl.txt.code"), "200");
  cmd = "curl -s -S --max-time 10 -u demo:demo -b 'a=1' -d 'name=Cy&message=curl' -o " + out + " " +
        base + "/secure/guestbook";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_TRUE(contains(server_->file("curl.txt"), "<b>Cy</b>: curl"));
}

// Static paths cannot leave the mapped directory, however they are spelled.
TEST_F(PagegateServe, PathsStayInsideTheirMapping) {
  std::ofstream(server_->dir() + "/secret.txt") << "TOPSECRET";
  ASSERT_EQ(symlink((server_->dir()).c_str(), (server_->dir() + "/static/up").c_str()), 0);
  const char *paths[] = {"/static/../secret.txt", "/static/%2e%2e/secret.txt",
                         "/static/%2E%2E%2Fsecret.txt", "/static/..%2f..%2fsecret.txt",
                         "/static/up/secret.txt", "/static/up/admin/gw.app",
                         "/static//etc/passwd", "/static/%00../secret.txt",
                         "/static/../admin/gw.app"};
  for (const char *p : paths) {
    std::string r = server_->request(std::string("GET ") + p + " HTTP/1.0\r\n\r\n");
    EXPECT_FALSE(contains(r, "TOPSECRET")) << p;
    EXPECT_FALSE(contains(r, "[DAD_demo]")) << p;
    EXPECT_FALSE(contains(r, "root:")) << p;
    EXPECT_NE(status_line(r), "HTTP/1.0 200 OK") << p << "\n" << r;
  }
}

// A static path whose decoded text holds a NUL or another control byte is
// no file's: refused whole with 400, never cut to the file in front of it.
TEST_F(PagegateServe, AStaticPathWithAControlByteIsRefused) {
  for (const char *p : {"/static/style.css%00.txt", "/static/about.html%00", "/static/%00x",
                        "/static/about%0a.html", "/static/about.html%7f", "/stat%00ic/about.html"}) {
    std::string r = server_->request(std::string("GET ") + p + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(status_line(r), "HTTP/1.0 400 Bad Request") << p << "\n" << r.substr(0, 300);
    EXPECT_TRUE(contains(body_of(r), "control character")) << p;
  }
  EXPECT_EQ(status_line(server_->request("GET /static/style.css HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
}

// A bad or too large Content-Length is refused before the body is read.
TEST_F(PagegateServe, BodyLengthIsChecked) {
  const struct {
    const char *length;
    const char *status;
  } cases[] = {{"-1", "HTTP/1.0 400"},  {"abc", "HTTP/1.0 400"}, {"12x", "HTTP/1.0 400"},
               {"", "HTTP/1.0 400"},    {"4097", "HTTP/1.0 413"},
               {"99999999999999999999999", "HTTP/1.0 413"}};
  for (const auto &c : cases) {
    long start = now_ms();
    std::string r = server_->request(std::string("POST /demo/guestbook HTTP/1.0\r\nContent-Length: ") +
                                     c.length + "\r\n\r\nname=x");
    EXPECT_EQ(status_line(r).compare(0, 12, c.status), 0) << c.length << "\n" << r;
    EXPECT_LT(now_ms() - start, 3000) << c.length;
    // The refusal says the limit (the fixture's MaxBodySize), not only that
    // there is one.
    if (strcmp(c.status, "HTTP/1.0 413") == 0) {
      EXPECT_TRUE(contains(body_of(r), "at most 4096 bytes")) << r;
      EXPECT_TRUE(contains(body_of(r), std::string("body of ") + c.length + " bytes") ||
                  strlen(c.length) > 18)
          << r;
    }
  }
  std::string ok = server_->request("POST /demo/guestbook HTTP/1.0\r\nContent-Length: 7\r\n\r\nname=ab");
  EXPECT_EQ(status_line(ok), "HTTP/1.0 200 OK");
}

// Credentials and form bodies never reach the logs in the clear; the access
// records are written.
TEST_F(PagegateServe, LogsHoldNoSecrets) {
  server_->request(
      "GET /secure/home HTTP/1.0\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n\r\n");
  server_->request("POST /demo/guestbook HTTP/1.0\r\nContent-Length: 29\r\n\r\nname=s3cr3t&message=pw4everx");
  server_->request("GET /static/about.html HTTP/1.0\r\n\r\n");
  // The listener writes its records after the answer: wait for them (bounded).
  std::string logs;
  for (long end = now_ms() + 5000; now_ms() < end; usleep(20000)) {
    logs = server_->logs();
    if (contains(logs, "\"GET /static/about.html HTTP/1.0\" 200") && contains(logs, "POST /demo/guestbook"))
      break;
  }
  EXPECT_TRUE(contains(logs, "[request] 127.0.0.1 - - [")) << logs;
  EXPECT_TRUE(contains(logs, "[request] 127.0.0.1 - demo [")) << logs;
  EXPECT_TRUE(contains(logs, "\"GET /static/about.html HTTP/1.0\" 200"));
  EXPECT_TRUE(contains(logs, "[request end]"));
  EXPECT_FALSE(contains(logs, "ZGVtbzpkZW1v"));
  EXPECT_FALSE(contains(logs, "s3cr3t"));
  EXPECT_FALSE(contains(logs, "pw4everx"));
}

// Clients that send nothing hold a dispatcher only until the read time-out;
// the others are served meanwhile.
TEST_F(PagegateServe, IdleClientsDoNotStallTheListener) {
  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) idle.push_back(server_->connect_socket());
  long start = now_ms();
  std::string r = server_->request("GET /static/about.html HTTP/1.0\r\n\r\n");
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK");
  EXPECT_LT(now_ms() - start, 4000);
  for (int s : idle) {
    char c;
    EXPECT_LE(recv(s, &c, 1, 0), 0);  // closed by the server within the time-out
    close(s);
  }
}

TEST_F(PagegateServe, ConcurrentClients) {
  std::atomic<int> ok{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&ok, t] {
      for (int i = 0; i < 10; ++i) {
        std::string path = (i + t) % 2 == 0 ? "/static/about.html" : "/demo/rows?n=5";
        std::string r = server_->request("GET " + path + " HTTP/1.0\r\n\r\n");
        if (status_line(r) == "HTTP/1.0 200 OK")
          ++ok;
        else
          ADD_FAILURE() << path << "\n" << r;
      }
    });
  }
  for (auto &c : clients) c.join();
  EXPECT_EQ(ok.load(), 80);
}

// After clients that came one at a time (the listener then takes one
// connection a round), a burst of connections made at once is served whole.
TEST_F(PagegateServe, ABurstAfterSingleClientsIsServedWhole) {
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(status_line(server_->request("GET /static/about.html HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK") << i;
  }
  for (int round = 0; round < 3; ++round) {
    std::vector<int> socks;
    for (int i = 0; i < 40; ++i) {
      int fd = server_->connect_socket();
      ASSERT_GE(fd, 0);
      socks.push_back(fd);
    }
    const std::string text = "GET /static/about.html HTTP/1.0\r\n\r\n";
    for (int fd : socks) ASSERT_EQ(send(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    int ok = 0;
    for (int fd : socks) {
      if (status_line(read_answer(fd, 10)) == "HTTP/1.0 200 OK") ++ok;
    }
    EXPECT_EQ(ok, 40) << round;
    // One at a time again between the bursts.
    for (int i = 0; i < 20; ++i) server_->request("GET /static/about.html HTTP/1.0\r\n\r\n");
  }
}

// Answers tell the truth: a failed request's status says what happened,
// HEAD gets the head only, and a method that is not served gets 405 with
// the methods that are.
TEST_F(PagegateServe, StatusesTellWhatHappened) {
  const struct {
    const char *request;
    const char *status;
    const char *allow;  // the Allow line, when one is wanted
  } cases[] = {
      {"GET /demo/fail HTTP/1.0\r\n\r\n", "HTTP/1.0 500 Internal Server Error", nullptr},
      {"GET /demo/nosuch HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", nullptr},
      {"GET /demo/rows?n=2&utm_source=x HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request", nullptr},
      {"GET /demo/getfile?name=nothing HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", nullptr},
      {"GET /static/none.html HTTP/1.0\r\n\r\n", "HTTP/1.0 404", nullptr},
      {"GET /demo/home HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", "Allow: GET, HEAD, POST\r\n"},
      {"GET /static/about.html HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", "Allow: GET, HEAD\r\n"},
      {"PUT /demo/home HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed",
       "Allow: GET, HEAD, POST\r\n"},
      {"DELETE /demo/home HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed", "Allow: GET, HEAD, POST\r\n"},
      {"TRACE /demo/home HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed", "Allow: GET, HEAD, POST\r\n"},
      {"POST /static/about.html HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed",
       "Allow: GET, HEAD\r\n"},
  };
  for (const auto &c : cases) {
    std::string r = server_->request(c.request);
    EXPECT_EQ(status_line(r).compare(0, strlen(c.status), c.status), 0) << c.request << r.substr(0, 300);
    if (c.allow != nullptr) {
      EXPECT_TRUE(contains(r, c.allow)) << c.request << r.substr(0, 300);
    }
  }
  // The plain-text error and its dump stay.
  std::string fail = server_->request("GET /demo/fail HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(contains(fail, "the demo procedure failed on purpose")) << fail;
  // A method that is not served never runs the procedure: the guest book
  // keeps no entry from a PUT.
  server_->request("PUT /demo/guestbook?name=Put&message=x HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
  EXPECT_FALSE(contains(server_->request("GET /demo/guestbook HTTP/1.0\r\n\r\n"), "<b>Put</b>"));
  // HEAD: the page's head, no body.
  std::string head = server_->request("HEAD /demo/home HTTP/1.0\r\n\r\n");
  EXPECT_EQ(status_line(head), "HTTP/1.0 200 OK");
  EXPECT_TRUE(contains(head, "Content-type: text/html")) << head;
  EXPECT_FALSE(contains(head, "Morvex demo")) << head;
}

// Idle clients and clients that send a header byte a second wait in the
// accept thread, not in a dispatcher: static files and pages are served
// without delay meanwhile; the slow clients stay open until their request
// head's deadline, and are then dropped and logged.
TEST(PagegateSlowClients, IdleAndTricklingClientsDoNotDelayOthers) {
  Pagegate server("LoggingLevel = Standard\nReadTimeout = 6\n");
  ASSERT_TRUE(server.start());
  // The first page logs on (the stand-in starts and makes its database):
  // not what is timed here.
  ASSERT_EQ(status_line(server.request("GET /demo/rows?n=3 HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
  std::vector<int> idle, trickle;
  for (int i = 0; i < 64; ++i) {
    idle.push_back(server.connect_socket());
    trickle.push_back(server.connect_socket());
    ASSERT_GE(idle.back(), 0);
    ASSERT_GE(trickle.back(), 0);
  }
  const std::string head = "GET /static/about.html HTTP/1.0\r\nUser-Agent: slow\r\n\r\n";
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (size_t at = 0; at < head.size() && !done.load(); ++at) {
      for (int s : trickle) send(s, &head[at], 1, MSG_NOSIGNAL);
      for (int i = 0; i < 10 && !done.load(); ++i) usleep(100000);
    }
  });
  int served = 0;
  long slowest = slowest_while_serving(server, 3000, "/static/about.html", "/demo/rows?n=3", &served);
  // Before, a request waited for the read time-out (6 s) behind them.
  EXPECT_LT(slowest, 3000) << "a request waited behind the slow clients";
  EXPECT_GE(served, 3);
  // The slow clients are still connected: nothing to read, no end of file.
  auto still_open = [](int s) {
    char c;
    return recv(s, &c, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  };
  int open_idle = 0, open_trickle = 0;
  for (int i = 0; i < 64; ++i) {
    open_idle += still_open(idle[i]);
    open_trickle += still_open(trickle[i]);
  }
  EXPECT_EQ(open_idle, 64);
  EXPECT_EQ(open_trickle, 64);
  // At the deadline every one of them is closed, unanswered.
  for (int s : idle) {
    char c;
    EXPECT_EQ(recv(s, &c, 1, 0), 0);  // the fixture's receive time-out bounds the wait
  }
  done = true;
  sender.join();
  for (int s : trickle) {
    EXPECT_EQ(read_to_end(s), "");
    close(s);
  }
  for (int s : idle) close(s);
  ASSERT_TRUE(server.terminate());
  std::string listener = server.file("log/" + std::to_string(server.port()) + "_listener.log");
  EXPECT_EQ(count_of(listener, "dropped: its request head did not arrive within 6 s"), 128u)
      << listener.substr(0, 2000);
}

// Clients that send a form's head and then stall its body, or send the body
// a byte at a time, hold no SQL thread meanwhile (the demo's DAD has four):
// pages are served while every slow body is still being waited for; a
// trickled body, once whole, is run; a stalled one is dropped after the
// read time-out of silence, unanswered. Nothing is timed: a page that
// waited behind the slow bodies would come only once the read time-out had
// dropped the stalled ones, and each page is checked to come before that.
TEST(PagegateSlowClients, StalledAndTrickledBodiesDoNotDelayPages) {
  Pagegate server("LoggingLevel = Standard\nReadTimeout = 10\n");
  ASSERT_TRUE(server.start());
  // The first page logs on: the stand-in server starts and makes its
  // database, which on a loaded machine alone takes seconds. That is not
  // what is timed here, so it happens before the slow clients come; the
  // pages timed below find their SQL thread logged on, as they would
  // without the slow clients.
  ASSERT_EQ(status_line(server.request("GET /demo/rows?n=3 HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
  const std::string body = "name=Slow&message=trickled";
  const std::string head = "POST /demo/guestbook HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::vector<int> stalled, trickle;
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(server.connect_socket());
    trickle.push_back(server.connect_socket());
    ASSERT_GE(stalled.back(), 0);
    ASSERT_GE(trickle.back(), 0);
    std::string first = head + body.substr(0, 5);
    ASSERT_EQ(send(stalled.back(), first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(send(trickle.back(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  }
  // A body byte every 150 ms: each pause is far within the read time-out,
  // the whole body takes about 4 s.
  auto still_open = [](int s) {
    char c;
    return recv(s, &c, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  };
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (size_t at = 0; at < body.size() && !done.load(); ++at) {
      for (int s : trickle) send(s, &body[at], 1, MSG_NOSIGNAL);
      usleep(150000);
    }
  });
  // Before, the pages waited behind the slow bodies for the read time-out.
  for (int page = 0; page < 4; ++page) {
    const char *path = page % 2 == 0 ? "/demo/rows?n=3" : "/demo/home";
    const std::string r = server.request(std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << path << "\n" << r.substr(0, 300);
    int open_stalled = 0;
    for (int s : stalled) open_stalled += still_open(s);
    EXPECT_EQ(open_stalled, 8) << "page " << page << " waited behind the slow bodies";
  }
  sender.join();
  done = true;
  for (int s : trickle) {
    std::string r = read_to_end(s);
    EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r.substr(0, 300);
    EXPECT_TRUE(contains(r, "<li><b>Slow</b>: trickled</li>")) << r.substr(0, 300);
    close(s);
  }
  for (int s : stalled) {
    // Closed unanswered once the read time-out has passed; the wait for it
    // is bounded only against a hang.
    struct pollfd p = {s, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 120000), 1);
    char c;
    EXPECT_EQ(recv(s, &c, 1, MSG_DONTWAIT), 0);
    close(s);
  }
  ASSERT_TRUE(server.terminate());
  std::string listener = server.file("log/" + std::to_string(server.port()) + "_listener.log");
  // Each stalled body is dropped by the read time-out, or, where a loaded
  // machine looks at it only later, by the body's total deadline.
  EXPECT_EQ(count_of(listener, "dropped: its request body stalled for 10 s") +
                count_of(listener, "dropped: its request body did not arrive in the time its length allows"),
            8u)
      << listener.substr(0, 2000);
}

// A large file (sparse: no disk) in the server's static folder, and a
// connection that asks for it and reads nothing, which keeps the file
// thread that serves it sending: -1 when it could not be set up.
int stuck_on_big_file(Pagegate &server) {
  int fd = open((server.dir() + "/static/big.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  bool sized = ftruncate(fd, 64 << 20) == 0;
  close(fd);
  if (!sized) return -1;
  int stuck = socket(AF_INET, SOCK_STREAM, 0);
  if (stuck < 0) return -1;
  int small = 4096;
  setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string big = "GET /static/big.txt HTTP/1.0\r\n\r\n";
  if (connect(stuck, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      send(stuck, big.data(), big.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(big.size())) {
    close(stuck);
    return -1;
  }
  usleep(500000);  // the file thread fills the socket buffers and waits
  return stuck;
}

// A static request that waits for the only file thread sits in the requeue
// list; an idle SQL thread (left by a page request) cannot serve it, so it
// must not send the dispatchers round: the listener stays idle meanwhile,
// and the request is served once the file thread is free.
TEST(PagegateRequeue, AnIdleWorkerOfAnotherKindDoesNotSpinTheDispatchers) {
  Pagegate server("MaxFileThreads = 1\nReadTimeout = 8\n");
  ASSERT_TRUE(server.start());
  ASSERT_EQ(status_line(server.request("GET /demo/home HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
  int stuck = stuck_on_big_file(server);
  ASSERT_GE(stuck, 0);

  // Dispatchers passing the waiting node between them burn a core or more:
  // over 1.5 s that is 150 ticks and up; an idle listener uses next to none.
  // Then the stuck client goes, the file thread is free and the waiting
  // request is served.
  long used = 0;
  std::string answer = request_behind(server, "GET /static/about.html HTTP/1.0\r\n\r\n", stuck, &used);
  EXPECT_LT(used, 40 * sysconf(_SC_CLK_TCK) / 100) << "ticks used while one request waited";
  EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK") << answer.substr(0, 300);
  EXPECT_EQ(server.stop(), 0);
}

// Static requests that wait for the only file thread are taken by that
// thread itself as it finishes the one before: no dispatcher is woken to hand them over, which would cost two thread
// switches per request. Each is answered in full.
TEST(PagegateRequeue, AFileThreadTakesTheWaitingStaticRequestsItself) {
  Pagegate server("MaxFileThreads = 1\nReadTimeout = 8\nLoggingLevel = EDebug\n");
  ASSERT_TRUE(server.start());
  std::string about = server.request("GET /static/about.html HTTP/1.0\r\n\r\n");
  ASSERT_EQ(status_line(about), "HTTP/1.0 200 OK");
  int stuck = stuck_on_big_file(server);
  ASSERT_GE(stuck, 0);
  std::vector<int> waiting;
  const std::string text = "GET /static/about.html HTTP/1.0\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    int s = server.connect_socket();
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    waiting.push_back(s);
  }
  usleep(300000);  // all three dispatched, found the file thread busy, requeued
  close(stuck);
  for (int s : waiting) {
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
    close(s);
    EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK") << answer.substr(0, 300);
    EXPECT_EQ(body_of(answer), body_of(about));
  }
  EXPECT_EQ(server.stop(), 0);
  std::string log = server.file("log/" + std::to_string(server.port()) + "_file.log");
  for (int id = 3; id <= 5; ++id)
    EXPECT_EQ(count_of(log, "File thread 0 took Request " + std::to_string(id) + " from"), 1u) << id << "\n"
                                                                                              << log.substr(0, 3000);
}

// Pages that wait for their DAD's only SQL thread are taken by that thread
// itself as it finishes the request before: no dispatcher is woken to hand
// them over, which would cost two thread switches per page. The thread is
// held by a form body over the accept thread's pre-read, whose rest it reads
// itself; each page is answered in full, in the order the pages came.
TEST(PagegateRequeue, AnSqlThreadTakesTheWaitingPagesOfItsDadItself) {
  Pagegate server("ReadTimeout = 8\nLoggingLevel = EDebug\n");
  const std::string app = server.dir() + "/admin/gw.app";
  std::string config = slurp(app);
  const size_t at = config.find("connmax = 4");
  ASSERT_NE(at, std::string::npos);
  spit(app, config.replace(at, 11, "connmax = 1"));
  ASSERT_TRUE(server.start());
  ASSERT_EQ(status_line(server.request("GET /demo/lines?n=1 HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");

  const std::string body = "name=" + std::string(70000, 'b');
  const std::string head = "POST /demo/hello HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  int holder = server.connect_socket();
  ASSERT_GE(holder, 0);
  const std::string first = head + body.substr(0, 68000);
  ASSERT_EQ(send(holder, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
  usleep(300000);  // queued after the pre-read: the SQL thread waits for the rest
  std::vector<int> waiting;
  for (int n = 2; n <= 4; ++n) {
    const std::string text = "GET /demo/lines?n=" + std::to_string(n) + " HTTP/1.0\r\n\r\n";
    int s = server.connect_socket();
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    waiting.push_back(s);
    usleep(50000);  // accepted one after the other: requests 3, 4 and 5
  }
  usleep(300000);  // all three dispatched, found the SQL thread busy, requeued
  const std::string rest = body.substr(68000);
  ASSERT_EQ(send(holder, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
  const std::string held = read_to_end(holder);
  close(holder);
  EXPECT_EQ(status_line(held), "HTTP/1.0 200 OK") << held.substr(0, 300);
  EXPECT_TRUE(contains(held, "Hello " + std::string(70000, 'b'))) << held.size();
  for (size_t i = 0; i < waiting.size(); ++i) {
    const std::string answer = read_to_end(waiting[i]);
    close(waiting[i]);
    EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK") << answer.substr(0, 300);
    const int lines = static_cast<int>(i) + 2;
    EXPECT_TRUE(contains(answer, "line " + std::to_string(lines - 1) + "\n")) << answer;
    EXPECT_FALSE(contains(answer, "line " + std::to_string(lines) + "\n")) << answer;
  }
  EXPECT_EQ(server.stop(), 0);
  const std::string log = server.file("log/" + std::to_string(server.port()) + "_dad_demo.log");
  for (int id = 3; id <= 5; ++id)
    EXPECT_EQ(count_of(log, "Sql thread 0 took Request " + std::to_string(id) + " from"), 1u) << id << "\n"
                                                                                              << log.substr(0, 3000);
  const std::string dispatchers = server.logs();
  for (int id = 3; id <= 5; ++id)
    EXPECT_EQ(count_of(dispatchers, "Found SQL thread 0 for Request " + std::to_string(id) + " "), 0u) << id;
}

// A request line or a head over the limits is answered with its status and
// never run: nothing of a cut request reaches a procedure.
TEST_F(PagegateServe, OverlongRequestsAreRefused) {
  const struct {
    std::string request;
    const char *status;
  } cases[] = {
      {"GET /demo/rows?n=1&" + std::string(5000, 'a') + "=1 HTTP/1.0\r\n\r\n", "HTTP/1.0 414"},
      {"GET /demo/rows?n=1&" + std::string(9000, 'a') + "=1 HTTP/1.0\r\n\r\n", "HTTP/1.0 414"},
      {"GET /demo/rows?n=1&" + std::string(4070, 'a') + "=1 HTTP/1.0\r\n\r\n", "HTTP/1.0 414"},
      // Within the limits, but an argument no procedure takes: refused, not cut.
      {"GET /demo/rows?n=2&x" + std::string(4040, 'a') + "= HTTP/1.0\r\n\r\n", "HTTP/1.0 400"},
      {"GET /demo/rows?n=1 HTTP/1.0\r\nX-Big: " + std::string(5000, 'b') + "\r\n\r\n", "HTTP/1.0 431"},
      {"GET /demo/rows?n=1 HTTP/1.0\r\n" + [] {
         std::string h;
         for (int i = 0; i < 20; ++i) h += "X-H" + std::to_string(i) + ": " + std::string(1000, 'c') + "\r\n";
         return h;
       }() + "\r\n",
       "HTTP/1.0 431"},
  };
  for (const auto &c : cases) {
    std::string r = server_->request(c.request);
    EXPECT_EQ(status_line(r).compare(0, 12, c.status), 0) << c.request.size() << "\n" << r.substr(0, 300);
    EXPECT_FALSE(contains(r, "<td>product")) << c.request.size();
    // The refusal page names the limit that was crossed.
    if (strcmp(c.status, "HTTP/1.0 400") != 0) {
      EXPECT_TRUE(contains(body_of(r), "at most 4095 bytes")) << r.substr(0, 600);
    }
  }
  // Just within the limit the request runs.
  std::string fits = "GET /demo/rows?n=2 HTTP/1.0\r\nX-Fits: " + std::string(4000, 'f') + "\r\n\r\n";
  std::string r = server_->request(fits);
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r.substr(0, 300);
}

TEST(PagegateLife, StopsOnSigtermAndLeavesNoProcess) {
  Pagegate server;
  ASSERT_TRUE(server.start());
  pid_t pid = server.pid();
  EXPECT_EQ(status_line(server.request("GET /demo/home HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
  std::string pidfile = server.dir() + "/admin/" + std::to_string(server.port()) + "_pids.dav";
  EXPECT_EQ(slurp(pidfile), std::to_string(pid) + "\n");
  ASSERT_TRUE(server.terminate());
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_LT(server.connect_socket(), 0);
  EXPECT_NE(access(pidfile.c_str(), F_OK), 0) << "a clean stop removes its pid file";
}

// A stop takes only its own line out of a pid file that names others too.
TEST(PagegateLife, AStopKeepsTheOtherListenersInThePidFile) {
  Pagegate server;
  ASSERT_TRUE(server.start());
  std::string pidfile = server.dir() + "/admin/" + std::to_string(server.port()) + "_pids.dav";
  std::ofstream(pidfile, std::ios::app) << "999999\n";
  ASSERT_TRUE(server.terminate());
  EXPECT_EQ(slurp(pidfile), "999999\n");
}

TEST(PagegateLife, StopCommandEndsTheListener) {
  Pagegate server;
  ASSERT_TRUE(server.start());
  std::string pids = server.file("admin/" + std::to_string(server.port()) + "_pids.dav");
  EXPECT_EQ(pids, std::to_string(server.pid()) + "\n");
  EXPECT_EQ(server.run_command("stop"), 0);
  EXPECT_EQ(server.wait_exit(15000), 0);
  EXPECT_NE(access((server.dir() + "/admin/" + std::to_string(server.port()) + "_pids.dav").c_str(), F_OK), 0);
}

// "stop" signals only pagegate listeners of this port and configuration: a
// pid file naming another process leaves it alone.
TEST(PagegateLife, StopSignalsOnlyItsOwnListeners) {
  Pagegate server;
  ASSERT_TRUE(server.start());
  pid_t other = fork();
  if (other == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string pidfile = server.dir() + "/admin/" + std::to_string(server.port()) + "_pids.dav";
  std::ofstream(pidfile, std::ios::app) << other << "\n" << 999999 << "\n";
  std::string out;
  EXPECT_EQ(server.run_command("stop", &out), 0);
  EXPECT_TRUE(contains(out, "not signalled")) << out;
  EXPECT_EQ(server.wait_exit(15000), 0);
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0);  // still running
  kill(other, SIGKILL);
  waitpid(other, &status, 0);
}

// A stop ("stop", SIGTERM or SIGINT) while the listener waits for
// connections ends it through its stop sequence, and the listener's log
// says it stopped as asked, not that a call failed.
TEST(PagegateLife, AStopIsLoggedAsAStopNotAFatalError) {
  for (const char *how : {"stop", "SIGTERM", "SIGINT"}) {
    Pagegate server("LoggingLevel = Standard\n");
    ASSERT_TRUE(server.start()) << how;
    EXPECT_EQ(status_line(server.request("GET /static/about.html HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
    if (strcmp(how, "stop") == 0)
      EXPECT_EQ(server.run_command("stop"), 0);
    else
      kill(server.pid(), strcmp(how, "SIGTERM") == 0 ? SIGTERM : SIGINT);
    EXPECT_EQ(server.wait_exit(15000), 0) << how;
    std::string listener = server.file("log/" + std::to_string(server.port()) + "_listener.log");
    EXPECT_TRUE(contains(listener, "Stopping: stop requested")) << how << "\n" << listener;
    EXPECT_FALSE(contains(listener, "Fatal error")) << how << "\n" << listener;
  }
}

// A host name that does not resolve names no address to listen on: the
// listener refuses to start and says why, instead of listening on every
// interface.
TEST(PagegateLife, UnresolvableHostRefusesToStart) {
  Pagegate site;
  const std::string cfg = site.dir() + "/admin/gw.app", out = site.dir() + "/refused.txt";
  const std::string port = std::to_string(free_loopback_port());
  EXPECT_EQ(run_pagegate({"pagegate", "no-such-host.invalid", port.c_str()}, cfg.c_str(), out), 1);
  EXPECT_TRUE(contains(slurp(out), "cannot listen on no-such-host.invalid:" + port)) << slurp(out);
}

// Settings that are ours alone and not a whole number above 0 refuse the
// start, naming the file and the line; what a fixed reading takes otherwise
// than written, and lines the readers ignore, are said at the start, which
// goes on. The test's lines start at line 10 of gw.cfg and on the line
// after the shipped gw.app's last.
TEST(PagegateLife, ConfigurationFaultsNameTheFileAndLine) {
  const size_t app_lines = [] {
    Pagegate shipped;
    const std::string text = slurp(shipped.dir() + "/admin/gw.app");
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }();
  auto app = [app_lines](size_t n) { return "gw.app line " + std::to_string(app_lines + n) + ": "; };
  const struct {
    std::string server, gateway;
    std::vector<std::string> said;
  } refused[] = {
      {"MaxBodySize = 2M\n", "", {"gw.cfg line 10: MaxBodySize = 2M is not a whole number"}},
      {"ReadTimeout = abc\n", "", {"gw.cfg line 10: ReadTimeout = abc is not a whole number"}},
      {"ReadTimeout = -3\n", "", {"gw.cfg line 10: ReadTimeout = -3"}},
      {"", "connmax = lots\n", {app(1) + "connmax = lots is not a whole number"}},
  };
  for (const auto &c : refused) {
    Pagegate site(c.server, c.gateway);
    const std::string cfg = site.dir() + "/admin/gw.app", out = site.dir() + "/refused.txt";
    const std::string port = std::to_string(free_loopback_port());
    EXPECT_EQ(run_pagegate({"pagegate", "127.0.0.1", port.c_str()}, cfg.c_str(), out), 1)
        << c.server << c.gateway;
    for (const std::string &line : c.said) EXPECT_TRUE(contains(slurp(out), line)) << slurp(out);
  }
  const struct {
    std::string server, gateway;
    bool logs;
    std::vector<std::string> said;
  } started[] = {
      {"MaxFileThreads = 2x\nLoggingLevel = Loud\nMaxFileCach = 9\nno setting here\n", "", true,
       {"gw.cfg line 10: MaxFileThreads = 2x is not a whole number; read as 2",
        "gw.cfg line 11: LoggingLevel = Loud is not a level", "gw.cfg line 12: unknown setting",
        "gw.cfg line 13: \"no setting here\" is not a setting"}},
      {"", "[DAD demo2]\nusername = x\n[GQGATEWAY]\ndefaultDad\nnoSuchKey = 1\n", true,
       {app(1) + "section [DAD demo2] is neither", app(4) + "\"defaultDad\" has no value",
        app(5) + "unknown setting \"noSuchKey\""}},
      {"", "", false, {"log folder "}},
  };
  for (const auto &c : started) {
    Pagegate server(c.server, c.gateway);
    if (!c.logs) std::filesystem::remove_all(server.dir() + "/log");
    ASSERT_TRUE(server.start()) << c.server << c.gateway;
    EXPECT_EQ(status_line(server.request("GET /static/about.html HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
    EXPECT_TRUE(server.terminate());
    const std::string out = server.file("out.txt");
    for (const std::string &line : c.said) EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
  }
  // The demo site as it ships says nothing.
  Pagegate plain;
  ASSERT_TRUE(plain.start());
  EXPECT_TRUE(plain.terminate());
  EXPECT_EQ("", plain.file("out.txt"));
}

// Running out of descriptors is transient: the failure is logged once for
// the run (not once per try), the loop pauses instead of spinning, and
// connections are served again once descriptors are free.
TEST(PagegateLife, RunningOutOfDescriptorsIsLoggedAndPasses) {
  Pagegate server("LoggingLevel = Standard\nReadTimeout = 30\n");
  server.limit_descriptors(48);
  ASSERT_TRUE(server.start());
  std::vector<int> held;
  for (int i = 0; i < 80; ++i) {
    int s = server.connect_socket();  // the backlog takes what accept cannot
    if (s >= 0) held.push_back(s);
  }
  // Wait (bounded) until the listener holds all the descriptors it may.
  auto open_descriptors = [&server] {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  };
  for (long end = now_ms() + 10000; now_ms() < end && open_descriptors() < 47; usleep(20000)) {
  }
  EXPECT_GE(open_descriptors(), 47);
  // While descriptors stay short, the loop sleeps between tries.
  auto cpu = [&server] {
    std::string stat = slurp("/proc/" + std::to_string(server.pid()) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);
    }
    return ticks;
  };
  long before = cpu();
  usleep(1000000);
  EXPECT_LT(cpu() - before, sysconf(_SC_CLK_TCK) / 2) << "the accept loop spins";
  for (int s : held) close(s);
  std::string r;
  for (long end = now_ms() + 10000; now_ms() < end; usleep(50000)) {
    r = server.request("GET /static/about.html HTTP/1.0\r\n\r\n");
    if (status_line(r) == "HTTP/1.0 200 OK") break;
  }
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r;
  EXPECT_TRUE(server.terminate());
  // The listener's log is written through when the listener ends.
  std::string listener = server.file("log/" + std::to_string(server.port()) + "_listener.log");
  EXPECT_TRUE(contains(listener, "accept failed (errno 24); going on")) << listener;
  EXPECT_TRUE(contains(listener, "accept failed (errno 24) ")) << listener;
  EXPECT_LE(std::count(listener.begin(), listener.end(), '\n'), 12) << listener;
}

TEST(PagegateLife, PortInUseExitsNonZero) {
  Pagegate first;
  ASSERT_TRUE(first.start());
  Pagegate second;
  // Started on the first one's port, the second cannot listen.
  std::string cfg = second.dir() + "/admin/gw.app";
  std::string port = std::to_string(first.port());
  int rc = run_pagegate({"pagegate", "127.0.0.1", port.c_str()}, cfg.c_str());
  EXPECT_GT(rc, 0) << "pagegate did not end, or ended with 0";
  EXPECT_TRUE(first.terminate());
}

TEST(PagegateLife, UsageAndMissingConfiguration) {
  const struct {
    std::vector<const char *> args;
    bool cfg;
    int want;
  } cases[] = {{{"pagegate", "127.0.0.1"}, true, 1},
               {{"pagegate", "127.0.0.1", "8080", "go"}, true, 1},
               {{"pagegate", "127.0.0.1", "8080"}, false, 1}};
  for (const auto &c : cases) {
    EXPECT_EQ(run_pagegate(c.args, c.cfg ? "/nonexistent/admin/gw.app" : nullptr), c.want);
  }
}

// What a procedure cannot take whole is refused with 400, never cut: a NUL
// in a name or value, and several values for an argument that takes one.
// An image button's two coordinates still reach a single argument (its x).
TEST_F(PagegateServe, ArgumentsAProcedureCannotTakeWholeAreRefused) {
  const struct {
    const char *query;
    const char *status;
    const char *says;
  } cases[] = {
      {"name=a%00b", "HTTP/1.0 400 Bad Request", "NUL character"},
      {"name=%00", "HTTP/1.0 400 Bad Request", "NUL character"},
      {"na%00me=x", "HTTP/1.0 400 Bad Request", "NUL character"},
      {"name=a%G0b", "HTTP/1.0 400 Bad Request", "NUL character"},
      {"name=a&name=b", "HTTP/1.0 400 Bad Request", "argument name was sent 2 values"},
      {"name=a&NAME=b&name=c", "HTTP/1.0 400 Bad Request", "was sent 3 values"},
      {"name.x=12&name.y=34", "HTTP/1.0 200 OK", "Hello 12"},
      {"name=a%2500b", "HTTP/1.0 200 OK", "Hello a%00b"},
  };
  for (const auto &c : cases) {
    std::string r = server_->request(std::string("GET /demo/hello?") + c.query + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(status_line(r), c.status) << c.query << "\n" << r.substr(0, 400);
    EXPECT_TRUE(contains(body_of(r), c.says)) << c.query << "\n" << r.substr(0, 600);
    EXPECT_FALSE(contains(body_of(r), "Hello a<")) << c.query;
  }
  // The same through a form body.
  std::string body = "name=x&name=y";
  std::string r = server_->request("POST /demo/hello HTTP/1.0\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(status_line(r), "HTTP/1.0 400 Bad Request") << r.substr(0, 400);
}

// A body that trickles in, a byte well within each read time-out (1 s
// here), still has a deadline as a whole (twice the time-out and a second
// per kilobyte): the connection is closed long before the client is done.
TEST_F(PagegateServe, ATricklingBodyIsCutOffAtItsTotalDeadline) {
  const int s = server_->connect_socket();
  ASSERT_GE(s, 0);
  const std::string head = "POST /demo/guestbook HTTP/1.0\r\nContent-Length: 100\r\n\r\n";
  ASSERT_EQ(send(s, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  int sent = 0;
  bool closed = false;
  // At most 30 bytes, 0.4 s apart: 12 s, some six times the deadline.
  while (!closed && sent < 30) {
    if (send(s, "x", 1, MSG_NOSIGNAL) != 1) {
      closed = true;
      break;
    }
    ++sent;
    struct pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, 400) > 0) {
      char buf[256];
      closed = recv(s, buf, sizeof buf, 0) <= 0;
    }
  }
  close(s);
  EXPECT_TRUE(closed) << "the connection was held through " << sent << " bytes";
  // The listener goes on serving.
  EXPECT_EQ(status_line(server_->request("GET /demo/home HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
}

}  // namespace
