// errno to transport error for IPC sockets. The columns are the
// operations: open and socket creation, read, write, urgent transfer. A
// zero marks an errno the operation does not expect (530). The quiet rows
// report their error but return 0 where the operation takes them as
// "nothing transferred" (would block, connect in progress).
#include <errno.h>

#include "network/transport/ipc/ipc_adapter.h"
#include "network/transport/tcp/tcp_adapter.h"

namespace {

// Translates the errno of a failed IPC socket call into a transport error, chosen by the operation
// that failed. ntus2err takes the error from errno or from a path lookup, finds its row in
// kErrors, picks the column for op and passes code and quiet flag to nttoserrend. Callers that use
// errno must call it before anything else can change that value.
struct errrow {
  int error;
  int32_t open, read, write, urgent;
  bool quiet_open, quiet_rw;  // returns 0: for opens; for reads, writes, urgent
};

// The search stops at the first row with a matching errno, so a second row for the same value
// would have no effect. Columns can differ within a row: ENOBUFS is NTE_NOBUFS for a write but
// NTE_RESOURCE for a read.
const errrow kErrors[] = {
    {EPERM, NTE_NOTPERM, 0, 0, 0, false, false},
    {ENOENT, NTE_REFUSED, 0, 0, 0, false, false},
    {ENXIO, NTE_REFUSED, 0, 0, 0, false, false},
    {ECONNREFUSED, NTE_REFUSED, 0, 0, 0, false, false},
    {ENODEV, NTE_NOTAVAIL, 0, 0, 0, false, false},
    {ENOTSOCK, NTE_NOTAVAIL, 0, 0, 0, false, false},
    {EADDRNOTAVAIL, NTE_NOTAVAIL, 0, 0, 0, false, false},
    {EINTR, NTE_INTR, NTE_INTR, NTE_INTR, 0, false, false},
    {EBADF, NTE_INVALID, 0, 0, 0, false, false},
    {EISDIR, NTE_INVALID, 0, 0, 0, false, false},
    {ENAMETOOLONG, NTE_INVALID, 0, 0, 0, false, false},
    {ELOOP, NTE_INVALID, 0, 0, 0, false, false},
    {EINVAL, NTE_INVALID, NTE_INVALID, NTE_INVALID, NTE_INVALID, false, false},
    {EAGAIN, NTE_WOULDBLOCK, NTE_WOULDBLOCK, NTE_WOULDBLOCK, NTE_WOULDBLOCK, true, true},
    {EACCES, NTE_DENIED, 0, 0, 0, false, false},
    {ETXTBSY, NTE_DENIED, 0, 0, 0, false, false},
    {EROFS, NTE_DENIED, 0, 0, 0, false, false},
    {EEXIST, NTE_INUSE, 0, 0, 0, false, false},
    {EADDRINUSE, NTE_INUSE, 0, 0, 0, false, false},
    {ENFILE, NTE_RESOURCE, 0, 0, 0, false, false},
    {EMFILE, NTE_RESOURCE, 0, 0, 0, false, false},
    {EFBIG, NTE_RESOURCE, 0, 0, 0, false, false},
    {ENOSPC, NTE_RESOURCE, 0, 0, 0, false, false},
    {EPROTO, NTE_RESOURCE, 0, 0, 0, false, false},
    {ESOCKTNOSUPPORT, NTE_UNSUPP, 0, 0, 0, false, false},
    {ENETDOWN, NTE_UNREACH, 0, 0, 0, false, false},
    {ENETUNREACH, NTE_UNREACH, 0, 0, 0, false, false},
    {ETIMEDOUT, NTE_TIMEOUT, 0, 0, 0, false, false},
    {EINPROGRESS, NTE_INPROGRESS, NTE_INPROGRESS, NTE_INPROGRESS, 0, false, true},
    {EPIPE, 0, 0, NTE_LOST, NTE_LOST, false, false},
    {EMSGSIZE, 0, 0, NTE_BUFSIZE, NTE_BUFSIZE, false, false},
    {ECONNABORTED, 0, NTE_WOULDBLOCK, 0, 0, false, true},
    {ECONNRESET, 0, NTE_LOST, 0, 0, false, false},
    {ENOBUFS, 0, NTE_RESOURCE, NTE_NOBUFS, NTE_RESOURCE, false, false},
    {ENOTCONN, 0, NTE_NOTCONN, NTE_NOTCONN, 0, false, false},
    {ESHUTDOWN, 0, NTE_LOST, 0, NTE_LOST, false, false},
    {EALREADY, 0, NTE_ALREADY, NTE_ALREADY, 0, false, false},
};

}  // namespace

// Example: a read that fails with EAGAIN gets code NTE_WOULDBLOCK and quiet true. The result is
// reported but the return is 0, so ntusread returns 0 with a length of 0.
int ntus2err(ntcxd *cxd, int, int op, const int *patherr) {
  ntres *res = ntusres(cxd);
  // Path lookups give their error through a pointer instead of errno, so a non-null patherr takes
  // precedence.
  int error = patherr != nullptr ? *patherr : errno;
  // The error goes by address, so the table is searched with whatever value this call leaves in
  // it. A return of 0 ends the translation here.
  if (nttoserrbegin(cxd, res, op, &error) == 0) return -1;
  int32_t code = 0;
  bool quiet = false;
  for (const errrow &row : kErrors) {
    if (row.error != error) continue;
    switch (op) {
      case NTOP_RES_OPEN:
      case NTOP_RES_SOCKET:
        code = row.open;
        quiet = row.quiet_open;
        break;
      case NTOP_RES_READ:
        code = row.read;
        quiet = row.quiet_rw;
        break;
      case NTOP_RES_WRITE:
        code = row.write;
        quiet = row.quiet_rw;
        break;
      case NTOP_RES_URGWRITE:
      case NTOP_RES_URGREAD:
        code = row.urgent;
        quiet = row.quiet_rw;
        break;
      // Other operations, such as NTOP_RES_EOF and NTOP_RES_CONTROL, have no column and keep code
      // 0.
      default:
        break;
    }
    break;
  }
  // Control calls get a specific code for just these two errors, which have no row in the table.
  if (op == NTOP_RES_CONTROL && (error == EOPNOTSUPP || error == EPFNOSUPPORT)) code = NTE_UNSUPP;
  return nttoserrend(res, code, quiet);
}
