// Deleting pieces and describing them.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/tape/tape_internal.h"

// Both calls turn the piece name into a file path with sbtpvt_tfn and then act on that file; a
// null name or one that yields no path fails before any file is touched. sbtinfo answers pointers
// into the process-wide sbtstate_g, so a later call overwrites the text and a caller that needs it
// must copy it.
extern "C" int32_t sbtremove(sbterr* err, const char* name, const sbtobject* /*object*/) {
  sbtpvt_start(err);
  char path[SBT_PATH_SIZE];
  if (name == nullptr || sbtpvt_tfn(name, path, sizeof path) != 0) {
    return sbtpvt_fail(err, SBT_ERR_REMOVE_NAME, 0);
  }
  if (unlink(path) == 0) return 0;
  const int e = errno;
  if (e == ENOENT) return sbtpvt_fail(err, SBT_ERR_NO_PIECE, 0);
  if (e == ETXTBSY) return sbtpvt_fail(err, SBT_ERR_BUSY, 0);
  return sbtpvt_fail(err, SBT_ERR_REMOVE, e);
}

extern "C" const char* const* sbtinfo(sbterr* err, const char* name,
                                      const sbtobject* /*object*/) {
  sbtpvt_start(err);
  char path[SBT_PATH_SIZE];
  if (name == nullptr || sbtpvt_tfn(name, path, sizeof path) != 0) {
    sbtpvt_fail(err, SBT_ERR_INFO_NAME, 0);
    return nullptr;
  }
  struct stat st;
  int rc;
  do {
    rc = stat(path, &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    if (e != ENOENT && e != ENOTDIR) {
      sbtpvt_trcf("sbtinfo: I/O error, errno = %d\n", e);
      sbtpvt_fail(err, SBT_ERR_REMOVE, e);
      return nullptr;
    }
    // A missing piece still gets its answer, with no device number: there
    // is no status to print one from.
    sbtpvt_fail(err, SBT_ERR_NO_PIECE, 0);
    sbtstate_g.sbtdevno[0] = '\0';
    // The error number is set as well, so callers tell failure by a null pointer, not by the
    // record.
    return sbtstate_g.sbtinfo;
  }
  // Keeps the low 32 bits and prints them signed: 0x801 gives "2049".
  snprintf(sbtstate_g.sbtdevno, sizeof sbtstate_g.sbtdevno, "%d",
           static_cast<int32_t>(static_cast<uint32_t>(st.st_dev)));
  return sbtstate_g.sbtinfo;
}
