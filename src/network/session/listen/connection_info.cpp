// A connection's parameters and addresses, as the control requests and
// the listening side report them.
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/global/session_internal.h"
#include "network/session/listen/connection_info.h"

extern "C" {

void nsgetcinfo(nscxd *cxd, nsinf *info) {
  if (cxd == nullptr || info == nullptr) return;
  uint32_t timings[2] = {info->nsinftim[0], info->nsinftim[1]};
  memset(info, 0, sizeof *info);
  info->nsinftim[0] = timings[0];
  info->nsinftim[1] = timings[1];
  const nsctx *ctx = static_cast<const nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  info->lsncxd_nsinf = static_cast<nscxd *>(cxd->nscxdptr[NSCXD_ADVERT]);
  if (ctx == nullptr) return;
  memcpy(info->nsinflcl, ctx->nsctxlcl, sizeof info->nsinflcl);
  memcpy(info->nsinfgbl, ctx->nsctxgbl, sizeof info->nsinfgbl);
  info->nsinfcha = ctx->nsctxnti.nsnticha;
  info->nsinfchx = static_cast<uint16_t>(ctx->nsctxnti.nsntiser[0] & 0x3f00);
  info->nsinftdu = ctx->nsctxtdu;
  const nsntx *ntx = ctx->nsctxntx;
  if (ntx != nullptr) {
    info->nsinfsdu = ntx->nsntxsdu;
    info->nsinfadu = ntx->nsntxsdu >= 10 ? ntx->nsntxsdu - 10 : 0;
    info->timeout_nsinf = ntx->ltimeout_nsntx;
  }
  info->nsinfvsn[0] = nsvsnmy;
  info->nsinfvsn[1] = ctx->nsctxvsn[0];
  info->nsinftna = ctx->nsctxtar;
  info->nsinfdbo = ctx->nsctxone != 1 ? 1 : 0;
  memcpy(info->nsinfflg, ctx->nsctxinf, sizeof info->nsinfflg);
  info->nsinfini = (ctx->nsctxflg & NSCTX_INITIATOR) != 0 ? 1 : 0;
  info->nainf_nsinf = ctx->nainfo_nsctx;
}

int nsgetaddr(nscxd *cxd, int local, char *buf, size_t *len, int strict) {
  if (len == nullptr) return -1;
  size_t size = *len;
  *len = 0;
  if (cxd == nullptr || buf == nullptr || size == 0) return -1;
  const nsctx *ctx = static_cast<const nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  nsntx *ntx = ctx != nullptr ? ctx->nsctxntx : nullptr;
  if (ntx == nullptr) return nserrbd(cxd, NSOP_ADDRESS, NSE_INVALID, 0);
  const ntaddr *addr = local ? &ntx->ntinfo_nsntx.ntinfsad : &ntx->ntinfo_nsntx.ntinfdad;
  if (strict && (addr->ntaddflg & NTADD_STDFD) != 0)
    return nserrbd(cxd, NSOP_ADDRESS, NSE_ADDR_FLAGS, 0);
  size_t n = size - 1;  // room for the terminator
  ntres *res = ntx->ntcxd_nsntx.ntcxdres != nullptr ? ntx->ntcxd_nsntx.ntcxdres
                                                     : &ntx->ntres_nsntx;
  if (ntacaddr2bnd(nsgbdgd(&cxd->nscxdgbd), addr, buf, &n, res) != 0) {
    buf[0] = '\0';
    return nserrbd(cxd, NSOP_ADDRESS, NSE_TRANSPORT, 0);
  }
  buf[n < size ? n : size - 1] = '\0';
  *len = n;
  return 0;
}

}  // extern "C"
