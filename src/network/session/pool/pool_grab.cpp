// Taking a pool entry for a transport. Every open transport holds one, so
// the number of transports a global keeps open is bounded: when all are
// taken, the transport idle longest past its expiry gives its entry up.
#include "network/common/trace/trace.h"
#include "network/session/global/session_internal.h"
#include "network/session/pool/connection_pool.h"

extern "C" int nscpxget(nsgbu *gbu, nsctx *ctx, int touch) {
  nsntx *ntx = ctx != nullptr ? ctx->nsctxntx : nullptr;
  if (gbu == nullptr || ntx == nullptr) return -1;
  while (!nsbusytry(&gbu->pool_latch_nsgbu)) {
  }
  nscpx *slot = gbu->free_nscpx_nsgbu;
  if (slot != nullptr) {
    gbu->free_nscpx_nsgbu = slot->nscpxfre;
  } else {
    const uint32_t now = nscpxtime();
    for (nscpx *s = gbu->lru_nscpx_nsgbu; s != nullptr; s = s->nscpxnxt) {
      if (s->nscpxflg & NSCPX_PINNED) continue;
      if (s->nscpxexp > now) break;
      nsntx *owner = s->nscpxown;
      if (owner != nullptr && !nsbusytry(&owner->snsbit_nsntx)) continue;
      if (owner != nullptr) {
        if (owner->ntvec_nsntx != nullptr && owner->ntcxd_nsntx.ntcxdctx != nullptr) {
          owner->ntvec_nsntx->ntvecdscf(&owner->ntcxd_nsntx, 2);
          owner->ntcxd_nsntx.ntcxdctx = nullptr;
        }
        owner->connection_slot_nsntx = nullptr;
        nsbusyrel(&owner->snsbit_nsntx);
      }
      if (s->nscpxprv != nullptr) s->nscpxprv->nscpxnxt = s->nscpxnxt;
      else gbu->lru_nscpx_nsgbu = s->nscpxnxt;
      if (s->nscpxnxt != nullptr) s->nscpxnxt->nscpxprv = s->nscpxprv;
      else gbu->mru_nscpx_nsgbu = s->nscpxprv;
      slot = s;
      break;
    }
  }
  if (slot != nullptr) {
    *slot = nscpx{};
    slot->nscpxown = ntx;
    ntx->connection_slot_nsntx = slot;
  }
  nsbusyrel(&gbu->pool_latch_nsgbu);
  if (slot == nullptr) return -1;
  if (touch) nscpxmru(gbu, ctx);
  return 0;
}
