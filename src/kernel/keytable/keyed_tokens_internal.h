// Helpers shared by the files of the keyed token tables.
#ifndef MORVEX_KERNEL_KEYED_TOKENS_INTERNAL_H
#define MORVEX_KERNEL_KEYED_TOKENS_INTERNAL_H

#include "kernel/keytable/keyed_tokens.h"

// The shared area, or null before kgksgi.
inline kgksga* kgksgap(kgsmp* ctx) {
  return ctx->kgsmsp != nullptr ? static_cast<kgksga*>(ctx->kgsmsp->kgksg) : nullptr;
}
inline bool kgkshared(const kgkcx* cx) { return (cx->kgkcxopt & KGK_OPT_SHARED) != 0; }
// The caller's process word: what a shared table records as its owner.
inline void* kgkproc(kgsmp* ctx) { return ctx->kgsupg[0]; }
// A shared table that the caller's process does not own.
inline bool kgkforeign(kgsmp* ctx, const kgkcx* cx) { return kgkshared(cx) && cx->kgkcxown != kgkproc(ctx); }

// Takes and lets go of a latch through the service vector, naming the
// operation by its location word; nothing happens without latch slots.
void kgklget(kgsmp* ctx, void* latch, uintptr_t* loc);
void kgklfre(kgsmp* ctx, void* latch);

// A cleared context from the pool, as a state object of type kgki_ linked
// under the parent when one is given, with its table latch assigned.
kgkcx* kgkpltake(kgsmp* ctx, kgksga* sga, kgsso* parent);
// Gives a context whose heap is gone back to the pool, unlinked from its
// owner; loc names the operation to the latch callback.
void kgkplgive(kgsmp* ctx, kgksga* sga, kgkcx* cx, uintptr_t* loc);

#endif  // MORVEX_KERNEL_KEYED_TOKENS_INTERNAL_H
