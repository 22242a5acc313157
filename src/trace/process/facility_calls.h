// Registering a facility with trace collection and dropping it: the
// public calls `epc_init` and `epc_drop_fac`. Both take the interface
// version (2) first and return 0 or a status.
#ifndef MORVEX_TRACE_PROCESS_FACILITY_CALLS_H
#define MORVEX_TRACE_PROCESS_FACILITY_CALLS_H

#include "trace/process/process_block.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EPC_EVBUF_WORDS 129u     // event flag buffer: word e for event e (516 bytes)
#define EPC_FACTEXT_MAX 10u      // facility text accepted by epc_init
#define EPC_REGTEXT_MAX 256u     // registration text accepted by the argument check
#define EPC_DISABLED_MAX 256u    // bytes of EPC_DISABLED read

enum {
  EPC_BUF_NONE = 0,      // no event flag buffer
  EPC_BUF_CALLER = 1,    // the caller's
  EPC_BUF_LIBRARY = 2,   // allocated by epc_init, released when the facility goes
};

// Registers a facility of this process: its record in facility.dat, its
// registration text in regid.dat when one is given, its event flag buffer;
// the handle is stored through `handle`, which must hold 0.
int32_t epc_init(uint32_t version, uint32_t prodid, uint32_t facnum, const char *factext,
                 const char *regtext, uint32_t *callerbuf, uint32_t **retbuf, uint32_t maxevent,
                 uint32_t buftype, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4,
                 uint32_t *handle);
// Removes a facility this process registered: its registration ids, its
// part in collections, its buffer and its record. The product id, facility
// number and text are not examined.
int32_t epc_drop_fac(uint32_t version, uint32_t prodid, uint32_t facnum, const char *factext,
                     uint32_t *handle);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_PROCESS_FACILITY_CALLS_H
