// The operating-system file layer of the file manager: the only place where
// the file manager touches the system's files. Every routine takes the
// lfictx first and the caller's mark flag last; results are 0 or a count for
// success, -1 for the end of a file where a routine says so, and -2 for
// failure. Every failure is recorded (facility "LFI") with the system's
// error number read right after the failing call.
//
// Transfers are whole: a write that the system takes only in part is
// repeated for the rest, a read of records is repeated until the buffer is
// full or the file ends, and an interrupted call is made again. A write
// that cannot be completed is a failure, never a success.
#ifndef MORVEX_CORE_OS_FILES_H
#define MORVEX_CORE_OS_FILES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "core/files/file_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lfipli lfipli;  // globalization record of the name layer

// Error numbers of the system layer (facility "LFI").
enum {
  LFIERR_SKB = 1504,     // stream positioning failed (errno, "slfiskb")
  LFIERR_FCLOSE = 1505,  // stream close failed (errno, "slficl")
  LFIERR_FFLUSH = 1506,  // stream flush failed (errno)
  LFIERR_FWRITE = 1507,  // stream write failed (errno, routine)
  LFIERR_FOPEN = 1509,   // stream open failed (errno)
  LFIERR_FREAD = 1510,   // stream read failed (errno, "slfirdb")
  LFIERR_REMOVE = 1511,  // remove or rename failed (errno, routine)
  LFIERR_STAT = 1512,    // status query failed
  LFIERR_TRUNC = 1515,   // truncate failed
  LFIERR_READ = 1516,    // descriptor read failed (errno, routine)
  LFIERR_OPEN = 1517,    // descriptor open failed (errno)
  LFIERR_WRITE = 1518,   // descriptor write failed (errno, routine)
  LFIERR_SEEKD = 1519,   // descriptor positioning failed (errno, "slfisk")
  LFIERR_CLOSE = 1520    // descriptor close or sync failed (errno, routine)
};

// System name holder: the owned, NUL-terminated system name of a file.
typedef struct slfisn {
  char *name_slfisn;
} slfisn;

// Kind of a system handle.
#define SLFIH_DESCRIPTOR 0
#define SLFIH_STREAM 1

// Chunk kinds a line-chunk read reports.
#define SLFICK_LINE 1   // one line read with fgets
#define SLFICK_BLOCK 2  // bytes read with the system read

// Permission of the files an output open creates (before the umask).
#define SLFI_CREATEMODE 0664

// Size of the copy buffer of slfifcp.
#define SLFI_COPYBUF 65536

// System handle record of an open file.
typedef struct slfihr {
  FILE *stream_slfihr;     // C library stream, or null
  int32_t fd_slfihr;       // descriptor
  int32_t kind_slfihr;     // SLFIH_STREAM or SLFIH_DESCRIPTOR
  slfisn *name_slfihr;     // holder of the name opened (not owned)
  char *mode_slfihr;       // owned copy of the stream mode, or null
  int32_t oflags_slfihr;   // open flags of the descriptor open
} slfihr;

// Opening and closing.
// Opens the named file for the open type, access and record flags of a
// file object (the mode table of the open type; LFILRF_BIN adds "b" to the
// stream mode) as a C library stream when `stream` is set, else as a
// descriptor. A protected write's temporary file is never reached through
// a symbolic link. The handle record, or null.
slfihr *slfiop(lfictx *ctx, slfisn *name, uint16_t opty, uint16_t acc,
               uint16_t rf, uint16_t recl, int32_t stream, uint8_t *mark);
// Gives the open temporary file of a protected write the permission bits
// of the file it is to replace, so that the replacement is no easier to
// read or write than the old file: 0 / -2 (1517). A target that is gone
// leaves the bits as the open made them.
int32_t slfipmod(lfictx *ctx, slfihr *hr, const slfisn *target,
                 uint8_t *mark);
// Handle record on standard input (1), output (2) or error (3), or null.
slfihr *slfigf(lfictx *ctx, int32_t stream, uint8_t *mark);
// Closes the stream or descriptor: 0 / -2.
int32_t slficl(lfictx *ctx, slfihr *hr, uint8_t *mark);
// Releases the mode text and the record: 0 / -2.
int32_t slfiff(lfictx *ctx, slfihr *hr, uint8_t *mark);
// Flushes the stream, or syncs the descriptor to the disk: 0 / -2.
int32_t slfifl(lfictx *ctx, slfihr *hr, uint8_t *mark);
// Writes out what a stream holds and syncs the file to the disk, stream
// or descriptor alike: 0 / -2. A protected write calls it before its
// temporary file replaces the old one, so that the replacement is never
// a file whose data the disk has yet to take.
int32_t slfisync(lfictx *ctx, slfihr *hr, uint8_t *mark);

// Reading.
// Up to len bytes from the stream: the count, -1 at its end, -2.
int32_t slfirdb(lfictx *ctx, slfihr *hr, void *buf, uint32_t len,
                uint8_t *mark);
// Up to size bytes from the descriptor, repeated until size bytes or the
// end of the file: the count, -1 at the end, -2.
int32_t slfirb(lfictx *ctx, slfihr *hr, void *buf, uint32_t size,
               uint8_t *mark);
