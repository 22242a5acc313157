// The routing connect: opens a session to the service a connect descriptor
// names. It has the shape of the session layer's call (nscall), which it
// calls once for every address it tries. The descriptor is parsed, the
// failover list (FADRL) that travels with it is kept in the routing record,
// address selection (nric2a) puts one address after the other into a
// skeleton of the descriptor, and every failed attempt is answered by a
// retry, a move to the next address or the marking of a connection manager
// as failed. On return the caller has the peer's connect data and, when the
// descriptor carried a failover list, the descriptor with the updated list.
//
// One call at a time per process: the routing record is shared and changed
// by every call.
#ifndef MORVEX_NETWORK_ROUTING_CONNECT_H
#define MORVEX_NETWORK_ROUTING_CONNECT_H

#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/nvtree/nvtree.h"
#include "network/routing/navigator/navigator.h"
#include "network/routing/record/routing_record.h"
#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Size of each working buffer of one call (routing text, outgoing
// descriptor, connect data).
#define NRI_CALLBUF 2048

// The state of one routing connect that every attempt needs: the trees,
// the three working buffers and the caller's arguments.
typedef struct nricst {
  nlstdgd *gbl;       // network global context
  nsgbu *sg;          // session global
  nscxd *cxd;         // the handle being connected
  nricd *rec;         // the routing record
  nlnvb *tree;        // the descriptor; loses the addresses that were consumed
  nlnvb *skeleton;    // the descriptor without addresses, plus the one being tried
  nscnd routing;      // the one-address descriptor handed to the session layer
  nscnd outgoing;     // the descriptor text sent to the peer as connect data
  nscnd *data;        // connect data received (working buffer or the caller's)
  nsinf *inf;         // the caller's open parameters, or null
  nsres *res;         // the result record
  int32_t has_list;   // 1 when the descriptor has DESCRIPTION/ADDRESS_LIST
} nricst;

// Opens a session on cxd to the service the descriptor names. 0 when a
// session is open; -1 with the reason in nsresnr of the result record (the
// caller's, or the handle's nscxdres when res is null) and the session
// layer's errors of the last attempt in its other fields. cdata (or null)
// receives the peer's connect data; inf (or null) holds the open
// parameters. When the descriptor carried a FADRL, its text is replaced by
// the descriptor with the updated FADRL (12201 when that does not fit).
int32_t nricall(nsgbu *sg, nscxd *cxd, nscnd *descriptor, nscnd *cdata, nsinf *inf,
                nsres *res);

// One connection attempt to the address in the skeleton, with the
// handling of its failure. r is what address selection answered
// (NRI_ROUTED or NRI_DIRECT). 0 connected, NRI_RETRY try the next address,
// -1 give up (reason in nsresnr), or what connection-manager failover
// answers.
int32_t nricdt(nricst *st, int32_t r);

// Removes every (CMANAGER_NAME=...) element from the text: each "(" that
// is followed by CMANAGER_NAME (ignoring case) starts a run dropped up to
// and including the next ")". The length is updated.
void nrubla(nlstdgd *gbl, nscnd *text);

// The routing error for the session error in nsresns (12203 for one that
// has no routing counterpart).
int32_t nrirme(nlstdgd *gbl, const nsres *res);

// Traces the results recorded for the failed attempts, latest first, and
// empties the result slots (nricdrsp becomes -1).
void nricie(nlstdgd *gbl, nricd *rec, nsres *res);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_ROUTING_CONNECT_H
