// The object environment's top-level heaps and the extent callbacks that
// feed them from the client's memory functions.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "objects/kernel_services/object_kernel_services.h"

const size_t kogmsz[KOGM_BUCKETS] = {256,    512,    1024,    2048,    4096,    8192,
                                     16384,  32768,  65536,   131072,  262144,  524288,
                                     1048576, 2097152, 4194304, 8388608};
const uint32_t kogmty[KOGM_BUCKETS] = {
    KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE,
    KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE,
    KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE};

namespace {

vtuenv* env_of(kgsmp* ctx) { return static_cast<vtuenv*>(ctx->kgsmp2); }

// The client's memory, or system memory when the environment has no client.
void* client_alloc(kgsmp* ctx, size_t size) {
  const vtuenv* env = env_of(ctx);
  if (env != nullptr && env->clientsf_vtuenv != nullptr && env->clientsf_vtuenv->alloc_koosf != nullptr) {
    return env->clientsf_vtuenv->alloc_koosf(env->clienctx_vtuenv, size);
  }
  return slalloc(size);
}

void client_free(kgsmp* ctx, void* memory) {
  const vtuenv* env = env_of(ctx);
  if (env != nullptr && env->clientsf_vtuenv != nullptr && env->clientsf_vtuenv->free_koosf != nullptr) {
    env->clientsf_vtuenv->free_koosf(env->clienctx_vtuenv, memory);
  } else {
    free(memory);
  }
}

void init_top(kgsmp* ctx, kghds* heap, kghds* parent, int16_t alt, const char* name) {
  memset(static_cast<void*>(heap), 0, KOGM_HEAPSIZE);
  kghini(ctx, heap, KOGM_EXTSIZE, parent, alt, KGSMV_NONE, KGSMV_NONE, KOGM_BUCKETS, kogmsz, kogmty,
         0, name);
}

}  // namespace

extern "C" void* kogmapg(kgsmp* ctx, kghds*, size_t size, size_t, int32_t* outsz, void** outptr,
                         uint32_t, void*, const char*) {
  void* p = size <= INT32_MAX ? client_alloc(ctx, size) : nullptr;
  if (p == nullptr) {
    *outsz = 0;
    return nullptr;
  }
  if (reinterpret_cast<uintptr_t>(p) % 4 != 0) {
    client_free(ctx, p);
    kgesic1(ctx, ctx->kgefac, KOG_E_ALIGN, KGENUM(reinterpret_cast<uintptr_t>(p)));
    *outsz = 0;
    return nullptr;
  }
  *outptr = p;
  *outsz = static_cast<int32_t>(size);
  return p;
}

extern "C" void kogmfpg(kgsmp* ctx, kghds*, void** cell, uint32_t, const char*) {
  if (*cell != nullptr) client_free(ctx, *cell);
  *cell = nullptr;
}

// Shared memory is counted against the environment's allowance; a request
// beyond it reports size 1, which tells the heap that shared memory ran out.
extern "C" void* kogmasg(kgsmp* ctx, kghds* parent, size_t size, size_t minsz, int32_t* outsz,
                         void** outptr, uint32_t flags, void* data, const char* name) {
  vtuenv* env = env_of(ctx);
  if (env == nullptr || env->sgaavail_vtuenv < 0 ||
      static_cast<size_t>(env->sgaavail_vtuenv) < size) {
    *outsz = 1;
    return nullptr;
  }
  void* p = kogmapg(ctx, parent, size, minsz, outsz, outptr, flags, data, name);
  if (p != nullptr) env->sgaavail_vtuenv -= static_cast<int32_t>(size);
  return p;
}

extern "C" void kogmfsg(kgsmp* ctx, kghds* parent, void** cell, uint32_t cls, const char* name) {
  kogmfpg(ctx, parent, cell, cls, name);
}

extern "C" void kogmini(vtuenv* env, int32_t phase, int32_t limit, void*) {
  kgsmp* ctx = env->pga_vtuenv;
  switch (phase) {
    case KOGM_PROCESS:
      kghinp(ctx, skgmmpsz(), 0, 0);
      init_top(ctx, ctx->kgsmpg, nullptr, KGSMV_PGA, "top-most PGA");
      break;
    case KOGM_SHARED:
      kghing(ctx);
      init_top(ctx, ctx->kgsmsp->kgsmsg, nullptr, KGSMV_SGA, "top-most SGA");
      env->sgaavail_vtuenv = limit;
      break;
    case KOGM_SESSION:
      init_top(ctx, ctx->kgsmup->kgsmug, ctx->kgsmpg, KGSMV_NONE, "top-most UGA");
      break;
    default:
      break;
  }
}
