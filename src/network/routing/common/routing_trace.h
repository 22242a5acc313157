// Trace lines of the routing layer: entry and exit of its functions at the
// administrator's level, and decisions as one preformatted text. A trace
// problem is never the traced call's.
#ifndef MORVEX_NETWORK_ROUTING_TRACE_H
#define MORVEX_NETWORK_ROUTING_TRACE_H

#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/trace/trace.h"

// Function names of the routing layer's trace lines (facility 37, "nlt").
enum {
  NRFN_GBNI = 3800,   // nrigbni
  NRFN_GBD = 3801,    // nrigbd
  NRFN_C2A = 3802,    // nric2a
  NRFN_VERS = 3803,   // nruvers
};

// Entry (entering non-zero) or exit of function fn at level 6.
void nrtrcio(nlstdgd *gbl, uint32_t fn, int entering);
// One line of function fn at level: the format over the arguments.
void nrtrc(nlstdgd *gbl, uint32_t fn, uint32_t level, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

#endif  // MORVEX_NETWORK_ROUTING_TRACE_H
