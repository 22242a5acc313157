// Reads and writes through the adapter: whole lengths in pieces, and reads
// with a time limit on a peer (a child process) that stays silent or talks
// late.
#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "network/session/session_fixture.h"

namespace {

double seconds_since(const struct timespec &t0) {
  struct timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  return (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
}

void pause_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

int silent_transport(int) { return 0; }

// Sends what it is given after a short pause.
struct LateTalker {
  std::string text;
  int operator()(int fd) const {
    pause_ms(100);
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3;
  }
};

// Sends back every byte it reads until it has seen n.
struct Echo {
  size_t n;
  int operator()(int fd) const {
    size_t seen = 0;
    char buf[64];
    struct pollfd p = {fd, POLLIN, 0};
    while (seen < n && poll(&p, 1, 5000) == 1) {
      ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0 || write(fd, buf, static_cast<size_t>(got)) != got) return 3;
      seen += static_cast<size_t>(got);
    }
    return seen == n ? 0 : 4;
  }
};

class TransportCalls : public SessionTest {
 protected:
  void TearDown() override {
    close_all({&listener});
    SessionTest::TearDown();
  }
  int32_t adapter_error() { return s.tcxd()->ntcxdres->ntresnt[0]; }
  Endpoint listener;
  Session s;
};

// A one-second timed read on a peer that never sends: the adapter is
// polled for data every 10 ms until the second is spent.
TEST_F(TransportCalls, TimedReadOfASilentPeerTimesOut) {
  pid_t pid = peer_session(&listener, &s, silent_transport);
  ASSERT_GT(pid, 0);
  ASSERT_NE(s.tcxd()->ntcxdctx->ntctxcha & NTCHA_POLLRD, 0);
  uint8_t buf[16];
  size_t len = sizeof buf;
  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  EXPECT_EQ(nsntrdt(s.vec(), s.tcxd(), buf, &len, 1), 0);
  double took = seconds_since(t0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(adapter_error(), NTE_TIMEOUT);
  EXPECT_GE(took, 0.95);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(finish(&s, pid), 0);
}

// Without a data poll the adapter is switched to non-blocking mode for the
// read; its would-block becomes the time-out, and the mode is undone.
TEST_F(TransportCalls, TimedReadWithoutPollUsesNonBlockingMode) {
  pid_t pid = peer_session(&listener, &s, silent_transport);
  ASSERT_GT(pid, 0);
  s.tcxd()->ntcxdctx->ntctxcha &= static_cast<uint16_t>(~NTCHA_POLLRD);
  uint8_t buf[16];
  size_t len = sizeof buf;
  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  EXPECT_EQ(nsntrdt(s.vec(), s.tcxd(), buf, &len, 1), 0);
  EXPECT_GE(seconds_since(t0), 0.95);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(adapter_error(), NTE_TIMEOUT);
  EXPECT_EQ(s.tcxd()->ntcxdctx->ntctxopt & NTOPT_NOBLOCK, 0);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(TransportCalls, TimedReadReturnsDataThatArrivesInTime) {
  for (bool poll_rd : {true, false}) {
    Session x;
    pid_t pid = peer_session(&listener, &x, LateTalker{"hello"});
    ASSERT_GT(pid, 0);
    if (!poll_rd) x.tcxd()->ntcxdctx->ntctxcha &= static_cast<uint16_t>(~NTCHA_POLLRD);
    uint8_t buf[16];
    size_t len = sizeof buf;
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    ASSERT_EQ(nsntrdt(x.vec(), x.tcxd(), buf, &len, 5), 0);
    EXPECT_LT(seconds_since(t0), 3.0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), len), "hello");
    EXPECT_EQ(x.tcxd()->ntcxdctx->ntctxopt & NTOPT_NOBLOCK, 0);
    EXPECT_EQ(finish(&x, pid), 0);
    close_all({&listener});
    listener = Endpoint{};
  }
}

TEST_F(TransportCalls, WholeLengthsInPieces) {
  pid_t pid = peer_session(&listener, &s, Echo{10});
  ASSERT_GT(pid, 0);
  const uint8_t out[] = "0123456789";
  size_t len = 10;
  ASSERT_EQ(nsntwrn(s.vec(), s.tcxd(), out, &len, 3), 0);
  EXPECT_EQ(len, 10u);
  uint8_t in[16] = {};
  len = 10;
  ASSERT_EQ(nsntrdn(s.vec(), s.tcxd(), in, &len, 4, 0), 0);
  EXPECT_EQ(len, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(in), 10), "0123456789");
  // "Do not wait": nothing is read.
  len = 4;
  EXPECT_EQ(nsntrdn(s.vec(), s.tcxd(), in, &len, 0, 1), -1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(adapter_error(), NTE_WOULDBLOCK);
  EXPECT_EQ(finish(&s, pid), 0);
}

// An exact timed read ends at the first piece that brings nothing, with
// the count of what did arrive.
TEST_F(TransportCalls, ExactTimedReadStopsAtASilentPiece) {
  pid_t pid = peer_session(&listener, &s, LateTalker{"abcde"});
  ASSERT_GT(pid, 0);
  uint8_t in[16] = {};
  size_t len = 10;
  EXPECT_EQ(nsntrnt(s.vec(), s.tcxd(), in, &len, 0, 1), -1);
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(in), 5), "abcde");
  EXPECT_EQ(adapter_error(), NTE_TIMEOUT);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(TransportCalls, PeerClosingEndsAnExactRead) {
  pid_t pid = peer_session(&listener, &s, [](int fd) {
    bool ok = write(fd, "xy", 2) == 2;
    close(fd);
    _exit(ok ? 0 : 3);
    return 0;
  });
  ASSERT_GT(pid, 0);
  uint8_t in[8];
  size_t len = 8;
  EXPECT_EQ(nsntrdn(s.vec(), s.tcxd(), in, &len, 0, 0), -1);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(adapter_error(), NTE_EOF);
  EXPECT_EQ(finish(&s, pid), 0);
}

