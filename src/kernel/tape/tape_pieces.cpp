// Opening and closing the one piece the process may have open.
#include <errno.h>
#include <fcntl.h>

#include "kernel/tape/tape_internal.h"

// The descriptor in sbtstate_g doubles as the open flag and the caller's handle: sbtopen stores
// and returns it, and sbtclose accepts only that value and puts back -1. Failures return -1 with a
// code in err.
extern "C" int32_t sbtopen(sbterr* err, const char* name, uint32_t mode, uint32_t blksize,
                           const sbtobject* /*object*/) {
  sbtpvt_start(err);
  if (sbtstate_g.sbtfd >= 0) {
    sbtpvt_trc("sbtopen: a file is already open\n");
    return sbtpvt_fail(err, SBT_ERR_OPEN_STATE, 0);
  }
  char path[SBT_PATH_SIZE];
  if (name == nullptr || sbtpvt_tfn(name, path, sizeof path) != 0) {
    return sbtpvt_fail(err, SBT_ERR_OPEN_STATE, 0);
  }
  // A piece is written once: creating it exclusively keeps an existing one.
  const int fd = (mode & SBT_MODE_READ) != 0
                     ? sbtpvt_open(path, O_RDONLY, 0)
                     : sbtpvt_open(path, O_WRONLY | O_CREAT | O_EXCL, 0664);
  if (fd < 0) {
    const int e = errno;
    // These expected causes have codes of their own and pass 0 as the system error; other failures
    // carry errno.
    if (e == EEXIST) return sbtpvt_fail(err, SBT_ERR_EXISTS, 0);
    if (e == ENOENT || e == EACCES) return sbtpvt_fail(err, SBT_ERR_NOTFOUND, 0);
    return sbtpvt_fail(err, SBT_ERR_OPEN, e);
  }
  sbtstate_g.sbtfd = fd;
  sbtstate_g.sbtblksize = blksize;
  return fd;
}

extern "C" int32_t sbtclose(sbterr* err, int32_t handle, uint32_t /*flags*/) {
  sbtpvt_start(err);
  if (sbtpvt_handle(err, handle, "sbtclose", SBT_ERR_CLOSE_STATE) != 0) return -1;
  const int fd = sbtstate_g.sbtfd;
  // Cleared before the close, so that even a failed one lets the next sbtopen proceed.
  sbtstate_g.sbtfd = -1;
  sbtstate_g.sbtblksize = 0;
  if (sbtpvt_close(fd) != 0) {
    // Saved first, since writing the trace line makes system calls that can change errno.
    const int e = errno;
    sbtpvt_trcf("sbtclose: error closing backup file; errno = %d.\n", e);
    return sbtpvt_fail(err, SBT_ERR_CLOSE, e);
  }
  return 0;
}
