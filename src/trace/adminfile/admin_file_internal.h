// The header locks of the administration files, shared by the component's
// files.
#ifndef MORVEX_TRACE_ADMINFILE_ADMIN_FILE_INTERNAL_H
#define MORVEX_TRACE_ADMINFILE_ADMIN_FILE_INTERNAL_H

#include "trace/adminfile/admin_file.h"

// The extension lock covers the file-size word, the hint lock the hint
// mask word.
constexpr uint32_t kExtendLock = offsetof(epciohdr, fsize);
constexpr uint32_t kHintLock = offsetof(epciohdr, hintmask);
constexpr uint32_t kWordLen = 4;

// A write lock on len bytes at start, without waiting: true when held.
bool epcio_lock(sepcfile *fh, uint32_t start, uint32_t len);
void epcio_unlock(sepcfile *fh, uint32_t start, uint32_t len);

#endif  // MORVEX_TRACE_ADMINFILE_ADMIN_FILE_INTERNAL_H
