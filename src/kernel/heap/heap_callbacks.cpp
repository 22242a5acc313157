// The heap manager's own memory-vector callbacks and its error report.
#include "kernel/heap/heap_internal.h"

// Recreatable type 0: such a chunk must never be discarded.
extern "C" int kghckf(kgsmp* ctx, kghds* heap, void* area) {
  kgherror(ctx, heap, KGHE_CKF, area);
}

// The trimming flush of recreatable heaps comes with the discarding of
// unpinned chunks; until then nothing can choose a heap to flush, and a
// call is refused as an internal error naming this callback.
extern "C" int kghfex(kgsmp* ctx, kghds*, void*) { kgesinw(ctx, "kghfex", 0); }

// A heap error raises the internal error numbered by it, with the address
// concerned; an event that silences internal errors cannot make a heap
// operation go on.
extern "C" void kgherror(kgsmp* ctx, kghds*, int32_t errnum, const void* addr) {
  kgesic1(ctx, ctx->kgefac, errnum, KGENUM(reinterpret_cast<uintptr_t>(addr)));
  const int32_t internal = ctx->kgefac != nullptr
                               ? ctx->kgefac->kgefaint
                               : static_cast<int32_t>(kgsfslot(ctx, KGESF_INT)->kgsfvnum);
  kgepop(ctx, ctx->kgefac, internal);
}
