// A generic context and heap outside any handle, and the extents of
// top-level heaps: process memory through the program's memory callbacks,
// or system memory when none are installed.
//
// Every extent carries, in front of the memory the heap sees, the block the
// allocator gave and the free callback and context it must go back
// through, so that an extent outlives a change of callbacks safely, and so
// that the heap gets memory aligned for any type whatever alignment the
// program's allocator keeps.
#include <stdint.h>
#include <string.h>

#include "callif/heaps/heaps.h"
#include "callif/kernel_services/kernel_services.h"

namespace {

// The three buckets of kpummini's heaps.
const size_t kpummsz[KPUMM_BUCKETS] = {256, 512, 1024};
const uint32_t kpummty[KPUMM_BUCKETS] = {KGH_MARK, KGH_MARK, KGH_MARK};

// What lies just in front of an extent.
struct kpummxh {
  void *raw;            // the block the allocator gave
  kpummfreef release;   // its free callback; null: the system allocator
  void *ctx;            // the callback's context
};

// Room added to every extent for its header and the alignment step.
constexpr size_t kpummxroom = sizeof(kpummxh) + KGH_GRAIN;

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
  kpummfreef release = nullptr;
  void* cbctx = nullptr;
  void* raw = size <= INT32_MAX ? kpummealloccb(size + kpummxroom, &release, &cbctx) : nullptr;
  if (raw == nullptr) {
    *outsz = 0;
    return nullptr;
  }
  const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(kpummxh) + KGH_GRAIN - 1) /
                       KGH_GRAIN * KGH_GRAIN;
  void* p = reinterpret_cast<void*>(at);
  const kpummxh h = {raw, release, cbctx};
  memcpy(static_cast<char*>(p) - sizeof h, &h, sizeof h);
  *outptr = p;
  *outsz = static_cast<int32_t>(size);
  return p;
}

extern "C" void kpummfpg(kgsmp*, kghds*, void** cell, uint32_t, const char*) {
  if (*cell != nullptr) {
    kpummxh h;
    memcpy(&h, static_cast<char*>(*cell) - sizeof h, sizeof h);
    kpummfreeto(h.release, h.ctx, h.raw);
  }
  *cell = nullptr;
}
