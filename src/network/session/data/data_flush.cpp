// Writing the send buffer as one DATA packet, the actions after a send,
// reading the next packet for the engine, and waiting for a state change.
#include <string.h>
#include <unistd.h>

#include "network/common/trace/trace.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine_internal.h"
#include "network/session/native/native_services.h"
#include "network/session/options/session_options.h"
#include "network/session/packets/packets.h"
#include "network/transport/framework/transport_internal.h"

namespace {

// Adapter controls passed on after flushes. Their meaning is the adapter's
// own; an adapter that gives none of them a meaning refuses, which is not a
// failure of the flush, so its answer leaves no error behind.
enum { NSDA_CTL_SENT = 4, NSDA_CTL_RTS = 5, NSDA_CTL_TURN = 6 };

void tell_adapter(nsctx *ctx, int control) {
  nsntx *ntx = ctx->nsctxntx;
  if (ntx == nullptr || ntx->ntvec_nsntx == nullptr || ntx->ntcxd_nsntx.ntcxdctx == nullptr) return;
  ntres *res = ntcxdresult(&ntx->ntcxd_nsntx);
  const ntres saved = *res;
  ntctrl ctrl;
  memset(&ctrl, 0, sizeof ctrl);
  if (ntctl(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, control, &ctrl) != 0) *res = saved;
}

// The calling side of a connection above version 308 keeps its peer told
// of the process's trace-collection items: when they changed since they
// were last sent, a CONTROL packet carries them ahead of the data. Without
// items (collection off) nothing is sent.
int send_items_if_changed(nsctx *ctx) {
  const uint32_t *items = ctx->nsctxcfp;
  if ((ctx->nsctxflg & NSCTX_INITIATOR) == 0 || ctx->nsctxvsn[0] <= 308 || items == nullptr)
    return 0;
  if (items[0] == ctx->nsctxcfi.nsctxcfi0 && items[1] == ctx->nsctxcfi.nsctxcfi1) return 0;
  return nsepcSndCFI(ctx);
}

}  // namespace

extern "C" {

// Half duplex is the global option 0x0002 in force.
int nsdo_hdx(const nsctx *ctx) { return (ctx->nsctxgbl[1] & 0x0002) != 0; }

int nsdo_consumed(const nsctx *ctx) {
  const nsbfs *rb = ctx->nsctxrb;
  return rb == nullptr || rb->nsbfsgtn >= rb->nsbfsgtc;
}

int nsdofls(nsbfs *bfs, nsctx *ctx, int d) {
  switch (ctx->nsctxstate) {
    case NSDS_DISCONNECTED: d |= NSPDAFEOF; break;
    case NSDS_DISCCONF: d |= NSPDAFEOF | NSPDAFIMM; break;
    case NSDS_WAITCONF: d |= NSPDAFRCF; break;
    case NSDS_HANDOVER: d |= NSPDAFTRN; break;
    case NSDS_MUSTCONF: d |= NSPDAFCFM; break;
    default: break;
  }
  const int nonblocking = ctx->nsctxrdm != 0;
  if (ctx->nsctxtar != 0) {
    if (--ctx->nsctxtaw <= 0) {
      ctx->nsctxtaw = ctx->nsctxtar;
      if (!nonblocking) d |= NSPDAFIMM;
    }
  }
  const int has_data = bfs->nsbfsptn > bfs->nsbfspti;
  if (!has_data && d == 0 && ctx->nsctxprb == 0) return 0;
  ctx->nsctxprb = 0;
  if ((ctx->nsctxflg & NSCTX_SEND_PROTECTED) == 0 && send_items_if_changed(ctx) != 0) return -1;
  if (nonblocking) d &= ~(NSPDAFIMM | NSPDAFRCF);
  nspdaput(bfs->nsbfsbpt, static_cast<uint16_t>(d));
  if ((ctx->nsctxflg & NSCTX_SEND_PROTECTED) == 0) {
    bfs->nsbfsdln = bfs->nsbfsptn;
    // The security services may lengthen the packet; marked so that a
    // retry after a blocked write does not protect it twice.
    if (has_data) nsnaprotect(ctx, bfs);
    ctx->nsctxflg |= NSCTX_SEND_PROTECTED;
  }
  if (nspsend(ctx, NSPTDA, bfs) != 0) return nsperr(ctx, 1);
  bfs->nsbfsptn = bfs->nsbfspti;
  bfs->nsbfsdln = 0;
  ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_SEND_PROTECTED);
  if ((d & (NSPDAFIMM | NSPDAFRCF)) != 0) {
    if (nonblocking || (ctx->nsctxflg & NSCTX_MIN_BUFFERS) != 0)
      return nserrbc(ctx, NSDO_SEND, NSE_NOHANDSHAKE, 0);
    const int32_t before = ctx->nsctxstate;
    ctx->nsctxstk[0] = before == NSDS_WAITCONF ? NSDS_MAYSEND : before;
    ctx->nsctxstate = NSDS_WAITCONF;
    nsptrc(ctx, NSDF_FN_FLS, NLDT_LEVEL_DEV, "waiting for confirmation...\n");
    if (nsdowt4(ctx, NSDS_GOTCONF, 0) != 0) return -1;
  }
  return 0;
}

