// Recording the use of a pooled transport, and the shortest idle time
// after which the peer may have closed one.
#include "network/common/utils/network_utils.h"
#include "network/session/pool/connection_pool.h"
#include "network/session/pool/pool_internal.h"

extern "C" uint32_t nscpxtime(void) {
  slerc err;
  return snltmgcs(&err);
}

namespace {

void put_at_head(nsgbu *gbu, nscpx *slot) {
  slot->nscpxprv = nullptr;
  slot->nscpxnxt = gbu->lru_nscpx_nsgbu;
  if (slot->nscpxnxt != nullptr) slot->nscpxnxt->nscpxprv = slot;
  else gbu->mru_nscpx_nsgbu = slot;
  gbu->lru_nscpx_nsgbu = slot;
}

// Moves the entry towards the tail past every entry that expires earlier,
// so the list stays ordered by expiry, earliest first.
void move_by_expiry(nsgbu *gbu, nscpx *slot) {
  nscpx *after = slot;
  while (after->nscpxnxt != nullptr && after->nscpxnxt->nscpxexp < slot->nscpxexp)
    after = after->nscpxnxt;
  if (after == slot) return;
  nscpxunlink(gbu, slot);
  slot->nscpxprv = after;
  slot->nscpxnxt = after->nscpxnxt;
  if (slot->nscpxnxt != nullptr) slot->nscpxnxt->nscpxprv = slot;
  else gbu->mru_nscpx_nsgbu = slot;
  after->nscpxnxt = slot;
}

}  // namespace

extern "C" void nscpxmru(nsgbu *gbu, nsctx *ctx) {
  nsntx *ntx = ctx != nullptr ? ctx->nsctxntx : nullptr;
  if (gbu == nullptr || ntx == nullptr || ntx->connection_slot_nsntx == nullptr) return;
  nscpx *slot = ntx->connection_slot_nsntx;
  // The pool latch guards the lists against re-entry from a signal handler;
  // a latch already held means this is that re-entry, which skips the move.
  if (!nsbusytry(&gbu->pool_latch_nsgbu)) return;
  const uint32_t now = nscpxtime();
  slot->nscpxlast = now;
  slot->nscpxexp = now + ntx->ltimeout_nsntx;
  // A deferred call or answer is still being set up: its entry joins the
  // list once the connection is established.
  const nscxd *cxd = ctx->nsctxcxd;
  if (cxd == nullptr || cxd->nscxdwrd == 0) {
    if (!nscpxinuse(gbu, slot)) put_at_head(gbu, slot);
    move_by_expiry(gbu, slot);
  }
  nscpxunlatch(gbu);
}

extern "C" uint16_t nscpxmmt(const nsctx *ctx) {
  const nsntx *ntx = ctx != nullptr ? ctx->nsctxntx : nullptr;
  if (ntx == nullptr) return 0;
  const uint16_t l = static_cast<uint16_t>(ntx->ltimeout_nsntx - ntx->ltick_nsntx -
                                           ntx->ltick_nsntx / 4);
  const uint16_t r = static_cast<uint16_t>(ntx->rtimeout_nsntx - ntx->rtick_nsntx / 4);
  if (l == 0) return r;
  if (r == 0) return l;
  return l < r ? l : r;
}
