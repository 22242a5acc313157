// What the two operating-system layers under the generic file I/O framework
// share: the callback record through which they reach the host program, the
// elapsed-time rule of their status blocks, and how they create files with
// an exact mode.
//
// The block-file layer (kernel/blockfile) does the work for database files,
// the sequential device layer (kernel/seqdev) for backup devices; the
// framework above them hands both the host's callback record and the
// generic context at initialisation.
#ifndef MORVEX_KERNEL_FILEIO_OS_LAYERS_H
#define MORVEX_KERNEL_FILEIO_OS_LAYERS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "core/os/os_services.h"
#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// The host program's operating-system callbacks, each called with the
// generic context first. Any of them may be null; a layer that wants one
// tests it first.
typedef struct skgcb {
  // Trace output, printf style.
  int (*trace_skgcb)(kgsmp* ctx, const char* format, ...);
  // Operator alert and error report; no layer calls them.
  int (*alert_skgcb)(kgsmp* ctx, const char* format, ...);
  int (*error_skgcb)(kgsmp* ctx, const char* format, ...);
  // Looks up the host parameter `name`; on success stores a pointer to its
  // value (not NUL-terminated) and its length and answers non-zero. The
  // words marked zero are passed as 0 / null.
  int32_t (*getparam_skgcb)(kgsmp* ctx, const char* name, uint32_t zero, size_t* outlen,
                            const char** outvalue, void* zero2, void* zero3);
  // Around a wait: event, object, name and kind; the end gets zeros.
  void (*beginwait_skgcb)(kgsmp* ctx, uint32_t event, void* object, const char* name, uint32_t kind);
  void (*endwait_skgcb)(kgsmp* ctx, uint32_t event, void* zero1, void* zero2, uint32_t zero3);
} skgcb;

// Elapsed centiseconds between two clock readings as the status blocks
// report them: 0 when the first reading was 0 (the clock could not be read),
// the second reading itself when the clock went backwards.
static inline uint32_t skgfelapsed(uint32_t start, uint32_t end) {
  if (start == 0) return 0;
  if (end < start) return end;
  return end - start;
}

// Opens path with the open(2) flags, repeating on EINTR. When the flags hold
// O_CREAT and this call creates the file, its permission bits become exactly
// mode whatever the process's creation mask (which stays untouched for the
// other threads); a file that exists is opened as it is. Returns the
// descriptor, or -1 with errno set.
int skgfopenmode(const char* path, int flags, mode_t mode);

#ifdef __cplusplus
}

// Fills an operating-system error record the way both layers report: the
// layer's error number, the system's errno (0 when none applies) and up to
// three information words.
static inline void skgfseterr(slerc* err, int32_t code, int32_t sys, uint32_t w0 = 0,
                              uint32_t w1 = 0, uint32_t w2 = 0) {
  err->slercoer = code;
  err->slercerrno = sys;
  err->slercose[0] = w0;
  err->slercose[1] = w1;
  err->slercose[2] = w2;
}
#endif

#endif  // MORVEX_KERNEL_FILEIO_OS_LAYERS_H
