// Active collections: the descriptors through which a process writes to up
// to 5 collections, the enable flags that follow a facility's collections,
// and the purge of ended processes' records.
//
// Not available yet: each operation answers 78 (not supported) and changes
// nothing, so that callers fail cleanly where a collection would have to
// be written to or left.
#ifndef MORVEX_TRACE_ACTIVE_ACTIVE_COLLECTIONS_H
#define MORVEX_TRACE_ACTIVE_ACTIVE_COLLECTIONS_H

#include "trace/process/process_block.h"

#ifdef __cplusplus
extern "C" {
#endif

// Gets (or makes) the process's descriptor for a collection.
epcstatvec *epcccadd_col_to_pro(epcusrprc *prc, uint32_t colid, uint32_t *slot, sepcfile *cdf,
                                struct epcactcol **desc, int32_t *existed);
// Starts the process's use of a collection.
epcstatvec *epcccpro_col_start(struct epcactcol *desc, epcusrprc *prc, int32_t first,
                               uint8_t *colrec);
// Stops the process's part in a collection, recording status in it.
epcstatvec *epcccpstop_collection(epcusrprc *prc, uint32_t colid, int32_t status);
// Leaves the facility's collections (all of them when forced).
epcstatvec *epccccan_fac_col(uint8_t *facrec, epcusrprc *prc, int32_t force);
// Recomputes a facility's enable flags without the collection it leaves.
epcstatvec *epccolreset_fac_ef(uint8_t *facrec, epcregctx *colctx, uint8_t *colrec,
                               uint32_t *out);
// Clears the registries of collections and facilities whose processes ended.
epcstatvec *epccolpurge(epcregctx *col, epcregctx *fac, epcridctx *rid);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_ACTIVE_ACTIVE_COLLECTIONS_H
