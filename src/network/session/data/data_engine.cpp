// nsdo: the entry checks (rank under the busy byte, odd states), open, give
// back and the urgent byte; send, receive and disconnect have their own
// files. Also the thin public calls.
#include <string.h>

#include "network/common/trace/trace.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine_internal.h"
#include "network/session/options/session_options.h"
#include "network/session/packets/packets.h"

namespace {

// Funnels each operation on a session connection through nsdo, which admits it by rank, checks the
// connection state, runs the handler and then gives the rank back. The rank is the operation code
// masked with 0x1C0: send (67) gives 64, the urgent byte (152) gives 128. The context's rank sum,
// state and receive buffer are shared by all handlers, so an open has to set up buffers and state
// before data can move. The thin calls at the end wrap nsdo with both mode bits set and turn its
// result into a byte count or -1.
constexpr int rank_of(int op) { return op & 0x1C0; }

int is_receive(int op) { return op == NSDO_RECV || op == NSDO_RECVIP; }

// A listening context gets neither buffers nor a state here, and a raw one gets a state but no
// buffers, since raw receives read straight from the transport.
int do_open(nscxd *cxd, nsctx *ctx) {
  if ((ctx->nsctxflg & NSCTX_LISTENER) != 0) return 0;
  if ((ctx->nsctxlcl[1] & NSDL_RAW) == 0) {
    nsntx *ntx = ctx->nsctxntx;
    // Falls back to 2048 when there is no transport or its SDU is still 0.
    const uint32_t sdu = ntx != nullptr && ntx->nsntxsdu != 0 ? ntx->nsntxsdu : 2048;
    if (nsbalc(ctx, sdu, nsdo_hdx(ctx), 1) != 0) return nserrbc(ctx, NSDO_OPEN, NSE_NOMEM, 0);
  }
  // Starts the countdown nsdofls runs down; when it reaches zero, a blocking connection asks the
  // peer for an immediate confirmation.
  ctx->nsctxtaw = ctx->nsctxtar;
  if ((ctx->nsctxlcl[1] & NSDL_NOHANDSHAKE) != 0) {
    if ((ctx->nsctxflg & NSCTX_INITIATOR) != 0) {
      ctx->nsctxstate = nsconist(ctx);
      if ((ctx->nsctxlcl[1] & NSDL_ASYNC) == 0) ctx->nsctxflg |= NSCTX_DATA_XFER;
    } else {
      ctx->nsctxstate = NSDS_HANDSHAKE;
    }
    return 0;
  }
  // In this state a receive is routed to nscon until the handshake is over, unless it carries
  // NSDF_CONNECTDATA.
  ctx->nsctxstate = NSDS_PENDING;
  // The calling side names its trace-collection items and a connection
  // identifier in its CONNECT.
  if ((ctx->nsctxflg & NSCTX_INITIATOR) != 0) nsepcIniCFI(ctx);
  (void)cxd;
  return 0;
}

// Rank 128: one urgent byte through the adapter's urgent read.
int do_urgent(nsctx *ctx, uint8_t *what) {
  nsntx *ntx = ctx->nsctxntx;
  if (ntx == nullptr || ntx->ntvec_nsntx == nullptr || ntx->ntvec_nsntx->ntvecrduf == nullptr)
    return nserrbc(ctx, NSDO_URGENT, NSE_UNSUPPORTED, 0);
  uint8_t byte = 0;
  size_t len = 1;
  if (ntx->ntvec_nsntx->ntvecrduf(&ntx->ntcxd_nsntx, &byte, &len) != 0 || len != 1) {
    nsres *res = ctx->nsctxres;
    nserrbnt(res, &ntx->ntres_nsntx, &ctx->nsctxgbd);
    return -1;
  }
  if ((ctx->nsctxgbl[1] & NSDG_NOMARKER) != 0) {
    if (what) *what = NSWH_ATTN;
    return 0;
  }
  // A receive is already blocked in nsrdr and will read the attention marker itself, so reading
  // here would compete for the same packets. *what stays untouched.
  if ((ctx->nsctxflg & NSCTX_RECV_WAITING) != 0) {
    ctx->nsctxflg |= NSCTX_ATTN_IN_RECV;
    return 0;
  }
  // nsrdr turns NSDS_URGENT into NSDS_ATTN when the attention marker arrives, and nsdowt4 then
  // restores the state saved here. Packets that leave the state unchanged are read past.
  ctx->nsctxstk[0] = ctx->nsctxstate;
  ctx->nsctxstate = NSDS_URGENT;
  if (nsdowt4(ctx, NSDS_ATTN, 1) != 0) return -1;
  if (what) *what = NSWH_ATTN;
  return 0;
}

// Rewinds the read position over bytes of the last copy step only, not of a whole filled receive.
// After a step of 30, a *len of 10 rewinds 10 and leaves 20 that can still be given back; a null
// len asks for all 30.
int give_back(nsctx *ctx, size_t *len) {
  nsbfs *rb = ctx->nsctxrb;
  if ((ctx->nsctxlcl[1] & NSDL_RAW) != 0 || (ctx->nsctxflg & NSCTX_LISTENER) != 0 || rb == nullptr)
    return 0;
  uint32_t n = ctx->nsctxget;
  if (len != nullptr && *len < n) n = static_cast<uint32_t>(*len);
  // The position must not move back into the packet header.
  if (n > rb->nsbfsgtn - NSPDADAT) n = rb->nsbfsgtn - NSPDADAT;
  rb->nsbfsgtn -= n;
  ctx->nsctxget -= n;
  if (len != nullptr) *len = n;
  return 0;
}

}  // namespace

