// Helpers shared by the files of the network library's operating-system
// file layer.
#ifndef MORVEX_NETWORK_COMMON_OS_FILES_INTERNAL_H
#define MORVEX_NETWORK_COMMON_OS_FILES_INTERNAL_H

#include <errno.h>
#include <string.h>

#include "network/common/files/os_files.h"

// Clears the record, as most operations do on entry.
inline void snlf_clear(slerc *err) {
  if (err != nullptr) memset(err, 0, sizeof *err);
}

// Leaves code (and the current errno when keep_errno) in the record and
// returns code.
inline int32_t snlf_fail(slerc *err, int32_t code, bool keep_errno) {
  if (err != nullptr) {
    err->slercoer = code;
    if (keep_errno) err->slercerrno = errno;
  }
  return code;
}

#endif  // MORVEX_NETWORK_COMMON_OS_FILES_INTERNAL_H
