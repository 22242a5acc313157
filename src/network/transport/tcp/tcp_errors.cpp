// errno to transport error. The columns are the operations: open and
// socket creation, read, write, urgent transfer. A zero marks an errno the
// operation does not expect (530). EAGAIN, and EINPROGRESS outside urgent
// transfers, report their error but return 0: the caller then reports
// nothing transferred, or a connect in progress.
#include <errno.h>

#include "network/transport/tcp/tcp_adapter.h"

namespace {

struct errrow {
  int error;
  int32_t open, read, write, urgent;
  bool quiet;  // returns 0 instead of -1
};

const errrow kErrors[] = {
    {EINTR, NTE_INTR, NTE_INTR, NTE_INTR, 0, false},
    {EAGAIN, NTE_WOULDBLOCK, NTE_WOULDBLOCK, NTE_WOULDBLOCK, NTE_WOULDBLOCK, true},
    {EACCES, NTE_DENIED, 0, 0, 0, false},
    {EINVAL, NTE_INVALID, NTE_INVALID, NTE_INVALID, NTE_INVALID, false},
    {EMFILE, NTE_RESOURCE, NTE_RESOURCE, NTE_RESOURCE, 0, false},
    {EPIPE, 0, 0, NTE_LOST, NTE_LOST, false},
    {65, NTE_OS65, NTE_OS65, NTE_OS65, 0, false},
    {EMSGSIZE, 0, 0, NTE_BUFSIZE, NTE_BUFSIZE, false},
    {ESOCKTNOSUPPORT, NTE_UNSUPP, 0, 0, 0, false},
    {EADDRINUSE, NTE_INUSE, 0, 0, 0, false},
    {EADDRNOTAVAIL, NTE_NOTAVAIL, 0, 0, 0, false},
    {ENETUNREACH, NTE_UNREACH, 0, 0, 0, false},
    {ECONNRESET, 0, NTE_LOST, 0, 0, false},
    {ENOBUFS, 0, 0, NTE_NOBUFS, 0, false},
    {ENOTCONN, 0, NTE_NOTCONN, NTE_NOTCONN, 0, false},
    {ETIMEDOUT, NTE_TIMEOUT, 0, 0, 0, false},
    {ECONNREFUSED, NTE_REFUSED, 0, 0, 0, false},
    {EALREADY, 0, NTE_ALREADY, NTE_ALREADY, 0, false},
    {EINPROGRESS, NTE_INPROGRESS, NTE_INPROGRESS, NTE_INPROGRESS, 0, true},
};

}  // namespace

int ntt2err(ntcxd *cxd, int, int op) {
  ntres *res = nttres(cxd);
  int error = errno;
  if (nttoserrbegin(cxd, res, op, &error) == 0) return -1;
  int32_t code = 0;
  bool quiet = false;
  for (const errrow &row : kErrors) {
    if (row.error != error) continue;
    switch (op) {
      case NTOP_RES_OPEN:
      case NTOP_RES_SOCKET:
        code = row.open;
        break;
      case NTOP_RES_READ:
        code = row.read;
        break;
      case NTOP_RES_WRITE:
        code = row.write;
        break;
      case NTOP_RES_URGWRITE:
      case NTOP_RES_URGREAD:
        code = row.urgent;
        break;
      default:
        // Controls: an operation the socket does not support, or a flag
        // it refuses.
        code = error == EINVAL ? NTE_INVALID : 0;
        break;
    }
    quiet = code != 0 && row.quiet && !(error == EINPROGRESS && op >= NTOP_RES_URGWRITE);
    break;
  }
  if (op == NTOP_RES_CONTROL && error == EOPNOTSUPP) code = NTE_UNSUPP;
  return nttoserrend(res, code, quiet);
}

int nttoserrbegin(ntcxd *cxd, ntres *res, int op, int *error) {
  // Host down counts as unreachable, no such process as address not
  // available.
  if (*error == EHOSTDOWN) *error = ENETUNREACH;
  if (*error == ESRCH) *error = EADDRNOTAVAIL;
  errno = 0;
  if (op == NTOP_RES_EOF) {
    ntresset(res, NTOP_RES_READ, NTE_EOF, 0);
    if (cxd->ntcxdctx != nullptr) cxd->ntcxdctx->ntctxflg |= NTSTATE_PEERGONE;
    return 0;
  }
  res->ntresop = op;
  res->ntresnt[1] = *error;
  res->ntresnt[2] = 0;
  return 1;
}

int nttoserrend(ntres *res, int32_t code, bool quiet) {
  if (code == 0) {
    code = NTE_OTHER;
    quiet = false;
  }
  res->ntresnt[0] = code;
  return quiet ? 0 : -1;
}
