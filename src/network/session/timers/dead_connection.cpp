// The timer of one connection: started at the end of the connect
// handshake, re-armed at every expiry, cleared when the connection closes.
// A raw connection carries no session packets to probe with, and a
// half-duplex one may not send out of turn, so neither gets a timer.
#include <stdlib.h>

#include "core/os/os_alloc.h"
#include "network/common/trace/trace.h"
#include "network/session/open/session_open.h"
#include "network/session/timers/timers_internal.h"

namespace {

// Why a connection may not have a timer, or null when it may.
const char *refusal(const nsctx *ctx) {
  if ((ctx->nsctxlcl[1] & NSLCL_RAW) != 0) return "raw";
  if ((ctx->nsctxgbl[1] & NSGBL_HDX) != 0) return "half duplex";
  return nullptr;
}

// Frees the connection's timer record and, when the timer service still
// runs, its timer: 0, or -1 when the timer could not be cancelled.
int drop_timer(nsctx *ctx) {
  nstimer *tm = static_cast<nstimer *>(ctx->nsctxtim);
  ltmctx *ltc = nstimltm(ctx);
  if (ltc != nullptr && tm->timer_nstimer != nullptr && ltmftm(ltc, tm->timer_nstimer) != 0)
    return -1;
  free(tm);
  ctx->nsctxtim = nullptr;
  return 0;
}

}  // namespace

extern "C" {

int nstimstart(nsgbu *gbu, nsctx *ctx) {
  if (gbu == nullptr || ctx == nullptr || !nstimena(gbu)) return -1;
  const char *why = refusal(ctx);
  if (why != nullptr) {
    nsptrc(ctx, NSFN_TIMSTART, NLDT_LEVEL_ADMIN,
           "refusing to turn on DCD because connection is %s\n", why);
    return -1;
  }
  ltmctx *ltc = nstimltm(ctx);
  if (ltc == nullptr) return -1;
  // A connection that already has a timer (a pooled transport taken up
  // again) starts a new period.
  if (ctx->nsctxtim != nullptr) return nstimset(gbu, ctx);
  nstimer *tm = static_cast<nstimer *>(slalloc(sizeof(nstimer)));
  if (tm == nullptr) {
    nsptrc(ctx, NSFN_TIMSTART, NLDT_LEVEL_ERR, "failed to create new timer\n");
    return -1;
  }
  *tm = nstimer{};
  if (ltmngid(ltc, &tm->gid_nstimer) != 0) {
    nsptrc(ctx, NSFN_TIMSTART, NLDT_LEVEL_ERR, "failed to determine next group ID\n");
    free(tm);
    return -1;
  }
  if (ltmntm(ltc, nstimexp, ctx, tm->gid_nstimer, &tm->timer_nstimer) != 0) {
    nsptrc(ctx, NSFN_TIMSTART, NLDT_LEVEL_ERR, "failed to create new timer\n");
    free(tm);
    return -1;
  }
  ctx->nsctxtim = tm;
  char date[NSTIM_DATE_SIZE];
  nstimdate(nstimgd(ctx), date, sizeof date);
  nsptrc(ctx, NSFN_TIMSTART, NLDT_LEVEL_ADMIN, "starting timer at %s\n", date);
  if (nstimset(gbu, ctx) != 0) {
    nsptrc(ctx, NSFN_TIMSTART, NLDT_LEVEL_ERR, "unable to arm timer for the first time\n");
    drop_timer(ctx);
    return -1;
  }
  return 0;
}

int nstimset(nsgbu *, nsctx *ctx) {
  if (ctx == nullptr || ctx->nsctxtim == nullptr) return -1;
  nstimer *tm = static_cast<nstimer *>(ctx->nsctxtim);
  ltmctx *ltc = nstimltm(ctx);
  const uint32_t period = static_cast<uint32_t>(ctx->nsctxexp) * NSTIM_CS_PER_MINUTE;
  if (ltc == nullptr || ltmstm(ltc, tm->timer_nstimer, period) != 0) {
    nsptrc(ctx, NSFN_TIMSET, NLDT_LEVEL_ERR, "couldn't rearm timer\n");
    nsptrc(ctx, NSFN_TIMSET, NLDT_LEVEL_ERR, "can no longer detect dead connections!\n");
    return -1;
  }
  return 0;
}

int nstimclear(nsgbu *, nsctx *ctx) {
  if (ctx == nullptr || ctx->nsctxtim == nullptr) return 0;
  if (drop_timer(ctx) != 0) {
    nsptrc(ctx, NSFN_TIMCLEAR, NLDT_LEVEL_ERR, "unable to disarm timer\n");
    return -1;
  }
  return 0;
}

int nstimarmed(nsgbu *, nsctx *ctx) {
  if (ctx == nullptr) return 0;
  nstimer *tm = static_cast<nstimer *>(ctx->nsctxtim);
  ltmctx *ltc = nstimltm(ctx);
  if (tm == nullptr || ltc == nullptr) {
    nsptrc(ctx, NSFN_TIMARMED, NLDT_LEVEL_DEV, "no timer allocated\n");
    return 0;
  }
  int32_t left = 0;
  if (ltmtxp(ltc, tm->timer_nstimer, &left) == 0 && left > 0) {
    nsptrc(ctx, NSFN_TIMARMED, NLDT_LEVEL_DEV, "timer is armed, with value %d\n", left);
    return 1;
  }
  nsptrc(ctx, NSFN_TIMARMED, NLDT_LEVEL_DEV, "timer is not armed\n");
  return 0;
}

int nstimsbf_SetBrokeFunction(nsgbu *gbu, nscxd *cxd, nstimerf callback, void *arg) {
  if (gbu == nullptr || cxd == nullptr) return -1;
  cxd->timerf_nscxd = callback;
  cxd->timerarg_nscxd = arg;
  return 0;
}

}  // extern "C"
