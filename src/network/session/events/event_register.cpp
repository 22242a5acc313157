// Registering connections for events. The first pass vets each connection,
// records its events and posts what is already there (buffered data, a
// deferred step that has finished); then the way the connection learns of
// events is chosen: polled through the transport's readiness test, or
// driven by the signal the transport raises when the handle has an event
// callback. The second pass prepares the transports, with the signal held
// so that its handler does not run while the handlers are installed.
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/events/events_internal.h"
#include "network/session/packets/packets.h"
#include "network/session/signals/session_signals.h"

namespace {

// Signal numbers the transport reported at open: data first, urgent second.
int32_t transport_signal(const nsctx *ctx, int32_t kind) {
  int32_t sig[2] = {0, 0};
  memcpy(sig, ctx->nsctxnti.nsntisig,
         sizeof sig < sizeof ctx->nsctxnti.nsntisig ? sizeof sig : sizeof ctx->nsctxnti.nsntisig);
  return kind == NSEVS_URGENT ? sig[1] : sig[0];
}

// Picks polled or signal-driven notification: 0, or -1 (12534).
int choose_mode(nsgbu *gbu, nsctx *ctx, uint8_t events) {
  const uint16_t cha = ctx->nsctxnti.nsnticha;
  int32_t mode = NSEVN_NONE;
  if (gbu->nsgbuevf == nullptr) {
    if ((cha & NTCHA_TEST) != 0) mode = NSEVN_POLLED;
  } else if (events == NSEV_ATTENTION) {
    if ((cha & NTCHA_SIGURG) != 0) {
      mode = NSEVN_SIGNAL;
      ctx->nsctxsgt = NSEVS_URGENT;
      ctx->nsctxsga = 0;
    }
  } else if ((cha & NTCHA_SIGIO) != 0) {
    mode = NSEVN_SIGNAL;
    ctx->nsctxsgt = NSEVS_DATA;
    ctx->nsctxsga = 1;
  }
  if (mode == NSEVN_NONE) return nserrbc(ctx, NSOP_EVREG, NSE_UNSUPPORTED, 0);
  if (mode == NSEVN_SIGNAL) ctx->nsctxsgv = transport_signal(ctx, ctx->nsctxsgt);
  ctx->nsctxevn = mode;
  nsntx *ntx = ctx->nsctxntx;
  if (ntx != nullptr) ntx->nsntxcnt = ++ntx->nsntxrev;
  return 0;
}

void first_pass(nsgbu *gbu, nscxd *cxd, nsctx *ctx, const nsevd *desc) {
  cxd->nscxdsel = 0;
  if (ctx->nsctxres == nullptr) ctx->nsctxres = &cxd->nscxdres;
  ctx->nsctxres->nsresns = 0;
  ctx->nsctxres->nsresns2 = 0;
  memset(&ctx->nsctxevr, 0, sizeof ctx->nsctxevr);
  if (gbu->nsgbuntn >= gbu->nsgbunor) {
    nserrbc(ctx, NSOP_EVREG, NSE_NOSLOT, 0);
    return;
  }
  if (desc->nsevdfun != nullptr) {
    nserrbc(ctx, NSOP_EVREG, NSE_UNSUPPORTED, 0);
    return;
  }
  if (nsevvet(gbu, cxd, ctx) != 0) return;
  const uint8_t e = cxd->nscxdevt;
  ctx->nsctxevt[NSEVT_REGISTERED] = ctx->nsctxevt[NSEVT_ENABLED] = e;
  ctx->nsctxevt[NSEVT_POSTED] = 0;
  ctx->nsctxevt[NSEVT_ARMED] = e == NSEV_ATTENTION ? 0 : e;
  if ((e & NSEV_INCOMING_SEND) != 0 && nsevbuffered(cxd, ctx)) {
    nsptrc(ctx, NSEVFN_REG, 6, "NSVDATA already available\n");
    ctx->nsctxevt[NSEVT_POSTED] |= NSEV_INCOMING_SEND;
  }
  if ((e & NSEV_CALL_COMPLETE) != 0) {
    if ((ctx->nsctxflg & NSCTX_DATA_XFER) != 0) {
      // The deferred step already finished: its last stage reports it.
      ctx->nsctxevt[NSEVT_POSTED] |= NSEV_CALL_COMPLETE;
      cxd->nscxdwrd = 7;
    } else if ((ctx->nsctxflg & NSCTX_STAGED) != 0) {
      ctx->nsctxevt[NSEVT_POSTED] |= NSEV_CALL_COMPLETE;
    }
  }
  choose_mode(gbu, ctx, e);
}

// Prepares the transport of an accepted connection: 0 or -1.
int second_pass(nsgbu *gbu, nsctx *ctx) {
  if (gbu->nsgbuntw != 0 || gbu->nsgbuntc != 0)
    return nserrbc(ctx, NSOP_EVREG, NSE_BADSTATE, NSE_EVENT_WAIT);
  ctx->nsctxapf = gbu->nsgbuevf;
  ctx->nsctxapa = gbu->nsgbueva;
  nsntx *ntx = ctx->nsctxntx;
  if (ntx == nullptr || ntx->ntvec_nsntx == nullptr || ntx->ntcxd_nsntx.ntcxdctx == nullptr)
    return nserrbc(ctx, NSOP_EVREG, NSE_EVENT_NOTIFY, NSE_TRANSPORT);
  ntvec *vec = ntx->ntvec_nsntx;
  ntcxd *tcxd = &ntx->ntcxd_nsntx;
  if ((ctx->nsctxevt[NSEVT_REGISTERED] & NSEV_READY_SEND) != 0 &&
      (ctx->nsctxnti.nsntiser[0] & NTOPT_NOBLOCK) != 0 && ctx->nsctxrdm == 0) {
    if (ntctls(vec, tcxd, NTOPT_NOBLOCK) != 0) {
      nserrbnt(ctx->nsctxres, &ntx->ntres_nsntx, &ctx->nsctxgbd);
      return nserrbc(ctx, NSOP_EVREG, NSE_EVENT_NOTIFY, NSE_TRANSPORT);
    }
    ctx->nsctxrdm = NSEV_RDM_REGISTERED;
  }
  if (ctx->nsctxevn != NSEVN_SIGNAL) return 0;
  int handle = -1;
  if (vec->ntvecexpf == nullptr || vec->ntvecexpf(tcxd, &handle) != 0)
    return nserrbc(ctx, NSOP_EVREG, NSE_EVENT_NOTIFY, NSE_TRANSPORT);
  ctx->nsctxhdl = handle;
  if (nssgset(ctx->nsctxsgt, ctx->nsctxsgv) != 0)
    return nserrbc(ctx, NSOP_EVREG, NSE_EVENT_NOTIFY, NSE_HANDLER);
  if (vec->ntvecsigf == nullptr || vec->ntvecsigf(tcxd, 1, ctx->nsctxsga) != 0)
    return nserrbc(ctx, NSOP_EVREG, NSE_EVENT_NOTIFY, NSE_TRANSPORT);
  return 0;
}

// A connection whose registration failed keeps the failure posted (0x80)
// for the next wait; unless it was registered already, it loses what the
// first pass recorded.
void mark_failed(nsctx *ctx) {
  ctx->nsctxevr = *ctx->nsctxres;
  const bool twice = ctx->nsctxevr.nsresns == NSE_BADSTATE && ctx->nsctxevr.nsresns2 == NSE_REGISTERED;
  if (twice) {
    ctx->nsctxevt[NSEVT_POSTED] |= NSEV_REG_FAILED;
    return;
  }
  nsntx *ntx = ctx->nsctxntx;
  if (ctx->nsctxevn != NSEVN_NONE && ntx != nullptr && ntx->nsntxrev > 0)
    ntx->nsntxcnt = --ntx->nsntxrev;
  if (ctx->nsctxrdm == NSEV_RDM_REGISTERED && ntx != nullptr && ntx->ntvec_nsntx != nullptr) {
    ntctlc(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, NTOPT_NOBLOCK);
    ctx->nsctxrdm = 0;
  }
  ctx->nsctxevn = NSEVN_NONE;
  ctx->nsctxsgt = 0;
  ctx->nsctxevt[NSEVT_REGISTERED] = ctx->nsctxevt[NSEVT_ARMED] = 0;
  ctx->nsctxevt[NSEVT_ENABLED] = 0;
  ctx->nsctxevt[NSEVT_POSTED] = NSEV_REG_FAILED;
}

bool failed(const nsctx *ctx) { return ctx->nsctxres->nsresns != 0; }

}  // namespace

