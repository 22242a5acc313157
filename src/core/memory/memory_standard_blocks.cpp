// Large blocks, buckets, segments and chunks of the standard memory model.
#include "core/memory/memory_standard_blocks.h"

#include <algorithm>

#include "core/os/os_services.h"

// Manages the large-block layer of a heap: segments enter as one big free block, are cut and
// merged, and supply the chunks that small blocks are carved from. A free block sits in a size
// bucket whose slot is remembered in its tail, and a two-level bitmap mirrors which buckets are
// non-empty. lmmstchnk searches that bitmap and falls back on lmmstvrt for a new segment. Release
// runs the other way, from lmmstfchnk through lmmstfree, and from lmmstfvrt into the segment cache
// that lmmstfrsg drains. The in-use bit decides whether a block is treated as being in a bucket,
// so tag changes and list changes must go together.
static_assert(offsetof(lmmstlb, tl_lmmstlb) + sizeof(lmmsttl) ==
                  sizeof(lmmstlb),
              "the tail must end where the user bytes start");
static_assert(LMMST_LRGHDR % LMM_ALIGN == 0 && LMMST_SMLHDR % LMM_ALIGN == 0,
              "headers keep user pointers aligned");
static_assert(LMMST_TRAILER % LMM_ALIGN == 0 && LMMST_CHKHDR % LMM_ALIGN == 0,
              "trailers and chunk headers keep blocks aligned");
static_assert(LMMST_LRGROUND % LMM_ALIGN == 0 && LMMST_CHUNKSZ % LMM_ALIGN == 0 &&
                  LMMST_CUTMIN % LMM_ALIGN == 0,
              "cut positions keep blocks aligned");
static_assert(sizeof(lmmstfs) <= LMMST_SEGOVERHEAD,
              "a cached segment's words fit in any segment");
static_assert(sizeof(lmmstln) <= LMMST_CUTMIN,
              "a free large block holds its links");

// Size 65535 gives bucket 1023, the last one; 65536 already goes to the overflow slot.
lmmstln **lmmstslot(lmmstctx *c, size_t size) {
  return size < LMMST_BKTLIMIT ? &c->bucket_lmmstctx[size / LMMST_BKTWIDTH]
                               : &c->overflow_lmmstctx;
}

// The search starts in the bucket of size itself, which may hold blocks down to that bucket's
// lower bound. A multiple of 64 is therefore needed for a bucket hit to be big enough: 2048 starts
// at bucket 32, whose smallest block is 2048.
lmmstln **lmmstgslt(lmmstctx *c, size_t size) {
  if (size >= LMMST_BKTLIMIT) return &c->overflow_lmmstctx;
  const size_t k = size / LMMST_BKTWIDTH;
  const size_t w = k / 32;
  // Masks off the buckets below k in its own word; for k = 37 that is word 1 with bits 0 to 4
  // cleared.
  const uint32_t here = c->bitmap_lmmstctx[w] & (~0u << (k % 32));
  if (here != 0)
    return &c->bucket_lmmstctx[w * 32 + static_cast<size_t>(__builtin_ctz(here))];
  // Without this test w = 31 would shift a 32-bit value by 32, which is undefined.
  if (w + 1 < LMMST_NBMWORD) {
    const uint32_t above = c->summary_lmmstctx & (~0u << (w + 1));
    if (above != 0) {
      const size_t w2 = static_cast<size_t>(__builtin_ctz(above));
      return &c->bucket_lmmstctx[w2 * 32 + static_cast<size_t>(__builtin_ctz(
                                                c->bitmap_lmmstctx[w2]))];
    }
  }
  return &c->overflow_lmmstctx;
}

