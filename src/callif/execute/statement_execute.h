// Statement execute of the handle interface: one execution of a prepared
// statement on a service context. On a version-8 connection (protocol
// level 5) parse, binds, execute, defines and the first rows travel as one
// all-in-one call (function code 94) whose describe message sets up the
// statement's columns; on a version-7 connection the statement gets a
// server cursor of its own (code 2) and runs through the deferred-cursor
// execute (code 71).
//
// Bind handles are made outside this system: execute chains the bind
// records that its placeholders carry and sends their descriptions with
// the parse.
#ifndef MORVEX_CALLIF_EXECUTE_STATEMENT_EXECUTE_H
#define MORVEX_CALLIF_EXECUTE_STATEMENT_EXECUTE_H

#include <stddef.h>
#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "callif/statements/statements.h"

#ifdef __cplusplus
extern "C" {
#endif

// Execute modes.
#define KPUEX_MODE_DESCRIBE 0x10u  // describe only: nothing runs, no rows
#define KPUEX_MODE_0X20 0x20u      // passed on to the server as option 0x100

// Results beyond the shared ones.
#define KPU_NEED_DATA 99

// Errors of execute.
enum {
  KPUEX_E_NOTPREPARED = 24337,  // the statement was never prepared
  KPUEX_E_NOBINDLIST = 1008,    // placeholders counted but no bind list
  KPUEX_E_PENDING = 1010,       // another non-blocking call is pending on the connection
  KPUEX_E_V7POSITION = 1077,    // a version-7 define beyond the highest position
  KPUEX_E_NOCSID = 24330,       // a character-count bind without a character set
  KPUEX_E_WARNING = 24344,      // the server reported a warning with its result
  KPUEX_E_FETCHMARK = 24345,    // a fetch error marked with return codes
  KPUEX_E_ZEROITERS = 24333,    // no iterations for a statement that is no query
  KPUEX_E_OBJBIND = 24358,      // an object bind not prepared for objects
  KPUEX_E_NODEFINE = 24374,     // a query executed with iterations but no define
  KPUEX_E_REPLAY = 25408,       // the query is replayed after failover
};

// The all-in-one call's record and the counts its reply fills, kept in
// the connection's saved-argument area so that a resumed call finds them,
// whichever of execute and fetch started it.
typedef struct kpuexsav {
  al8def rec;
  uint16_t o4l;
  uint16_t txl;
  uint16_t kvl;
} kpuexsav;
kpuexsav *kpuexSavedCall(hstdef *hst);
// Reply memory from a statement's heap (ctx, its generic header) after its
// mark; memory after a mark goes only with the mark, so the free does
// nothing.
void *kpuexAllocAfterMark(void *ctx, size_t size, const char *comment);
void kpuexFreeNothing(void *ctx, void *mem, const char *comment);

// Executes the statement: 0, 1 (success with information), 99 (piecewise
// data needed), 100 (no data), -1 (error in the error handle), -2 (bad
// handle or snapshot), -3123 (non-blocking call still running), or 1019
// itself when the row-error array cannot be had (error handle not set).
int32_t kpuexec(kpdSvc *svchp, kpdStm *stmhp, kpdErr *errhp, uint32_t iters, uint32_t rowoff,
                const kpdSnp *snap_in, kpdSnp *snap_out, uint32_t mode);
// The version-8 call; *warning receives the warning number the call
// brought, else 0. 0 or an error number.
int32_t kpuexecv8(kpdSvc *svchp, kpdStm *stmhp, kpucx *cx, uint32_t mode, int32_t *warning);
// The version-7 call. 0 or an error number.
int32_t kpuexecv7(kpdSvc *svchp, kpdStm *stmhp, kpucx *cx);
// Finds or opens the statement's version-7 cursor: 0 (with *reused 1 when
// its cached cursor serves), or -1 with the error recorded.
int32_t kpuex_chkV7Csr(kpdSrv *srvhp, kpdUsr *usrhp, kpdStm *stmhp, kpdErr *errhp, int32_t *reused);
// Opens a version-7 cursor through the service context: 0, or -1 with the
// error recorded.
int32_t kpuoc_openCursor(kpdSvc *svchp, int32_t *cursor, kpdErr *errhp);
// Chains the bind records of the placeholders from first into the cursor
// context and completes their descriptions: 0, or -1 with the error
// recorded.
int32_t kpucbi_chainBindInfo(hstdef *hst, kpucx *cx, kpdNmPsn *first, kpdErr *errhp);
// Resets the connection of a service context (type 3) or server (type 8)
// after a break: 0, -1 with the error recorded, -2 for a bad handle.
int32_t kpurst(void *hndlp, kpdErr *errhp);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_EXECUTE_STATEMENT_EXECUTE_H
