// Plain loopback sockets for the peers that tests script by hand: a
// listener on an ephemeral 127.0.0.1 port, a connection to one, and a port
// nobody listens on.
#ifndef MORVEX_TESTS_SUPPORT_LOOPBACK_H
#define MORVEX_TESTS_SUPPORT_LOOPBACK_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace testsupport {

// The session layer's address of a TCP port on 127.0.0.1; extra goes into
// the ADDRESS after the port.
inline std::string loopback_address(uint16_t port, const std::string &extra = "") {
  return "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + ")" + extra + ")";
}

// A socket listening on 127.0.0.1 with its port in *port, or -1.
inline int loopback_listen(uint16_t *port, int backlog = 1) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sin;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0 ||
      listen(fd, backlog) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(sin.sin_port);
  return fd;
}

// A socket connected to 127.0.0.1:port, or -1.
inline int loopback_connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// A loopback port that nothing listens on: bound, then released.
inline uint16_t loopback_closed_port() {
  uint16_t port = 0;
  int fd = loopback_listen(&port);
  if (fd < 0) return 0;
  close(fd);
  return port;
}

}  // namespace testsupport

#endif  // MORVEX_TESTS_SUPPORT_LOOPBACK_H