void lmmstbitcg(lmmstctx *c, size_t k, bool set) {
  const size_t w = k / 32;
  const uint32_t bit = 1u << (k % 32);
  if (set) {
    if (c->bitmap_lmmstctx[w] == 0) c->summary_lmmstctx |= 1u << w;
    c->bitmap_lmmstctx[w] |= bit;
  } else {
    c->bitmap_lmmstctx[w] &= ~bit;
    // The summary bit may go only when the whole word is zero, since lmmstgslt runs __builtin_ctz
    // on that word and its result is undefined for zero.
    if (c->bitmap_lmmstctx[w] == 0) c->summary_lmmstctx &= ~(1u << w);
  }
}

void lmmstputlrg(lmmstctx *c, lmmstlb *b) {
  lmmstln **slot = lmmstslot(c, b->size_lmmstlb);
  b->tl_lmmstlb.tag_lmmsttl = LMMST_KLARGE;
  b->tl_lmmstlb.w_lmmsttl.bucket = slot;
  // Read before the append, because only the change from empty to non-empty touches the bitmap;
  // the overflow slot has no bit.
  const bool was_empty = *slot == nullptr;
  lmmstlnl::append(slot, lmmstlrgln(b));
  if (was_empty && slot != &c->overflow_lmmstctx)
    lmmstbitcg(c, static_cast<size_t>(slot - c->bucket_lmmstctx), true);
}

void lmmstrmlrg(lmmstctx *c, lmmstlb *b) {
  if (lmmstinuse(b)) return;
  // Uses the slot stored by lmmstputlrg, so size_lmmstlb must not change while the block is in a
  // bucket without the block being taken out first.
  lmmstln **slot = b->tl_lmmstlb.w_lmmsttl.bucket;
  lmmstlnl::remove(slot, lmmstlrgln(b));
  if (*slot == nullptr && slot != &c->overflow_lmmstctx)
    lmmstbitcg(c, static_cast<size_t>(slot - c->bucket_lmmstctx), false);
}

// The block must be in no bucket here, as its size and stored slot both change. Its tag stays as
// it was, and the split-off rest is entered as a free block. A 20000-byte block cut at 8192 leaves
// 11808 bytes less one header.
void lmmstcutlrg(lmmstctx *c, lmmstlb *b, size_t want) {
  want = std::max<size_t>(want, LMMST_CUTMIN);
  if (b->size_lmmstlb < want + LMMST_CUTSLACK) return;
  auto *n = reinterpret_cast<lmmstlb *>(lmmstlrgusr(b) + want);
  n->size_lmmstlb = b->size_lmmstlb - want - LMMST_LRGHDR;
  b->size_lmmstlb = want;
  b->tl_lmmstlb.w_lmmsttl.bucket = lmmstslot(c, want);
  n->prev_lmmstlb = b;
  n->next_lmmstlb = b->next_lmmstlb;
  if (b->next_lmmstlb != nullptr) b->next_lmmstlb->prev_lmmstlb = n;
  b->next_lmmstlb = n;
  lmmstputlrg(c, n);
}

lmmstlb *lmmstmrg(lmmstctx *c, lmmstlb *b, lmmstlb *nb) {
  if (nb == nullptr || lmmstinuse(nb)) return b;
  // Both blocks leave their buckets before any size changes; for b this does nothing when it is
  // already marked in use.
  lmmstrmlrg(c, b);
  lmmstrmlrg(c, nb);
  lmmstlb *lo = b < nb ? b : nb;
  lmmstlb *hi = b < nb ? nb : b;
  // The upper header becomes usable space too: 256 and 512 bytes merge into 768 plus LMMST_LRGHDR.
  lo->size_lmmstlb += hi->size_lmmstlb + LMMST_LRGHDR;
  lo->next_lmmstlb = hi->next_lmmstlb;
  if (hi->next_lmmstlb != nullptr) hi->next_lmmstlb->prev_lmmstlb = lo;
  // The absorbed header is now plain bytes; clearing its in-use bit lets a
  // second free of its old user pointer be refused.
  hi->tl_lmmstlb.tag_lmmsttl = LMMST_KLARGE;
  lo->tl_lmmstlb.tag_lmmsttl = LMMST_KLARGE | LMMST_TINUSE;
  lo->tl_lmmstlb.w_lmmsttl.bucket = lmmstslot(c, lo->size_lmmstlb);
  return lo;
}

