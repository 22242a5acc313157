// Diagnostic streams: where the trace, the log, the banner and error-stack
// dumps of the network layers go. A stream has a kind (standard output,
// standard error, a named file, or a pair of streams written together)
// whose registration fills the stream's eight operations from the kind's
// row of operations; callers use the generic calls whatever the kind, and a
// stream opens itself on its first read or write.
//
// Every call takes the caller's error record first; a failure pushes its
// code (facility 1) onto it and returns that code. When an operating-system
// step fails, its own error is left in the record's nlepesrc, reported under
// facility 3.
#ifndef MORVEX_NETWORK_COMMON_DIAG_STREAMS_H
#define MORVEX_NETWORK_COMMON_DIAG_STREAMS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "core/threads/thread_services.h"
#include "network/common/errors/error_record.h"
#include "network/common/files/file_names.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nlpatab;
typedef struct nldsh nldsh;

// Operations a kind installs, in slot order.
typedef int32_t (*nldsopfn)(nlepe *pe, nldsh *h);  // open, close, unregister, flush
typedef int32_t (*nldsrdfn)(nlepe *pe, nldsh *h, void *buf, size_t size, size_t *count);
typedef int32_t (*nldswrfn)(nlepe *pe, nldsh *h, const void *bytes, size_t len);
typedef int32_t (*nldsvffn)(nlepe *pe, nldsh *h, const char *format, va_list args);
typedef int32_t (*nldsinfn)(nlepe *pe, nldsh *h, void *info);

// One kind's row of operations, copied into a stream when it registers.
typedef struct nldsops {
  nldsopfn open;
  nldsopfn close;
  nldsopfn unreg;
  nldsrdfn read;
  nldswrfn write;
  nldsvffn vfp;
  nldsopfn flush;
  nldsinfn info;
} nldsops;

// The stream handle, allocated zero-filled.
struct nldsh {
  uint8_t nldshuseapi;   // bit 0: formatted writes of a terminal stream go to nlepe_buf
  uint16_t nldshtype;    // NLDS_KIND_*
  uint8_t nldshattr;     // bit 0: a file stream opens for appending
  uint8_t nldshflag;     // NLDS_REGISTERED, NLDS_OPEN
  void *nldshsoa;        // reserved; null
  void *nldshssd;        // the kind's own record
  nldsopfn nldshopen;
  nldsopfn nldshclose;
  nldsopfn nldshunreg;   // frees the kind's record
  nldsrdfn nldshread;
  nldswrfn nldshwrite;
  nldsvffn nldshvfp;
  nldsopfn nldshflush;
  nldsinfn nldshinfo;
};

// Kinds (nldshtype) and the kind flags of nldsinit.
enum {
  NLDS_KIND_STDOUT = 0x01,
  NLDS_KIND_STDERR = 0x02,
  NLDS_KIND_FILE = 0x04,
  NLDS_KIND_REJECTED = 0x08,
  NLDS_KIND_SPLIT = 0x10,
};

// nldshflag bits.
enum { NLDS_REGISTERED = 0x01, NLDS_OPEN = 0x02 };
// nldshattr and nldshuseapi bits.
enum { NLDS_ATTR_APPEND = 0x01, NLDS_USEAPI_BUF = 0x01 };

// The record of a standard-output or standard-error stream.
typedef struct nldstt {
  FILE *nldstthdl;  // the C library stream
} nldstt;

// The record of a file stream.
typedef struct nldsfi {
  FILE *nldsfihdl;         // the C library stream, null while closed
  uint32_t nldsfirof;      // read offset
  uint32_t nldsfiwof;      // write offset: the position found before each write
  char *nldsfiname;        // file name, private terminated copy (or null)
  uint32_t nldsfinsize;    // its length
  uint32_t nldsfimaxsize;  // no write once the file reaches this size
  uint8_t nldsfiflag;      // NLDSFI_NAMEALLOC, NLDSFI_CLOSED
  sltsmxt nldsfilock;      // holds a position read and the write or read it serves
} nldsfi;

enum {
  NLDSFI_NAMEALLOC = 0x01,  // nldsfiname was allocated here
  NLDSFI_CLOSED = 0x02,     // closed before: the next open appends
};

// Longest file name a file stream keeps.
#define NLDS_MAXNAME 256u

