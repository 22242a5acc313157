// The library cache's memory-vector callbacks. The heap and handle
// callbacks come with the cache's objects and handles: no heap or chunk
// names them yet, and a call that arrives anyway is refused as an internal
// error naming the callback.
//
// The frame callback frees a free frame whose heap the heap manager
// reclaims: the frame leaves its object's free list and its chunk goes
// back to the frame pool of the object's latch. It runs under the latch
// the heap manager holds.
#include "kernel/libcache/libcache_callbacks.h"

#include "kernel/libcache/frame_heaps_internal.h"

extern "C" int kglhpd(kgsmp* ctx, kghds*, void*) { kgesinw(ctx, "kglhpd", 0); }

extern "C" int kglhdd(kgsmp* ctx, kghds*, void*) { kgesinw(ctx, "kglhdd", 0); }

extern "C" int kglffre(kgsmp* ctx, kghds*, void* frame) {
  kglfd* f = static_cast<kglfd*>(frame);
  if (f == nullptr || f->kglfdobj == nullptr) return 0;
  kglob* ob = f->kglfdobj;
  kglfch* hdr = static_cast<kglfch*>(ob->kglobfda);
  if (hdr == nullptr) kgesicu(ctx, ctx->kgefac, KGL_E_FRAMEHDR, 2, KGENUM(ob), KGENUM(f));
  const int32_t l = ob->kglobhdl->kglhdlat;
  kglfle* e = kglfent(ctx, l);
  kglfrc* rc = &e->kglflerec[1];
  *rc = {KGLFRC_RECLAIM, ob, f};
  kglfdrop(ctx, e, rc, hdr, f, kgllatp(ctx, l));
  *rc = {0, nullptr, nullptr};
  return 1;
}
