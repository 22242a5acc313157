// The listener's thread primitives and small helpers (events, priority, host
// names, text writes) and the processing of one request by a thread that
// reads it itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/child_check.h"
#include "gateway/listener/listener.h"
#include "gateway/listener/pagegate_fixture.h"
#include "support/temp_dir.h"

namespace {

// Everything the peer sends until it closes (bounded by a receive time-out).
std::string read_all(int fd) {
  struct timeval tv = {5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// What arrived so far, without waiting.
std::string read_now(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

class ListenerPrimitives : public ::testing::Test {
 protected:
  void SetUp() override { swwwcsu_Startup(); }
  void TearDown() override { swwwcsd_Shutdown(); }
};

TEST_F(ListenerPrimitives, AnEventSetTwiceLetsOneWaitPass) {
  swwwcevent *e = swwwcce_CreateEvent();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(swwwcse_SetEvent(e), 1);
  EXPECT_EQ(swwwcse_SetEvent(e), 1);
  EXPECT_EQ(swwwcwe_WaitForEvent(e), 1);
  EXPECT_EQ(swwwcwet_WaitForEventTimed(e, 100), 0);
  EXPECT_EQ(swwwcde_DeleteEvent(e), 1);
}

// A request changes threads through an event: no set may be lost however
// the set and the wait meet. Two threads hand a token back and forth many
// times; three waiters on one event each pass once per set, one at a time;
// a timed wait that a set ends returns at once with 1.
TEST_F(ListenerPrimitives, EventSetsReachTheirWaitersAndPassOneEach) {
  swwwcevent *ping = swwwcce_CreateEvent();
  swwwcevent *pong = swwwcce_CreateEvent();
  ASSERT_NE(ping, nullptr);
  ASSERT_NE(pong, nullptr);
  constexpr int kRounds = 20000;
  std::atomic<bool> quit{false};
  std::thread partner([&] {
    for (int i = 0; i < kRounds && !quit.load(); ++i) {
      if (swwwcwet_WaitForEventTimed(ping, 5000) != 1) break;
      swwwcse_SetEvent(pong);
    }
  });
  int rounds = 0;
  for (; rounds < kRounds; ++rounds) {
    swwwcse_SetEvent(ping);
    if (swwwcwet_WaitForEventTimed(pong, 5000) != 1) break;
  }
  quit = true;
  swwwcse_SetEvent(ping);
  partner.join();
  EXPECT_EQ(rounds, kRounds) << "a set was lost";

  swwwcwet_WaitForEventTimed(ping, 0);  // the set that released the partner
  quit = false;
  std::atomic<int> passed{0}, left{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      for (;;) {
        swwwcwe_WaitForEvent(ping);
        if (quit.load()) break;
        ++passed;
      }
      ++left;
    });
  }
  for (int i = 1; i <= 300; ++i) {
    swwwcse_SetEvent(ping);
    for (long end = now_ms() + 5000; passed.load() < i && now_ms() < end;) usleep(100);
    EXPECT_EQ(passed.load(), i) << "set " << i;
    if (passed.load() != i) break;
  }
  usleep(50000);
  EXPECT_EQ(passed.load(), 300) << "a set let more than one waiter pass";
  quit = true;
  for (long end = now_ms() + 5000; left.load() < 3 && now_ms() < end; usleep(1000)) swwwcse_SetEvent(ping);
  for (auto &w : waiters) w.join();

  std::thread setter([&] {
    usleep(100000);
    swwwcse_SetEvent(pong);
  });
  const long start = now_ms();
  EXPECT_EQ(swwwcwet_WaitForEventTimed(pong, 10000), 1);
  EXPECT_LT(now_ms() - start, 5000);
  setter.join();
  swwwcde_DeleteEvent(ping);
  swwwcde_DeleteEvent(pong);
}

// Unlike the auto-reset event, a broadcast that finds no waiter is lost.
TEST_F(ListenerPrimitives, ABroadcastIsNotRemembered) {
  swwwcevent *e = swwwcce_CreateEvent();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(swwwcse_SetBCEvent(e), 1);
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    swwwcwe_WaitForBCEvent(e);
    returned = true;
  });
  usleep(200000);
  EXPECT_FALSE(returned.load());
  for (long end = now_ms() + 5000; !returned.load() && now_ms() < end; usleep(10000))
    swwwcse_SetBCEvent(e);
  EXPECT_TRUE(returned.load());
  waiter.join();
  swwwcde_DeleteEvent(e);
}

