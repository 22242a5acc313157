// The failover layer's set-up when a session begins on a connection of the
// handle interface.
#ifndef MORVEX_TWOTASK_FAILOVER_FAILOVER_SESSIONS_H
#define MORVEX_TWOTASK_FAILOVER_FAILOVER_SESSIONS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registers a session begun on the service context's server: 0 when there
// is nothing to set up (no failover context on the server handle), else
// the set-up's result.
int32_t kwfcmc(void *svc, void *errhp, void *usr, uint32_t unused1, uint32_t mode,
               uint32_t unused2);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_FAILOVER_FAILOVER_SESSIONS_H
