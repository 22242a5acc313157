// The library cache's memory-vector callbacks. The cache does not create
// heaps yet, so no heap or chunk can name these entries; a call that
// arrives anyway is refused as an internal error naming the callback.
#include "kernel/libcache/libcache_callbacks.h"

extern "C" int kglhpd(kgsmp* ctx, kghds*, void*) { kgesinw(ctx, "kglhpd", 0); }

extern "C" int kglhdd(kgsmp* ctx, kghds*, void*) { kgesinw(ctx, "kglhdd", 0); }

extern "C" int kglffre(kgsmp* ctx, kghds*, void*) { kgesinw(ctx, "kglffre", 0); }
