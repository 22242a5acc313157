// Column data send and receive come with data-type negotiation: until then
// both answer that the values' types are not handled (3115), so a call that
// carries column data fails cleanly instead of sending a row it cannot form.
#include "twotask/column/column_transfer.h"

#include "twotask/conversion/conversion_table.h"

extern "C" int32_t ttcacs(hstdef *, void *, uint8_t *, uint32_t, uint32_t, struct kpucx *,
                          uint8_t) {
  return TTC_ERR_UNSUPPORTED;
}

extern "C" int32_t ttcacr(hstdef *, void *, uint8_t *, uint32_t, uint32_t, struct kpucx *,
                          uint8_t) {
  return TTC_ERR_UNSUPPORTED;
}
