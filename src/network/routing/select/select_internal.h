// Helpers the address-selection files share.
#ifndef MORVEX_NETWORK_ROUTING_SELECT_INTERNAL_H
#define MORVEX_NETWORK_ROUTING_SELECT_INTERNAL_H

#include "network/routing/common/routing_errors.h"
#include "network/routing/common/routing_nv.h"
#include "network/routing/select/address_select.h"

// Leaves the routing error in the result record; returns -1.
static inline int32_t nri_fail(nsres *res, int32_t code) {
  if (res != nullptr) res->nsresnr = code;
  return -1;
}

// The community of an address (its ADDRESS/COMMUNITY atom): true with the
// text, false when it has none.
static inline bool nri_community(nlnvb *address, const char **text, uint32_t *len) {
  return nri_atom(address, "ADDRESS/COMMUNITY", text, len) == 0;
}

// Whether FC (the communities already tried) has an entry for the community.
static inline bool nri_tried(nlnvb *fc, const char *name, uint32_t len) {
  return fc != nullptr && nri_child(fc, name, len) != nullptr;
}

#endif  // MORVEX_NETWORK_ROUTING_SELECT_INTERNAL_H