int nsdoacts(nsbfs *bfs, nsctx *ctx, int f) {
  if ((f & NSDF_CONFIRM) != 0) {
    if (nsdo_hdx(ctx)) {
      ctx->nsctxstk[0] = ctx->nsctxstate;
      ctx->nsctxstate = NSDS_WAITCONF;
      return nsdofls(bfs, ctx, 0);
    }
    return nsdofls(bfs, ctx, NSPDAFIMM);
  }
  const int fdx = (ctx->nsctxnti.nsnticha & NSDC_FDX) != 0;
  if ((f & NSDF_PTR) != 0) {
    ctx->nsctxstate = NSDS_HANDOVER;
    if (nsdofls(bfs, ctx, 0) != 0) return -1;
    ctx->nsctxstate = NSDS_RECEIVING;
    if (!fdx) tell_adapter(ctx, NSDA_CTL_TURN);
    return 0;
  }
  if ((f & NSDF_RTS) == 0) {
    if (nsdofls(bfs, ctx, 0) != 0) return -1;
    if ((f & NSDF_FLUSH) != 0) tell_adapter(ctx, NSDA_CTL_SENT);
    return 0;
  }
  if (fdx) return nsdofls(bfs, ctx, NSPDAFFLT);
  tell_adapter(ctx, NSDA_CTL_RTS);
  return 0;
}

// Answers a peer that asked for an immediate confirmation.
static int confirm_now(nsctx *ctx) {
  nsbfs *sb = ctx->nsctxsb;
  if (sb == nullptr) return 0;
  uint16_t flags = NSPDAFCFM;
  if (ctx->nsctxstate == NSDS_EOD && (ctx->nsctxnti.nsnticha & NSDC_CNFMRLS) != 0) flags |= NSPDAFTRL;
  // The confirmation travels alone: pending data stays for the next flush.
  // Room for a shared transport's session identifier and the spare byte.
  uint8_t pkt[NSPDADAT + NSPSIDLEN + 1] = {};
  nsbfs one{};
  one.nsbfsbpt = pkt;
  one.nsbfsbln = sizeof pkt - 1;
  one.nsbfsdln = NSPDADAT;
  nspdaput(pkt, flags);
  if (nspsend(ctx, NSPTDA, &one) != 0) return nsperr(ctx, 1);
  if ((flags & NSPDAFTRL) == 0) return 0;
  // The peer answers a confirmation with trailer by one byte; a peer at 303
  // or below sends none and is given time instead.
  if (ctx->nsctxvsn[0] <= 303) {
    tell_adapter(ctx, NSDA_CTL_SENT);
    sleep(4);
    return 0;
  }
  nsntx *ntx = ctx->nsctxntx;
  uint8_t byte = 0;
  size_t len = 1;
  if (nsntrdn(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, &byte, &len, 1, 0) != 0 || len != 1)
    return nserrbnt(ctx->nsctxres, &ntx->ntres_nsntx, &ctx->nsctxgbd);
  return 0;
}

