// Creating a segmented array, and the memory helpers of the arrays.
#include <string.h>

#include "kernel/segarray/segarray_internal.h"

namespace {

// Memory of creation: the callback's, else the array's kind from the heap.
void* creation_mem(kgsmp* ctx, kghds* heap, uint8_t flags, kghssalfn alloc, size_t size, int clear,
                   const char* comment) {
  // A callback takes the place of the heap entirely and may answer null, which is raised here as
  // an error, so callers use the result unchecked.
  if (alloc != nullptr) {
    void* p = alloc(size, clear, comment);
    if (p == nullptr) {
      kgesec2(ctx, ctx->kgefac, static_cast<int32_t>(kgsfslot(ctx, KGSF_NOPGA)->kgsfvnum), KGENUM(size),
              KGETXT(comment, strlen(comment)));
    }
    return p;
  }
  return (flags & KGHSSG_FREEABLE) != 0 ? kghalf(ctx, heap, size, clear, nullptr, comment)
                                        : kghalp(ctx, heap, size, clear, nullptr, comment);
}

// The memory of a new array, inside an error frame: the chunk (descriptor
// and pointer array, or for an inline array descriptor, pointer and the
// initial items) and the initial segments. A failure gives back what this
// call took from a heap of freeable memory.
kghsseg* build(kgsmp* ctx, kghsseg* desc, kghds* heap, const uint32_t nitems, const uint32_t szitem,
               const uint32_t sgitems, const uint32_t initial, const uint8_t flags, const char* comment,
               kghssalfn alloc, const uint64_t nptrs, const bool inline_mode) {
  // These three change after slgset and are read again once an error has jumped back; without
  // volatile their values would be indeterminate there.
  kghsseg* volatile d = desc;
  void* volatile chunk = nullptr;
  const bool give_back = alloc == nullptr && (flags & KGHSSG_FREEABLE) != 0;
  volatile uint32_t segs_done = 0;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    const int zero = (flags & KGHSSG_ZERO) != 0;
    if (inline_mode) {
      const size_t size = KGHSS_INLINE_ITEMS + static_cast<size_t>(initial) * szitem;
      chunk = creation_mem(ctx, heap, flags, alloc, size, zero, comment);
      d = static_cast<kghsseg*>(chunk);
      // The lone pointer names the items area of the same chunk, so an inline array is addressed
      // through entp_kghsseg[0] like a one-segment array.
      kghssembp(d)[0] = static_cast<char*>(chunk) + KGHSS_INLINE_ITEMS;
      d->entp_kghsseg = kghssembp(d);
    } else {
      const size_t head = (flags & KGHSSG_EMBED) != 0 ? sizeof(kghsseg) : 0;
      // The pointers are not cleared: entries past the allocated segments hold garbage, and only
      // nalloc_kghsseg keeps readers away from them.
      chunk = creation_mem(ctx, heap, flags, alloc, head + static_cast<size_t>(nptrs) * sizeof(void*), 0, comment);
      if (head != 0) d = static_cast<kghsseg*>(chunk);
      d->entp_kghsseg = reinterpret_cast<void**>(static_cast<char*>(chunk) + head);
    }
    // The descriptor is filled in before any segment is made, since kghssnseg, kghssseglen and
    // kghssptx read it.
    d->heap_kghsseg = heap;
    d->nitems_kghsseg = nitems;
    d->nalloc_kghsseg = 0;
    d->sgitems_kghsseg = sgitems;
    d->szitem_kghsseg = szitem;
    d->flags_kghsseg = inline_mode ? flags | KGHSSG_INLINE : flags;
    if (inline_mode) {
      // Not rounded up to a segment, because the chunk has room for exactly the initial items.
      d->nalloc_kghsseg = initial;
    } else if (initial != 0) {
      // Whole segments are allocated, but never past the array's end: with 10 items in segments of
      // 4, initial 5 gives 8 (two segments), while initial 9 gives 12, cut to 10, and a last
      // segment of 2 items.
      uint64_t count = (static_cast<uint64_t>(initial) + sgitems - 1) / sgitems * sgitems;
      if (count > nitems) count = nitems;
      if ((flags & KGHSSG_PAGEMODE) != 0) {
        kghsptx ptx;
        kghssptx(ctx, d, alloc, zero, comment, &ptx);
        kghsppmm(ctx, &ptx, d->entp_kghsseg, 0, static_cast<uint32_t>(count * szitem));
      } else {
        const uint32_t n = kghssnseg(d, static_cast<uint32_t>(count));
        for (uint32_t k = 0; k < n; k++) {
          d->entp_kghsseg[k] = creation_mem(ctx, heap, flags, alloc,
                                            static_cast<size_t>(kghssseglen(d, k)) * szitem, zero, comment);
          // Counted only after the pointer is stored, so the clean-up never frees an entry that
          // was not set.
          segs_done = segs_done + 1;
        }
      }
      d->nalloc_kghsseg = static_cast<uint32_t>(count);
    }
    kgefrpop(ctx, &fr);
    return d;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  if (give_back && chunk != nullptr) {
    kghsseg* dd = d;
    // Segments go before the chunk, which holds the pointers to them and possibly the descriptor
    // too.
    for (uint32_t k = segs_done; k > 0; k--) kghfrf(ctx, heap, dd->entp_kghsseg[k - 1], comment);
    kghfrf(ctx, heap, chunk, comment);
  }
  kgebapop(ctx, &ba);
  kgerse(ctx);
}

}  // namespace

