// Pieces the open and the close share.
#ifndef MORVEX_NETWORK_SESSION_OPEN_OPEN_INTERNAL_H
#define MORVEX_NETWORK_SESSION_OPEN_OPEN_INTERNAL_H

#include "network/session/global/session.h"

// Trace function numbers of the open, the options and the close.
enum {
  NSFN_OPEN = 3200,
  NSFN_OPTIONS = 3201,
  NSFN_OPENMPLX = 3202,
  NSFN_DISC = 3203,
};

// Releases what a context holds besides its slot: its pool-table entry,
// its transport state when no other context uses it (pool entry, receive
// buffer, memory; an open transport is disconnected, at once when at_once
// is 1), and the context itself. The handle's context pointer is cleared.
void nsopenrls(nscxd *cxd, nsctx *ctx, int at_once);

#endif  // MORVEX_NETWORK_SESSION_OPEN_OPEN_INTERNAL_H
