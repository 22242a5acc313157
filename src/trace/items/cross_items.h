// Trace collection's cross-facility items: fourteen 32-bit values kept per
// process (and per thread) that facilities set and read, and that the
// session layer exchanges with its peer. Every call takes the interface
// version (2) first and returns 0 or a status.
#ifndef MORVEX_TRACE_ITEMS_CROSS_ITEMS_H
#define MORVEX_TRACE_ITEMS_CROSS_ITEMS_H

#include <stdint.h>

#include "trace/common/status.h"

#ifdef __cplusplus
extern "C" {
#endif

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
