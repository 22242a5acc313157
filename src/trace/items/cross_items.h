// Trace collection's cross-facility items: fourteen 32-bit values kept per
// process (and per thread) that facilities set and read, and that the
// session layer exchanges with its peer. Every call takes the interface
// version (2) first and returns 0 or a status.
#ifndef MORVEX_TRACE_ITEMS_CROSS_ITEMS_H
#define MORVEX_TRACE_ITEMS_CROSS_ITEMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EPC_VERSION = 2,         // the interface version every call takes
  EPC_CF_ITEMS = 14,       // cross-facility items (56 bytes)
  EPC_ST_DISABLED = 6,     // trace collection is switched off in the process
  EPC_ST_NOMEM = 15,
  EPC_ST_THREAD = 47,      // negative or unknown thread
  EPC_ST_ITEM = 57,        // item number outside 1 to 14
  EPC_ST_VERSION = 356,    // another interface version
};

// The items of the process (thread 0) or of a thread: copied to `copy`
// (14 words) when given, their address returned through `items` when
// given.
int32_t epc_get_cf_items(uint32_t version, uint32_t *copy, int32_t thread, uint32_t **items);
// Sets item `index` (1 to 14) of the process or thread to value and
// returns where the item is kept through `item` when given.
int32_t epc_cf_value(uint32_t version, uint32_t index, uint32_t value, int32_t thread,
                     uint32_t **item);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_ITEMS_CROSS_ITEMS_H
