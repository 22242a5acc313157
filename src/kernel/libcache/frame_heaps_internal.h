// Helpers shared by the frame-heap operations and the frame callback.
#ifndef MORVEX_KERNEL_LIBCACHE_FRAME_HEAPS_INTERNAL_H
#define MORVEX_KERNEL_LIBCACHE_FRAME_HEAPS_INTERNAL_H

#include "kernel/libcache/frame_heaps.h"

// The shared-part entry of a child latch; an internal error naming
// "kglfsgi" when frame heaps were never started.
kglfle* kglfent(kgsmp* ctx, int32_t latch);
// Whether an operation runs in protect mode at the client event's level,
// and that level as the event gives it now.
bool kglfprm(kgsmp* ctx, int32_t level);
int32_t kglflvl(kgsmp* ctx);
// Starts a frame's heap (state ready).
void kglfstart(kgsmp* ctx, kglfd* f, bool prot);
// Makes a frame heap's pages writable again: a heap with page-aligned
// extents may have been protected when it was given back, whatever the
// mode of the operation at hand.
void kglfopen(kgsmp* ctx, kglfd* f, void* latch);
// Frees a frame heap's contents, lifting protection first.
void kglfempty(kgsmp* ctx, kglfd* f, void* latch);
// Unpins a frame heap so that the heap manager may reclaim it.
void kglfunpin(kgsmp* ctx, kglfd* f, void* latch, bool prot);
// The client's frame callback of the object's namespace, when present.
void kglfscl(kgsmp* ctx, kglob* ob, kglfd* f);
// Frees a free frame for good: its heap's contents when started, out of
// the free list (the count recounted), the chunk back to the pool through
// the record's second operand.
void kglfdrop(kgsmp* ctx, kglfle* e, kglfrc* rc, kglfch* hdr, kglfd* f, void* latch);

#endif  // MORVEX_KERNEL_LIBCACHE_FRAME_HEAPS_INTERNAL_H
