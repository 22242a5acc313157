// Pool entries of a global handle: each pooled transport holds one. Giving
// an entry back, giving up a pooled transport, taking an entry again, and
// telling a caller whether an entry can be had now or how long until one
// can.
#include "network/session/pool/connection_pool.h"
#include "network/session/pool/pool_internal.h"

extern "C" {

void nscpxfree(nsgbu *gbu, nscpx **slot) {
  if (gbu == nullptr || slot == nullptr || *slot == nullptr) return;
  nscpx *entry = *slot;
  nscpxlatch(gbu);
  nscpxunlink(gbu, entry);
  if (entry->nscpxown != nullptr && entry->nscpxown->connection_slot_nsntx == entry)
    entry->nscpxown->connection_slot_nsntx = nullptr;
  *entry = nscpx{};
  entry->nscpxfre = gbu->free_nscpx_nsgbu;
  gbu->free_nscpx_nsgbu = entry;
  nscpxunlatch(gbu);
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
  nscpxdrop(gbu, ntx);
  if (ctx != nullptr) ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_TRANSPORT_OPEN);
  nscpxrls(gbu, ntx);
  return 0;
}

int nscpxoccp(nsgbu *gbu, nsctx *ctx) {
  nsntx *ntx = ctx != nullptr ? ctx->nsctxntx : nullptr;
  if (gbu == nullptr || ntx == nullptr) return 1;
  nscpxrls(gbu, ntx);
  return nscpxget(gbu, ctx, 0) != 0 ? 1 : 0;
}

int nscpxchk(nsgbu *gbu, int32_t *wait) {
  if (gbu == nullptr) return 0;
  nscpxlatch(gbu);
  int can = gbu->free_nscpx_nsgbu != nullptr ? 1 : 0;
  int32_t left = -1;
  if (!can) {
    // The list is ordered by expiry, so the first unpinned entry is the
    // one that expires first.
    const uint32_t now = nscpxtime();
    for (const nscpx *s = gbu->lru_nscpx_nsgbu; s != nullptr; s = s->nscpxnxt) {
      if ((s->nscpxflg & NSCPX_PINNED) != 0) continue;
      if (s->nscpxexp <= now) can = 1;
      else left = static_cast<int32_t>(s->nscpxexp - now);
      break;
    }
  }
  nscpxunlatch(gbu);
  if (!can && wait != nullptr) *wait = left;
  return can;
}

}  // extern "C"
