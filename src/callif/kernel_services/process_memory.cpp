// A generic context and heap outside any handle, and the extents of
// top-level heaps taken from system memory.
#include <stdlib.h>
#include <string.h>

#include "callif/kernel_services/kernel_services.h"
#include "core/os/os_alloc.h"

namespace {

// The three buckets of kpummini's heaps.
const size_t kpummsz[KPUMM_BUCKETS] = {256, 512, 1024};
const uint32_t kpummty[KPUMM_BUCKETS] = {KGH_MARK, KGH_MARK, KGH_MARK};

}  // namespace

extern "C" int32_t kpummini(kgsmp* ctx, kghds* heap, uint32_t* switchword, kghds* parent,
                            const char* name) {
  if (ctx == nullptr || heap == nullptr) return KPU_E_NOHEAP;
  if (parent == nullptr) {
    kgefpi(ctx);
    ctx->kgsfpt = &kpgsfv;
    if (switchword != nullptr) *switchword = 0;
    ctx->kgsdtf = switchword;
    kghinp(ctx, skgmmpsz(), 0, 0);
  }
  memset(static_cast<void*>(heap), 0, KPUMM_HEAPSIZE);
  kghini(ctx, heap, KPUMM_EXTSIZE, parent, parent == nullptr ? KGSMV_PGA : KGSMV_NONE, KGSMV_NONE,
         KGSMV_NONE, KPUMM_BUCKETS, kpummsz, kpummty, 0, name);
  return 0;
}

extern "C" void* kpummapg(kgsmp*, kghds*, size_t size, size_t, int32_t* outsz, void** outptr,
                          uint32_t, void*, const char*) {
  if (*outptr == nullptr) *outsz = 0;
  void* p = size <= INT32_MAX ? slalloc(size) : nullptr;
  if (p == nullptr) {
    *outsz = 0;
    return nullptr;
  }
  *outptr = p;
  *outsz = static_cast<int32_t>(size);
  return p;
}

extern "C" void kpummfpg(kgsmp*, kghds*, void** cell, uint32_t, const char*) {
  free(*cell);
  *cell = nullptr;
}