// A confirmation with trailer: one byte back to the peer, then the adapter
// is told as after a flush.
static int send_trailer(nsctx *ctx) {
  nsntx *ntx = ctx->nsctxntx;
  const uint8_t byte = 0;
  size_t len = 1;
  if (nsntwrn(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, &byte, &len, 1) != 0 || len != 1) {
    nserrbnt(ctx->nsctxres, &ntx->ntres_nsntx, &ctx->nsctxgbd);
    return -1;
  }
  tell_adapter(ctx, NSDA_CTL_SENT);
  return 0;
}

// Puts back the leftover byte that a data marker's byte overwrote after a
// receive in place, before the leftover is read.
static void restore_clobbered(nsctx *ctx) {
  if (ctx->nsctxclb[0] == 0) return;
  ctx->nsctxclb[0] = 0;
  const nsntx *ntx = ctx->nsctxntx;
  nsbfs *trb = ntx != nullptr ? ntx->receive_buffer_nsntx : nullptr;
  if (trb == nullptr || trb->nsbfsopt == nullptr || trb->nsbfsoln <= NSPDADAT) return;
  trb->nsbfsopt[NSPDADAT] = ctx->nsctxclb[1];
  nsptrc(ctx, NSDF_FN_RDR, NLDT_LEVEL_DEV, "restored byte overwritten by a marker\n");
}

