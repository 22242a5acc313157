// The listener's thread primitives and small helpers (events, priority, host
// names, text writes) and the processing of one request by a thread that
// reads it itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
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

TEST_F(ListenerRequest, AStaticFileIsServed) {
  send_text("GET /files/hello.txt HTTP/1.0\r\nUser-Agent: t\r\n\r\n");
  EXPECT_EQ(wwwlProcessRequest(host_), 1);
  swwwlsc_SClose(host_);
  std::string r = read_all(sv_[1]);
  EXPECT_EQ(r.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0) << r;
  EXPECT_NE(r.find("Content-Type: text/plain\r\n"), std::string::npos) << r;
  EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), "hello, file\n");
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

}  // namespace
