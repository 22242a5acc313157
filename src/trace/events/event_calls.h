// Events of a registered facility: the start and end of a duration event
// and a point event, each written as one record into the data file of
// every collection the facility takes part in that enables the event,
// with the process's resource values and cross-facility items that the
// collection asks for; and the enable test a facility may make first.
//
// Every call but `epc_check_ef` takes the interface version (2) first and
// returns 0 or a status. Per process and unguarded.
#ifndef MORVEX_TRACE_EVENTS_EVENT_CALLS_H
#define MORVEX_TRACE_EVENTS_EVENT_CALLS_H

#include "trace/active/active_collections.h"
#include "trace/items/cross_items.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EPC_ST_FACNUM_ZERO = 14,   // facility number 0
  EPC_ST_EVENT_RANGE = 36,   // event number outside 1..128
  EPC_ST_EVENT_ZERO = 37,    // event number 0
  EPC_ST_NO_EVID = 38,       // duration event without an event id pointer
  EPC_ST_NOT_ENABLED = 39,   // the event is not enabled (also: refused by a filter)
  EPC_ST_NOT_CURRENT = 49,   // the event names a thread that is not the current one
  EPC_ST_ABOVE_MAX = 89,     // event number above the facility's maximum event
  EPC_ST_STATS = 1,          // the process statistics could not be taken
  EPC_ST_FACREAD = 29,       // the facility record cannot be read (internal)
};

#define EPC_NET_PRODUCT 192216243u  // the product whose facility 5 passes item 7 when it is 0

// Starts a duration event: its id (made from the process's range) comes
// back through evid.
int32_t epc_start_event(uint32_t version, uint32_t prodid, uint32_t facnum, uint32_t event,
                        uint32_t *evid, int32_t thread, const void *data, uint32_t datalen,
                        uint32_t unused, const uint32_t *cfv, const uint32_t *enable,
                        uint32_t *handle);
// Ends the duration event whose id *evid the start returned.
int32_t epc_end_event(uint32_t version, uint32_t prodid, uint32_t facnum, uint32_t event,
                      uint32_t *evid, int32_t thread, const void *data, uint32_t datalen,
                      uint32_t unused, const uint32_t *cfv, const uint32_t *enable,
                      uint32_t *handle);
// A point event.
int32_t epc_event(uint32_t version, uint32_t prodid, uint32_t facnum, uint32_t event,
                  int32_t thread, const void *data, uint32_t datalen, uint32_t unused,
                  const uint32_t *cfv, const uint32_t *enable, uint32_t *handle);
// The facility's enable flag for the event: 1 or 0 (0 also when it cannot
// be told).
int32_t epc_check_ef(uint32_t unused, uint32_t event, uint32_t *handle);

// Internal: 0 when the enable array exists and holds 1 for the event, else
// 39.
int32_t epc__check_event_flags(const uint32_t *enable, uint32_t event);
// Internal: the facility record of *handle: 0, or 29 when it cannot be
// read.
int32_t epcut_facility(epcusrprc *prc, uint8_t **rec, const uint32_t *handle);
// Internal: whether the collection's cross-facility filter lets the event
// of the facility with the item vector through: 0, or 39.
int32_t epcutcheck_cf_values(const epcactcol *desc, const uint8_t *facrec, const uint32_t *vector);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_EVENTS_EVENT_CALLS_H
