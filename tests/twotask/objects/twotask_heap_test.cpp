// The two-task heap: its refusals, a heap with a context of its own whose
// pages come from the page callbacks, allocation, resize, nested marks,
// segmented arrays and the release of every page at the end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "twotask/callbacks/callbacks.h"
#include "twotask/callbacks/twotask_heap.h"
#include "kernel/errors/kernel_errors.h"

namespace {

// Page callbacks that count what is outstanding and can refuse.
struct Pages {
  int live = 0;
  int taken = 0;
  int fail_after = -1;  // allocations left before they fail (-1: never)
};

void *page_alloc(void *ctx, size_t size) {
  auto *p = static_cast<Pages *>(ctx);
  if (p->fail_after == 0) return nullptr;
  if (p->fail_after > 0) --p->fail_after;
  ++p->live;
  ++p->taken;
  return sktsfMalloc(nullptr, size);
}

void page_free(void *ctx, void *mem) {
  --static_cast<Pages *>(ctx)->live;
  sktsfFree(nullptr, mem);
}

TEST(TwoTaskHeap, RefusedWithoutContextParentOrPageCallbacks) {
  kpcchrec rec;
  kgsmp ctx = {};
  kghds *parent = reinterpret_cast<kghds *>(&ctx);  // only its presence is looked at
  const struct {
    kgsmp *ctx;
    kghds *parent;
    kpcchpgaf al;
    kpcchpgff fr;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr},    {nullptr, nullptr, page_alloc, nullptr},
      {nullptr, nullptr, nullptr, page_free},  {&ctx, nullptr, page_alloc, nullptr},
      {nullptr, parent, nullptr, page_free},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(KPCCH_E_NOHEAP, kpcchini(&rec, c.ctx, c.parent, "x", c.al, c.fr, nullptr));
  }
  EXPECT_EQ(KPCCH_E_NOHEAP, kpcchini(nullptr, nullptr, nullptr, "x", page_alloc, page_free, nullptr));
}

TEST(TwoTaskHeap, OwnContextTakesPagesThroughTheCallbacksAndGivesThemAllBack) {
  Pages pages;
  kpcchrec rec;
  ASSERT_EQ(0, kpcchini(&rec, nullptr, nullptr, "a name longer than twenty-nine characters",
                        page_alloc, page_free, &pages));
  EXPECT_STREQ("a name longer than twenty-nin", rec.name_kpcch);
  ASSERT_NE(nullptr, rec.ctx_kpcch);
  EXPECT_EQ(&rec, kpcchof(rec.ctx_kpcch));
  EXPECT_EQ(1, pages.live);  // the context

  auto *a = static_cast<uint8_t *>(kpcchalc(&rec, 100, KPCCH_CLEAR | KPCCH_FREEABLE));
  ASSERT_NE(nullptr, a);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0, a[i]);
  EXPECT_GT(pages.live, 1);  // the first extent came through the callback
  memset(a, 7, 100);
  auto *b = static_cast<uint8_t *>(kpcchrlc(&rec, a, 5000));
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(7, b[99]);
  kpcchfre(&rec, b);
  // A large block takes more pages; all of them go back at the end.
  void *big = kpcchalo(&rec, 100000);
  ASSERT_NE(nullptr, big);
  memset(big, 1, 100000);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % alignof(max_align_t), 0u);
  kpcchterm(&rec);
  EXPECT_EQ(0, pages.live);
  EXPECT_EQ(nullptr, rec.ctx_kpcch);
}

TEST(TwoTaskHeap, AnAllocationThePagesRefuseAnswersNull) {
  Pages pages;
  kpcchrec rec;
  ASSERT_EQ(0, kpcchini(&rec, nullptr, nullptr, "t", page_alloc, page_free, &pages));
  pages.fail_after = 0;
  EXPECT_EQ(nullptr, kpcchalo(&rec, 1 << 20));
  EXPECT_EQ(nullptr, kpcchasa(&rec, 1 << 20, "arr"));
  pages.fail_after = -1;
  EXPECT_NE(nullptr, kpcchalo(&rec, 64));
  kpcchterm(&rec);
  EXPECT_EQ(0, pages.live);
}

