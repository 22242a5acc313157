// Recording the use of a pooled transport, and the reconnect of a released
// one.
#include "network/common/utils/network_utils.h"
#include "network/session/pool/connection_pool.h"

extern "C" uint32_t nscpxtime(void) {
  slerc err;
  return snltmgcs(&err);
}

namespace {

void unlink_slot(nsgbu *gbu, nscpx *slot) {
  if (slot->nscpxprv != nullptr) slot->nscpxprv->nscpxnxt = slot->nscpxnxt;
  else gbu->lru_nscpx_nsgbu = slot->nscpxnxt;
  if (slot->nscpxnxt != nullptr) slot->nscpxnxt->nscpxprv = slot->nscpxprv;
  else gbu->mru_nscpx_nsgbu = slot->nscpxprv;
  slot->nscpxprv = slot->nscpxnxt = nullptr;
}

// Inserts the slot after every slot whose expiry is not later than its own.
void insert_by_expiry(nsgbu *gbu, nscpx *slot) {
  nscpx *after = gbu->mru_nscpx_nsgbu;
  while (after != nullptr && after->nscpxexp > slot->nscpxexp) after = after->nscpxprv;
  slot->nscpxprv = after;
  slot->nscpxnxt = after != nullptr ? after->nscpxnxt : gbu->lru_nscpx_nsgbu;
  if (slot->nscpxnxt != nullptr) slot->nscpxnxt->nscpxprv = slot;
  else gbu->mru_nscpx_nsgbu = slot;
  if (after != nullptr) after->nscpxnxt = slot;
  else gbu->lru_nscpx_nsgbu = slot;
}

bool in_use_list(const nsgbu *gbu, const nscpx *slot) {
  return slot->nscpxprv != nullptr || slot->nscpxnxt != nullptr || gbu->lru_nscpx_nsgbu == slot;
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
  if (in_use_list(gbu, slot)) unlink_slot(gbu, slot);
  insert_by_expiry(gbu, slot);
  nsbusyrel(&gbu->pool_latch_nsgbu);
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

// Reopening a pooled transport needs the pool's slot allocation and the
// data engine's probe, which come with the pool itself: until then a
// released transport cannot be re-established, which the packet routines
// report as such (12602).
extern "C" int nscpxrecon(nsgbu *, nsctx *, nsntx *, int) { return -1; }
