// Which events a connection may be registered for: refusals for
// connections that cannot take part, the defaults for a request of 0, and
// the requests that the connection's kind or options narrow.
#include <sched.h>

#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/events/events_internal.h"

namespace {

int refuse(nsctx *ctx, int32_t error, int32_t secondary) {
  return nserrbc(ctx, NSOP_EVREG, error, secondary);
}

bool parent_takes_calls(const nscxd *cxd) {
  const nscxd *parent = static_cast<const nscxd *>(cxd->nscxdptr[NSCXD_FROM]);
  const nsctx *pctx = nsevctx(parent);
  return pctx != nullptr && (pctx->nsctxevt[NSEVT_REGISTERED] & NSEV_INCOMING_CALL) != 0;
}

}  // namespace

extern "C" {

int nsevntxlock(nsntx *ntx) {
  // Nothing here runs in threads: a byte that stays taken belongs to the
  // code a signal handler interrupted, which cannot go on until the
  // handler returns. Give up after a while rather than spin for ever.
  for (int i = 0; i < 1000; ++i) {
    if (nsbusytry(&ntx->snsbit_nsntx) != 0) return 1;
    sched_yield();
  }
  return 0;
}

void nsevbookdone(nsgbu *gbu) {
  // Removing a registration rescans the lowest and highest registered slot
  // and marks the bookkeeping as being recomputed; once the removal is
  // done it is consistent again and later check-ins and waits may go on.
  if (gbu != nullptr) gbu->nsgbuinc = 0;
}

int nsevbuffered(nscxd *cxd, nsctx *ctx) {
  if ((ctx->nsctxlcl[1] & NSEVL_DIRECT) != 0) return 0;
  // Unsent bytes go out first: the peer may be waiting for them before it
  // answers.
  int flags = NSDF_FLUSH;
  if (ctx->nsctxstate == 104 && (ctx->nsctxlcl[1] & NSEVL_CORVANE) == 0)
    flags = NSDF_PTR | 0x08;  // "ptr" and "force": hand the right to send over
  if (ctx->nsctxsb != nullptr) {
    size_t none = 0;
    uint8_t what = NSWH_DATA;
    nsdo(cxd, NSDO_SEND, nullptr, &none, &what, flags, NSDM_STATE | NSDM_RANK);
  }
  return nsmore2recv(cxd, 1);
}

int nsevvet(nsgbu *gbu, nscxd *cxd, nsctx *ctx) {
  const uint16_t local = ctx->nsctxlcl[1];
  const uint8_t asked = cxd->nscxdevt;
  uint8_t r = asked;
  if (ctx->nsctxevt[NSEVT_REGISTERED] != 0) return refuse(ctx, NSE_BADSTATE, NSE_REGISTERED);
  if ((local & NSEVL_NOBLOCK) != 0) return refuse(ctx, NSE_BADSTATE, NSE_UNSUPPORTED);
  if ((local & NSEVL_DIRECT) != 0 && (local & NSEVL_NOPORTREQ) == 0)
    return refuse(ctx, NSE_BADSTATE, NSE_OPERATION);

  const bool listener = (ctx->nsctxflg & NSCTX_LISTENER) != 0;
  if ((ctx->nsctxflg & NSCTX_TYPE4) == 0) {
    if (listener) {
      r = r == 0 ? static_cast<uint8_t>(NSEV_INCOMING_CALL) : static_cast<uint8_t>(r & 0xc9);
    } else if (r == 0) {
      r = NSEV_INCOMING_SEND;
    } else if (!nsevmplx(ctx)) {
      r &= static_cast<uint8_t>(~NSEV_INCOMING_CALL);
    }
  }
  if ((r & NSEV_CALL_COMPLETE) != 0) {
    r &= 0xe8;
    if (cxd->nscxdwrd == 0) r &= static_cast<uint8_t>(~NSEV_CALL_COMPLETE);
  } else if ((r & NSEV_ATTENTION) != 0) {
    r &= 0xcc;
  }
  nsntx *ntx = ctx->nsctxntx;
  if (nsevmplx(ctx) && (r & NSEV_INCOMING_CALL) != 0) {
    if ((ntx != nullptr && ntx->reg_call_nsntx != nullptr) ||
        (!listener && parent_takes_calls(cxd)))
      r &= static_cast<uint8_t>(~NSEV_INCOMING_CALL);
  }

  if (asked != 0 && r != asked) return refuse(ctx, NSE_INVALID, NSE_CHANGED);
  if (r == NSEV_ATTENTION &&
      (gbu->nsgbuevf == nullptr || (ctx->nsctxgbl[1] & NSEVG_RECVATTN) == 0))
    return refuse(ctx, NSE_INVALID, NSE_RECVATTN);
  if ((r & NSEV_READY_SEND) != 0) {
    if ((local & NSEVL_NOPORTREQ) == 0) return refuse(ctx, NSE_INVALID, NSE_OPERATION);
    if ((ctx->nsctxnti.nsntiser[0] & 0x0200) == 0 && (ctx->nsctxnti.nsnticha & NTCHA_TEST) == 0)
      return refuse(ctx, NSE_INVALID, NSE_UNSUPPORTED);
  }
  if (r == 0) return refuse(ctx, NSE_INVALID, NSE_CHANGED);

  if (nsevmplx(ctx) && (r & NSEV_INCOMING_CALL) != 0 && ntx != nullptr) {
    const int locked = nsevntxlock(ntx);
    ntx->reg_call_nsntx = ctx;
    if (locked) nsbusyrel(&ntx->snsbit_nsntx);
  }
  cxd->nscxdevt = r;
  return 0;
}

}  // extern "C"