int nsrdr(nsctx *ctx, nsbfs *bfs) {
  if (ctx->nsctxmrk[2] != 0) {
    ctx->nsctxmrk[2] = 0;
    nsptrc(ctx, NSDF_FN_RDR, NLDT_LEVEL_DEV, "using leftover NSPTMK\n");
    return NSRDR_MARKER;
  }
  restore_clobbered(ctx);
  uint8_t type = 0;
  // A blocking connection with a receive time-out gives up on a peer that
  // sends nothing for that long (a stopped server keeps its socket open, so
  // nothing else would ever end the wait); it fails with "timed out".
  const bool limited = ctx->nsctxrto > 0 && (ctx->nsctxlcl[1] & NSOPT_NOBLOCK) == 0;
  if ((limited ? nsprcvt(ctx, &type, bfs, ctx->nsctxrto) : nsprecv(ctx, &type, bfs)) != 0) {
    nsperr(ctx, 0);
    return NSRDR_ERROR;
  }
  const uint16_t version = ctx->nsctxvsn[0];
  switch (type) {
    case NSPTDA: {
      if (bfs->nsbfsdln < NSPDADAT) {
        ctx->nsctxstate = NSDS_BROKEN;
        nserrbc(ctx, NSDO_RECV, NSE_PROTOCOL, 0);
        return NSRDR_ERROR;
      }
      uint16_t f = nspdaget(bfs->nsbfsbpt);
      const int32_t before = ctx->nsctxstate;
      if ((f & NSPDAFMOR) != 0) ctx->nsctxflg |= NSCTX_PEER_MORE;
      else ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_PEER_MORE);
      if ((f & NSPDAFTRN) != 0) {
        if (!nsdo_hdx(ctx)) {
          ctx->nsctxstate = NSDS_BROKEN;
          nserrbc(ctx, NSDO_RECV, NSE_PROTOCOL, NSE_WHAT);
          return NSRDR_ERROR;
        }
        ctx->nsctxstate = NSDS_TOSEND;
      }
      if ((f & NSPDAFRCF) != 0) ctx->nsctxstate = NSDS_ASKED;
      if ((f & NSPDAFCFM) != 0) {
        if (ctx->nsctxstate != NSDS_WAITCONF) {
          nsptrc(ctx, NSDF_FN_RDR, NLDT_LEVEL_ERR, "unexpected confirmation\n");
          ctx->nsctxstate = NSDS_BROKEN;
          nserrbc(ctx, NSDO_RECV, NSE_PROTOCOL, 0);
          return NSRDR_ERROR;
        }
        ctx->nsctxstate = NSDS_GOTCONF;
        if ((f & NSPDAFTRL) != 0 && send_trailer(ctx) != 0) return NSRDR_ERROR;
      }
      if ((f & NSPDAFEOF) != 0) {
        if (!nsdo_hdx(ctx) && ctx->nsctxsb != nullptr)
          ctx->nsctxsb->nsbfsptn = ctx->nsctxsb->nsbfspti;
        ctx->nsctxstate = NSDS_EOD;
      }
      if ((f & NSPDAFIMM) != 0 && confirm_now(ctx) != 0) return NSRDR_ERROR;
      bfs->nsbfsgtn = NSPDADAT;
      bfs->nsbfsgtc = bfs->nsbfsdln;
      if (bfs->nsbfsgtc == NSPDADAT && ctx->nsctxstate == before) return NSRDR_NOTHING;
      return NSRDR_DATA;
    }
    case NSPTCLS:
      ctx->nsctxstate = NSDS_BROKEN;
      nserrbc(ctx, NSDO_RECV, NSE_EOF, 0);
      return NSRDR_ERROR;
    case NSPTMK: {
      uint8_t mtype = 0, byte = 0;
      if (nspmkprs(bfs->nsbfsbpt, bfs->nsbfsdln, version, &mtype, &byte) != 0) {
        ctx->nsctxstate = NSDS_BROKEN;
        nserrbc(ctx, NSDO_RECV, NSE_PROTOCOL, 0);
        return NSRDR_ERROR;
      }
      bfs->nsbfsgtn = bfs->nsbfsgtc = NSPDADAT;
      if (mtype == NSPMKATN) {
        ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_ATTN_IN_RECV);
        if (ctx->nsctxstate == NSDS_URGENT) ctx->nsctxstate = NSDS_ATTN;
        return NSRDR_ATTN;
      }
      ctx->nsctxmrk[0] = mtype == NSPMKDT1;
      ctx->nsctxmrk[1] = mtype == NSPMKDT1 ? byte : 0;
      return NSRDR_MARKER;
    }
    case NSPTCNL:
      bfs->nsbfsgtn = bfs->nsbfsgtc = NSPDADAT;
      return NSRDR_NOTHING;
    case NSPTCN:
      bfs->nsbfsgtn = bfs->nsbfsgtc = NSPDADAT;
      return NSRDR_CONNECT;
    default:
      nsptrc(ctx, NSDF_FN_RDR, NLDT_LEVEL_ERR, "got [type=%d] packet!\n", type);
      bfs->nsbfsgtn = bfs->nsbfsgtc = NSPDADAT;
      ctx->nsctxstate = NSDS_BROKEN;
      nserrbc(ctx, NSDO_RECV, NSE_PROTOCOL, 0);
      return NSRDR_ERROR;
  }
}

int nsdowt4(nsctx *ctx, int wanted, int keep_reading) {
  nsbfs *rb = ctx->nsctxrb;
  if (rb == nullptr) return nserrbc(ctx, NSDO_RECV, NSE_BADSTATE, NSE_WHAT);
  const int32_t from = ctx->nsctxstate;
  for (;;) {
    const int kind = nsrdr(ctx, rb);
    if (kind == NSRDR_ERROR) return -1;
    if (ctx->nsctxstate != from || !keep_reading) break;
  }
  if (ctx->nsctxstate == wanted) {
    ctx->nsctxstate = ctx->nsctxstk[0];
    return 0;
  }
  nsptrc(ctx, NSDF_FN_WT4, NLDT_LEVEL_ERR, "unexpected state change; wanted %d, got %d\n", wanted,
         ctx->nsctxstate);
  const int32_t s = ctx->nsctxstate;
  return nserrbc(ctx, NSDO_RECV, s == NSDS_BROKEN || s == NSDS_EOD ? NSE_EOF : NSE_PROTOCOL, 0);
}

}  // extern "C"
