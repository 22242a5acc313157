// Moving bytes over TCP/IP: the stream reads and writes, their mode
// variants, datagrams, and the more-data poll (urgent bytes are in
// tcp_entry_points.cpp).
#include <errno.h>
#include <unistd.h>

#include "network/transport/tcp/tcp_adapter.h"

namespace {

// A read's result: bytes, the end of input, or a mapped error (a quiet
// one reads as nothing).
int read_result(ntcxd *cxd, nttctx *ctx, ssize_t n, size_t *len, bool zero_is_empty) {
  if (n > 0) {
    *len = static_cast<size_t>(n);
    return 0;
  }
  *len = 0;
  if (n == 0) {
    if (zero_is_empty) return 0;
    // Marks the peer as gone in the context and returns -1, so end of input reaches the caller as
    // an error.
    return ntt2err(cxd, ctx->nttcxsock, NTOP_RES_EOF);
  }
  return ntt2err(cxd, ctx->nttcxsock, NTOP_RES_READ) == 0 ? 0 : -1;
}

}  // namespace

// Retries only when the system is out of buffers, doubling the wait from one second. With a limit
// of 4 it waits 1, 2 and 4 seconds, and the fourth result is returned whatever it is. errno is
// left for the caller to map.
ssize_t nttwrretry(int fd, const uint8_t *buf, size_t len, unsigned limit) {
  unsigned delay = 1;
  for (;;) {
    ssize_t n = write(fd, buf, len);
    if (n >= 0 || errno != ENOBUFS || delay > limit) return n;
    nttsyssleep(delay);
    delay *= 2;
  }
}

