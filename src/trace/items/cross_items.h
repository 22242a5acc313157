// Trace collection's cross-facility items: fourteen 32-bit values kept per
// process (and per thread record) that any component of the process sets
// and reads, that collections record with events or filter on, and that
// the session layer exchanges with its peer. Callbacks registered for an
// item run before it takes a new value. Also the store of thread records:
// 64 task blocks of 64 records, allocated as ids are asked for.
//
// Every public call takes the interface version (2) first and returns 0
// or a status. Per process and unguarded, like the process block.
#ifndef MORVEX_TRACE_ITEMS_CROSS_ITEMS_H
#define MORVEX_TRACE_ITEMS_CROSS_ITEMS_H

#include <stdint.h>

#include "trace/process/process_block.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EPC_THREAD_RES 6u        // resource values of a thread record
#define EPC_TASK_RECORDS 64u     // thread records of a task block
#define EPC_THREAD_MAX (EPC_TASK_BLOCKS * EPC_TASK_RECORDS)  // highest thread id, 4096

enum {
  EPC_ST_CB_DUP = 357,       // callback already registered
  EPC_ST_CB_NONE = 358,      // callback not registered
  EPC_ST_TASKS_FULL = 48,    // every thread record of the 64 task blocks is in use
};

// A thread record (`epcthdrec`).
typedef struct epcthdrec {
  uint32_t res[EPC_THREAD_RES];     // resource values added to the process's (none are kept)
  uint32_t cfitems[EPC_CF_ITEMS];   // the thread's cross-facility items
} epcthdrec;

// A task block: which records are taken (bit s for slot s), the records,
// and for a record given to a thread by epc_thread_id, that thread's
// system id (0 for the others).
typedef struct epctaskblk {
  uint64_t used;
  epcthdrec rec[EPC_TASK_RECORDS];
  int32_t tid[EPC_TASK_RECORDS];
} epctaskblk;
static_assert(EPC_TASK_RECORDS <= 64, "one occupancy bit per record");

// A change callback: called with its argument alone.
typedef void (*epccfcbfn)(void *arg);

// The items of the process (thread 0) or of a thread: copied to `copy`
// (14 words) when given, their address returned through `items` when
// given (none on failure).
int32_t epc_get_cf_items(uint32_t version, uint32_t *copy, int32_t thread, uint32_t **items);
// Sets all 14 items of the process or thread; the callbacks of every item
// that changes run first, in registration order.
int32_t epc_set_cf_items(uint32_t version, const uint32_t *items, int32_t thread);
// Sets item `index` (1 to 14) of the process or thread to value (its
// callbacks first, when the value changes) and returns where the item is
// kept through `item` when given: the 14 items lie in one array.
int32_t epc_cf_value(uint32_t version, uint32_t index, uint32_t value, int32_t thread,
                     uint32_t **item);
// Registers and removes a change callback of an item for a thread (0: the
// process).
int32_t epc_reg_cf_cb(uint32_t version, uint32_t index, int32_t thread, epccfcbfn fn, void *arg);
int32_t epc_unreg_cf_cb(uint32_t version, uint32_t index, int32_t thread, epccfcbfn fn, void *arg);

// The calling thread's record, made on its first call, becomes the process
// block's current thread, so that events naming *id (set here) are logged
// in thread mode: 0, 6, 15, 48 or 356.
int32_t epc_thread_id(uint32_t version, int32_t *id);

// The thread record of *id: for 0 a new record (its id comes back in
// *id): 0, 15 or 48; for another id 0, or 47 when it names no record.
int32_t epc__context_validate_thread_id(epcusrprc *prc, int32_t *id, epcthdrec **rec);
// The process block, made bare (zeroed, not yet initialised) when there is
// none; none when it cannot be allocated.
epcusrprc *epcbare_process_block(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_ITEMS_CROSS_ITEMS_H
