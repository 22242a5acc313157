// Moving bytes over IPC sockets: stream reads and writes and their mode
// variants, datagrams to and from keys, and the more-data poll.
#include <errno.h>
#include <unistd.h>

#include "network/transport/ipc/ipc_adapter.h"
#include "network/transport/tcp/tcp_adapter.h"

namespace {

// Moves data over IPC sockets, as streams or as datagrams. Each call finds the socket through the
// connection's context, takes the wanted size in *len and puts the size moved back there, or 0 on
// failure. Stream calls return 0 for errors that ntus2err treats as quiet, while datagram calls
// return -1 for each failure. Connectionless writes go to ntuscxdst, which is set by the open or
// by an earlier ntusdgrd.
constexpr size_t kPathSize = sizeof(((struct sockaddr_un *)nullptr)->sun_path);

// Shared end of both stream reads. Zero bytes normally mean the peer has closed and are reported
// as NTOP_RES_EOF, unless zero_is_empty makes them a successful empty read. A quiet error such as
// EAGAIN returns 0 with *len at 0, so callers must look at the length as well.
int read_result(ntcxd *cxd, ntusctx *ctx, ssize_t n, size_t *len, bool zero_is_empty) {
  if (n > 0) {
    *len = static_cast<size_t>(n);
    return 0;
  }
  *len = 0;
  if (n == 0) {
    if (zero_is_empty) return 0;
    return ntus2err(cxd, ctx->ntuscxsock, NTOP_RES_EOF, nullptr);
  }
  return ntus2err(cxd, ctx->ntuscxsock, NTOP_RES_READ, nullptr) == 0 ? 0 : -1;
}

// Returns -1 whatever ntus2err says, so a datagram call that would block fails where a stream call
// returns 0.
int datagram_fail(ntcxd *cxd, ntusctx *ctx, size_t *len, int op) {
  *len = 0;
  ntus2err(cxd, ctx->ntuscxsock, op, nullptr);
  return -1;
}

// The sender's key from its socket path, when it has one.
void sender_key(const struct sockaddr_un *from, socklen_t len, ntaddr *addr) {
  ntusaddr *ipc = &addr->ntaddu.ntadduipc;
  ipc->ntuskey[0] = '\0';
  if (len > offsetof(struct sockaddr_un, sun_path)) {
    // One byte longer than sun_path, because a path that fills the whole field may come without a
    // closing zero.
    char path[kPathSize + 1];
    size_t n = len - offsetof(struct sockaddr_un, sun_path);
    if (n > kPathSize) n = kPathSize;
    memcpy(path, from->sun_path, n);
    path[n] = '\0';
    // "/var/tmp/.tumbix/s#812.1" gives "#812.1". Without a usable path the key stays empty.
    sntussph(path, ipc->ntuskey, sizeof ipc->ntuskey);
  }
  ipc->ntuskeyp = ipc->ntuskey;
}

}  // namespace

