// Starting, stopping and freeing timers, and the driver that runs expired
// ones. The driver runs from the SIGALRM handler and expiry functions call
// the other operations from there, so nothing in this file calls the
// allocator or takes a lock.
#include "core/timers/timers_internal.h"

namespace {

// The usual checks of an operation on a timer: 0, 804 or 800.
int32_t check(const ltmctx* ctx, const ltm* timer) {
  if (ctx == nullptr || timer == nullptr) return LTM_BADARG;
  if (ctx->ltmpoctx_ltmctx == nullptr) return LTM_NOTINIT;
  return 0;
}

// Queues a timer by its expiry: before a first timer whose expiry is not
// below its own, else after the last timer whose expiry is not above it.
// Returns whether it became the first.
bool enqueue(ltmpool* pool, ltm* t) {
  ltm* first = pool->queue_ltmpool;
  if (first == nullptr || !(first->expire_ltm < t->expire_ltm)) {
    t->prv_ltm = nullptr;
    t->nxt_ltm = first;
    if (first != nullptr) first->prv_ltm = t;
    pool->queue_ltmpool = t;
    return true;
  }
  ltm* after = first;
  while (after->nxt_ltm != nullptr && after->nxt_ltm->expire_ltm <= t->expire_ltm) after = after->nxt_ltm;
  t->prv_ltm = after;
  t->nxt_ltm = after->nxt_ltm;
  if (after->nxt_ltm != nullptr) after->nxt_ltm->prv_ltm = t;
  after->nxt_ltm = t;
  return false;
}

// Arms or cancels the pool's alarm: 0 or 803.
int32_t arm(ltmctx* ctx, const ltmpool* pool, uint32_t cs) {
  if (!ltmalarmed(ctx, pool)) return 0;
  slerc err;
  const int32_t rc = sltmarm(&err, ctx, ctx->ltmpoctx_ltmctx->osr_ltmpoctx, cs);
  return rc != 0 ? ltmper(ctx, rc, &err) : 0;
}

// Takes a timer off its queue; with the queue then empty the pool's alarm
// is cancelled. 0 or 803.
int32_t stop(ltmctx* ctx, ltm* t) {
  ltmpool* pool = ltmpoolof(t);
  ltmrml(pool, t);
  return pool->queue_ltmpool == nullptr ? arm(ctx, pool, 0) : 0;
}

}  // namespace

extern "C" int32_t ltmper(ltmctx*, int32_t code, slerc* err) {
  if (err != nullptr) err->slercoer = code;
  return code;
}

int32_t ltmhold(ltmctx* ctx, const ltmpool* pool) {
  if (!ltmalarmed(ctx, pool)) return 0;
  slerc err;
  const int32_t rc = sltmti(&err, ctx, ctx->ltmpoctx_ltmctx->osr_ltmpoctx, 0);
  return rc != 0 ? ltmper(ctx, rc, &err) : 0;
}

int32_t ltmrelease(ltmctx* ctx, const ltmpool* pool) {
  if (!ltmalarmed(ctx, pool)) return 0;
  slerc err;
  const int32_t rc = sltmti(&err, ctx, ctx->ltmpoctx_ltmctx->osr_ltmpoctx, 1);
  return rc != 0 ? ltmper(ctx, rc, &err) : 0;
}

extern "C" void ltmrml(ltmpool* pool, ltm* timer) {
  if (timer->prv_ltm != nullptr) {
    timer->prv_ltm->nxt_ltm = timer->nxt_ltm;
  } else if (pool->queue_ltmpool == timer) {
    pool->queue_ltmpool = timer->nxt_ltm;
  }
  if (timer->nxt_ltm != nullptr) timer->nxt_ltm->prv_ltm = timer->prv_ltm;
  timer->prv_ltm = nullptr;
  timer->nxt_ltm = nullptr;
  timer->flags_ltm &= ~LTM_STARTED;
}

extern "C" int32_t ltmstm(ltmctx* ctx, ltm* timer, uint32_t interval) {
  const int32_t bad = check(ctx, timer);
  if (bad != 0) return bad;
  if (!(timer->flags_ltm & LTM_ALLOCATED)) return LTM_NOTALLOC;
  ltmpool* pool = ltmpoolof(timer);
  const int32_t held = ltmhold(ctx, pool);
  if (held != 0) return held;
  if (timer->flags_ltm & LTM_STARTED) ltmrml(pool, timer);
  timer->expire_ltm = sltmgcs(nullptr) + interval;
  const bool first = enqueue(pool, timer);
  timer->flags_ltm |= LTM_STARTED;
  if (first) {
    const int32_t rc = arm(ctx, pool, interval);
    if (rc != 0) {
      // Not started after all: a timer left queued but reported as failed
      // would be freed while still linked.
      ltmrml(pool, timer);
      ltmrelease(ctx, pool);
      return rc;
    }
  }
  return ltmrelease(ctx, pool);
}

