// A debug session through pagegate over the demo site: the session's id
// comes back in the DAV_DEBUG cookie, and the requests that carry it reach
// the connection that holds the session, where the procedure runs under
// the database's debugger.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gateway/listener/pagegate_fixture.h"

namespace {

// The value of the DAV_DEBUG cookie a response sets; empty when none.
std::string debug_cookie(const std::string &response) {
  const std::string key = "Set-Cookie: DAV_DEBUG=";
  size_t at = response.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return response.substr(at, response.find_first_of(";\r\n", at) - at);
}

// The listener hands a debug request only to the session's connection
// when it is idle and refuses it (404) otherwise; right after an answer the
// connection may still be finishing its request, so a request that must
// reach the session is sent again for a short while (bounded).
std::string send_to_session(const Pagegate &server, const std::string &text) {
  std::string r = server.request(text);
  for (long end = now_ms() + 3000; status_line(r) == "HTTP/1.0 404 Not Found" && now_ms() < end;
       usleep(20000)) {
    r = server.request(text);
  }
  return r;
}

std::string get(const Pagegate &server, const std::string &path, const std::string &cookie = "") {
  std::string text = "GET " + path + " HTTP/1.0\r\n";
  if (cookie.empty()) return server.request(text + "\r\n");
  return send_to_session(server, text + "Cookie: DAV_DEBUG=" + cookie + "\r\n\r\n");
}

std::string get_unrouted(const Pagegate &server, const std::string &path, const std::string &cookie) {
  return server.request("GET " + path + " HTTP/1.0\r\nCookie: DAV_DEBUG=" + cookie + "\r\n\r\n");
}

TEST(PagegateDebug, ASessionRunsItsProceduresUnderTheDebugger) {
  Pagegate server("LoggingLevel = EDebug\n", "[GQGATEWAY]\ndebugModules = wwwd\n");
  ASSERT_TRUE(server.start());

  std::string started = get(server, "/demo/GetDebugSession");
  EXPECT_EQ(status_line(started), "HTTP/1.0 200 OK") << started;
  EXPECT_TRUE(contains(started, "Debugging session attached.")) << started;
  std::string id = debug_cookie(started);
  ASSERT_FALSE(id.empty()) << started;

  std::string rows = get(server, "/demo/rows?n=3", id);
  EXPECT_EQ(status_line(rows), "HTTP/1.0 200 OK") << rows;
  EXPECT_TRUE(contains(rows, "<td>product 3</td>")) << rows;
  EXPECT_FALSE(contains(rows, "product 4"));
  std::string posted = send_to_session(server, 
      "POST /demo/guestbook HTTP/1.0\r\nCookie: DAV_DEBUG=" + id +
      "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 22\r\n\r\n"
      "name=O'Hara&message=hi");
  EXPECT_TRUE(contains(posted, "<li><b>O&#39;Hara</b>: hi</li>")) << posted;

  // Requests without the cookie are served by the other connections; an id
  // no connection holds finds none; a malformed one is no session id.
  EXPECT_TRUE(contains(get(server, "/demo/rows?n=2"), "<td>product 2</td>"));
  EXPECT_EQ(status_line(get_unrouted(server, "/demo/home", "DBG0-nosuch")), "HTTP/1.0 404 Not Found");
  std::string odd = get_unrouted(server, "/demo/home", std::string(40, 'x'));
  EXPECT_EQ(status_line(odd), "HTTP/1.0 200 OK") << odd;

  std::string ended = get(server, "/demo/ResetDebugSession", id);
  EXPECT_TRUE(contains(ended, "Debugging session ended.")) << ended;
  EXPECT_TRUE(contains(ended, "Set-Cookie: DAV_DEBUG=;")) << ended;
  EXPECT_EQ(status_line(get_unrouted(server, "/demo/home", id)), "HTTP/1.0 404 Not Found")
      << "the session is gone";

  // The debugged requests ran the debug block; the id is in no log.
  std::string logs;
  for (long end = now_ms() + 5000; now_ms() < end; usleep(20000)) {
    logs = server.logs();
    if (contains(logs, "ResetDebugSession")) break;
  }
  EXPECT_TRUE(contains(logs, "DEBUG_CARTX.tgt_exec_block ('rows(n=>n);')")) << logs;
  size_t at = logs.find(id);
  EXPECT_EQ(at, std::string::npos) << logs.substr(at == std::string::npos ? 0 : at - 300, 600);
  EXPECT_TRUE(server.terminate());
}

// Requests for debug sessions that nobody authenticated cannot take every
// connection of the DAD (connmax 4): the one that would take the last is
// refused, the pages are served meanwhile, and the sessions taken still
// work.
TEST(PagegateDebug, SessionsNeverTakeTheDadsLastConnection) {
  Pagegate server;
  ASSERT_TRUE(server.start());
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    std::string started = get(server, "/demo/GetDebugSession");
    EXPECT_EQ(status_line(started), "HTTP/1.0 200 OK") << i << "\n" << started;
    ids.push_back(debug_cookie(started));
    EXPECT_FALSE(ids.back().empty()) << started;
  }
  for (const char *path : {"/demo/GetDebugSession", "/demo/getdebugsession"}) {
    std::string refused = get(server, path);
    EXPECT_EQ(status_line(refused), "HTTP/1.0 503 Service Unavailable") << refused;
    EXPECT_TRUE(contains(refused, "may not take the last one")) << refused;
    EXPECT_EQ(debug_cookie(refused), "");
  }
  // The pages are served, one after another and several at once.
  EXPECT_TRUE(contains(get(server, "/demo/rows?n=2"), "<td>product 2</td>"));
  std::vector<int> socks;
  for (int i = 0; i < 3; ++i) {
    int s = server.connect_socket();
    ASSERT_GE(s, 0);
    const std::string text = "GET /demo/home HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(s, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    socks.push_back(s);
  }
  for (int s : socks) {
    std::string r = read_answer(s, 30);
    EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r.substr(0, 300);
  }
  // A session taken serves its browser; once it ends, its connection may
  // hold a new one.
  EXPECT_TRUE(contains(get(server, "/demo/rows?n=3", ids[0]), "<td>product 3</td>"));
  EXPECT_TRUE(contains(get(server, "/demo/ResetDebugSession", ids[1]), "Debugging session ended."));
  // The thread whose request ended a session counts as holding it until
  // that request is done, which may be after its page has reached the
  // browser: a request made at once may still be told to try again later,
  // and is served within moments.
  std::string again;
  for (int tries = 0; tries < 100; ++tries) {
    again = get(server, "/demo/GetDebugSession");
    if (status_line(again) != "HTTP/1.0 503 Service Unavailable") break;
    usleep(100 * 1000);
  }
  EXPECT_EQ(status_line(again), "HTTP/1.0 200 OK") << again;
  EXPECT_TRUE(server.terminate());
}

