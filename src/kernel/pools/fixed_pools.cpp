// Fixed-size pools. No pool registers a callback chunk yet, so nothing can
// reach the discard callback; a call that arrives anyway is refused as an
// internal error naming it.
#include "kernel/pools/fixed_pools.h"

extern "C" int kghxcb(kgsmp* ctx, kghds*, void*) { kgesinw(ctx, "kghxcb", 0); }