// One broadcast wakes all the waiters at once (a signal would wake one).
TEST_F(ListenerPrimitives, OneBroadcastWakesAllWaiters) {
  swwwcevent *e = swwwcce_CreateEvent();
  ASSERT_NE(e, nullptr);
  std::atomic<int> arrived{0}, woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      ++arrived;
      swwwcwe_WaitForBCEvent(e);
      ++woken;
    });
  }
  for (long end = now_ms() + 5000; arrived.load() < 3 && now_ms() < end;) usleep(1000);
  usleep(200000);  // time for the three to reach the wait
  EXPECT_EQ(swwwcse_SetBCEvent(e), 1);
  for (long end = now_ms() + 5000; woken.load() < 3 && now_ms() < end;) usleep(1000);
  EXPECT_EQ(woken.load(), 3);
  // Should one have been late to the wait, release it before joining.
  while (woken.load() < 3) swwwcse_SetBCEvent(e);
  for (auto &w : waiters) w.join();
  swwwcde_DeleteEvent(e);
}

TEST_F(ListenerPrimitives, IncreasePriorityAndSocketStartup) {
  int result = -1;
  // On a thread of its own, so that the test's thread keeps its priority.
  std::thread t([&] { result = swwwctip_IncreasePriority(); });
  t.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(swwwss_SocketStartup(), 1);
}

TEST_F(ListenerPrimitives, GetHostName) {
  char name[256] = "";
  ASSERT_EQ(swwwghn_GetHostName("127.0.0.1", name, sizeof name), 1);
  EXPECT_GT(strlen(name), 0u);
  char small[4] = "xyz";
  ASSERT_EQ(swwwghn_GetHostName("127.0.0.1", small, sizeof small), 1);
  EXPECT_EQ(strlen(small), strlen(name) < 3 ? strlen(name) : 3u);
  EXPECT_EQ(strncmp(small, name, strlen(small)), 0);
  const char *bad[] = {"", "1.2.3", "256.0.0.1", "1.2.3.-4", "1.2.3.4x", "a.b.c.d", "1.2.3.4.5"};
  for (const char *b : bad) {
    char out[64] = "unchanged";
    EXPECT_EQ(swwwghn_GetHostName(b, out, sizeof out), 0) << b;
  }
  EXPECT_EQ(swwwghn_GetHostName("127.0.0.1", name, 0), 0);
}

class ListenerRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    std::ofstream(dir_ / "hello.txt") << "hello, file\n";
    std::ofstream(dir_ / "l.cfg") << "[SERVER]\nLoggingLevel = None\n[DirMaps]\n"
                                  << dir_.path().string() << "/ /files/\n[MIMETypes]\ntext/plain txt\n";
    lctx_.cfg = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
    ASSERT_EQ(wwwlcrs_ReadServerCfg(lctx_.cfg, (dir_ / "l.cfg").c_str()), 1);
    wwwliPutEnv(lctx_.env, "SERVER_PROTOCOL", "HTTP/1.0");
    host_ = wwwlcwc_CreateZhvContext(&lctx_);
    ASSERT_NE(host_, nullptr);
    host_->sock = sv_[0];
  }
  void TearDown() override {
    if (host_ != nullptr) {
      swwwlsc_SClose(host_);
      wwwlfwc_FreeZhvContext(host_);
    }
    close(sv_[1]);
    for (int i = 0; i < WWWL_ENV_SLOTS && lctx_.env[i] != nullptr; ++i) free(lctx_.env[i]);
    wwwlcfc_FreeContext(lctx_.cfg);
  }
  void send_text(const std::string &text) {
    ASSERT_EQ(send(sv_[1], text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }
  testsupport::temp_dir dir_{"mvx_lreq"};
  int sv_[2] = {-1, -1};
  wwwlctx lctx_{};
  ZhvContext *host_ = nullptr;
};

// Text writes go straight out without an output buffer and wait for the
// flush with one.
TEST_F(ListenerRequest, WriteText) {
  EXPECT_EQ(swwwlsw_SWriteS(host_, "plain "), 1);
  EXPECT_EQ(read_now(sv_[1]), "plain ");
  ASSERT_EQ(wwwluwc_UpdateZhvCtx(host_), 1);
  EXPECT_EQ(swwwlsw_SWriteS(host_, "buffered"), 1);
  EXPECT_EQ(swwwlsw_SWriteS(host_, ""), 1);
  EXPECT_EQ(read_now(sv_[1]), "");
  EXPECT_EQ(swwwlsf_SFlush(host_), 1);
  EXPECT_EQ(read_now(sv_[1]), "buffered");
  EXPECT_EQ(host_->sent, 14);
}

// A worker's requests borrow its output buffer one after another: each
// answer is its own, the buffer outlives the requests' contexts and goes
// with the thread record; a context of no worker has a buffer of its own.
TEST_F(ListenerRequest, RequestsOfOneWorkerShareItsOutputBuffer) {
  swwwlthd *worker = swwwlnt_NewThread(&lctx_, WWWL_KIND_SQL, 0);
  ASSERT_NE(worker, nullptr);
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    ZhvContext *host = wwwlcwc_CreateZhvContext(&lctx_);
    ASSERT_NE(host, nullptr);
    host->sock = sv_[0];
    host->thread = worker;
    ASSERT_EQ(wwwluwc_UpdateZhvCtx(host), 1);
    EXPECT_EQ(host->outbuf, worker->outbuf);
    EXPECT_EQ(host->outfill, 0);
    std::string text = "answer " + std::to_string(i) + ";";
    EXPECT_EQ(swwwlsw_SWriteS(host, text.c_str()), 1);
    EXPECT_EQ(read_now(sv_[1]), "");
    EXPECT_EQ(swwwlsf_SFlush(host), 1);
    EXPECT_EQ(read_now(sv_[1]), text);
    host->sock = -1;
    wwwlfwc_FreeZhvContext(host);
  }
  ASSERT_NE(worker->outbuf, nullptr);
  // The buffer is still the worker's: writing into it is sound.
  memset(worker->outbuf, 'x', WWWL_OUTBUF);
  ASSERT_EQ(wwwluwc_UpdateZhvCtx(host_), 1);
  EXPECT_NE(host_->outbuf, worker->outbuf);
  swwwldt_DeleteThread(worker);
}

