// Fixed-size pools: items of one size handed out from a free list that is
// refilled in batches from a heap. A pool whose items can be given back
// registers a recreatable chunk of type KGSMV_FIXED on its heap; kghxcb is
// that type's discard callback.
#ifndef MORVEX_KERNEL_FIXED_POOLS_H
#define MORVEX_KERNEL_FIXED_POOLS_H

#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

int kghxcb(kgsmp* ctx, kghds* heap, void* area);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_FIXED_POOLS_H
