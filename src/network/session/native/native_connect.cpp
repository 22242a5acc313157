// After the connect handshake: whether the services' own exchange runs on
// this connection, the exchange itself over the session (one pass at a
// time on a non-blocking connection), and what a finished exchange leaves
// behind: the authentication mark, the per-packet overhead taken off the
// packet buffers, and the saved security words.
#include <string.h>

#include "network/security/crypto/crypto.h"
#include "network/session/control/session_control.h"
#include "network/session/listen/connection_info.h"
#include "network/session/native/native_internal.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packets.h"

namespace {

// Waiting states of the data engine that a finished exchange moves on:
// the initiator goes from receiving back to its initial state, the other
// side from about to send to sending.
enum { NSDS_RECEIVING_BACK = 112, NSDS_INITIAL = 128, NSDS_ABOUT_TO_SEND = 100, NSDS_SENDING = 104 };

char kAuthenticated[] = "TRUE";

// Lowers a buffer's data limit by n bytes; a buffer too small to give them
// keeps its header's room.
void lower(nsbfs *bfs, uint32_t n) {
  if (bfs == nullptr) return;
  const uint32_t floor = NSPDADAT;
  bfs->nsbfseln = bfs->nsbfseln > n + floor ? bfs->nsbfseln - n : floor;
  bfs->nsbfsptc = bfs->nsbfseln;
}

}  // namespace

extern "C" {

int nsnainconn(nscxd *cxd, nsinf *inf, naconinfo *info) {
  nsctx *ctx = nsnactx(cxd);
  const uint16_t lcl = inf->nsinflcl[1];
  if ((lcl & NSNA_LCL_UNUSED) != 0) return 0;
  if (cxd->nscxdnap[NSNA_CONTEXT] == nullptr) {
    if ((inf->nsinfflg[0] & NSNAF_REQUIRED) != 0) return nserrbd(cxd, 0, NSE_NA_NOCONTEXT, 0);
    return 0;
  }
  const uint16_t vsn = ctx->nsctxvsn[0];
  if (vsn <= NSNA_VSN_NONE) {
    nsnadisc(cxd);
    if ((inf->nsinfflg[0] & NSNAF_REQUIRED) != 0) return nserrbd(cxd, 0, NSE_NA_OLDPEER, 0);
    nsptrc(ctx, NSNA_FN_INCONN, 6, "other process does not support native services - disabling\n");
    return 0;
  }
  if ((lcl & NSLCL_NONA) != 0) return 0;
  if ((inf->nsinfflg[0] & NSNAF_REQUIRED) != 0 && (inf->nsinfflg[0] & NSNAF_WANTED) == 0)
    return nserrbd(cxd, 0, NSE_NA_REQUIRED, 0);
  if ((inf->nsinfflg[1] & NSNAF_UNAVAIL) != 0) return 0;
  nainfoini(info);
  info->nosupervisor_naconinfo = vsn <= NSNA_VSN_OLD ? 1 : 0;
  info->disabled_naconinfo = (inf->nsinfflg[0] & NSNAF_DISABLED) != 0 ? 1 : 0;
  return 1;
}

int nsnafinishconn(nscxd *cxd) {
  nsctx *ctx = nsnactx(cxd);
  ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_NA_EXCHANGE);
  const bool initiator = (ctx->nsctxflg & NSCTX_INITIATOR) != 0;
  if (initiator && ctx->nsctxstate == NSDS_RECEIVING_BACK) ctx->nsctxstate = NSDS_INITIAL;
  else if (!initiator && ctx->nsctxstate == NSDS_ABOUT_TO_SEND) ctx->nsctxstate = NSDS_SENDING;
  nactx *sec = static_cast<nactx *>(cxd->nscxdnap[NSNA_CONTEXT]);
  int rc = 0;
  if (sec != nullptr) {
    naconinfo got;
    if (int32_t e = nagetctxinfo(sec, &got)) rc = nserrbd(cxd, 0, e, 0);
    else if (got.inuse_naconinfo == 1) cxd->nscxdnap[NSNA_AUTHDONE] = kAuthenticated;
  }
  // Every packet from now on grows by the services' overhead: the send
  // buffer keeps room for it twice, the receive buffer once.
  const uint32_t del = naedelt(sec);
  ctx->nsctxdel = del;
  if (del != 0 && (ctx->nsctxflg & NSCTX_MIN_BUFFERS) == 0) {
    lower(ctx->nsctxsb, 2 * del);
    if (ctx->nsctxrb != ctx->nsctxsb) lower(ctx->nsctxrb, del);
  }
  memcpy(ctx->naparray_nsctx, cxd->nscxdnap, sizeof ctx->naparray_nsctx);
  nsptrc(ctx, NSNA_FN_FINISH, 6, "native services exchange done; %u bytes per packet\n", del);
  return rc;
}

int nsnadoconn(nscxd *cxd, nsinf *, naconinfo *info) {
  nsctx *ctx = nsnactx(cxd);
  nactx **sec = reinterpret_cast<nactx **>(&cxd->nscxdnap[NSNA_CONTEXT]);
  ctx->nainfo_nsctx.naflags_nsnainf |= NSNAI_EXCHANGE;
  const int32_t e = naconnect(sec, info);
  ctx->nainfo_nsctx.naflags_nsnainf &= ~static_cast<uint32_t>(NSNAI_EXCHANGE);
  if (e == NAE_IN_PROGRESS) {
    nsptrc(ctx, NSNA_FN_CONN, 6, "exchange in progress; continued on the next pass\n");
    return 0;
  }
  const int finished = nsnafinishconn(cxd);
  if (e != 0) return nserrbd(cxd, 0, e, 0);
  return finished;
}

int nsnaconn(nscxd *cxd, nsinf *inf) {
  nsctx *ctx = nsnactx(cxd);
  if (ctx == nullptr) return -1;
  nsinf own;
  if (inf == nullptr) {
    memset(&own, 0, sizeof own);
    nsgetcinfo(cxd, &own);
    inf = &own;
  }
  naconinfo info;
  nainfoini(&info);
  bool first = true;
  if (nactx *sec = static_cast<nactx *>(cxd->nscxdnap[NSNA_CONTEXT])) {
    naconinfo got;
    if (int32_t e = nagetctxinfo(sec, &got)) return nserrbd(cxd, 0, e, 0);
    if (got.mode_naconinfo == NA_MODE_ASYNC && (ctx->nsctxflg & NSCTX_NA_EXCHANGE) != 0) {
      nsptrc(ctx, NSNA_FN_CONN, 6,
             "async connection - subsequent pass - no initialization necessary\n");
      first = false;
    }
  }
  if (first) {
    const int go = nsnainconn(cxd, inf, &info);
    if (go <= 0) {
      ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_NA_EXCHANGE);
      return go;
    }
    ctx->nsctxflg |= NSCTX_NA_EXCHANGE;
    if ((inf->nsinfflg[0] & NSNAF_WANTED) == 0 && ctx->nsctxvsn[0] > NSNA_VSN_OLD) {
      nsnadisc(cxd);
      return 0;
    }
  }
  return nsnadoconn(cxd, inf, &info);
}

}  // extern "C"
