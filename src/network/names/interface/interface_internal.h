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
  NNTR_CIREQ = 3697,   // "names request of type %d"
  NNTR_CIFAIL = 3698,  // "names request not built: error %d"
};

#ifdef __cplusplus
extern "C" {
#endif

// A trace line of function fn with message msg and one number.
void nncitrace(nlstdgd *gbl, uint32_t fn, uint32_t msg, int32_t value);

// The NNC number of an error raised inside a frame: the top entry's number
// when it is an NNC error of the client's range, else 0.
int32_t nncierr_top_nnc(nlstdgd *gbl);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_INTERFACE_INTERNAL_H
