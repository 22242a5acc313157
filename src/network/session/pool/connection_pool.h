// The connection pool of a global handle and its tables of shared
// transports: recording the use of a pooled transport, the shortest idle
// time after which the peer may close one, re-establishing a released one,
// giving an entry back, and the keys of the shared-transport table.
#ifndef MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H
#define MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// The network clock in centiseconds.
uint32_t nscpxtime(void);
// Records a use of the context's pooled transport: its slot's last use and
// expiry, and its place in the in-use list (ordered by expiry).
void nscpxmru(nsgbu *gbu, nsctx *ctx);
// The shortest idle time after which the peer may have closed the
// context's pooled transport; 0 without a transport state.
uint16_t nscpxmmt(const nsctx *ctx);
// Reconnects a session whose pooled transport was closed: 0 or -1.
int nscpxrecon(nsgbu *gbu, nsctx *ctx, nsntx *ntx, int probe);

// Returns the transport's pool entry to the free list.
void nscpxrls(nsgbu *gbu, nsntx *ntx);
// Returns a pool entry to the free list and clears the caller's pointer.
void nscpxfree(nsgbu *gbu, nscpx **slot);
// Disconnects the context's transport (abortive) and returns its entry; 0.
int nscpxdisc(nsgbu *gbu, nsctx *ctx, nsntx *ntx);

// Hash and equality of shared transports (keys are nsntx records): the
// destination address, the option words and the SDU decide whether a new
// session may share a transport already open.
uint32_t nsmplxkey(const void *key, size_t keyl);
int nsmplxeql(const void *found, size_t foundl, const void *wanted, size_t wantedl);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H
