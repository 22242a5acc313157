// The object environment's top-level heaps and the extent callbacks that
// feed them from the client's memory functions.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "objects/kernel_services/object_kernel_services.h"

// Sets up and frees an environment's process, shared, session and call heaps, and supplies the
// callbacks that fetch and return their extents. kogmigp, kogmigs and kogmigu join the environment
// to the context's parts, and kogmini then finds each top heap's descriptor through those links.
// The callbacks go the other way, from the context through kgsmp2 to the client's functions, or to
// system memory without them. Shared requests take the same path as process ones, but are first
// held against sgaavail_vtuenv.
const size_t kogmsz[KOGM_BUCKETS] = {256,    512,    1024,    2048,    4096,    8192,
                                     16384,  32768,  65536,   131072,  262144,  524288,
                                     1048576, 2097152, 4194304, 8388608};
// init_top clears KOGM_HEAPSIZE bytes starting at the descriptor, so that size has to match
// descriptor plus buckets exactly.
static_assert(offsetof(kogmhp, bk_kogmhp) == sizeof(kghds) && sizeof(kogmhp) == KOGM_HEAPSIZE,
              "a top heap's buckets follow its descriptor");
static_assert(offsetof(kogmch, bk_kogmch) == sizeof(kghds), "the call heap's buckets follow it");

namespace {
const size_t kCallSizes[KOGM_CALLBUCKETS] = {16, 32, 64, 128, 256, 512, 1024, 2048};
const uint32_t kCallClasses[KOGM_CALLBUCKETS] = {KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE,
                                                 KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE};
}  // namespace

// Entry i is the class of the bucket of size kogmsz[i], so both tables must keep the same length
// and order.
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

// The client is looked up afresh on each call, so a block must be freed under the same client
// functions it was taken with.
void client_free(kgsmp* ctx, void* memory) {
  const vtuenv* env = env_of(ctx);
  if (env != nullptr && env->clientsf_vtuenv != nullptr && env->clientsf_vtuenv->free_koosf != nullptr) {
    env->clientsf_vtuenv->free_koosf(env->clienctx_vtuenv, memory);
  } else {
    free(memory);
  }
}

// Only for heaps with KOGM_BUCKETS buckets: the clear would run past the smaller call heap, which
// kogmich sets up itself.
void init_top(kgsmp* ctx, kghds* heap, kghds* parent, int16_t alt, const char* name) {
  memset(static_cast<void*>(heap), 0, KOGM_HEAPSIZE);
  kghini(ctx, heap, KOGM_EXTSIZE, parent, alt, KGSMV_NONE, KGSMV_NONE, KOGM_BUCKETS, kogmsz, kogmty,
         0, name);
}

}  // namespace

extern "C" void* kogmapg(kgsmp* ctx, kghds*, size_t size, size_t, int32_t* outsz, void** outptr,
                         uint32_t, void*, const char*) {
  // The size is reported back through an int32_t, so a larger request fails like an exhausted
  // client, with size 0.
  void* p = size <= INT32_MAX ? client_alloc(ctx, size) : nullptr;
  if (p == nullptr) {
    *outsz = 0;
    return nullptr;
  }
  if (reinterpret_cast<uintptr_t>(p) % KOG_ALIGN != 0) {
    // Given back before the error is raised, so the block is not lost if kgesic1 does not return.
    client_free(ctx, p);
    kgesic1(ctx, ctx->kgefac, KOG_E_ALIGN, KGENUM(reinterpret_cast<uintptr_t>(p)));
    *outsz = 0;
    return nullptr;
  }
  *outptr = p;
  *outsz = static_cast<int32_t>(size);
  return p;
}

// Clearing the cell makes a second free through it do nothing.
extern "C" void kogmfpg(kgsmp* ctx, kghds*, void** cell, uint32_t, const char*) {
  if (*cell != nullptr) client_free(ctx, *cell);
  *cell = nullptr;
}

// Shared memory is counted against the environment's allowance; a request
// beyond it reports size 1, which tells the heap that shared memory ran out.
extern "C" void* kogmasg(kgsmp* ctx, kghds* parent, size_t size, size_t minsz, int32_t* outsz,
                         void** outptr, uint32_t flags, void* data, const char* name) {
  vtuenv* env = env_of(ctx);
  // The sign is tested before the cast, since a negative allowance would turn into a huge size_t
  // and admit any request.
  if (env == nullptr || env->sgaavail_vtuenv < 0 ||
      static_cast<size_t>(env->sgaavail_vtuenv) < size) {
    *outsz = 1;
    return nullptr;
  }
  void* p = kogmapg(ctx, parent, size, minsz, outsz, outptr, flags, data, name);
  // Charged only on success. With 10000 left, two requests of 4096 leave 5904 and then 1808, and a
  // third is refused with size 1.
  if (p != nullptr) env->sgaavail_vtuenv -= static_cast<int32_t>(size);
  return p;
}

extern "C" void kogmfsg(kgsmp* ctx, kghds* parent, void** cell, uint32_t cls, const char* name) {
  kogmfpg(ctx, parent, cell, cls, name);
}

// The session phase passes the process heap as parent, so KOGM_PROCESS must come before it.
// kogusec runs that phase again for each new session.
extern "C" void kogmini(vtuenv* env, int32_t phase, int32_t limit, void* lrublock) {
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
      if (lrublock != nullptr) kghlru(ctx, ctx->kgsmsp->kgsmsg, static_cast<kghlu*>(lrublock));
      break;
    case KOGM_SESSION:
      init_top(ctx, ctx->kgsmup->kgsmug, ctx->kgsmpg, KGSMV_NONE, "top-most UGA");
      break;
    default:
      break;
  }
}

extern "C" void kogmfuh(vtuenv* env) {
  kgsmp* ctx = env->pga_vtuenv;
  kghfrh(ctx, ctx->kgsmup->kgsmug);
}

extern "C" void kogmtrm(vtuenv* env) {
  kgsmp* ctx = env->pga_vtuenv;
  kghfrh(ctx, ctx->kgsmpg);
  kghfrh(ctx, ctx->kgsmsp->kgsmsg);
}

// Clears the descriptor inside the user process record, so it must not run while a call heap is
// live; kogucac calls it only when no call exists.
extern "C" kghds* kogmich(vtuenv* env) {
  kgsmp* ctx = env->pga_vtuenv;
  kghds* heap = &static_cast<kogupg*>(env->userpga_vtuenv)->chp_kogupg.ds_kogmch;
  memset(static_cast<void*>(heap), 0, sizeof(kogmch));
  kghini(ctx, heap, KOGM_CALLEXTSIZE, ctx->kgsmpg, KGSMV_NONE, KGSMV_NONE, KGSMV_NONE, KOGM_CALLBUCKETS,
         kCallSizes, kCallClasses, 0, "top-most CGA");
  return heap;
}

extern "C" void kogmfch(vtuenv* env) {
  kghfrh(env->pga_vtuenv, &static_cast<kogupg*>(env->userpga_vtuenv)->chp_kogupg.ds_kogmch);
}

// Must precede kogmigs and kogmigu, which reach the context through pga_vtuenv.
extern "C" void kogmigp(vtuenv* env, kgsmp* ctx) {
  env->pga_vtuenv = ctx;
  ctx->kgsmp2 = env;
}

extern "C" void kogmigs(vtuenv* env, kgsms* sga) { env->pga_vtuenv->kgsmsp = sga; }

extern "C" void kogmigu(vtuenv* env, kgsmu* uga) { env->pga_vtuenv->kgsmup = uga; }
