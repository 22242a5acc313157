// Column data of a call: bind values sent in row messages (7) and row
// values received, for cursor-mode access descriptors and for the binds and
// defines of a cursor context.
#ifndef MORVEX_TWOTASK_COLUMN_COLUMN_TRANSFER_H
#define MORVEX_TWOTASK_COLUMN_COLUMN_TRANSFER_H

#include <stdint.h>

#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sends the values of one row: (connection, access area, I/O vector or
// null, iteration, column count, column context or null, its kind).
int32_t ttcacs(hstdef *hst, void *uac, uint8_t *iov, uint32_t iteration, uint32_t ncols,
               struct kpucx *cctx, uint8_t ctyp);
// Receives the values of one row, with the same arguments.
int32_t ttcacr(hstdef *hst, void *uac, uint8_t *iov, uint32_t iteration, uint32_t ncols,
               struct kpucx *cctx, uint8_t ctyp);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_COLUMN_COLUMN_TRANSFER_H
