// Switching a connection's transport between blocking and non-blocking
// mode. A connection registered for events has its mode managed by the
// event layer, so the switch is refused there.
#include "network/session/control/session_control.h"
#include "network/session/global/session_internal.h"

extern "C" {

int nsnoblock(nsctx *ctx, int on) {
  if (ctx == nullptr) return -1;
  nttrc(nsgbdgd(&ctx->nsctxgbd), NSFN_NOBLOCK, 6, "%s\n", on ? "on" : "off");
  if (ctx->nsctxevt[0] != 0) return nserrbc(ctx, NSOP_CONTROL, NSE_BADSTATE, 0);
  nsntx *ntx = ctx->nsctxntx;
  if (ntx == nullptr || ntx->ntvec_nsntx == nullptr || ntx->ntcxd_nsntx.ntcxdctx == nullptr)
    return nserrbc(ctx, NSOP_CONTROL, NSE_INVALID, 0);
  if ((ntx->ntcxd_nsntx.ntcxdctx->ntctxcap & NTOPT_NOBLOCK) == 0)
    return nserrbc(ctx, NSOP_CONTROL, NSE_UNSUPPORTED, 0);
  int rc = on ? ntctls(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, NTOPT_NOBLOCK)
              : ntctlc(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, NTOPT_NOBLOCK);
  if (rc != 0) return nserrbc(ctx, NSOP_CONTROL, NSE_TRANSPORT, 0);
  ctx->nsctxrdm = on ? 1 : 0;
  return 0;
}

}  // extern "C"
