// errno to transport error, by operation.
#include <errno.h>

#include "network/transport/tcp/tcp_adapter.h"
#include "network/transport/transport_fixture.h"

namespace {

// Sets errno, calls ntt2err and checks the result record it leaves in ntcxdrsl: the operation, the
// transport code and the system error. The code depends on errno and operation together, so each
// row names both: ECONNRESET gives 517 for operation 5 but 530 for operation 6. The second test
// covers end of input, which also sets a flag in the context, so it attaches one where the table's
// descriptors have none.
TEST(TcpErrors, Table) {
  struct {
    int error;
    int op;
    int32_t code;
    // Not always the errno that was set: ESRCH is recorded as EADDRNOTAVAIL, and EHOSTDOWN as
    // ENETUNREACH.
    int32_t oserr;
    // 0 where the operation is merely not finished: EAGAIN, and EINPROGRESS for operation 1.
    // EINPROGRESS for operation 11 is a failure.
    int rc;
  } cases[] = {
      {EINTR, 1, 522, EINTR, -1},          {EINTR, 11, 530, EINTR, -1},
      {EAGAIN, 5, 506, EAGAIN, 0},         {EAGAIN, 11, 506, EAGAIN, 0},
      {EACCES, 3, 516, EACCES, -1},        {EACCES, 5, 530, EACCES, -1},
      {EINVAL, 6, 502, EINVAL, -1},        {EMFILE, 1, 510, EMFILE, -1},
      {EPIPE, 6, 517, EPIPE, -1},          {EPIPE, 12, 517, EPIPE, -1},
      {65, 5, 538, 65, -1},                {EMSGSIZE, 6, 509, EMSGSIZE, -1},
      {ESOCKTNOSUPPORT, 1, 504, ESOCKTNOSUPPORT, -1},
      {EADDRINUSE, 1, 512, EADDRINUSE, -1}, {EADDRNOTAVAIL, 1, 515, EADDRNOTAVAIL, -1},
      {ESRCH, 1, 515, EADDRNOTAVAIL, -1},  {EHOSTDOWN, 1, 513, ENETUNREACH, -1},
      {ENETUNREACH, 1, 513, ENETUNREACH, -1}, {ECONNRESET, 5, 517, ECONNRESET, -1},
      {ECONNRESET, 6, 530, ECONNRESET, -1}, {ENOBUFS, 6, 519, ENOBUFS, -1},
      {ENOTCONN, 5, 533, ENOTCONN, -1},    {ETIMEDOUT, 1, 505, ETIMEDOUT, -1},
      {ECONNREFUSED, 1, 511, ECONNREFUSED, -1}, {EALREADY, 6, 523, EALREADY, -1},
      {EINPROGRESS, 1, 524, EINPROGRESS, 0}, {EINPROGRESS, 11, 530, EINPROGRESS, -1},
      {EOPNOTSUPP, 7, 504, EOPNOTSUPP, -1}, {EINVAL, 7, 502, EINVAL, -1},
      {ENOENT, 1, 530, ENOENT, -1},
  };
  for (const auto &c : cases) {
    ntcxd cxd;
    memset(&cxd, 0, sizeof cxd);
    errno = c.error;
    int rc = ntt2err(&cxd, 3, c.op);
    EXPECT_EQ(rc, c.rc) << c.error << " op " << c.op;
    EXPECT_EQ(cxd.ntcxdrsl.ntresop, c.op);
    EXPECT_EQ(cxd.ntcxdrsl.ntresnt[0], c.code) << c.error << " op " << c.op;
    EXPECT_EQ(cxd.ntcxdrsl.ntresnt[1], c.oserr) << c.error << " op " << c.op;
    EXPECT_EQ(cxd.ntcxdrsl.ntresnt[2], 0);
    // The error is consumed by the call, so a later check of errno cannot pick it up again.
    EXPECT_EQ(errno, 0);
  }
}

TEST(TcpErrors, EndOfInputMarksThePeerGone) {
  ntctx ctx;
  memset(&ctx, 0, sizeof ctx);
  ntcxd cxd;
  memset(&cxd, 0, sizeof cxd);
  cxd.ntcxdctx = &ctx;
  // A leftover errno that must not reach the record: ntresnt[1] stays 0, and the operation is
  // recorded as a read although NTOP_RES_EOF was passed.
  errno = EIO;
  EXPECT_EQ(ntt2err(&cxd, 3, NTOP_RES_EOF), -1);
  EXPECT_EQ(cxd.ntcxdrsl.ntresop, NTOP_RES_READ);
  EXPECT_EQ(cxd.ntcxdrsl.ntresnt[0], NTE_EOF);
  EXPECT_EQ(cxd.ntcxdrsl.ntresnt[1], 0);
  EXPECT_EQ(ctx.ntctxflg & NTSTATE_PEERGONE, NTSTATE_PEERGONE);
}

}  // namespace
