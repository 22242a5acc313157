// Sizing what a described query receives into: the client row size and
// largest column, the receive buffers, how many rows are prefetched and
// the prefetch buffer those rows arrive in.
#ifndef MORVEX_CALLIF_EXECUTE_COLUMN_SETUP_H
#define MORVEX_CALLIF_EXECUTE_COLUMN_SETUP_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// The largest prefetch buffer, whatever the limits ask.
#define KPUEX_PREFBUF_MAX 0x7fffu
// The smallest maximum column size.
#define KPUEX_MINCOLSIZE 4u
// Bit of the cursor context's options: prefetch is off.
#define KPUEX_NOPREFETCH 0x200u

// Bytes a column of this type and length takes in a client row: a cursor
// column holds this host's cursor description, any other its length.
uint32_t kpuegcl_getClientLen(uint16_t dty, uint32_t len);
// Client row size and maximum column size of the statement's columns; the
// receive buffer replaced and the intermediate buffer grown when the
// largest column does not fit. 0 or 1019.
int32_t kpuexMaxColRowsize(kpdStm *stmhp);
// Rows to prefetch under the statement's row and memory limits.
uint32_t kpuexPrefetchRows(const kpdStm *stmhp);
// The prefetch buffer for the statement's prefetch rows, zeroed, at most
// KPUEX_PREFBUF_MAX bytes. 0 or 1019.
int32_t kpuexAllocPrefBuf(kpdStm *stmhp);

// Builds the statement's column records from its column descriptions and
// defines, with prefetch arrays and buffer when rows are prefetched: 0,
// 1019, 1007 (a define beyond the select list) or 932 (a define whose type
// no client conversion reaches; every column is still set up).
int32_t kpuexInitStmh(kpdStm *stmhp);
// Rebuilds the prefetch arrays for a new row count (0: none, undefined
// columns then receive into the statement's scratch fields). 0 or 1019.
int32_t kpuexReallocPref(kpdStm *stmhp, uint32_t rows);
// The describe callback of the all-in-one execute: takes the describe
// block of the call (the statement is the context) and sets up the
// columns. A define that no conversion reaches is left for the execute to
// report (0 here); else 0 or the set-up's error.
int32_t kpuexCallback(hstdef *hst, ucadef *uca, void *stmhp);
// Copies count column descriptions, with their names and type ids, into
// the statement's heap: count, or 0 when the memory cannot be had.
uint32_t kpudcpu2r(kpdStm *stmhp, const udsdef *uds, uint32_t count);
// Makes the statement a described statement on a result set's cursor: 0 or
// an error number.
int32_t kpudc2r(const kpdcwd *desc, kpdStm *stmhp, hstdef *hst);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_EXECUTE_COLUMN_SETUP_H
