// What the pool's files share: the latch over the entry lists, the one
// unlink from the in-use list, and the giving up of a pooled transport's
// adapter connection.
#ifndef MORVEX_NETWORK_SESSION_POOL_POOL_INTERNAL_H
#define MORVEX_NETWORK_SESSION_POOL_POOL_INTERNAL_H

#include "network/session/global/session_internal.h"

enum {
  NSFN_CPXRECON = 3280,
  NSFN_CPXSWAP = 3281,
};

// Takes the pool latch, waiting while it is held.
void nscpxlatch(nsgbu *gbu);
// Releases it.
void nscpxunlatch(nsgbu *gbu);
// Takes the entry out of the in-use list when it is in it (latch held).
void nscpxunlink(nsgbu *gbu, nscpx *slot);
// 1 when the entry is in the in-use list.
int nscpxinuse(const nsgbu *gbu, const nscpx *slot);
// Closes the transport's adapter connection abortively (the adapter frees
// the vector with its context), leaving the transport state to be reopened.
void nscpxdrop(nsgbu *gbu, nsntx *ntx);

#endif  // MORVEX_NETWORK_SESSION_POOL_POOL_INTERNAL_H