// The dispatcher decides on the name the gateway core runs: every spelling
// of GetDebugSession that the core takes as one (an empty component, the
// "kly" component, escapes, an escaped "/" or "?", any case) counts against
// the DAD's last connection as the plain one does, and a path with a NUL or
// another control byte starts nothing at all. The pages are served at once
// afterwards.
TEST(PagegateDebug, EverySpellingOfASessionMeetsTheSameGuard) {
  Pagegate server;
  ASSERT_TRUE(server.start());
  for (const char *path : {"/demo/GetDebugSession%00", "/demo/GetDebugSession%00x",
                           "/demo/Get%00DebugSession", "/demo/%00/GetDebugSession",
                           "/demo/GetDebugSession%0d%0a", "/demo%00/GetDebugSession"}) {
    std::string refused = get(server, path);
    EXPECT_EQ(status_line(refused), "HTTP/1.0 400 Bad Request") << path << "\n" << refused;
    EXPECT_TRUE(contains(body_of(refused), "control character")) << path << "\n" << refused;
    EXPECT_EQ(debug_cookie(refused), "") << path;
  }
  const char *const spellings[] = {"/demo//GetDebugSession",    "/demo/GetDebug%53ession",
                                   "/demo/kly/GetDebugSession", "/demo%2FGetDebugSession",
                                   "/demo/getdebugsession%3Fx", "/DEMO/GETDEBUGSESSION",
                                   "/demo/GetDebugSession"};
  // Three sessions leave the fourth connection to the pages.
  for (int i = 0; i < 3; ++i) {
    std::string started = get(server, spellings[i]);
    EXPECT_EQ(status_line(started), "HTTP/1.0 200 OK") << spellings[i] << "\n" << started;
    EXPECT_FALSE(debug_cookie(started).empty()) << spellings[i] << "\n" << started;
  }
  for (const char *path : spellings) {
    std::string refused = get(server, path);
    EXPECT_EQ(status_line(refused), "HTTP/1.0 503 Service Unavailable") << path << "\n" << refused;
    EXPECT_EQ(debug_cookie(refused), "") << path;
  }
  const long before = now_ms();
  std::string home = get(server, "/demo/home");
  EXPECT_EQ(status_line(home), "HTTP/1.0 200 OK") << home.substr(0, 300);
  EXPECT_LT(now_ms() - before, 5000) << "the page waited for a connection";
  EXPECT_TRUE(server.terminate());
}

