// Structural check of a standard-model heap for the tests: walks every
// segment block by block and every bucket, bitmap word, chunk and class
// queue, and reports the first inconsistency.
#ifndef MORVEX_TESTS_CORE_MEMORY_CHECK_H
#define MORVEX_TESTS_CORE_MEMORY_CHECK_H

#include <cstdint>
#include <set>
#include <string>

#include "core/memory/memory_standard.h"

// Cross-checks a heap's bookkeeping by reaching the same blocks along different paths and
// comparing what each path finds. The segment walk collects the free blocks, the bucket walk
// collects them again, and the two sets must match. The chunk walk then gathers the chunks and
// counts their free small blocks, which the class queue walk needs afterwards. The pointer helpers
// step back from a user address to the bookkeeping in front of it. Nothing in the heap is changed,
// and the first mismatch ends the check.
inline lmmstlb *lmmt_hdr(void *user) {
  return reinterpret_cast<lmmstlb *>(static_cast<uint8_t *>(user) -
                                     LMMST_LRGHDR);
}
inline lmmsttl *lmmt_tail(void *user) {
  return reinterpret_cast<lmmsttl *>(static_cast<uint8_t *>(user) -
                                     sizeof(lmmsttl));
}
inline lmmstctx *lmmt_ctx(lmmhp *heap) {
  return static_cast<lmmstctx *>(heap->mctx_lmmhp);
}

