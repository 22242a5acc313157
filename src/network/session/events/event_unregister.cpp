// Withdrawing a connection from event registration, and silencing or
// re-enabling single events of a registered connection.
#include "network/session/control/session_control.h"
#include "network/session/events/events_internal.h"
#include "network/session/packets/packets.h"

extern "C" {

int nsevunreg(nsgbu *gbu, nscxd *cxd) {
  nsctx *ctx = nsevctx(cxd);
  if (ctx == nullptr || ctx->nsctxntx == nullptr) return -1;
  if (ctx->nsctxevt[NSEVT_REGISTERED] == 0) return 0;
  const bool good = gbu != nullptr && gbu->nsgbumgc == NS_MAGIC;
  if (good && gbu->nsgbunpr != 0) {
    nsres ignored{};
    nsevwait(gbu, nullptr, nullptr, 1, &ignored);
    if (ctx->nsctxevt[NSEVT_REGISTERED] == 0) return 0;
  }
  // Refused while a receive is in progress on the connection (re-entry
  // from a signal handler). That the last receive had to read the
  // transport is no reason: every established connection has done so.
  if ((ctx->nsctxflg & NSCTX_OPEN_DONE) != 0 && (ctx->nsctxflg & NSCTX_RECV_WAITING) != 0)
    return nserrbc(ctx, NSOP_EVUNREG, NSE_BADSTATE, NSE_BUSY);
  nsptrc(ctx, NSEVFN_UNREG, 6, "unregistering events 0x%x\n", ctx->nsctxevt[NSEVT_REGISTERED]);
  if (good) {
    uint8_t *busy = nsgbubusy(gbu);
    if (nsbusytry(busy) != 0) {
      nsgblsub(gbu, ctx);
      nsevbookdone(gbu);
      nsbusyrel(busy);
    }
  }
  nsntx *ntx = ctx->nsctxntx;
  const bool mplx = nsevmplx(ctx);
  // The transport's busy byte guards its registration count and call
  // context against a signal handler entering meanwhile.
  const int locked = nsevntxlock(ntx);
  if (mplx && ntx->reg_call_nsntx == ctx) ntx->reg_call_nsntx = nullptr;
  if (ctx->nsctxevn != NSEVN_NONE && ntx->nsntxrev > 0) --ntx->nsntxrev;
  ntx->nsntxcnt = ntx->nsntxrev;
  ntvec *vec = ntx->ntvec_nsntx;
  ntcxd *tcxd = &ntx->ntcxd_nsntx;
  const bool open = vec != nullptr && tcxd->ntcxdctx != nullptr;
  if (ntx->nsntxrev == 0 && ntx->connection_slot_nsntx != nullptr &&
      ctx->nsctxrdm == NSEV_RDM_REGISTERED) {
    if (open) ntctlc(vec, tcxd, NTOPT_NOBLOCK);
    ctx->nsctxrdm = 0;
  }
  ctx->nsctxevt[NSEVT_REGISTERED] = ctx->nsctxevt[NSEVT_ARMED] = 0;
  ctx->nsctxevt[NSEVT_POSTED] = ctx->nsctxevt[NSEVT_ENABLED] = 0;
  cxd->nscxdsel = 0;
  if (ctx->nsctxevn == NSEVN_SIGNAL && ntx->connection_slot_nsntx != nullptr && open) {
    const bool last = !mplx || ntx->session_hash_table_nsntx == nullptr ||
                      nlhthsize(ntx->session_hash_table_nsntx) <= 1;
    if (last && vec->ntvecsigf != nullptr) vec->ntvecsigf(tcxd, 0, ctx->nsctxsga);
  }
  ctx->nsctxsgt = 0;
  ctx->nsctxevn = NSEVN_NONE;
  if (locked) nsbusyrel(&ntx->snsbit_nsntx);
  return 0;
}

int nsevmute(nscxd *cxd, int32_t events, int mute) {
  nsctx *ctx = nsevctx(cxd);
  if (ctx == nullptr) return cxd != nullptr ? nserrbd(cxd, NSOP_EVMUTE, NSE_BADSTATE, NSE_NOREG) : -1;
  const uint8_t registered = ctx->nsctxevt[NSEVT_REGISTERED];
  if (registered == 0 || (registered & NSEV_REG_FAILED) != 0)
    return nserrbc(ctx, NSOP_EVMUTE, NSE_BADSTATE, NSE_NOREG);
  const uint8_t e = events != 0 ? static_cast<uint8_t>(events) : registered;
  if ((e & NSEV_ATTENTION) != 0) return nserrbc(ctx, NSOP_EVMUTE, NSE_BADSTATE, NSE_INVALID);
  if ((ctx->nsctxflg & NSCTX_TYPE4) == 0) {
    // Only an event that has occurred can be silenced, and only a
    // registered one enabled again.
    const uint8_t need = mute != 0 ? ctx->nsctxevt[NSEVT_POSTED] : registered;
    if ((e & need) != e) return nserrbc(ctx, NSOP_EVMUTE, NSE_BADSTATE, NSE_CHANGED);
  }
  if (mute != 0) ctx->nsctxevt[NSEVT_ENABLED] &= static_cast<uint8_t>(~e);
  else ctx->nsctxevt[NSEVT_ENABLED] |= e;
  nsptrc(ctx, NSEVFN_MUTE, 6, "%s events 0x%x, enabled now 0x%x\n", mute != 0 ? "muted" : "enabled",
         e, ctx->nsctxevt[NSEVT_ENABLED]);
  return 0;
}

}  // extern "C"
