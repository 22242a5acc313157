// Reopening a pooled transport that was closed while idle: its pool entry
// was taken back for another transport, or the peer closed it. The session
// keeps its context; only the adapter connection is made again, to the
// address the peer advertised when the session was set up.
#include "network/session/data/data_engine.h"
#include "network/session/pool/connection_pool.h"
#include "network/session/pool/pool_internal.h"

namespace {

// Leaves the shared-transport table while the transport's information,
// which keys the table, is rewritten by the open. 1 when it was in it.
int leave_shared(nsgbu *gbu, nsntx *ntx) {
  if ((ntx->flags_nsntx & NSNTX_SHARED) == 0 || gbu->mplx_ht_nsgbu == nullptr) return 0;
  nlhthdel(gbu->mplx_ht_nsgbu, ntx, sizeof(nsntx));
  return 1;
}

void rejoin_shared(nsgbu *gbu, nsntx *ntx) {
  if (nlhthput(gbu->mplx_ht_nsgbu, ntx, sizeof(nsntx), ntx) == nullptr)
    ntx->flags_nsntx &= ~static_cast<uint32_t>(NSNTX_SHARED);
}

// An empty DATA packet tells the peer which session the new transport
// carries.
int probe_peer(nsctx *ctx) {
  nscxd *cxd = ctx->nsctxcxd;
  if (cxd == nullptr) return -1;
  const int32_t was = ctx->nsctxprb;
  ctx->nsctxprb = 1;
  size_t len = 0;
  uint8_t what = 1;
  const int rc = nsdo(cxd, NSDO_SEND, nullptr, &len, &what, NSDF_FLUSH, NSDM_STATE | NSDM_RANK);
  ctx->nsctxprb = was;
  return rc;
}

}  // namespace

extern "C" int nscpxrecon(nsgbu *gbu, nsctx *ctx, nsntx *ntx, int probe) {
  if (gbu == nullptr || ctx == nullptr || ntx == nullptr || ctx->nsctxntx != ntx ||
      ntx->addr_nsntx.ntadddrv == nullptr)
    return -1;
  nlstdgd *gd = gbu->nsgbunpd;
  if (ntx->connection_slot_nsntx == nullptr && nscpxget(gbu, ctx, 0) != 0) {
    nttrc(gd, NSFN_CPXRECON, 2, "no pool slot to reconnect with\n");
    return -1;
  }
  uint8_t *busy = nsgbubusy(gbu);
  while (busy != nullptr && !nsbusytry(busy)) {
  }
  const int shared = leave_shared(gbu, ntx);
  nttrc(gd, NSFN_CPXRECON, 6, "reconnecting the pooled transport\n");
  int rc = ntconn(gd, NTOPEN_CONNECT, &ntx->addr_nsntx, &ntx->ntvec_nsntx, &ntx->ntcxd_nsntx,
                  &ntx->ntinfo_nsntx, &ntx->ntres_nsntx);
  if (rc != 0) {
    ntx->ntcxd_nsntx.ntcxdctx = nullptr;
    ntx->ntvec_nsntx = nullptr;
  } else {
    ctx->nsctxflg |= NSCTX_TRANSPORT_OPEN;
    if (probe && probe_peer(ctx) != 0) {
      nscpxdrop(gbu, ntx);
      rc = -1;
    }
  }
  // A session that had put its transport in non-blocking mode (itself or by
  // registering for "ready for send") finds it so again.
  if (rc == 0 && (ctx->nsctxrdm == 1 || (ctx->nsctxevt[0] & 0x10) != 0))
    ntctls(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, NTOPT_NOBLOCK);
  if (shared) rejoin_shared(gbu, ntx);
  if (busy != nullptr) nsbusyrel(busy);
  if (rc != 0) {
    nttrc(gd, NSFN_CPXRECON, 2, "reconnect failed\n");
    ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_TRANSPORT_OPEN);
    nscpxrls(gbu, ntx);
    return -1;
  }
  nscpxmru(gbu, ctx);
  return 0;
}
