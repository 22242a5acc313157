// The failover bookkeeping of a statement's execute: before the execute
// the statement's failover record is reset and given the execute's
// arguments, after a query's execute it keeps the snapshot and connection
// generation a replay needs.
#ifndef MORVEX_TWOTASK_FAILOVER_FAILOVER_STATEMENTS_H
#define MORVEX_TWOTASK_FAILOVER_FAILOVER_STATEMENTS_H

#include <stdint.h>

#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kpdStm;
struct kwfcsch;
struct kpdErr;

// Before an execute of the statement with its server's failover context:
// iterations, row offset and mode of the execute. The host extension of
// the statement's server (null when the statement has no service context
// with a server).
hstex1 *kwfcsc(struct kpdStm *stmhp, struct kwfcsch *ctx, uint32_t iters, uint32_t rowoff,
               uint32_t mode);
// After the execute of a query: the execute's output snapshot (two words)
// and a flag (0 after a successful execute).
void kwfcmes(struct kpdStm *stmhp, struct kwfcsch *ctx, const uint32_t snapshot[2],
             uint32_t flag);

// At each fetch of the statement, before its round trip: the bookkeeping
// of the rows asked for, or the replay of the query after a failover. 0
// (fetch), 25400 (the fetch starts again), 25401 (the statement cannot be
// replayed, recorded in the error handle), -2 or -3123.
int32_t kwfcpfc(struct kwfcsch *ctx, struct kpdStm *stmhp, uint16_t orientation, struct kpdErr *errhp,
                uint32_t rows);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_FAILOVER_FAILOVER_STATEMENTS_H
