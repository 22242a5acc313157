// Taking a pool entry for a transport. Every open transport holds one, so
// the number of transports a global keeps open is bounded: when all are
// taken, the transport idle longest past its expiry gives its entry up.
#include "network/session/pool/connection_pool.h"
#include "network/session/pool/pool_internal.h"

namespace {

// The first expired, unpinned entry whose transport is not busy, taken out
// of the in-use list with its transport closed; null when the first
// unpinned entry still has time left, or none qualifies.
nscpx *take_back(nsgbu *gbu) {
  const uint32_t now = nscpxtime();
  for (nscpx *s = gbu->lru_nscpx_nsgbu; s != nullptr; s = s->nscpxnxt) {
    if ((s->nscpxflg & NSCPX_PINNED) != 0) continue;
    if (s->nscpxexp > now) return nullptr;
    nsntx *owner = s->nscpxown;
    if (owner != nullptr && !nsbusytry(&owner->snsbit_nsntx)) continue;
    if (owner != nullptr) {
      nscpxdrop(gbu, owner);
      owner->connection_slot_nsntx = nullptr;
      nsbusyrel(&owner->snsbit_nsntx);
    }
    nscpxunlink(gbu, s);
    return s;
  }
  return nullptr;
}

}  // namespace

extern "C" int nscpxget(nsgbu *gbu, nsctx *ctx, int touch) {
  nsntx *ntx = ctx != nullptr ? ctx->nsctxntx : nullptr;
  if (gbu == nullptr || ntx == nullptr) return -1;
  nscpxlatch(gbu);
  nscpx *slot = gbu->free_nscpx_nsgbu;
  if (slot != nullptr) gbu->free_nscpx_nsgbu = slot->nscpxfre;
  else slot = take_back(gbu);
  if (slot != nullptr) {
    *slot = nscpx{};
    slot->nscpxown = ntx;
    ntx->connection_slot_nsntx = slot;
  }
  nscpxunlatch(gbu);
  if (slot == nullptr) return -1;
  if (touch) nscpxmru(gbu, ctx);
  return 0;
}
