// The expiry of a connection's timer. Every packet sent or received clears
// the connection's idle mark; an expiry that finds it clear sets it and
// waits another period, one that finds it still set has seen a whole
// period without traffic and probes the peer with an empty DATA packet. A
// probe that fails is reported, never acted on: the connection stays open
// for its owner to close.
//
// In asynchronous mode this runs from the alarm signal, possibly while the
// connection is inside another operation: the data engine then refuses
// with "busy" and the probe waits for the next expiry.
#include <string.h>

#include "network/common/trace/trace.h"
#include "network/session/data/data_engine.h"
#include "network/session/events/session_events.h"
#include "network/session/timers/timers_internal.h"

namespace {

// The session error a failed probe left: the secondary number when the
// primary one only says "bad state" (the busy refusal), else the primary.
int32_t probe_error(const nsres *res) {
  if (res == nullptr) return 0;
  return res->nsresns2 == NSE_BUSY ? NSE_BUSY : res->nsresns;
}

// Sends one empty DATA packet: 0, or the session error of the failure.
int32_t probe(nsctx *ctx) {
  nscxd *cxd = ctx->nsctxcxd;
  size_t len = 0;
  uint8_t what = NSWH_DATA;
  ctx->nsctxprb = 1;
  if (nsdo(cxd, NSDO_SEND, nullptr, &len, &what, NSDF_FLUSH, NSDM_STATE | NSDM_RANK) == 0)
    return 0;
  const int32_t err = probe_error(ctx->nsctxres);
  return err != 0 ? err : -1;
}

// Tells the owner that the probe failed.
void report_broken(nsctx *ctx, int32_t err) {
  nsptrc(ctx, NSFN_TIMEXP, NLDT_LEVEL_ERR, "the connection seems to be broken\n");
  nscxd *cxd = ctx->nsctxcxd;
  if (cxd != nullptr && cxd->timerf_nscxd != nullptr) {
    nsptrc(ctx, NSFN_TIMEXP, NLDT_LEVEL_ADMIN, "trying to interrupt the server...\n");
    cxd->timerf_nscxd(cxd->timerarg_nscxd);
    return;
  }
  nsptrc(ctx, NSFN_TIMEXP, NLDT_LEVEL_ADMIN, "can't interrupt the server (no callback)\n");
  // A waiter for incoming data learns of the end from its next wait.
  if (err == NSE_EOF && (ctx->nsctxevt[0] & NSEV_INCOMING_SEND) != 0)
    nsevpost(ctx, NSEV_INCOMING_SEND);
}

// A failed probe must not leave its errors for the owner's next call.
void clear_errors(nsctx *ctx) {
  if (ctx->nsctxres != nullptr) {
    ctx->nsctxres->nsresns = 0;
    ctx->nsctxres->nsresns2 = 0;
    memset(ctx->nsctxres->nsresnt, 0, sizeof ctx->nsctxres->nsresnt);
  }
  ctx->nsctxerr = 0;
  if (ctx->nsctxntx != nullptr) memset(ctx->nsctxntx->ntres_nsntx.ntresnt, 0,
                                       sizeof ctx->nsctxntx->ntres_nsntx.ntresnt);
}

}  // namespace

extern "C" void nstimexp(ltmctx *, void *fctx, ltm *, uint32_t, uint32_t) {
  nsctx *ctx = static_cast<nsctx *>(fctx);
  if (ctx == nullptr || ctx->nsctxtim == nullptr) return;
  nlstdgd *gd = nstimgd(ctx);
  char date[NSTIM_DATE_SIZE];
  nstimdate(gd, date, sizeof date);
  nsptrc(ctx, NSFN_TIMEXP, NLDT_LEVEL_ADMIN, "timer expired at %s\n", date);
  nsgbu *gbu = nsgbdgbu(&ctx->nsctxgbd);

  if ((ctx->nsctxflg & NSCTX_IDLE) == 0) {
    // A packet went through during the period.
    ctx->nsctxflg |= NSCTX_IDLE;
    nstimset(gbu, ctx);
    return;
  }
  // The timers belong to the process that started them: a child that
  // inherited the connection neither probes nor keeps the timer.
  if (gbu == nullptr || !snstimsane(static_cast<nstimgbl *>(gbu->nsgbuntm))) {
    nstimclear(gbu, ctx);
    return;
  }
  if (ctx->nsctxprb == 0 && ctx->nsctxstate == 8) {
    const int32_t err = probe(ctx);
    if (err == NSE_BUSY)
      nsptrc(ctx, NSFN_TIMEXP, NLDT_LEVEL_ADMIN,
             "couldn't probe client - NS is busy - will try later\n");
    else if (err != 0)
      report_broken(ctx, err);
    ctx->nsctxprb = 0;
    clear_errors(ctx);
  }
  nstimset(gbu, ctx);
}
