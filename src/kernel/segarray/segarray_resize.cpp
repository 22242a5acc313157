// Freeing and resizing segmented arrays.
#include <string.h>

#include "kernel/segarray/segarray_internal.h"

namespace {

// The chunk an embedded descriptor heads.
bool pointers_in_chunk(kghsseg* d) {
  // While this holds, the pointer array is part of the descriptor's chunk and must not be freed by
  // itself.
  return (d->flags_kghsseg & KGHSSG_EMBED) != 0 && d->entp_kghsseg == kghssembp(d);
}

}  // namespace

extern "C" void kghssgfr(kgsmp* ctx, kghsseg* d, kghssfrfn freecb, const char* comment) {
  kghds* heap = d->heap_kghsseg;
  // Exactly one of heap and callback must be given, since it decides how each piece of memory goes
  // back.
  if ((heap != nullptr) == (freecb != nullptr)) {
    kgesicu(ctx, ctx->kgefac, KGHSSG_E_FREEARGS, 2, KGENUM(heap), KGENUM(reinterpret_cast<uintptr_t>(freecb)));
  }
  if (heap != nullptr && (d->flags_kghsseg & KGHSSG_FREEABLE) == 0) kgesin(ctx, ctx->kgefac, "kghssgfr1", 0);
  auto release = [&](void* mem) {
    if (freecb != nullptr) {
      freecb(mem, comment);
    } else {
      kghfrf(ctx, heap, mem, comment);
    }
  };
  const uint32_t sz = d->szitem_kghsseg;
  if (kghsspaged(d)) {
    kghsptx ptx;
    // Clearing leaves the callback that is not chosen null, which is what page_free tests.
    memset(&ptx, 0, sizeof ptx);
    ptx.pagesize_kghsptx = static_cast<uint32_t>(kghsssegb(d));
    ptx.heap_kghsptx = heap;
    ptx.gp_kghsptx = ctx;
    if (freecb != nullptr) {
      ptx.freeFP2_kghsptx = freecb;
    } else {
      ptx.freeFP1_kghsptx = kghfrf;
    }
    ptx.cmt_kghsptx = comment;
    kghsppfree(&ptx, d->entp_kghsseg, static_cast<uint32_t>(static_cast<uint64_t>(d->nalloc_kghsseg) * sz));
  } else if (!kghssinline(d)) {
    // An inline array is left out because its items go with the chunk released below.
    for (uint32_t k = kghssnseg(d, d->nalloc_kghsseg); k > 0; k--) release(d->entp_kghsseg[k - 1]);
  }
  d->nalloc_kghsseg = 0;
  if ((d->flags_kghsseg & KGHSSG_EMBED) != 0) {
    // A resize may have moved the pointer array out of the chunk.
    if (!pointers_in_chunk(d)) release(d->entp_kghsseg);
    release(d);
  } else {
    // Without KGHSSG_EMBED the descriptor is not part of the pointer array's chunk, so it is not
    // released here.
    release(d->entp_kghsseg);
  }
}

extern "C" void kghssggr(kgsmp* ctx, kghsseg* d, uint32_t n) {
  if ((d->flags_kghsseg & (KGHSSG_PAGEOPT | KGHSSG_PAGEMODE)) != 0) kgesin(ctx, ctx->kgefac, "kghssggr1", 0);
  kghds* heap = d->heap_kghsseg;
  if (heap == nullptr) kgesicu(ctx, ctx->kgefac, KGHSSG_E_GROWHEAP, 0);
  const uint32_t old = d->nitems_kghsseg;
  if (n == old) return;
  const bool freeable = (d->flags_kghsseg & KGHSSG_FREEABLE) != 0;
  const uint32_t sg = d->sgitems_kghsseg;
  const uint32_t sz = d->szitem_kghsseg;
  if (n > old) {
    // An inline array has room for no more items in its chunk.
    kghssinl2d(ctx, d);
    const uint32_t oldsegs = kghssnseg(d, old);
    const uint32_t newsegs = static_cast<uint32_t>((static_cast<uint64_t>(n) + sg - 1) / sg);
    if (newsegs != oldsegs) {
      void** ptrs = static_cast<void**>(kghalf(ctx, heap, static_cast<size_t>(newsegs) * sizeof(void*),
                                               d->flags_kghsseg & KGHSSG_ZERO, nullptr,
                                               "Re-allocating segment pointer array"));
      // Only the slots of allocated segments hold pointers.
      memcpy(ptrs, d->entp_kghsseg, static_cast<size_t>(kghssnseg(d, d->nalloc_kghsseg)) * sizeof(void*));
      void** oldptrs = d->entp_kghsseg;
      // Has to be asked before entp changes, as the test compares entp with the embedded address.
      const bool in_chunk = pointers_in_chunk(d);
      d->entp_kghsseg = ptrs;
      if (freeable && !in_chunk) kghfrf(ctx, heap, oldptrs, "Release old seg ptr array");
    }
    // The last segment may have been allocated only as long as the old count needed, so a longer
    // one replaces it. With 100 items per segment, growing from 250 to 270 gives it 70 items and
    // growing to 420 the full 100; either way 50 are copied. An old count that fills its last
    // segment needs no replacement.
    if (d->nalloc_kghsseg == old && old % sg != 0) {
      const uint32_t last = oldsegs - 1;
      const uint32_t have = old - last * sg;
      const uint32_t items = newsegs != oldsegs ? sg : n - last * sg;
      void* seg = kghssalo(ctx, d, static_cast<size_t>(items) * sz, d->flags_kghsseg & KGHSSG_ZERO,
                           "Allocate new last block");
      memcpy(seg, d->entp_kghsseg[last], static_cast<size_t>(have) * sz);
      void* oldseg = d->entp_kghsseg[last];
      d->entp_kghsseg[last] = seg;
      kghssfre(ctx, d, oldseg, "Free old last seg");
    }
    d->nitems_kghsseg = n;
    return;
  }
  // Without KGHSSG_FREEABLE a shrink leaves the array as it was, nitems included.
  if (!freeable) return;
  if (kghssinline(d)) {
    // The chunk keeps its items; only the counts shrink.
    d->nitems_kghsseg = n;
    if (d->nalloc_kghsseg > n) d->nalloc_kghsseg = n;
    return;
  }
  const uint32_t keep = static_cast<uint32_t>((static_cast<uint64_t>(n) + sg - 1) / sg);
  // With 100 items per segment, shrinking to 150 keeps two segments and shrinking to 0 keeps none.
  // nalloc must stay unchanged until the loop ends, because it sets the bound. The pointer array
  // keeps its length.
  for (uint32_t k = keep; k < kghssnseg(d, d->nalloc_kghsseg); k++) {
    kghfrf(ctx, heap, d->entp_kghsseg[k], "Free extra seg");
    d->entp_kghsseg[k] = nullptr;
  }
  d->nitems_kghsseg = n;
  if (d->nalloc_kghsseg > n) d->nalloc_kghsseg = n;
}