// The request counts whole segment bytes, so a caller needing a certain block size must add
// LMMST_SEGOVERHEAD. The cache is searched first-fit, and a request of 0 accepts any cached
// segment.
lmmstlb *lmmstvrt(lmmctx *ctx, lmmhp *heap, size_t request, uint32_t flags,
                  int32_t *marked) {
  lmmstctx *c = lmmstctxof(heap);
  uint8_t *base = nullptr;
  size_t size = 0;
  for (lmmstfs *fs = c->freeseg_lmmstctx; fs != nullptr; fs = fs->next_lmmstfs) {
    if (fs->size_lmmstfs >= request) {
      size = fs->size_lmmstfs;
      // Must precede the header setup below, which overwrites the links kept in the segment's
      // first words.
      lmmstfsl::remove(&c->freeseg_lmmstctx, fs);
      base = reinterpret_cast<uint8_t *>(fs);
      break;
    }
  }
  if (base == nullptr) {
    size = std::max(request, slmmstmsr());
    // A rounded size keeps the trailer at the segment's end aligned, given an aligned base.
    size = (size + LMM_ALIGN - 1) / LMM_ALIGN * LMM_ALIGN;
    if (heap->parent_lmmhp == nullptr) {
      base = static_cast<uint8_t *>(slwmmgetmem(
          ctx->lmmoctxp_lmmctx->pctx_slmmoctx->tsctx_lmmpctx, size, 0));
      if (base == nullptr) {
        lmmstfail(ctx, 340, flags, marked);
        return nullptr;
      }
    } else {
      base = static_cast<uint8_t *>(lmmosubmalloc(
          ctx, heap->parent_lmmhp, size, LMM_FINTERNAL, "lmmstvr.c", __LINE__,
          marked));
      if (base == nullptr) {
        lmmstfail(ctx, 430, flags, marked);
        return nullptr;
      }
    }
  }
  auto *tr = reinterpret_cast<lmmstsg *>(base + size - LMMST_TRAILER);
  tr->start_lmmstsg = base;
  tr->size_lmmstsg = size;
  lmmstsgl::append(&c->inuse_lmmstctx, tr);
  auto *b = reinterpret_cast<lmmstlb *>(base);
  b->prev_lmmstlb = nullptr;
  b->next_lmmstlb = nullptr;
  b->size_lmmstlb = size - LMMST_SEGOVERHEAD;
  // Tagged free yet in no bucket: the caller must mark it in use or enter it with lmmstputlrg
  // before lmmstrmlrg can meet it.
  b->tl_lmmstlb.tag_lmmsttl = LMMST_KLARGE;
  b->tl_lmmstlb.w_lmmsttl.bucket = lmmstslot(c, b->size_lmmstlb);
  return b;
}

int32_t lmmstfvrt(lmmctx *ctx, lmmhp *heap, lmmstsg *tr, uint32_t flags,
                  int32_t *marked) {
  lmmstctx *c = lmmstctxof(heap);
  // Start and size are read before the cache record is written, since in a very small segment that
  // record could reach into the trailer.
  void *base = tr->start_lmmstsg;
  const size_t size = tr->size_lmmstsg;
  lmmstsgl::remove(&c->inuse_lmmstctx, tr);
  auto *fs = static_cast<lmmstfs *>(base);
  fs->size_lmmstfs = size;
  lmmstfsl::append(&c->freeseg_lmmstctx, fs);
  // The root keeps its segments for reuse until termination.
  if (heap->parent_lmmhp == nullptr) return 0;
  return lmmstfrsg(ctx, heap, flags, marked);
}

