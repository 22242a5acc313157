// The failover record of a statement: what transparent failover needs to
// replay a statement's execute and skip the rows already fetched. The
// handle interface makes it with every statement (and remakes it when the
// statement is reset); the failover code fills it.
#ifndef MORVEX_TWOTASK_FAILOVER_FAILOVER_RECORDS_H
#define MORVEX_TWOTASK_FAILOVER_FAILOVER_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Check value of a statement failover record.
#define KWFCSTM_CHECK 18004

typedef struct kwfcstm {
  int32_t chk_kwfcstm;         // KWFCSTM_CHECK
  void *snap_kwfcstm;          // snapshot descriptor, made on first use
  uint32_t gen_kwfcstm;        // connection generation at the execute
  uint32_t hash_kwfcstm;       // hash chained over the rows fetched so far
  uint32_t rows_kwfcstm;       // rows fetched
  uint32_t iters_kwfcstm;      // the execute's iteration count
  uint32_t rowoff_kwfcstm;     // its row offset
  uint32_t mode_kwfcstm;       // its mode
  uint16_t flags_kwfcstm;      // 0x01: the statement cannot be replayed
} kwfcstm;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_FAILOVER_FAILOVER_RECORDS_H
