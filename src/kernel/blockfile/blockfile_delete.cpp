// Deleting a block file. A raw character device is the medium itself, not a
// file of ours: it is left in place.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/blockfile/blockfile_internal.h"

extern "C" int32_t skgfrdel(slerc* err, skgfrctx* /*ctx*/, const char* name, size_t namelen) {
  slseti(err);
  char path[SKGFR_NAME_SIZE];
  if (skgfrnorm(err, name, namelen, path, nullptr, 4) != 0) return SKGFR_FAILED;
  struct stat st;
  if (stat(path, &st) != 0) {
    const int e = errno;
    skgfseterr(err, SKGFR_ERR_STAT, e, 4);
    return e == ENOENT ? SKGFR_MISSING : SKGFR_FAILED;
  }
  if (S_ISCHR(st.st_mode)) return SKGFR_OK;
  if (unlink(path) != 0) {
    skgfseterr(err, SKGFR_ERR_REMOVE, errno);
    return SKGFR_FAILED;
  }
  return SKGFR_OK;
}
