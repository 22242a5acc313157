// Active collections are not available yet: every operation answers 78.
#include "trace/active/active_collections.h"

extern "C" epcstatvec *epcccadd_col_to_pro(epcusrprc *, uint32_t, uint32_t *slot, sepcfile *,
                                           struct epcactcol **desc, int32_t *existed) {
  if (slot != nullptr) *slot = 0;
  if (desc != nullptr) *desc = nullptr;
  if (existed != nullptr) *existed = 0;
  return epcstat_new(EPC_ST_NOTSUPP);
}

extern "C" epcstatvec *epcccpro_col_start(struct epcactcol *, epcusrprc *, int32_t, uint8_t *) {
  return epcstat_new(EPC_ST_NOTSUPP);
}

extern "C" epcstatvec *epcccpstop_collection(epcusrprc *, uint32_t, int32_t) {
  return epcstat_new(EPC_ST_NOTSUPP);
}

extern "C" epcstatvec *epccccan_fac_col(uint8_t *, epcusrprc *, int32_t) {
  return epcstat_new(EPC_ST_NOTSUPP);
}

extern "C" epcstatvec *epccolreset_fac_ef(uint8_t *, epcregctx *, uint8_t *, uint32_t *) {
  return epcstat_new(EPC_ST_NOTSUPP);
}

extern "C" epcstatvec *epccolpurge(epcregctx *, epcregctx *, epcridctx *) {
  return epcstat_new(EPC_ST_NOTSUPP);
}
