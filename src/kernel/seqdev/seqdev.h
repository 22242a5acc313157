// The sequential device layer: the operating-system layer under the generic
// file I/O framework for backup devices. A device is described by a type, a
// name and a parameter text; on it one backup piece at a time is created and
// written, or retrieved and read, block by block, then closed; pieces can
// also be deleted. The one device type is "SBT_TAPE", whose work goes
// through the media-management interface (kernel/tape).
//
// Every routine that takes an operating-system error record clears it and
// fills it on failure: the layer's number (SKGFQ_ERR_*), the errno in the
// second word where one applies, the interface's error number in the third
// where one is given, then the information words. Routines with a result
// answer 1 for success and other values as listed.
//
// The layer context is process-wide in effect: the interface is initialised
// once per process, and the signal services that the interface may use find
// the context through a process-wide word set by skgfqpini.
#ifndef MORVEX_KERNEL_SEQDEV_H
#define MORVEX_KERNEL_SEQDEV_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "core/signals/signal_registry.h"
#include "kernel/fileio/os_layers.h"
#include "kernel/tape/tape_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

// Error numbers of the layer.
enum {
  SKGFQ_ERR_INIT = 27000,           // interface initialisation (interface error, errno)
  SKGFQ_ERR_TYPE = 27001,           // unknown device type
  SKGFQ_ERR_NOT_ALLOCATED = 27002,  // device not allocated (SKGFQ_AT_*)
  SKGFQ_ERR_OPTION = 27003,         // device option forbids create and retrieve
  SKGFQ_ERR_BLKSIZE = 27004,        // block size not a multiple of the device's (size, where)
  SKGFQ_ERR_OPTION8 = 27005,        // option 8 on a device without the capability
  SKGFQ_ERR_REMOVE = 27006,         // removal (interface error; 1 create, 2 delete)
  SKGFQ_ERR_OPEN = 27007,           // open (interface error; 1 create, 2 retrieve)
  SKGFQ_ERR_BAD_FILE = 27008,       // file record not valid (1 write, 2 read, 3 close)
  SKGFQ_ERR_WRITE_READER = 27009,   // write on a piece opened for reading
  SKGFQ_ERR_WRITE = 27010,          // write (interface error)
  SKGFQ_ERR_READ_WRITER = 27011,    // read on a piece opened for writing
  SKGFQ_ERR_READ = 27012,           // read (interface error)
  SKGFQ_ERR_DELETE_OPEN = 27013,    // delete of an open piece
  SKGFQ_ERR_TRACE_PATH = 27014,     // trace path expansion (the expander's error)
  SKGFQ_ERR_CLOSE = 27015,          // close (interface error, errno)
  SKGFQ_ERR_INFO = 27016,           // piece information (interface error, errno)
  SKGFQ_ERR_DEVNO_LONG = 27017,     // device number text too long (length, 81)
  SKGFQ_ERR_DEV_BLKSIZE = 27018,    // device block size not a multiple of 16 384 (size, 16 384)
  SKGFQ_ERR_DEV_NAME = 27020,       // device name not allowed
  SKGFQ_ERR_EMPTY_NAME = 27021,     // empty file name
};

// The step that met SKGFQ_ERR_NOT_ALLOCATED (first information word).
enum {
  SKGFQ_AT_COMMAND = 1,
  SKGFQ_AT_RELEASE = 2,
  SKGFQ_AT_CREATE = 3,
  SKGFQ_AT_RETRIEVE = 4,
  SKGFQ_AT_DELETE = 5,
};

// Check words of live records.
#define SKGFQ_DEV_CHECK 0x36925821u
#define SKGFQ_FIL_CHECK 0x4d9fcb88u

// The one device type, and the block sizes of its devices.
#define SKGFQ_TYPE_SBT "SBT_TAPE"
#define SKGFQ_DEFAULT_BLKSIZE 65536u
#define SKGFQ_BLKSIZE_UNIT 16384u

// Sizes of the texts of the records, terminators included.
#define SKGFQ_NAME_SIZE 513
#define SKGFQ_TYPE_SIZE 19
#define SKGFQ_ENV_SIZE 260
#define SKGFQ_DEVNO_SIZE 81
#define SKGFQ_VERSIONS_SIZE 82
#define SKGFQ_VERSION_SIZE 256
// Buffers of skgfgparms: the name and the format.
#define SKGFQ_PARM_NAME_SIZE 8
#define SKGFQ_PARM_FORMAT_SIZE 11

// Bits of the layer context's flag word.
#define SKGFQ_HINTED 0x1u    // the trace hint has been written
#define SKGFQ_SBT_READY 0x2u // the interface is initialised

// Signals whose interface handlers the context keeps: 0 to 31.
#define SKGFQ_SIGNALS 32

// The layer context (the framework's "SKGFQ OSD context").
typedef struct skgfqctx {
  uint32_t skgfqflags;                       // SKGFQ_HINTED, SKGFQ_SBT_READY
  skgcb skgfqcb;                             // the host's callbacks (a copy)
  kgsmp* skgfqgctx;                          // the generic context handed to them
  char skgfqtrace[SBT_PATH_SIZE];            // the interface's trace file path
  uint32_t skgfqenum;                        // device-type enumeration counter
  char skgfqapiver[SKGFQ_VERSION_SIZE];      // "API Version major.minor"
  char skgfqmmsver[SKGFQ_VERSION_SIZE];      // "MMS Version a.b.c.d"
  sbtobject skgfqobject;                     // the database identity for the interface
  sslsigfn skgfqsighdl[SKGFQ_SIGNALS];       // handlers the interface asked for
  int32_t skgfqsigreg[SKGFQ_SIGNALS];        // their registrations; -1 when none
} skgfqctx;

