// Building blocks of the standard memory model shared by its operations:
// block addressing, the bucket bitmap, cutting and merging large blocks,
// segments and chunks. Internal to the model.
#ifndef MORVEX_CORE_MEMORY_STANDARD_BLOCKS_H
#define MORVEX_CORE_MEMORY_STANDARD_BLOCKS_H

#include <stddef.h>
#include <stdint.h>

#include "core/memory/memory_list.h"
#include "core/memory/memory_standard.h"

using lmmstlnl = lmmlist<lmmstln, &lmmstln::prev_lmmstln, &lmmstln::next_lmmstln>;
using lmmstckl = lmmlist<lmmstck, &lmmstck::prev_lmmstck, &lmmstck::next_lmmstck>;
using lmmstsgl = lmmlist<lmmstsg, &lmmstsg::prev_lmmstsg, &lmmstsg::next_lmmstsg>;
using lmmstfsl = lmmlist<lmmstfs, &lmmstfs::prev_lmmstfs, &lmmstfs::next_lmmstfs>;

// Addressing: the tail before a user pointer, a large block's header and
// user bytes, and a free large block's link record (its first user bytes).
inline lmmsttl *lmmsttail(void *user) {
  return reinterpret_cast<lmmsttl *>(static_cast<uint8_t *>(user) -
                                     sizeof(lmmsttl));
}
inline lmmstlb *lmmstlrghdr(void *user) {
  return reinterpret_cast<lmmstlb *>(static_cast<uint8_t *>(user) -
                                     LMMST_LRGHDR);
}
inline uint8_t *lmmstlrgusr(lmmstlb *b) {
  return reinterpret_cast<uint8_t *>(b) + LMMST_LRGHDR;
}
inline lmmstln *lmmstlrgln(lmmstlb *b) {
  return reinterpret_cast<lmmstln *>(lmmstlrgusr(b));
}
inline bool lmmstinuse(const lmmstlb *b) {
  return (b->tl_lmmstlb.tag_lmmsttl & LMMST_TINUSE) != 0;
}
inline lmmstctx *lmmstctxof(lmmhp *heap) {
  return static_cast<lmmstctx *>(heap->mctx_lmmhp);
}

// Records error 3 with a sub-code of this model and its text.
void lmmstfail(lmmctx *ctx, int32_t subcode, uint32_t flags, int32_t *marked);

// The bucket slot a free block of this size belongs to.
lmmstln **lmmstslot(lmmstctx *c, size_t size);
// Bucket search: the slot of the smallest non-empty bucket that can hold
// size bytes; the overflow slot (maybe empty) when none can.
lmmstln **lmmstgslt(lmmstctx *c, size_t size);
// Sets or clears bucket k's bitmap bit, keeping the summary word.
void lmmstbitcg(lmmstctx *c, size_t k, bool set);
// Enters a free large block at the end of the bucket for its size.
void lmmstputlrg(lmmstctx *c, lmmstlb *b);
// Takes a free large block out of its bucket; nothing for one in use.
void lmmstrmlrg(lmmstctx *c, lmmstlb *b);
// Cuts a block at want bytes when enough is left for another block.
void lmmstcutlrg(lmmstctx *c, lmmstlb *b, size_t want);
// Merges a block with a physical neighbour when that one is free; returns
// the lower block, marked in use and in no bucket.
lmmstlb *lmmstmrg(lmmstctx *c, lmmstlb *b, lmmstlb *nb);

// A new segment (from the cache, the operating system or the parent heap)
// of at least request bytes, set up as one large block; null on failure.
lmmstlb *lmmstvrt(lmmctx *ctx, lmmhp *heap, size_t request, uint32_t flags,
                  int32_t *marked);
// Releases a whole free segment, given by its trailer.
int32_t lmmstfvrt(lmmctx *ctx, lmmhp *heap, lmmstsg *tr, uint32_t flags,
                  int32_t *marked);
// A new chunk, appended to the chunk list; null on failure.
lmmstck *lmmstchnk(lmmctx *ctx, lmmhp *heap, uint32_t flags, int32_t *marked);
// Releases a chunk whose blocks are all free.
int32_t lmmstfchnk(lmmctx *ctx, lmmhp *heap, lmmstck *ck, uint32_t flags,
                   int32_t *marked);

#endif  // MORVEX_CORE_MEMORY_STANDARD_BLOCKS_H
