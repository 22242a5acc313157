// The generic file I/O framework: one interface through which a database
// kernel reaches its database files (block files, kernel/blockfile) and its
// backup devices (sequential devices, kernel/seqdev).
//
// A database file is identified once and registered under a 32-bit key in a
// file table (a keyed token table) that several handles may share; it is
// then opened, transferred, resized, synchronised and closed by key. Each
// open file belongs to one handle, and the number of open files of the
// process is bounded. Devices are allocated by key, and backup pieces are
// created or retrieved on them, transferred and closed.
//
// Everything is submitted through kgffsubmit with an operation code, a
// parameter record and a result record, in one of three modes: synchronous,
// queued (carried out when the caller next drives the queues) or
// asynchronous. Misuse raises numbered internal errors; failures of the
// operating-system layers land in the caller's error record.
//
// Set-up order (the host's part): kgffsgi once for the shared area, then for
// each process kgffpini, kgffpgi and kgffpg2; then contexts (kgffcre) and
// handles (kgffcon).
//
// Records are plain memory in the order below. On this platform every word
// of the per-process area, the handle, the parameter and result records and
// a transfer element is pointer-sized; keys, class numbers and the counters
// that mirror the layers' 32-bit fields stay 32-bit.
#ifndef MORVEX_KERNEL_FILEIO_FILE_FRAMEWORK_H
#define MORVEX_KERNEL_FILEIO_FILE_FRAMEWORK_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "kernel/blockfile/blockfile.h"
#include "kernel/context/generic_context.h"
#include "kernel/fileio/os_layers.h"
#include "kernel/heap/heap.h"
#include "kernel/keytable/keyed_tokens.h"
#include "kernel/lists/generic_lists.h"
#include "kernel/pools/fixed_pools.h"
#include "kernel/seqdev/seqdev.h"
#include "kernel/stateobj/state_objects.h"

