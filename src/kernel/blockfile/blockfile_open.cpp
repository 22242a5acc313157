// Opening identified files for synchronous transfers, closing and
// synchronising them, and the injected errors that let callers test their
// failure paths.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "kernel/blockfile/blockfile_internal.h"

// Turns a valid identity into an open transfer record, and later flushes and retires that record.
// Opening raises the context's open-file count and sets the check word last, once the rest is
// filled; closing lowers the count and clears the word, so later calls refuse the record. The
// record points to the identity, which must outlive it because transfers read sizes through it.
extern "C" void skgfofi(slerc* err, skgfrctx* ctx, skgfrfib* fib, skgfriov* iov, uint32_t /*zero*/,
                        uint32_t mode) {
  slseti(err);
  if (!skgfrfibvalid(err, fib, 1)) return;
  if (skgfrinject(fib)) {
    skgfseterr(err, SKGFR_ERR_INJECTED, 0, 1);
    return;
  }
  // A negative limit means no limit; with a limit of 2 and 2 files open, a third is refused.
  if (ctx->skgfrofl >= 0 && ctx->skgfrnopen >= ctx->skgfrofl) {
    skgfseterr(err, SKGFR_ERR_TOO_MANY_OPEN, 0, static_cast<uint32_t>(ctx->skgfrnopen));
    return;
  }
  const int flags = (mode & SKGFR_MODE_RDWR) != 0 ? O_RDWR : O_RDONLY;
  int fd;
  fd = skgfropen(fib->skgfrfibname, flags);
  if (fd < 0) {
    skgfseterr(err, SKGFR_ERR_OPEN, errno, 3);
    return;
  }
  fd = skgfrdup(err, ctx, fd);
  if (err->slercoer != 0) {
    skgfrquietclose(fd);
    return;
  }
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    skgfseterr(err, SKGFR_ERR_CLOEXEC, errno);
    skgfrquietclose(fd);
    return;
  }
  ctx->skgfrnopen++;
  iov->skgfriovfib = fib;
  iov->skgfriovasync = 0;
  // Zeroing sets the remembered position to 0, which no valid first block equals, so the first
  // transfer seeks.
  memset(&iov->skgfriovpart, 0, sizeof iov->skgfriovpart);
  iov->skgfriovpart.skgfriovfd = fd;
  iov->skgfriovpart.skgfriovsync = (mode & SKGFR_MODE_SYNC) != 0 ? 1 : 0;
  iov->skgfriovpart.skgfriovchk = SKGFR_CHECK;
}

extern "C" void skgfcfi(slerc* err, skgfrctx* ctx, skgfriov* iov) {
  slseti(err);
  if (!skgfriovvalid(err, iov, 2)) return;
  skgfriovp& part = iov->skgfriovpart;
  if (part.skgfriovout != 0) {
    skgfseterr(err, SKGFR_ERR_OUTSTANDING, 0, part.skgfriovout);
    return;
  }
  // A failed synchronisation is reported, and the file is closed all the same.
  if (part.skgfriovsync != 0 && fsync(part.skgfriovfd) != 0) {
    skgfseterr(err, SKGFR_ERR_SYNC, errno, 1);
  }
  // Even a failed close retires the record and lowers the count, so the descriptor is not closed
  // twice.
  if (close(part.skgfriovfd) != 0) skgfseterr(err, SKGFR_ERR_CLOSE, errno, 3);
  ctx->skgfrnopen--;
  part.skgfriovchk = 0;
  part.skgfriovfd = -1;
}

extern "C" void skgfsync(slerc* err, skgfrctx* /*ctx*/, skgfriov* iov) {
  slseti(err);
  if (!skgfriovvalid(err, iov, 3)) return;
  if (iov->skgfriovpart.skgfriovsync != 0 && fsync(iov->skgfriovpart.skgfriovfd) != 0) {
    skgfseterr(err, SKGFR_ERR_SYNC, errno, 2);
  }
}

extern "C" void skgfrser(slerc* err, skgfrctx* /*ctx*/, skgfrfib* fib, uint32_t count) {
  slseti(err);
  if (!skgfrfibvalid(err, fib, 9)) return;
  // Just the low 16 bits are kept: 0x10003 is stored as 3, and 0 turns injection off.
  fib->skgfrfibinj = count & 0xffffu;
}
