// The outsized-block list of a heap: blocks taken straight from the
// operating system and held beside the heap's model. The public operations
// consult it on free, reallocation and heap destruction but never fill it.
#include <algorithm>
#include <cstring>

#include "core/memory/memory_list.h"
#include "core/memory/memory_manager.h"
#include "core/memory/memory_manager_internal.h"

namespace {

using lmmoblkl =
    lmmlist<lmmoblk, &lmmoblk::prev_lmmoblk, &lmmoblk::next_lmmoblk>;

// A list block holding less than its old size by more than this is moved.
constexpr size_t lmmoshrink = 2048;
// An aligned list block may need this much beyond its size and a page.
constexpr size_t lmmoalgn = LMM_ALIGN;
// Largest aligned list block.
constexpr size_t lmmovmax = 65536;

sltsctx *lmmots(lmmctx *ctx) {
  return ctx->lmmoctxp_lmmctx->pctx_slmmoctx->tsctx_lmmpctx;
}

uint8_t *lmmouser(const lmmoblk *r) {
  return static_cast<uint8_t *>(r->mem_lmmoblk) + r->offset_lmmoblk;
}

size_t lmmousable(const lmmoblk *r) {
  return r->size_lmmoblk - r->offset_lmmoblk;
}

lmmoblk *lmmofind(lmmhp *heap, const void *block) {
  for (lmmoblk *r = heap->oblk_lmmhp; r != nullptr; r = r->next_lmmoblk)
    if (lmmouser(r) == block) return r;
  return nullptr;
}

// Takes a block and its record and appends the record to the list.
lmmoblk *lmmonew(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags,
                 int32_t *marked) {
  void *mem = slwmmgetmem(lmmots(ctx), size, 0);
  if (mem == nullptr) {
    lmmofail(ctx, 751, flags, marked);
    return nullptr;
  }
  // The record comes from the parent heap, or for the root top heap from
  // the operating system.
  auto *r = static_cast<lmmoblk *>(
      heap->parent_lmmhp == nullptr
          ? slwmmgetmem(lmmots(ctx), sizeof(lmmoblk), 0)
          : lmmosubmalloc(ctx, heap->parent_lmmhp, sizeof(lmmoblk), 0,
                          "blk structure", __LINE__, marked));
  if (r == nullptr) {
    lmmofail(ctx, 750, flags, marked);
    slwmmputmem(lmmots(ctx), mem, 0);
    return nullptr;
  }
  r->size_lmmoblk = size;
  r->offset_lmmoblk = 0;
  r->mem_lmmoblk = mem;
  r->flags_lmmoblk = flags;
  lmmoblkl::append(&heap->oblk_lmmhp, r);
  return r;
}

// Bytes a reallocation carries over.
size_t lmmokept(size_t old, size_t newsize, size_t keep, uint32_t flags) {
  const size_t n = std::min(old, newsize);
  return (flags & LMM_FCOPYALL) != 0 ? n : std::min(n, keep);
}

// Moves a block into a new one (in the list or in the model, aligned when
// asked) and frees the old block where it lives.
void *lmmomove(lmmctx *ctx, lmmhp *heap, void *block, size_t old, bool inlist,
               bool aligned, size_t newsize, size_t keep, uint32_t flags,
               bool tolist, int32_t failalloc, int32_t failfree,
               int32_t *marked) {
  const lmmmfp *ops = heap->ops_lmmhp;
  void *nb;
  if (tolist)
    nb = aligned ? lmmovallocblklist(ctx, heap, newsize, flags, marked)
                 : lmmomallocblklist(ctx, heap, newsize, flags, marked);
  else
    nb = aligned ? ops->valloc_lmmmfp(ctx, heap, newsize, flags, marked)
                 : ops->malloc_lmmmfp(ctx, heap, newsize, flags, marked);
  if (nb == nullptr) {
    lmmofail(ctx, failalloc, flags, marked);
    return nullptr;
  }
  std::memcpy(nb, block, lmmokept(old, newsize, keep, flags));
  const int32_t rc =
      inlist ? lmmofreeblklist(ctx, heap, block, flags, marked)
             : ops->free_lmmmfp(ctx, heap, block, flags, marked);
  if (rc != 0) {
    lmmofail(ctx, failfree, flags, marked);
    if (tolist)
      lmmofreeblklist(ctx, heap, nb, flags, marked);
    else
      ops->free_lmmmfp(ctx, heap, nb, flags, marked);
    return nullptr;
  }
  return nb;
}

}  // namespace

