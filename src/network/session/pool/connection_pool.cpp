// Pool entries of a global handle: each pooled transport holds one. The
// taking of entries, their ordering by expiry and the reconnect of an idle
// transport belong to the pool's full form; what is here gives an entry
// back and lets a caller give up a pooled transport.
#include "network/session/global/session_internal.h"
#include "network/session/pool/connection_pool.h"

namespace {

void unlink_in_use(nsgbu *gbu, nscpx *slot) {
  if (slot->nscpxprv != nullptr) slot->nscpxprv->nscpxnxt = slot->nscpxnxt;
  if (slot->nscpxnxt != nullptr) slot->nscpxnxt->nscpxprv = slot->nscpxprv;
  if (gbu->lru_nscpx_nsgbu == slot) gbu->lru_nscpx_nsgbu = slot->nscpxnxt;
  if (gbu->mru_nscpx_nsgbu == slot) gbu->mru_nscpx_nsgbu = slot->nscpxprv;
}

}  // namespace

extern "C" {

void nscpxfree(nsgbu *gbu, nscpx **slot) {
  if (gbu == nullptr || slot == nullptr || *slot == nullptr) return;
  nscpx *entry = *slot;
  while (!nsbusytry(&gbu->pool_latch_nsgbu)) {
  }
  unlink_in_use(gbu, entry);
  if (entry->nscpxown != nullptr && entry->nscpxown->connection_slot_nsntx == entry)
    entry->nscpxown->connection_slot_nsntx = nullptr;
  *entry = nscpx{};
  entry->nscpxfre = gbu->free_nscpx_nsgbu;
  gbu->free_nscpx_nsgbu = entry;
  nsbusyrel(&gbu->pool_latch_nsgbu);
  *slot = nullptr;
}

void nscpxrls(nsgbu *gbu, nsntx *ntx) {
  if (ntx == nullptr) return;
  nscpx *slot = ntx->connection_slot_nsntx;
  nscpxfree(gbu, &slot);
  ntx->connection_slot_nsntx = nullptr;
}

int nscpxdisc(nsgbu *gbu, nsctx *ctx, nsntx *ntx) {
  if (ntx == nullptr && ctx != nullptr) ntx = ctx->nsctxntx;
  if (ntx == nullptr) return 0;
  ntvec *vec = ntx->ntvec_nsntx;
  if (vec != nullptr && ntx->ntcxd_nsntx.ntcxdctx != nullptr) {
    nttrc(gbu != nullptr ? gbu->nsgbunpd : nullptr, NSFN_CPX, 6,
          "giving up the pooled transport\n");
    vec->ntvecdscf(&ntx->ntcxd_nsntx, 2);
    ntx->ntcxd_nsntx.ntcxdctx = nullptr;
    ntx->ntvec_nsntx = nullptr;  // the vector lived in the adapter context just freed
  }
  if (ctx != nullptr) ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_TRANSPORT_OPEN);
  nscpxrls(gbu, ntx);
  return 0;
}

}  // extern "C"
