// Writing a listener file's text: the pieces in order, then everything put
// on disk before the stream is closed, so that a file about to replace the
// old one is known to be whole.
#include <errno.h>
#include <unistd.h>

#include "network/common/files/os_files.h"
#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

int32_t ncuxwclosestd(slerc *err, FILE *fp) {
  int32_t rc = snlffls(err, fp);
  if (rc == 0 && fsync(fileno(fp)) != 0) {
    err->slercoer = SNLF_ERR_FLS;
    err->slercerrno = errno;
    rc = SNLF_ERR_FLS;
  }
  slerc closing = {};
  int32_t closed = snlfchd(&closing, fp);
  if (rc != 0) return rc;
  *err = closing;
  return closed;
}

}  // namespace

const ncuxwops ncuxwstd = {snlfwrt, ncuxwclosestd};
const ncuxwops *ncuxwriter = &ncuxwstd;

int32_t ncuxwall(FILE *fp, const ncuxpiece *pieces, size_t count, int *failure) {
  slerc err = {};
  int32_t rc = 0;
  for (size_t i = 0; i < count && rc == 0; ++i)
    rc = ncuxwriter->ncuxwwrite(&err, fp, pieces[i].ncuxptxt, pieces[i].ncuxplen);
  slerc closing = {};
  int32_t closed = ncuxwriter->ncuxwclose(&closing, fp);
  if (rc == 0 && closed == 0) return 0;
  // The first failure is the one to report; a layer that gave no error
  // number still failed.
  int number = rc != 0 ? err.slercerrno : closing.slercerrno;
  if (failure != nullptr) *failure = number != 0 ? number : EIO;
  return -1;
}
