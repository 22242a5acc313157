// The operating-system file layer of the file manager: the only place where
// the file manager touches the system's files. Every routine takes the
// lfictx first and the caller's mark flag last; results are 0 or a count for
// success and -2 for failure.
#ifndef MORVEX_CORE_OS_FILES_H
#define MORVEX_CORE_OS_FILES_H

#include <stdint.h>
#include <stdio.h>

#include "core/files/file_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// System name holder: the owned, NUL-terminated system name of a file.
typedef struct slfisn {
  char *name_slfisn;
} slfisn;

// Kind of a system handle.
#define SLFIH_DESCRIPTOR 0
#define SLFIH_STREAM 1

// System handle record of an open file.
typedef struct slfihr {
  FILE *stream_slfihr;     // C library stream, or null
  int32_t fd_slfihr;       // descriptor
  int32_t kind_slfihr;     // SLFIH_STREAM or SLFIH_DESCRIPTOR
  slfisn *name_slfihr;     // holder of the name opened (not owned)
  char *mode_slfihr;       // owned copy of the stream mode, or null
  int32_t oflags_slfihr;   // open flags of the descriptor open
} slfihr;

// Handle record on standard input (1), output (2) or error (3), or null.
slfihr *slfigf(lfictx *ctx, int32_t stream, uint8_t *mark);
// Releases the mode text and the record: 0 / -2.
int32_t slfiff(lfictx *ctx, slfihr *hr, uint8_t *mark);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_OS_FILES_H