extern "C" int32_t lmmstfrsg(lmmctx *ctx, lmmhp *heap, uint32_t flags,
                             int32_t *marked) {
  lmmstctx *c = lmmstctxof(heap);
  while (c->freeseg_lmmstctx != nullptr) {
    lmmstfs *fs = c->freeseg_lmmstctx;
    // Unlinked before release, because the links lie in the memory being given back.
    lmmstfsl::remove(&c->freeseg_lmmstctx, fs);
    int32_t rc;
    if (heap->parent_lmmhp == nullptr)
      rc = slwmmputmem(ctx->lmmoctxp_lmmctx->pctx_slmmoctx->tsctx_lmmpctx, fs, 0);
    else
      rc = lmmosubfree(ctx, heap->parent_lmmhp, fs, LMM_FINTERNAL, marked);
    if (rc != 0) {
      lmmstfail(ctx, 405, flags, marked);
      return -1;
    }
  }
  return 0;
}

lmmstck *lmmstchnk(lmmctx *ctx, lmmhp *heap, uint32_t flags, int32_t *marked) {
  lmmstctx *c = lmmstctxof(heap);
  lmmstln **slot = lmmstgslt(c, LMMST_CHUNKMIN);
  lmmstlb *b;
  if (*slot != nullptr) {
    b = lmmstlrghdr(*slot);
    lmmstrmlrg(c, b);
  } else {
    b = lmmstvrt(ctx, heap, 0, flags, marked);
    if (b == nullptr) {
      lmmstfail(ctx, 397, flags, marked);
      return nullptr;
    }
  }
  // Set only after lmmstrmlrg, which would skip a block in use and leave it in its bucket.
  b->tl_lmmstlb.tag_lmmsttl = LMMST_KLARGE | LMMST_TINUSE;
  // A 10000-byte block becomes a chunk whole; a 20000-byte one is cut to 8192 and the rest goes
  // back to a bucket.
  if (b->size_lmmstlb > LMMST_CHUNKWHOLE) lmmstcutlrg(c, b, LMMST_CHUNKSZ);
  auto *ck = reinterpret_cast<lmmstck *>(lmmstlrgusr(b));
  ck->free_lmmstck = b->size_lmmstlb - LMMST_CHKHDR;
  ck->inuse_lmmstck = 0;
  ck->pos_lmmstck = reinterpret_cast<uint8_t *>(ck) + LMMST_CHKHDR;
  lmmstckl::append(&c->chunks_lmmstctx, ck);
  return ck;
}

int32_t lmmstfchnk(lmmctx *ctx, lmmhp *heap, lmmstck *ck, uint32_t flags,
                   int32_t *marked) {
  lmmstctx *c = lmmstctxof(heap);
  uint8_t *p = reinterpret_cast<uint8_t *>(ck) + LMMST_CHKHDR;
  // Walks the carved blocks by the class in each tag. It stops at the carving position, as no tags
  // have been written beyond it. Free blocks must leave their class lists, or later small requests
  // would be served from released memory.
  while (p < ck->pos_lmmstck) {
    auto *tl = reinterpret_cast<lmmsttl *>(p);
    const uint32_t cls = tl->tag_lmmsttl & LMMST_TKIND;
    if ((tl->tag_lmmsttl & LMMST_TINUSE) == 0)
      lmmstlnl::remove(&c->small_lmmstctx[cls],
                       reinterpret_cast<lmmstln *>(p + LMMST_SMLHDR));
    // The block being freed is the last one still flagged in use.
    tl->tag_lmmsttl = static_cast<uint8_t>(cls);
    p += lmmstclsz(cls);
  }
  // The chunk's links lie in the user bytes that lmmstfree takes over, so it leaves the list
  // first.
  lmmstckl::remove(&c->chunks_lmmstctx, ck);
  if (lmmstfree(ctx, heap, ck, LMM_FCHUNKREL, marked) != 0) {
    lmmstfail(ctx, 400, flags, marked);
    return -1;
  }
  return 0;
}
