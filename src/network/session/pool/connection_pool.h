// The connection pool of a global handle as the packet routines use it:
// recording the use of a pooled transport, the shortest idle time after
// which the peer may close one, and re-establishing a released one.
#ifndef MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H
#define MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H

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

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H
