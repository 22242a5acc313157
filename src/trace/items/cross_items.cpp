// Cross-facility items while trace collection keeps no process block: the
// library does not collect events yet, so both calls answer as collection
// does when it is switched off in the process (after checking the
// interface version, as every collection call does first), and nothing is
// returned through the out pointers.
#include "trace/items/cross_items.h"

extern "C" int32_t epc_get_cf_items(uint32_t version, uint32_t *, int32_t, uint32_t **items) {
  if (items != nullptr) *items = nullptr;
  if (version != EPC_VERSION) return EPC_ST_VERSION;
  return EPC_ST_DISABLED;
}

extern "C" int32_t epc_cf_value(uint32_t version, uint32_t, uint32_t, int32_t, uint32_t **item) {
  if (item != nullptr) *item = nullptr;
  if (version != EPC_VERSION) return EPC_ST_VERSION;
  return EPC_ST_DISABLED;
}
