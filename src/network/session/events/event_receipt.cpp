// Taking delivered events for a connection: a failed registration is
// retired, events are moved from armed to occurred, attention reads its
// urgent byte, and "OUTGOING CALL COMPLETE" runs one step of the deferred
// call or answer, which reports the event only once it has finished.
#include "network/session/data/data_engine.h"
#include "network/session/deferred/deferred.h"
#include "network/session/events/events_internal.h"
#include "network/session/packets/packets.h"

namespace {

bool registered_twice(const nsctx *ctx) {
  return ctx->nsctxevr.nsresns == NSE_BADSTATE && ctx->nsctxevr.nsresns2 == NSE_REGISTERED;
}

}  // namespace

extern "C" {

uint8_t nsevrec(nsgbu *gbu, nsctx *ctx, uint8_t e) {
  if (ctx == nullptr) return 0;
  nscxd *cxd = ctx->nsctxcxd;
  nsevtrc(ctx, "NS", e);
  if ((e & NSEV_REG_FAILED) != 0) {
    // A second registration left the first one in force: only its report
    // goes; any other failure also leaves the handle's bookkeeping.
    if (!registered_twice(ctx)) {
      nsgblsub(gbu, ctx);
      nsevbookdone(gbu);
    }
    ctx->nsctxevt[NSEVT_REGISTERED] &= static_cast<uint8_t>(~NSEV_REG_FAILED);
    ctx->nsctxevt[NSEVT_POSTED] &= static_cast<uint8_t>(~NSEV_REG_FAILED);
    if (ctx->nsctxres != nullptr) *ctx->nsctxres = ctx->nsctxevr;
    return NSEV_REG_FAILED;
  }
  if ((ctx->nsctxflg & NSCTX_TYPE4) == 0) {
    ctx->nsctxevt[NSEVT_ARMED] &= static_cast<uint8_t>(~e);
    ctx->nsctxevt[NSEVT_POSTED] |= e;
    ctx->nsctxevt[NSEVT_TAKEN] |= e;
  } else {
    ctx->nsctxevt[NSEVT_POSTED] &= static_cast<uint8_t>(~e);
  }
  if ((e & (NSEV_INCOMING_CALL | NSEV_INCOMING_SEND)) != 0)
    ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_READ_TRANSPORT);
  if ((e & NSEV_ASYNC_ERROR) != 0 && ctx->nsctxres != nullptr) *ctx->nsctxres = ctx->nsctxevr;
  if ((e & NSEV_ATTENTION) != 0) {
    ctx->nsctxevt[NSEVT_POSTED] &= static_cast<uint8_t>(~NSEV_ATTENTION);
    // The signal told us of the urgent byte; it is read now so that the
    // transport does not signal it again.
    if (ctx->nsctxevn == NSEVN_SIGNAL && cxd != nullptr) {
      uint8_t what = 0;
      nsdo(cxd, NSDO_URGENT, nullptr, nullptr, &what, 0, 0);
    }
  }
  if ((e & NSEV_CALL_COMPLETE) != 0 && cxd != nullptr) {
    ctx->nsctxevt[NSEVT_POSTED] &= static_cast<uint8_t>(~e);
    // The step may finish the connection (and, on failure, close it):
    // nothing of the context is touched afterwards.
    const int r = (ctx->nsctxflg & NSCTX_INITIATOR) != 0 ? nsevdcall(gbu, cxd) : nsevdansw(gbu, cxd);
    return static_cast<uint8_t>(r == NSEV_CALL_COMPLETE ? NSEV_CALL_COMPLETE : 0);
  }
  return e;
}

void nsevpost(nsctx *ctx, uint8_t events) {
  if (ctx == nullptr) return;
  ctx->nsctxevt[NSEVT_POSTED] |= static_cast<uint8_t>(events & ctx->nsctxevt[NSEVT_REGISTERED]);
}

}  // extern "C"
