// Connections that act while an event wait runs: a non-blocking call or
// answer advances one step each time its transport is ready, and on a
// transport shared by several sessions the routers decide which session an
// event of the transport belongs to.
#ifndef MORVEX_NETWORK_SESSION_DEFERRED_DEFERRED_H
#define MORVEX_NETWORK_SESSION_DEFERRED_DEFERRED_H

#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the routers when no connection takes the event.
enum {
  NSEVR_NOTYET = -5,      // the next packet is not there yet
  NSEVR_NOLISTENER = -6,  // a connect request for a listener not registered for calls
  NSEVR_DROPPED = -7,     // a packet of an unknown session, skipped
};

// One step of a deferred call (stage in nscxdwrd): NSEV_CALL_COMPLETE
// (0x20) when the connection is established or has failed (then closed,
// the error in its record), 0 while it still runs.
int nsevdcall(nsgbu *gbu, nscxd *cxd);
// One step of a deferred answer, the same way.
int nsevdansw(nsgbu *gbu, nscxd *cxd);

// Routers of a shared transport, for the connection ctx whose transport
// woke with the transport events in its handle (ntcxdsel). The session
// that takes the event gets its session events in its handle's nscxdsel
// (added to what it already took in this cycle) and is returned in
// *reported; the result is 0 then, or NSEVR_* (and *reported null) when
// nobody takes it.
int nsevincoming_multiplex(nsgbu *gbu, nsctx *ctx, nsctx **reported);
int nsevoutgoing_multiplex(nsgbu *gbu, nsctx *ctx, nsctx **reported);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_DEFERRED_DEFERRED_H
