// A connection context over a transport for the packet routines' tests,
// and a peer in a child process that writes and checks raw packet bytes
// on the other end. Every wait of both sides is bounded.
#ifndef MORVEX_TESTS_NETWORK_SESSION_PACKETS_PACKET_PEER_H
#define MORVEX_TESTS_NETWORK_SESSION_PACKETS_PACKET_PEER_H

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/session/packets/packets.h"
#include "network/transport/tcp/tcp_fixture.h"
#include "ntr/raw_adapter.h"

// What the peer does, in order.
struct PeerStep {
  enum Kind { kWrite, kWait, kExpect } kind;
  std::string bytes;  // written, or expected next on the wire
};

inline PeerStep peer_write(const std::string &b) { return {PeerStep::kWrite, b}; }
inline PeerStep peer_wait() { return {PeerStep::kWait, ""}; }
inline PeerStep peer_expect(const std::string &b) { return {PeerStep::kExpect, b}; }

class PacketPeer : public TcpTest {
 protected:
  void SetUp() override {
    TcpTest::SetUp();
    ASSERT_EQ(0, pipe(go_));
  }
  void TearDown() override {
    nspntfre(&ctx.nsctxgbd, &ntx);
    for (nsbfs *b : buffers_) nspbffre(&ctx.nsctxgbd, b);
    if (ntx.ntcxd_nsntx.ntcxdctx != nullptr) ntx.ntvec_nsntx->ntvecdscf(&ntx.ntcxd_nsntx, 0);
    for (int fd : {go_[0], go_[1], peer_fd_})
      if (fd >= 0) close(fd);
    buffers_.clear();
    memset(&ntx, 0, sizeof ntx);
    go_[0] = go_[1] = peer_fd_ = -1;
    TcpTest::TearDown();
  }
  // The context over a raw transport on one end of a socket pair; the
  // peer gets the other end.
  void open_raw(uint32_t sdu = 2048) {
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    peer_fd_ = fds[1];
    ntaddr addr;
    ASSERT_EQ(0, bind("(ADDRESS=(PROTOCOL=raw)(DEV=" + std::to_string(fds[0]) + "))", &addr));
    ASSERT_EQ(0, ntconn(gd, NTOPEN_CONNECT, &addr, &ntx.ntvec_nsntx, &ntx.ntcxd_nsntx, nullptr,
                        &ntx.ntres_nsntx));
    init_context(sdu);
  }
  // The context over the answered end of a TCP/IP connection on the
  // loopback interface; the peer connects from its own process.
  void open_tcp(Endpoint *listener, uint32_t sdu = 2048) {
    ASSERT_TRUE(listen(listener));
    tcp_port_ = port;
    init_context(sdu);
  }
  void answer_tcp(Endpoint *listener) {
    ASSERT_TRUE(readable(listener->fd(), POLLIN));
    ASSERT_EQ(0, ntanswer(gd, listener->vec, &listener->cxd, nullptr, &ntx.ntvec_nsntx,
                          &ntx.ntcxd_nsntx, nullptr, &ntx.ntres_nsntx));
  }
  void init_context(uint32_t sdu) {
    memset(&ctx, 0, sizeof ctx);
    memset(&res, 0, sizeof res);
    ctx.nsctxcxd = &cxd;
    ctx.nsctxres = &res;
    ctx.nsctxntx = &ntx;
    ctx.nsctxgbd.nsgbdepe = gd->nlsgdnpe;
    ctx.nsctxgbd.nsgbdtrc = gd->nlsgdntc;
    ctx.nsctxgbd.nsgbdnpd = gd;
    ctx.nsctxvsn[0] = 310;
    ctx.nsctxtdu = 32767;
    ntx.nsntxsdu = sdu;
  }
  // A packet buffer for the connection's SDU, freed at the end.
  nsbfs *buffer() {
    nsbfs *b = nspbfalc(&ctx.nsctxgbd, ntx.nsntxsdu + NSPSIDLEN);
    buffers_.push_back(b);
    return b;
  }
  // Starts the peer: on the raw connection's other end, or connecting to
  // the TCP/IP listener.
  pid_t start(const std::vector<PeerStep> &steps) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    int fd = peer_fd_;
    if (fd < 0) {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(tcp_port_);
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) _exit(10);
    }
    for (const PeerStep &s : steps) {
      if (s.kind == PeerStep::kWrite) {
        if (::write(fd, s.bytes.data(), s.bytes.size()) != static_cast<ssize_t>(s.bytes.size()))
          _exit(11);
      } else if (s.kind == PeerStep::kWait) {
        char c;
        if (!readable(go_[0], POLLIN) || ::read(go_[0], &c, 1) != 1) _exit(12);
      } else {
        std::string got;
        while (got.size() < s.bytes.size()) {
          char buf[4096];
          if (!readable(fd, POLLIN)) _exit(13);
          const ssize_t n = ::read(fd, buf, std::min(sizeof buf, s.bytes.size() - got.size()));
          if (n <= 0) _exit(14);
          got.append(buf, static_cast<size_t>(n));
        }
        if (got != s.bytes) {
          // Where the bytes differ, for the test's log.
          size_t at = 0;
          while (at < got.size() && got[at] == s.bytes[at]) ++at;
          fprintf(stderr, "peer: %zu bytes, first difference at %zu: got 0x%02x, want 0x%02x\n",
                  got.size(), at, static_cast<uint8_t>(got[at]), static_cast<uint8_t>(s.bytes[at]));
          _exit(15);
        }
      }
    }
    // Stay until the test lets go, so the connection is not closed early.
    char c;
    if (readable(go_[0], POLLIN) && ::read(go_[0], &c, 1) == 1) _exit(0);
    _exit(16);
  }
  void go() { ASSERT_EQ(1, ::write(go_[1], "g", 1)); }
  // Lets the peer end and returns its exit status (0: every step held).
  int finish(pid_t pid) {
    go();
    return wait_child(pid);
  }
  // Waits until the transport has input.
  bool input() {
    int fd = -1;
    ntx.ntvec_nsntx->ntvecexpf(&ntx.ntcxd_nsntx, &fd);
    return readable(fd, POLLIN);
  }
  uint32_t raw_reads() {
    ntrstats st{};
    ntctrl ctrl{};
    ctrl.ntctrctl = &st;
    ntctl(ntx.ntvec_nsntx, &ntx.ntcxd_nsntx, NTR_CTL_STATS, &ctrl);
    return st.ntrstatsrd;
  }
  int raw_fault(uint8_t on, uint8_t kind, uint32_t nth, uint32_t arg = 0) {
    ntrfault f = {on, kind, nth, arg};
    ntctrl ctrl{};
    ctrl.ntctrctl = &f;
    return ntctl(ntx.ntvec_nsntx, &ntx.ntcxd_nsntx, NTR_CTL_FAULT, &ctrl);
  }
  static std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
  }

  nscxd cxd{};
  nsctx ctx{};
  nsntx ntx{};
  nsres res{};

 private:
  std::vector<nsbfs *> buffers_;
  int go_[2] = {-1, -1};
  int peer_fd_ = -1;
  uint16_t tcp_port_ = 0;
};

#endif  // MORVEX_TESTS_NETWORK_SESSION_PACKETS_PACKET_PEER_H
