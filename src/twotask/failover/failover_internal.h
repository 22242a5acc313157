// What the failover files share: the context's heap, the handle header
// of any handle, the error number a handle call left, and the single
// re-attach and session-begin steps.
#ifndef MORVEX_TWOTASK_FAILOVER_FAILOVER_INTERNAL_H
#define MORVEX_TWOTASK_FAILOVER_FAILOVER_INTERNAL_H

#include "callif/handles/handle_records.h"
#include "twotask/failover/failover_context.h"

// The common header every handle begins with.
inline kpdGH *kwfc_gh(const void *h) { return static_cast<kpdGH *>(const_cast<void *>(h)); }
// The context's blocks live in the environment's heap, as the context does.
inline kpdGH *kwfc_heap(const kwfcsch *ctx) {
  return reinterpret_cast<kpdGH *>(kwfc_gh(ctx->bsrv_kwfcsch)->Env_kpdGH);
}
inline bool kwfc_valid(const kwfcsch *ctx) { return ctx->chk_kwfcsch == KWFCSCH_CHECK; }

// The error number the last handle call recorded in err, else 0.
int32_t kwfc_last_error(const kpdErr *err);
// A handle call's result as an error number: 0 for success (with or
// without information), -3123 as it is, else the recorded error.
int32_t kwfc_result(int32_t r, const kpdErr *err);
bool kwfc_attached(const kpdSrv *srv);
// Attach mode 4 for a server in non-blocking mode, else 0.
uint32_t kwfc_attach_mode(const kpdSrv *srv);
// One re-attach of the service's server (from the descriptor, or from the
// current network information), detaching first when asked: 0 or the
// error number; success raises the current generation by 2.
int32_t kwfc_attach_once(kpdSvc *svc, kpdErr *errhp, uint32_t mode, bool descriptor, bool detach);
// One session begin with the stored credentials: 0 or the error number.
int32_t kwfc_begin_once(kpdSvc *svc, kpdUsr *usr, kpdErr *errhp, uint32_t mode, bool prepare);
// Exchanges the host extensions of two server handles; the network
// handle word stays with each handle. Nothing when from has none.
void kwfc_exchange_ext(kpdSrv *from, kpdSrv *to);

#endif  // MORVEX_TWOTASK_FAILOVER_FAILOVER_INTERNAL_H
