// The standard memory model through the manager's operations: size classes,
// chunks, splitting and merging of large blocks, segments, aligned blocks
// and the refusal of frees of blocks that are not in use.
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory_check.h"
#include "core/memory_fixture.h"
#include "core/memory/memory_standard.h"

namespace {

using StandardModel = MemoryTest;

size_t usable(lmmhp *heap, void *p) {
  size_t n = 0;
  int32_t aligned = 0;
  EXPECT_EQ(lmmstbinfo(heap, p, &n, &aligned), 0);
  return n;
}

TEST_F(StandardModel, RequestsGoToTheirClassOrTheLargePath) {
  struct Case {
    size_t request;
    uint32_t kind;
    size_t usable;
  };
  const Case cases[] = {{1, 0, 11},   {11, 0, 11},  {12, 1, 27},
                        {27, 1, 27},  {28, 2, 59},  {123, 3, 123},
                        {124, 4, 251}, {251, 4, 251}, {252, LMMST_KLARGE, 256},
                        {1000, LMMST_KLARGE, 1024}};
  lmmhp *h = child();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    void *p = lmmgmalloc(ctx_, h, c.request, 0, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % LMM_ALIGN, 0u);
    EXPECT_EQ(lmmt_tail(p)->tag_lmmsttl, c.kind | LMMST_TINUSE);
    EXPECT_EQ(usable(h, p), c.usable);
    std::memset(p, 0xA5, c.request);
  }
  EXPECT_EQ(lmmt_check(h), "");
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(StandardModel, AChunkCutFromASegmentHoldsAFixedNumberOfBlocks) {
  // A chunk is 8192 usable bytes less its header; blocks take their class
  // bytes plus a 16-byte tail, rounded to 16.
  struct Case {
    size_t request;
    size_t per_chunk;
  };
  const Case cases[] = {{11, 254}, {27, 169}, {59, 101}, {123, 56}, {251, 29}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    lmmhp *h = child();
    void *first = lmmgmalloc(ctx_, h, c.request, 0, __FILE__, __LINE__);
    ASSERT_NE(first, nullptr);
    lmmstck *ck = lmmt_tail(first)->w_lmmsttl.chunk;
    EXPECT_EQ(lmmt_hdr(ck)->size_lmmstlb, size_t{LMMST_CHUNKSZ});
    size_t n = 1;
    for (;;) {
      void *p = lmmgmalloc(ctx_, h, c.request, 0, __FILE__, __LINE__);
      ASSERT_NE(p, nullptr);
      if (lmmt_tail(p)->w_lmmsttl.chunk != ck) break;
      n++;
    }
    EXPECT_EQ(n, c.per_chunk);
    EXPECT_EQ(lmmt_check(h), "");
    EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
  }
}

TEST_F(StandardModel, FreedSmallBlocksAreReusedInTheOrderFreed) {
  lmmhp *h = child();
  void *keep = lmmgmalloc(ctx_, h, 40, 0, __FILE__, __LINE__);
  void *a = lmmgmalloc(ctx_, h, 40, 0, __FILE__, __LINE__);
  void *b = lmmgmalloc(ctx_, h, 40, 0, __FILE__, __LINE__);
  ASSERT_TRUE(keep && a && b);
  EXPECT_EQ(lmmgfree(ctx_, h, b, 0), 0);
  EXPECT_EQ(lmmgfree(ctx_, h, a, 0), 0);
  EXPECT_EQ(lmmgmalloc(ctx_, h, 40, 0, __FILE__, __LINE__), b);
  EXPECT_EQ(lmmgmalloc(ctx_, h, 33, 0, __FILE__, __LINE__), a);
  EXPECT_EQ(lmmt_check(h), "");
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(StandardModel, FreeingTheLastSmallBlockReleasesChunkAndSegment) {
  lmmhp *h = child();
  void *p[40];
  for (size_t i = 0; i < 40; i++) {
    p[i] = lmmgmalloc(ctx_, h, 8 + i * 5, 0, __FILE__, __LINE__);
    ASSERT_NE(p[i], nullptr);
  }
  EXPECT_EQ(lmmt_segments(h), 1u);
  for (size_t i = 0; i < 40; i += 2) EXPECT_EQ(lmmgfree(ctx_, h, p[i], 0), 0);
  EXPECT_EQ(lmmt_check(h), "");
  for (size_t i = 1; i < 40; i += 2) EXPECT_EQ(lmmgfree(ctx_, h, p[i], 0), 0);
  // The chunk went back to the large pool, its queued blocks with it, and
  // the now empty segment back to the parent heap.
  lmmstctx *c = lmmt_ctx(h);
  EXPECT_EQ(c->chunks_lmmstctx, nullptr);
  for (lmmstln *q : c->small_lmmstctx) EXPECT_EQ(q, nullptr);
  EXPECT_EQ(lmmt_segments(h), 0u);
  EXPECT_EQ(c->freeseg_lmmstctx, nullptr);
  EXPECT_EQ(lmmt_check(h), "");
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(StandardModel, AdjacentFreeLargeBlocksMerge) {
  lmmhp *h = child();
  void *a = lmmgmalloc(ctx_, h, 1000, 0, __FILE__, __LINE__);
  void *b = lmmgmalloc(ctx_, h, 1000, 0, __FILE__, __LINE__);
  void *c = lmmgmalloc(ctx_, h, 1000, 0, __FILE__, __LINE__);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(lmmt_hdr(b), lmmt_hdr(a)->next_lmmstlb);
  EXPECT_EQ(lmmgfree(ctx_, h, a, 0), 0);
  EXPECT_EQ(lmmgfree(ctx_, h, b, 0), 0);
  lmmstlb *m = lmmt_hdr(a);
  EXPECT_EQ(m->tl_lmmstlb.tag_lmmsttl, LMMST_KLARGE);
  EXPECT_EQ(m->size_lmmstlb, 1024u + 1024u + LMMST_LRGHDR);
  EXPECT_EQ(m->next_lmmstlb, lmmt_hdr(c));
  EXPECT_EQ(lmmt_check(h), "");
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(StandardModel, ABlockIsCutOnlyWhenTheRestMakesAFullBlock) {
  // Shrinking a 2048-byte block: a rest of 320 bytes makes a block of 272
  // usable bytes; a rest of 256 (less than 256 + a header) stays with it.
  struct Case {
    size_t newsize;
    size_t size_after;
  };
  const Case cases[] = {{1792, 2048}, {1740, 2048}, {1728, 1728}, {300, 320}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.newsize);
    lmmhp *h = child();
    void *a = lmmgmalloc(ctx_, h, 2048, 0, __FILE__, __LINE__);
    void *after = lmmgmalloc(ctx_, h, 2048, 0, __FILE__, __LINE__);
    ASSERT_TRUE(a && after);
    std::memset(a, 0x3C, 2048);
    EXPECT_EQ(lmmgrealloc(ctx_, h, a, k.newsize, k.newsize, 0), a);
    EXPECT_EQ(lmmt_hdr(a)->size_lmmstlb, k.size_after);
    if (k.size_after != 2048) {
      lmmstlb *rest = lmmt_hdr(a)->next_lmmstlb;
      EXPECT_EQ(rest->size_lmmstlb, 2048 - k.size_after - LMMST_LRGHDR);
      EXPECT_EQ(rest->tl_lmmstlb.tag_lmmsttl, LMMST_KLARGE);
    }
    for (size_t i = 0; i < k.newsize; i++)
      ASSERT_EQ(static_cast<uint8_t *>(a)[i], 0x3C);
    EXPECT_EQ(lmmt_check(h), "");
    EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
  }
}

TEST_F(StandardModel, ALargeBlockGrowsInPlaceIntoAFreeSuccessor) {
  lmmhp *h = child();
  auto *a = static_cast<uint8_t *>(lmmgmalloc(ctx_, h, 1024, 0, __FILE__, __LINE__));
  void *b = lmmgmalloc(ctx_, h, 1024, 0, __FILE__, __LINE__);
  void *c = lmmgmalloc(ctx_, h, 1024, 0, __FILE__, __LINE__);
  ASSERT_TRUE(a && b && c);
  for (size_t i = 0; i < 1024; i++) a[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(lmmgfree(ctx_, h, b, 0), 0);
  EXPECT_EQ(lmmgrealloc(ctx_, h, a, 2000, 1024, 0), a);
  EXPECT_GE(lmmt_hdr(a)->size_lmmstlb, 2000u);
  for (size_t i = 0; i < 1024; i++) ASSERT_EQ(a[i], static_cast<uint8_t>(i * 7));
  // No free successor big enough: the contents move.
  void *moved = lmmgrealloc(ctx_, h, a, 5000, 1024, 0);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  for (size_t i = 0; i < 1024; i++)
    ASSERT_EQ(static_cast<uint8_t *>(moved)[i], static_cast<uint8_t>(i * 7));
  EXPECT_EQ(lmmt_check(h), "");
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(StandardModel, ReallocationKeepsOnlyWhatTheCallerAsks) {
  lmmhp *h = child();
  auto *p = static_cast<uint8_t *>(lmmgmalloc(ctx_, h, 20, 0, __FILE__, __LINE__));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x11, 20);
  // keep 5: only five bytes are carried into the bigger block.
  auto *q = static_cast<uint8_t *>(lmmgrealloc(ctx_, h, p, 400, 5, 0));
  ASSERT_NE(q, nullptr);
  std::memset(q + 5, 0x22, 395);
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(q[i], 0x11);
  // Flag bit 0 copies the whole old contents whatever keep says.
  std::memset(q, 0x33, 400);
  auto *r = static_cast<uint8_t *>(lmmgrealloc(ctx_, h, q, 9000, 0, LMM_FCOPYALL));
  ASSERT_NE(r, nullptr);
  for (size_t i = 0; i < 400; i++) ASSERT_EQ(r[i], 0x33);
  EXPECT_EQ(lmmt_check(h), "");
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(StandardModel, AlignedBlocksStartOnAPageAndFreeNormally) {
  lmmhp *h = child();
  const size_t pg = lmmopgsz();
  for (size_t size : {1u, 100u, 5000u}) {
    auto *v = static_cast<uint8_t *>(lmmgvalloc(ctx_, h, size, 0));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % pg, 0u);
    std::memset(v, 0x5A, size);
    // Growing within the containing block keeps it; beyond, it moves and
    // stays aligned.
    auto *w = static_cast<uint8_t *>(lmmgrealloc(ctx_, h, v, size + 3 * pg, size, 0));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % pg, 0u);
    for (size_t i = 0; i < size; i++) ASSERT_EQ(w[i], 0x5A);
    EXPECT_EQ(lmmgfree(ctx_, h, w, 0), 0);
  }
  EXPECT_EQ(lmmt_check(h), "");
  EXPECT_EQ(lmmt_segments(h), 0u);
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(StandardModel, TheRootKeepsFreeSegmentsUntilAskedToReturnThem) {
  void *big = lmmgmalloc(ctx_, root_, 300000, 0, __FILE__, __LINE__);
  ASSERT_NE(big, nullptr);
  const size_t before = lmmt_segments(root_);
  EXPECT_EQ(lmmgfree(ctx_, root_, big, 0), 0);
  EXPECT_EQ(lmmt_segments(root_), before - 1);
  EXPECT_NE(lmmt_ctx(root_)->freeseg_lmmstctx, nullptr);
  // A later request reuses the cached segment.
  void *again = lmmgmalloc(ctx_, root_, 200000, 0, __FILE__, __LINE__);
  EXPECT_EQ(again, big);
  EXPECT_EQ(lmmgfree(ctx_, root_, again, 0), 0);
  EXPECT_EQ(lmmfrthp(ctx_), 0);
  EXPECT_EQ(lmmt_ctx(root_)->freeseg_lmmstctx, nullptr);
  EXPECT_EQ(lmmt_check(root_), "");
}

TEST_F(StandardModel, FreeingABlockThatIsNotInUseIsRefused) {
  // Each case frees a block, then frees it again (or a block absorbed by a
  // neighbour): the second free records error 33 "lmmfree", returns
  // nonzero and leaves the heap intact.
  struct Case {
    const char *name;
    size_t size;
    bool valloc;
    bool free_left_neighbour_first;
  };
  const Case cases[] = {{"small", 40, false, false},
                        {"large", 3000, false, false},
                        {"large merged into its neighbour", 3000, false, true},
                        {"aligned", 200, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    lmmhp *h = child();
    void *left = lmmgmalloc(ctx_, h, c.size, 0, __FILE__, __LINE__);
    void *p = c.valloc ? lmmgvalloc(ctx_, h, c.size, 0)
                       : lmmgmalloc(ctx_, h, c.size, 0, __FILE__, __LINE__);
    void *right = lmmgmalloc(ctx_, h, c.size, 0, __FILE__, __LINE__);
    ASSERT_TRUE(left && p && right);
    if (c.free_left_neighbour_first) {
      EXPECT_EQ(lmmgfree(ctx_, h, left, 0), 0);
    }
    EXPECT_EQ(lmmgfree(ctx_, h, p, 0), 0);
    clear_errors();
    EXPECT_NE(lmmgfree(ctx_, h, p, 0), 0);
    ASSERT_EQ(depth(), 2u);  // the model's 33, then the operation's failure
    EXPECT_EQ(errnum(2), LMMERR_BADARG);
    EXPECT_EQ(text(2), "lmmfree");
    EXPECT_EQ(errnum(1), LMMERR_INTERNAL);
    EXPECT_EQ(subcode(1), 240);
    EXPECT_EQ(marks(2), 1);
    EXPECT_EQ(lmmt_check(h), "");
    // Resizing a freed block is refused the same way.
    EXPECT_EQ(lmmgrealloc(ctx_, h, p, 10, 10, 0), nullptr);
    EXPECT_EQ(lmmt_check(h), "");
    clear_errors();
    EXPECT_EQ(lmmgfree(ctx_, h, right, 0), 0);
    if (!c.free_left_neighbour_first) {
      EXPECT_EQ(lmmgfree(ctx_, h, left, 0), 0);
    }
    EXPECT_EQ(lmmt_segments(h), 0u);
    EXPECT_EQ(depth(), 0u);
    EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
  }
}

TEST_F(StandardModel, HeapDestructionCanLeaveTheMemoryInPlace) {
  lmmhp *parent = child();
  lmmhp *h = child(nullptr, parent);
  ASSERT_NE(lmmgmalloc(ctx_, h, 100, 0, __FILE__, __LINE__), nullptr);
  const size_t parent_segments = lmmt_segments(parent);
  EXPECT_EQ(lmmghpfree(ctx_, h, LMM_FKEEPMEM), 0);
  // The segments and context stay allocated in the parent until it goes.
  EXPECT_EQ(lmmt_segments(parent), parent_segments);
  EXPECT_EQ(lmmt_check(parent), "");
  EXPECT_EQ(lmmghpfree(ctx_, parent, 0), 0);
}

}  // namespace
