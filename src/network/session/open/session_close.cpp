// Closing a connection: the data engine's disconnect (end-of-data, or the
// confirmed disconnect when asked), the transport when no other session
// shares it, the slot, native services, and the context. An abort reports
// no error of the disconnect exchange. A context closed together with this
// one (its slot remembered in nsctxhon) is closed next, as an abort.
// The caller's result record is left as it was before the close: the
// close's own errors are returned, not left behind.
#include "network/common/utils/network_utils.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session_internal.h"
#include "network/session/native/native_services.h"
#include "network/session/open/open_internal.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packets.h"
#include "network/session/timers/dead_connection.h"

namespace {

constexpr int32_t OP_ABORT = 98;

void free_pending_call(nscxd *cxd, bool initiator) {
  // An asynchronous call keeps its connect data and parameters in the
  // handle until the handshake completes; a deferred answer keeps its
  // parameters and request buffer, but its handle names the listening
  // connection where a call keeps its data, and that is not ours to free.
  nsgbd *gbd = &cxd->nscxdgbd;
  if (cxd->nscxdwrd != 0) {
    if (initiator && cxd->nscxdptr[NSCXD_FROM] != nullptr)
      nsmfr(gbd, cxd->nscxdptr[NSCXD_FROM], cxd->nscxdsiz);
    if (!initiator && cxd->nscxdptr[NSCXD_SPARE] != nullptr)
      nsmfr(gbd, cxd->nscxdptr[NSCXD_SPARE], cxd->nscxdsiz);
    if (cxd->nscxdptr[NSCXD_SAVEDINF] != nullptr)
      nsmfr(gbd, cxd->nscxdptr[NSCXD_SAVEDINF], sizeof(nsinf));
    if (initiator) cxd->nscxdptr[NSCXD_FROM] = nullptr;
    else cxd->nscxdptr[NSCXD_SPARE] = nullptr;
    cxd->nscxdptr[NSCXD_SAVEDINF] = nullptr;
    cxd->nscxdptr[NSCXD_RECVDATA] = nullptr;
  }
  cxd->nscxdsiz = 0;
  cxd->nscxdwrd = 0;
}

int close_one(nscxd *cxd, nsctx *ctx, int32_t at_once, int32_t flags, int32_t *next) {
  nsgbd *gbd = &cxd->nscxdgbd;
  nsgbu *gbu = nsgbdgbu(gbd);
  const bool abort = (flags & NSCLOSE_ABORT) != 0;
  nsntx *ntx = ctx->nsctxntx;

  nstimclear(gbu, ctx);
  if ((ctx->nsctxflg & NSCTX_OPEN_DONE) != 0) {
    ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_OPEN_DONE);
    uint8_t what = 0;
    size_t len = 0;
    int rc = nsdo(cxd, abort ? OP_ABORT : NSOP_CLOSE, nullptr, &len, &what,
                  flags, 0);
    if (rc != 0 && !abort) {
      ctx->nsctxflg |= NSCTX_OPEN_DONE;
      nsptrc(ctx, NSFN_CLOSE, 2, "disconnect failed\n");
      return -1;
    }
  }
  int result = 0;
  if ((ctx->nsctxflg & NSCTX_TRANSPORT_OPEN) != 0 && ntx != nullptr) {
    const bool others = ntx->session_hash_table_nsntx != nullptr &&
                        nlhthsize(ntx->session_hash_table_nsntx) > 1;
    if (others) {
      ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_TRANSPORT_OPEN);
    } else if (ntx->ntvec_nsntx != nullptr && ntx->ntcxd_nsntx.ntcxdctx != nullptr) {
      nsptrc(ctx, NSFN_CLOSE, 6, "closing transport\n");
      if (ntx->ntvec_nsntx->ntvecdscf(&ntx->ntcxd_nsntx, at_once == 1 ? 2 : 0) != 0) {
        nserrbnt(ctx->nsctxres, &ntx->ntres_nsntx, gbd);
        ctx->nsctxres->nsresop = NSOP_CLOSE;
        result = -1;
      }
      ntx->ntcxd_nsntx.ntcxdctx = nullptr;
      ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_TRANSPORT_OPEN);
    }
  }
  int32_t err = nsgblchk(gbd, ctx, 0);
  if (err != 0) {
    ctx->nsctxevt[0] = ctx->nsctxevt[1] = ctx->nsctxevt[2] = 0;
    nserrbc(ctx, NSOP_CLOSE, err, 0);
    if (!abort) result = -1;
  } else {
    nsptrc(ctx, NSFN_CLOSE, 6, "global context check-out (from slot %d) complete\n",
           cxd->nscxdcid);
  }
  nsnadisc(cxd);
  *next = ctx->nsctxhon;
  const bool redirect_pending = ctx->nsctxres != nullptr && ctx->nsctxres->nsresns == NSE_REDIRECT;
  const bool initiator = (ctx->nsctxflg & NSCTX_INITIATOR) != 0;
  nsopenrls(cxd, ctx, at_once);
  if (!redirect_pending) free_pending_call(cxd, initiator);
  return result;
}

}  // namespace

extern "C" {

int nsclose(nscxd *cxd, int32_t at_once, int32_t flags) {
  if (cxd == nullptr) return -1;
  nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  nttrc(nsgbdgd(&cxd->nscxdgbd), NSFN_CLOSE, 6, "flags 0x%x\n", static_cast<unsigned>(flags));
  if (ctx == nullptr) return nserrbd(cxd, NSOP_CLOSE, NSE_INVALID, 0);
  nsres *res = ctx->nsctxres != nullptr ? ctx->nsctxres : &cxd->nscxdres;
  const nsres before = *res;
  int result = 0;
  bool first = true;
  while (ctx != nullptr) {
    int32_t next = -1;
    int rc = close_one(cxd, ctx, at_once, first ? flags : flags | NSCLOSE_NOFLUSH, &next);
    if (rc != 0 && first) result = -1;
    if (rc != 0 && cxd->nscxdptr[NSCXD_CTX] == ctx) break;  // disconnect refused: still open
    first = false;
    cxd->nscxdcid = next;
    cxd->nscxdptr[NSCXD_BUSY] = nullptr;
    nsgbu *gbu = nsgbdgbu(&cxd->nscxdgbd);
    ctx = nullptr;
    if (next >= 0 && (flags & NSCLOSE_NOCHAIN) == 0 && gbu != nullptr && next < gbu->nsgbunos)
      ctx = gbu->nsgbunst[next];
    cxd->nscxdptr[NSCXD_CTX] = ctx;
  }
  *res = before;
  return result;
}

int nsdisc(nscxd *cxd, int32_t flags) {
  if (cxd == nullptr) return NSE_INVALID;
  int rc = nsclose(cxd, 0, flags);
  if (rc != 0) nsclose(cxd, 0, flags | NSCLOSE_NOFLUSH);
  return rc;
}

}  // extern "C"
