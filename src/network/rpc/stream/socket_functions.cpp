// The socket functions of the binding code: client, serving, listening and
// accepting IPv4 sockets, filled into the "SOC" back-end's socket record.
// Host names are resolved with the reentrant resolver.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/rpc/stream/stream.h"

namespace {

constexpr int kBacklog = 5;
// Room for a name of 64 characters and its terminating zero.
constexpr size_t kHostName = 65;

// Leaves addr alone, because the callers store the address themselves. They call this last, once
// the descriptor they hand over is final.
void fill(ncrssock *rec, int fd, uint32_t dgram) {
  rec->alen = sizeof(sockaddr_in);
  rec->alen2 = sizeof(sockaddr_in) + sizeof(uint32_t);
  rec->dgram = dgram;
  rec->fd = fd;
}

int new_socket(uint32_t dgram) { return socket(AF_INET, dgram != 0 ? SOCK_DGRAM : SOCK_STREAM, 0); }

// The host's IPv4 address: by name, else as a dotted address.
bool resolve(const char *host, in_addr *out) {
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the cast of ai_addr to sockaddr_in valid; only
  // the first result is used.
  hints.ai_family = AF_INET;
  addrinfo *res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) == 0 && res != nullptr) {
    *out = reinterpret_cast<const sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
  }
  return inet_pton(AF_INET, host, out) == 1;
}

// Binds to any local address and the port; a stream socket reuses the
// address and listens.
int bound(uint16_t port, uint32_t dgram, sockaddr_in *sin) {
  const int fd = new_socket(dgram);
  if (fd < 0) return -1;
  memset(sin, 0, sizeof *sin);
  sin->sin_family = AF_INET;
  sin->sin_addr.s_addr = htonl(INADDR_ANY);
  sin->sin_port = htons(port);
  const int on = 1;
  // The order matters: SO_REUSEADDR must be set before bind to affect it, and listen needs the
  // bound socket. The first failure skips the remaining calls and closes the descriptor. A
  // datagram socket is only bound.
  if ((dgram == 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
      bind(fd, reinterpret_cast<sockaddr *>(sin), sizeof *sin) != 0 ||
      (dgram == 0 && listen(fd, kBacklog) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

int accept_one(int lfd, sockaddr_in *peer) {
  socklen_t len = sizeof *peer;
  int fd;
  do {
    fd = accept(lfd, reinterpret_cast<sockaddr *>(peer), &len);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

extern "C" {

int32_t sncrsscbs_clnt_bind_socket(ncrssock *rec, const char *host, uint16_t port, uint32_t dgram) {
  const int fd = new_socket(dgram);
  if (fd < 0) return 1;
  char name[kHostName];
  // A null or empty host means this machine, looked up under its own name.
  if (host == nullptr || host[0] == '\0') {
    if (gethostname(name, sizeof name) != 0) {
      close(fd);
      return 1;
    }
    // gethostname may leave a truncated name without a terminator.
    name[sizeof name - 1] = '\0';
    host = name;
  }
  memset(&rec->addr, 0, sizeof rec->addr);
  rec->addr.sin_family = AF_INET;
  rec->addr.sin_port = htons(port);
  if (!resolve(host, &rec->addr.sin_addr)) {
    close(fd);
    return 1;
  }
  // A datagram socket stays unconnected; its peer's address is only kept in the record.
  if (dgram == 0) {
    int rc;
    do {
      rc = connect(fd, reinterpret_cast<sockaddr *>(&rec->addr), sizeof rec->addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      close(fd);
      return 1;
    }
  }
  fill(rec, fd, dgram);
  return 0;
}

int32_t sncrsssbs_serv_bind_socket(ncrssock *rec, uint16_t port, uint32_t dgram) {
  const int fd = bound(port, dgram, &rec->addr);
  if (fd < 0) return 1;
  if (dgram != 0) {
    fill(rec, fd, dgram);
    return 0;
  }
  // Blocks until one client connects. The peer's address replaces the local one in the record, and
  // the listening socket is closed whether or not accept succeeded, so one call serves a single
  // connection.
  const int conn = accept_one(fd, &rec->addr);
  close(fd);
  if (conn < 0) return 1;
  fill(rec, conn, dgram);
  return 0;
}

int32_t sncrsssbs_serv_listen_socket(ncrssock *rec, uint16_t *port, uint32_t dgram) {
  const int fd = bound(*port, dgram, &rec->addr);
  if (fd < 0) return 1;
  // With port 0 the system picks a free port at bind, so the real one is read back and returned to
  // the caller in host byte order. A nonzero port is left as given.
  if (*port == 0) {
    socklen_t len = sizeof rec->addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&rec->addr), &len) != 0) {
      close(fd);
      return 1;
    }
    *port = ntohs(rec->addr.sin_port);
  }
  fill(rec, fd, dgram);
  return 0;
}

int32_t sncrsssbs_serv_accept_socket(ncrssock *rec, const ncrssock *listening) {
  *rec = *listening;
  // The listening descriptor stays open, so further connections can be accepted from it.
  const int fd = accept_one(listening->fd, &rec->addr);
  if (fd < 0) return 1;
  fill(rec, fd, listening->dgram);
  return 0;
}

int32_t sncrssnbl_non_blocking(int32_t fd, int32_t on) {
  // The current flags are read first so that only O_NONBLOCK changes.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return 1;
  const int want = on != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, want) != 0 ? 1 : 0;
}

// Reads errno, so it must be called straight after the failed transfer, before another call can
// overwrite it.
int32_t sncrsswbl_would_block(void) { return errno == EAGAIN || errno == EWOULDBLOCK ? 1 : 0; }

int32_t sncrssintr_sig_intr(void) { return errno == EINTR ? 1 : 0; }

}  // extern "C"
