// Negotiation of version, options and unit sizes, and what happens once a
// connection is established. The listening side decides from the CONNECT:
// the lower of the two versions (the peer's own lowest version must not be
// above ours; nothing below 204 is spoken), the options both may use, the
// smaller units. The calling side takes what the ACCEPT says.
#include "network/session/connect/connect_internal.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/events/session_events.h"
#include "network/session/global/session_internal.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packet_layout.h"
#include "network/session/packets/packets.h"
#include "network/session/timers/dead_connection.h"

namespace {

constexpr uint16_t OLDEST_PEER = 204;
constexpr uint16_t SER_BROKEN = 0x0040;

uint32_t min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

void leave_session_table(nsctx *ctx) {
  nsntx *ntx = ctx->nsctxntx;
  if (ntx != nullptr && ntx->session_hash_table_nsntx != nullptr && nsphasid(ctx) &&
      nsbusytry(&ntx->snsbit_nsntx)) {
    if (nlhthget(ntx->session_hash_table_nsntx, ctx->session_identifier_nsctx,
                 NS_SESSION_ID_SIZE) == ctx)
      nlhthdel(ntx->session_hash_table_nsntx, ctx->session_identifier_nsctx, NS_SESSION_ID_SIZE);
    nsbusyrel(&ntx->snsbit_nsntx);
  }
  memset(ctx->session_identifier_nsctx, 0, sizeof ctx->session_identifier_nsctx);
}

void set_units(nsctx *ctx) {
  nsntx *ntx = ctx->nsctxntx;
  if (ctx->nsctxtdu < ntx->nsntxsdu &&
      (ctx->nsctxnti.nsnticha & (NTCHA_PAKSTR | NTCHA_TDU4RD)) == (NTCHA_PAKSTR | NTCHA_TDU4RD))
    ntx->nsntxsdu = ctx->nsctxtdu;
  const uint32_t sdu = ntx->nsntxsdu;
  nsbflimit(ctx->nsctxsb, sdu);
  if (ctx->nsctxrb != ctx->nsctxsb) nsbflimit(ctx->nsctxrb, sdu);
  nsbflimit(ntx->receive_buffer_nsntx, sdu);
  nsptrc(ctx, NSFN_CONNEG, 6, "vsn=%d, gbl=0x%x, sdu=%u, tdu=%u\n", ctx->nsctxvsn[0],
         ctx->nsctxgbl[1], sdu, ctx->nsctxtdu);
}

}  // namespace

int32_t nsconnegx(nsctx *ctx, int type, const nsbfs *bfs) {
  const uint8_t *p = bfs->nsbfsbpt;
  nsntx *ntx = ctx->nsctxntx;
  if (type == 1) {
    if (bfs->nsbfsdln < 18) return NSE_PROTOCOL;
    const uint16_t v = nspget16(p + 8), lo = nspget16(p + 10), opt = nspget16(p + 12);
    const uint16_t sdu = nspget16(p + 14), tdu = nspget16(p + 16);
    const uint16_t own = ctx->nsctxvsn[0];
    if (v <= own) {
      ctx->nsctxvsn[1] = OLDEST_PEER;
      if (v < OLDEST_PEER) return NSE_VERSION;
      ctx->nsctxvsn[0] = v;
    } else if (lo > own) {
      return NSE_VERSION;
    }
    if (lo > ctx->nsctxvsn[1]) ctx->nsctxvsn[1] = lo;
    const uint16_t allowed = ctx->nsctxgbl[0];
    if ((opt & ~allowed) != 0 && (opt & NSGBL_DONTCARE) == 0) return NSE_OPTIONS;
    uint16_t result = opt & allowed;
    if ((ctx->nsctxgbl[1] & NSOPT_MPLX) != 0 && (result & NSOPT_MPLX) == 0) leave_session_table(ctx);
    result |= ctx->nsctxgbl[1] & 0x301B & ~NSOPT_MPLX;
    ctx->nsctxgbl[1] = result;
    ctx->nsctxtdu = min32(ctx->nsctxtdu, tdu);
    if (sdu != 0) ntx->nsntxsdu = min32(ntx->nsntxsdu, sdu);
  } else if (type == 2) {
    if (bfs->nsbfsdln < 16) return NSE_PROTOCOL;
    const uint16_t v = nspget16(p + 8), gbl = nspget16(p + 10);
    const uint16_t sdu = nspget16(p + 12), tdu = nspget16(p + 14);
    // An ACCEPT outside what this side offered cannot be spoken.
    if (v < OLDEST_PEER || v > ctx->nsctxvsn[0]) return NSE_VERSION;
    ctx->nsctxvsn[0] = v;
    if (sdu != 0) ntx->nsntxsdu = sdu;
    if (tdu != 0) ctx->nsctxtdu = tdu;
    if ((ctx->nsctxgbl[1] & NSOPT_MPLX) != 0 && (gbl & NSOPT_MPLX) == 0) leave_session_table(ctx);
    uint16_t result = gbl & static_cast<uint16_t>(~(NSGBL_SENDATTN | NSGBL_RECVATTN));
    if ((ctx->nsctxgbl[0] & NSGBL_SENDATTN) != 0 && (gbl & NSGBL_RECVATTN) != 0)
      result |= NSGBL_SENDATTN;
    if ((ctx->nsctxgbl[0] & NSGBL_RECVATTN) != 0 && (gbl & NSGBL_SENDATTN) != 0)
      result |= NSGBL_RECVATTN;
    ctx->nsctxgbl[1] = result;
  } else {
    return NSE_INVALID;
  }
  set_units(ctx);
  return 0;
}

