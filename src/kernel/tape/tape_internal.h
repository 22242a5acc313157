// Inside the file-backed tape interface: its process-wide state and the
// private helpers shared by the calls.
#ifndef MORVEX_KERNEL_TAPE_INTERNAL_H
#define MORVEX_KERNEL_TAPE_INTERNAL_H

#include <stddef.h>
#include <sys/types.h>

#include "kernel/tape/tape_interface.h"

// The process-wide state (tape_state.cpp).
typedef struct sbtstate {
  int32_t sbtfd;                      // the open piece's descriptor and handle; -1 when none
  uint32_t sbtblksize;                // the open piece's block size
  char sbttrace[SBT_PATH_SIZE];       // trace file path; empty: no trace
  sbtinitent sbtanswer[3];            // initialisation answer list
  const char* sbtinfo[2];             // information answer: device number text, null
  char sbtdevno[SBT_DEVNO_SIZE];      // the device number text
} sbtstate;

extern sbtstate sbtstate_g;

// Builds the path of piece `name` into out (size bytes): an absolute name
// as it stands, else BACKUP_DIR "/" name. Traces and answers -1 when
// BACKUP_DIR is unset or empty or the path would not fit.
int32_t sbtpvt_tfn(const char* name, char* out, size_t size);
// Appends src to the text in dst (size bytes), cutting it to fit with a
// terminator in the last place; -1 when something was cut or dst was full.
int32_t sbtpvt_strscat(char* dst, const char* src, size_t size);
// Writes "(pid) JXB-sbt: " message to the trace file, if one is set. The
// message carries its own newline.
void sbtpvt_trc(const char* message);
// The same with a printf-style message.
void sbtpvt_trcf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// System calls repeated while they fail with EINTR. sbtpvt_open creates
// with exactly mode when flags hold O_CREAT.
int sbtpvt_open(const char* path, int flags, mode_t mode);
int sbtpvt_close(int fd);
ssize_t sbtpvt_read(int fd, void* buf, size_t len);
ssize_t sbtpvt_write(int fd, const void* buf, size_t len);

// Starts a call: clears the error record.
void sbtpvt_start(sbterr* err);
// Fails a call: sets the error number (and errno word) and answers -1.
int32_t sbtpvt_fail(sbterr* err, int32_t code, int32_t sys);
// Checks that handle is the open piece's: 0, or traces why not for the call
// named and fails with code.
int32_t sbtpvt_handle(sbterr* err, int32_t handle, const char* call, int32_t code);

#endif  // MORVEX_KERNEL_TAPE_INTERNAL_H
