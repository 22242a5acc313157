// The routing layer's version banner over the session layer's own adapter
// lookup.
#include "network/routing/record/record_internal.h"

extern "C" int32_t nruvers(nlstdgd *gbl, nsgbu *sg, const char *product, size_t plen,
                           uint32_t version, uint32_t status, char *buf, size_t *len) {
  return nruvers_from(gbl, sg, product, plen, version, status, buf, len, nsfind);
}
