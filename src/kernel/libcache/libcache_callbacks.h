// The library cache's entries in the memory service vectors: the callbacks
// that free its object heaps, handle chunks and frame heaps when the heap
// manager discards unpinned recreatable memory. Only heaps and chunks that
// the library cache itself creates name them.
#ifndef MORVEX_KERNEL_LIBCACHE_CALLBACKS_H
#define MORVEX_KERNEL_LIBCACHE_CALLBACKS_H

#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each returns 1 when it freed the memory, 0 when it must stay.
int kglhpd(kgsmp* ctx, kghds* heap, void* object);
int kglhdd(kgsmp* ctx, kghds* heap, void* handle);
// The frame callback: the owner of a frame heap is its frame.
int kglffre(kgsmp* ctx, kghds* heap, void* frame);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_LIBCACHE_CALLBACKS_H
