// Receiving: the state checks before a receive, the read loop over DATA,
// markers and attention, receive in place, and nsmore2recv.
#include <string.h>

#include "network/common/trace/trace.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine_internal.h"
#include "network/session/native/native_services.h"
#include "network/session/packets/packets.h"
#include "network/transport/framework/transport_internal.h"

namespace {

// A raw connection reads straight from the transport: the whole requested
// length when the caller asks to fill, otherwise what one read brings, so
// that a receive returns the bytes that came instead of waiting for more.
int raw_read(nsctx *ctx, uint8_t *buf, size_t *len, uint8_t *what, int flags) {
  nsntx *ntx = ctx->nsctxntx;
  ntvec *vec = ntx->ntvec_nsntx;
  ntcxd *tcxd = &ntx->ntcxd_nsntx;
  size_t n = *len;
  int rc;
  if ((flags & NSDF_FILL) != 0) {
    rc = nsntrdn(vec, tcxd, buf, &n, *len, 0);
  } else {
    do {
      n = *len;
      rc = vec->ntvecrdf(tcxd, buf, &n, 0);
    } while (rc != 0 && ntcxdresult(tcxd)->ntresnt[0] == NTE_INTR);
    if (rc != 0) n = 0;
  }
  if (rc != 0 && n == 0) return nserrbnt(ctx->nsctxres, &ntx->ntres_nsntx, &ctx->nsctxgbd);
  *len = n;
  if (what) *what = NSWH_DATA;
  return 0;
}

// Outcome flags after data: the first applicable of 0x01..0x08, then 0x10, 0x20.
void outcome(nscxd *cxd, nsctx *ctx, int op) {
  uint16_t f = 0;
  const nsbfs *rb = ctx->nsctxrb;
  const nsntx *ntx = ctx->nsctxntx;
  const int leftover = ntx != nullptr && ntx->receive_buffer_nsntx != nullptr &&
                       ntx->receive_buffer_nsntx->nsbfsoln != 0;
  if ((op == NSDO_RECV && rb != nullptr && rb->nsbfsgtn < rb->nsbfsgtc) ||
      ctx->nsctxstate == NSDS_ASKED)
    f = NSDO_MORE;
  else if ((ctx->nsctxflg & NSCTX_PEER_MORE) != 0)
    f = NSDO_PEERMORE;
  else if (leftover)
    f = NSDO_LEFTOVER;
  else if (ctx->nsctxstate == NSDS_EOD)
    f = NSDO_EOD;
  if (ctx->nsctxstate == NSDS_TOSEND) f |= NSDO_RTS;
  cxd->nscxdflg = f;
}

// 1 when the state decided the outcome (rc set).
int recv_states(nscxd *cxd, nsctx *ctx, int op, uint8_t *buf, size_t *len, uint8_t *what, int flags,
                int *rc) {
  switch (ctx->nsctxstate) {
    case NSDS_HANDSHAKE:
    case NSDS_PENDING:
      if ((flags & NSDF_CONNECTDATA) == 0 || (what != nullptr && *what != NSWH_DATA)) {
        uint32_t l = len != nullptr ? static_cast<uint32_t>(*len) : 0;
        *rc = nscon(cxd, op, buf, &l, what, static_cast<uint32_t>(flags));
        if (len != nullptr) *len = l;
        return 1;
      }
      return 0;
    case NSDS_EOD:
      if (nsdo_consumed(ctx)) {
        ctx->nsctxstate = NSDS_CLOSED;
        if (len) *len = 0;
        *rc = nserrbc(ctx, op, NSE_EOF, 0);
        return 1;
      }
      return 0;
    case NSDS_DATA:
      if ((ctx->nsctxgbl[1] & NSDG_FDX) == 0 && ctx->nsctxsb != nullptr &&
          ctx->nsctxsb->nsbfsptn > ctx->nsctxsb->nsbfspti && nsdofls(ctx->nsctxsb, ctx, 0) != 0) {
        *rc = -1;
        return 1;
      }
      return 0;
    case NSDS_TOSEND:
      if (nsdo_consumed(ctx)) {
        ctx->nsctxstate = NSDS_MAYSEND;
        if (what) *what = NSWH_TOSEND;
        if (len) *len = 0;
        cxd->nscxdflg = NSDO_RTS;
        *rc = 0;
        return 1;
      }
      return 0;
    case NSDS_MAYSEND:
      ctx->nsctxstate = NSDS_HANDOVER;
      ctx->nsctxtaw = ctx->nsctxtar;
      if (nsdofls(ctx->nsctxsb, ctx, 0) != 0) {
        *rc = -1;
        return 1;
      }
      ctx->nsctxstate = NSDS_RECEIVING;
      return 0;
    case NSDS_HDXINIT: ctx->nsctxstate = NSDS_RECEIVING; return 0;
    case NSDS_HANDOVER: *rc = nserrbc(ctx, op, NSE_PROTOCOL, NSE_WHAT); return 1;
    case NSDS_ASKED:
      if (nsdo_consumed(ctx)) {
        ctx->nsctxstate = NSDS_MUSTCONF;
        if (what) *what = NSWH_CONFREQ;
        if (len) *len = 0;
        *rc = 0;
        return 1;
      }
      return 0;
    case NSDS_MUSTCONF:
      if (what) *what = NSWH_CONFREQ;
      if (len) *len = 0;
      *rc = 0;
      return 1;
    default: return 0;
  }
}

// The caller's descriptor of a receive in place: the one already
// registered, or, when none is, one with room for the SDU whose buffer can
// take the place of the transport's receive buffer. 0, or the secondary
// error in *why.
int in_place_check(const nsctx *ctx, const nsbfd *bfd, int32_t *why) {
  *why = NSE_APPBUF;
  if (bfd == nullptr || bfd->nsbfdbuf == nullptr) return -1;
  if (ctx->nsctxbfd != nullptr) return ctx->nsctxbfd == bfd ? 0 : -1;
  *why = NSE_BUFSIZE;
  const nsbfs *rb = ctx->nsctxrb;
  if (rb != nullptr && bfd->nsbfdlen < rb->nsbfseln - NSPDADAT) return -1;
  const nsntx *ntx = ctx->nsctxntx;
  if (bfd->nsbfdbfs != nullptr && ntx != nullptr) {
    const nsbfs *trb = ntx->receive_buffer_nsntx;
    const uint32_t need = trb != nullptr ? trb->nsbfsbln - ntx->ahead_nsntx : ntx->nsntxsdu + NSPSIDLEN;
    if (bfd->nsbfdbfs->nsbfsbln < need) return -1;
  }
  return 0;
}

// A data marker's byte goes to the caller's first byte. After a receive in
// place that byte can lie in storage the transport took over, where unread
// leftover now sits: the byte there is kept and put back before the
// leftover is read (nsdo_restore_clobbered).
void keep_clobbered(nsctx *ctx, const uint8_t *where) {
  const nsntx *ntx = ctx->nsctxntx;
  const nsbfs *trb = ntx != nullptr ? ntx->receive_buffer_nsntx : nullptr;
  if (trb == nullptr || trb->nsbfsoln == 0 || trb->nsbfsopt == nullptr) return;
  if (where != trb->nsbfsopt + NSPDADAT || trb->nsbfsoln <= NSPDADAT) return;
  ctx->nsctxclb[0] = 1;
  ctx->nsctxclb[1] = *where;
}

// Moves the rank of the operations in progress under the busy byte.
void rank_move(nscxd *cxd, nsctx *ctx, int delta) {
  uint8_t *busy = static_cast<uint8_t *>(cxd->nscxdptr[NSCXD_BUSY]);
  const int held = busy != nullptr && nsbusytry(busy);
  ctx->nsctxrnk += delta;
  if (ctx->nsctxrnk < 0) ctx->nsctxrnk = 0;
  if (held) nsbusyrel(busy);
}

// Reads the next packet as a waiting receive: marked, and (rank mode) with
// its rank given up, so that an urgent-byte read or a marker send from a
// signal handler can run while the receive blocks.
int waiting_read(nscxd *cxd, nsctx *ctx, nsbfs *rb, int mode) {
  const int give_up = (mode & NSDM_RANK) != 0 && ctx->nsctxrnk >= 64;
  ctx->nsctxflg |= NSCTX_RECV_WAITING;
  if (give_up) rank_move(cxd, ctx, -64);
  const int kind = nsrdr(ctx, rb);
  if (give_up) rank_move(cxd, ctx, 64);
  ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_RECV_WAITING);
  return kind;
}

}  // namespace

