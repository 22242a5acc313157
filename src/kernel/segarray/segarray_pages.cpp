// The page routines: allocating, freeing and clearing the segments of a
// byte range through one page of segment pointers ("up") or through the
// two-level page table ("pp"). An allocation that fails part-way gives
// back what the failing call took and passes the error on.
#include <string.h>

#include "kernel/segarray/segarray_internal.h"

namespace {

// Uses the allocFP1 callback when one is set and allocFP2 otherwise. Only the allocFP2 result is
// tested for null here; a null becomes a kernel error carrying the size and the comment, so the
// page routines learn of it through their error frames.
void* page_alloc(kghsptx* ptx, size_t size, const char* comment) {
  if (ptx->allocFP1_kghsptx != nullptr) {
    return ptx->allocFP1_kghsptx(ptx->gp_kghsptx, ptx->heap_kghsptx, size, ptx->clear_kghsptx, nullptr,
                                 comment);
  }
  void* p = ptx->allocFP2_kghsptx(size, ptx->clear_kghsptx, comment);
  if (p == nullptr) {
    kgsmp* ctx = ptx->gp_kghsptx;
    kgesec2(ctx, ctx->kgefac, static_cast<int32_t>(kgsfslot(ctx, KGSF_NOPGA)->kgsfvnum), KGENUM(size),
            KGETXT(comment, strlen(comment)));
  }
  return p;
}

// Chooses the callback in the same order as page_alloc. With neither free callback set, the memory
// stays allocated.
void page_free(kghsptx* ptx, void* mem) {
  if (mem == nullptr) return;
  if (ptx->freeFP1_kghsptx != nullptr) {
    ptx->freeFP1_kghsptx(ptx->gp_kghsptx, ptx->heap_kghsptx, mem, ptx->cmt_kghsptx);
  } else if (ptx->freeFP2_kghsptx != nullptr) {
    ptx->freeFP2_kghsptx(mem, ptx->cmt_kghsptx);
  }
}

uint64_t leafcap(const kghsptx* ptx) { return kghssleafcap(ptx->pagesize_kghsptx); }

}  // namespace

extern "C" void kghsupmm(kgsmp* ctx, kghsptx* ptx, void** page, uint32_t from, uint32_t to) {
  const uint32_t ps = ptx->pagesize_kghsptx;
  // The arithmetic needs `from` on a segment boundary. With 1 024-byte segments, 0 to 2 500 gives
  // two whole segments and a tail of 452 bytes, so the last segment is allocated short.
  const uint32_t first = from / ps;
  const uint32_t whole = (to - from) / ps;
  const uint32_t tail = to % ps;
  // Volatile because it changes after slgset and is read again once an error has jumped back
  // there.
  volatile uint32_t done = 0;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    for (uint32_t k = 0; k < whole; k++) {
      page[first + k] = page_alloc(ptx, ps, ptx->cmt_kghsptx);
      // Counted only after the slot is filled, so that the cleanup skips a slot whose allocation
      // failed.
      done = done + 1;
    }
    if (tail != 0) {
      page[first + whole] = page_alloc(ptx, tail, ptx->cmt_kghsptx);
      done = done + 1;
    }
    kgefrpop(ctx, &fr);
    return;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  for (uint32_t k = done; k > 0; k--) page_free(ptx, page[first + k - 1]);
  kgebapop(ctx, &ba);
  kgerse(ctx);
}

