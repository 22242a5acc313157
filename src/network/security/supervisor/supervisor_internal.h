// Trace ids and helpers shared by the supervisor's files.
#ifndef MORVEX_NETWORK_SECURITY_SUPERVISOR_INTERNAL_H
#define MORVEX_NETWORK_SECURITY_SUPERVISOR_INTERNAL_H

#include <stdint.h>

#include "network/security/supervisor/supervisor.h"

// Function ids of the supervisor's trace lines (names in the trace
// facility's message file).
enum : uint32_t {
  NAS_FN_INIT = 2470,
  NAS_FN_CCN = 2471,
  NAS_FN_SCN = 2472,
  NAS_FN_SVAL = 2473,
  NAS_FN_GUSL = 2474,
};

#endif  // MORVEX_NETWORK_SECURITY_SUPERVISOR_INTERNAL_H
