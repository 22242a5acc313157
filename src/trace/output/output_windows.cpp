// Collection files cannot be appended to yet: the operation answers 78.
#include "trace/output/output_windows.h"

extern "C" int32_t epc__write_fac_reg_record(const uint8_t *, struct epcactcol *, const uint8_t *,
                                             uint32_t) {
  return EPC_ST_NOTSUPP;
}
