// The library cache's memory-vector callbacks: the heap manager calls them
// when it discards unpinned recreatable memory of the shared heap.
//
// The heap callback frees an unpinned object (its block-0 heap) or one
// unpinned data block with all the bookkeeping; the handle callback frees
// an idle handle's chunk. They run inside an allocation that may already
// hold the latch they work under, so they take no latch: they mark it held
// in this process's latch table for the duration and then put the mark
// back as they found it. They work under the handle's child latch, or
// under the whole-cache latch when the host says this process holds it.
//
// The frame callback frees a free frame whose heap the heap manager
// reclaims: the frame leaves its object's free list and its chunk goes
// back to the frame pool of the object's latch. It runs under the latch
// the heap manager holds.
#include "kernel/libcache/libcache_callbacks.h"

#include "kernel/libcache/frame_heaps_internal.h"
#include "kernel/libcache/libcache_internal.h"

namespace {

// The latch a callback works under, and the mark it found there.
struct latch_mark {
  int32_t index;   // child latch, or the latch count for the whole-cache latch
  bool whole;
  int8_t was;      // the mark before the callback
};

latch_mark take_mark(kgsmp* ctx, const kglhd* hd) {
  kglsg* sg = kglsgp(ctx);
  const kgsfhokfn held = kgsfslot(ctx, KGSF_WLATHLD)->kgsfvhok;
  const bool whole = held != nullptr && held(ctx, ctx->kgsmsp->kgllat) != 0;
  const int32_t index = whole ? sg->kglsgnlt : hd->kglhdlat;
  return {index, whole, kglpgp(ctx)->kglpglat[index].kgllthld};
}
void mark_held(kgsmp* ctx, const latch_mark& m) { kglpgp(ctx)->kglpglat[m.index].kgllthld = 1; }
void restore_mark(kgsmp* ctx, const latch_mark& m) { kglpgp(ctx)->kglpglat[m.index].kgllthld = m.was; }

// Recovery record r of the latch worked under.
kgllc* record(kgsmp* ctx, const latch_mark& m, const kglhd* hd, int32_t r) {
  kglsg* sg = kglsgp(ctx);
  return m.whole ? &sg->kglsgplc[r] : kgllcp(sg, hd->kglhdlat, r);
}

// The object itself: kept while pinned; its heaps must be unpinnable.
int free_object(kgsmp* ctx, kglob* ob) {
  kglhd* hd = ob->kglobhdl;
  if (hd->kglhdpmd != 0) return 0;
  if (!kglunpinnable(hd)) kglbnerr(ctx, hd, KGL_E_HPDPINNED);
  const latch_mark m = take_mark(ctx, hd);
  if (!m.whole && (ob->kglobpad[0] & KGLOB_XLATCH) != 0) {
    kgesicu(ctx, ctx->kgefac, KGL_E_HPDXLATCH, 1, KGENUM(ob));
  }
  mark_held(ctx, m);
  kglobf0(ctx, ob, m.whole ? 1 : 0);
  restore_mark(ctx, m);
  return 1;
}

// One data block of the object, the one whose heap this is.
int free_block(kgsmp* ctx, kghds* heap, kglob* ob) {
  kglhd* hd = ob->kglobhdl;
  const latch_mark m = take_mark(ctx, hd);
  kgllc* rc = record(ctx, m, hd, 0);
  if (m.was != 0 && rc->kgllcopr != 0) {
    rc = record(ctx, m, hd, 2);
    if (rc->kgllcopr != 0) {
      kgesicu(ctx, ctx->kgefac, KGL_E_HPDRECBUSY, 3, KGENUM(heap), KGENUM(hd), KGENUM(rc->kgllcopr));
    }
  }
  mark_held(ctx, m);
  int i = 1;
  while (i < KGL_DATABLOCKS && (ob->kglobdat[i] == nullptr || ob->kglobdat[i]->kgldahds != heap)) i++;
  const uint16_t bit = static_cast<uint16_t>(1u << (i & 0x0f));
  kglda* da = i < KGL_DATABLOCKS ? ob->kglobdat[i] : nullptr;
  if (da == nullptr || (hd->kglhdkmk & bit) != 0 || da->kgldacnt != 0 || da->kgldaptr == nullptr) {
    kgldmp(ctx, hd, 0, 3);
    restore_mark(ctx, m);
    kgesicu(ctx, ctx->kgefac, KGL_E_HPDBLOCK, 3, KGENUM(heap), KGENUM(hd), KGENUM(i));
  }
  kgllcset(ctx, rc, KGLLC_OBFREE);
  rc->kgllcpt1 = ob;
  rc->kgllcub4 = static_cast<uint32_t>(i);
  kgldafr(ctx, da, 1, m.index);
  if (kglunpinnable(hd)) {
    kglobunp0(ctx, ob);
    if (kglidle(hd)) kglhdrecr(ctx, hd);
  }
  hd->kglhddmk &= static_cast<uint16_t>(~bit);
  rc->kgllcopr = 0;
  restore_mark(ctx, m);
  return 1;
}

}  // namespace

extern "C" int kglhpd(kgsmp* ctx, kghds* heap, void* object) {
  kglob* ob = static_cast<kglob*>(object);
  // A heap that names no object of the cache has nothing of it to free.
  if (heap == nullptr || ob == nullptr || ob->kglobhdl == nullptr || ob->kglobdat[0] == nullptr) return 0;
  if (ob->kglobdat[0]->kgldahds == heap) return free_object(ctx, ob);
  return free_block(ctx, heap, ob);
}

extern "C" int kglhdd(kgsmp* ctx, kghds* heap, void* handle) {
  kglhd* hd = static_cast<kglhd*>(handle);
  if (hd == nullptr) return 0;
  const latch_mark m = take_mark(ctx, hd);
  if (m.was != 0 && record(ctx, m, hd, 0)->kgllcopr != 0) {
    const kgllc* r1 = record(ctx, m, hd, 1);
    if (r1->kgllcopr != 0) kgesicu(ctx, ctx->kgefac, KGL_E_HDDRECBUSY, 2, KGENUM(hd), KGENUM(r1->kgllcopr));
  }
  mark_held(ctx, m);
  const int freed = kglhdda(ctx, heap, hd, m.whole ? 1 : 0);
  restore_mark(ctx, m);
  return freed;
}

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
