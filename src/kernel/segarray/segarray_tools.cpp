// Whole-array operations: copy, clear, index of an address, dump.
#include <string.h>

#include "kernel/segarray/segarray_internal.h"

namespace {

// Bytes of segment k that are allocated.
size_t allocated_bytes(const kghsseg* d, uint32_t k) {
  const uint64_t start = static_cast<uint64_t>(k) * d->sgitems_kghsseg;
  // With 100 items per segment and nalloc 250, segment 1 has 100 items, segment 2 has 50 and
  // segment 3 none; the test keeps the unsigned subtraction from wrapping.
  const uint64_t left = d->nalloc_kghsseg > start ? d->nalloc_kghsseg - start : 0;
  return static_cast<size_t>((left < d->sgitems_kghsseg ? left : d->sgitems_kghsseg) * d->szitem_kghsseg);
}

}  // namespace

extern "C" void kghssgcop(kgsmp* ctx, kghsseg* src, kghsseg* dst) {
  const uint8_t paged = KGHSSG_PAGEOPT | KGHSSG_PAGEMODE;
  if ((src->flags_kghsseg & paged) != 0 || (dst->flags_kghsseg & paged) != 0) {
    kgesin(ctx, ctx->kgefac, "kghssgcop1", 0);
  }
  // Equal shapes make the segment boundaries coincide, which lets the loop below copy each segment
  // in one piece.
  if (src->nitems_kghsseg != dst->nitems_kghsseg || src->sgitems_kghsseg != dst->sgitems_kghsseg ||
      src->szitem_kghsseg != dst->szitem_kghsseg) {
    kgesicu(ctx, ctx->kgefac, KGHSSG_E_SHAPE, 0);
  }
  // Every item is copied, so both arrays are made whole first: an
  // unallocated segment has no memory behind its slot.
  kghssfull(ctx, src);
  kghssfull(ctx, dst);
  const uint32_t sg = src->sgitems_kghsseg;
  for (uint32_t pos = 0; pos < src->nitems_kghsseg; pos += sg) {
    // Less than sg for the last segment when nitems is not a multiple of sg.
    const uint32_t items = kghssseglen(src, pos / sg);
    memcpy(kghssggptr(dst, pos), kghssggptr(src, pos), static_cast<size_t>(items) * src->szitem_kghsseg);
  }
}

// Clears the allocated items in whichever mode the array is; no segment is added and the counts
// stay as they are.
extern "C" void kghssgzero(kghsseg* d) {
  const uint32_t sz = d->szitem_kghsseg;
  if (kghsspaged(d)) {
    kghsppzero(d->entp_kghsseg, static_cast<uint32_t>(static_cast<uint64_t>(d->nalloc_kghsseg) * sz),
               static_cast<uint32_t>(kghsssegb(d)));
    return;
  }
  if (kghssinline(d)) {
    memset(d->entp_kghsseg[0], 0, static_cast<size_t>(d->nalloc_kghsseg) * sz);
    return;
  }
  for (uint32_t k = 0; k < kghssnseg(d, d->nalloc_kghsseg); k++) memset(d->entp_kghsseg[k], 0, allocated_bytes(d, k));
}

// Searches the segments one after another, so the cost grows with their number. An address inside
// an item yields that item: with 100 eight-byte items per segment, 20 bytes into segment 2 gives
// 202.
extern "C" int64_t kghssgix(kgsmp* ctx, kghsseg* d, const void* item) {
  // In page-table mode entp holds leaf pages, not segments, so the search below cannot use it.
  if (kghsspaged(d)) kgesin(ctx, ctx->kgefac, "kghssgix1", 0);
  const uintptr_t a = reinterpret_cast<uintptr_t>(item);
  const uint32_t segs = kghssinline(d) ? (d->nalloc_kghsseg != 0 ? 1 : 0) : kghssnseg(d, d->nalloc_kghsseg);
  for (uint32_t k = 0; k < segs; k++) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(d->entp_kghsseg[k]);
    const size_t span = kghssinline(d) ? static_cast<size_t>(d->nalloc_kghsseg) * d->szitem_kghsseg
                                       : allocated_bytes(d, k);
    // The first test keeps the subtraction from wrapping when the address lies below the segment.
    if (a >= start && a - start < span) {
      return static_cast<int64_t>(k) * d->sgitems_kghsseg + static_cast<int64_t>((a - start) / d->szitem_kghsseg);
    }
  }
  kgesic1(ctx, ctx->kgefac, KGHSSG_E_INDEX, KGENUM(a));
  return -1;
}

extern "C" void kghssgdmp(kgsmp* ctx, kghsseg* d) {
  if ((d->flags_kghsseg & (KGHSSG_PAGEOPT | KGHSSG_PAGEMODE)) != 0) kgesin(ctx, ctx->kgefac, "kghssgdmp1", 0);
  const kgsfwrffn out = kgsfslot(ctx, KGSF_WRF)->kgsfvwrf;
  out(ctx, "Segmented array:\n");
  out(ctx, "  nitems: %d, nalloc: %d, flags: %x\n", static_cast<int>(d->nitems_kghsseg),
      static_cast<int>(d->nalloc_kghsseg), static_cast<unsigned>(d->flags_kghsseg));
  // Counted from nitems, so it can exceed the number of segments dumped: of 1 000 items with 250
  // allocated, at 100 per segment, ten are reported and three shown.
  const uint32_t nsegs = kghssnseg(d, d->nitems_kghsseg);
  out(ctx, "  items per segment: %d, item size: %d, segments: %d\n", static_cast<int>(d->sgitems_kghsseg),
      static_cast<int>(d->szitem_kghsseg), static_cast<int>(nsegs));
  // Only the slots of allocated segments hold pointers; the dump shows
  // those and their segments and follows no other slot.
  const uint32_t valid = kghssinline(d) ? 1 : kghssnseg(d, d->nalloc_kghsseg);
  out(ctx, "  Segment pointers:\n");
  kghmemdmp(ctx, out, d->entp_kghsseg, static_cast<size_t>(valid) * sizeof(void*));
  for (uint32_t k = 0; k < valid; k++) {
    // Printed numbers start at 1, so segment 1 is slot 0.
    out(ctx, "\nSegment #%d: \n", static_cast<int>(k + 1));
    const size_t bytes = kghssinline(d) ? static_cast<size_t>(d->nalloc_kghsseg) * d->szitem_kghsseg
                                        : allocated_bytes(d, k);
    kghmemdmp(ctx, out, d->entp_kghsseg[k], bytes);
  }
}
