// The data engine's side of a disconnect: pending data goes out, then a
// DATA with end of data (and, with confirmation, the wait for the peer's
// answer); the buffers are freed when that went through.
#include "network/common/trace/trace.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine_internal.h"
#include "network/session/events/session_events.h"
#include "network/session/global/session_internal.h"
#include "network/session/packets/packets.h"

extern "C" int nsdo_disc(nscxd *cxd, nsctx *ctx, int op, int flags) {
  // Event registration ends with the connection; leaving it also takes
  // the connection out of the handle's count of registrations.
  nsevunreg(nsgbdgbu(&ctx->nsctxgbd), cxd);
  ctx->nsctxevt[0] = ctx->nsctxevt[1] = ctx->nsctxevt[2] = ctx->nsctxevt[3] = 0;
  if (ctx->nsctxrdm != 0 && (ctx->nsctxlcl[1] & NSDL_ASYNC) != 0) nsnoblock(ctx, 0);
  const int32_t s = ctx->nsctxstate;
  if (s == NSDS_CLOSED || s == NSDS_EOD) {
    if ((flags & NSDF_CONFIRM) != 0) return nserrbc(ctx, op, NSE_NOHANDSHAKE, NSE_NOTREADY);
    nsbfrc(ctx);
    return 0;
  }
  if ((ctx->nsctxflg & NSCTX_LISTENER) != 0 || (ctx->nsctxlcl[1] & NSDL_RAW) != 0 ||
      (flags & NSDF_ABORT) != 0 || op == NSDO_ABORT || ctx->nsctxsb == nullptr ||
      s == NSDS_BROKEN || s == NSDS_DISCONNECTED || s == NSDS_CREATED || s == NSDS_PENDING) {
    nsbfrc(ctx);
    if (s != NSDS_BROKEN) ctx->nsctxstate = NSDS_DISCONNECTED;
    return 0;
  }
  nsbfs *sb = ctx->nsctxsb;
  const int had_data = sb->nsbfsptn > sb->nsbfspti;
  if (s != NSDS_HANDSHAKE && had_data) {
    size_t none = 0;
    uint8_t w = NSWH_DATA;
    if (nsdo_send(cxd, ctx, NSDO_SEND, nullptr, &none, &w, 0, 0) != 0) return -1;
  }
  const int confirm = (flags & NSDF_CONFIRM) != 0 || (ctx->nsctxnti.nsnticha & NSDC_CNFMRLS) != 0;
  int rc = 0;
  if (s != NSDS_HANDSHAKE || had_data) {
    ctx->nsctxstate = confirm ? NSDS_DISCCONF : NSDS_DISCONNECTED;
    // nsdofls adds end of data by state; in state 10 also the request for
    // an immediate confirmation, which it then waits for.
    const int32_t keep = ctx->nsctxtar;
    ctx->nsctxtar = 0;
    rc = nsdofls(sb, ctx, 0);
    ctx->nsctxtar = keep;
  } else if ((flags & NSDF_CONFIRM) != 0) {
    rc = -1;
    nserrbc(ctx, op, NSE_NOHANDSHAKE, NSE_NOTREADY);
  }
  if (rc == 0) {
    nsbfrc(ctx);
    ctx->nsctxstate = NSDS_DISCONNECTED;
    return 0;
  }
  ctx->nsctxstate = s;
  return -1;
}