extern "C" {

// The retry limit comes from the remote address. The count written can be less than asked for, so
// the caller must continue from *len.
int ntuswrte(ntcxd *cxd, const uint8_t *buf, size_t *len, int) {
  ntusctx *ctx = ntusctxof(cxd);
  ssize_t n = nttwrretry(ctx->ntuscxsock, buf, *len, nttretrylimit(&ctx->ntuscxhd.ntctxrad));
  if (n >= 0) {
    *len = static_cast<size_t>(n);
    return 0;
  }
  *len = 0;
  return ntus2err(cxd, ctx->ntuscxsock, NTOP_RES_WRITE, nullptr) == 0 ? 0 : -1;
}

int ntusread(ntcxd *cxd, uint8_t *buf, size_t *len, int) {
  // A read of 0 bytes returns 0, which read_result would take for the end of the connection.
  if (*len == 0) return 0;
  ntusctx *ctx = ntusctxof(cxd);
  ssize_t n = read(ctx->ntuscxsock, buf, *len);
  return read_result(cxd, ctx, n, len, false);
}

// Makes a single write with no retries, unlike ntuswrte, and notes the current result block in the
// context.
int ntusmwrt(ntcxd *cxd, const uint8_t *buf, size_t *len, int) {
  ntusctx *ctx = ntusctxof(cxd);
  ctx->ntuscxwres = ntusres(cxd);
  ssize_t n = write(ctx->ntuscxsock, buf, *len);
  if (n >= 0) {
    *len = static_cast<size_t>(n);
    return 0;
  }
  *len = 0;
  return ntus2err(cxd, ctx->ntuscxsock, NTOP_RES_WRITE, nullptr) == 0 ? 0 : -1;
}

int ntusmred(ntcxd *cxd, uint8_t *buf, size_t *len, int) {
  ntusctx *ctx = ntusctxof(cxd);
  ctx->ntuscxrres = ntusres(cxd);
  ssize_t n = read(ctx->ntuscxsock, buf, *len);
  // With asynchronous or callback mode on, a zero count is taken as no data yet and not as the end
  // of the connection.
  return read_result(cxd, ctx, n, len,
                     (ctx->ntuscxhd.ntctxopt & (NTOPT_ASYNC | NTOPT_CALLBACK)) != 0);
}

int ntusmdat(ntcxd *cxd, int *result) {
  *result = ntpollrd(ntusctxof(cxd)->ntuscxsock);
  return 0;
}

int ntuswrot(ntcxd *cxd, const uint8_t *buf, size_t *len, ntaddr *to) {
  ntusctx *ctx = ntusctxof(cxd);
  const ntusaddr *ipc = &to->ntaddu.ntadduipc;
  char path[kPathSize];
  int patherr = 0;
  // strnlen keeps the scan inside the key field even if no closing zero is found. The path is
  // looked up for each datagram, so a key with no socket file fails before anything is sent.
  if (sntusgph(ipc->ntuskey, strnlen(ipc->ntuskey, sizeof ipc->ntuskey), path, 0, NTUS_CONNECT,
               cxd->ntcxdgbl, &patherr) != 0) {
    *len = 0;
    ntus2err(cxd, ctx->ntuscxsock, NTOP_RES_WRITE, &patherr);
    return -1;
  }
  struct sockaddr_un sun;
  memset(&sun, 0, sizeof sun);
  sun.sun_family = AF_UNIX;
  memcpy(sun.sun_path, path, sizeof sun.sun_path);
  ssize_t n = sendto(ctx->ntuscxsock, buf, *len, 0, reinterpret_cast<struct sockaddr *>(&sun),
                     sizeof sun);
  if (n < 0) return datagram_fail(cxd, ctx, len, NTOP_RES_WRITE);
  *len = static_cast<size_t>(n);
  return 0;
}

// Receives a datagram and gives the sender's key in from, ready for a reply through ntuswrot. An
// empty datagram succeeds with length 0. The sender is kept in ntuscxsrc, but the destination used
// by ntusdgwr does not change.
int ntusrdfr(ntcxd *cxd, uint8_t *buf, size_t *len, ntaddr *from) {
  ntusctx *ctx = ntusctxof(cxd);
  ctx->ntuscxsrcl = sizeof ctx->ntuscxsrc;
  memset(&ctx->ntuscxsrc, 0, sizeof ctx->ntuscxsrc);
  ssize_t n = recvfrom(ctx->ntuscxsock, buf, *len, 0,
                       reinterpret_cast<struct sockaddr *>(&ctx->ntuscxsrc), &ctx->ntuscxsrcl);
  if (n < 0) return datagram_fail(cxd, ctx, len, NTOP_RES_READ);
  *len = static_cast<size_t>(n);
  sender_key(&ctx->ntuscxsrc, ctx->ntuscxsrcl, from);
  from->ntaddpro = ctx->ntuscxhd.ntctxpro;
  return 0;
}

int ntusdgwr(ntcxd *cxd, const uint8_t *buf, size_t *len, int) {
  ntusctx *ctx = ntusctxof(cxd);
  // Sends to the whole stored address, with no key lookup: the path was resolved by cni or came
  // with the last datagram that ntusdgrd received.
  ssize_t n = sendto(ctx->ntuscxsock, buf, *len, 0,
                     reinterpret_cast<struct sockaddr *>(&ctx->ntuscxdst), sizeof ctx->ntuscxdst);
  if (n <= 0) return datagram_fail(cxd, ctx, len, NTOP_RES_WRITE);
  *len = static_cast<size_t>(n);
  return 0;
}

// Unless the endpoint connected out, the sender becomes the destination of
// the next connectionless write.
int ntusdgrd(ntcxd *cxd, uint8_t *buf, size_t *len, int) {
  ntusctx *ctx = ntusctxof(cxd);
  // recvfrom reads this as the room available and overwrites it with the sender's address size, so
  // it is set before each call.
  ctx->ntuscxsrcl = sizeof ctx->ntuscxsrc;
  memset(&ctx->ntuscxsrc, 0, sizeof ctx->ntuscxsrc);
  ssize_t n = recvfrom(ctx->ntuscxsock, buf, *len, 0,
                       reinterpret_cast<struct sockaddr *>(&ctx->ntuscxsrc), &ctx->ntuscxsrcl);
  if (n <= 0) return datagram_fail(cxd, ctx, len, NTOP_RES_READ);
  *len = static_cast<size_t>(n);
  if ((ctx->ntuscxhd.ntctxflg & NTSTATE_OUTBOUND) == 0) ctx->ntuscxdst = ctx->ntuscxsrc;
  return 0;
}

}  // extern "C"