extern "C" int32_t ltmctm(ltmctx* ctx, ltm* timer) {
  const int32_t bad = check(ctx, timer);
  if (bad != 0) return bad;
  if (!(timer->flags_ltm & LTM_ALLOCATED) || !(timer->flags_ltm & LTM_STARTED)) return 0;
  ltmpool* pool = ltmpoolof(timer);
  const int32_t held = ltmhold(ctx, pool);
  if (held != 0) return held;
  const int32_t rc = stop(ctx, timer);
  const int32_t released = ltmrelease(ctx, pool);
  return rc != 0 ? rc : released;
}

extern "C" int32_t ltmftm(ltmctx* ctx, ltm* timer) {
  const int32_t bad = check(ctx, timer);
  if (bad != 0) return bad;
  if (!(timer->flags_ltm & LTM_ALLOCATED)) return 0;
  ltmpool* pool = ltmpoolof(timer);
  const int32_t held = ltmhold(ctx, pool);
  if (held != 0) return held;
  int32_t rc = 0;
  if (timer->flags_ltm & LTM_STARTED) rc = stop(ctx, timer);
  if (rc == 0) {
    timer->flags_ltm &= ~LTM_ALLOCATED;
    --pool->inuse_ltmpool;
    --timer->ownblock_ltm->inuse_sltmpblk;
  }
  const int32_t released = ltmrelease(ctx, pool);
  return rc != 0 ? rc : released;
}

extern "C" int32_t ltmtxp(ltmctx* ctx, ltm* timer, int32_t* remaining) {
  if (remaining == nullptr) return LTM_BADARG;
  const int32_t bad = check(ctx, timer);
  if (bad != 0) return bad;
  *remaining = (timer->flags_ltm & LTM_STARTED)
                   ? static_cast<int32_t>(timer->expire_ltm - sltmgcs(nullptr))
                   : 0;
  return 0;
}

extern "C" uint32_t ltmdif(uint32_t* stamp) {
  if (stamp == nullptr) return LTM_BADARG;
  const uint32_t now = sltmgcs(nullptr);
  const uint32_t elapsed = now - *stamp;
  *stamp = now;
  return elapsed;
}

extern "C" int32_t ltmdrv(ltmctx* ctx, uint32_t* next, uint32_t* count) {
  if (ctx == nullptr) return LTM_BADARG;
  if (ctx->ltmpoctx_ltmctx == nullptr) {
    const int32_t rc = ltmini(ctx, 10, 0);
    if (rc != 0) return rc;
  }
  return ltmdvp(ctx, ctx->ltmpoctx_ltmctx->first_ltmpoctx, next, count);
}

extern "C" int32_t ltmdvp(ltmctx* ctx, ltmpool* pool, uint32_t* next, uint32_t* count) {
  if (ctx == nullptr || pool == nullptr) return LTM_BADARG;
  if (ctx->ltmpoctx_ltmctx == nullptr) return LTM_NOTINIT;
  const int32_t held = ltmhold(ctx, pool);
  if (held != 0) return held;
  uint32_t ran = 0;
  uint32_t now = 0;
  bool have_now = false;
  for (;;) {
    ltm* t = pool->queue_ltmpool;
    if (t == nullptr) break;
    now = sltmgcs(nullptr);
    have_now = true;
    if (static_cast<int32_t>(now - t->expire_ltm) < 0) break;
    ltmrml(pool, t);
    t->func_ltm(ctx, t->fctx_ltm, t, now, t->groupid_ltm);
    ++ran;
  }
  uint32_t wait = 0;
  if (pool->queue_ltmpool != nullptr) {
    if (!have_now) now = sltmgcs(nullptr);
    const int32_t left = static_cast<int32_t>(pool->queue_ltmpool->expire_ltm - now);
    wait = left > 1 ? static_cast<uint32_t>(left) : 1u;
  }
  const int32_t rc = arm(ctx, pool, wait);
  const int32_t released = ltmrelease(ctx, pool);
  if (next != nullptr) *next = wait;
  if (count != nullptr) *count = ran;
  return rc != 0 ? rc : released;
}