// Passes no callback, so later growth comes from the heap even when a callback supplied the memory
// at creation.
void* kghssalo(kgsmp* ctx, const kghsseg* d, size_t size, int clear, const char* comment) {
  return creation_mem(ctx, d->heap_kghsseg, d->flags_kghsseg, nullptr, size, clear, comment);
}

void kghssfre(kgsmp* ctx, const kghsseg* d, void* mem, const char* comment) {
  if ((d->flags_kghsseg & KGHSSG_FREEABLE) != 0 && mem != nullptr) kghfrf(ctx, d->heap_kghsseg, mem, comment);
}

void kghssptx(kgsmp* ctx, const kghsseg* d, kghssalfn alloc, int32_t clear, const char* comment,
              kghsptx* ptx) {
  // Clearing first leaves the routines not chosen below null; exactly one allocation routine gets
  // set.
  memset(ptx, 0, sizeof *ptx);
  ptx->pagesize_kghsptx = static_cast<uint32_t>(kghsssegb(d));
  ptx->heap_kghsptx = d->heap_kghsseg;
  ptx->gp_kghsptx = ctx;
  if (alloc != nullptr) {
    ptx->allocFP2_kghsptx = alloc;
  } else if ((d->flags_kghsseg & KGHSSG_FREEABLE) != 0) {
    ptx->allocFP1_kghsptx = kghalf;
    ptx->freeFP1_kghsptx = kghfrf;
  } else {
    ptx->allocFP1_kghsptx = kghalp;
  }
  ptx->clear_kghsptx = clear;
  ptx->cmt_kghsptx = comment;
}

extern "C" kghsseg* kghssgai(kgsmp* ctx, kghsseg* desc, kghds* heap, uint32_t reserved1, uint32_t reserved2,
                             uint32_t nitems, uint32_t szitem, uint32_t sgitems, uint32_t initial,
                             uint8_t options, const char* comment, kghssalfn alloc) {
  // Arguments no array can be made of are refused like the reserved ones.
  if (reserved1 != 0 || reserved2 != 0 || szitem == 0 || sgitems == 0) kgesin(ctx, ctx->kgefac, "kghssgai1", 0);
  uint8_t flags = options & KGHSSG_CALLER;
  // Without a heap the array could never grow, so a callback must supply it in full at once. The
  // test precedes the clamp of initial, so a larger initial is refused as well.
  if (heap == nullptr && (alloc == nullptr || initial != nitems)) {
    kgesicu(ctx, ctx->kgefac, KGHSSG_E_NOHEAP, 4, KGENUM(flags & KGHSSG_FREEABLE), KGENUM(nitems),
            KGENUM(initial), KGENUM(reinterpret_cast<uintptr_t>(alloc)));
  }
  if (desc == nullptr && (flags & KGHSSG_EMBED) == 0) kgesin(ctx, ctx->kgefac, "kghssgai2", 0);
  if (initial > nitems) initial = nitems;
  const uint64_t segbytes = static_cast<uint64_t>(sgitems) * szitem;
  uint64_t nsegs = (static_cast<uint64_t>(nitems) + sgitems - 1) / sgitems;
  uint64_t nptrs = nsegs;
  const uint64_t cap = kghssleafcap(segbytes);
  if ((flags & KGHSSG_PAGEOPT) != 0) {
    // One leaf covers all the items, so a plain pointer array is enough and the page option is
    // dropped.
    if (static_cast<uint64_t>(nitems) * szitem <= cap) {
      flags &= static_cast<uint8_t>(~KGHSSG_PAGEOPT);
    } else {
      if (desc == nullptr || (flags & KGHSSG_EMBED) != 0) kgesin(ctx, ctx->kgefac, "kghssgai2", 0);
      // Items are rounded up to whole segments: 40000 items of 8 bytes, 128 a segment, need 313
      // segments and become 40064. Segments under 4 bytes have a leaf capacity of 0 and are
      // refused below.
      const uint64_t rounded = nsegs * sgitems;
      nptrs = kghssppp(segbytes);
      // Byte positions of a page table are 32-bit.
      if (rounded > UINT32_MAX || rounded * szitem > kghssppp(segbytes) * cap || rounded * szitem > UINT32_MAX) {
        kgesin(ctx, ctx->kgefac, "kghssgai3", 0);
      }
      nitems = static_cast<uint32_t>(rounded);
      // Otherwise the array starts direct, yet with a full page of pointers, because kghssgmm
      // later turns that page into leaf 0 under a new top page.
      if (static_cast<uint64_t>(initial) * szitem > cap) flags |= KGHSSG_PAGEMODE;
    }
  }
  // Inline mode needs an embedded descriptor and exactly one segment; an array of no items has
  // none and takes the direct path.
  return build(ctx, desc, heap, nitems, szitem, sgitems, initial, flags, comment, alloc, nptrs,
               nsegs == 1 && (flags & KGHSSG_EMBED) != 0);
}
