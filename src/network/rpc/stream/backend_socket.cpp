// Streams over a socket ("SOC"): a stream socket gets a record stream, a
// datagram socket a datagram stream. The back-end argument points to the
// socket descriptor, which stays the caller's.
//
// Transfers repeat while interrupted; a write goes on until every byte is
// out; writes never raise SIGPIPE on a connection the peer closed.
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream_internal.h"

namespace {

int fd_of(void *bctx) { return *static_cast<int32_t *>(bctx); }

int64_t no_position(void *) { return 0; }

void ncrsstrm(ncrsctx *s, uint8_t *ibuf, uint8_t *, void *) { ncrmfr(s->mctx, ibuf, NCRM_CLASS_OWN); }

const ncrsbops sockops = {ncrsswrt, ncrssrd, ncrsswrt, no_position, ncrsstrm, sncrsswv, sncrssrv};

uint32_t ncrsssto(void *bctx, const uint8_t *buf, uint32_t len, const void *addr) {
  const auto *to = static_cast<const ncrssadr *>(addr);
  ssize_t n;
  do {
    n = sendto(fd_of(bctx), buf, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to->sin),
               to->len);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return NCRS_E_WOULDBLOCK;
  return n == static_cast<ssize_t>(len) ? 0 : NCRS_E_SENDTO;
}

// Receives one datagram of at most *len bytes; a datagram longer than that
// is refused rather than cut.
uint32_t ncrssrfr(void *bctx, uint8_t *buf, uint32_t *len, void *addr) {
  auto *from = static_cast<ncrssadr *>(addr);
  sockaddr_in sin{};
  socklen_t sl = sizeof sin;
  ssize_t n;
  do {
    n = recvfrom(fd_of(bctx), buf, *len, MSG_TRUNC, reinterpret_cast<sockaddr *>(&sin), &sl);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return NCRS_E_WOULDBLOCK;
  if (n <= 0 || static_cast<size_t>(n) > *len) return NCRS_E_RECVFROM;
  if (from != nullptr) {
    from->sin = sin;
    from->len = sl;
  }
  *len = static_cast<uint32_t>(n);
  return 0;
}

const ncrsdops sockdgops = {ncrsssto, ncrssrfr};

}  // namespace

extern "C" {

int64_t ncrsswrt(void *bctx, const uint8_t *buf, uint32_t len) {
  uint32_t done = 0;
  while (done < len) {
    const ssize_t n = send(fd_of(bctx), buf + done, len - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Signed: a count of 0 that would block is -1, not a huge count.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return done != 0 ? int64_t{done} : int64_t{-1};
    if (n <= 0) return done;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

int64_t ncrssrd(void *bctx, uint8_t *buf, uint32_t size) {
  ssize_t n;
  do {
    n = recv(fd_of(bctx), buf, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
  return n;
}

int64_t sncrsswv(void *bctx, const struct iovec *seg, int count) {
  if (count < 1 || count > SNCRSSIOV_MAX) return 0;
  msghdr msg{};
  msg.msg_iov = const_cast<iovec *>(seg);
  msg.msg_iovlen = static_cast<size_t>(count);
  ssize_t n;
  do {
    n = sendmsg(fd_of(bctx), &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
  return n;
}

int64_t sncrssrv(void *bctx, const struct iovec *seg, int count) {
  if (count < 1 || count > SNCRSSIOV_MAX) return 0;
  ssize_t n;
  do {
    n = readv(fd_of(bctx), seg, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
  return n;
}

uint32_t ncrssctx(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode, uint32_t length) {
  *out = nullptr;
  if (arg == nullptr) return NCRS_E_NOTAVAIL;
  int type = 0;
  socklen_t tl = sizeof type;
  if (getsockopt(fd_of(arg), SOL_SOCKET, SO_TYPE, &type, &tl) != 0) return NCRS_E_SOCKTYPE;
  if (type == SOCK_STREAM) {
    if (uint32_t rc = ncrs_buffered_record(gcx, out, arg, mode, &sockops, length)) return rc;
    ncrsr_state(*out)->iovmax = SNCRSSIOV_MAX;
    return 0;
  }
  if (type != SOCK_DGRAM) return NCRS_E_SOCKTYPE;
  // A window of length bytes with room behind it for the descriptor and its
  // length byte; a receive takes a whole datagram of the peer's window and
  // tail.
  const uint32_t window = length > NCRS_MINBUF ? length : NCRS_MINBUF;
  const size_t size = static_cast<size_t>(window) + NCRS_DGTAIL;
  auto *ibuf = static_cast<uint8_t *>(ncrmalc(gcx->mctx, size, NCRM_CLASS_OWN));
  auto *obuf = static_cast<uint8_t *>(ncrmalc(gcx->mctx, size, NCRM_CLASS_OWN));
  uint32_t rc = ibuf == nullptr || obuf == nullptr ? NCRS_E_NOMEM : 0;
  if (rc == 0)
    rc = ncrsdctx(gcx, out, arg, mode, &sockdgops, ibuf, static_cast<uint32_t>(size), obuf, window);
  if (rc != 0) {
    ncrmfr(gcx->mctx, ibuf, NCRM_CLASS_OWN);
    ncrmfr(gcx->mctx, obuf, NCRM_CLASS_OWN);
  }
  return rc;
}

}  // extern "C"
