// Trace lines of the routing layer: entry and exit of its functions at the
// administrator's level (the network utilities' helper) and decisions as
// one preformatted text (the transport's helper). A trace problem is never
// the traced call's.
#ifndef MORVEX_NETWORK_ROUTING_TRACE_H
#define MORVEX_NETWORK_ROUTING_TRACE_H

#include <stdint.h>

#include "network/common/utils/utils_trace.h"
#include "network/transport/framework/transport_internal.h"

// Function names of the routing layer's trace lines (facility 37, "nlt").
enum {
  NRFN_GBNI = 3800,   // nrigbni
  NRFN_GBD = 3801,    // nrigbd
  NRFN_C2A = 3802,    // nric2a
  NRFN_VERS = 3803,   // nruvers
  NRFN_GRT = 3810,    // nrigrt
  NRFN_GNR = 3811,    // nrignr
  NRFN_GCN = 3812,    // nrigcn
  NRFN_GUSR = 3813,   // nrgusr
  NRFN_GUPR = 3814,   // nrgupr
  NRFN_CPGI = 3815,   // nricpgi
  NRFN_CFG = 3816,    // nricfg
  NRFN_GUGA = 3817,   // nrguga
  NRFN_CALL = 3820,   // nricall
  NRFN_CDT = 3821,    // nricdt
  NRFN_CIE = 3822,    // nricie
};

#endif  // MORVEX_NETWORK_ROUTING_TRACE_H