#ifdef __cplusplus
extern "C" {
#endif

// Check words of live records.
#define KGFF_CX_CHECK 0xbabcdefau   // a context
#define KGFF_HD_CHECK 0xdefababcu   // a handle

// Context creation options.
#define KGFF_CX_SHARED 0x2u         // the context comes from the shared pool

// Heaps of contexts and handles: extent size.
#define KGFF_EXTSIZE 512

// Pool of shared contexts: its registration options.
#define KGFF_POOL_FLAGS 0x1002000u

// Submission modes.
enum {
  KGFF_MODE_SYNC = 1,      // done before the call returns; no callback
  KGFF_MODE_QUEUED = 2,    // carried out when the caller drives the queues
  KGFF_MODE_ASYNC = 3,     // handed to the layer for asynchronous completion
};

// Operation codes of kgffsubmit and kgffquery: database files.
enum {
  KGFF_OP_CREATE = 1,        // create file
  KGFF_OP_IDENTIFY = 2,      // identify and register
  KGFF_OP_RELEASE = 3,       // release file
  KGFF_OP_SETMODE = 4,       // set open mode
  KGFF_OP_GETMODE = 5,       // get open mode
  KGFF_OP_OPEN = 6,          // open
  KGFF_OP_CLOSE = 7,         // close
  KGFF_OP_FORCERW = 8,       // set force-read-write, reopen everything
  KGFF_OP_BLKSIZE = 9,       // block size
  KGFF_OP_NAME = 10,         // file name
  KGFF_OP_SIZE = 11,         // file size
  KGFF_OP_SYNC = 12,         // synchronise
  KGFF_OP_DELETE = 13,       // delete file
  KGFF_OP_READ = 14,         // read (transfer)
  KGFF_OP_WRITE = 15,        // write (transfer)
  KGFF_OP_VREAD = 16,        // vector read (transfer)
  KGFF_OP_VWRITE = 17,       // vector write (transfer)
  KGFF_OP_RESIZE = 18,       // resize
  KGFF_OP_REFRESH = 19,      // refresh size
  KGFF_OP_UNIT = 20,         // transfer unit
  KGFF_OP_INJECT = 21,       // inject errors
  KGFF_OP_MIRSTATE = 22,     // mirror resync state
  KGFF_OP_MIRSET = 23,       // set mirror resync
  KGFF_OP_HOTSTATE = 24,     // hot-relocation state
  KGFF_OP_HOTCLEAR = 25,     // clear hot relocation
  KGFF_OP_MIRRORED = 26,     // is mirrored
  KGFF_OP_SCANSTART = 27,    // start mirror scan
  KGFF_OP_SCANNEXT = 28,     // next mirror scan
  KGFF_OP_SCANNAME = 29,     // mirror scan name
  KGFF_OP_UNSUP1 = 30,       // 30 to 33: unsupported
  KGFF_OP_UNSUP4 = 33,
  KGFF_OP_ASYNCCAP = 34,     // asynchronous capability
  KGFF_OP_NOOP35 = 35,
  KGFF_OP_NOTAVAIL = 36,     // not available: raises
  KGFF_OP_NOOP37 = 37,
  KGFF_OP_CHANGED = 38,      // changed since acknowledged
  KGFF_OP_NOOP39 = 39,
  KGFF_OP_CHECKKEYS = 40,    // check keys
  KGFF_OP_NOOP41 = 41,
  KGFF_OP_KEEPORDER = 42,    // keep order of the open-file list
  KGFF_OP_ISVOLUME = 43,     // is volume
  KGFF_OP_FILE_LAST = 43,
};

// Operation codes: backup devices and pieces.
enum {
  KGFF_OP_DEVALLOC = 101,    // allocate device
  KGFF_OP_DEVCMD = 102,      // device command
  KGFF_OP_DEVRELEASE = 103,  // release device
  KGFF_OP_PCREATE = 104,     // create piece
  KGFF_OP_PRETRIEVE = 105,   // retrieve piece
  KGFF_OP_PWRITE = 106,      // write piece (transfer)
  KGFF_OP_PREAD = 107,       // read piece (transfer)
  KGFF_OP_PDELETE = 108,     // delete piece
  KGFF_OP_PCLOSE = 109,      // close piece
  KGFF_OP_DEVCAP = 110,      // device capability
  KGFF_OP_DEVINFO = 111,     // device information
  KGFF_OP_DEVPARAMS = 112,   // device parameters
  KGFF_OP_DEVTYPE = 113,     // device type name
  KGFF_OP_DEV_FIRST = 101,
  KGFF_OP_DEV_LAST = 113,
};

// Option bits in parameter words.
#define KGFF_CREATE_REUSE 0x1u      // create: keep an existing file, resized
#define KGFF_CREATE_CHECK 0x2u      // create: identify first
#define KGFF_CREATE_REPLACE 0x4u    // create: delete an existing file first
#define KGFF_MODE_EXPLICIT 0x10000u // register: the key is the caller's
#define KGFF_DEV_EXPLICIT 0x20000u  // allocate device: the key is the caller's
#define KGFF_DEV_ASYNC 0x10000u     // allocate device: asked for asynchronously
#define KGFF_DEV_NOFILES 0x1u       // allocate device: no pieces on it
#define KGFF_PIECE_OPT8 0x8u        // create or retrieve piece: needs the capability
#define KGFF_PCLOSE_NOINFO 0x1u     // close piece: no piece information
#define KGFF_VEC_COALESCE 0x20000u  // vector transfer: coalesce
#define KGFF_VEC_SPLIT 0x40000u     // vector transfer: split

// Key classes.
#define KGFF_DEV_CLASS 9u           // generated device keys
#define KGFF_KEY_NUMBER_MAX 0x00ffffffu

// Answers and constants the operations report.
#define KGFF_RAW_BLKSIZE 512u       // operation 9 with the raw flag
#define KGFF_UNIT 2048u             // operation 20
#define KGFF_PIECE_NAME_MAX 513u    // longest piece name of operation 104
#define KGFF_ERR_UNSUPPORTED 27031  // left in the error record by 30 to 33

// Events.
#define KGFF_EV_MIRROR_TEST 10405   // raises the mirror answers of a test volume
#define KGFF_EV_KILL_WRITE 10404    // fault injection of asynchronous writes
#define KGFF_TEST_VOLUME "/dev/vx/rdsk/zeldg/zelvol"

// Kinds handed to the wait callbacks.
#define KGFF_WAIT_OPEN 0u
#define KGFF_WAIT_CREATE 1u
#define KGFF_WAIT_REGISTER 2u

// Internal errors.
enum {
  KGFF_E_CREATE = 17550,       // kgffcre without out pointer or file table
  KGFF_E_DESTROY = 17551,      // kgffdes of a bad context
  KGFF_E_LIMIT = 17552,        // open-file limit 0 at kgffpgi
  KGFF_E_CONNECT = 17553,      // kgffcon on a bad context
  KGFF_E_DISCONNECT = 17554,   // kgffdcn of a bad handle
  KGFF_E_BUSY = 17555,         // kgffdcn with a queue not empty
  KGFF_E_QUERY = 17556,        // kgffquery with a bad handle
  KGFF_E_QUERY_DEV = 17557,    // kgffquery for codes 102 to 109
  KGFF_E_SUBMIT = 17558,       // kgffsubmit with a bad handle
  KGFF_E_OWN_REGISTER = 17559, // operation 2 on another process's shared context
  KGFF_E_KEY_RANGE = 17560,    // explicit key number above 0xffffff
  KGFF_E_OWN_RELEASE = 17561,  // operation 3 on another process's shared context
  KGFF_E_OWN_SETMODE = 17562,  // operation 4 on another process's shared context
  KGFF_E_NO_EVICT = 17563,     // open-file limit reached, nothing to evict
  KGFF_E_OWN_RESIZE = 17565,   // operation 18 on another process's shared context
  KGFF_E_SCAN_BLKSIZE = 17567, // start mirror scan: block size differs
  KGFF_E_SCAN_NONE = 17568,    // next mirror scan: none attached
  KGFF_E_SCAN_NEXTBSZ = 17569, // next mirror scan: block size differs
  KGFF_E_SCAN_NONAME = 17570,  // mirror scan name: none attached
  KGFF_E_NOTAVAIL = 17571,     // operation 36
  KGFF_E_PC_NOFILES = 17572,   // create piece on a device allocated without pieces
  KGFF_E_PC_BUSY = 17573,      // create piece: a file is open on the device
  KGFF_E_PR_NOFILES = 17574,   // retrieve piece on a device allocated without pieces
  KGFF_E_PR_BUSY = 17575,      // retrieve piece: a file is open on the device
  KGFF_E_PD_BUSY = 17576,      // delete piece: a file is open on the device
  KGFF_E_PCLOSE_NONE = 17577,  // close piece: no file open
  KGFF_E_OPCODE = 17578,       // operation code not in the table
  KGFF_E_GO = 17579,           // kgffgo (and draining) with a bad handle
  KGFF_E_CHK = 17580,          // kgffchk with a bad handle
  KGFF_E_WAT = 17581,          // kgffwat (and draining) with a bad handle
  KGFF_E_ALO_TYPE = 17582,     // kgffalo: type above 8
  KGFF_E_FRE_TYPE = 17583,     // kgfffre: type above 8
  KGFF_E_STALE = 17584,        // open file whose FIB was freed since
  KGFF_E_NO_FIB = 17585,       // no FIB for a key
  KGFF_E_NO_DEV = 17586,       // no DEV for a key
  KGFF_E_VEC_COUNT = 17587,    // vector element count 0 or above 128
  KGFF_E_ISSUE_REJ = 17588,    // layer rejected an asynchronous block request when issued
  KGFF_E_QREISSUE = 17589,     // sequential transfer failed when issued again
  KGFF_E_CHECK_REJ = 17590,    // layer rejected an asynchronous block request when checked
  KGFF_E_QCHECK = 17591,       // sequential transfer failed when checked
  KGFF_E_Q_NOFILE = 17592,     // sequential transfer on a device with no file open
  KGFF_E_Q_SYNC = 17593,       // synchronous sequential transfer not finished at once
  KGFF_E_QISSUE = 17594,       // sequential transfer failed when first issued
  KGFF_E_PIECE_NAME = 17595,   // piece name longer than 513 characters
};

typedef struct kgffcx kgffcx;
typedef struct kgffhd kgffhd;

// Completion callback of a submitted operation: (ctx, argument).
typedef void (*kgffcbk)(kgsmp* ctx, void* arg);
// Open-file notification: called with one of the area's three arguments.
typedef void (*kgffntf)(void* arg);

// Parameter and result records of kgffsubmit: p0, p1, ... and r0, r1, ...
// are pointer-sized words holding numbers or addresses as each operation
// says. Operations read and write only the words they name.
#define KGFF_PRM_WORDS 8
#define KGFF_RES_WORDS 8
typedef struct kgffprm {
  uintptr_t kgffprmw[KGFF_PRM_WORDS];
} kgffprm;
typedef struct kgffres {
  uintptr_t kgffresw[KGFF_RES_WORDS];
} kgffres;

// A transfer element (caller memory, one per buffer).
typedef struct kgffel {
  uintptr_t kgffelflg;           // flag word: bit 0 passes to the request's flags
  void* kgffelbuf;               // the buffer
  uintptr_t kgffellen;           // length in bytes
} kgffel;

// The I/O vector (words 0 to 4 of the per-process area).
typedef uint32_t (*kgffqryfn)(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, uint32_t mode);
typedef void (*kgffsubfn)(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* r,
                          uint32_t mode, kgffcbk cb, void* arg);
typedef void (*kgffgofn)(kgsmp* ctx, kgffhd* hd);
typedef void (*kgffchkfn)(kgsmp* ctx, kgffhd* hd);
typedef uint32_t (*kgffwatfn)(kgsmp* ctx, kgffhd* hd, uint32_t count);
typedef struct kgffvec {
  kgffqryfn kgffvecqry;          // kgffquery
  kgffsubfn kgffvecsub;          // kgffsubmit
  kgffgofn kgffvecgo;            // kgffgo
  kgffchkfn kgffvecchk;          // kgffchk
  kgffwatfn kgffvecwat;          // kgffwat
} kgffvec;

// The shared area ("KGFF sga"), reached through kgffsg_.
typedef struct kgffsga {
  kghxf* kgffsgpool;             // fixed pool "KGFF contexts"
  uint8_t kgffsgrcv;             // 1 while a latched pool operation is in progress
  void* kgffsgitem;              // the item that operation works on
} kgffsga;

// The per-process area ("KGFF pga"), reached through kgffpg_. Word n lies
// at n pointer-sized words from the start.
typedef struct kgffpga {
  kgffvec kgffpgvec;             // 0-4: the I/O vector
  skgfrctx* kgffpgrc;            // 5: block-file layer context
  skgfqctx* kgffpgqc;            // 6: sequential layer context
  skgfrwctx* kgffpgrw;           // 7: block-file layer's wait context
  uintptr_t* kgffpgqw;           // 8: sequential layer's wait context (one word)
  uintptr_t kgffpgpoll;          // 9: 1 when completions are collected by polling
  uintptr_t kgffpgnoa;           // 10: no asynchronous I/O
  uintptr_t kgffpgnod;           // 11: no asynchronous devices
  uintptr_t kgffpgrole;          // 12: this process's role bit
  uintptr_t kgffpgrmsk;          // 13: roles that may not do asynchronous I/O
  uintptr_t kgffpgfrw;           // 14: force read-write
  uintptr_t kgffpggen;           // 15: process reopen generation
  kgglk kgffpgopen;              // 16-17: open files, most recently used first
  uintptr_t kgffpgnopen;         // 18: number of open files
  uintptr_t kgffpglim;           // 19: open-file limit
  uintptr_t kgffpgkeep;          // 20: keep the open-file list's order
  uintptr_t kgffpglimr;          // 21: the limit has been reached
  kgffntf kgffpgntf;             // 22: open-file notification, or null
  void* kgffpgnarg[3];           // 23-25: its argument after an open, after an
                                 //   eviction close, before an idle IOV is reused
} kgffpga;
#define KGFF_NTF_OPEN 0
#define KGFF_NTF_CLOSE 1
#define KGFF_NTF_REUSE 2

// A context: the file table and the FIBs registered in it.
struct kgffcx {
  kgsso kgffcxso;                // state-object header (INIT while linked under a parent)
  void* kgffcxown;               // owner's process word (shared contexts)
  uint32_t kgffcxchk;            // KGFF_CX_CHECK while the context lives
  uint32_t kgffcxopt;            // creation options (KGFF_CX_*)
  kgkcx* kgffcxtab;              // the file table
  uint32_t kgffcxslot;           // this context's slot in it
  kghds kgffcxhp;                // "KGFF heap": FIBs come from here
  kghbk kgffcxhpb[1];            //   and its one free-list bucket
  kgglk kgffcxfre;               // free FIBs
};

// A request queue group: requests handed to the layer and requests waiting.
typedef struct kgffqg {
  kgglk kgffqgrun;               // in progress
  kgglk kgffqgpend;              // pending
} kgffqg;

#define KGFF_GROUPS 9            // 0-7 block transfers, 8 sequential transfers
#define KGFF_GROUP_SEQ 8
#define KGFF_TYPES 9             // framework object types

typedef struct kgfffib kgfffib;
typedef struct kgffiov kgffiov;
typedef struct kgffrsb kgffrsb;

// The heap descriptor chunk of a handle ("KGFF handle heap descriptor").
typedef struct kgffhhp {
  kghds kgffhhpds;               // "KGFF handle heap"
  kghbk kgffhhpb[1];             //   and its one free-list bucket
} kgffhhp;

// A handle: one user's view of a context, its open files and devices, its
// queues and its pooled objects.
struct kgffhd {
  uintptr_t kgffhdchk;           // KGFF_HD_CHECK while connected
  kgffcx* kgffhdcx;              // the context
  kgkhd* kgffhdfth;              // handle on the context's file table
  uintptr_t kgffhdfsl;           // the context's slot in it
  kgkhd* kgffhdoth;              // handle on the handle's own table
  uintptr_t kgffhdosl;           // the handle's slot in it
  uintptr_t kgffhdsame;          // 1 when the own table is the file table
  kgffhhp* kgffhdhp;             // the handle's heap
  kgffqg kgffhdqg[KGFF_GROUPS];  // request queue groups
  kgglk kgffhdfre[KGFF_TYPES];   // free objects by type (FIBs: in the context)
  uint32_t kgffhdlkey;           // last key looked up for an open file
  kgffiov* kgffhdliov;           //   and its IOV
  kgffrsb* kgffhdsb;             // status block of synchronous transfers
  uintptr_t kgffhdvsz;           // coalescing buffer ("KGFF vec buf"): size
  void* kgffhdvbuf;              //   and address
};

// Framework object types (kgffalo, kgfffre).
enum {
  KGFF_T_FIB = 0,      // "KGFF FIB"
  KGFF_T_MSS = 1,      // "KGFF MSS"
  KGFF_T_IOV = 2,      // "KGFF IOV"
  KGFF_T_RIOSB = 3,    // "KGFF RIOSB"
  KGFF_T_FIL = 4,      // "KGFF FIL"
  KGFF_T_DEV = 5,      // "KGFF DEV"
  KGFF_T_QIOSB = 6,    // "KGFF QIOSB"
  KGFF_T_RRQ = 7,      // "SKGFRRQ"
  KGFF_T_VRQ = 8,      // "KGFFVRQ"
  KGFF_T_LAST = 8,
};

// Every framework object starts with its link words. An object with an
// embedded operating-system part ends with a pointer to it, and the part
// follows the object in the same chunk.

// File information block: a registered database file.
struct kgfffib {
  kgglk kgfffiblnk;
  uint32_t kgfffibmode;          // open mode: SKGFR_MODE_RDWR, SKGFR_MODE_SYNC
  uint32_t kgfffibinc;           // incarnation: raised each time the block is freed
  uint32_t kgfffibgen;           // reopen generation: 1 when registered, raised on re-identification
  uint32_t kgfffibackg;          // acknowledged generation
  skgfrfib* kgfffibid;           // the file identity
};

// Mirror scan attached to an open file.
typedef struct kgffmss {
  kgglk kgffmsslnk;
  skgfrmss* kgffmssos;           // the layer's scan record
} kgffmss;

// An open file of a handle.
struct kgffiov {
  kgglk kgffiovlnk;              // on the process's open-file list while open
  kgfffib* kgffiovfib;           // its FIB
  uint32_t kgffiovinc;           // the FIB's incarnation at opening
  uint32_t kgffiovfgen;          // the FIB's reopen generation at opening
  uintptr_t kgffiovpgen;         // the process reopen generation at opening
  kgffhd* kgffiovhd;             // the owning handle
  kgffmss* kgffiovmss;           // attached mirror scan, or null
  skgfriov* kgffiovos;           // the layer's open file
};

typedef struct kgffvrq kgffvrq;

// Status block of a block transfer ("KGFF RIOSB").
struct kgffrsb {
  kgglk kgffrsblnk;
  skgfrrq* kgffrsbrq;            // the request
  kgffhd* kgffrsbhd;             // the handle
  kgffvrq* kgffrsbvrq;           // the vector request, or null
  slerc kgffrsberr;              // own error record (elements of a split transfer)
  uint32_t kgffrsbelap;          // own elapsed time, centiseconds
  skgfrbd* kgffrsbbd;            // descriptor array to free at completion, or null
  kgffcbk kgffrsbcb;             // completion callback
  void* kgffrsbarg;              //   and its argument
  skgfrsb* kgffrsbos;            // the layer's status block
};

// A sequential file (backup piece) open on a device.
typedef struct kgfffil {
  kgglk kgfffillnk;
  uint32_t kgfffildir;           // 1 created for writing, 0 retrieved for reading
  uint32_t kgfffilend;           // the end has been reached
  skgfqfil* kgfffilos;           // the layer's file record
} kgfffil;

// An allocated backup device.
typedef struct kgffdev {
  kgglk kgffdevlnk;
  uint32_t kgffdevopt;           // allocation options
  kgfffil* kgffdevfil;           // the piece open on it, or null
  skgfqdev* kgffdevos;           // the layer's device record
} kgffdev;

// Status block of a sequential transfer ("KGFF QIOSB").
typedef struct kgffqsb {
  kgglk kgffqsblnk;
  kgffhd* kgffqsbhd;             // the handle
  kgffcbk kgffqsbcb;             // completion callback
  void* kgffqsbarg;              //   and its argument
  kgfffil* kgffqsbfil;           // the piece
  void* kgffqsbbuf;              // the buffer
  uint32_t kgffqsbnblk;          // number of blocks
  uintptr_t* kgffqsbcntw;        // the caller's block-count word
  uint32_t kgffqsbdir;           // 1 read
  uintptr_t* kgffqsbendw;        // the caller's end-reached word
  skgfqsb* kgffqsbos;            // the layer's status block
} kgffqsb;

// A vector request ("KGFFVRQ"): the elements of a split or coalesced
// vector transfer.
#define KGFF_VEC_MAX 128
struct kgffvrq {
  kgglk kgffvrqlnk;
  uint32_t kgffvrqout;           // element requests still outstanding
  void* kgffvrqbuf;              // the coalescing buffer in use, or null
  void* kgffvrqeb[KGFF_VEC_MAX]; // element buffers
  uint32_t kgffvrqel[KGFF_VEC_MAX]; // element lengths
  uint32_t kgffvrqncp;           // elements to copy back
  slerc* kgffvrqerr;             // the caller's error record
  uint32_t* kgffvrqelap;         // the caller's elapsed-time word, or null
};

// The layers' answers that the vector transfers use: most bytes a single
// request carries, the coalescing limit and the aligned buffers' boundary.
#define KGFF_PIECE_MAX 524288u
#define KGFF_COALESCE_MIN 16u    // more elements than this coalesce when vectors are supported
#define KGFF_VBUF_SPARE 511u

// One row of kgffsubmit's operation table. The operation reads p, writes
// r and, when its row says so, calls the completion callback itself
// (transfers that it queues); for every other row kgffsubmit calls the
// callback after the operation in modes other than 1.
typedef void (*kgffopfn)(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* r,
                         uint32_t mode, kgffcbk cb, void* arg);
typedef struct kgffope {
  kgffopfn kgffopefn;            // the operation
  int32_t kgffopeown;            // internal error when the caller is not the owner
                                 //   of a shared context; 0: any process may submit
  uint32_t kgffopeflg;           // KGFF_OPE_*
} kgffope;
#define KGFF_OPE_OWNCB 0x1u      // the operation calls the callback itself

// The row of an operation code; null for a code outside the tables
// (database files 1 to 43, devices 101 to 113).
const kgffope* kgffopfind(uint32_t op);

// Set-up and teardown.
void kgffsgi(kgsmp* ctx);
void kgffshu(kgsmp* ctx);
void kgffpini(kgsmp* ctx);
void kgffpdes(kgsmp* ctx);
void kgffpgi(kgsmp* ctx, uint32_t noasync, uint32_t noasyncdev, uint32_t limit, kgffntf ntf,
             void* openarg, void* closearg, void* reusearg, uint32_t rolemask);
void kgffpg2(kgsmp* ctx);
kgffvec* kgffgiv(kgsmp* ctx);
void kgffsusr(kgsmp* ctx, uint32_t role);
uint32_t kgffios(kgsmp* ctx);
void kgffgdvnt(kgsmp* ctx, uint32_t kind, char* name, char* type);

// Contexts and handles.
void kgffcre(kgsmp* ctx, kgffcx** out, kgkcx* table, uint32_t options, kgsso* parent, kgsso** outso);
void kgffdes(kgsmp* ctx, kgffcx* cx);
kgffhd* kgffcon(kgsmp* ctx, kgffcx* cx, kgkcx* own);
void kgffdcn(kgsmp* ctx, kgffhd* hd);
int kgffidel(kgsmp* ctx, kgffcx* cx);
void kgffidmp(kgsmp* ctx, kgffcx* cx, int32_t level);
extern const kgssx kgffiop;
void kgfflcu(kgsmp* ctx, void* item);

// Pooled objects.
void* kgffalo(kgsmp* ctx, kgffhd* hd, uint32_t type, uint32_t clear);
void kgfffre(kgsmp* ctx, kgffhd* hd, uint32_t type, void* obj);
kgfffib* kgffgfib(kgsmp* ctx, kgffhd* hd, uint32_t key);
kgffdev* kgffgdev(kgsmp* ctx, kgffhd* hd, uint32_t key);

// The I/O vector.
uint32_t kgffquery(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, uint32_t mode);
void kgffsubmit(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* r, uint32_t mode,
                kgffcbk cb, void* arg);
void kgffgo(kgsmp* ctx, kgffhd* hd);
void kgffchk(kgsmp* ctx, kgffhd* hd);
uint32_t kgffwat(kgsmp* ctx, kgffhd* hd, uint32_t count);
void kgffdrain(kgsmp* ctx, kgffhd* hd);

// Open files and the post routine.
kgffiov* kgffgiov(kgsmp* ctx, kgffhd* hd, uint32_t key, uint32_t open, slerc* err);
void kgffrpst(slerc* err, kgsmp* ctx, const int32_t* waithandles, uint32_t count);

// Transfer operations of the table: 14 and 15, 16 and 17, 106 and 107.
// Each reads the operation code to tell the direction.
void kgffxfer(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* r, uint32_t mode,
              kgffcbk cb, void* arg);
void kgffxvec(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* r, uint32_t mode,
              kgffcbk cb, void* arg);
void kgffxpiece(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* r, uint32_t mode,
                kgffcbk cb, void* arg);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_FILEIO_FILE_FRAMEWORK_H
