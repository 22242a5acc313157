// What the routing record's files share with their tests: the banner
// lookup of the session layer, taken as a parameter so that the banner's
// layout can be shown for every answer an adapter can give.
#ifndef MORVEX_NETWORK_ROUTING_RECORD_INTERNAL_H
#define MORVEX_NETWORK_ROUTING_RECORD_INTERNAL_H

#include "network/routing/record/routing_record.h"

// The session layer's adapter description lookup (nsfind's shape).
typedef int32_t (*nri_adapter_text)(nsgbu *sg, int32_t index, int32_t kind, char *text,
                                    size_t size, size_t *length);

// nruvers over the given lookup.
int32_t nruvers_from(nlstdgd *gbl, nsgbu *sg, const char *product, size_t plen, uint32_t version,
                     uint32_t status, char *buf, size_t *len, nri_adapter_text lookup);

#endif  // MORVEX_NETWORK_ROUTING_RECORD_INTERNAL_H