// One chunk of up to size bytes from the descriptor: the count, -1 at the
// end, -2 (nothing recorded); *kind = SLFICK_BLOCK.
int32_t slfirl(lfictx *ctx, lfipli *li, slfihr *hr, void *buf, uint32_t size,
               int32_t *kind, uint8_t *mark);
// One line of at most size - 1 bytes from the stream with fgets: the bytes
// of its characters before the NUL, -1 at the end, -2 (nothing recorded);
// *kind = SLFICK_LINE.
int32_t slfirs(lfictx *ctx, lfipli *li, slfihr *hr, void *buf, uint32_t size,
               int32_t *kind, uint8_t *mark);

// Writing; every one writes all of the data or fails.
// To the stream: 0 / -2 (1507 naming "slfiwrb").
int32_t slfiwrb(lfictx *ctx, slfihr *hr, const void *data, uint32_t len,
                uint8_t *mark);
// To a standard stream: 0 / -2 (1507 naming "slfiws").
int32_t slfiws(lfictx *ctx, slfihr *hr, const void *data, uint32_t len,
               uint8_t *mark);
// To the descriptor: the count written; when the system stops taking data
// part way the failure is recorded and the smaller count returned; -2 when
// nothing was written.
int32_t slfiwb(lfictx *ctx, slfihr *hr, const void *data, uint32_t len,
               uint8_t *mark);
// One line to the descriptor: 0 / -2.
int32_t slfiwl(lfictx *ctx, slfihr *hr, const void *data, uint32_t len,
               uint8_t *mark);

// Positioning.
// The descriptor at record (high:low) x recl bytes from the start: the
// record number, or -2 (also when the offset does not fit a file offset).
int64_t slfisk(lfictx *ctx, slfihr *hr, uint32_t reclo, uint32_t rechi,
               uint16_t recl, uint8_t *mark);
// The stream moved from origin (0 start, 1 current, 2 end) by distance
// bytes forward (direction 1) or backward (0), in steps of at most
// 2147483647 bytes: 0 / -2.
int32_t slfiskb(lfictx *ctx, FILE *fp, int32_t origin, uint32_t distance,
                int32_t direction, uint8_t *mark);
// The stream's byte position: 0 / -2 (nothing recorded).
int32_t slfipstl(lfictx *ctx, FILE *fp, uint64_t *pos, uint8_t *mark);

// Queries and operations on names.
// Size in bytes: 0 / -2.
int32_t slfipsln(lfictx *ctx, const slfisn *name, uint64_t *len,
                 uint8_t *mark);
// Preferred block size of the file system: 0 / -2.
int32_t slfipsbs(lfictx *ctx, const slfisn *name, uint32_t *size,
                 uint8_t *mark);
// 0 when the effective user owns the file; -2 when another user does
// (nothing recorded) or its status cannot be read (1512).
int32_t slfipfoc(lfictx *ctx, const slfisn *name, uint8_t *mark);
// Removes the file: 0 / -2.
int32_t slfirf(lfictx *ctx, const slfisn *name, uint8_t *mark);
// Moves a protected write's temporary file over its target: 0 / -2. When
// the move fails the target stays as it was and the temporary file goes.
int32_t slfirn(lfictx *ctx, slfihr *hr, const slfisn *tmp,
               const slfisn *target, uint8_t *mark);
// The copy fallback of slfirn: copying over the target cannot be done
// without a window in which it is half written, so it always refuses
// (1500, -2).
int32_t slficf(lfictx *ctx, slfihr *hr, const slfisn *tmp,
               const slfisn *target, uint8_t *mark);
// Cuts (or extends) the file to len bytes: 0 / -2.
int32_t slfitrim(lfictx *ctx, const slfisn *name, uint64_t len,
                 uint8_t *mark);
// Copies the source file to a new target file with the source's permission
// bits: 0 / -2. A copy that fails part way removes the target it made.
int32_t slfifcp(lfictx *ctx, const slfisn *src, const slfisn *dst,
                uint8_t *mark);

// Fault injection for tests, in the way of slallocfailnth: system calls of
// one kind made by this layer fail on demand.
typedef enum slfisc {
  SLFISC_OPEN = 1,   // open
  SLFISC_CLOSE,      // close, fclose
  SLFISC_READ,       // read, fread, fgets
  SLFISC_WRITE,      // write, fwrite
  SLFISC_SEEK,       // lseek, fseek
  SLFISC_SYNC,       // fsync, fflush
  SLFISC_RENAME,     // rename
  SLFISC_UNLINK,     // unlink
  SLFISC_STAT,       // stat, fchmod
  SLFISC_TRUNCATE    // truncate
} slfisc;
// Arms a failure of one kind of call (each kind is armed on its own): the
// n-th call of the kind from now (1 = the next one) fails with the system
// error err; with persist set every later call of the kind fails too. n = 0
// disarms the kind; kind 0 disarms every kind.
void slfifailnth(uint32_t kind, uint32_t n, int32_t err, int32_t persist);
// Arms a short transfer: the n-th write from now takes at most keep bytes
// (at least one) and reports no error, as a nearly full disk does. n = 0
// disarms.
void slfishortnth(uint32_t n, uint32_t keep);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_OS_FILES_H
