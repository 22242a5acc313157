// Calls on large objects (BLOB, CLOB, NCLOB) and external files (BFILE)
// through their locators.
//
// The server calls take a service context and an error handle first. Each
// one is a single round trip of function code 96 whose call record names
// the operation; the record is built in the connection's saved-argument
// area, so that a non-blocking call that returned KPU_STILL_EXECUTING is
// resumed by calling it again with the same arguments. They return 0, 1
// (success with the server's warning in the error handle), -1 (error in the
// error handle), -2 (invalid handle or locator), KPU_STILL_EXECUTING, or
// 1041 when the server handle's connection has no host extension (stored in
// the connection's status only).
//
// The locator calls take the environment handle first and never reach the
// server.
#ifndef MORVEX_CALLIF_LOBS_LOB_CALLS_H
#define MORVEX_CALLIF_LOBS_LOB_CALLS_H

#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "objects/datatypes/datatypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Operation codes of the call record (lobops).
enum {
  KPUL_OP_LENGTH = 1,
  KPUL_OP_READ = 2,
  KPUL_OP_COPY = 4,
  KPUL_OP_ERASE = 8,
  KPUL_OP_TRIM = 32,
  KPUL_OP_WRITE = 64,
  KPUL_OP_APPEND = 128,
  KPUL_OP_FILEOPEN = 256,
  KPUL_OP_FILECLOSE = 512,
  KPUL_OP_FILEISOPEN = 1024,
  KPUL_OP_FILEEXISTS = 2048,
  KPUL_OP_FILECLOSEALL = 4096,
  KPUL_OP_LOADFILE = 8192,
  KPUL_OP_CHUNKSIZE = 16384,
};

// The function code of every LOB and file call.
#define KPUL_FCODE 96u

// The only file open mode: read only.
#define KPUL_FILE_READONLY 1u

// Errors of these calls.
enum {
  KPUL_E_LOCATOR = 22275,    // empty locator, or a locator of the wrong kind
  KPUL_E_UNFLUSHED = 22278,  // the LOB has buffered writes not yet flushed
  KPUL_E_BUFFERING = 22279,  // refused while buffering is enabled on the locator
  KPUL_E_FILEMODE = 22291,   // a file open mode other than read only
  KPUL_E_ARGUMENT = 24801,   // a zero offset, a missing argument, too little room
  KPUL_E_TYPES = 24805,      // the LOB types differ
  KPUL_E_FORMS = 24807,      // the character-set forms differ
};

// Server calls.
int32_t kpulfcp(kpdSvc *svchp, kpdErr *errhp, kollloc *dst, kollloc *src, uint32_t amount, uint32_t dstoff,
                uint32_t srcoff);
int32_t kpulfer(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t *amount, uint32_t offset);
int32_t kpulfap(kpdSvc *svchp, kpdErr *errhp, kollloc *dst, kollloc *src);
int32_t kpulftr(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t newlen);
int32_t kpulfln(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t *length);
int32_t kpulpgsz(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t *chunksize);
int32_t kpulf2l(kpdSvc *svchp, kpdErr *errhp, kollloc *dst, kollloc *src, uint32_t amount, uint32_t dstoff,
                uint32_t srcoff);
int32_t kpulfopn(kpdSvc *svchp, kpdErr *errhp, kollloc *file, uint8_t mode);
int32_t kpulfcls(kpdSvc *svchp, kpdErr *errhp, kollloc *file);
int32_t kpulfiop(kpdSvc *svchp, kpdErr *errhp, kollloc *file, int32_t *flag);
int32_t kpulfexst(kpdSvc *svchp, kpdErr *errhp, kollloc *file, int32_t *flag);
int32_t kpulfcal(kpdSvc *svchp, kpdErr *errhp);

// Locator calls.
int32_t kpulasg(kpdEnv *envhp, kpdErr *errhp, const kollloc *src, kollloc **dstp);
int32_t kpulequ(kpdEnv *envhp, const kollloc *a, const kollloc *b, int32_t *equal);
int32_t kpuliini(kpdEnv *envhp, kpdErr *errhp, const kollloc *loc, int32_t *initialised);
int32_t kpulgcid(kpdEnv *envhp, kpdErr *errhp, const kollloc *loc, uint16_t *csid);
int32_t kpulgform(kpdEnv *envhp, kpdErr *errhp, const kollloc *loc, uint8_t *csfrm);
// Names the file of the file locator *filep, which keeps its place: 0, -1
// (24801 for a missing or empty name; 22275 for a LOB locator, or one
// without a file locator's room; 21560 for names longer than that room),
// -2.
int32_t kpulsnm(kpdEnv *envhp, kpdErr *errhp, kollloc **filep, const char *alias, uint16_t aliaslen,
                const char *name, uint16_t namelen);
int32_t kpulgnm(kpdEnv *envhp, kpdErr *errhp, const kollloc *file, char *alias, uint16_t *aliaslen, char *name,
                uint16_t *namelen);

// Buffering: marks the locator for reads and writes through the session's
// page buffers (no round trip). 0, -1 with 22275 for an empty or file
// locator, -2 for an invalid error handle or locator.
int32_t kpulenabuf(kpdErr *errhp, kollloc *loc);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_LOBS_LOB_CALLS_H