// An answer's date is the text of its request's second, whatever second
// its thread or another thread answered in before (a thread keeps the
// text of its last second), cut as the formatter cuts it.
TEST_F(ListenerRequest, AnswersCarryTheDateOfTheirOwnSecond) {
  struct Case {
    int64_t t;
    const char *text;
  };
  static const Case cases[] = {{1800000000, "Fri, 15 Jan 2027 08:00:00 GMT"},
                               {1800000000, "Fri, 15 Jan 2027 08:00:00 GMT"},
                               {1800000001, "Fri, 15 Jan 2027 08:00:01 GMT"},
                               {86400, "Fri, 2 Jan 1970 00:00:00 GMT"},
                               {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"}};
  std::atomic<int> wrong{0};
  auto run = [&](size_t first) {
    ZhvContext *host = wwwlcwc_CreateZhvContext(&lctx_);
    if (host == nullptr) {
      ++wrong;
      return;
    }
    for (int round = 0; round < 200; ++round) {
      const Case &c = cases[(first + static_cast<size_t>(round)) % std::size(cases)];
      host->reqtime = c.t;
      char out[128], cut[10], none[1] = {'x'};
      if (swwwlgd_GetDate(host, out, sizeof out) != 1 || strcmp(out, c.text) != 0) ++wrong;
      if (swwwlgd_GetDate(host, cut, sizeof cut) != 1 || std::string(cut) != std::string(c.text, 9))
        ++wrong;
      if (swwwlgd_GetDate(host, none, sizeof none) != 1 || none[0] != '\0') ++wrong;
    }
    wwwlfwc_FreeZhvContext(host);
  };
  std::thread a(run, 0), b(run, 2);
  run(3);
  a.join();
  b.join();
  EXPECT_EQ(0, wrong.load());
}

TEST_F(ListenerRequest, AStaticFileIsServed) {
  send_text("GET /files/hello.txt HTTP/1.0\r\nUser-Agent: t\r\n\r\n");
  EXPECT_EQ(wwwlProcessRequest(host_), 1);
  swwwlsc_SClose(host_);
  std::string r = read_all(sv_[1]);
  EXPECT_EQ(r.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0) << r;
  EXPECT_NE(r.find("Content-Type: text/plain\r\n"), std::string::npos) << r;
  EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), "hello, file\n");
}

