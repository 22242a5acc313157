// A listener on 127.0.0.1 whose answers are scripted: a child process
// accepts one connection (or several) and runs its part on the socket with
// raw packet bytes. Every wait is bounded.
#ifndef MORVEX_TESTS_NETWORK_SESSION_CONNECT_FAKE_LISTENER_H
#define MORVEX_TESTS_NETWORK_SESSION_CONNECT_FAKE_LISTENER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "network/session/packets/packet_layout.h"
#include "support/loopback.h"

struct FakeListener {
  int fd = -1;
  uint16_t port = 0;
  bool open() {
    fd = testsupport::loopback_listen(&port, 4);
    return fd >= 0;
  }
  ~FakeListener() {
    if (fd >= 0) close(fd);
  }
  std::string address() const {
    return testsupport::loopback_address(port);
  }
  // Accepts one connection, waiting at most five seconds: the socket or -1.
  int take() const {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return -1;
    return accept(fd, nullptr, nullptr);
  }
};

// Reads exactly n bytes within five seconds per piece.
inline bool read_exact(int fd, uint8_t *buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return false;
    ssize_t r = read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// One packet: its type, and the bytes from the header on.
inline int read_packet(int fd, std::string *packet) {
  uint8_t head[8];
  if (!read_exact(fd, head, sizeof head)) return -1;
  size_t len = nspget16(head);
  if (len < 8) return -1;
  std::string p(reinterpret_cast<char *>(head), 8);
  p.resize(len);
  if (len > 8 && !read_exact(fd, reinterpret_cast<uint8_t *>(&p[8]), len - 8)) return -1;
  *packet = p;
  return head[4];
}

// Sends a packet whose body (from byte 8) was laid out in buf.
inline bool send_packet(int fd, uint8_t *buf, size_t len, uint8_t type) {
  nsphdwr(buf, static_cast<uint16_t>(len), type, 0, 0, len);
  return write(fd, buf, len) == static_cast<ssize_t>(len);
}

inline bool send_accept(int fd, uint16_t vsn = 310, uint16_t sdu = 2048, uint16_t tdu = 32767) {
  uint8_t buf[64] = {};
  nspac ac{};
  ac.vsn = vsn;
  ac.sdu = sdu;
  ac.tdu = tdu;
  size_t n = nspacbld(buf, sizeof buf, &ac, nullptr, 1);
  return n != 0 && send_packet(fd, buf, n, NSPTAC);
}

#endif  // MORVEX_TESTS_NETWORK_SESSION_CONNECT_FAKE_LISTENER_H