extern "C" void *lmmomallocblklist(lmmctx *ctx, lmmhp *heap, size_t size,
                                   uint32_t flags, int32_t *marked) {
  lmmoblk *r = lmmonew(ctx, heap, size, flags, marked);
  return r != nullptr ? r->mem_lmmoblk : nullptr;
}

extern "C" void *lmmocallocblklist(lmmctx *ctx, lmmhp *heap, size_t count,
                                   size_t size, uint32_t flags,
                                   int32_t *marked) {
  size_t n = 0;
  void *p = __builtin_mul_overflow(count, size, &n)
                ? nullptr
                : lmmomallocblklist(ctx, heap, n, flags, marked);
  if (p == nullptr) {
    lmmofail(ctx, 775, flags, marked);
    return nullptr;
  }
  std::memset(p, 0, n);
  return p;
}

extern "C" void *lmmovallocblklist(lmmctx *ctx, lmmhp *heap, size_t size,
                                   uint32_t flags, int32_t *marked) {
  const size_t pg = lmmopgsz();
  const size_t total = size + pg + lmmoalgn;
  if (size > lmmovmax || total > lmmovmax) {
    lmmobad(ctx, LMMERR_TOOBIG, "lmmvallocblklist", flags, marked);
    return nullptr;
  }
  lmmoblk *r = lmmonew(ctx, heap, total, flags | LMM_FALIGNED, marked);
  if (r == nullptr) {
    lmmofail(ctx, 780, flags, marked);
    return nullptr;
  }
  const uintptr_t mem = reinterpret_cast<uintptr_t>(r->mem_lmmoblk);
  r->offset_lmmoblk = (mem + pg - 1) / pg * pg - mem;
  return lmmouser(r);
}

extern "C" int32_t lmmofreeblklist(lmmctx *ctx, lmmhp *heap, void *block,
                                   uint32_t flags, int32_t *marked) {
  lmmoblk *r = lmmofind(heap, block);
  if (r == nullptr) return 1;
  lmmoblkl::remove(&heap->oblk_lmmhp, r);
  if (slwmmputmem(lmmots(ctx), r->mem_lmmoblk, 0) != 0) {
    lmmofail(ctx, 755, flags, marked);
    return -1;
  }
  const int32_t rc =
      heap->parent_lmmhp == nullptr
          ? slwmmputmem(lmmots(ctx), r, 0)
          : lmmosubfree(ctx, heap->parent_lmmhp, r, 0, marked);
  if (rc != 0) {
    lmmofail(ctx, 756, flags, marked);
    return -1;
  }
  return 0;
}

extern "C" int32_t lmmohfreeblklist(lmmctx *ctx, lmmhp *heap, uint32_t flags,
                                    int32_t *marked) {
  int32_t rc = 0;
  lmmoblk *next;
  for (lmmoblk *r = heap->oblk_lmmhp; r != nullptr; r = next) {
    next = r->next_lmmoblk;
    if (lmmofreeblklist(ctx, heap, lmmouser(r), flags & ~LMM_FALIGNED,
                        marked) != 0) {
      lmmofail(ctx, 770, flags, marked);
      rc = -1;
    }
  }
  return rc;
}

extern "C" void *lmmoreallocblklist(lmmctx *ctx, lmmhp *heap, void *block,
                                    size_t newsize, size_t keep,
                                    uint32_t flags, int32_t *found,
                                    int32_t tolist, int32_t *marked) {
  lmmoblk *r = lmmofind(heap, block);
  if (r == nullptr) {
    *found = tolist != 0 ? 1 : 0;
    if (tolist == 0) return nullptr;
    // The model's block moves into the list.
    size_t usable = 0;
    int32_t aligned = 0;
    if (heap->ops_lmmhp->binfo_lmmmfp(heap, block, &usable, &aligned) != 0) {
      lmmobad(ctx, LMMERR_BADARG, "lmmrealloc", flags, marked);
      return nullptr;
    }
    return lmmomove(ctx, heap, block, usable, false, aligned != 0, newsize,
                    keep, flags, true, 760, 761, marked);
  }
  *found = 1;
  const size_t old = lmmousable(r);
  const bool aligned = (r->flags_lmmoblk & LMM_FALIGNED) != 0;
  if (newsize <= old) {
    if (old - newsize <= lmmoshrink) return block;
    return lmmomove(ctx, heap, block, old, true, aligned, newsize, keep, flags,
                    tolist != 0, 764, 765, marked);
  }
  // Growing: into a new list block with the switch on, into the model
  // otherwise.
  return lmmomove(ctx, heap, block, old, true, aligned, newsize, keep, flags,
                  tolist != 0, 762, 763, marked);
}
