// Random-access block files: the operating-system layer under the generic
// file I/O framework for database files. A file is an ordinary file or a raw
// character device made of fixed-size blocks, with a header block at its
// start unless its file type is 7. The layer creates, identifies, opens,
// closes, resizes, deletes and synchronises files and transfers whole
// blocks, singly or as a vector, synchronously.
//
// Files are never opened for asynchronous transfers here: open files claim
// no asynchronous capability, asynchronous codes are refused, and the
// completion calls find nothing in flight. The mirror calls of a volume
// manager answer 0, since no open file is ever marked as a managed volume.
//
// Every routine that takes an operating-system error record clears it and
// fills it on failure: the layer's number (SKGFR_ERR_*), the errno in the
// second word where a system call failed, and the information words (the
// first usually tells which step failed). Result codes: 1 success, 2 a
// missing file or nothing to report, 3 or 4 failure.
//
// Header block (host byte order), padded with zeros to the block size:
//   0  2  0
//   2  2  0
//   4  4  block size in bytes (a multiple of 512, at most 16 384)
//   8  4  number of data blocks
//  12  4  0x5a5b5c5d
//  16  4  the file's mode as the system reported it at creation; 0 after a resize
// Data block n (n >= 1) lies at header size + (n - 1) x block size.
#ifndef MORVEX_KERNEL_BLOCKFILE_H
#define MORVEX_KERNEL_BLOCKFILE_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "kernel/fileio/os_layers.h"

