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

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_EXECUTE_COLUMN_SETUP_H
