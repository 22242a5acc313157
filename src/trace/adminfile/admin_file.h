// Files of fixed-size records shared by the processes of a host: the
// organisation of trace collection's administration files (collect.dat,
// facility.dat, regid.dat). A 156-byte header is followed by records of one
// size; every process maps the whole file shared and takes and frees
// records without a server, under non-blocking record locks, with a table
// of 32 free-record hints in the header. A file that runs out of free
// records grows by the header's extension count.
//
// Byte order and layout: every integer is a 32-bit word in the host's byte
// order (the files never leave the host). Records are described by structs
// of byte fields (alignment 1, so they sit anywhere in a mapping) and read
// and written through epcget32/epcput32.
//
// Other processes change these files: every offset and size read from a
// header or a record is checked against the mapping before it is used, and
// the header's file size against the file itself before it is mapped.
//
// Locks (POSIX record locks, write locks, never waited for):
// - extension lock: header bytes 8 to 11, while the file grows or its
//   extension count changes;
// - hint lock: header bytes 12 to 15, while the hint mask and slots change;
// - record lock: the record's bytes, while a free record is checked and
//   marked taken.
// Records are read and written through the mapping without locks. A
// mapping follows the file's growth on the next access: before using the
// header or a record, an operation remaps when the mapped length differs
// from the header's file size.
#ifndef MORVEX_TRACE_ADMINFILE_ADMIN_FILE_H
#define MORVEX_TRACE_ADMINFILE_ADMIN_FILE_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "trace/common/status.h"
#include "trace/os/sepc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EPCIO_HDRSIZE 156u      // records start here
#define EPCIO_HINTS 32u
#define EPCIO_EXTEND 20u        // extension count at creation and for a count of 0
#define EPCIO_MAX_EXTENSIONS 500u  // extensions allowed within one search
#define EPCIO_FULLMASK 0xFFFFFFFFu

// Status numbers of this component.
enum {
  EPCIO_ST_NOEXTEND = 20,     // extension count 0
  EPCIO_ST_APPEND_SEEK = 80,
  EPCIO_ST_APPEND_WRITE = 81,
  EPCIO_ST_APPEND_READ = 82,
  EPCIO_ST_EXT_NOMEM = 233,   // no memory for an extension
  EPCIO_ST_SIZE = 256,        // file size unavailable
  EPCIO_ST_READ = 257,        // record read or remap failed
  EPCIO_ST_EXT_WRITE = 258,   // extension write failed
  EPCIO_ST_SEEK = 259,
  EPCIO_ST_EXTEND = 260,      // extension failed, or more than 500 in one search
  EPCIO_ST_SEARCH = 261,
  EPCIO_ST_TAKE = 326,        // taking a record failed
};