extern "C" void kghsppmm(kgsmp* ctx, kghsptx* ptx, void** top, uint32_t from, uint32_t to) {
  if (from >= to) return;
  const uint64_t cap = leafcap(ptx);
  const uint32_t first = static_cast<uint32_t>(from / cap);
  // The last byte, not `to`, picks the last leaf: with 1 024-byte segments a leaf covers 262 144
  // bytes, and a range from 0 to there needs leaf 0 alone.
  const uint32_t last = static_cast<uint32_t>((static_cast<uint64_t>(to) - 1) / cap);
  // A leaf that holds allocated bytes exists already; one that starts at
  // `from` is new.
  const bool first_exists = from % cap != 0;
  volatile uint32_t filled = 0;  // leaves of this call whose segments are all in
  volatile bool leaf_new = false;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    for (uint32_t l = first; l <= last; l++) {
      const uint64_t base = static_cast<uint64_t>(l) * cap;
      // The range is cut to this leaf and made relative to it. For 261 120 to 263 168, leaf 0 gets
      // 261 120 to 262 144 and leaf 1 gets 0 to 1 024.
      const uint32_t lfrom = static_cast<uint32_t>(from > base ? from - base : 0);
      const uint32_t lto = static_cast<uint32_t>((to < base + cap ? to : base + cap) - base);
      if (l != first || !first_exists) {
        top[l] = page_alloc(ptx, kghsspageb(ptx->pagesize_kghsptx), ptx->cmt_kghsptx);
        // Set once the page exists and cleared when its segments are in, so an error in between
        // makes the cleanup free this page too.
        leaf_new = true;
      }
      kghsupmm(ctx, ptx, static_cast<void**>(top[l]), lfrom, lto);
      leaf_new = false;
      filled = filled + 1;
    }
    kgefrpop(ctx, &fr);
    return;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  // The leaf being filled: its segments are gone already, its page is
  // freed when this call made it.
  const uint32_t failed = first + filled;
  if (leaf_new) page_free(ptx, top[failed]);
  for (uint32_t l = failed; l > first; l--) {
    const uint32_t leaf = l - 1;
    const uint64_t base = static_cast<uint64_t>(leaf) * cap;
    const uint32_t lfrom = static_cast<uint32_t>(from > base ? from - base : 0);
    const uint32_t lto = static_cast<uint32_t>((to < base + cap ? to : base + cap) - base);
    void** page = static_cast<void**>(top[leaf]);
    const uint32_t ps = ptx->pagesize_kghsptx;
    // In the first leaf the loop stops at the segment where this call began and leaves earlier
    // ones alone; rounding up includes a short last segment.
    for (uint32_t k = (lto + ps - 1) / ps; k > lfrom / ps; k--) page_free(ptx, page[k - 1]);
    if (leaf != first || !first_exists) page_free(ptx, page);
  }
  kgebapop(ctx, &ba);
  kgerse(ctx);
}

extern "C" void kghsupfree(kghsptx* ptx, void** page, uint32_t bytes) {
  const uint32_t ps = ptx->pagesize_kghsptx;
  for (uint32_t k = (bytes + ps - 1) / ps; k > 0; k--) page_free(ptx, page[k - 1]);
}

extern "C" void kghsppfree(kghsptx* ptx, void** top, uint32_t bytes) {
  const uint64_t cap = leafcap(ptx);
  const uint32_t leaves = static_cast<uint32_t>((bytes + cap - 1) / cap);
  for (uint32_t l = leaves; l > 0; l--) {
    const uint64_t base = static_cast<uint64_t>(l - 1) * cap;
    const uint64_t in = bytes - base < cap ? bytes - base : cap;
    // Segments go before the leaf page, since their pointers are read from it. The top page is
    // left to the caller.
    kghsupfree(ptx, static_cast<void**>(top[l - 1]), static_cast<uint32_t>(in));
    page_free(ptx, top[l - 1]);
  }
}

extern "C" void kghsupzero(void** page, uint32_t bytes, uint32_t segsize) {
  for (uint32_t k = 0; static_cast<uint64_t>(k) * segsize < bytes; k++) {
    const uint64_t left = bytes - static_cast<uint64_t>(k) * segsize;
    // The last segment may be shorter than segsize, so it is cleared only up to `bytes`.
    memset(page[k], 0, left < segsize ? left : segsize);
  }
}

extern "C" void kghsppzero(void** top, uint32_t bytes, uint32_t segsize) {
  const uint64_t cap = kghssleafcap(segsize);
  for (uint32_t l = 0; static_cast<uint64_t>(l) * cap < bytes; l++) {
    const uint64_t left = bytes - static_cast<uint64_t>(l) * cap;
    kghsupzero(static_cast<void**>(top[l]), static_cast<uint32_t>(left < cap ? left : cap), segsize);
  }
}
