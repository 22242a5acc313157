// The two small services the names client engine uses beside its data: the
// readers of its parameters in the network parameter table, and the walker
// over the addresses of a name-value tree; and the TTL writer of its trace.
#ifndef MORVEX_NETWORK_NAMES_PARAMS_H
#define MORVEX_NETWORK_NAMES_PARAMS_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/diag/diag_streams.h"
#include "network/common/nvtree/nvtree.h"
#include "network/names/client/names_client_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// The unsigned value of a parameter. Absent or 0 gives the default; a value
// outside min..max gives the default and, with a facility and a message,
// writes that message (name, min, max, default) to the network log. Any
// other lookup failure is copied onto the error stack and raised.
uint32_t nngmpgu_get_unsigned(nncpctx *ctx, const char *name, size_t n, uint32_t dflt, uint32_t min,
                              uint32_t max, int32_t facility, int32_t message);

// The text of a parameter and its length: 0 and a null text when absent;
// any other failure is raised. The text stays valid until the parameter
// table changes. The address form asks for the value as name-value text,
// which is how the table keeps every value.
size_t nngmpgd_get_string_drv(nlstdgd *gbl, const char *name, size_t n, const char **text,
                              int32_t addrform);
size_t nngmpgs_get_string(nlstdgd *gbl, const char *name, size_t n, const char **text);
size_t nngmpga_get_addr(nlstdgd *gbl, const char *name, size_t n, const char **text);

// Pops and returns the top error number of a parameter-library record, or 0
// when it is empty.
int32_t nngmprp_pop_prim_err(nlepe *frame);
// Copies the record's errors onto the network error stack and raises the
// top one (facility 1, number 0 for an empty record).
void nngmp2e(nlstdgd *gbl, nlepe *frame);

// What the walker calls for each address: (ctx, argument, index from 1,
// node). Its result is not used.
typedef int32_t (*nngmnvcb)(nncpctx *ctx, void *arg, uint32_t index, nlnvb *node);

// Walks the addresses of a tree: a tree whose DESCRIPTION/ADDRESS (else
// DESCRIPTION/ADDRESS_LIST, else the tree itself) is named item gives one
// call with the whole tree; named list gives one call per child of the
// tree, at most maximum (non-zero) of them, with the caller's message
// (count, maximum) in the network log when more were there. 1 when the tree
// was walked, else 0.
int32_t nngmnvi_nv_iterate(nncpctx *ctx, nlnvb *tree, const char *list, size_t n1,
                           const char *item, size_t n2, uint32_t maximum, nngmnvcb callback,
                           void *arg, int32_t message);

// Writes a TTL: "N day(s)" and then "hh:mm:ss" when there is a remainder.
void nngmotm_output_time_trace(nncpctx *ctx, uint32_t seconds, nldsh *stream);

#ifdef __cplusplus
}

// The same TTL added to a line that a dump builds whole (diag_line.h).
class nldsline;
void nngmotm_time_text(nldsline &line, uint32_t seconds);
#endif

#endif  // MORVEX_NETWORK_NAMES_PARAMS_H