extern "C" {

void nsevsig(nsgbu *gbu, nsevf callback, void *arg) {
  if (gbu == nullptr || gbu->nsgbumgc != NS_MAGIC) return;
  if ((gbu->nsgbuflg & NSGBU_EVENTS_INIT) != 0) return;
  gbu->nsgbuflg |= NSGBU_EVENTS_INIT;
  gbu->nsgbuevf = callback;
  gbu->nsgbueva = arg;
  nssgicb(gbu);
  nttrc(gbu->nsgbunpd, NSEVFN_SIG, 6, "event signalling initialised, callback %s\n",
        callback != nullptr ? "installed" : "none");
}

int nsevreg(nsgbu *gbu, nscxd **cxds, int32_t count, nsevd *desc, nsres *err) {
  nsres scratch{};
  if (err == nullptr) err = &scratch;
  if (gbu == nullptr || gbu->nsgbumgc != NS_MAGIC)
    return nserrbr(err, NSOP_EVREG, NSE_BADGLOBAL, 0, nullptr);
  nsgbd gbd{};
  gbd.nsgbdgbh = gbu;
  gbd.nsgbdnpd = gbu->nsgbunpd;
  gbd.nsgbdepe = gbu->nsgbunpd != nullptr ? gbu->nsgbunpd->nlsgdnpe : nullptr;
  nsevd none{};
  if (desc == nullptr) desc = &none;
  if (desc->nsevdtim != 0) gbu->nsgbutim = desc->nsevdtim;
  if (gbu->nsgbunpr != 0) {
    nsres ignored{};
    nsevwait(gbu, nullptr, nullptr, 1, &ignored);
  }
  desc->nsevdnrg = 0;
  uint8_t *busy = nsgbubusy(gbu);
  if (nsbusytry(busy) == 0) return nserrbr(err, NSOP_EVREG, NSE_BUSY, 0, &gbd);
  nttrc(gbu->nsgbunpd, NSEVFN_REG, 6, "registering %d connection(s)\n", count);

  nsctx *signalled = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    nscxd *cxd = cxds != nullptr ? cxds[i] : nullptr;
    nsctx *ctx = nsevctx(cxd);
    if (ctx == nullptr) {
      if (cxd != nullptr) nserrbd(cxd, NSOP_EVREG, NSE_INVALID, 0);
      continue;
    }
    first_pass(gbu, cxd, ctx, desc);
    if (!failed(ctx) && ctx->nsctxevn == NSEVN_SIGNAL) signalled = ctx;
  }
  const int32_t held_type = signalled != nullptr ? signalled->nsctxsgt : 0;
  const int32_t held_sig = signalled != nullptr ? signalled->nsctxsgv : 0;
  const bool held = signalled != nullptr && nssghld(held_type, held_sig) == 0;

  for (int32_t i = 0; i < count; ++i) {
    nscxd *cxd = cxds != nullptr ? cxds[i] : nullptr;
    nsctx *ctx = nsevctx(cxd);
    if (ctx == nullptr) continue;
    if (!failed(ctx)) second_pass(gbu, ctx);
    if (!failed(ctx)) {
      ++desc->nsevdnrg;
      if (ctx->nsctxevt[NSEVT_POSTED] != 0) ctx->nsctxevt[NSEVT_ARMED] = 0;
      nsevtrc(ctx, "NS", ctx->nsctxevt[NSEVT_REGISTERED]);
    } else {
      mark_failed(ctx);
      nsptrc(ctx, NSEVFN_REG, 2, "registration failed: %d/%d\n", ctx->nsctxevr.nsresns,
             ctx->nsctxevr.nsresns2);
    }
    const bool twice = ctx->nsctxevr.nsresns == NSE_BADSTATE &&
                       ctx->nsctxevr.nsresns2 == NSE_REGISTERED;
    if (!twice) {
      nsgbladd(gbu, ctx);
      ctx->nsctxevt[NSEVT_ENABLED] |= NSEV_ALWAYS;
    }
  }

  if (held) nssgrls(held_type, held_sig);
  nsevsig(gbu, nullptr, nullptr);
  nsbusyrel(busy);
  return 0;
}

int nsevrgs(nsgbu *gbu, nscxd *cxd) {
  nsevd desc{};
  nsres res{};
  nscxd *one[1] = {cxd};
  nsctx *ctx = nsevctx(cxd);
  if (nsevreg(gbu, one, 1, &desc, &res) != 0) {
    if (ctx != nullptr) *ctx->nsctxres = res;
    else if (cxd != nullptr) cxd->nscxdres = res;
    return -1;
  }
  if (desc.nsevdnrg == 1) return 0;
  if (ctx == nullptr) return -1;
  // Take the failure back off the handle now: the caller learns it from
  // the result instead of the next wait.
  const nsres why = ctx->nsctxevr;
  nsres ignored{};
  nsevwait(gbu, nullptr, nullptr, 1, &ignored);
  *ctx->nsctxres = why;
  return -1;
}

}  // extern "C"