// The record of a split stream: its two members, written in order.
typedef struct nldssu {
  nldsh *nldssustreams[2];
} nldssu;

// What the information operation of a file stream hands out.
typedef struct nldsif {
  uint32_t nldsiflen;                 // name length, at most 256
  char nldsifname[NLDS_MAXNAME + 1];  // the name with a terminator
} nldsif;

// Codes (facility 1).
enum {
  NLDS_ERR_NOSTREAM = 200,   // null handle or out pointer
  NLDS_ERR_BADKIND = 201,    // kind 0x08 asked, or a kind left an operation unset
  NLDS_ERR_NOMEM = 202,
  NLDS_ERR_NOKIND = 204,
  NLDS_ERR_NOTREG = 205,
  NLDS_ERR_NOTOPEN = 206,
  NLDS_ERR_NOTEND = 207,     // nldsend: not at the end of the stream
  NLDS_ERR_NOREAD = 216,     // the kind cannot read
  NLDS_ERR_FNAME = 230,
  NLDS_ERR_FOPEN = 231,
  NLDS_ERR_FTELL = 232,
  NLDS_ERR_FCLOSE = 233,
  NLDS_ERR_FFLUSH = 234,
  NLDS_ERR_FWRITE = 235,
  NLDS_ERR_FVFP = 236,
  NLDS_ERR_FSEEK = 238,
  NLDS_ERR_FREAD = 239,
  NLDS_ERR_FMAX = 240,
  NLDS_ERR_OUTOPEN = 250,
  NLDS_ERR_OUTCLOSE = 251,
  NLDS_ERR_OUTWRITE = 254,
  NLDS_ERR_OUTVFP = 255,
  NLDS_ERR_OUTFLUSH = 256,
  NLDS_ERR_ERROPEN = 260,
  NLDS_ERR_ERRCLOSE = 261,
  NLDS_ERR_ERRWRITE = 264,
  NLDS_ERR_ERRVFP = 265,
  NLDS_ERR_ERRFLUSH = 266,
  NLDS_ERR_SWRITE = 274,
  NLDS_ERR_SVFP = 275,
  NLDS_ERR_SFLUSH = 276,
  NLDS_ERR_SNOPAIR = 277,
};

// Creates and registers a stream of the first kind in kinds (order 0x01,
// 0x02, 0x04, 0x10). desc is the file's name descriptor (file kind, may be
// null) or an array of the two member handles (split kind). The parameter
// table is not used.
int32_t nldsinit(nlepe *pe, nldsh **out, struct nlpatab *ptable, uint32_t kinds, uint8_t attr,
                 const void *desc);
// Closes the stream if open, unregisters and frees it, and nulls *hp. A
// close that fails is returned and the stream kept; a stream that closed
// although its final flush failed is freed and the flush's code returned.
int32_t nldsdestroy(nlepe *pe, nldsh **hp);
int32_t nldsopen(nlepe *pe, nldsh *h);
// Flushes and closes.
int32_t nldsclose(nlepe *pe, nldsh *h);
int32_t nldsflush(nlepe *pe, nldsh *h);
int32_t nldsread(nlepe *pe, nldsh *h, void *buf, size_t size, size_t *count);
int32_t nldswrite(nlepe *pe, nldsh *h, const void *bytes, size_t len);
int32_t nldsfprintf(nlepe *pe, nldsh *h, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int32_t nldsvfprintf(nlepe *pe, nldsh *h, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));
// Kind and attributes; the kind's information (nldsif for a file, the two
// handles for a split stream) when info is given.
int32_t nldsinfo(nlepe *pe, nldsh *h, uint16_t *kind, uint8_t *attr, void *info);
// 0 for a standard-output stream or a file stream that is closed or at its
// end; 207 otherwise.
int32_t nldsend(nldsh *h);
// The common check: 200 without a stream, 205 when not registered, 206 when
// it must be open and is not.
int32_t nldsc1(nlepe *pe, nldsh *h, int32_t mustopen);

// Kind registrations.
int32_t nldstrg(nlepe *pe, nldsh *h, uint16_t kind);
int32_t nldsfrg(nlepe *pe, nldsh *h, uint8_t attr, const nlfn *desc);
int32_t nldssrg(nlepe *pe, nldsh *h, nldsh *const *pair);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_DIAG_STREAMS_H
