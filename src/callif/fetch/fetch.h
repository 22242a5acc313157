// Fetching a statement's rows: the fetch itself (rows waiting in the
// prefetch buffer first, then the server's), the copy of prefetched rows
// into the defines, the rules for the indicator and return code of a
// fetched value (null and truncation), and how a dynamic define or an
// out-bind callback is asked for the buffer of the next piece. The
// two-task receive path uses the last two for values that do not pass
// through the prefetch buffer.
#ifndef MORVEX_CALLIF_FETCH_FETCH_H
#define MORVEX_CALLIF_FETCH_FETCH_H

#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statement flags (Flags_kpdGH of a statement) of fetched values.
#define KPUF_S_ENDOFDATA 0x40u     // end of data seen
#define KPUF_S_PIECEWAIT 0x80u     // a fetch waits for piecewise data
#define KPUF_S_PIECECOPY 0x100u    // a prefetched value is being copied in pieces
#define KPUF_S_RETURNING 0x1000u   // a RETURNING statement: out-binds receive rows
#define KPUF_S_REPORTED 0x10000u   // a null or truncation reported through a return code
#define KPUF_S_TRUNCATED 0x20000u  // a truncation without return code
#define KPUF_S_NULLNOIND 0x40000u  // a null without indicator
#define KPUF_S_MARKS (KPUF_S_REPORTED | KPUF_S_TRUNCATED | KPUF_S_NULLNOIND)

// Errors of fetched values.
enum {
  KPUF_E_NULL = 1405,        // a null value and no indicator to say so
  KPUF_E_TRUNC = 1406,       // a truncated value and no return code to say so
  KPUF_E_CALLBACK = 24343,   // a callback did not answer KPU_CALLBACK_DONE
  KPUF_E_NOCALLBACK = 24369, // an out-bind of a RETURNING statement without callback
  KPUF_E_PIECETYPE = 24370,  // pieces for a type that has none, or a REF without object context
};

// Errors of the fetch itself.
enum {
  KPUF_E_NODEFINE = 24374,  // a fetch from a statement without defines
  KPUF_E_NODATA = 1403,     // no more rows
  KPUF_E_PIECE = 3130,      // a dynamic define waits for the program's buffer
};

// Returns the next `rows` rows of the executed query into its defines: 0, 1
// (success with information, 24345 among them), 99 (a dynamic define needs
// its buffer: the next fetch resumes at the same column and row), 100 (no
// more rows), -1 (error in the error handle), -2 (bad handle), -3123 (a
// non-blocking call still running), or 1019 or 1010 themselves (error
// handle not set). The orientation goes to the failover replay only; the
// mode is not interpreted.
int32_t kpufch(kpdStm *stmhp, kpdErr *errhp, uint32_t rows, uint16_t orientation, uint32_t mode);
// The fetch of a version-7 connection (function code 5, or the cancel 20
// for 0 rows): 0 or an error number.
int32_t fetchV7(kpdStm *stmhp, kpdErr *errhp, uint32_t rows, uint16_t orientation, uint32_t mode);
// Copies `rows` prefetched rows, from prefetch row `first` on, into the
// defines, starting at the statement's resume point: 0, 3130 (a dynamic
// define without callback waits at the resume point) or a conversion's
// error. Nulls and truncations are recorded in the statement's flags.
int32_t kpufCopyPrefRows(hstdef *hst, kpdStm *stmhp, uint32_t rows, uint32_t first);

// Records the indicator and return code of one fetched element of the
// column record `col` of statement `stmhp`: `lenind` is the conversion's
// length indicator (non-zero when the value was cut), *ind the indicator
// as received (-1 null), *rc the element's return-code slot. 0, 1405 or
// 1406; the statement's flags tell the execute or fetch what was reported.
int32_t kpufSetIndRc(int32_t lenind, int16_t *ind, uint16_t *rc, kpuuc *col, kpdStm *stmhp);

// Asks the callback of the column record's handle for the buffer of the
// next piece: *obtained 1 when one was given (the record's kpuucbvp,
// kpuucblp and kpuucpce hold it, and kpuucmem its indicator and return-code
// slots), 0 when the handle has no callback. 0 or an error.
int32_t kpufGetRcvInfo(kpuuc *col, int32_t *obtained);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_FETCH_FETCH_H
