// Sending one connect-phase packet. Connect, accept, refuse and redirect
// data travel inside the packet up to 230 bytes; longer data follows as
// DATA packets through the data engine, which is told (flag 0x4000) that it
// moves connect data.
#include <string.h>

#include "network/session/connect/connect_internal.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/packets/packet_layout.h"
#include "network/session/packets/packets.h"

namespace {

constexpr uint32_t MOVE_SEND = NSCON_MOVE | 0x2;
constexpr uint32_t MOVE_SEND_NOFLUSH = NSCON_MOVE;
constexpr uint32_t SLOW_CONNECT_LIMIT = 512;

int write_packet(nsctx *ctx, uint8_t type, size_t length) {
  nsbfs *sb = ctx->nsctxsb;
  sb->nsbfsdln = static_cast<uint32_t>(length);
  nsptrc(ctx, NSFN_CON, 6, "sending %s packet\n", nsptnam(type));
  if (nspsend(ctx, type, sb) != 0) {
    nsptrc(ctx, NSFN_CON, 2, "error sending %s packet\n", nsptnam(type));
    return nsperr(ctx, 1);
  }
  return 0;
}

// The data that did not go inside the packet, as DATA packets.
int send_data(nscxd *cxd, nsctx *ctx, const uint8_t *data, uint32_t length, uint32_t flags,
              bool limit) {
  if (length == 0) return 0;
  nsptrc(ctx, NSFN_CON, 6, "sending %u bytes connect data\n", length);
  nsbfs *sb = ctx->nsctxsb;
  const uint32_t eln = sb->nsbfseln;
  // Connect data goes out in small packets, so a listener that still reads
  // with a small buffer takes it whole.
  if (limit && eln > SLOW_CONNECT_LIMIT) nsbflimit(sb, SLOW_CONNECT_LIMIT);
  size_t len = length;
  uint8_t what = NSWHAT_DATA;
  int rc = nsdo(cxd, NSOP_SEND, const_cast<uint8_t *>(data), &len, &what, static_cast<int>(flags), 0);
  nsbflimit(sb, eln);
  return rc;
}

bool multiplexed(const nsctx *ctx) {
  return (ctx->nsctxgbl[1] & NSOPT_MPLX) != 0 && nsphasid(ctx);
}

int send_connect(nscxd *cxd, nsctx *ctx, const uint8_t *data, uint32_t length) {
  nsntx *ntx = ctx->nsctxntx;
  nsbfs *sb = ctx->nsctxsb;
  nspcn cn{};
  cn.vsn = ctx->nsctxvsn[0];
  cn.lov = ctx->nsctxvsn[1];
  cn.gbl = ctx->nsctxgbl[1];
  cn.sdu = static_cast<uint16_t>(ntx->nsntxsdu);
  cn.tdu = static_cast<uint16_t>(ctx->nsctxtdu);
  cn.cha = ctx->nsctxnti.nsnticha;
  cn.tar = static_cast<uint16_t>(ctx->nsctxtar);
  cn.cdl = static_cast<uint16_t>(length);
  cn.mxc = cxd->nscxdmxc;
  cn.inf[0] = ctx->nsctxinf[0];
  cn.inf[1] = ctx->nsctxinf[1];
  cn.cfi[0] = ctx->nsctxcfi.nsctxcfi0;
  cn.cfi[1] = ctx->nsctxcfi.nsctxcfi1;
  memcpy(cn.cid, ctx->nsctxcid, sizeof cn.cid);
  cn.lto = ntx->ltimeout_nsntx;
  cn.ltk = ntx->ltick_nsntx;
  if (length > 0xFFFF) return nserrbc(ctx, NSOP_SEND, NSE_INVALID, NSE_BUFSIZE);
  const bool inl = nspcninl(length, multiplexed(ctx)) != 0;
  ctx->nsctxstate = NSSTATE_HANDSHAKE;
  size_t n = nspcnbld(sb->nsbfsbpt, sb->nsbfsbln, &cn, data, inl);
  if (n == 0) return nserrbc(ctx, NSOP_SEND, NSE_BUFSIZE, 0);
  if (write_packet(ctx, NSPTCN, n) != 0) return -1;
  if (!inl) return send_data(cxd, ctx, data, length, MOVE_SEND, ntx->nsntxsdu > SLOW_CONNECT_LIMIT);
  return 0;
}

int send_accept(nscxd *cxd, nsctx *ctx, const uint8_t *data, uint32_t length) {
  nsntx *ntx = ctx->nsctxntx;
  nsbfs *sb = ctx->nsctxsb;
  if (length > 0xFFFF) return nserrbc(ctx, NSOP_SEND, NSE_INVALID, NSE_BUFSIZE);
  nspac ac{};
  ac.vsn = ctx->nsctxvsn[0];
  ac.gbl = ctx->nsctxgbl[1];
  ac.sdu = static_cast<uint16_t>(ntx->nsntxsdu);
  ac.tdu = static_cast<uint16_t>(ctx->nsctxtdu);
  ac.adl_data = static_cast<uint16_t>(length);
  ac.inf[0] = ctx->nsctxinf[0];
  ac.inf[1] = ctx->nsctxinf[1];
  ac.lto = ntx->ltimeout_nsntx;
  ac.ltk = ntx->ltick_nsntx;
  const bool inl = length <= NSCON_INLINE_MAX;
  size_t n = nspacbld(sb->nsbfsbpt, sb->nsbfsbln, &ac, data, inl);
  if (n == 0) return nserrbc(ctx, NSOP_SEND, NSE_BUFSIZE, 0);
  if (write_packet(ctx, NSPTAC, n) != 0) return -1;
  if (!inl && send_data(cxd, ctx, data, length, MOVE_SEND, false) != 0) return -1;
  return nsconest(ctx);
}

int send_redirect(nscxd *cxd, nsctx *ctx, const uint8_t *data, uint32_t length) {
  nsbfs *sb = ctx->nsctxsb;
  if (length > 0xFFFF) return nserrbc(ctx, NSOP_SEND, NSE_INVALID, NSE_BUFSIZE);
  const bool inl = length <= NSCON_INLINE_MAX && (ctx->nsctxnti.nsnticha & NTCHA_CNFMRLS) == 0;
  size_t n = inl ? nsprdbld(sb->nsbfsbpt, sb->nsbfsbln, data, static_cast<uint16_t>(length))
                 : nsprdbld(sb->nsbfsbpt, sb->nsbfsbln, nullptr, 0);
  if (n == 0) return nserrbc(ctx, NSOP_SEND, NSE_BUFSIZE, 0);
  if (!inl) nspput16(sb->nsbfsbpt + 8, static_cast<uint16_t>(length));
  if (write_packet(ctx, NSPTRD, n) != 0) return -1;
  if (!inl) return send_data(cxd, ctx, data, length, MOVE_SEND_NOFLUSH | 0x2, false);
  return 0;
}

}  // namespace

