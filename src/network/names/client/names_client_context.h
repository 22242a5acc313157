// The names client context: one per process, kept in the network global
// context's slot nlsgdpyvt. It carries the back pointer to the network
// global through which every names function reaches the error stack, the
// parameters and the trace, and the request state with the default domain
// and the two address files.
#ifndef MORVEX_NETWORK_NAMES_CLIENT_CONTEXT_H
#define MORVEX_NETWORK_NAMES_CLIENT_CONTEXT_H

#include <stdint.h>

#include "network/common/context/global_context.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nncpsrvblk;

typedef struct nncpctx {
  int32_t usecnt_nncpctx;          // +1 per request state made, -1 per release
  void *strpool_nncpctx;           // stream pool (nngsgbl)
  void *msgpool_nncpctx;           // message pool (nngtpool)
  nlstdgd *gbl_nncpctx;            // the network global (back pointer)
  uint32_t stamp_nncpctx;          // exchange stamp copied into streams
  void *rpcctx_nncpctx;            // remote-call global context (ncrogcx), made on first use
  void *wktab_nncpctx;             // well-known address tables (nngwktab list)
  void *rpclist_nncpctx;           // remote-call records of the exchanges (nngtrpc list)
  struct nncpsrvblk *srvblk_nncpctx;  // the request state; null before init and after release
} nncpctx;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_CLIENT_CONTEXT_H
