// Reading one connect-phase packet. Every length and offset the peer sends
// is checked against the packet by its parser before use: a malformed
// packet is a protocol error, never a read past the buffer. Connect data
// longer than the caller's room is read and dropped (when the caller has no
// room or said so) or ends the handshake with a buffer overflow, which a
// listener first answers with a REFUSE.
#include <stdlib.h>
#include <string.h>

#include "network/session/connect/connect_internal.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session_internal.h"
#include "network/session/options/session_options.h"
#include "network/session/packets/packet_layout.h"
#include "network/session/packets/packets.h"
#include "network/session/pool/connection_pool.h"

namespace {

constexpr uint32_t MOVE_RECEIVE = NSCON_MOVE | 0x1;

// What one packet said about its connect data.
struct Announced {
  uint32_t length = 0;             // bytes announced
  const uint8_t *inline_data = nullptr;
  bool filler = false;             // a REFUSE's lone filler byte
};

bool nonblocking_error(int32_t adapter) {
  return adapter == 505 || adapter == 506 || adapter == 518 || adapter == 522 ||
         adapter == 523 || adapter == 524;
}

int protocol_error(nsctx *ctx) { return nserrbc(ctx, NSOP_RECEIVE, NSE_PROTOCOL, 0); }

void leave_pool(nsctx *ctx) {
  nsntx *ntx = ctx->nsctxntx;
  ntx->ltimeout_nsntx = ntx->rtimeout_nsntx = 0;
  // The entry stays with the transport but out of the in-use list, so it
  // is never taken back.
  if (ntx->connection_slot_nsntx != nullptr) nscpxoccp(nsgbdgbu(&ctx->nsctxgbd), ctx);
  if ((ctx->nsctxgbl[1] & NSOPT_MPLX) == 0)
    memset(ctx->session_identifier_nsctx, 0, sizeof ctx->session_identifier_nsctx);
}

// The peer's address text for reconnects, from a version-310 packet.
int take_address(nsctx *ctx, const uint8_t *text, uint16_t length) {
  if (length == 0 || text == nullptr) return 0;
  char buffer[NSPADRMAX + 1];
  memcpy(buffer, text, length);
  buffer[length] = '\0';
  ntres res{};
  nsntx *ntx = ctx->nsctxntx;
  if (ntacbnd2addr(nsgbdgd(&ctx->nsctxgbd), buffer, length, &ntx->addr_nsntx, &res) != 0)
    return nserrbc(ctx, NSOP_RECEIVE, NSE_BADADDR, 0);
  return 0;
}

// A pooled session is found again by its identifier when its peer
// reconnects it over a new transport: it takes the identifier the CONNECT
// carries and enters the global's identifier table. A pooled connection
// without a pool entry cannot be one.
int enter_pooled(nsctx *ctx, const nsbfs *rb) {
  nsntx *ntx = ctx->nsctxntx;
  if (ntx->ltimeout_nsntx == 0) return 0;
  if (ntx->connection_slot_nsntx == nullptr) return protocol_error(ctx);
  if ((rb->nsbfsbpt[NSPHDFLG] & NSPHFSID) != 0)
    memcpy(ctx->session_identifier_nsctx, rb->nsbfsbpt + rb->nsbfsdln,
           sizeof ctx->session_identifier_nsctx);
  nsgbu *gbu = nsgbdgbu(&ctx->nsctxgbd);
  if (gbu == nullptr || gbu->pool_nlht_nsgbu == nullptr || ctx->session_identifier_nsctx[8] == 0)
    return 0;
  uint8_t *busy = nsgbubusy(gbu);
  while (!nsbusytry(busy)) {
  }
  void *put = nlhthput(gbu->pool_nlht_nsgbu, ctx->session_identifier_nsctx,
                       sizeof ctx->session_identifier_nsctx, ctx);
  nsbusyrel(busy);
  return put != nullptr ? 0 : nserrbc(ctx, NSOP_RECEIVE, NSE_NOMEM, 0);
}

// Reads a CONNECT; *negerr gets a failed negotiation's secondary error.
int read_connect(nscxd *cxd, nsctx *ctx, const nsbfs *rb, Announced *a, int32_t *negerr) {
  const uint8_t *p = rb->nsbfsbpt;
  const size_t len = rb->nsbfsdln;
  if (len < 12) return protocol_error(ctx);
  ctx->nsctxstate = NSSTATE_HANDSHAKE;
  uint16_t peer = nspget16(p + 8);
  uint16_t layout = peer < ctx->nsctxvsn[0] ? peer : ctx->nsctxvsn[0];
  nspcn cn{};
  if (nspcnprs(p, len, layout, &cn) != 0) return protocol_error(ctx);
  *negerr = nsconnegx(ctx, 1, rb);
  layout = ctx->nsctxvsn[0];
  memcpy(&ctx->nsctxone, cn.one, sizeof ctx->nsctxone);
  ctx->nsctxtar = ctx->nsctxtaw = cn.tar;
  a->length = cn.cdl;
  a->inline_data = cn.cdp;
  if (layout > NSPVSNFLG) {
    cxd->nscxdmxc = cn.mxc;
    ctx->nsctxinf[0] |= cn.inf[0];
    ctx->nsctxinf[1] &= cn.inf[1];
  }
  if (layout > NSPVSNCFI) {
    if ((ctx->nsctxinf[0] & 0x18) == 0x8) ctx->nsctxinf[1] |= 0x8;
    nsepcGetCFI(ctx);
    if (ctx->nsctxcfp != nullptr) {
      ctx->nsctxcfp[0] = cn.cfi[0];
      ctx->nsctxcfp[1] = cn.cfi[1];
    }
    memcpy(ctx->nsctxcid, cn.cid, sizeof ctx->nsctxcid);
    nsptrc(ctx, NSFN_CON, 6, "connection id %02x%02x%02x%02x%02x%02x%02x%02x\n", cn.cid[0],
           cn.cid[1], cn.cid[2], cn.cid[3], cn.cid[4], cn.cid[5], cn.cid[6], cn.cid[7]);
  }
  if (layout > NSPVSNPOL) {
    ctx->nsctxntx->rtimeout_nsntx = cn.lto;
    ctx->nsctxntx->rtick_nsntx = cn.ltk;
    if (take_address(ctx, cn.adr, cn.adl) != 0) return -1;
    if (enter_pooled(ctx, rb) != 0) return -1;
  } else {
    leave_pool(ctx);
  }
  return 0;
}

int read_accept(nsctx *ctx, const nsbfs *rb, Announced *a, int32_t *negerr) {
  nspac ac{};
  if (nspacprs(rb->nsbfsbpt, rb->nsbfsdln, &ac) != 0) return protocol_error(ctx);
  *negerr = nsconnegx(ctx, 2, rb);
  memcpy(&ctx->nsctxone, ac.one, sizeof ctx->nsctxone);
  a->length = ac.adl_data;
  a->inline_data = ac.dat;
  ctx->nsctxinf[0] = ctx->nsctxinf[1] = 0;
  if (ac.vsn > NSPVSNFLG) {
    ctx->nsctxinf[0] = ac.inf[0];
    ctx->nsctxinf[1] = ac.inf[1];
  }
  if (ac.vsn > NSPVSNPOL) {
    ctx->nsctxntx->rtimeout_nsntx = ac.lto;
    ctx->nsctxntx->rtick_nsntx = ac.ltk;
    if (take_address(ctx, ac.adr, ac.adl) != 0) return -1;
  } else {
    leave_pool(ctx);
  }
  return 0;
}

// Moves the announced connect data into the caller's buffer (or drops it).
int take_data(nscxd *cxd, nsctx *ctx, uint8_t type, const Announced &a, uint8_t *data,
              uint32_t *length, uint32_t flags) {
  const uint32_t room = *length;
  *length = 0;
  if (a.length == 0) return 0;
  if (a.length > room || data == nullptr) {
    if (a.inline_data == nullptr) {
      uint8_t *scratch = static_cast<uint8_t *>(malloc(a.length));
      if (scratch == nullptr) return nserrbc(ctx, NSOP_RECEIVE, NSE_NOMEM, 0);
      size_t got = a.length;
      uint8_t what = NSWHAT_DATA;
      int rc = nsdo(cxd, NSOP_RECEIVE, scratch, &got, &what, static_cast<int>(MOVE_RECEIVE), 0);
      free(scratch);
      if (rc != 0) return -1;
    }
    // A redirect's data is the next address: cut short it would lead
    // somewhere else, so it is never dropped silently.
    if (type == NSPTRD) return nserrbc(ctx, NSOP_RECEIVE, NSE_BUFSIZE, NSE_BADADDR);
    if (room == 0 || data == nullptr || (flags & NSCON_DISCARD) != 0 || a.filler) {
      nsptrc(ctx, NSFN_CON, 6, "discarding connect data (%u bytes)\n", a.length);
      return 0;
    }
    nsptrc(ctx, NSFN_CON, 2, "connect data overflow\n");
    if (type == NSPTCN) nsconrf(cxd, ctx, NSE_BUFSIZE, 0, nullptr, 0);
    return nserrbc(ctx, NSOP_RECEIVE, NSE_BUFSIZE, 0);
  }
  if (a.inline_data != nullptr) {
    memcpy(data, a.inline_data, a.length);
  } else {
    size_t got = a.length;
    uint8_t what = NSWHAT_DATA;
    if (nsdo(cxd, NSOP_RECEIVE, data, &got, &what, static_cast<int>(MOVE_RECEIVE), 0) != 0) {
      // An asynchronous call collects the data once the transport has it.
      if (cxd->nscxdwrd != 0 && nonblocking_error(ctx->nsctxres->nsresnt[0])) {
        cxd->nscxdsiz = a.length;
        cxd->nscxdptr[NSCXD_RECVDATA] = data;
      }
      return -1;
    }
    if (got != a.length) return protocol_error(ctx);
  }
  if (a.filler) return 0;
  *length = a.length;
  nsptrc(ctx, NSFN_CON, 6, "got %u bytes connect data\n", a.length);
  return 0;
}

}  // namespace

