// Block transfers of the open piece: one block of the piece's block size per
// call.
#include <errno.h>

#include "kernel/tape/tape_internal.h"

extern "C" int32_t sbtwrite(sbterr* err, int32_t handle, const void* buffer) {
  sbtpvt_start(err);
  if (sbtpvt_handle(err, handle, "sbtwrite", SBT_ERR_WRITE_STATE) != 0) return -1;
  const size_t len = sbtstate_g.sbtblksize;
  const ssize_t n = sbtpvt_write(sbtstate_g.sbtfd, buffer, len);
  if (n < 0 || static_cast<size_t>(n) != len) {
    const int e = n < 0 ? errno : 0;
    sbtpvt_trcf("sbtwrite: I/O error, errno = %d\n", e);
    return sbtpvt_fail(err, SBT_ERR_WRITE, e);
  }
  return 0;
}

extern "C" int32_t sbtread(sbterr* err, int32_t handle, void* buffer) {
  sbtpvt_start(err);
  if (sbtpvt_handle(err, handle, "sbtread", SBT_ERR_READ_STATE) != 0) return -1;
  const ssize_t n = sbtpvt_read(sbtstate_g.sbtfd, buffer, sbtstate_g.sbtblksize);
  if (n == 0) return sbtpvt_fail(err, SBT_ERR_END_OF_PIECE, 0);
  if (n < 0) return sbtpvt_fail(err, SBT_ERR_READ, errno);
  // A shorter block is the piece's last one, taken as it is.
  return 0;
}
