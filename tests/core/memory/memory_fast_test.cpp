// The fast (bump) memory model through the manager's operations.
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory_check.h"
#include "core/memory/memory_fast.h"
#include "core/memory_fixture.h"

namespace {

using FastModel = MemoryTest;

lmmfsseg *current(lmmhp *h) {
  return static_cast<lmmfsctx *>(h->mctx_lmmhp)->segs_lmmfsctx;
}

size_t segments(lmmhp *h) {
  size_t n = 0;
  for (lmmfsseg *s = current(h); s != nullptr; s = s->next_lmmfsseg) n++;
  return n;
}

TEST_F(FastModel, TheFirstAllocationTakesASegment) {
  lmmhp *h = child(&lmmfsmfp);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(segments(h), 1u);
  EXPECT_EQ(current(h)->remain_lmmfsseg, 0u);
  void *p = lmmgmalloc(ctx_, h, 10, 0, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(segments(h), 2u);
  // Five times the need, but at least 8192 bytes.
  EXPECT_EQ(current(h)->remain_lmmfsseg, 8192u - 32u);
  // A request too big for five copies gets a segment of exactly its need.
  void *big = lmmgmalloc(ctx_, h, 20000000, 0, __FILE__, __LINE__);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(current(h)->remain_lmmfsseg, 0u);
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(FastModel, ABlockUsesItsRoundedSizePlusAHeader) {
  struct Case {
    size_t request;
    size_t used;
  };
  const Case cases[] = {{1, 32}, {4, 32}, {16, 32}, {17, 48}, {100, 128}};
  lmmhp *h = child(&lmmfsmfp);
  ASSERT_NE(lmmgmalloc(ctx_, h, 1, 0, __FILE__, __LINE__), nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    const size_t before = current(h)->remain_lmmfsseg;
    void *p = lmmgmalloc(ctx_, h, c.request, 0, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % LMM_ALIGN, 0u);
    EXPECT_EQ(before - current(h)->remain_lmmfsseg, c.used);
  }
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(FastModel, ShrinkingTheLatestBlockGivesItsTailToTheNextOne) {
  lmmhp *h = child(&lmmfsmfp);
  auto *p = static_cast<uint8_t *>(lmmgmalloc(ctx_, h, 200, 0, __FILE__, __LINE__));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x77, 200);
  EXPECT_EQ(lmmgrealloc(ctx_, h, p, 20, 20, 0), p);
  auto *q = static_cast<uint8_t *>(lmmgmalloc(ctx_, h, 16, 0, __FILE__, __LINE__));
  EXPECT_EQ(q, p + 32 + LMMFS_BLKHDR);
  for (size_t i = 0; i < 20; i++) EXPECT_EQ(p[i], 0x77);
  // The latest block also grows in place while the segment has room.
  EXPECT_EQ(lmmgrealloc(ctx_, h, q, 1000, 16, 0), q);
  // An older block grows by moving; the copy is what the caller keeps.
  auto *r = static_cast<uint8_t *>(lmmgrealloc(ctx_, h, p, 500, 20, 0));
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r, p);
  for (size_t i = 0; i < 20; i++) EXPECT_EQ(r[i], 0x77);
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(FastModel, APageAlignedBlockLeavesAGapEntryBeforeIt) {
  lmmhp *h = child(&lmmfsmfp);
  const size_t pg = lmmopgsz();
  ASSERT_NE(lmmgmalloc(ctx_, h, 1, 0, __FILE__, __LINE__), nullptr);
  lmmfsseg *s = current(h);
  const uint8_t *next = s->pos_lmmfsseg + LMMFS_BLKHDR + 16;
  const size_t count = s->count_lmmfsseg;
  auto *v = static_cast<uint8_t *>(lmmgvalloc(ctx_, h, 100, 0));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % pg, 0u);
  lmmfsseg *t = current(h);
  if (t == s && next + LMMFS_BLKHDR != v) {
    // A gap entry of the skipped bytes, then the block.
    int32_t gap = 0;
    std::memcpy(&gap, next, sizeof gap);
    EXPECT_EQ(gap, -static_cast<int32_t>(v - LMMFS_BLKHDR - next));
    EXPECT_EQ(t->count_lmmfsseg, count + 2);
  }
  auto *hdr = reinterpret_cast<lmmfsblk *>(v - LMMFS_BLKHDR);
  EXPECT_EQ(hdr->align_lmmfsblk, static_cast<int32_t>(pg));
  // Growing an aligned block keeps it aligned.
  std::memset(v, 0x42, 100);
  void *w = lmmgvalloc(ctx_, h, 10, 0);  // v is no longer the latest
  ASSERT_NE(w, nullptr);
  auto *grown = static_cast<uint8_t *>(lmmgrealloc(ctx_, h, v, 3 * pg, 100, 0));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % pg, 0u);
  for (size_t i = 0; i < 100; i++) ASSERT_EQ(grown[i], 0x42);
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(FastModel, FreeChangesNothingAndDestructionGivesEverythingBack) {
  lmmhp *parent = child();
  lmmhp *h = child(&lmmfsmfp, parent);
  void *p = lmmgmalloc(ctx_, h, 64, 0, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  const size_t remain = current(h)->remain_lmmfsseg;
  EXPECT_EQ(lmmgfree(ctx_, h, p, 0), 0);
  EXPECT_EQ(lmmgfree(ctx_, h, p, 0), 0);
  EXPECT_EQ(current(h)->remain_lmmfsseg, remain);
  for (int i = 0; i < 50; i++)
    ASSERT_NE(lmmgmalloc(ctx_, h, 3000, 0, __FILE__, __LINE__), nullptr);
  EXPECT_GT(segments(h), 2u);
  EXPECT_GT(lmmt_segments(parent), 0u);
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
  // Every segment, the context and the heap record went back to the parent.
  EXPECT_EQ(lmmt_segments(parent), 0u);
  EXPECT_EQ(lmmt_check(parent), "");
  EXPECT_EQ(lmmghpfree(ctx_, parent, 0), 0);
}

TEST_F(FastModel, ZeroedAllocationIsZero) {
  lmmhp *h = child(&lmmfsmfp);
  auto *p = static_cast<uint8_t *>(lmmgmalloc(ctx_, h, 64, 0, __FILE__, __LINE__));
  std::memset(p, 0xFF, 64);
  EXPECT_EQ(lmmgrealloc(ctx_, h, p, 16, 16, 0), p);  // frees the tail
  auto *z = static_cast<uint8_t *>(lmmgcalloc(ctx_, h, 6, 7, 0));
  ASSERT_NE(z, nullptr);
  for (size_t i = 0; i < 42; i++) EXPECT_EQ(z[i], 0);
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

}  // namespace