// A server that a logon starts is forked with a copy of the client's socket
// and holds it until its exec (accepted sockets are close-on-exec) or, when
// the exec fails, until it ends. The close of the request ends the answer
// then: the client reads the answer and its end right after the exec, not
// when the started program ends.
TEST_F(ListenerRequest, CloseEndsTheAnswerOnceAForkedServerExecs) {
  const char *programs[] = {"/bin/sleep", "/nonexistent/server"};  // runs on 5 s; cannot exec
  for (const char *program : programs) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ZhvContext *host = wwwlcwc_CreateZhvContext(&lctx_);
    ASSERT_NE(host, nullptr);
    host->sock = sv[0];
    ASSERT_EQ(swwwlsw_SWriteS(host, "answer"), 1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(sv[1]);
      struct timespec pause = {0, 300 * 1000 * 1000};  // between fork and exec
      nanosleep(&pause, nullptr);
      execl(program, "sleep", "5", static_cast<char *>(nullptr));
      _exit(0);
    }
    // The child holds its copy of the socket until then.
    std::string copy = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(sv[0]);
    EXPECT_EQ(access(copy.c_str(), F_OK), 0) << program;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    swwwlsc_SClose(host);
    struct timeval tv = {5, 0};
    setsockopt(sv[1], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[64];
    ssize_t n;
    while ((n = recv(sv[1], buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    clock_gettime(CLOCK_MONOTONIC, &end);
    double waited = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    EXPECT_EQ(n, 0) << program << ": no end of the answer";
    EXPECT_EQ(got, "answer") << program;
    EXPECT_LT(waited, 3.0) << program << ": the end waited for the started program";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(sv[1]);
    wwwlfwc_FreeZhvContext(host);
  }
}

// A request whose client sent bytes that were not read (a body that was
// refused) still ends its answer while the socket is held elsewhere: the
// drain of those bytes ends the answer first, so that the client, which
// closes once it has read the answer, ends the drain at once.
TEST_F(ListenerRequest, CloseAfterUnreadBytesEndsTheAnswerWhileHeldElsewhere) {
  int other = dup(sv_[0]);
  ASSERT_GE(other, 0);
  send_text("unread body bytes");
  ASSERT_EQ(swwwlsw_SWriteS(host_, "answer"), 1);
  std::string got;
  std::thread client([&] {
    struct timeval tv = {5, 0};
    setsockopt(sv_[1], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[64];
    ssize_t n;
    while ((n = recv(sv_[1], buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    if (n == 0) shutdown(sv_[1], SHUT_WR);  // read to its end: the client closes
  });
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  swwwlsc_SClose(host_);
  clock_gettime(CLOCK_MONOTONIC, &end);
  client.join();
  double waited = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  EXPECT_EQ(got, "answer");
  EXPECT_LT(waited, 0.15) << "the drain waited out its time-out";
  close(other);
}

// The accept thread gives the listening socket the read and send time-outs,
// which every accepted socket inherits: the node says so, and the dispatch
// then sets nothing (it would fail on a pipe); once the ReadTimeout differs
// the dispatch sets it. The poller and the queue lock are process-wide: in a
// child process.
TEST_F(ListenerRequest, AcceptedSocketsInheritTheTimeOuts) {
  expect_in_child([this] {
    CHILD_CHECK(swwwlsu_StartUp() == 1);
    lctx_.cfg->readtimeout = 7;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    CHILD_CHECK(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
    CHILD_CHECK(listen(listener, 8) == 0);
    CHILD_CHECK(getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) == 0);
    CHILD_CHECK(swwwlpi_PollerInit(&lctx_, listener, -1) == 1);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    CHILD_CHECK(connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
    const char head[] = "GET /files/hello.txt HTTP/1.0\r\n\r\n";
    CHILD_CHECK(send(client, head, sizeof head - 1, 0) == static_cast<ssize_t>(sizeof head - 1));
    CHILD_CHECK(swwwlpw_PollerWait(&lctx_, listener) == 0);
    struct sockaddr_in peer {};
    len = sizeof peer;
    int sock = accept4(listener, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
    CHILD_CHECK(sock >= 0);
    swwwlpa_PollerAdd(&lctx_, sock, &peer);
    swwwlpf_PollerFlush(&lctx_);
    swwwlnode *node = lctx_.pool.incoming;
    CHILD_CHECK(node != nullptr && node->sock == sock && node->headfill == static_cast<int32_t>(sizeof head - 1));
    CHILD_CHECK(node->hastimeouts == 1 && node->timeouts == 7);
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
      struct timeval tv {};
      socklen_t size = sizeof tv;
      CHILD_CHECK(getsockopt(sock, SOL_SOCKET, option, &tv, &size) == 0 && tv.tv_sec == 7);
    }
    int fds[2];
    CHILD_CHECK(pipe(fds) == 0);
    node->sock = fds[0];
    CHILD_CHECK(swwwlsso_SetSocketOptions(&lctx_, node) == 1);
    lctx_.cfg->readtimeout = 3;
    CHILD_CHECK(swwwlsso_SetSocketOptions(&lctx_, node) == 0);
    node->sock = sock;
    CHILD_CHECK(swwwlsso_SetSocketOptions(&lctx_, node) == 1);
    struct timeval tv {};
    socklen_t size = sizeof tv;
    CHILD_CHECK(getsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, &size) == 0 && tv.tv_sec == 3);
    swwwlpe_PollerEnd(&lctx_);
    close(fds[0]);
    close(fds[1]);
    close(sock);
    close(client);
    close(listener);
    free(node->head);
    free(node);
  });
}

// The error page comes from the directory of the configuration files, which
// the environment names: set in a child process.
TEST_F(ListenerRequest, AMissingFileGets404) {
  std::ofstream(dir_ / "404.htm") << "<p>no such page</p>";
  send_text("GET /files/none.txt HTTP/1.0\r\n\r\n");
  expect_in_child([this] {
    setenv("GQ_GATEWAY_CFG", (dir_ / "l.app").c_str(), 1);
    CHILD_CHECK(wwwlProcessRequest(host_) == 1);
    swwwlsc_SClose(host_);
    std::string r = read_all(sv_[1]);
    CHILD_CHECK(r.compare(0, 12, "HTTP/1.0 404") == 0);
    CHILD_CHECK(r.find("<p>no such page</p>") != std::string::npos);
  });
}

TEST_F(ListenerRequest, UnreadableRequestsAreNotAnswered) {
  const char *cases[] = {"", "GET /files/hello.txt HTTP/1.0\r\nHost: x\r\n"};
  for (const char *c : cases) {
    ZhvContext *host = wwwlcwc_CreateZhvContext(&lctx_);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    host->sock = sv[0];
    if (*c != '\0') {
      ASSERT_GT(send(sv[1], c, strlen(c), 0), 0);
    }
    shutdown(sv[1], SHUT_WR);  // the client ends before the request does
    EXPECT_EQ(wwwlProcessRequest(host), 0) << c;
    swwwlsc_SClose(host);
    EXPECT_EQ(read_all(sv[1]), "") << c;
    wwwlfwc_FreeZhvContext(host);
    close(sv[1]);
  }
}

// The time-outs that bound an idle client are set, or the connection is
// not served: a descriptor that is no socket refuses them.
TEST_F(ListenerRequest, SocketTimeOutsAreChecked) {
  swwwlnode node{};
  node.sock = sv_[0];
  ASSERT_EQ(swwwlsso_SetSocketOptions(&lctx_, &node), 1);
  struct timeval tv {};
  socklen_t len = sizeof tv;
  ASSERT_EQ(getsockopt(sv_[0], SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, lctx_.cfg->readtimeout);
  ASSERT_EQ(getsockopt(sv_[0], SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, lctx_.cfg->readtimeout);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  node.sock = fds[0];
  EXPECT_EQ(swwwlsso_SetSocketOptions(&lctx_, &node), 0);
  node.sock = -1;
  EXPECT_EQ(swwwlsso_SetSocketOptions(&lctx_, &node), 0);
  close(fds[0]);
  close(fds[1]);
}

// A line read from the request takes what the buffer holds up to its line
// end, across refills of the input buffer, cut at the caller's size; what
// follows stays for the next read.
TEST_F(ListenerRequest, LinesAreReadAsTheyCameWhateverTheirLength) {
  std::string stream = "GET /x HTTP/1.0\r\n\nshort\n" + std::string(3000, 'a') + "\n" +
                       std::string(5000, 'b') + "\nlast line without end";
  const int32_t counts[] = {4096, 2, 4096, 4096, 4096, 4096, 100, 4096, 4096, 4096};
  send_text(stream);
  shutdown(sv_[1], SHUT_WR);
  size_t at = 0;
  for (int32_t count : counts) {
    // What the line read must give: up to count - 1 bytes, ending after a
    // line end when one comes first.
    size_t n = 0;
    while (at + n < stream.size() && n < static_cast<size_t>(count - 1)) {
      if (stream[at + n++] == '\n') break;
    }
    std::string want = stream.substr(at, n);
    std::vector<char> buf(static_cast<size_t>(count));
    char *got = swwwlsrs_SReadS(host_, buf.data(), count);
    if (at + n == stream.size() && (n == 0 || stream[at + n - 1] != '\n') && n < static_cast<size_t>(count - 1)) {
      EXPECT_EQ(got, nullptr) << at;  // the stream ended inside the line
      break;
    }
    ASSERT_NE(got, nullptr) << at;
    EXPECT_EQ(std::string(got), want) << at;
    at += n;
  }
}

// A peer's dotted text is what the library writes, for every width of each
// of its four numbers.
TEST(ListenerPeer, DottedTextIsTheLibrarysText) {
  std::vector<uint32_t> addresses = {0u, 0xFFFFFFFFu, 0x7F000001u, 0x0A006409u, 0xC0A80001u, 0x01020304u};
  uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245u + 12345u;
    addresses.push_back(x);
  }
  for (int v = 0; v < 256; ++v) addresses.push_back(static_cast<uint32_t>(v) * 0x01010101u);
  for (uint32_t a : addresses) {
    struct in_addr in {};
    in.s_addr = htonl(a);
    char want[INET_ADDRSTRLEN], got[INET_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(AF_INET, &in, want, sizeof want), nullptr);
    memset(got, 'Z', sizeof got);
    swwwldq_DottedQuad(&in, got);
    ASSERT_STREQ(got, want);
  }
}

// A request's environment is what was put into it, wherever an entry is
// kept (the context's own room while it lasts, the heap after that or when
// put through the slots), through replacements of either kind, and the
// context goes without leaking or freeing what it does not own.
TEST_F(ListenerRequest, TheEnvironmentIsWhatWasPutWhereverItIsKept) {
  ZhvContext *host = wwwlcwc_CreateZhvContext(&lctx_);
  ASSERT_NE(host, nullptr);
  std::vector<std::pair<std::string, std::string>> want;
  for (int i = 0; i < 100; ++i) {
    std::string name = "HTTP_X_" + std::to_string(i), value(static_cast<size_t>(i % 40), 'a' + i % 26);
    if (i % 7 == 3) {
      ASSERT_EQ(wwwliPutEnv(host->env, name.c_str(), value.c_str()), 1);
    } else {
      ASSERT_EQ(wwwlhpe_HostPutEnv(host, name.c_str(), value.c_str()), 1);
    }
    want.emplace_back(name, value);
  }
  EXPECT_GT(host->envfill, WWWL_ENV_TEXT - 64);  // the room is full: the rest went to the heap
  for (int i = 0; i < 100; i += 3) {
    std::string value = "replaced " + std::to_string(i) + std::string(static_cast<size_t>(i), 'z');
    ASSERT_EQ(wwwlhpe_HostPutEnv(host, want[i].first.c_str(), value.c_str()), 1);
    want[i].second = value;
  }
  ASSERT_EQ(wwwlhpe_HostPutEnv(host, "HTTP_CONTENT_LENGTH", nullptr), 1);
  for (const auto &[name, value] : want) {
    const char *got = wwwlGetEnv(host, name.c_str());
    ASSERT_NE(got, nullptr) << name;
    EXPECT_EQ(value, got) << name;
  }
  ASSERT_NE(wwwlGetEnv(host, "CONTENT_LENGTH"), nullptr);
  EXPECT_STREQ(wwwlGetEnv(host, "CONTENT_LENGTH"), "");
  EXPECT_EQ(wwwlGetEnv(host, "HTTP_CONTENT_LENGTH"), nullptr);
  wwwlfwc_FreeZhvContext(host);
}

// A heap copy that fails anywhere leaves no half-made request: a host
// context with a short environment is not made, the arguments are all there
// or none (the binding's error), and the credentials both or neither.
TEST_F(ListenerRequest, FailedCopiesLeaveNoHalfRequest) {
  bool failed = false, parsed = false, nocontext = false;
  for (uint32_t n = 1; n <= 40 && !parsed; ++n) {
    wwwlfail_FailCopyAt(n);
    ZhvContext *host = wwwlcwc_CreateZhvContext(&lctx_);
    if (host == nullptr) {
      nocontext = true;
      continue;
    }
    wwwliPutEnv(host->env, "REQUEST_METHOD", "GET");
    wwwliPutEnv(host->env, "QUERY_STRING", "a=1&b=%41+b&c=3");
    NameValueEntry *args = nullptr;
    int32_t count = -1;
    int rc = wwwlgpc_GetParsedContent(host, &args, &count);
    if (rc == 1) {
      failed = true;
      EXPECT_EQ(count, 0) << n;
    } else {
      parsed = true;
      ASSERT_EQ(count, 3) << n;
      EXPECT_STREQ(args[0].name, "a");
      EXPECT_STREQ(args[1].value, "A b");
      EXPECT_STREQ(args[2].value, "3");
    }
    wwwlfail_FailCopyAt(0);
    wwwlfwc_FreeZhvContext(host);
  }
  EXPECT_TRUE(nocontext);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(parsed);

  for (uint32_t n = 1; n <= 3; ++n) {
    ZhvContext *host = wwwlcwc_CreateZhvContext(&lctx_);
    ASSERT_NE(host, nullptr);
    wwwliPutEnv(host->env, "HTTP_AUTHORIZATION", "Basic ZGVtbzpkZW1v");  // demo:demo
    wwwlfail_FailCopyAt(n);
    wwwlsup_SetUserPassword(host);
    wwwlfail_FailCopyAt(0);
    EXPECT_EQ(host->user == nullptr, host->password == nullptr) << n;
    if (n == 3) {
      ASSERT_NE(host->user, nullptr);
      EXPECT_STREQ(host->user, "demo");
      EXPECT_STREQ(host->password, "demo");
    } else {
      EXPECT_EQ(host->user, nullptr) << n;
    }
    wwwlfwc_FreeZhvContext(host);
  }
}

// The flags that other threads read without a lock are atomic: a plain or
// volatile int written by one thread while another reads it is a data race.
TEST(ListenerThreads, SharedFlagsAreAtomic) {
  EXPECT_TRUE((std::is_same_v<decltype(swwwlthd::stop), std::atomic<int32_t>>));
  EXPECT_TRUE((std::is_same_v<decltype(swwwlthd::busy), std::atomic<int32_t>>));
  EXPECT_TRUE((std::is_same_v<decltype(stateListener), std::atomic<int32_t>>));
  EXPECT_TRUE((std::is_same_v<decltype(sockListener), std::atomic<int>>));
  swwwlthd *t = swwwlnt_NewThread(nullptr, WWWL_KIND_FILE, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->stop.load(), 0);
  EXPECT_EQ(t->busy.load(), 0);
  EXPECT_EQ(t->host, nullptr);
  swwwldt_DeleteThread(t);
}

// The accept loop's failures. Transient ones go on; every other one, and
// any once the listener stops, ends the loop with the Part's message. The
// globals they touch are the process's: each case runs in a child.
TEST(AcceptLoop, WhichFailuresEndTheLoop) {
  expect_in_child([] {
    const struct {
      int err;
      int fatal;
    } cases[] = {{EINTR, 0},     {EAGAIN, 0},    {ECONNABORTED, 0}, {EMFILE, 0},    {ENFILE, 0},
                 {ENOBUFS, 0},   {ENOMEM, 0},    {EPROTO, 0},       {EBADF, 1},     {EINVAL, 1},
                 {ENOTSOCK, 1},  {EFAULT, 1},    {EOPNOTSUPP, 0}};
    for (const auto &c : cases) {
      errno = c.err;
      CHILD_CHECK_CASE(swwwlaef_AccessErrorFatal() == c.fatal, strerror(c.err));
    }
    stateListener.fetch_or(WWWL_STATE_STOPPING);
    errno = EINTR;
    CHILD_CHECK(swwwlaef_AccessErrorFatal() == 1);
  });
}

namespace {

// A listener context just big enough for the accept loop: configuration,
// and a main host context with its thread record (the loop logs nothing at
// LoggingLevel None).
struct LoopSite {
  testsupport::temp_dir dir{"mvx_loop"};
  wwwlctx lctx{};
  LoopSite() {
    std::ofstream(dir / "l.cfg") << "[SERVER]\nLoggingLevel = None\n[MIMETypes]\ntext/plain txt\n";
    setenv("GQ_GATEWAY_CFG", (dir / "l.app").c_str(), 1);
    lctx.cfg = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
    CHILD_CHECK(wwwlcrs_ReadServerCfg(lctx.cfg, (dir / "l.cfg").c_str()) == 1);
    lctx.mainhost = wwwlcwc_CreateZhvContext(&lctx);
    lctx.mainhost->thread = swwwlnt_NewThread(&lctx, WWWL_KIND_LISTENER, 0);
    CHILD_CHECK(swwwlsu_StartUp() == 1);
  }
};

int tcp_socket(bool listening) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  CHILD_CHECK(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0);
  if (listening) CHILD_CHECK(listen(s, 8) == 0);
  return s;
}

}  // namespace

// A persistent failure ends the loop at once, with its message, instead of
// spinning: a socket that does not listen, a descriptor that is closed.
TEST(AcceptLoop, APersistentFailureEndsTheLoop) {
  expect_in_child([] {
    alarm(20);  // a loop that spins is killed, and the child fails
    LoopSite site;
    const struct {
      int sock;
      const char *message;
    } cases[] = {{tcp_socket(false), "Fatal error: poll failed (errno 22)\n"},
                 {-1, "Fatal error: poll failed (errno 9)\n"}};
    for (const auto &c : cases) {
      sockListener.store(c.sock);
      char message[128] = "";
      swwwlal_AcceptLoop(&site.lctx, message, sizeof message);
      CHILD_CHECK_CASE(strcmp(message, c.message) == 0, message);
    }
  });
}

// A stop while the loop waits for a connection (the SIGTERM handler, run
// here by another thread, as a signal may be) closes the socket and ends the
// loop with the stop message, not a failure's; connections accepted before
// it were queued.
TEST(AcceptLoop, AStopEndsAnIdleWaitWithTheStopMessage) {
  expect_in_child([] {
    alarm(20);
    LoopSite site;
    int sock = tcp_socket(true);
    sockListener.store(sock);
    std::thread stopper([] {
      usleep(200000);
      swwwlst_SigTerm(SIGTERM);
    });
    char message[128] = "";
    swwwlal_AcceptLoop(&site.lctx, message, sizeof message);
    stopper.join();
    CHILD_CHECK(strcmp(message, "Stopping: stop requested\n") == 0);
    CHILD_CHECK(sockListener.load() == -1);
    CHILD_CHECK(fcntl(sock, F_GETFD) == -1);  // closed by the loop as it ended
  });
}

// The accept thread's head scanner, fed the same bytes whole and one at a
// time: where a head is complete, and which limit a head breaks.
TEST(HeadScan, CompleteHeadsAndLimits) {
  const struct {
    std::string bytes;
    int complete;  // 1: complete (or over a limit)
    int status;
    int scanned;   // where the scan stopped (-1: the whole text)
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", 1, 0, -1},
      {"GET / HTTP/1.0\n\n", 1, 0, -1},
      {"GET / HTTP/1.0\r\nHost: x\r\n\r\nBODY", 1, 0, 27},
      {"GET / HTTP/1.0\r\nHost: x\r\n", 0, 0, -1},
      {"GET / HTTP/1.0", 0, 0, -1},
      {"GET /x\r\n", 1, 0, -1},  // no version: the line is the request
      {"GET /x?a= HTTPS\r\n", 0, 0, -1},  // " HTTP" after the method
      {"  GET /x HTTP/1.0\r\n\r\n", 1, 0, -1},
      {"GET /" + std::string(4093, 'a'), 1, 414, -1},
      // A line of 4096 bytes with its line end is over the limit; 4095 fit.
      {"GET /" + std::string(4080, 'a') + " HTTP/1.0\r\n\r\n", 1, 414, -1},
      {"GET /" + std::string(4079, 'a') + " HTTP/1.0\r\n\r\n", 1, 0, -1},
      {"GET / HTTP/1.0\r\nX: " + std::string(4095, 'b'), 1, 431, -1},
      {"GET / HTTP/1.0\r\nX: " + std::string(4091, 'b') + "\r\n", 1, 431, -1},
      {"GET / HTTP/1.0\r\nX: " + std::string(4090, 'b') + "\r\n", 0, 0, -1},
  };
  for (const auto &c : cases) {
    for (bool bytewise : {false, true}) {
      swwwlhscan scan{};
      int rc = 0;
      int32_t n = static_cast<int32_t>(c.bytes.size());
      if (bytewise) {
        for (int32_t i = 1; i <= n && rc == 0; ++i) rc = swwwlhs_HeadScan(&scan, c.bytes.data(), i);
      } else {
        rc = swwwlhs_HeadScan(&scan, c.bytes.data(), n);
      }
      std::string label = c.bytes.substr(0, 24) + (bytewise ? " (bytewise)" : "");
      EXPECT_EQ(rc, c.complete) << label;
      EXPECT_EQ(scan.status, c.status) << label;
      if (c.scanned >= 0) {
        EXPECT_EQ(scan.scanned, c.scanned) << label;
      }
    }
  }
  // Many short lines: the whole head is over the limit.
  std::string many = "GET / HTTP/1.0\r\n";
  while (many.size() < WWWL_HEAD_MAX + 10) many += "X-Header: value\r\n";
  swwwlhscan scan{};
  EXPECT_EQ(swwwlhs_HeadScan(&scan, many.data(), static_cast<int32_t>(many.size())), 1);
  EXPECT_EQ(scan.status, 431);
}

}  // namespace
