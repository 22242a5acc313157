// Access tests, renames and modification times of the network library's
// files.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "network/common/files/os_files_internal.h"

extern "C" {

// Tests, renames and dates files by name, with one system call for each request and its errno kept
// in the caller's record. Names given with a length are first copied and terminated, since the
// system calls expect that; snlflch takes its name already terminated.
int32_t snlfacc(slerc *err, int mode, const char *name, size_t namelen) {
  snlf_clear(err);
  char *path = static_cast<char *>(slalloc(namelen + 1));
  if (path == nullptr) return snlf_fail(err, SNLF_ERR_NOMEM, true);
  if (namelen != 0 && name != nullptr) memcpy(path, name, namelen);
  path[name == nullptr ? 0 : namelen] = '\0';
  int rc = access(path, mode);
  // free may change errno, so it is saved here and put back before the record is filled.
  int saved = errno;
  free(path);
  if (rc == 0) return 0;
  errno = saved;
  if (saved == ENOENT) return snlf_fail(err, SNLF_ERR_ACCNOENT, true);
  if (saved == EACCES) return snlf_fail(err, SNLF_ERR_ACCPERM, true);
  return snlf_fail(err, SNLF_ERR_OTHER, true);
}

int32_t snlfrnm(slerc *err, const char *oldname, size_t oldlen, const char *newname,
                size_t newlen) {
  snlf_clear(err);
  // The limit includes the terminator: 255 characters fit, 256 do not.
  if (oldlen >= SNLF_MAXNAME || (oldname == nullptr && oldlen != 0)) {
    if (err != nullptr) err->slercose[0] = SNLF_MAXNAME;
    return snlf_fail(err, SNLF_ERR_RNMOLD, false);
  }
  if (newlen >= SNLF_MAXNAME || (newname == nullptr && newlen != 0)) {
    if (err != nullptr) err->slercose[0] = SNLF_MAXNAME;
    return snlf_fail(err, SNLF_ERR_RNMNEW, false);
  }
  char from[SNLF_MAXNAME];
  char to[SNLF_MAXNAME];
  if (oldlen != 0) memcpy(from, oldname, oldlen);
  from[oldlen] = '\0';
  if (newlen != 0) memcpy(to, newname, newlen);
  to[newlen] = '\0';
  // An existing file of the new name is replaced, and a move to another file system fails.
  if (rename(from, to) != 0) return snlf_fail(err, SNLF_ERR_RNM, true);
  return 0;
}

int32_t snlflch(slerc *err, const char *name, void *unused, uint64_t *stamp) {
  (void)unused;
  snlf_clear(err);
  if (stamp != nullptr) *stamp = 0;
  struct stat st;
  if (name == nullptr) {
    errno = EINVAL;
    return snlf_fail(err, SNLF_ERR_LCH, true);
  }
  if (stat(name, &st) != 0) return snlf_fail(err, SNLF_ERR_LCH, true);
  // Widened before multiplying, so the product is formed in 64 bits. Only whole seconds are used:
  // 1000 seconds give 100000.
  if (stamp != nullptr) *stamp = static_cast<uint64_t>(st.st_mtime) * 100u;
  return 0;
}

}  // extern "C"