extern "C" int nsdo_recv(nscxd *cxd, nsctx *ctx, int op, uint8_t *buf, size_t *len, uint8_t *what,
                         int flags, int mode) {
  if ((ctx->nsctxevt[0] & 0x06) != 0) {
    if ((ctx->nsctxevt[1] & 0x2) != 0) return nserrbc(ctx, op, NSE_BADSTATE, NSE_ARMED);
    cxd->nscxdsel &= static_cast<uint8_t>(~0x06);
    ctx->nsctxevt[2] &= static_cast<uint8_t>(~0x06);
    ctx->nsctxevt[3] |= 0x02;
  }
  if ((ctx->nsctxlcl[1] & NSDL_RAW) != 0) return raw_read(ctx, buf, len, what, flags);
  int32_t rc_check = 0;
  if ((ctx->nsctxflg & NSCTX_MIN_BUFFERS) != 0 && ctx->nsctxstate != NSDS_HANDSHAKE &&
      ctx->nsctxstate != NSDS_PENDING)
    return nserrbc(ctx, op, NSE_BADSTATE, NSE_EVENT_SIGNAL);
  // Receive in place: the caller's descriptor says where the data goes.
  nsbfd *bfd = nullptr;
  if (op == NSDO_RECVIP) {
    bfd = reinterpret_cast<nsbfd *>(buf);
    if (in_place_check(ctx, bfd, &rc_check) != 0) return nserrbc(ctx, op, NSE_INVALID, rc_check);
    ctx->nsctxbfd = bfd;
    buf = bfd->nsbfdbuf;
  }
  size_t wanted_storage = bfd != nullptr ? bfd->nsbfdlen : (len != nullptr ? *len : 0);
  size_t *wanted = bfd != nullptr ? &wanted_storage : len;
  // The connect phase belongs to the handshake whatever the mode: the
  // handshake itself moves its data with flag 0x4000.
  const int32_t st = ctx->nsctxstate;
  if ((mode & NSDM_STATE) != 0 || st == NSDS_HANDSHAKE || st == NSDS_PENDING) {
    int rc = 0;
    if (recv_states(cxd, ctx, op, buf, wanted, what, flags, &rc)) {
      if (bfd != nullptr) bfd->nsbfddln = static_cast<uint32_t>(wanted_storage);
      return rc;
    }
  }
  nsbfs *rb = ctx->nsctxrb;
  if (rb == nullptr) return nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT);
  // With nothing left in the context's own buffer, the caller's buffer
  // becomes the receive buffer itself: the packet layer hands a packet over
  // by exchanging storage, so the data lands where the caller reads it
  // without a copy. Packets after the first one of a call (fill) are copied
  // behind it as in an ordinary receive.
  nsbfs *app = nullptr;
  if (bfd != nullptr && bfd->nsbfdbfs != nullptr && nsdo_consumed(ctx)) {
    app = bfd->nsbfdbfs;
    app->nsbfsgtn = app->nsbfsgtc = NSPDADAT;
    rb = app;
    nsptrc(ctx, NSDF_FN_DO, NLDT_LEVEL_DEV, "switching to application buffer\n");
  }
  size_t want = wanted != nullptr ? *wanted : 0;
  size_t moved = 0;
  uint8_t w = NSWH_NONE;
  int rc = 0;
  for (;;) {
    if (rb->nsbfsgtn >= rb->nsbfsgtc && want > moved) {
      if (app != nullptr && moved != 0) {
        // The caller's buffer holds this call's data: read on into ours.
        app = nullptr;
        rb = ctx->nsctxrb;
      }
      const int kind = waiting_read(cxd, ctx, rb, mode);
      if (kind == NSRDR_DATA && app != nullptr) {
        // The descriptor follows the storage the packet arrived in.
        bfd->nsbfdbuf = app->nsbfsbpt + NSPDADAT;
        bfd->nsbfdlen = app->nsbfseln - NSPDADAT;
        buf = bfd->nsbfdbuf;
        if (want > bfd->nsbfdlen) want = bfd->nsbfdlen;
      }
      if (kind == NSRDR_DATA) {
        if (rb->nsbfsgtn >= rb->nsbfsgtc) {
          // An empty DATA carried a state change: act on it as a new receive.
          if (moved != 0) { w = NSWH_DATA; break; }
          return nsdo(cxd, op, bfd != nullptr ? static_cast<void *>(bfd) : buf, len, what, flags, 1);
        }
        if (const int32_t e = nsnaunprotect(ctx, rb)) {
          rb->nsbfsgtn = rb->nsbfsgtc;
          rc = nserrbc(ctx, op, NSE_SECURITY, e);
          break;
        }
        w = NSWH_DATA;
      } else if (kind == NSRDR_NOTHING) {
        if ((ctx->nsctxevt[0] & 0x2) != 0) {
          if (what) *what = 0;
          return nserrbc(ctx, op, NSE_WOULDBLOCK, 0);
        }
        continue;
      } else if (kind == NSRDR_MARKER) {
        if (moved != 0) {
          ctx->nsctxmrk[2] = 1;
          w = NSWH_DATA;
          rc = nserrbc(ctx, op, NSE_DATA_LOST, 0);
          break;
        }
        size_t l = 0;
        if (ctx->nsctxmrk[0] != 0 && want > 0 && buf != nullptr) {
          keep_clobbered(ctx, buf);
          buf[0] = ctx->nsctxmrk[1];
          l = 1;
        }
        if (wanted) *wanted = l;
        if (bfd != nullptr) {
          bfd->nsbfddln = static_cast<uint32_t>(l);
          if (len != nullptr) *len = l;
        }
        if (what) *what = NSWH_MARKER;
        outcome(cxd, ctx, op);
        cxd->nscxdflg &= static_cast<uint16_t>(NSDO_LEFTOVER | NSDO_RTS | NSDO_ADAPTER);
        return 0;
      } else if (kind == NSRDR_ATTN) {
        if (wanted) *wanted = 0;
        if (what) *what = NSWH_ATTN;
        return 0;
      } else if (kind == NSRDR_CONNECT && (ctx->nsctxntx->flags_nsntx & NSNTX_SHARED) != 0) {
        if (wanted) *wanted = 0;
        if (what) *what = NSWH_CONNECT;
        return 0;
      } else {
        if (kind == NSRDR_CONNECT) nserrbc(ctx, op, NSE_PROTOCOL, 0);
        if (moved != 0) {
          w = NSWH_DATA;
          rc = nserrbc(ctx, op, NSE_DATA_LOST, 0);
          break;
        }
        if (what) *what = 0;
        if (wanted) *wanted = 0;
        if (ctx->nsctxres != nullptr && ctx->nsctxres->nsresns == NSE_WOULDBLOCK) return 0;
        return -1;
      }
    }
    const uint32_t avail = rb->nsbfsgtc - rb->nsbfsgtn;
    size_t n = want - moved < avail ? want - moved : avail;
    if (n > 0) {
      // In place the bytes already sit at the caller's first byte.
      if (rb != app) memcpy(buf + moved, rb->nsbfsbpt + rb->nsbfsgtn, n);
      rb->nsbfsgtn += static_cast<uint32_t>(n);
      moved += n;
      ctx->nsctxget = static_cast<uint32_t>(n);
      ctx->nsctxmvd = static_cast<uint32_t>(moved);
      w = NSWH_DATA;
      nsptrc(ctx, NSDF_FN_DO, NLDT_LEVEL_DEV, "%zu bytes from NS buffer\n", n);
    }
    if ((flags & NSDF_FILL) != 0 && moved < want) {
      if ((ctx->nsctxevt[0] & 0x2) != 0 || ctx->nsctxstate == NSDS_TOSEND) {
        rc = nserrbc(ctx, op, NSE_DATA_LOST, 0);
        break;
      }
      nsptrc(ctx, NSDF_FN_DO, NLDT_LEVEL_DEV, "got %zu, need %zu more\n", moved, want - moved);
      continue;
    }
    if (moved > 0 || want == 0) break;
  }
  if (wanted) *wanted = moved;
  if (bfd != nullptr) {
    bfd->nsbfddln = static_cast<uint32_t>(moved);
    if (len != nullptr) *len = moved;
  }
  if (what) *what = w;
  if (rc == 0) outcome(cxd, ctx, op);
  return rc;
}