// Requests for debug sessions that arrive while every connection of the DAD
// is busy wait for one; when the connections come free, each is weighed
// again against the sessions started meanwhile, so that together they still
// leave the pages a connection (connmax 4: one session held, three threads
// busy with bodies that do not come, three sessions asked for).
TEST(PagegateDebug, SessionsAskedForWhileEveryConnectionIsBusyAreWeighedAgain) {
  Pagegate server("ReadTimeout = 30\n");
  ASSERT_TRUE(server.start());
  ASSERT_FALSE(debug_cookie(get(server, "/demo/GetDebugSession")).empty());
  std::vector<int> slow;
  const std::string post = "POST /demo/guestbook HTTP/1.0\r\nContent-Length: 70000\r\n\r\nname=x&message=" +
                           std::string(65536, 'm');
  for (int i = 0; i < 3; ++i) {
    int s = server.connect_socket();
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, post.data(), post.size(), MSG_NOSIGNAL), static_cast<ssize_t>(post.size()));
    slow.push_back(s);
  }
  usleep(700000);
  std::vector<int> asks;
  for (const char *path : {"/demo/GetDebugSession", "/demo//GetDebugSession", "/demo/kly/GetDebugSession"}) {
    int s = server.connect_socket();
    ASSERT_GE(s, 0);
    const std::string text = std::string("GET ") + path + " HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(s, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    asks.push_back(s);
  }
  usleep(500000);
  for (int s : slow) close(s);
  int started = 0, refused = 0;
  for (int s : asks) {
    std::string r = read_answer(s, 30);
    if (status_line(r) == "HTTP/1.0 200 OK" && !debug_cookie(r).empty()) ++started;
    else if (status_line(r) == "HTTP/1.0 503 Service Unavailable") ++refused;
    else ADD_FAILURE() << r.substr(0, 300);
  }
  EXPECT_EQ(started, 2);
  EXPECT_EQ(refused, 1);
  const long before = now_ms();
  std::string home = get(server, "/demo/home");
  EXPECT_EQ(status_line(home), "HTTP/1.0 200 OK") << home.substr(0, 300);
  EXPECT_LT(now_ms() - before, 5000) << "the page waited for a connection";
  EXPECT_TRUE(server.terminate());
}

}  // namespace

// A request that waits for a thread of its DAD (all busy, no room for
// another) sits in the requeue list. An idle thread that holds a debug
// session serves no other request, so it must not send the dispatchers
// round: the listener stays idle meanwhile, and the request is served once
// the busy thread is free.
TEST(PagegateDebug, AnIdleSessionThreadDoesNotSpinTheDispatchers) {
  Pagegate server("ReadTimeout = 8\n");
  std::string app = slurp(server.dir() + "/admin/gw.app");
  size_t at = app.find("connmax = 4");
  ASSERT_NE(at, std::string::npos);
  app.replace(at, 11, "connmax = 2");
  {
    FILE *f = fopen((server.dir() + "/admin/gw.app").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(app.data(), 1, app.size(), f);
    fclose(f);
  }
  ASSERT_TRUE(server.start());
  std::string id = debug_cookie(get(server, "/demo/GetDebugSession"));
  ASSERT_FALSE(id.empty());

  // The DAD's second thread waits for the rest of a body that does not
  // come: the listener reads the first 64 KiB of a body itself before it
  // queues the request, so the body sent stops past them.
  int slow = server.connect_socket();
  ASSERT_GE(slow, 0);
  const std::string post = "POST /demo/guestbook HTTP/1.0\r\nContent-Length: 70000\r\n\r\nname=x&message=" +
                           std::string(65536, 'm');
  ASSERT_EQ(send(slow, post.data(), post.size(), MSG_NOSIGNAL), static_cast<ssize_t>(post.size()));
  usleep(500000);

  long used = 0;
  std::string answer = request_behind(server, "GET /demo/rows?n=3 HTTP/1.0\r\n\r\n", slow, &used);
  EXPECT_LT(used, 40 * sysconf(_SC_CLK_TCK) / 100) << "ticks used while one request waited";
  EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK") << answer.substr(0, 300);
  EXPECT_TRUE(contains(answer, "<td>product 3</td>")) << answer.substr(0, 300);
  EXPECT_EQ(server.stop(), 0);
}
