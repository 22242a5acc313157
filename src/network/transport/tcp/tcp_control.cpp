// Controls of a TCP/IP connection and its remaining slots.
#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>

#include "network/transport/tcp/tcp_adapter.h"

namespace {

int control_fail(ntcxd *cxd, nttctx *ctx) {
  ntt2err(cxd, ctx->nttcxsock, NTOP_RES_CONTROL);
  return -1;
}

int keepalive(int fd, int on) {
  return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

}  // namespace

extern "C" {

// op 4 sets the status flags to exactly the given bits; op 99 clears the
// given bits from the flags in force.
int snttfcntl(int fd, int op, int flags) {
  if (op == 4) return fcntl(fd, F_SETFL, flags);
  int now = fcntl(fd, F_GETFL);
  if (now < 0) return -1;
  return fcntl(fd, F_SETFL, now & ~flags);
}

int nttctl(ntcxd *cxd, int op, ntctrl *ctrl) {
  nttctx *ctx = nttctxof(cxd);
  ntres *res = nttres(cxd);
  ntctx *hd = &ctx->nttcxhd;
  switch (op) {
    case NTCTL_GET:
      ctrl->ntctrser = hd->ntctxopt;
      return 0;
    case NTCTL_SET: {
      uint16_t bits = ctrl->ntctrser;
      int rc = 0;
      if (bits & NTOPT_NOBLOCK)
        rc = snttfcntl(ctx->nttcxsock, 4, O_NONBLOCK);
      else if (bits & NTOPT_CALLBACK)
        rc = snttfcntl(ctx->nttcxsock, 4, O_ASYNC);
      else if (bits & NTOPT_ASYNC)
        // The flag value kept from the original platform's "async" bit;
        // on Linux it is O_DIRECT, which sockets refuse (EINVAL).
        rc = snttfcntl(ctx->nttcxsock, 4, NTT_ASYNC_FLAG);
      else if (bits & NTOPT_NODELAY) {
        int on = 1;
        rc = setsockopt(ctx->nttcxsock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
      if (rc == 0 && (bits & NTOPT_BROKEN)) rc = keepalive(ctx->nttcxsock, 1);
      return rc == 0 ? 0 : control_fail(cxd, ctx);
    }
    case NTCTL_CLEAR: {
      uint16_t bits = ctrl->ntctrser;
      int rc = 0;
      if (bits & NTOPT_NOBLOCK)
        rc = snttfcntl(ctx->nttcxsock, 99, O_NONBLOCK);
      else if (bits & NTOPT_CALLBACK)
        rc = snttfcntl(ctx->nttcxsock, 99, O_ASYNC);
      else if (bits & NTOPT_ASYNC)
        rc = snttfcntl(ctx->nttcxsock, 99, NTT_ASYNC_FLAG);
      if (rc == 0 && (bits & NTOPT_BROKEN)) rc = keepalive(ctx->nttcxsock, 0);
      return rc == 0 ? 0 : control_fail(cxd, ctx);
    }
    case NTCTL_EIGHT:
      return -1;
    case NTCTL_VNRELOAD:
      if (ctx->nttcxpa == nullptr) {
        ntresset(res, NTOP_RES_CONTROL, NTE_BADADDR, 0);
        return -1;
      }
      return ntvldyl(cxd->ntcxdgbl, ctx->nttcxpa, "tcp", res) == 0 ? 0 : -1;
    case NTCTL_LOCALADDR: {
      struct sockaddr_in sin;
      socklen_t len = sizeof sin;
      if (getsockname(ctx->nttcxsock, reinterpret_cast<struct sockaddr *>(&sin), &len) != 0) {
        ntresset(res, NTOP_RES_CONTROL, NTE_UNSUPP, errno);
        return -1;
      }
      nttsocadd2add(&sin, &hd->ntctxlad.ntaddu.ntaddutcp);
      return 0;
    }
    default:
      ntresset(res, NTOP_RES_CONTROL, NTE_UNSUPP, 0);
      return -1;
  }
}

// A socket needs nothing of the system to be granted to another process:
// the operating-system side answers 0 and the slot passes that on.
int snttgrant(void) { return 0; }

int nttgrant(ntcxd *, void *) { return snttgrant(); }

int nttwt(nlstdgd *, ntcxd **, int, int, ntres *res) {
  ntresset(res, 0, NTE_UNSUPP, 0);
  return -1;
}

int nttcan(ntcxd *cxd) {
  ntresset(nttres(cxd), 0, NTE_UNSUPP, 0);
  return -1;
}

int nttsig(ntcxd *cxd, int on, int async) {
  nttctx *ctx = nttctxof(cxd);
  if (sntsgclm(ctx->nttcxsock, on) != 0 || (async && sntsgasy(ctx->nttcxsock, on) != 0)) {
    ntresset(nttres(cxd), 0, NTE_SIGOWNER, errno);
    return -1;
  }
  return 0;
}

int nttexp(ntcxd *cxd, int *handle) {
  *handle = nttctxof(cxd)->nttcxsock;
  return 0;
}

}  // extern "C"