// The part of a device record that allocation clears and fills.
typedef struct skgfqdevp {
  uint32_t skgfqdevchk;                      // SKGFQ_DEV_CHECK while allocated
  uint32_t skgfqdevcap;                      // copy of the third information word
  uint32_t skgfqdevopt;                      // allocation option bit 0
  char skgfqdevenv[SKGFQ_ENV_SIZE];          // text inside the parentheses of the last ENV=
} skgfqdevp;

// A device (the framework's DEV part). The caller sets name and type.
typedef struct skgfqdev {
  char skgfqdevname[SKGFQ_NAME_SIZE];        // device name (empty for SBT_TAPE)
  char skgfqdevtype[SKGFQ_TYPE_SIZE];        // device type
  uint32_t skgfqdevinfo[3];                  // 0, block size, asynchronous capability (0)
  skgfqdevp skgfqdevpart;
} skgfqdev;

// The part of a sequential file record that create and retrieve clear.
typedef struct skgfqfilp {
  uint32_t skgfqfilchk;                      // SKGFQ_FIL_CHECK while open
  uint32_t skgfqfilopt8;                     // option 8 was given
  uint32_t skgfqfildir;                      // 1 written, 0 read
  int32_t skgfqfilhdl;                       // the interface's handle; -1 when none
  skgfqdevp* skgfqfildev;                    // the device it was opened on
} skgfqfilp;

// A sequential file (the framework's FIL part). The caller sets the file
// name (create) or the piece name (retrieve, delete) and the block size.
typedef struct skgfqfil {
  char skgfqfilname[SKGFQ_NAME_SIZE];        // file name given at creation
  uint32_t skgfqfilbsz;                      // block size
  char skgfqfilpiece[SKGFQ_NAME_SIZE];       // piece name; after closing a written file, its name
  char skgfqfildevno[SKGFQ_DEVNO_SIZE];      // device number text of a closed written piece
  char skgfqfilver[SKGFQ_VERSIONS_SIZE];     // the media manager's versions
  skgfqfilp skgfqfilpart;
} skgfqfil;

// Statuses of a transfer.
enum {
  SKGFQ_ST_DONE = 2,
  SKGFQ_ST_END = 3,       // end of the piece reached while reading
  SKGFQ_ST_EOM = 4,       // end of the medium reached while writing
  SKGFQ_ST_ERROR = 5,
  SKGFQ_ST_REJECTED = 8,
};

// The status block of one transfer.
typedef struct skgfqsb {
  int32_t skgfqsbstat;                       // SKGFQ_ST_*
  uint32_t skgfqsbcnt;                       // blocks transferred
  slerc* skgfqsberr;                         // the error record to fill
  uint32_t* skgfqsbelap;                     // elapsed centiseconds, or null
  void* skgfqsbcaller;                       // the caller's word
} skgfqsb;

// Results of create, retrieve and delete.
enum {
  SKGFQ_OK = 1,
  SKGFQ_FAIL = 8,
};

// Options.
#define SKGFQ_OPT_NOFILES 0x1u  // allocation: no pieces on this device
#define SKGFQ_OPT_REPLACE 0x1u  // create: remove an existing piece first
#define SKGFQ_OPT_8 0x8u        // create, retrieve: needs the device capability
#define SKGFQ_OPT_NOINFO 0x1u   // close: no piece information

// Set-up and queries.
void skgfqpini(slerc* err, skgfqctx* ctx, const skgcb* cb, kgsmp* gctx);
size_t skgfqgsz(uint32_t kind);
uint32_t skgfqqib(uint32_t query);
void skgfgparms(skgfqctx* ctx, uint32_t mask, char* name, char* format);
void skgfgdvnt(skgfqctx* ctx, uint32_t kind, char* name, char* type);

// Devices.
int32_t skgfalo(slerc* err, skgfqctx* ctx, skgfqdev* dev, const char* params, uint32_t options);
void skgfgdvi(slerc* err, skgfqctx* ctx, skgfqdev* dev, const char* params);
void skgfidev(slerc* err, skgfqctx* ctx, skgfqdev* dev, const char* params);
void skgfdvcmd(slerc* err, skgfqctx* ctx, skgfqdev* dev, const char* command);
void skgfrls(slerc* err, skgfqctx* ctx, skgfqdev* dev, uint32_t options);

// Pieces.
int32_t skgfqcre(slerc* err, skgfqctx* ctx, skgfqdev* dev, skgfqfil* fil, const void* params,
                 uint32_t options);
int32_t skgfrtrv(slerc* err, skgfqctx* ctx, skgfqdev* dev, skgfqfil* fil, const void* params,
                 uint32_t options);
void skgfwrt(skgfqctx* ctx, skgfqfil* fil, skgfqsb* sb, const void* buffer, uint32_t nblocks);
void skgfrd(skgfqctx* ctx, skgfqfil* fil, skgfqsb* sb, void* buffer, uint32_t nblocks);
int32_t skgfqdel(slerc* err, skgfqctx* ctx, skgfqdev* dev, skgfqfil* fil, uint32_t options);
void skgfcls(slerc* err, skgfqctx* ctx, skgfqfil* fil, uint32_t word, uint32_t options);

// The interface: initialised once per process (0 on success, 1 on failure),
// and the database identity it is handed.
int32_t skgfqsbi(slerc* err, skgfqctx* ctx);
void skgfqbkoini(slerc* err, skgfqctx* ctx);

// Signal services for the interface: catch a signal (answers the previous
// handler, or SSLSIG_ERR), ask for an alarm (answers 0), and the handler the
// layer registers with the core signal services.
sslsigfn sbrtsigset(int32_t sig, sslsigfn handler);
int32_t sbrtalarm(uint32_t seconds);
void skgfqhandler(int32_t sig, void* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_SEQDEV_H
