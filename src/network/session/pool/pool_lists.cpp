// The latch and the in-use list of the pool. Both the pool's own steps and
// the giving back of an entry go through this one unlink, so the head and
// tail of the list are kept in one place.
#include "network/session/pool/connection_pool.h"
#include "network/session/pool/pool_internal.h"

void nscpxlatch(nsgbu *gbu) {
  while (!nsbusytry(&gbu->pool_latch_nsgbu)) {
  }
}

void nscpxunlatch(nsgbu *gbu) { nsbusyrel(&gbu->pool_latch_nsgbu); }

int nscpxinuse(const nsgbu *gbu, const nscpx *slot) {
  return slot->nscpxprv != nullptr || slot->nscpxnxt != nullptr || gbu->lru_nscpx_nsgbu == slot;
}

void nscpxunlink(nsgbu *gbu, nscpx *slot) {
  if (!nscpxinuse(gbu, slot)) return;
  if (slot->nscpxprv != nullptr) slot->nscpxprv->nscpxnxt = slot->nscpxnxt;
  else gbu->lru_nscpx_nsgbu = slot->nscpxnxt;
  if (slot->nscpxnxt != nullptr) slot->nscpxnxt->nscpxprv = slot->nscpxprv;
  else gbu->mru_nscpx_nsgbu = slot->nscpxprv;
  slot->nscpxprv = slot->nscpxnxt = nullptr;
}

void nscpxdrop(nsgbu *gbu, nsntx *ntx) {
  ntvec *vec = ntx->ntvec_nsntx;
  if (vec == nullptr || ntx->ntcxd_nsntx.ntcxdctx == nullptr) return;
  nttrc(gbu != nullptr ? gbu->nsgbunpd : nullptr, NSFN_CPX, 6, "giving up the pooled transport\n");
  vec->ntvecdscf(&ntx->ntcxd_nsntx, 2);
  ntx->ntcxd_nsntx.ntcxdctx = nullptr;
  ntx->ntvec_nsntx = nullptr;  // the vector lived in the adapter context just freed
}
