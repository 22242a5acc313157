// Attention on a TCP/IP connection: the urgent byte read waits for the
// attention marker behind it, the attention send writes the urgent byte and
// its marker, and a blocked receive gives up its rank so that a signal
// handler can send a break marker meanwhile.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "network/session/data/data_engine.h"
#include "network/session/data/data_peer.h"

namespace {

using namespace data_peer;

class DataUrgent : public DataEngine {
 protected:
  // Waits (bounded) until urgent data is there.
  bool urgent_pending() {
    struct pollfd p = {s.fd(), POLLPRI, 0};
    return poll(&p, 1, 5000) == 1 && (p.revents & POLLPRI) != 0;
  }
};

TEST_F(DataUrgent, UrgentByteWaitsForTheAttentionMarker) {
  pid_t pid = start([](int fd) {
    if (send(fd, "!", 1, MSG_OOB) != 1) return 3;
    usleep(50000);
    return write_marker(fd, NSPMKATN, 0) ? 0 : 4;
  });
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(urgent_pending());
  uint8_t what = 0;
  ASSERT_EQ(nsdo(&s.cxd, NSDO_URGENT, nullptr, nullptr, &what, 0, 3), 0)
      << s.res.nsresns << "/" << s.res.nsresns2;
  EXPECT_EQ(what, NSWH_ATTN);
  // The state before the urgent byte returns once the marker was read.
  EXPECT_EQ(s.ctx.nsctxstate, 8);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataUrgent, WithoutAttentionMarkersTheByteAloneIsTheAttention) {
  pid_t pid = start([](int fd) { return send(fd, "!", 1, MSG_OOB) == 1 ? 0 : 3; }, 2048,
                    0x0800 /* noattnpr */);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(urgent_pending());
  uint8_t what = 0;
  ASSERT_EQ(nsdo(&s.cxd, NSDO_URGENT, nullptr, nullptr, &what, 0, 3), 0);
  EXPECT_EQ(what, NSWH_ATTN);
  EXPECT_EQ(s.ctx.nsctxstate, 8);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataUrgent, AttentionSendsTheUrgentByteAndItsMarker) {
  pid_t pid = start([](int fd) {
    struct pollfd p = {fd, POLLPRI, 0};
    if (poll(&p, 1, 5000) != 1) return 3;
    char byte = 0;
    if (recv(fd, &byte, 1, MSG_OOB) != 1 || byte != '!') return 4;
    uint8_t type;
    uint16_t flags;
    std::string data;
    if (!read_packet(fd, &type, &flags, &data) || type != NSPTMK) return 5;
    // The marker's type sits at offset 8.
    return (flags >> 8) == NSPMKATN ? 0 : 6;
  }, 2048, 0x0200 /* sendattn */);
  ASSERT_GT(pid, 0);
  size_t len = 0;
  uint8_t what = NSWH_ATTN;
  EXPECT_EQ(nsdo(&s.cxd, NSDO_SEND, nullptr, &len, &what, 0, 3), 0)
      << s.res.nsresns << "/" << s.res.nsresns2;
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataUrgent, AttentionNeedsTheSendAttentionOption) {
  pid_t pid = start([](int) { return 0; });
  ASSERT_GT(pid, 0);
  size_t len = 0;
  uint8_t what = NSWH_ATTN;
  EXPECT_EQ(nsdo(&s.cxd, NSDO_SEND, nullptr, &len, &what, 0, 3), -1);
  EXPECT_EQ(s.res.nsresns, 12534);
  EXPECT_EQ(finish(&s, pid), 0);
}

// The handler's break marker and what it answered.
nscxd *g_cxd = nullptr;
volatile sig_atomic_t g_marker_rc = 99;

void send_break(int) {
  size_t len = 0;
  uint8_t what = NSWH_MARKER;
  g_marker_rc = nsdo(g_cxd, NSDO_SEND, nullptr, &len, &what, 0, 3);
}

TEST_F(DataUrgent, BlockedReceiveLetsAHandlerSendABreak) {
  pid_t pid = start([](int fd) {
    uint8_t type;
    uint16_t flags;
    std::string data;
    // Nothing is sent until the break marker arrived.
    if (!read_packet(fd, &type, &flags, &data) || type != NSPTMK) return 3;
    return write_data(fd, 0, "after") ? 0 : 4;
  });
  ASSERT_GT(pid, 0);
  g_cxd = &s.cxd;
  g_marker_rc = 99;
  struct sigaction sa {}, old{};
  sa.sa_handler = send_break;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  struct itimerval tv {};
  tv.it_value.tv_usec = 100000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &tv, nullptr), 0);
  char buf[16] = {};
  const long n = nsdrecv(&s.cxd, buf, sizeof buf);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(g_marker_rc, 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::string(buf, 5), "after");
  // The receive holds its rank again, and gave it back when it ended.
  EXPECT_EQ(s.ctx.nsctxrnk, 0);
  EXPECT_EQ(finish(&s, pid), 0);
}

}  // namespace
