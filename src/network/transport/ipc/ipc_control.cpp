// Controls of an IPC connection and the slots the adapter does not
// support.
#include <errno.h>
#include <fcntl.h>

#include "network/transport/ipc/ipc_adapter.h"
#include "network/transport/tcp/tcp_adapter.h"

extern "C" {

// Changes descriptor flags and signal delivery on an open IPC connection, hands out its
// descriptor, and fills the adapter's remaining slots. The working calls reach the socket through
// the context that ntusctxof finds, so the connection must be open. Slots for unsupported
// operations record NTE_UNSUPP and return -1.
int sntusftl(int fd, int op, int flags) { return snttfcntl(fd, op, flags); }

int ntusctrl(ntcxd *cxd, int op, ntctrl *ctrl) {
  ntusctx *ctx = ntusctxof(cxd);
  if (op == NTCTL_GET) {
    ctrl->ntctrser = ctx->ntuscxhd.ntctxopt;
    return 0;
  }
  if (op != NTCTL_SET && op != NTCTL_CLEAR) {
    ntresset(ntusres(cxd), NTOP_RES_CONTROL, NTE_UNSUPP, 0);
    return -1;
  }
  uint16_t bits = ctrl->ntctrser;
  // One call changes one flag, and the first match wins: with both NTOPT_NOBLOCK and NTOPT_ASYNC
  // set, only O_NONBLOCK is used. Bits outside the three give 0, which succeeds without touching
  // the socket.
  int flag = (bits & NTOPT_NOBLOCK)    ? O_NONBLOCK
             : (bits & NTOPT_CALLBACK) ? O_ASYNC
             : (bits & NTOPT_ASYNC)    ? NTUS_ASYNC_FLAG
                                       : 0;
  if (flag == 0) return 0;
  if (sntusftl(ctx->ntuscxsock, op == NTCTL_SET ? 4 : 99, flag) != 0) {
    ntus2err(cxd, ctx->ntuscxsock, NTOP_RES_CONTROL, nullptr);
    return -1;
  }
  return 0;
}

int ntusgrnt(ntcxd *, void *) { return 0; }

int ntuswait(nlstdgd *, ntcxd **, int, int, ntres *res) {
  ntresset(res, 0, NTE_UNSUPP, 0);
  return -1;
}

int ntuscanl(ntcxd *cxd) {
  ntresset(ntusres(cxd), 0, NTE_UNSUPP, 0);
  return -1;
}

// The zero length tells the caller that no byte was taken.
int ntuswrug(ntcxd *cxd, const uint8_t *, size_t *len) {
  *len = 0;
  ntresset(ntusres(cxd), NTOP_RES_URGWRITE, NTE_UNSUPP, 0);
  return -1;
}

int ntusrdug(ntcxd *cxd, uint8_t *, size_t *len) {
  *len = 0;
  ntresset(ntusres(cxd), NTOP_RES_URGREAD, NTE_UNSUPP, 0);
  return -1;
}

int ntussigl(ntcxd *cxd, int on, int async) {
  ntusctx *ctx = ntusctxof(cxd);
  // The || stops at the first call that fails, so the errno recorded below belongs to that call.
  if (sntsgclm(ctx->ntuscxsock, on) != 0 || (async && sntsgasy(ctx->ntuscxsock, on) != 0)) {
    ntresset(ntusres(cxd), 0, NTE_SIGOWNER, errno);
    return -1;
  }
  return 0;
}

int ntusnoop(nlstdgd *, const char *, char *, size_t) { return -1; }

// Hands out the descriptor itself, not a duplicate: it stops being valid once ntusdisc closes the
// connection.
int ntusexpt(ntcxd *cxd, int *handle) {
  *handle = ntusctxof(cxd)->ntuscxsock;
  return 0;
}

}  // extern "C"