extern "C" int nsmore2recv(nscxd *cxd, int kind) {
  if (cxd == nullptr) return 0;
  nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  if (ctx == nullptr) return 0;
  if (kind != 2) {
    const nsbfs *rb = ctx->nsctxrb;
    if (rb == nullptr) return 0;
    const nsntx *ntx = ctx->nsctxntx;
    if (rb->nsbfsgtn < rb->nsbfsgtc || rb->nsbfsoln != 0 ||
        (ntx != nullptr && ntx->receive_buffer_nsntx != nullptr &&
         ntx->receive_buffer_nsntx->nsbfsoln != 0) ||
        (ctx->nsctxevt[2] & 0x2) != 0)
      return 1;
    if (kind == 1) return 0;
  }
  nsntx *ntx = ctx->nsctxntx;
  if ((ctx->nsctxnti.nsnticha & NSDC_MOREDATA) == 0 || ntx == nullptr || ntx->ntvec_nsntx == nullptr ||
      ntx->ntvec_nsntx->ntvecmdf == nullptr)
    return 0;
  const int32_t s = ctx->nsctxstate;
  int answer = (s == NSDS_TOSEND || s == NSDS_MAYSEND || s == NSDS_HDX124) ? 1 : 0;
  if (ntx->ntvec_nsntx->ntvecmdf(&ntx->ntcxd_nsntx, &answer) != 0) return 0;
  if (answer != 0 && s == NSDS_TOSEND) ctx->nsctxstate = NSDS_MAYSEND;
  return answer != 0 ? 1 : 0;
}
