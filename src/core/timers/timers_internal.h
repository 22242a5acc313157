// Helpers the timer operations share: the pool of a timer, whether a pool
// is driven by the alarm, and the hold on timer interrupts that every queue
// change of such a pool takes.
#ifndef MORVEX_CORE_TIMERS_TIMERS_INTERNAL_H
#define MORVEX_CORE_TIMERS_TIMERS_INTERNAL_H

#include "core/timers/timers.h"

inline ltmpool* ltmpoolof(const ltm* t) { return t->ownblock_ltm->pool_sltmpblk; }

// Whether changes of the pool must hold off the SIGALRM driver.
inline bool ltmalarmed(const ltmctx* ctx, const ltmpool* pool) {
  return !(pool->flags_ltmpool & LTMPOOL_POLLED) && ctx->ltmpoctx_ltmctx->osr_ltmpoctx != nullptr;
}

// Holds timer interrupts for a change of an alarm-driven pool: 0, or 803
// when the registry refuses. ltmrelease undoes it; both do nothing for a
// polled pool.
int32_t ltmhold(ltmctx* ctx, const ltmpool* pool);
int32_t ltmrelease(ltmctx* ctx, const ltmpool* pool);

#endif  // MORVEX_CORE_TIMERS_TIMERS_INTERNAL_H
