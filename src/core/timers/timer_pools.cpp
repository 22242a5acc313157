// Setting up and tearing down the timer manager, pools, group ids, and
// allocating timers in blocks of slots. Blocks are only ever freed with the
// manager.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/timers/timers_internal.h"

// Slots follow the block header, aligned for a timer.
static_assert(SLTMPBLK_SLOTS >= sizeof(sltmpblk) && SLTMPBLK_SLOTS % alignof(ltm) == 0,
              "timer slots sit aligned after the block header");

namespace {

// Keeps each context's pools in one linked list whose head is the default pool, and each pool's
// blocks in another, both in creation order. ltmini must succeed before timers exist, so ltmnpl
// and ltmntm run it themselves when needed, while ltmntp refuses an uninitialised context. ltmntp
// reuses a free slot or appends a block, and keeps the use counts of pool and block in step.
// ltmdei gives up the alarm, then frees everything, which invalidates all pool and timer pointers.
ltmpool* new_pool(uint32_t slots, uint32_t flags) {
  ltmpool* pool = static_cast<ltmpool*>(slalloc(sizeof(ltmpool)));
  if (pool == nullptr) return nullptr;
  *pool = ltmpool{};
  pool->flags_ltmpool = flags;
  pool->bsize_ltmpool = slots;
  return pool;
}

void append_pool(ltmpoctx* po, ltmpool* pool) {
  if (po->last_ltmpoctx != nullptr) {
    po->last_ltmpoctx->next_ltmpool = pool;
  } else {
    po->first_ltmpoctx = pool;
  }
  po->last_ltmpoctx = pool;
}

void free_pools(ltmpoctx* po) {
  ltmpool* pool = po->first_ltmpoctx;
  while (pool != nullptr) {
    sltmpblk* b = pool->first_ltmpool;
    while (b != nullptr) {
      // The link lives inside the block, so it must be read before the block is freed.
      sltmpblk* next = b->next_sltmpblk;
      free(b);
      b = next;
    }
    ltmpool* next = pool->next_ltmpool;
    free(pool);
    pool = next;
  }
}

// A zeroed block of the pool's size, appended to its blocks.
sltmpblk* new_block(ltmpool* pool) {
  sltmpblk* b = static_cast<sltmpblk*>(slalloc(sltmpbsize(pool->bsize_ltmpool)));
  if (b == nullptr) return nullptr;
  // Zeroing clears LTM_ALLOCATED in each slot, which is how free_slot recognises a slot it may
  // hand out.
  memset(static_cast<void*>(b), 0, sltmpbsize(pool->bsize_ltmpool));
  b->pool_sltmpblk = pool;
  b->nslots_sltmpblk = pool->bsize_ltmpool;
  if (pool->last_ltmpool != nullptr) {
    pool->last_ltmpool->next_sltmpblk = b;
  } else {
    pool->first_ltmpool = b;
  }
  pool->last_ltmpool = b;
  pool->capacity_ltmpool += pool->bsize_ltmpool;
  return b;
}

// The first free slot of the first block, in creation order, that has one.
ltm* free_slot(ltmpool* pool, sltmpblk** block) {
  for (sltmpblk* b = pool->first_ltmpool; b != nullptr; b = b->next_sltmpblk) {
    // The count spares a scan of a full block, so it must match the number of LTM_ALLOCATED flags
    // in the block.
    if (b->inuse_sltmpblk == b->nslots_sltmpblk) continue;
    ltm* slots = sltmpslots(b);
    for (uint32_t i = 0; i < b->nslots_sltmpblk; ++i) {
      if (!(slots[i].flags_ltm & LTM_ALLOCATED)) {
        *block = b;
        return &slots[i];
      }
    }
  }
  return nullptr;
}

}  // namespace

extern "C" int32_t ltmini(ltmctx* ctx, uint32_t slots, uint32_t flags) {
  if (ctx == nullptr || slots == 0) return LTM_BADARG;
  // A second call succeeds without effect: the slots and flags of the first call stay in force.
  if (ctx->ltmpoctx_ltmctx != nullptr) return 0;
  ltmpoctx* po = static_cast<ltmpoctx*>(slalloc(sizeof(ltmpoctx)));
  ltmpool* pool = po != nullptr ? new_pool(slots, flags) : nullptr;
  if (pool == nullptr) {
    free(po);
    return LTM_NOMEM;
  }
  *po = ltmpoctx{};
  append_pool(po, pool);
  if (!(flags & LTMPOOL_POLLED)) {
    slerc err;
    const int32_t rc = sltmini(&err, ctx, &po->osr_ltmpoctx);
    if (rc != 0) {
      // Nothing stays behind: the context remains uninitialised.
      free(pool);
      free(po);
      return ltmper(ctx, rc, &err);
    }
  }
  // Set last, so a failure above leaves the context as it was and a later call can try again.
  ctx->ltmpoctx_ltmctx = po;
  return 0;
}