int nscon_receive(nscxd *cxd, nsctx *ctx, uint8_t *data, uint32_t *length, uint8_t *what,
                  uint32_t flags) {
  if (*what != NSWHAT_CONNECT && *what != NSWHAT_ACCEPT)
    return nserrbc(ctx, NSOP_RECEIVE, NSE_BADSTATE, NSE_WHAT);
  nsbfs *rb = ctx->nsctxrb;
  if (rb == nullptr) return nserrbc(ctx, NSOP_RECEIVE, NSE_BADSTATE, NSE_OPERATION);
  uint8_t type = 0;
  int rc = ctx->nsctxcto > 0 && cxd->nscxdwrd == 0 ? nsprcvs(ctx, &type, rb)
                                                   : nsprecv(ctx, &type, rb);
  if (rc != 0) return nsperr(ctx, 0);
  if (type != NSPTCN && type != NSPTAC && type != NSPTRF && type != NSPTRD && type != NSPTRS) {
    nsptrc(ctx, NSFN_CON, 2, "unexpected packet type (%d)\n", type);
    return protocol_error(ctx);
  }
  nsptrc(ctx, NSFN_CON, 6, "got %s packet\n", nsptnam(type));
  Announced a;
  int32_t negerr = 0;
  int32_t refused = 0;
  switch (type) {
    case NSPTCN:
      *what = NSWHAT_CONNECT;
      if (read_connect(cxd, ctx, rb, &a, &negerr) != 0) return -1;
      break;
    case NSPTAC:
      *what = NSWHAT_ACCEPT;
      if (read_accept(ctx, rb, &a, &negerr) != 0) return -1;
      break;
    case NSPTRF: {
      *what = NSWHAT_REFUSE;
      uint8_t user = 0, system = 0;
      uint16_t dl = 0;
      if (nsprfprs(rb->nsbfsbpt, rb->nsbfsdln, &user, &system, &a.inline_data, &dl) != 0)
        return protocol_error(ctx);
      a.length = dl;
      a.filler = user == NSPRFFIL;
      if (system != 0) refused = nsprferr(system);
      break;
    }
    case NSPTRD: {
      *what = NSWHAT_REDIRECT;
      uint16_t dl = 0;
      if (nsprdprs(rb->nsbfsbpt, rb->nsbfsdln, &a.inline_data, &dl) != 0)
        return protocol_error(ctx);
      a.length = dl;
      break;
    }
    default:
      *what = NSWHAT_RESEND;
      break;
  }
  if (take_data(cxd, ctx, type, a, data, length, flags) != 0) return -1;
  if (type == NSPTRF || type == NSPTRD) ctx->nsctxstate = NSSTATE_REFUSED;
  if (refused != 0) return nserrbc(ctx, NSOP_RECEIVE, NSE_REFUSE_SYSTEM, refused);
  if (negerr != 0) {
    if (type == NSPTCN) nsconrf(cxd, ctx, negerr, 0, nullptr, 0);
    return nserrbc(ctx, NSOP_RECEIVE, NSE_REFUSE_SYSTEM, negerr);
  }
  if (type == NSPTAC) return nsconest(ctx);
  return 0;
}