// "" when the heap is consistent, else what is wrong.
inline std::string lmmt_check(lmmhp *heap) {
  lmmstctx *c = lmmt_ctx(heap);
  std::set<lmmstlb *> free_walk, free_bkt;
  std::set<lmmstck *> chunks;
  // Segments: blocks tile each segment exactly, links agree, no two free
  // blocks touch.
  for (lmmstsg *tr = c->inuse_lmmstctx; tr != nullptr; tr = tr->next_lmmstsg) {
    // The list is null-terminated forwards, but the head's previous link holds the last segment,
    // so this can only be tested on reaching the end.
    if (tr->next_lmmstsg == nullptr && c->inuse_lmmstctx->prev_lmmstsg != tr)
      return "segment list head does not point at the last";
    auto *b = static_cast<lmmstlb *>(tr->start_lmmstsg);
    lmmstlb *prev = nullptr;
    // The segment size also covers a trailer outside the blocks, so the sum starts with it.
    size_t total = LMMST_TRAILER;
    for (; b != nullptr; prev = b, b = b->next_lmmstlb) {
      if (b->prev_lmmstlb != prev) return "broken previous link";
      if ((b->tl_lmmstlb.tag_lmmsttl & LMMST_TKIND) != LMMST_KLARGE)
        return "segment block not tagged large";
      if (b->size_lmmstlb % LMM_ALIGN != 0) return "unaligned block size";
      const bool used = (b->tl_lmmstlb.tag_lmmsttl & LMMST_TINUSE) != 0;
      if (!used) {
        // Adjacent free blocks must be merged; a pair is noticed at its second block.
        if (prev != nullptr && (prev->tl_lmmstlb.tag_lmmsttl & LMMST_TINUSE) == 0)
          return "two free blocks touch";
        free_walk.insert(b);
      }
      total += LMMST_LRGHDR + b->size_lmmstlb;
    }
    if (total != tr->size_lmmstsg) return "blocks do not tile the segment";
  }
  // Buckets and bitmap.
  for (size_t k = 0; k <= LMMST_NBUCKET; k++) {
    // The extra round, k equal to LMMST_NBUCKET, takes the overflow list, which has no bitmap bit.
    lmmstln *head = k < LMMST_NBUCKET ? c->bucket_lmmstctx[k] : c->overflow_lmmstctx;
    if (k < LMMST_NBUCKET) {
      // Bucket 37, for example, is bit 5 of word 1.
      const bool bit = (c->bitmap_lmmstctx[k / 32] >> (k % 32) & 1u) != 0;
      if (bit != (head != nullptr)) return "bitmap bit disagrees with bucket";
    }
    for (lmmstln *ln = head; ln != nullptr; ln = ln->next_lmmstln) {
      // The links of a free block lie in its user area, so its header is found as from a user
      // pointer.
      lmmstlb *b = lmmt_hdr(ln);
      if ((b->tl_lmmstlb.tag_lmmsttl & LMMST_TINUSE) != 0)
        return "block in use sits in a bucket";
      const size_t want = b->size_lmmstlb < LMMST_BKTLIMIT
                              ? b->size_lmmstlb / LMMST_BKTWIDTH
                              : LMMST_NBUCKET;
      if (want != k) return "block in the wrong bucket";
      if (ln->next_lmmstln == nullptr && head->prev_lmmstln != ln)
        return "bucket head does not point at the last";
      free_bkt.insert(b);
    }
  }
  for (size_t w = 0; w < LMMST_NBMWORD; w++)
    if (((c->summary_lmmstctx >> w & 1u) != 0) != (c->bitmap_lmmstctx[w] != 0))
      return "summary bit disagrees with bitmap word";
  // Catches a free block that is in no bucket, and a bucket entry that no segment contains.
  if (free_walk != free_bkt) return "free blocks and buckets disagree";
  // Chunks: in-use counts match the tags; free blocks are queued.
  size_t queued_free = 0;
  for (lmmstck *ck = c->chunks_lmmstctx; ck != nullptr; ck = ck->next_lmmstck) {
    chunks.insert(ck);
    // A chunk begins at the user address of a large block, whose size therefore bounds it.
    lmmstlb *owner = lmmt_hdr(ck);
    if ((owner->tl_lmmstlb.tag_lmmsttl & LMMST_TINUSE) == 0)
      return "chunk inside a free block";
    if (ck->pos_lmmstck + ck->free_lmmstck !=
        reinterpret_cast<uint8_t *>(ck) + owner->size_lmmstlb)
      return "chunk carving bookkeeping off";
    size_t used = 0;
    // Only the part below the carving position holds tagged blocks.
    for (uint8_t *p = reinterpret_cast<uint8_t *>(ck) + LMMST_CHKHDR;
         p < ck->pos_lmmstck;) {
      auto *tl = reinterpret_cast<lmmsttl *>(p);
      const uint32_t cls = tl->tag_lmmsttl & LMMST_TKIND;
      // Must precede the step below, which derives the block's length from the class.
      if (cls >= LMMST_NCLASS) return "bad small tag";
      if (tl->w_lmmsttl.chunk != ck) return "small block names another chunk";
      if ((tl->tag_lmmsttl & LMMST_TINUSE) != 0) used++; else queued_free++;
      p += lmmstclsz(cls);
    }
    if (used != ck->inuse_lmmstck) return "chunk in-use count off";
    if (used == 0) return "empty chunk kept";
  }
  size_t queued = 0;
  for (uint32_t cls = 0; cls < LMMST_NCLASS; cls++) {
    for (lmmstln *ln = c->small_lmmstctx[cls]; ln != nullptr; ln = ln->next_lmmstln) {
      lmmsttl *tl = lmmt_tail(ln);
      // Comparing the whole tag also rejects a queued block still marked in use.
      if (tl->tag_lmmsttl != cls) return "queued block has a wrong tag";
      if (chunks.count(tl->w_lmmsttl.chunk) == 0) return "queued block of no chunk";
      queued++;
    }
  }
  if (queued != queued_free) return "class queues and chunks disagree";
  return "";
}

// Number of segments a standard heap holds in use.
inline size_t lmmt_segments(lmmhp *heap) {
  size_t n = 0;
  for (lmmstsg *tr = lmmt_ctx(heap)->inuse_lmmstctx; tr != nullptr; tr = tr->next_lmmstsg) n++;
  return n;
}

#endif  // MORVEX_TESTS_CORE_MEMORY_CHECK_H
