// Recording a failure: the session error, its secondary and (for adapter
// failures) the adapter's error triple go into a result record, and the
// same result is copied into the process's network error stack so the
// layers above can render it.
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/global/session_internal.h"

namespace {

bool adapter_range(int32_t e) { return e >= NTE_NOMEM && e <= 529; }

// The record an adapter writes its failures to.
ntres *transport_result(nsntx *ntx) {
  if (ntx == nullptr) return nullptr;
  return ntx->ntcxd_nsntx.ntcxdres != nullptr ? ntx->ntcxd_nsntx.ntcxdres : &ntx->ntres_nsntx;
}

// Shared by nserrbc and nserrbd: an adapter failure is named by the
// adapter's own error when it has one of the mapped numbers.
int record_for(nsres *res, nscxd *cxd, nsntx *ntx, int32_t op, int32_t error, int32_t secondary,
               nsgbd *gbd) {
  if (res == nullptr) return -1;
  if (cxd != nullptr) res->nsresid = cxd->nscxdcid;
  if (op != 0) res->nsresop = op;
  ntres *adapter = transport_result(ntx);
  if (error == NSE_TRANSPORT && adapter != nullptr && adapter_range(adapter->ntresnt[0])) {
    secondary = NSE_TRANSPORT;
    error = adapter->ntresnt[0] + NSE_ADAPTER_BASE;
  }
  nserror(res, error, secondary, adapter, gbd);
  return -1;
}

}  // namespace

extern "C" {

void nserror(nsres *res, int32_t error, int32_t secondary, ntres *adapter, nsgbd *gbd) {
  if (res == nullptr) return;
  if (error == 0) error = NSE_UNKNOWN;
  res->nsresns = error;
  res->nsresns2 = secondary;
  if (adapter != nullptr && (error == NSE_TRANSPORT || secondary == NSE_TRANSPORT)) {
    memcpy(res->nsresnt, adapter->ntresnt, sizeof res->nsresnt);
    memset(adapter, 0, sizeof *adapter);
  } else {
    memset(res->nsresnt, 0, sizeof res->nsresnt);
  }
  nlstdgd *gd = nsgbdgd(gbd);
  bool quiet = error == NSE_WOULDBLOCK || error == NSE_INPROGRESS ||
               (error == NSE_EOF && secondary == 0);
  if (!quiet)
    nttrc(gd, NSFN_ERROR, 6, "nsres: id=%d, op=%d, ns=%d, ns2=%d; nt[0]=%d, nt[1]=%d, nt[2]=%d\n",
          res->nsresid, res->nsresop, res->nsresns, res->nsresns2, res->nsresnt[0],
          res->nsresnt[1], res->nsresnt[2]);
  if (gd == nullptr) return;
  // The stack is the process's: a global that is busy (the interrupted
  // code holds it) keeps its stack as it is.
  nsgbu *gbu = nsgbdgbu(gbd);
  uint8_t *busy = gbu != nullptr ? nsgbubusy(gbu) : nullptr;
  if (busy != nullptr && !nsbusytry(busy)) return;
  nserr2pe(res, gd);
  nsbusyrel(busy);
}

void nserr2pe(const nsres *res, nlstdgd *gd) {
  if (res == nullptr || gd == nullptr || gd->nlsgdnpe == nullptr) return;
  nlepe *pe = gd->nlsgdnpe;
  pe->nlepenerrs = 0;
  pe->nlepesie = 0;
  memset(&pe->nlepesrc, 0, sizeof pe->nlepesrc);
  pe->nlepesemfi = 0;
  if (res->nsresnt[0] != 0) {
    pe->nlepesrc.slercoer = res->nsresnt[0];
    pe->nlepesrc.slercerrno = res->nsresnt[2] != 0 ? res->nsresnt[2] : res->nsresnt[1];
    pe->nlepesemfi = NSERR_SOURCE_TRANSPORT;
  }
  if (res->nsresns2 != 0)
    nlepepe(pe, NSERR_FACILITY, static_cast<uint16_t>(res->nsresns2), NSERR_KIND_SECONDARY);
  // A missing primary error marks the overflow (nlepepe does so for 0).
  nlepepe(pe, NSERR_FACILITY, static_cast<uint16_t>(res->nsresns), NSERR_KIND_PRIMARY);
}

int nserrbc(nsctx *ctx, int32_t op, int32_t error, int32_t secondary) {
  if (ctx == nullptr) return -1;
  nscxd *cxd = ctx->nsctxcxd;
  nsres *res = ctx->nsctxres;
  if (res == nullptr && cxd != nullptr) res = &cxd->nscxdres;
  return record_for(res, cxd, ctx->nsctxntx, op, error, secondary, &ctx->nsctxgbd);
}

int nserrbd(nscxd *cxd, int32_t op, int32_t error, int32_t secondary) {
  if (cxd == nullptr) return -1;
  nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  nsres *res = ctx != nullptr && ctx->nsctxres != nullptr ? ctx->nsctxres : &cxd->nscxdres;
  return record_for(res, cxd, ctx != nullptr ? ctx->nsctxntx : nullptr, op, error, secondary,
                    &cxd->nscxdgbd);
}

int nserrbr(nsres *res, int32_t op, int32_t error, int32_t secondary, nsgbd *gbd) {
  if (res == nullptr) return -1;
  if (op != 0) res->nsresop = op;
  nserror(res, error, secondary, nullptr, gbd);
  return -1;
}

int nserrbnt(nsres *res, ntres *adapter, nsgbd *gbd) {
  if (res == nullptr) return -1;
  int32_t e = adapter != nullptr ? adapter->ntresnt[0] : 0;
  int32_t error = adapter_range(e) ? e + NSE_ADAPTER_BASE : NSE_TRANSPORT;
  nserror(res, error, error == NSE_TRANSPORT ? 0 : NSE_TRANSPORT, adapter, gbd);
  return -1;
}

}  // extern "C"