extern "C" {

int nsdo(nscxd *cxd, int op, void *buffer, size_t *length, uint8_t *what, int flags, int mode) {
  if (cxd == nullptr) return -1;
  nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  if (ctx == nullptr) return -1;
  cxd->nscxdflg = 0;
  uint8_t *busy = static_cast<uint8_t *>(cxd->nscxdptr[NSCXD_BUSY]);
  const int rank = rank_of(op);
  // nsdo_recv calls back in with mode 1, without the rank bit, because its outer call already
  // holds rank 64 and would be refused.
  if ((mode & NSDM_RANK) != 0) {
    if (busy != nullptr && !nsbusytry(busy)) return nserrbc(ctx, op, NSE_BADSTATE, NSE_BUSY);
    // Equal or lower ranks are refused, higher ones nest: during a send (64) a receive (64) fails,
    // while an urgent read (128) enters and raises the sum to 192.
    if (ctx->nsctxrnk >= rank) {
      if (busy != nullptr) nsbusyrel(busy);
      return nserrbc(ctx, op, NSE_BADSTATE, NSE_BUSY);
    }
    ctx->nsctxrnk += rank;
    if (busy != nullptr) nsbusyrel(busy);
    ctx->nsctxmvd = 0;
  }
  int rc = 0;
  const int32_t s = ctx->nsctxstate;
  // The odd states 1, 3, 5 and 7 are those without a usable connection. Open, disconnect and abort
  // must still get through them.
  if ((mode & NSDM_STATE) != 0 && (s & 1) != 0 && op != NSDO_DISC && op != NSDO_ABORT &&
      op != NSDO_OPEN) {
    if (s == NSDS_BROKEN || s == NSDS_CLOSED)
      rc = nserrbc(ctx, op, is_receive(op) ? NSE_EOF : NSE_NOTREADY, 0);
    else if (s == NSDS_DISCONNECTED)
      rc = nserrbc(ctx, op, NSE_BADSTATE, 0);
    else if (s == NSDS_CREATED)
      rc = nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT);
  }
  // A failed state check skips the handler but still reaches the rank release below.
  if (rc == 0) {
    switch (op) {
      case NSDO_OPEN: rc = do_open(cxd, ctx); break;
      case NSDO_SEND:
      case NSDO_SENDBFD:
        rc = nsdo_send(cxd, ctx, op, static_cast<uint8_t *>(buffer), length, what, flags, mode);
        break;
      case NSDO_RECV:
      case NSDO_RECVIP:
        rc = nsdo_recv(cxd, ctx, op, static_cast<uint8_t *>(buffer), length, what, flags, mode);
        break;
      case NSDO_DISC:
      case NSDO_ABORT: rc = nsdo_disc(cxd, ctx, op, flags); break;
      case NSDO_GIVEBACK: rc = give_back(ctx, length); break;
      case NSDO_URGENT: rc = do_urgent(ctx, what); break;
      case NSDO_NOTHING: break;
      default: rc = nserrbc(ctx, op, NSE_INVALID, NSE_KIND); break;
    }
  }
  // A disconnect that went through has freed what the rank guards.
  const int done_disc = (op == NSDO_ABORT) || (op == NSDO_DISC && rc == 0);
  if ((mode & NSDM_RANK) != 0 && !done_disc) {
    if (busy != nullptr) nsbusytry(busy);
    ctx->nsctxrnk -= rank;
    if (ctx->nsctxrnk < 0) ctx->nsctxrnk = 0;
    if (busy != nullptr) nsbusyrel(busy);
  } else if ((mode & NSDM_RANK) != 0) {
    ctx->nsctxrnk = 0;
  }
  if (rc != 0 && ctx->nsctxres != nullptr) ctx->nsctxres->nsresop = op;
  return rc;
}

long nsdsend(nscxd *cxd, const void *buffer, long length) {
  // Checked before the cast, which would turn a negative length into a huge size_t.
  if (length < 0) return nserrbd(cxd, NSDO_SEND, NSE_INVALID, NSE_BUFSIZE);
  size_t len = static_cast<size_t>(length);
  uint8_t what = NSWH_DATA;
  if (nsdo(cxd, NSDO_SEND, const_cast<void *>(buffer), &len, &what, 0, 3) != 0) return -1;
  return static_cast<long>(len);
}

// Differs from nsdsend only in NSDF_FLUSH, which asks for the data to be sent on rather than left
// in the send buffer.
long nsdwrite(nscxd *cxd, const void *buffer, long length) {
  if (length < 0) return nserrbd(cxd, NSDO_SEND, NSE_INVALID, NSE_BUFSIZE);
  size_t len = static_cast<size_t>(length);
  uint8_t what = NSWH_DATA;
  if (nsdo(cxd, NSDO_SEND, const_cast<void *>(buffer), &len, &what, NSDF_FLUSH, 3) != 0) return -1;
  return static_cast<long>(len);
}

long nsdrecv(nscxd *cxd, void *buffer, long length) {
  if (length < 0) return nserrbd(cxd, NSDO_RECV, NSE_INVALID, NSE_BUFSIZE);
  size_t len = static_cast<size_t>(length);
  uint8_t what = 0;
  if (nsdo(cxd, NSDO_RECV, buffer, &len, &what, 0, 3) != 0) return -1;
  // nsdo also succeeds for markers, attention and state changes that bring no data; this call has
  // no way to report them, so they become an error.
  if (what != NSWH_DATA) return nserrbd(cxd, NSDO_RECV, NSE_INVALID, NSE_KIND);
  return static_cast<long>(len);
}

long nsdread(nscxd *cxd, void *buffer, long length) { return nsdrecv(cxd, buffer, length); }

}  // extern "C"