// An adapter that reports success without moving a byte: the whole-length
// calls end with would-block instead of spinning.
TEST(TransportCallsNoProgress, ZeroByteSuccessIsWouldBlock) {
  ntvec vec{};
  vec.ntvecwrf = [](ntcxd *, const uint8_t *, size_t *len, int) {
    *len = 0;
    return 0;
  };
  vec.ntvecrdf = [](ntcxd *, uint8_t *, size_t *len, int) {
    *len = 0;
    return 0;
  };
  ntcxd cxd{};
  uint8_t buf[8] = {};
  size_t len = sizeof buf;
  EXPECT_EQ(nsntwrn(&vec, &cxd, buf, &len, 0), -1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(cxd.ntcxdrsl.ntresnt[0], NTE_WOULDBLOCK);
  len = sizeof buf;
  EXPECT_EQ(nsntrdn(&vec, &cxd, buf, &len, 3, 0), -1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(cxd.ntcxdrsl.ntresnt[0], NTE_WOULDBLOCK);
}

// An interrupted write is repeated; the count covers the whole length.
TEST(TransportCallsNoProgress, InterruptedWriteIsRetried) {
  static int calls;
  calls = 0;
  ntvec vec{};
  vec.ntvecwrf = [](ntcxd *cxd, const uint8_t *, size_t *len, int) {
    if (++calls == 2) {
      cxd->ntcxdres->ntresnt[0] = NTE_INTR;
      *len = 0;
      return -1;
    }
    *len = *len > 2 ? 2 : *len;
    return 0;
  };
  ntcxd cxd{};
  cxd.ntcxdres = &cxd.ntcxdrsl;
  uint8_t buf[5] = {};
  size_t len = sizeof buf;
  EXPECT_EQ(nsntwrn(&vec, &cxd, buf, &len, 0), 0);
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(calls, 4);
}

}  // namespace
