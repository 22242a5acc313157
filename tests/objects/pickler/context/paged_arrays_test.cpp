// Paged dynamic arrays: page sizes, growth through the levels without
// moving an element, freeing exactly what was allocated, short memory, and
// the end of the last level.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <set>
#include <vector>

#include "kernel/kernel_fixture.h"
#include "kernel/errors/kernel_errors.h"
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/pickler_support.h"

namespace {

using picklertest::Allocs;
using picklertest::pair_alloc;
using picklertest::pair_free;

// An element of the work-list cell's i386 size, filled with its number.
struct Cell44 {
  uint32_t words[11];
};
static_assert(sizeof(Cell44) == 44);

Cell44 cell_numbered(uint32_t n) {
  Cell44 c;
  for (uint32_t w = 0; w < 11; ++w) c.words[w] = n * 11 + w;
  return c;
}

TEST(PagedArray, PagesHoldAtLeast2048BytesAndAtLeastTwoElements) {
  struct {
    size_t size;
    uint32_t per_page;
  } cases[] = {{44, 64}, {8, 256}, {2048, 2}, {4096, 2}, {1 << 20, 2}, {1, 2048},
               {2047, 2}, {1000, 4}, {24, 128}, {4, 512}};
  for (const auto& c : cases) {
    Allocs a;
    kopdar* d = kopdarnew(pair_alloc, pair_free, &a, c.size);
    ASSERT_NE(d, nullptr) << c.size;
    uint8_t b = 0;
    while ((uint32_t{1} << b) != c.per_page) ++b;
    EXPECT_EQ(d->eltpp_kopdar, c.per_page) << c.size;
    EXPECT_EQ(d->L1shft_kopdar, b) << c.size;
    EXPECT_EQ(d->L2shft_kopdar, b + 8) << c.size;
    EXPECT_EQ(d->elmask_kopdar, c.per_page - 1) << c.size;
    EXPECT_EQ(d->L1mask_kopdar, uint32_t{255} << b) << c.size;
    EXPECT_EQ(d->L2mask_kopdar, uint32_t{65280} << b) << c.size;
    EXPECT_EQ(d->pgsz_kopdar, c.size * c.per_page) << c.size;
    EXPECT_EQ(d->top_kopdar, c.per_page) << c.size;
    EXPECT_EQ(d->lev_kopdar, 0) << c.size;
    EXPECT_EQ(d->curhi_kopdar, 1u) << c.size;
    EXPECT_EQ(d->curlo_kopdar, 1u) << c.size;
    EXPECT_EQ(kopd_elsize(d), c.size) << c.size;
    // The record, then its one page.
    EXPECT_EQ(a.sizes, (std::vector<size_t>{sizeof(kopdar), c.size * c.per_page})) << c.size;
    kopd_free(d);
    EXPECT_TRUE(a.live.empty()) << c.size;
  }
}

TEST(PagedArray, RefusesSizesWithoutPages) {
  Allocs a;
  EXPECT_EQ(kopdarnew(pair_alloc, pair_free, &a, 0), nullptr);
  EXPECT_EQ(kopdarnew(pair_alloc, pair_free, &a, (size_t{1} << 24) + 1), nullptr);
  EXPECT_EQ(kopdarnew(nullptr, pair_free, &a, 8), nullptr);
  EXPECT_EQ(a.taken(), 0u);
}

TEST(PagedArray, GrowsThroughTheLevelsWithoutMovingAnElement) {
  Allocs a;
  kopdar* d = kopdarnew(pair_alloc, pair_free, &a, sizeof(Cell44));
  ASSERT_NE(d, nullptr);
  const uint32_t total = 256 * 64 + 70;
  std::vector<const void*> where;
  for (uint32_t n = 1; n <= total; ++n) {
    const Cell44 c = cell_numbered(n);
    const void* at = kopd_append(d, &c);
    ASSERT_NE(at, nullptr) << n;
    where.push_back(at);
    // The 65th element opens level 1, the 16385th level 2.
    const int level = n <= 64 ? 0 : n <= 16384 ? 1 : 2;
    ASSERT_EQ(d->lev_kopdar, level) << n;
    if (n == 65) {
      // A table of 256 pointers and a second page.
      EXPECT_EQ(a.sizes[a.taken() - 2], 256 * sizeof(void*));
      EXPECT_EQ(a.sizes.back(), 64 * sizeof(Cell44));
    }
    if (n == 16385) {
      // A new top table, a page table and its first page.
      EXPECT_EQ(a.sizes[a.taken() - 3], 256 * sizeof(void*));
      EXPECT_EQ(a.sizes[a.taken() - 2], 256 * sizeof(void*));
      EXPECT_EQ(a.sizes.back(), 64 * sizeof(Cell44));
    }
  }
  EXPECT_EQ(d->curhi_kopdar, total + 1);
  EXPECT_EQ(kopd_count(d), total);
  EXPECT_EQ(d->top_kopdar, (256u + 2u) * 64u);
  // Every element is where it was put and holds what was put there;
  // elements of one page lie side by side.
  for (uint32_t n = 1; n <= total; ++n) {
    const void* at = kopd_elem(d, n);
    ASSERT_EQ(at, where[n - 1]) << n;
    const Cell44 want = cell_numbered(n);
    ASSERT_EQ(memcmp(at, &want, sizeof want), 0) << n;
    if (n % 64 != 0 && n < total) {
      ASSERT_EQ(static_cast<const char*>(kopd_elem(d, n + 1)) - static_cast<const char*>(at), 44) << n;
    }
  }
  EXPECT_EQ(kopd_elem(d, 0), nullptr);
  EXPECT_EQ(kopd_elem(d, total + 1), nullptr);
  // Freeing gives back exactly the blocks taken.
  const size_t taken = a.taken();
  kopd_free(d);
  EXPECT_TRUE(a.live.empty());
  EXPECT_EQ(a.frees, taken);
  EXPECT_EQ(a.bad_frees, 0u);
}

TEST(PagedArray, AnArrayThatNeverGrewFreesOnePageAndTheRecord) {
  Allocs a;
  kopdar* d = kopdarnew(pair_alloc, pair_free, &a, 8);
  for (uint64_t n = 0; n < 256; ++n) ASSERT_NE(kopd_append(d, &n), nullptr);
  EXPECT_EQ(d->lev_kopdar, 0);
  kopd_free(d);
  EXPECT_EQ(a.frees, 2u);
  EXPECT_TRUE(a.live.empty());
}

TEST(PagedArray, ShortMemoryLeavesTheArrayAsItWas) {
  // Each growth step fails at each of its allocations in turn: the append
  // reports it, nothing changes, and the next try succeeds.
  struct {
    uint32_t fill;     // elements before the step (8-byte elements, 256 a page)
    int allocations;   // what the step allocates
    int level_after;
  } steps[] = {{256, 2, 1}, {512, 1, 1}, {256 * 256, 3, 2}, {257 * 256, 1, 2}, {512 * 256, 2, 2}};
  for (const auto& s : steps) {
    for (int k = 1; k <= s.allocations; ++k) {
      Allocs a;
      kopdar* d = kopdarnew(pair_alloc, pair_free, &a, 8);
      for (uint64_t n = 0; n < s.fill; ++n) ASSERT_NE(kopd_append(d, &n), nullptr);
      void* const bp = d->bp_kopdar;
      const uint32_t top = d->top_kopdar;
      const uint8_t level = d->lev_kopdar;
      a.fail_at = a.taken() + static_cast<size_t>(k);
      const uint64_t v = 7;
      EXPECT_EQ(kopd_append(d, &v), nullptr) << s.fill << " " << k;
      EXPECT_EQ(d->bp_kopdar, bp) << s.fill << " " << k;
      EXPECT_EQ(d->top_kopdar, top) << s.fill << " " << k;
      EXPECT_EQ(d->lev_kopdar, level) << s.fill << " " << k;
      EXPECT_EQ(d->curhi_kopdar, s.fill + 1) << s.fill << " " << k;
      a.fail_at = 0;
      const void* at = kopd_append(d, &v);
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(d->lev_kopdar, s.level_after);
      EXPECT_EQ(memcmp(at, &v, sizeof v), 0);
      kopd_free(d);
      EXPECT_TRUE(a.live.empty()) << s.fill << " " << k;
      EXPECT_EQ(a.bad_frees, 0u);
    }
  }
}

// An allocator whose pages are one shared block (the array never touches
// a page it only allocates), so that the last level can be filled.
struct SharedPages {
  size_t page = 0;
  std::vector<uint8_t> block;
  std::set<void*> tables;
  size_t pages = 0;
};

void* shared_alloc(void* ctx, size_t size) {
  auto* s = static_cast<SharedPages*>(ctx);
  if (size == s->page) {
    s->pages++;
    return s->block.data();
  }
  void* p = calloc(1, size);
  s->tables.insert(p);
  return p;
}

void shared_free(void* ctx, void* p) {
  auto* s = static_cast<SharedPages*>(ctx);
  if (p == s->block.data()) {
    s->pages--;
    return;
  }
  s->tables.erase(p);
  free(p);
}

// Fills an array of 2048-byte elements (two per page) up to its last
// page: 255 x 256 pages.
kopdar* full_array(SharedPages& s) {
  s.page = 4096;
  s.block.resize(s.page);
  kopdar* d = kopdarnew(shared_alloc, shared_free, &s, 2048);
  while (d->top_kopdar < 255u * 256u * 2u) {
    if (kopdmm(d) != 0) return nullptr;
  }
  return d;
}

class PagedArrayEnd : public kerneltest::KernelTest {};

TEST_F(PagedArrayEnd, GrowingPastTheLastTableIsAssertion600) {
  SharedPages s;
  kopdar* d = full_array(s);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->lev_kopdar, 2);
  EXPECT_EQ(s.pages, 255u * 256u);
  EXPECT_EQ(s.tables.size(), 257u);  // the record, the top table and 255 page tables
  // The assertion is a fatal internal error in the error area named for
  // this thread, with the code as its item.
  vec.kgsfvslt[KGESF_INT].kgsfvnum = 700;
  vec.kgsfvslt[KGESF_FTL].kgsfvnum = 701;
  ctx->kgefac = nullptr;
  kgsmp* const before = koputilsetpg(ctx);
  EXPECT_EQ(before, nullptr);
  const int rc = kerneltest::protect(ctx, [&] { kopdmm(d); });
  EXPECT_EQ(koputilsetpg(before), ctx);
  EXPECT_EQ(rc, 701);
  EXPECT_EQ(kgegec(ctx, 1), 701);
  EXPECT_EQ(kgegec(ctx, 2), 700);
  EXPECT_EQ(num_item(1, 2), 600u);
  // Nothing was added, and everything still frees.
  EXPECT_EQ(d->top_kopdar, 255u * 256u * 2u);
  kopd_free(d);
  EXPECT_EQ(s.pages, 0u);
  EXPECT_TRUE(s.tables.empty());
}

TEST(PagedArrayEndDeath, WithoutAnErrorAreaTheAssertionStopsTheProcess) {
  EXPECT_DEATH(
      {
        SharedPages s;
        kopdar* d = full_array(s);
        if (d != nullptr) kopdmm(d);
      },
      "koputilassert: internal assertion 600");
}

}  // namespace
