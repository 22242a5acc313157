// The trace-collection calls of a context: each call of the row runs one
// trace-collection operation with the network facility's fixed arguments
// (interface version 2, product 192216243, facility 115, version text
// "V3.0", thread 0) and returns its status. When collection is switched
// off in the process (EPC_DISABLED), epc_init answers 6, the engine's
// start fails cleanly (515) and the context stays on its text stream.
#include <string.h>

#include "network/common/trace/trace_collection.h"
#include "network/common/trace/trace_internal.h"
#include "trace/control/collection_control.h"
#include "trace/events/event_calls.h"
#include "trace/process/facility_calls.h"
#include "trace/regid/registration_ids.h"

namespace {

constexpr uint32_t kCtxItems = 3;  // words of the engine's event context

// The cross-facility vector of an event: the engine's event context holds
// only the first three items, and trace collection reads all 14, so the
// others are the process's own. None without a context.
const uint32_t *items_vector(const uint32_t *ectx, uint32_t vector[NLDT_EPC_CFITEMS]) {
  if (ectx == nullptr) return nullptr;
  if (epc_get_cf_items(NLDT_EPC_VERSION, vector, 0, nullptr) != 0)
    memset(vector, 0, sizeof(uint32_t) * NLDT_EPC_CFITEMS);
  memcpy(vector, ectx, sizeof(uint32_t) * kCtxItems);
  return vector;
}

int32_t row_init(const char *regtext, uint32_t **block, uint32_t *handle) {
  return epc_init(NLDT_EPC_VERSION, NLDT_EPC_PRODUCT, NLDT_EPC_FACILITY, NLDT_EPC_FACVERSION,
                  regtext, nullptr, block, NLDT_EPC_MAXEVENT, EPC_BUF_LIBRARY, 0, 0, 0, 0, handle);
}

// The engine's vector names events 0 to 13; trace collection reads the
// enable word of every event up to the facility's highest (14), so the
// vector goes into an array that covers all of them.
int32_t row_collect(const uint32_t vector[NLDT_EPC_CFITEMS], const char *name, const char *path,
                    uint32_t handle) {
  uint32_t enable[EPC_MAX_EVENT + 1] = {};
  memcpy(enable, vector, sizeof(uint32_t) * NLDT_EPC_CFITEMS);
  return epc_collect(NLDT_EPC_VERSION, NLDT_EPC_PRODUCT, NLDT_EPC_FACILITY, NLDT_EPC_FACVERSION,
                     enable, name, path, nullptr, 0, &handle);
}

int32_t row_cfvalue(uint32_t item, uint32_t value, uint32_t **items) {
  return epc_cf_value(NLDT_EPC_VERSION, item, value, 0, items);
}

int32_t row_event(uint32_t id, const void *data, size_t len, const uint32_t *ectx,
                  uint32_t handle) {
  uint32_t vector[NLDT_EPC_CFITEMS];
  return epc_event(NLDT_EPC_VERSION, NLDT_EPC_PRODUCT, NLDT_EPC_FACILITY, id, 0, data,
                   static_cast<uint32_t>(len), 0, items_vector(ectx, vector), nullptr, &handle);
}

// The start and the end of a timed event take the same arguments.
using timed_call = int32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t *, int32_t,
                               const void *, uint32_t, uint32_t, const uint32_t *,
                               const uint32_t *, uint32_t *);

int32_t row_timed(timed_call call, uint32_t id, uint32_t *seq, const void *data, size_t len,
                  const uint32_t *cfv, uint32_t handle) {
  uint32_t vector[NLDT_EPC_CFITEMS];
  return call(NLDT_EPC_VERSION, NLDT_EPC_PRODUCT, NLDT_EPC_FACILITY, id, seq, 0, data,
              static_cast<uint32_t>(len), 0, items_vector(cfv, vector), nullptr, &handle);
}

int32_t row_start(uint32_t id, uint32_t *seq, const void *data, size_t len, const uint32_t *cfv,
                  uint32_t handle) {
  return row_timed(epc_start_event, id, seq, data, len, cfv, handle);
}

int32_t row_end(uint32_t id, uint32_t *seq, const void *data, size_t len, const uint32_t *cfv,
                uint32_t handle) {
  return row_timed(epc_end_event, id, seq, data, len, cfv, handle);
}

int32_t row_flush() { return epc_flush(NLDT_EPC_VERSION); }

int32_t row_addreg(const char *text, uint32_t item, uint32_t handle) {
  return epc_add_reg_id(NLDT_EPC_VERSION, NLDT_EPC_PRODUCT, NLDT_EPC_FACILITY,
                        NLDT_EPC_FACVERSION, text, item, &handle);
}

int32_t row_remreg(uint32_t item, uint32_t handle) {
  return epc_remove_reg_id(NLDT_EPC_VERSION, NLDT_EPC_PRODUCT, NLDT_EPC_FACILITY,
                           NLDT_EPC_FACVERSION, nullptr, item, &handle);
}

int32_t row_drop(uint32_t handle) {
  return epc_drop_fac(NLDT_EPC_VERSION, NLDT_EPC_PRODUCT, NLDT_EPC_FACILITY, NLDT_EPC_FACVERSION,
                      &handle);
}

}  // namespace

extern "C" const nldtepc nldtepcon = {
    row_init, row_collect, row_cfvalue, row_event,  row_start,
    row_end,  row_flush,   row_addreg,  row_remreg, row_drop,
};
