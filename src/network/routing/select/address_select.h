// Address selection: before each connection attempt the routing connect
// asks nric2a for the next address, which it puts as the one ADDRESS into
// the skeleton descriptor (the descriptor without its addresses). Sources,
// in order: the first hop of a source route, an address a connection
// manager redirected to, addresses left pending, an address in one of the
// client's own communities, an address without community, a preferred
// connection manager that has not failed for the destination, and the
// first hop of a route a navigator computes. Addresses are consumed from
// where they were found, so repeated calls walk the descriptor.
//
// Every function takes the network global context first and the result
// record last; an error is left in its routing slot (nsresnr) and the
// function returns -1.
#ifndef MORVEX_NETWORK_ROUTING_SELECT_H
#define MORVEX_NETWORK_ROUTING_SELECT_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/nvtree/nvtree.h"
#include "network/routing/record/routing_record.h"
#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of nric2a besides -1.
enum {
  NRI_ROUTED = 0,  // found through a source route, a redirect, a manager or a navigator
  NRI_DIRECT = 1,  // an address used directly: pending, local or without community
};

// Results of nrigla and nrimlc besides -1.
enum {
  NRI_LOCAL = 0,     // nrimlc: the community is one of the given ones
  NRI_FOUND = 1,     // nrigla: a local address went to the target
  NRI_NOTLOCAL = 2,  // nrimlc, nrigla: no (more) local address
};

// Puts the next address into the skeleton; 0, 1 or -1.
int32_t nric2a(nlstdgd *gbl, nsgbu *sg, nlnvb *tree, nlnvb *skeleton, nsres *res);
// Source route: the first element of the address list goes into the
// skeleton; the list is not consumed. 0 or -1.
int32_t nridsr(nlstdgd *gbl, nricd *rec, nlnvb *tree, nlnvb *list, nlnvb *skeleton, nsres *res);
// Takes one pending address into the skeleton: 1 taken, 0 none, -1.
int32_t nriglp(nlstdgd *gbl, nricd *rec, nlnvb *skeleton, nsres *res);
// Takes the descriptor's addresses that lie in the communities: the first
// to the target, the others to the pending list; each community used is
// entered into the failover list's FC. 1 found, 2 none, -1.
int32_t nrigla(nlstdgd *gbl, nricd *rec, nlnvb *tree, nlnvb *target, nlnvb *communities,
               nlnvb *failover, nsres *res);
// Whether the community (name, len) is one of the communities, given the
// communities already tried: 0 yes, 2 no, -1 when a name is unreadable.
int32_t nrimlc(nlstdgd *gbl, nricd *rec, const char *name, size_t len, nlnvb *communities,
               nlnvb *tried, nsres *res);
// The destination communities (DCNMES=(COMMUNITY=c)...) into *dest: 0; 1
// when an address without community went into the skeleton instead; -1.
int32_t nridst(nlstdgd *gbl, nlnvb *tree, nlnvb *failover, nlnvb **dest, nlnvb *skeleton,
               nsres *res);
// Follows a navigator's route reply (an RTE node): its failover list
// replaces the record's, and its first hop goes into the skeleton; a hop
// of NONE falls back to the local check with the reply's destinations.
// 0, 1 or -1.
int32_t nri_take_route(nlstdgd *gbl, nricd *rec, nlnvb *tree, nlnvb *skeleton, nlnvb *reply,
                       nsres *res);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_ROUTING_SELECT_H