extern "C" {

int nsconneg(nsctx *ctx, int type, nsbfs *bfs) {
  if (ctx == nullptr || bfs == nullptr || (type != 1 && type != 2)) return -1;
  int32_t err = nsconnegx(ctx, type, bfs);
  if (err == 0) return 0;
  return nserrbc(ctx, NSOP_RECEIVE, NSE_REFUSE_SYSTEM, err);
}

int32_t nsconist(nsctx *ctx) {
  if ((ctx->nsctxgbl[1] & NSGBL_HDX) == 0) return 8;
  return (ctx->nsctxflg & NSCTX_INITIATOR) != 0 ? 128 : 104;
}

void nsconbrok(nsctx *ctx) {
  nsgbu *gbu = nsgbdgbu(&ctx->nsctxgbd);
  if (ctx->nsctxexp != 0 && !nstimena(gbu) && nstimini(gbu, ctx->nsctxtas) != 0) {
    nsptrc(ctx, NSFN_CONBROK, 2, "failed to initialize NSTIM\n");
    ctx->nsctxexp = 0;
  }
  if (ctx->nsctxexp != 0) {
    if (nstimstart(gbu, ctx) != 0) {
      nsptrc(ctx, NSFN_CONBROK, 2, "failed to create new timer for connection\n");
      ctx->nsctxexp = 0;
    } else {
      nsptrc(ctx, NSFN_CONBROK, 6, "timer created for connection\n");
    }
  }
  if ((ctx->nsctxflg & NSCTX_INITIATOR) != 0 && (ctx->nsctxgbl[1] & NSGBL_BROKEN) == 0) return;
  nsntx *ntx = ctx->nsctxntx;
  if ((ctx->nsctxnti.nsntiser[0] & SER_BROKEN) == 0 || ntx->ntvec_nsntx == nullptr) {
    nsptrc(ctx, NSFN_CONBROK, 6, "NTOBROKEN not supported by transport\n");
    return;
  }
  nsptrc(ctx, NSFN_CONBROK, 6, "asking transport to enable NTOBROKEN\n");
  if (ntctls(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, NTOPT_BROKEN) != 0)
    nsptrc(ctx, NSFN_CONBROK, 2, "NTOBROKEN not enabled by transport\n");
}

}  // extern "C"

int nsconest(nsctx *ctx) {
  ctx->nsctxflg |= NSCTX_DATA_XFER;
  nsntx *ntx = ctx->nsctxntx;
  nsgbu *gbu = nsgbdgbu(&ctx->nsctxgbd);
  if ((ctx->nsctxgbl[1] & NSOPT_MPLX) != 0 && (ntx->flags_nsntx & NSNTX_NEW) != 0 &&
      gbu != nullptr && gbu->mplx_ht_nsgbu != nullptr) {
    uint8_t *busy = nsgbubusy(gbu);
    if (nsbusytry(busy)) {
      if (nlhthput(gbu->mplx_ht_nsgbu, ntx, sizeof(nsntx), ntx) != nullptr) {
        ntx->flags_nsntx |= NSNTX_SHARED;
        ntx->flags_nsntx &= ~static_cast<uint32_t>(NSNTX_NEW);
      }
      nsbusyrel(busy);
    }
  }
  ctx->nsctxstate = nsconist(ctx);
  if ((ctx->nsctxgbl[1] & NSGBL_HDX) == 0) ctx->nsctxtar = ctx->nsctxtaw = 0;
  if ((ctx->nsctxgbl[1] & NSGBL_RAW) != 0) {
    ctx->nsctxlcl[1] |= NSLCL_RAW;
    nsbfrc(ctx);
  } else if ((ctx->nsctxlcl[1] & NSLCL_BLOCKIO) != 0) {
    nsptrc(ctx, NSFN_CONEST, 6, "changing %s minimal connection buffers\n", "to");
    if (nsbalc(ctx, 10, 0, 1) != 0) return nserrbc(ctx, NSOP_RECEIVE, NSE_NOMEM, 0);
    ctx->nsctxflg |= NSCTX_MIN_BUFFERS;
  }
  nsptrc(ctx, NSFN_CONEST, 6, "nsctxinf[0]=0x%x, [1]=0x%x\n", ctx->nsctxinf[0], ctx->nsctxinf[1]);
  nsconbrok(ctx);
  return 0;
}