#ifdef __cplusplus
extern "C" {
#endif

// Error numbers of the layer; the information words follow each.
enum {
  SKGFR_ERR_FSIZE_LIMIT = 27032,   // file-size limit unreadable (errno)
  SKGFR_ERR_BLKSIZE = 27035,       // block size (size, where)
  SKGFR_ERR_NAME = 27036,          // name (the normaliser's error, where)
  SKGFR_ERR_STAT = 27037,          // status (where; errno)
  SKGFR_ERR_NOT_DEVICE = 27038,    // an existing file that is not a character device
  SKGFR_ERR_TOO_BIG = 27039,       // beyond the file-size limit (where)
  SKGFR_ERR_CREATE = 27040,        // create (errno)
  SKGFR_ERR_OPEN = 27041,          // open (where; errno)
  SKGFR_ERR_DEVICE_SMALL = 27042,  // the device has no room for the size (errno)
  SKGFR_ERR_SEEK_HEADER = 27043,   // seek to the header (where)
  SKGFR_ERR_WRITE_HEADER = 27044,  // header write or truncate (where)
  SKGFR_ERR_CLOSE = 27045,         // close (where; errno)
  SKGFR_ERR_SIZE = 27046,          // size not a multiple of the block size (where)
  SKGFR_ERR_HEADER = 27047,        // header unreadable (1) or invalid (2)
  SKGFR_ERR_BAD_RECORD = 27050,    // record not valid (where, word found)
  SKGFR_ERR_INJECTED = 27051,      // injected error (where)
  SKGFR_ERR_SYNC = 27052,          // synchronise (where; errno)
  SKGFR_ERR_REMOVE = 27056,        // remove (errno)
  SKGFR_ERR_ASYNC_QUERY = 27057,   // asynchronous query on a synchronous file
  SKGFR_ERR_QUERY = 27058,         // query or operation code not known
  SKGFR_ERR_RESIZE = 27059,        // resize of a device or file (where)
  SKGFR_ERR_CLOEXEC = 27060,       // close-on-exec (errno)
  SKGFR_ERR_ASYNC = 27064,         // asynchronous transfer refused
  SKGFR_ERR_ASYNC_VECTOR = 27065,  // asynchronous vector refused
  SKGFR_ERR_VECTOR_COUNT = 27066,  // too many vector pairs (count, limit)
  SKGFR_ERR_LENGTH = 27067,        // transfer length (where, length)
  SKGFR_ERR_ALIGN = 27068,         // buffer alignment, or a block other than 1 of an
                                   // unknown block size (where, address)
  SKGFR_ERR_RANGE = 27069,         // block range (first, count, total)
  SKGFR_ERR_ASYNC_SUBMIT = 27070,  // asynchronous submission (errno, first block)
  SKGFR_ERR_SEEK = 27071,          // positioning (errno; first block)
  SKGFR_ERR_SHORT = 27072,         // short transfer (errno; first block)
  SKGFR_ERR_OUTSTANDING = 27073,   // close with requests outstanding (count)
  SKGFR_ERR_NOFILE_READ = 27074,   // open-files limits unreadable (errno)
  SKGFR_ERR_NOFILE_LOW = 27075,    // hard open-files limit below 33
  SKGFR_ERR_NOFILE_RAISE = 27076,  // soft limit cannot be raised (errno)
  SKGFR_ERR_TOO_MANY_OPEN = 27077, // the layer's open-file limit reached
  SKGFR_ERR_DUP_LIMIT = 27078,     // descriptor move: limit unreadable (errno)
  SKGFR_ERR_DUP_ABOVE = 27079,     // descriptor move: free descriptor above the limit
  SKGFR_ERR_DUP = 27080,           // descriptor move: duplicate (errno)
  SKGFR_ERR_DUP_CLOSE = 27081,     // descriptor move: close of the first (errno)
  SKGFR_ERR_FLOOR_LIMIT = 27082,   // open-files limit unreadable at initialisation (errno)
  SKGFR_ERR_MIRROR_SCAN = 7247,    // mirror scan failed
  SKGFR_ERR_MIRROR_START = 7386,   // mirror scan on a record that is not valid
  SKGFR_ERR_MIRROR_NEXT = 7433,    // next mirror scan on a record that is not valid
};

// Results.
enum {
  SKGFR_OK = 1,
  SKGFR_MISSING = 2,  // no such file; nothing to report
  SKGFR_FAILED = 4,
};

// Statuses of a request.
enum {
  SKGFR_ST_BUSY = 1,      // in progress
  SKGFR_ST_DONE = 2,
  SKGFR_ST_FAILED = 3,
  SKGFR_ST_RETRY = 4,     // to be retried
  SKGFR_ST_REJECTED = 6,
};

// Operation codes of skgfqio and skgfdisp.
#define SKGFR_OP_ASYNC 0x1u
#define SKGFR_OP_VECTOR 0x2u
#define SKGFR_OP_READ 0x4u
#define SKGFR_OP_WRITE 0x8u

// Open modes of skgfofi.
#define SKGFR_MODE_RDWR 0x2u
#define SKGFR_MODE_SYNC 0x4u

// The file type that has no header block.
#define SKGFR_TYPE_NOHEADER 7u

#define SKGFR_CHECK 0x51756962u
#define SKGFR_MAGIC 0x5a5b5c5du
#define SKGFR_HEADER_WORDS 20      // bytes of the header that carry data
#define SKGFR_OS_BLKSIZE 512u
#define SKGFR_MAX_BLKSIZE 16384u
#define SKGFR_MAX_TRANSFER 524288u
#define SKGFR_VECTOR_MAX 16u
#define SKGFR_ALIGN 512u
#define SKGFR_NAME_SIZE 513
#define SKGFR_INJECT_FOREVER 0xffffu

// A link of the layer's lists; an empty list's head points to itself.
typedef struct skgfrlnk {
  struct skgfrlnk* skgfrlnknxt;
  struct skgfrlnk* skgfrlnkprv;
} skgfrlnk;

// The layer context (the framework's "SKGFR OSD context").
typedef struct skgfrctx {
  skgcb skgfrcb;              // the host's callbacks (a copy)
  kgsmp* skgfrgctx;           // the generic context
  int32_t skgfrsigio;         // the SIGIO handler's registration; -1 until registered
  int64_t skgfrfsz;           // file-size limit in bytes; -1 when unlimited
  skgfrlnk skgfrdone;         // finished asynchronous requests (status blocks' parts)
  uint32_t skgfrout;          // asynchronous requests outstanding
  uint32_t skgfrfin;          // finished requests not yet collected
  int32_t skgfrofl;           // open-file limit; -1 until set
  int32_t skgfrnopen;         // files open
  uint8_t skgfrflag;          // flag byte
  skgfrlnk skgfrflight;       // asynchronous requests in flight
  int32_t skgfrfloor;         // descriptors are moved above this floor
  int32_t skgfrstep;          // direction of the floor's search: -1 or +1
} skgfrctx;

// The wait context: the process that waits for completions.
typedef struct skgfrwctx {
  int32_t skgfrwpid;
} skgfrwctx;

// The part of a file identity that identification completes.
typedef struct skgfrfibp {
  uint32_t skgfrfibchk;       // SKGFR_CHECK while valid
  uint32_t skgfrfibmode;      // the file's mode word
  uint32_t skgfrfibhdr;       // header size in bytes (0 for type 7)
  int32_t skgfrfibtot;        // blocks including the header; -1 when unknown
} skgfrfibp;

// A file identity (the framework's FIB part). The caller sets the block
// size and the file type before identification.
typedef struct skgfrfib {
  uint32_t skgfrfibosbs;      // the system's block size (512)
  uint32_t skgfrfibbsz;       // logical block size; 0 when it comes from the header
  int32_t skgfrfibsize;       // size in data blocks; -1 when unknown
  uint32_t skgfrfibvmax;      // most pairs of a vector transfer (16)
  uint32_t skgfrfibtype;      // file type
  uint32_t skgfrfibnlen;      // length of the name
  char skgfrfibname[SKGFR_NAME_SIZE];  // the normalised name
  uint32_t skgfrfibinj;       // injected-error count (low 16 bits)
  skgfrfibp skgfrfibpart;
} skgfrfib;

// The part of an open file that the open completes.
typedef struct skgfriovp {
  uint32_t skgfriovchk;       // SKGFR_CHECK while open
  int32_t skgfriovfd;         // the descriptor
  uint32_t skgfriovsync;      // synchronise on close
  uint32_t skgfriovout;       // its asynchronous requests outstanding
  uint32_t skgfriovpos;       // the block after the last transfer; 0 when unknown
  uint32_t skgfriovflags;     // SKGFR_IOV_VOLUME
} skgfriovp;
#define SKGFR_IOV_VOLUME 0x1u  // a managed volume: the mirror calls act

// An open file (the framework's IOV part).
typedef struct skgfriov {
  skgfrfib* skgfriovfib;      // its identity
  uint32_t skgfriovasync;     // asynchronous-capable: always 0
  skgfriovp skgfriovpart;
} skgfriov;

// The asynchronous part of a status block.
typedef struct skgfrsbp {
  skgfrlnk skgfrsblnk;        // on the finished or in-flight list
  uint32_t skgfrsbcol;        // times collected
  uint32_t skgfrsbstart;      // clock at submission
  uint32_t skgfrsblen;        // length
  skgfriovp* skgfrsbiov;      // the open file's part
} skgfrsbp;

// The status block of a request.
typedef struct skgfrsb {
  int32_t skgfrsbstat;        // SKGFR_ST_*
  slerc* skgfrsberr;          // the error record to fill
  uint32_t* skgfrsbelap;      // elapsed centiseconds, or null
  void* skgfrsbcaller;        // the caller's word
  skgfrsbp skgfrsbpart;
} skgfrsb;

// One buffer of a vector transfer.
typedef struct skgfrbd {
  void* skgfrbdbuf;           // 512-byte aligned
  uint32_t skgfrbdlen;        // bytes: a multiple of the block size
} skgfrbd;

// A block request (the framework's "SKGFRRQ").
typedef struct skgfrrq {
  skgfrlnk skgfrrqlnk;        // on the caller's list
  skgfriov* skgfrrqiov;       // the open file
  skgfrsb* skgfrrqsb;         // its status block
  uint32_t skgfrrqblk;        // first block, from 1
  union {
    void* skgfrrqbuf;         // single: the buffer (512-byte aligned)
    skgfrbd* skgfrrqvec;      // vector: the pairs
  } skgfrrqdata;
  uint32_t skgfrrqlen;        // single: bytes; vector: number of pairs
  uint32_t skgfrrqflags;      // not read here
} skgfrrq;

// A mirror scan.
typedef struct skgfrmss {
  skgfriov* skgfrmssiov;      // the open file
  uint32_t skgfrmsscnt;       // blocks to scan
  uint32_t skgfrmsszero;      // 0; the control request starts here
  uint32_t skgfrmsssect;      // sectors to scan: count x (block size / 512)
  uint32_t skgfrmssbps;       // sectors a block
  uint32_t skgfrmssblk;       // first block
  uint8_t skgfrmssarea[16];
  char skgfrmssname[32];
} skgfrmss;

// Set-up and queries.
void skgfrpini(slerc* err, skgfrctx* ctx, skgfrwctx* wctx, const skgcb* cb, kgsmp* gctx);
int32_t skgfrofl(slerc* err, skgfrctx* ctx, int32_t requested);
size_t skgfrgsz(uint32_t kind);
uint32_t skgfrqib(uint32_t query);

// Files.
void skgfrcre(slerc* err, skgfrctx* ctx, const char* name, size_t namelen, uint32_t type,
              uint32_t blksize, int32_t nblocks);
int32_t skgfifi(slerc* err, skgfrctx* ctx, skgfrfib* fib, const char* name, size_t namelen);
void skgfofi(slerc* err, skgfrctx* ctx, skgfrfib* fib, skgfriov* iov, uint32_t zero, uint32_t mode);
void skgfcfi(slerc* err, skgfrctx* ctx, skgfriov* iov);
void skgfsync(slerc* err, skgfrctx* ctx, skgfriov* iov);
int32_t skgfrdel(slerc* err, skgfrctx* ctx, const char* name, size_t namelen);
void skgfrsz(slerc* err, skgfrctx* ctx, skgfrfib* fib, int32_t nblocks);
void skgfrfb(slerc* err, skgfrctx* ctx, skgfrfib* fib);
void skgfrser(slerc* err, skgfrctx* ctx, skgfrfib* fib, uint32_t count);

// Transfers.
int32_t skgfask(slerc* err, skgfrctx* ctx, skgfriov* iov, uint32_t query);
int32_t skgfqio(slerc* err, skgfrctx* ctx, skgfrlnk* requests, uint32_t op);
int32_t skgfdisp(skgfrctx* ctx, skgfrrq* request, uint32_t op);

// Completion.
void skgfrchk(skgfrctx* ctx, skgfrsb* sb);
int32_t skgfnxtio(slerc* err, skgfrctx* ctx, skgfrsb** out);
int32_t skgfrwat(slerc* err, skgfrctx* ctx, uint32_t count, skgfrsb** out, int32_t* waitword);
void skgfrpst(slerc* err, skgfrctx* ctx, const int32_t* waitword);
skgfrsb* skgfgiod(skgfrctx* ctx);

// Operating-system hooks.
int32_t skgfospo(slerc* err, skgfrctx* ctx, uint32_t wait);
void skgfrsigio(int32_t sig, void* ctx);
void skgfrersr(slerc* err, skgfrctx* ctx, skgfriov* iov);
int64_t skgfgrs(slerc* err, skgfrctx* ctx, int32_t fd);
int32_t skgfrdup(slerc* err, skgfrctx* ctx, int32_t fd);

// Mirror operations of a volume manager.
int32_t skgfgmrs(slerc* err, skgfrctx* ctx, skgfriov* iov, uint32_t* state);
int32_t skgfcmrs(slerc* err, skgfrctx* ctx, skgfriov* iov, uint32_t value);
int32_t skgfghrf(slerc* err, skgfrctx* ctx, skgfriov* iov);
int32_t skgfchrf(slerc* err, skgfrctx* ctx, skgfriov* iov);
int32_t skgfrmms(slerc* err, skgfrctx* ctx, skgfriov* iov);
int32_t skgfrfms(slerc* err, skgfrctx* ctx, skgfrmss* mss, skgfriov* iov, uint32_t first,
                 uint32_t count);
int32_t skgfrnms(slerc* err, skgfrctx* ctx, skgfrmss* mss, uint32_t next);
const char* skgfgmsn(slerc* err, skgfrctx* ctx, skgfrmss* mss, size_t* len);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_BLOCKFILE_H
