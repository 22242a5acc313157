// The signal service's process-wide tables, owned by signal_service.cpp.
#ifndef MORVEX_NETWORK_SESSION_SIGNALS_SIGNALS_INTERNAL_H
#define MORVEX_NETWORK_SESSION_SIGNALS_SIGNALS_INTERNAL_H

#include "network/session/signals/session_signals.h"

// Per signal number 1 to NSSG_MAXSIG (index 0 unused).
typedef struct nssgtab {
  int32_t nssginst[NSSG_MAXSIG + 1];  // installations counted by nssgset
  uint8_t nssgheld[NSSG_MAXSIG + 1];  // 1 while held
  int32_t snssgkey[NSSG_MAXSIG + 1];  // registry key of the handler, -1 none
} nssgtab;

#endif  // MORVEX_NETWORK_SESSION_SIGNALS_SIGNALS_INTERNAL_H
