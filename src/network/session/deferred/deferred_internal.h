// What the deferred call and answer share.
#ifndef MORVEX_NETWORK_SESSION_DEFERRED_DEFERRED_INTERNAL_H
#define MORVEX_NETWORK_SESSION_DEFERRED_DEFERRED_INTERNAL_H

#include "network/session/global/session_internal.h"

enum {
  NSFN_EVDCALL = 3282,
  NSFN_EVDANSW = 3283,
  NSFN_EVINCOMING = 3284,
  NSFN_EVOUTGOING = 3285,
};

// The transport results that mean "not yet": the step is repeated at the
// next wake-up.
bool nsevdnotyet(const nsctx *ctx);
// 1 while native services still exchange on the connection.
bool nsevdnainprog(const nsctx *ctx);

// Ends a failed deferred call or answer: the connection is closed with its
// error record kept; returns 0x20 for the caller to take.
int nsevdclose(nscxd *cxd);
// The next session of a shared transport's table after the rotating cursor
// *seq that satisfies want, at most once around; the cursor moves past it.
nsctx *nsevdrotate(nsntx *ntx, int32_t *seq, bool (*want)(const nsctx *));

#endif  // MORVEX_NETWORK_SESSION_DEFERRED_DEFERRED_INTERNAL_H
