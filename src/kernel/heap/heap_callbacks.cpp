// The heap manager's own memory-vector callback for recreatable type 0.
#include "kernel/heap/heap_internal.h"

// Recreatable type 0: such a chunk must never be discarded.
extern "C" int kghckf(kgsmp* ctx, kghds* heap, void* area) {
  kgherror(ctx, heap, KGHE_CKF, area);
  return 0;
}