int nsconrf(nscxd *cxd, nsctx *ctx, int32_t error, uint8_t user, const uint8_t *data,
            uint32_t length) {
  nsbfs *sb = ctx->nsctxsb;
  if (length > 0xFFFF) return nserrbc(ctx, NSOP_SEND, NSE_INVALID, NSE_BUFSIZE);
  const uint8_t system = nsprfsys(error);
  const bool confirm = (ctx->nsctxnti.nsnticha & NTCHA_CNFMRLS) != 0;
  static const uint8_t filler = '*';
  if (confirm && length == 0) {
    // The transport reports the peer's release only after data: one filler
    // byte goes along so the refusal is read before the close.
    size_t n = nsprfbld(sb->nsbfsbpt, sb->nsbfsbln, NSPRFFIL, system, nullptr, 0);
    if (n == 0) return nserrbc(ctx, NSOP_SEND, NSE_BUFSIZE, 0);
    nspput16(sb->nsbfsbpt + 10, 1);
    if (write_packet(ctx, NSPTRF, n) != 0) return -1;
    return send_data(cxd, ctx, &filler, 1, NSCON_MOVE | 0x2, false);
  }
  const bool inl = !confirm && length <= NSCON_INLINE_MAX;
  size_t n = nsprfbld(sb->nsbfsbpt, sb->nsbfsbln, user, system, inl ? data : nullptr,
                      inl ? static_cast<uint16_t>(length) : 0);
  if (n == 0) return nserrbc(ctx, NSOP_SEND, NSE_BUFSIZE, 0);
  if (!inl) nspput16(sb->nsbfsbpt + 10, static_cast<uint16_t>(length));
  if (write_packet(ctx, NSPTRF, n) != 0) return -1;
  if (!inl) return send_data(cxd, ctx, data, length, NSCON_MOVE | 0x2, false);
  return 0;
}

int nscon_send(nscxd *cxd, nsctx *ctx, const uint8_t *data, uint32_t length, uint8_t what) {
  if (ctx->nsctxsb == nullptr) return nserrbc(ctx, NSOP_SEND, NSE_BADSTATE, NSE_OPERATION);
  if ((ctx->nsctxflg & NSCTX_INITIATOR) != 0 && what != NSWHAT_CONNECT)
    return nserrbc(ctx, NSOP_SEND, NSE_BADSTATE, NSE_WHAT);
  if (data == nullptr) length = 0;
  switch (what) {
    case NSWHAT_CONNECT: return send_connect(cxd, ctx, data, length);
    case NSWHAT_ACCEPT: return send_accept(cxd, ctx, data, length);
    case NSWHAT_REFUSE: return nsconrf(cxd, ctx, 0, NSPRFAPP, data, length);
    case NSWHAT_REDIRECT: return send_redirect(cxd, ctx, data, length);
    case NSWHAT_RESEND: return write_packet(ctx, NSPTRS, NSPHDLEN);
    default: return nsconest(ctx);
  }
}
