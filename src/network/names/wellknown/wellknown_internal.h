// What the well-known tables and the discovery list share: buffer sizes,
// the ping call and their trace lines.
#ifndef MORVEX_NETWORK_NAMES_WELLKNOWN_INTERNAL_H
#define MORVEX_NETWORK_NAMES_WELLKNOWN_INTERNAL_H

#include "network/names/wellknown/wellknown.h"

// A transport's name as the session layer gives it (at most 9 bytes).
#define NNGWK_NAMESIZE 9
// A well-known host name a transport adapter builds from the stem.
#define NNGWK_HOSTSIZE 64
// An address made from a template.
#define NNGWK_ADDRSIZE 512

// Trace texts of the network message file (facility 37).
enum {
  NNTR_WKMWT = 3648,    // nngwkmwt_make_wk_table
  NNTR_WKMNW = 3649,    // nngwkmnw_make_ns_wellknown
  NNTR_WKNOROW = 3650,  // "no well-known addresses for transport %s"
  NNTR_WKEMPTY = 3651,  // "no address of %s answered"
};

#ifdef __cplusplus
extern "C" {
#endif

// Calls address with the ping connect data and disconnects: 0 when the
// call succeeded, else the session error.
int32_t nngwkcall(struct nsgbu *sgbl, const char *address);
// A trace line of function fn with one text argument.
void nngwktrace(nlstdgd *gbl, uint32_t fn, uint32_t msg, const char *arg);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_WELLKNOWN_INTERNAL_H
