// Active collections: the descriptors through which a process writes to up
// to 5 collections (the idlest is evicted for a sixth, and one idle for 20
// flushes is retired), the enable flags that follow a facility's
// collections, a facility joining the collections that wait for it and
// leaving ended ones, and the purge of ended processes' records.
//
// Per process and unguarded, like the process block.
#ifndef MORVEX_TRACE_ACTIVE_ACTIVE_COLLECTIONS_H
#define MORVEX_TRACE_ACTIVE_ACTIVE_COLLECTIONS_H

#include "trace/process/process_block.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EPC_WINDOW_SIZE 32768u

// An active collection descriptor: a collection this process writes to,
// with its open files and its output window of event records.
typedef struct epcactcol {
  uint32_t filter;          // the collection has registration ids with a cross-facility item
  uint32_t maxsize;         // maximum data file size, 0 for no limit
  uint32_t idle;            // flushes since the window last held data
  uint32_t wcap;            // window capacity (32768)
  uint32_t wused;           // bytes used in the window
  uint32_t wwrite;          // bytes to write in the current write-out
  uint8_t *window;          // the window, none when its allocation failed
  uint32_t slot;            // process slot 0 to 4
  uint32_t colid;           // collect.dat offset of the collection
  sepcfile *dat;            // data file
  sepcfile *cdf;            // definition file
  uint8_t *regids;          // the collection's registration-id records (280 bytes each), or none
  uint32_t nregids;         // how many
  char name[EPCCOL_NAME_SIZE + 1];  // collection name
} epcactcol;

// Gets (or makes) the process's descriptor for a collection.
epcstatvec *epcccadd_col_to_pro(epcusrprc *prc, uint32_t colid, uint32_t *slot, sepcfile *cdf,
                                struct epcactcol **desc, int32_t *existed);
// Starts the process's use of a collection.
epcstatvec *epcccpro_col_start(struct epcactcol *desc, epcusrprc *prc, int32_t first,
                               uint8_t *colrec);
// Starts a facility's part in the collection of the descriptor: the
// output flags and enable array (or none), the facility's entry in the
// collection, and whether the descriptor is new. 0 or a status.
int32_t start_collection(struct epcactcol *desc, uint32_t *handle, uint32_t *output,
                         const uint32_t *enable, uint32_t index, int32_t first);
// Writes out and releases the descriptor of a process slot.
epcstatvec *stop_and_pop(struct epcactcol *desc, uint32_t slot);
// Stops the process's part in a collection, recording status in it.
epcstatvec *epcccpstop_collection(epcusrprc *prc, uint32_t colid, int32_t status);
// Detaches the facility of *handle from the collection and stops the
// process's part in it, recording status: 0 or a status.
int32_t epccstop_collection(epcusrprc *prc, uint8_t *colrec, int32_t status, uint32_t *handle);
// Sets (never clears) a facility's enable flags, the words of its event
// flag buffer (unless keepbuf) and of output (when given): from enable
// (word e) when given, else from the facility's entry index in the
// collection (colrec, or read by colid).
epcstatvec *epccol_update_fac_ef(uint8_t *facrec, epcregctx *colctx, uint8_t *colrec,
                                 uint32_t colid, uint32_t index, uint32_t *output,
                                 const uint32_t *enable, int32_t keepbuf);
// Leaves the facility's collections (all of them when forced).
epcstatvec *epccccan_fac_col(uint8_t *facrec, epcusrprc *prc, int32_t force);
// Recomputes a facility's enable flags without the collection it leaves.
epcstatvec *epccolreset_fac_ef(uint8_t *facrec, epcregctx *colctx, uint8_t *colrec,
                               uint32_t *out);
// Lets the facility join every active collection of kind 2 that admits
// it.
epcstatvec *epcccst_fac_col(uint32_t *handle, epcusrprc *prc);
// Writes out every descriptor's window and retires idle descriptors: 0, 58
// without a process block.
int32_t flush_colls(void);
// Clears the registries of collections and facilities whose processes
// ended, when collect.dat was mapped often enough since the last purge.
epcstatvec *epccolpurge(epcregctx *col, epcregctx *fac, epcridctx *rid);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_ACTIVE_ACTIVE_COLLECTIONS_H
