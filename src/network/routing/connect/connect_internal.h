// What the routing connect's files share: their trace function numbers and
// the small steps both the call and the attempt take.
#ifndef MORVEX_NETWORK_ROUTING_CONNECT_INTERNAL_H
#define MORVEX_NETWORK_ROUTING_CONNECT_INTERNAL_H

#include "network/routing/common/routing_trace.h"
#include "network/routing/connect/routing_connect.h"
#include "network/routing/select/select_internal.h"

// Function names of the connect's trace lines (facility 37, "nlt").
enum {
  NRFN_CALL = 3820,  // nricall
  NRFN_CDT = 3821,   // nricdt
  NRFN_CIE = 3822,   // nricie
};

// Prints the tree into the buffer (its nscndblen bytes, room kept for a
// NUL); false when it does not fit or cannot be printed.
inline bool nri_print(nlnvb *tree, nscnd *buf) {
  uint32_t len = 0;
  if (buf->nscndblen == 0 || nlnvcrs(tree, reinterpret_cast<char *>(buf->nscndbuf),
                                     buf->nscndblen - 1, &len) != 0)
    return false;
  buf->nscndlen = len;
  buf->nscndbuf[len] = '\0';
  return true;
}

#endif  // MORVEX_NETWORK_ROUTING_CONNECT_INTERNAL_H
