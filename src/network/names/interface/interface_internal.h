// What the files of the names client interface share: their trace
// numbers and the guarded run of a step that may raise.
#ifndef MORVEX_NETWORK_NAMES_INTERFACE_INTERNAL_H
#define MORVEX_NETWORK_NAMES_INTERFACE_INTERNAL_H

#include <stdint.h>

#include "network/names/common/names_errors.h"
#include "network/names/common/names_trace.h"
#include "network/names/interface/names_interface.h"

// Function names of the interface's trace lines (facility 37).
enum {
  NNTR_CIQNM = 3690,  // nnciqnm
  NNTR_CIANS = 3691,  // nncians
  NNTR_CIDNM = 3692,  // nncidnm
  NNTR_CIUNM = 3693,  // nnciunm
  NNTR_CIURR = 3694,  // nnciurr
  NNTR_CISEC = 3695,  // nncisec
};

#ifdef __cplusplus
extern "C" {
#endif

// The NNC number of an error raised inside a frame: the top entry's number
// when it is an NNC error of the client's range, else 0.
int32_t nncierr_top_nnc(nlstdgd *gbl);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_INTERFACE_INTERNAL_H