// A 32-bit word of a record in the host's byte order.
static inline uint32_t epcget32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
static inline void epcput32(uint8_t *p, uint32_t v) { memcpy(p, &v, sizeof v); }
static inline uint16_t epcget16(const uint8_t *p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
static inline void epcput16(uint8_t *p, uint16_t v) { memcpy(p, &v, sizeof v); }

// The file header.
typedef struct epciohdr {
  uint8_t format[4];       // format word, 1
  uint8_t zero[4];
  uint8_t fsize[4];        // file size (header and records); the extension lock's bytes
  uint8_t hintmask[4];     // bit i: slot i holds a free record; the hint lock's bytes
  uint8_t hints[EPCIO_HINTS][4];  // byte offsets of free records
  uint8_t creation[4];     // creation word, 1
  uint8_t purge[4];        // purge counter (collect.dat)
  uint8_t extcount[4];     // records added when the file grows
} epciohdr;
static_assert(sizeof(epciohdr) == EPCIO_HDRSIZE, "the header is 156 bytes");
static_assert(offsetof(epciohdr, fsize) == 8 && offsetof(epciohdr, hintmask) == 12,
              "the lock ranges are the size and mask words");
static_assert(offsetof(epciohdr, creation) == 144 && offsetof(epciohdr, extcount) == 152,
              "header layout");

// What every record starts with.
typedef struct epciorec {
  uint8_t marker[4];       // 0 free; else in use, the value chosen by the taker
  uint8_t offset[4];       // the record's own byte offset
} epciorec;

// The part of a registry context these operations use (and, for the
// registries, the file's path).
typedef struct epcregctx {
  sepcfile *fh;            // the open file, none when closed
  uint8_t *addr;           // the mapping, header first; none when unmapped
  uint32_t maplen;         // bytes mapped
  char *path;              // the file's path, owned; none when closed
} epcregctx;

// The header of a mapped file.
static inline epciohdr *epciohdr_of(const epcregctx *ctx) { return (epciohdr *)ctx->addr; }

// Creates (or truncates) path: the header (size, hints at the first 32
// record positions, creation word, purge counter 0, extension count) and
// count zero records. The open handle, or none (the file is closed).
sepcfile *epciocreate(const char *path, uint32_t count, uint32_t recsize, uint32_t creation,
                      uint32_t extcount);
// Maps the whole file, or remaps it to the size its header now holds.
epcstatvec *epciommap_file(epcregctx *ctx);
// Remaps when the mapping is missing or its length differs from the
// header's file size.
epcstatvec *epciomcheck(epcregctx *ctx);
// True when a record of recsize bytes at off lies whole in the mapping on a
// record boundary.
int32_t epciorec_ok(const epcregctx *ctx, uint32_t off, uint32_t recsize);
// The record at off (-1 when no record lies there).
epcstatvec *epciomread(epcregctx *ctx, uint32_t off, uint32_t recsize, uint8_t **rec);
// Takes a free record (hints first, then a search that may grow the file)
// and marks it with marker.
epcstatvec *epciomfirst_free(epcregctx *ctx, uint32_t recsize, uint8_t **rec, uint32_t marker);
// Searches for a free record from start (0: the first record), growing the
// file when none is free, and collects further free records as hints.
epcstatvec *epcimscan_for_free(epcregctx *ctx, uint32_t recsize, uint32_t start, uint8_t **rec,
                               uint32_t marker);
// Takes the record at off when it is free (324325 when it is not).
epcstatvec *epciomstill_free(epcregctx *ctx, uint32_t off, uint32_t recsize, uint8_t **rec,
                             uint32_t marker);
// Marks the locked record at off taken and releases its lock.
void epciomupdate_and_unlock(sepcfile *fh, uint32_t off, uint32_t recsize, uint8_t *rec,
                             uint32_t marker);
// Frees a record of the mapping and hints it when the hint lock is free.
epcstatvec *epcimfree_record(epcregctx *ctx, uint8_t *rec, uint32_t recsize);
// Grows the file by its extension count; *cont is where a search goes on.
epcstatvec *epciomextend(epcregctx *ctx, uint32_t recsize, uint32_t *cont);
// Sets the extension count (0 sets 20).
epcstatvec *epcimset_extend(epcregctx *ctx, uint32_t count);

// Reads exactly n bytes into buf (allocated when none is given; returned
// through *out): 0, -1 at end of file, 257 short read, 15.
int32_t epcioread(void *buf, sepcfile *fh, size_t n, void **out);
// The size of the file behind fd (when not -1) or fh, or -1.
int64_t epciosize_of_file(int fd, sepcfile *fh);
int64_t epciooffset(sepcfile *fh);
// Index of the lowest set bit, -1 for 0.
int32_t epcioffs(uint32_t mask);
// Appends the whole of src to dst: 0 or a status.
int32_t epcioappend_files(sepcfile *dst, sepcfile *src);
// Unmaps and forgets the mapping of ctx: 0 or the unmapping's number.
int32_t epciounmap(epcregctx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_ADMINFILE_ADMIN_FILE_H
