// A connection's memory lent to a handle for one call: while the call runs,
// what the reply brings is allocated from the handle's heap (a session's,
// a statement's), so it belongs to the handle; afterwards the connection
// has its own callbacks back.
#ifndef MORVEX_CALLIF_SERVER_HOST_MEMORY_H
#define MORVEX_CALLIF_SERVER_HOST_MEMORY_H

#include <stdint.h>

#include "twotask/host/host_context.h"

// The connection's own allocation callbacks, kept aside while the handle's
// stand in, and the warning text the call may replace.
struct kpu_host_memory {
  hstmalcf alloc;
  hstmfref release;
  void *ctx;
  uint8_t *warning;
};

// Puts the handle's callbacks in place. The warning text of an earlier
// call is kept aside, since a new one would otherwise free it into the
// handle's heap.
void kpu_host_memory_lend(hstdef *hst, hstmalcf alloc, hstmfref release, void *ctx, kpu_host_memory *saved);

// Gives the connection its callbacks back. A warning text the call brought
// came from the handle's heap: it moves into the connection's memory (the
// earlier one is freed), and without room the warning keeps its number
// and loses its text.
void kpu_host_memory_return(hstdef *hst, const kpu_host_memory *saved);

#endif  // MORVEX_CALLIF_SERVER_HOST_MEMORY_H
