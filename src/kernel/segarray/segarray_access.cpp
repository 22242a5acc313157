// Addressing positions of a segmented array and extending its allocated
// part on demand.
#include <string.h>

#include "kernel/segarray/segarray_internal.h"

namespace {

void* paged_address(const kghsseg* d, uint64_t byte) {
  const uint64_t segbytes = kghsssegb(d);
  const uint64_t cap = kghssleafcap(segbytes);
  void** leaf = static_cast<void**>(d->entp_kghsseg[byte / cap]);
  return static_cast<char*>(leaf[(byte % cap) / segbytes]) + byte % segbytes;
}

}  // namespace

extern "C" void* kghssggptr(kghsseg* d, uint32_t pos) {
  if (pos >= d->nalloc_kghsseg) return nullptr;
  const uint32_t sz = d->szitem_kghsseg;
  if (kghssinline(d)) return static_cast<char*>(d->entp_kghsseg[0]) + static_cast<size_t>(pos) * sz;
  if (kghsspaged(d)) return paged_address(d, static_cast<uint64_t>(pos) * sz);
  const uint32_t sg = d->sgitems_kghsseg;
  return static_cast<char*>(d->entp_kghsseg[pos / sg]) + static_cast<size_t>(pos % sg) * sz;
}

uint32_t kghsscontig(const kghsseg* d, uint32_t pos) {
  if (kghssinline(d)) return d->nalloc_kghsseg > pos ? d->nalloc_kghsseg - pos : 0;
  const uint32_t in_seg = d->sgitems_kghsseg - pos % d->sgitems_kghsseg;
  const uint32_t to_end = d->nitems_kghsseg > pos ? d->nitems_kghsseg - pos : 0;
  return in_seg < to_end ? in_seg : to_end;
}

void kghssinl2d(kgsmp* ctx, kghsseg* d) {
  if (!kghssinline(d)) return;
  const size_t bytes = static_cast<size_t>(d->nitems_kghsseg) * d->szitem_kghsseg;
  void* seg = kghssalo(ctx, d, bytes, (d->flags_kghsseg & KGHSSG_ZERO) != 0, "Extending array in kghssgmm");
  memcpy(seg, d->entp_kghsseg[0], static_cast<size_t>(d->nalloc_kghsseg) * d->szitem_kghsseg);
  // The single pointer in the chunk now names the new segment; the items
  // area of the chunk goes with the chunk.
  d->entp_kghsseg[0] = seg;
  d->flags_kghsseg &= static_cast<uint8_t>(~KGHSSG_INLINE);
  d->nalloc_kghsseg = d->nitems_kghsseg;
}

extern "C" void* kghssgmm(kgsmp* ctx, kghsseg* d, uint32_t pos) {
  if (pos >= d->nitems_kghsseg) return nullptr;
  if (pos < d->nalloc_kghsseg) return kghssggptr(d, pos);
  if (kghssinline(d)) {
    kghssinl2d(ctx, d);
    return kghssggptr(d, pos);
  }
  const uint32_t sg = d->sgitems_kghsseg;
  const uint32_t sz = d->szitem_kghsseg;
  uint64_t target = (static_cast<uint64_t>(pos) + sg) / sg * sg;
  if (target > d->nitems_kghsseg) target = d->nitems_kghsseg;
  const uint64_t segbytes = kghsssegb(d);
  const uint64_t cap = kghssleafcap(segbytes);
  const int zero = (d->flags_kghsseg & KGHSSG_ZERO) != 0;
  const char* comment = "Extending array in kghssgmm";
  if ((d->flags_kghsseg & KGHSSG_PAGEOPT) == 0 || target * sz <= cap) {
    // Segments are added from the first one not yet allocated; each one
    // counts at once, so a failure leaves a consistent array. A resized
    // array may already hold a whole segment past nalloc.
    for (uint32_t k = kghssnseg(d, d->nalloc_kghsseg); k < kghssnseg(d, static_cast<uint32_t>(target)); k++) {
      d->entp_kghsseg[k] = kghssalo(ctx, d, static_cast<size_t>(kghssseglen(d, k)) * sz, zero, comment);
      const uint64_t end = static_cast<uint64_t>(k + 1) * sg;
      d->nalloc_kghsseg = static_cast<uint32_t>(end < d->nitems_kghsseg ? end : d->nitems_kghsseg);
    }
  } else {
    kghsptx ptx;
    kghssptx(ctx, d, nullptr, KGHSSG_ZERO & d->flags_kghsseg, comment, &ptx);
    if (!kghsspaged(d)) {
      // The direct pointer array becomes leaf 0 of a new top page. Its
      // segments are completed first, so every later leaf starts empty.
      const uint64_t have = static_cast<uint64_t>(d->nalloc_kghsseg) * sz;
      void** top = static_cast<void**>(
          (d->flags_kghsseg & KGHSSG_FREEABLE) != 0
              ? kghalf(ctx, d->heap_kghsseg, kghsspageb(segbytes), 0, nullptr, "ppt : kghssgx")
              : kghalp(ctx, d->heap_kghsseg, kghsspageb(segbytes), 0, nullptr, "ppt : kghssgx"));
      top[0] = d->entp_kghsseg;
      d->entp_kghsseg = top;
      d->flags_kghsseg |= KGHSSG_PAGEMODE;
      if (have < cap) {
        kghsupmm(ctx, &ptx, static_cast<void**>(top[0]), static_cast<uint32_t>(have), static_cast<uint32_t>(cap));
        d->nalloc_kghsseg = static_cast<uint32_t>(cap / sz);
      }
    }
    kghsppmm(ctx, &ptx, d->entp_kghsseg, static_cast<uint32_t>(static_cast<uint64_t>(d->nalloc_kghsseg) * sz),
             static_cast<uint32_t>(target * sz));
  }
  d->nalloc_kghsseg = static_cast<uint32_t>(target);
  return kghssggptr(d, pos);
}

void kghssfull(kgsmp* ctx, kghsseg* d) {
  if (d->nalloc_kghsseg < d->nitems_kghsseg) kghssgmm(ctx, d, d->nitems_kghsseg - 1);
}