extern "C" int32_t ltmdei(ltmctx* ctx) {
  if (ctx == nullptr) return LTM_BADARG;
  ltmpoctx* po = ctx->ltmpoctx_ltmctx;
  if (po == nullptr) return LTM_NOTINIT;
  int32_t rc = 0;
  // The handler must be unregistered before the pools are freed, since it drives the default
  // pool's queue.
  if (po->osr_ltmpoctx != nullptr) {
    slerc err;
    rc = sltmdei(&err, ctx, po->osr_ltmpoctx);
    po->osr_ltmpoctx = nullptr;
  }
  free_pools(po);
  free(po);
  ctx->ltmpoctx_ltmctx = nullptr;
  return rc;
}

extern "C" int32_t ltmnpl(ltmctx* ctx, uint32_t slots, ltmpool** pool) {
  if (ctx == nullptr || slots == 0 || pool == nullptr) return LTM_BADARG;
  if (ctx->ltmpoctx_ltmctx == nullptr) {
    // Flags of 0 make the default pool alarm-driven, although the pool asked for here is polled.
    // The call can therefore fail because another context already holds the alarm.
    const int32_t rc = ltmini(ctx, 10, 0);
    if (rc != 0) return rc;
  }
  ltmpool* p = new_pool(slots, LTMPOOL_POLLED);
  if (p == nullptr) return LTM_NOMEM;
  append_pool(ctx->ltmpoctx_ltmctx, p);
  *pool = p;
  return 0;
}

// The counter starts at zero and is raised before use, so the first id is 1.
extern "C" int32_t ltmngid(ltmctx* ctx, uint32_t* id) {
  if (ctx == nullptr || id == nullptr) return LTM_BADARG;
  if (ctx->ltmpoctx_ltmctx == nullptr) return LTM_NOTINIT;
  *id = ++ctx->ltmpoctx_ltmctx->gid_ltmpoctx;
  return 0;
}

extern "C" int32_t ltmntm(ltmctx* ctx, ltmfn func, void* fctx, uint32_t groupid, ltm** timer) {
  if (ctx == nullptr || func == nullptr || timer == nullptr) return LTM_BADARG;
  if (ctx->ltmpoctx_ltmctx == nullptr) {
    const int32_t rc = ltmini(ctx, 10, 0);
    if (rc != 0) return rc;
  }
  return ltmntp(ctx, ctx->ltmpoctx_ltmctx->first_ltmpoctx, func, fctx, groupid, timer);
}

extern "C" int32_t ltmntp(ltmctx* ctx, ltmpool* pool, ltmfn func, void* fctx, uint32_t groupid,
                          ltm** timer) {
  if (ctx == nullptr || pool == nullptr || func == nullptr || timer == nullptr) return LTM_BADARG;
  if (ctx->ltmpoctx_ltmctx == nullptr) return LTM_NOTINIT;
  // An expiry function may free timers from the signal handler, changing the same flags and
  // counts, so an alarm-driven pool is held until the slot is fully claimed.
  const int32_t held = ltmhold(ctx, pool);
  if (held != 0) return held;
  sltmpblk* block = nullptr;
  ltm* slot = nullptr;
  // With 10 slots a block and 10 timers in use, capacity is also 10, so the search is skipped and
  // a second block raises capacity to 20.
  if (pool->inuse_ltmpool < pool->capacity_ltmpool) slot = free_slot(pool, &block);
  if (slot == nullptr) {
    block = new_block(pool);
    if (block == nullptr) {
      ltmrelease(ctx, pool);
      return LTM_NOMEM;
    }
    slot = sltmpslots(block);
  }
  *slot = ltm{};
  slot->flags_ltm = LTM_ALLOCATED;
  slot->groupid_ltm = groupid;
  slot->ownblock_ltm = block;
  slot->func_ltm = func;
  slot->fctx_ltm = fctx;
  // ltmftm lowers both counts together; if they drifted apart, the capacity test above would no
  // longer tell whether a free slot exists.
  ++pool->inuse_ltmpool;
  ++block->inuse_sltmpblk;
  *timer = slot;
  return ltmrelease(ctx, pool);
}
