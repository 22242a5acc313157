// Moving bytes over the two pipes of a bequeath connection, the urgent
// signal, and the more-data poll.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "network/transport/bequeath/bequeath_adapter.h"

namespace {

int fail(ntcxd *cxd, int op, int error, size_t *len) {
  *len = 0;
  ntres *res = ntpres(cxd);
  res->ntresop = op;
  res->ntresnt[2] = 0;
  ntp2err(res->ntresnt, error);
  return -1;
}

// A mode transfer's result: the count in the length, or a would-block or
// other error that keeps the system's errno.
int mode_result(ntcxd *cxd, ssize_t n, size_t *len, int op) {
  if (n < 0) {
    int e = errno;
    *len = 0;
    ntresset(ntpres(cxd), op, e == EAGAIN ? NTE_WOULDBLOCK : NTE_OTHER, e);
    return -1;
  }
  *len = static_cast<size_t>(n);
  return 0;
}

}  // namespace

extern "C" {

// The operating-system side: plain system calls on the pipes and the
// server's process, each failure left in errno for the slot to map.

ssize_t sntpread(int fd, uint8_t *buf, size_t len) {
  ssize_t n;
  do {
    n = read(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t sntpwrite(int fd, const uint8_t *buf, size_t len) { return write(fd, buf, len); }

ssize_t sntpmrd(int fd, uint8_t *buf, size_t len) { return read(fd, buf, len); }

ssize_t sntpmwr(int fd, const uint8_t *buf, size_t len) { return write(fd, buf, len); }

// Polled rather than selected, so that no descriptor number is too large.
int sntpmoredata(int fd) { return ntpollrd(fd); }

int sntpwru(pid_t pid) {
  if (pid <= 0) {
    errno = ESRCH;
    return -1;
  }
  return kill(pid, SIGURG);
}

size_t sntprdu(uint8_t *buf, size_t len) {
  if (len == 0) return 0;
  buf[0] = '!';
  return 1;
}

// The slots over them.

int ntpwr(ntcxd *cxd, const uint8_t *buf, size_t *len, int) {
  ssize_t n = sntpwrite(ntpctxof(cxd)->ntpcxwfd, buf, *len);
  if (n < 0) return fail(cxd, NTOP_RES_WRITE, errno, len);
  *len = static_cast<size_t>(n);
  return 0;
}

// Nothing read, a request for nothing included, is the end of input.
int ntprd(ntcxd *cxd, uint8_t *buf, size_t *len, int) {
  ntpctx *ctx = ntpctxof(cxd);
  ssize_t n = sntpread(ctx->ntpcxrfd, buf, *len);
  if (n < 0) return fail(cxd, NTOP_RES_READ, errno, len);
  if (n == 0) {
    ctx->ntpcxhd.ntctxflg |= NTSTATE_PEERGONE;
    return fail(cxd, NTOP_RES_READ, ESPIPE, len);
  }
  *len = static_cast<size_t>(n);
  return 0;
}

// The mode transfers report their count in the length, and 0, as the
// other adapters do.
int ntpmwr(ntcxd *cxd, const uint8_t *buf, size_t *len, int) {
  return mode_result(cxd, sntpmwr(ntpctxof(cxd)->ntpcxwfd, buf, *len), len, NTOP_RES_WRITE);
}

int ntpmrd(ntcxd *cxd, uint8_t *buf, size_t *len, int) {
  return mode_result(cxd, sntpmrd(ntpctxof(cxd)->ntpcxrfd, buf, *len), len, NTOP_RES_READ);
}

// The read descriptor alone is polled.
int ntpmoredata(ntcxd *cxd, int *result) {
  *result = sntpmoredata(ntpctxof(cxd)->ntpcxrfd);
  return 0;
}

// The urgent byte is SIGURG to the server.
int ntpwru(ntcxd *cxd, const uint8_t *, size_t *len) {
  if (sntpwru(ntpctxof(cxd)->ntpcxspid) != 0) return fail(cxd, NTOP_RES_URGWRITE, errno, len);
  return 0;
}

// The urgent byte a signal stands for: "!".
int ntprdu(ntcxd *, uint8_t *buf, size_t *len) {
  *len = sntprdu(buf, *len);
  return 0;
}

}  // extern "C"