// An internal error raised in a context the heap made carries a number:
// with 0 an error frame's caller took it for no error, and a heap
// operation that failed for one that succeeded.
TEST(TwoTaskHeap, AnInternalErrorInItsOwnContextIsNumbered) {
  Pages pages;
  kpcchrec rec;
  ASSERT_EQ(0, kpcchini(&rec, nullptr, nullptr, "t", page_alloc, page_free, &pages));
  kgsmp *ctx = rec.ctx_kpcch;
  const int32_t raised = kgeframed(ctx, [ctx] { kgesic0(ctx, nullptr, 17100); });
  EXPECT_EQ(600, raised);
  kgeres(ctx);
  // The heap goes on serving.
  EXPECT_NE(nullptr, kpcchalo(&rec, 64));
  kpcchterm(&rec);
  EXPECT_EQ(0, pages.live);
}

TEST(TwoTaskHeap, MarksNestAndEachEndReleasesItsOwn) {
  Pages pages;
  kpcchrec rec;
  ASSERT_EQ(0, kpcchini(&rec, nullptr, nullptr, "marks", page_alloc, page_free, &pages));
  kghds *heap = reinterpret_cast<kghds *>(rec.heap_kpcch.bytes);
  EXPECT_EQ(nullptr, heap->kghdsmrk);
  kpcchbeg(&rec);
  kghhd *outer = heap->kghdsmrk;
  ASSERT_NE(nullptr, outer);
  ASSERT_NE(nullptr, kpcchalc(&rec, 64, 0));  // permanent, after the outer mark
  kpcchbeg(&rec);
  EXPECT_EQ(2u, rec.nest_kpcch);
  EXPECT_NE(outer, heap->kghdsmrk);
  ASSERT_NE(nullptr, kpcchalc(&rec, 64, KPCCH_CLEAR));
  kpcchend(&rec);
  EXPECT_EQ(1u, rec.nest_kpcch);
  EXPECT_EQ(outer, heap->kghdsmrk);
  kpcchend(&rec);
  EXPECT_EQ(0u, rec.nest_kpcch);
  EXPECT_EQ(nullptr, heap->kghdsmrk);
  kpcchend(&rec);  // nothing left to end
  EXPECT_EQ(0u, rec.nest_kpcch);
  kpcchterm(&rec);
  EXPECT_EQ(0, pages.live);
}

TEST(TwoTaskHeap, SegmentedArraysOfBytes) {
  Pages pages;
  kpcchrec rec;
  ASSERT_EQ(0, kpcchini(&rec, nullptr, nullptr, "arrays", page_alloc, page_free, &pages));
  EXPECT_EQ(nullptr, kpcchasa(&rec, 0, "none"));
  kghsseg *a = kpcchasa(&rec, 0x4000000, "image");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(1u, a->szitem_kghsseg);
  EXPECT_EQ(1024u, a->sgitems_kghsseg);
  auto *p = static_cast<uint8_t *>(kghssgmm(rec.ctx_kpcch, a, 3000));
  ASSERT_NE(nullptr, p);
  *p = 42;
  EXPECT_EQ(42, *static_cast<uint8_t *>(kghssggptr(a, 3000)));
  kpcchfsa(&rec, a, "image");
  kpcchterm(&rec);
  EXPECT_EQ(0, pages.live);
}

// Under a parent heap the heap needs no page callbacks: its extents come
// from the parent.
TEST(TwoTaskHeap, UnderAParentHeap) {
  Pages pages;
  kpcchrec top;
  ASSERT_EQ(0, kpcchini(&top, nullptr, nullptr, "top", page_alloc, page_free, &pages));
  kpcchrec sub;
  kgsmp *ctx = top.ctx_kpcch;
  ASSERT_EQ(0, kpcchini(&sub, ctx, reinterpret_cast<kghds *>(top.heap_kpcch.bytes), "sub", nullptr,
                        nullptr, nullptr));
  const int before = pages.taken;
  void *m = kpcchalo(&sub, 300);
  ASSERT_NE(nullptr, m);
  kpcchfre(&sub, m);
  kpcchterm(&sub);
  EXPECT_GE(pages.taken, before);
  // The context's pages stay with the record that serves them.
  EXPECT_EQ(&top, kpcchof(ctx));
  kpcchterm(&top);
  EXPECT_EQ(0, pages.live);
}

}  // namespace
