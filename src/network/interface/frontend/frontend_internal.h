// What the files of the connect-string front end share: their error
// numbers, trace names and the small helpers of the descriptor edits.
#ifndef MORVEX_NETWORK_INTERFACE_FRONTEND_INTERNAL_H
#define MORVEX_NETWORK_INTERFACE_FRONTEND_INTERNAL_H

#include <stdint.h>

#include "network/common/utils/utils_trace.h"
#include "network/interface/frontend/ni_frontend.h"

// Trace names (network trace messages, facility 37).
enum {
  NIFTR_GYTCON = 3790,
  NIFTR_NIGSHS = 3791,
  NIFTR_NIGCONCBS = 3792,
  NIFTR_NIGCALL = 3793,
  NIFTR_NIQNAME = 3794,
  NIFTR_NIQNAMCD = 3795,
  NIFTR_AUTOIPC = 3796,
};

// Longest qualified service name the resolution hands back.
#define NIQNAME_QNAME 255u

// Reads the boolean key of the global's parameter table; off when the key
// is missing or not a boolean.
bool nif_param_on(nlstdgd *gbl, const char *key);

// Maps a name-value error to the front end's answer: a syntax error of the
// text (its detail 351 to 375) gives 12162, no memory 6403, a print buffer
// too small 12163, anything else 12154. detail is the parse's nlnvsecode.
int32_t nif_map_nv(uint32_t nverr, int32_t detail);

// Whether the name of node equals name, ignoring case.
bool nif_named(nlnvb *node, const char *name);

// Rewrites the parsed service descriptor so that a local IPC address keyed
// by the qualified name is tried first (AUTOMATIC_IPC); 0, 12154, 12162,
// 12163 or 6403. *tree may be replaced.
int32_t niqnam_auto_ipc(nlnvb **tree, const char *qname, size_t qlen);

// Completes *tree: each description of a list, or the one description.
uint32_t niqnam_complete(nlstdgd *gbl, nlnvb **tree);

#endif  // MORVEX_NETWORK_INTERFACE_FRONTEND_INTERNAL_H