extern "C" {

// On return *len holds the bytes taken, which may be fewer than asked; sending the rest is up to
// the caller. A would-block result returns 0 with *len 0.
int nttwr(ntcxd *cxd, const uint8_t *buf, size_t *len, int) {
  nttctx *ctx = nttctxof(cxd);
  ssize_t n = nttwrretry(ctx->nttcxsock, buf, *len, nttretrylimit(&ctx->nttcxhd.ntctxrad));
  if (n >= 0) {
    *len = static_cast<size_t>(n);
    return 0;
  }
  *len = 0;
  return ntt2err(cxd, ctx->nttcxsock, NTOP_RES_WRITE) == 0 ? 0 : -1;
}

int nttrd(ntcxd *cxd, uint8_t *buf, size_t *len, int) {
  // A read of zero bytes returns 0, which read_result would take for the end of input.
  if (*len == 0) return 0;
  nttctx *ctx = nttctxof(cxd);
  ssize_t n = read(ctx->nttcxsock, buf, *len);
  return read_result(cxd, ctx, n, len, false);
}

// Makes a single attempt: unlike nttwr, it does not wait and retry on ENOBUFS.
int nttmwr(ntcxd *cxd, const uint8_t *buf, size_t *len, int) {
  nttctx *ctx = nttctxof(cxd);
  ctx->nttcxwres = nttres(cxd);
  ssize_t n = write(ctx->nttcxsock, buf, *len);
  if (n >= 0) {
    *len = static_cast<size_t>(n);
    return 0;
  }
  *len = 0;
  return ntt2err(cxd, ctx->nttcxsock, NTOP_RES_WRITE) == 0 ? 0 : -1;
}

int nttmrd(ntcxd *cxd, uint8_t *buf, size_t *len, int) {
  nttctx *ctx = nttctxof(cxd);
  ctx->nttcxrres = nttres(cxd);
  uint16_t options = ctx->nttcxhd.ntctxopt;
  if (options & NTOPT_CALLBACK) {
    // The callback owner reads the result itself: no mapping.
    ctx->nttcxgbl = cxd->ntcxdgbl;
    ctx->nttcxcxd = cxd;
    ctx->nttcxopt = options;
    ssize_t n = read(ctx->nttcxsock, buf, *len);
    *len = n > 0 ? static_cast<size_t>(n) : 0;
    // End of input also returns 0 with *len 0 here, and the peer is not marked as gone.
    return n < 0 ? -1 : 0;
  }
  ssize_t n = read(ctx->nttcxsock, buf, *len);
  // In asynchronous mode a read of 0 counts as nothing there yet rather than the end of input.
  return read_result(cxd, ctx, n, len, (options & (NTOPT_ASYNC | NTOPT_CALLBACK)) != 0);
}

// The destination is kept in the context, so a later nttwrcl goes to the same address. Any failed
// send returns -1, would-block included.
int nttwrto(ntcxd *cxd, const uint8_t *buf, size_t *len, ntaddr *to) {
  nttctx *ctx = nttctxof(cxd);
  int inbound = (ctx->nttcxhd.ntctxflg & NTSTATE_OUTBOUND) == 0;
  nttadd2socadd(&to->ntaddu.ntaddutcp, &ctx->nttcxdst, inbound);
  ctx->nttcxdstl = sizeof ctx->nttcxdst;
  ssize_t n = sendto(ctx->nttcxsock, buf, *len, 0,
                     reinterpret_cast<struct sockaddr *>(&ctx->nttcxdst), ctx->nttcxdstl);
  if (n < 0) {
    *len = 0;
    ntt2err(cxd, ctx->nttcxsock, NTOP_RES_WRITE);
    return -1;
  }
  *len = static_cast<size_t>(n);
  return 0;
}

int nttrdfr(ntcxd *cxd, uint8_t *buf, size_t *len, ntaddr *from) {
  nttctx *ctx = nttctxof(cxd);
  // Cleared first, so a failed receive leaves a zero address rather than an old sender.
  memset(&from->ntaddu.ntaddutcp, 0, sizeof from->ntaddu.ntaddutcp);
  // recvfrom treats the length as input and output, so it must hold the full buffer size before
  // each call.
  ctx->nttcxsrcl = sizeof ctx->nttcxsrc;
  ssize_t n = recvfrom(ctx->nttcxsock, buf, *len, 0,
                       reinterpret_cast<struct sockaddr *>(&ctx->nttcxsrc), &ctx->nttcxsrcl);
  if (n < 0) {
    *len = 0;
    ntt2err(cxd, ctx->nttcxsock, NTOP_RES_READ);
    return -1;
  }
  *len = static_cast<size_t>(n);
  nttsocadd2add(&ctx->nttcxsrc, &from->ntaddu.ntaddutcp);
  from->ntaddpro = ctx->nttcxhd.ntctxpro;
  return 0;
}

// Sends to the stored destination, so one must have been set before: by cni at connect, by
// nttwrto, or by nttrdcl from the last sender.
int nttwrcl(ntcxd *cxd, const uint8_t *buf, size_t *len, int) {
  nttctx *ctx = nttctxof(cxd);
  ssize_t n = sendto(ctx->nttcxsock, buf, *len, 0,
                     reinterpret_cast<struct sockaddr *>(&ctx->nttcxdst), ctx->nttcxdstl);
  if (n <= 0) {
    *len = 0;
    ntt2err(cxd, ctx->nttcxsock, NTOP_RES_WRITE);
    return -1;
  }
  *len = static_cast<size_t>(n);
  return 0;
}

// Remembers the sender, so the next connectionless write answers it.
int nttrdcl(ntcxd *cxd, uint8_t *buf, size_t *len, int) {
  nttctx *ctx = nttctxof(cxd);
  ctx->nttcxsrcl = sizeof ctx->nttcxsrc;
  ssize_t n = recvfrom(ctx->nttcxsock, buf, *len, 0,
                       reinterpret_cast<struct sockaddr *>(&ctx->nttcxsrc), &ctx->nttcxsrcl);
  if (n <= 0) {
    *len = 0;
    ntt2err(cxd, ctx->nttcxsock, NTOP_RES_READ);
    return -1;
  }
  *len = static_cast<size_t>(n);
  // Reached only after data has arrived, so a failed receive keeps the previous destination.
  ctx->nttcxdst = ctx->nttcxsrc;
  ctx->nttcxdst.sin_family = AF_INET;
  ctx->nttcxdstl = sizeof ctx->nttcxdst;
  return 0;
}

// The poll's answer goes into *result; the return value is 0 whatever the poll finds.
int snttmoredata(ntcxd *cxd, int *result) {
  *result = ntpollrd(nttctxof(cxd)->nttcxsock);
  return 0;
}

}  // extern "C"
