// The routing layer's conversation with navigators: route requests over a
// session to the first navigator that answers. The exchange needs the
// session layer's call, send and receive; until they exist a route request
// fails as an unreachable navigator would, and no navigator connection is
// ever open.
#ifndef MORVEX_NETWORK_ROUTING_NAVIGATOR_H
#define MORVEX_NETWORK_ROUTING_NAVIGATOR_H

#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/nvtree/nvtree.h"
#include "network/routing/record/routing_record.h"
#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Request types.
enum {
  NRI_REQ_CMANAGER = 9,   // address of a connection manager by name
  NRI_REQ_ROUTE = 20,     // route by the local communities
  NRI_REQ_ROUTEFAL = 22,  // route by the failover list's communities
};

// Builds and sends a route request carrying the present trees; 0 with
// *reply a copy of the answer node (the caller frees it), or a routing
// error: 12211 without navigators, 12217 when no navigator can be reached.
int32_t nrigrt(nlstdgd *gbl, nsgbu *sg, nsres *res, uint32_t type, nlnvb *communities,
               nlnvb *destinations, nlnvb *manager, nlnvb *community, nlnvb *failover,
               nlnvb **reply);

// Closes the navigator connection of the record when it is open.
void nri_navigator_close(nlstdgd *gbl, nricd *rec);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_ROUTING_NAVIGATOR_H
