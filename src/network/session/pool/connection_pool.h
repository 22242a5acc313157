// The connection pool and the tables of shared transports and sessions of
// a global handle.
#ifndef MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H
#define MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Hash and equality of shared transports (keys are nsntx records): the
// destination address, the option words and the SDU decide whether a new
// session may share a transport already open.
uint32_t nsmplxkey(const void *key, size_t keyl);
int nsmplxeql(const void *found, size_t foundl, const void *wanted, size_t wantedl);

// Returns the transport's pool entry to the free list.
void nscpxrls(nsgbu *gbu, nsntx *ntx);
// Returns a pool entry to the free list and clears the caller's pointer.
void nscpxfree(nsgbu *gbu, nscpx **slot);
// Disconnects the context's transport (abortive) and returns its entry; 0.
int nscpxdisc(nsgbu *gbu, nsctx *ctx, nsntx *ntx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H
