// The pool of names streams: a fixed number of slots chosen when the names
// client context is made. A request to a server that has a ready stream
// reuses it; otherwise a free slot is taken, and when there is none a busy
// stream is evicted rather than the pool grown, so that a client never
// holds more connections to names servers than it was configured for.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/messages/message_context.h"
#include "network/names/stream/stream_internal.h"

namespace {

bool busy(const nngsstrm *s) { return (s->flags_nngsstrm & (NNGS_READY | NNGS_PENDING)) != 0; }

// A stream whose write or flush failed may have left half a message on its
// connection, and a BER context that failed refuses every later message:
// either way the connection cannot carry the next request.
bool unusable(const nngsstrm *s) {
  if ((s->flags_nngsstrm & NNGS_BROKEN) != 0) return true;
  return (s->flags_nngsstrm & NNGS_READY) != 0 && s->ber_nngsstrm != nullptr &&
         (s->ber_nngsstrm->flags_nplctx & NPLF_FAILED) != 0;
}

// Unusable streams are closed before a lookup, so that the request
// reconnects instead of failing on the broken connection again.
void close_unusable(nncpctx *ctx, nngsgbl *pool) {
  for (int32_t i = 0; i < pool->size_nngsgbl; i++) {
    nngsstrm *s = &pool->slots_nngsgbl[i];
    if (unusable(s)) nngscls_close_stream(ctx, s, NNGS_CLOSE_FAILED);
  }
}

}  // namespace

extern "C" {

void nngsini_init_streams(nncpctx *ctx, int32_t size) {
  if (ctx == nullptr || ctx->strpool_nncpctx != nullptr) return;
  nlstdgd *gbl = nngs_gbl(ctx);
  nlepe pe{};
  if (gbl == nullptr || gbl->nlsgdnec == nullptr ||
      nlemfireg(&pe, gbl->nlsgdnec, NNGS_NS_FACILITY, NNC_PRODUCT, 7, "QRM", 3) != 0) {
    nlercx *cx = nngs_cx(ctx);
    if (cx != nullptr) {
      nlerlpe(cx, &pe);
      nlersec(cx, NNC_FACILITY, NNCE_FACREG, 0);
    }
    return;
  }
  if (size > NNGS_POOL_MAX) size = NNGS_POOL_MAX;
  if (size < 0) size = 0;
  auto *pool = static_cast<nngsgbl *>(slalloc(sizeof(nngsgbl)));
  if (pool == nullptr) {
    nngerasi(gbl, NNCI_STREAM_NOMEM_POOL);
    return;
  }
  memset(pool, 0, sizeof *pool);
  if (size > 0) {
    pool->slots_nngsgbl = static_cast<nngsstrm *>(slalloc(sizeof(nngsstrm) * static_cast<size_t>(size)));
    if (pool->slots_nngsgbl == nullptr) {
      free(pool);
      nngerasi(gbl, NNCI_STREAM_NOMEM_SLOTS);
      return;
    }
    memset(pool->slots_nngsgbl, 0, sizeof(nngsstrm) * static_cast<size_t>(size));
  }
  pool->size_nngsgbl = size;
  // A session global that cannot be made now is tried again at the first
  // connect, which then fails as a connect would.
  if (nsgblini(gbl, &pool->sg_nngsgbl, nullptr) != nullptr) pool->sginit_nngsgbl = 1;
  ctx->strpool_nncpctx = pool;
}

void nngsdei_deinit_streams(nncpctx *ctx) {
  // The remote-call connections end while their session connections are
  // still open; then the context's remote-call context.
  nngshdd_dei_ncro(ctx);
  nngsgbl *pool = nngs_pool(ctx);
  if (pool == nullptr) return;
  for (int32_t i = 0; i < pool->size_nngsgbl; i++)
    nngscls_close_stream(ctx, &pool->slots_nngsgbl[i], NNGS_CLOSE_FAILED);
  // The session global goes while the slots (which hold the handles) are
  // still there.
  if (pool->sginit_nngsgbl != 0) nsgbltrm(pool->sg_nngsgbl);
  free(pool->slots_nngsgbl);
  free(pool);
  ctx->strpool_nncpctx = nullptr;
}

void nngsgts_get_stream_cache(nncpctx *ctx, const nngsaddr *address, nngsstrm **stream) {
  *stream = nullptr;
  nngsgbl *pool = nngs_pool(ctx);
  if (pool == nullptr || pool->size_nngsgbl <= 0 || pool->slots_nngsgbl == nullptr) {
    nngerasi(nngs_gbl(ctx), NNCI_STREAM_NOMEM_ADDR);
    return;
  }
  close_unusable(ctx, pool);
  nngsstrm *free_slot = nullptr;
  nngsstrm *victim = nullptr;
  for (int32_t i = 0; i < pool->size_nngsgbl; i++) {
    nngsstrm *s = &pool->slots_nngsgbl[i];
    if (!busy(s)) {
      if (free_slot == nullptr) free_slot = s;
      if (address == nullptr) break;
      continue;
    }
    if ((s->flags_nngsstrm & NNGS_READY) != 0 && address != nullptr &&
        nngsaeq_addr_equalp(ctx, address, &s->addr_nngsstrm) != 0) {
      *stream = s;
      return;
    }
    // The least used stream goes first; with equal use, the earliest slot.
    if (free_slot == nullptr &&
        (victim == nullptr || (s->stamp_nngsstrm < victim->stamp_nngsstrm &&
                               s->msgcnt_nngsstrm < victim->msgcnt_nngsstrm)))
      victim = s;
  }
  nngsstrm *taken = free_slot;
  if (taken == nullptr && victim != nullptr) {
    nngs_trace(ctx, NNTR_SGTS, __LINE__, NNTR_SEVICT, "%u", victim->serial_nngsstrm);
    nngscls_close_stream(ctx, victim, NNGS_CLOSE_EVICTED);
    taken = victim;
  }
  if (taken == nullptr) {
    nngs_trace(ctx, NNTR_SGTS, __LINE__, NNTR_SNOSLOT, nullptr);
    return;
  }
  // A slot left connected without being ready (a connect whose second
  // phase never ran) still holds a session: it goes before the slot does.
  if ((taken->flags_nngsstrm & NNGS_CONNECTED) != 0) nngscls_close_stream(ctx, taken, NNGS_CLOSE_FAILED);
  memset(taken, 0, sizeof *taken);
  taken->ctx_nngsstrm = ctx;
  // The counter wraps rather than overflows: serial numbers only name
  // streams in the trace.
  const uint32_t serial = static_cast<uint32_t>(pool->serial_nngsgbl) + 1u;
  pool->serial_nngsgbl = static_cast<int32_t>(serial);
  taken->serial_nngsstrm = serial;
  *stream = taken;
}

int32_t nngsiso_stream_openp(nncpctx *ctx, const nngsaddr *address) {
  nngsgbl *pool = nngs_pool(ctx);
  if (pool == nullptr || pool->slots_nngsgbl == nullptr) return 0;
  for (int32_t i = 0; i < pool->size_nngsgbl; i++) {
    const nngsstrm *s = &pool->slots_nngsgbl[i];
    if ((s->flags_nngsstrm & NNGS_READY) != 0 && !unusable(s) &&
        nngsaeq_addr_equalp(ctx, address, &s->addr_nngsstrm) != 0)
      return 1;
  }
  return 0;
}

}  // extern "C"
