// The four security services negotiated through the framework over a
// socket pair, the peer being this library in the server role: once
// synchronously with the server in a forked process, once asynchronously
// in one thread by alternating calls. With default parameters the first
// packets of both sides are fixed (but for the client's connection id),
// and no service ends in use.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/common/params/params_support.h"
#include "network/security/authentication/authentication.h"
#include "network/security/authentication/authentication_service.h"
#include "network/security/services/services.h"

namespace {

using bytes = std::vector<uint8_t>;

// One end of the socket pair, keeping every byte it moved.
struct Wire {
  int fd = -1;
  bytes sent, received;
};

int32_t wire_send(void *h, const void *buf, size_t len) {
  auto *w = static_cast<Wire *>(h);
  const ssize_t n = write(w->fd, buf, len);
  if (n > 0) w->sent.insert(w->sent.end(), static_cast<const uint8_t *>(buf),
                            static_cast<const uint8_t *>(buf) + n);
  return static_cast<int32_t>(n);
}

int32_t wire_receive(void *h, void *buf, size_t max) {
  auto *w = static_cast<Wire *>(h);
  const ssize_t n = read(w->fd, buf, max);
  if (n > 0) w->received.insert(w->received.end(), static_cast<uint8_t *>(buf),
                                static_cast<uint8_t *>(buf) + n);
  return static_cast<int32_t>(n);
}

// The first packet of a byte stream (its length is in bytes 4 and 5).
bytes first_packet(const bytes &s) {
  if (s.size() < 6) return {};
  const size_t n = static_cast<size_t>(s[4] << 8 | s[5]);
  return bytes(s.begin(), s.begin() + static_cast<long>(n < s.size() ? n : s.size()));
}

std::string hex(const bytes &b) {
  std::string out;
  char two[3];
  for (uint8_t c : b) {
    snprintf(two, sizeof two, "%02X", c);
    out += two;
  }
  return out;
}

bytes unhex(const char *text) {
  bytes out;
  for (const char *p = text; p[0] != '\0' && p[1] != '\0'; p += 2) {
    unsigned v = 0;
    sscanf(p, "%2x", &v);
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// The client's first packet, blocks in table order (sub-packets are
// length, type, data):
//   header      DEADBEEF 008D 08005000, 4 blocks, no error
//   supervisor  0004, 3 values | version 0004 0005 08005000
//               | connection id 0008 0001 <8 bytes>
//               | service list as an array of 8 two-byte numbers: supervisor
//                 and the crypto services available (1), authentication
//                 wanted (2)
//   auth        0001, 3 values | version | connection type 0002 0003 E0E1
//               | status 0002 0006 FCFF: adapters possible, none offered
//   encryption  0002, 2 values | version | algorithm list 0001 0001 00
//   checksum    0003, 2 values | version | algorithm list 0001 0001 00
const char kClientFirst[] =
    "DEADBEEF008D080050000004000004000300000000000400050800500000080001"
    "0000000000000000"
    "001A0001DEADBEEF000300000008000400010001000200020001000300010001000300000000"
    "000400050800500000020003E0E100020006FCFF"
    "0002000200000000000400050800500000010001000003000200000000000400050800500000010001"
    "00";
// The connection id's place in it.
const size_t kConidAt = 13 + 8 + 8 + 4;

// The server's reply:
//   header      DEADBEEF 0081 08005000, 4 blocks, no error
//   supervisor  0004, 3 values | version | status 0002 0006 001F
//               | the server's service list, as the client's
//   auth        0001, 2 values | version | status 0002 0006 FBFF: none chosen
//   encryption  0002, 2 values | version | choice 0001 0002 00 (none)
//   checksum    0003, 2 values | version | choice 0001 0002 00 (none)
const char kServerReply[] =
    "DEADBEEF008108005000000400000400030000000000040005080050000002000600"
    "1F001A0001DEADBEEF000300000008000400010001000200020001000300010001000200000000"
    "000400050800500000020006FBFF"
    "0002000200000000000400050800500000010002000003000200000000000400050800500000010002"
    "00";

const size_t kClientFirstLen = 141;
const size_t kServerReplyLen = 129;

// The process's network context with a parameter table of defaults only.
void start_network() {
  static patest::Table tb;
  CHILD_CHECK(tb.load("", {"auth.negotiation.test = 1"}) == 0);
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  gd->nlsgdnpc = tb.t;
}

void socket_pair(int fd[2]) {
  CHILD_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, fd) == 0);
  timeval tv{5, 0};
  for (int i = 0; i < 2; ++i) setsockopt(fd[i], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

nactx *open_end(uint32_t role, uint32_t mode, Wire *w) {
  naconinfo info;
  nainfoini(&info);
  info.mode_naconinfo = mode;
  nactx *ctx = nullptr;
  CHILD_CHECK(nainit(role, 0, w, wire_send, wire_receive, &info, &ctx) == 0);
  CHILD_CHECK(ctx != nullptr);
  CHILD_CHECK(ctx->nau_nactx != nullptr);
  return ctx;
}

// After a successful negotiation with defaults: nothing in use, the
// authentication context gone with connect complete, and a clean end.
void check_nothing_in_use(nactx **ctx) {
  naconinfo out;
  CHILD_CHECK(nagetctxinfo(*ctx, &out) == 0);
  CHILD_CHECK(out.inuse_naconinfo == 0);
  CHILD_CHECK((*ctx)->nau_nactx == nullptr);
  const char *adapter = nullptr;
  uint32_t adlen = 7;
  naversion ver{};
  CHILD_CHECK(nau_adi(*ctx, &adapter, &adlen, &ver) == 0 && adlen == 0);
  CHILD_CHECK(nadisc(ctx) == 0);
  CHILD_CHECK(*ctx == nullptr);
}

void check_packets(const Wire &client) {
  bytes first = first_packet(client.sent);
  const bytes reply = first_packet(client.received);
  if (first.size() != kClientFirstLen || reply.size() != kServerReplyLen || getenv("AUTH_SHOW"))
    fprintf(stderr, "client first %zu: %s\nserver reply %zu: %s\n", first.size(),
            hex(first).c_str(), reply.size(), hex(reply).c_str());
  CHILD_CHECK(first.size() == kClientFirstLen);
  CHILD_CHECK(reply.size() == kServerReplyLen);
  bytes want = unhex(kClientFirst);
  CHILD_CHECK(want.size() == kClientFirstLen);
  for (size_t i = 0; i < 8; ++i) want[kConidAt + i] = first[kConidAt + i];
  if (first != want) fprintf(stderr, "client first: %s\n", hex(first).c_str());
  CHILD_CHECK(first == want);
  if (reply != unhex(kServerReply)) fprintf(stderr, "server reply: %s\n", hex(reply).c_str());
  CHILD_CHECK(reply == unhex(kServerReply));
}

TEST(AuthNegotiation, SynchronousWithAForkedServer) {
  expect_in_child([] {
    start_network();
    int fd[2];
    socket_pair(fd);
    const pid_t server = fork();
    CHILD_CHECK(server >= 0);
    if (server == 0) {
      close(fd[0]);
      Wire w;
      w.fd = fd[1];
      nactx *ctx = open_end(NA_ROLE_SERVER, NA_MODE_SYNC, &w);
      naconinfo info;
      nainfoini(&info);
      CHILD_CHECK(naconnect(&ctx, &info) == 0);
      check_nothing_in_use(&ctx);
      _exit(0);
    }
    close(fd[1]);
    Wire w;
    w.fd = fd[0];
    nactx *ctx = open_end(NA_ROLE_CLIENT, NA_MODE_SYNC, &w);
    naconinfo info;
    nainfoini(&info);
    CHILD_CHECK(naconnect(&ctx, &info) == 0);
    check_nothing_in_use(&ctx);
    check_packets(w);
    int status = 0;
    CHILD_CHECK(waitpid(server, &status, 0) == server);
    CHILD_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  });
}

// Whether the end's next call would read: the client reads in odd rounds,
// the server in even ones; a reading end is called only once its peer's
// packet is there.
bool may_call(const nactx *ctx, int fd) {
  const bool server = ctx->role_nactx == NA_ROLE_SERVER;
  const bool reads = (ctx->round_nactx % 2 == 0) == server;
  if (!reads) return true;
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(AuthNegotiation, AsynchronousInOneThread) {
  expect_in_child([] {
    start_network();
    int fd[2];
    socket_pair(fd);
    Wire cw, sw;
    cw.fd = fd[0];
    sw.fd = fd[1];
    nactx *client = open_end(NA_ROLE_CLIENT, NA_MODE_ASYNC, &cw);
    nactx *server = open_end(NA_ROLE_SERVER, NA_MODE_ASYNC, &sw);
    naconinfo info;
    nainfoini(&info);
    int32_t crc = NAE_IN_PROGRESS, src = NAE_IN_PROGRESS;
    int in_progress = 0, calls = 0;
    while ((crc == NAE_IN_PROGRESS || src == NAE_IN_PROGRESS) && calls < 40) {
      bool called = false;
      if (crc == NAE_IN_PROGRESS && may_call(client, fd[0])) {
        crc = naconnect(&client, &info);
        in_progress += crc == NAE_IN_PROGRESS;
        called = true;
        ++calls;
      }
      if (src == NAE_IN_PROGRESS && may_call(server, fd[1])) {
        src = naconnect(&server, &info);
        in_progress += src == NAE_IN_PROGRESS;
        called = true;
        ++calls;
      }
      CHILD_CHECK(called);
    }
    CHILD_CHECK(crc == 0);
    CHILD_CHECK(src == 0);
    // Each side answered "call again" at least once per send and receive.
    CHILD_CHECK(in_progress >= 3);
    check_nothing_in_use(&client);
    check_nothing_in_use(&server);
    check_packets(cw);
    CHILD_CHECK(first_packet(sw.received) == first_packet(cw.sent));
    close(fd[0]);
    close(fd[1]);
  });
}

}  // namespace
