// Where a backup piece lives: an absolute name is the file itself, a
// relative one lies in the directory that BACKUP_DIR names.
#include <stdlib.h>
#include <string.h>

#include "kernel/tape/tape_internal.h"

int32_t sbtpvt_strscat(char* dst, const char* src, size_t size) {
  const size_t used = strnlen(dst, size);
  if (used + 1 >= size) {
    // Full already (or no terminator within size): terminate in the last place.
    if (size != 0) dst[size - 1] = '\0';
    return -1;
  }
  const size_t room = size - 1 - used;
  const size_t srclen = strlen(src);
  const size_t n = srclen < room ? srclen : room;
  memcpy(dst + used, src, n);
  dst[used + n] = '\0';
  return n == srclen ? 0 : -1;
}

int32_t sbtpvt_tfn(const char* name, char* out, size_t size) {
  out[0] = '\0';
  if (name[0] != '/') {
    // An empty BACKUP_DIR is no directory: it would put pieces at the root.
    const char* dir = getenv("BACKUP_DIR");
    if (dir == nullptr || dir[0] == '\0') {
      sbtpvt_trc("sbtpvt_tfn: BACKUP_DIR not set.\n");
      return -1;
    }
    if (sbtpvt_strscat(out, dir, size) != 0 || sbtpvt_strscat(out, "/", size) != 0) {
      sbtpvt_trc("sbtpvt_tfn: backup file name too long.\n");
      return -1;
    }
  }
  if (sbtpvt_strscat(out, name, size) != 0) {
    sbtpvt_trc("sbtpvt_tfn: backup file name too long.\n");
    return -1;
  }
  return 0;
}
