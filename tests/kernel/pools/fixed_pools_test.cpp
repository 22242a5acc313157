/*
 * Exercises pools of equal-sized items carved from a heap, and pools of heap descriptors built on
 * a template. An item is taken into a caller's cell, which must be empty beforehand, and giving it
 * back through the same cell empties it and puts the item on the pool's free list. The tests
 * follow that list, the chunks left in the items heap and the raised codes through batch refills,
 * LRU discard, check levels, registry limits and the completion of an interrupted give-back. Pools
 * are registered against a latch address, which later selects the ones that clean-up touches.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "kernel/heap/heap_fixture.h"
#include "kernel/pools/fixed_pools.h"

namespace {

using kerneltest::protect;

class PoolTest : public heaptest::HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    registry = heap({256}, KGH_FREEABLE, 8192, nullptr, "registry");
    ctx->kgsmpg = registry;
    items = heap({64, 512}, KGH_FREEABLE, 8192, nullptr, "pool items");
  }
  // Free items are chained through their own first word, with null at the end, so the walk needs
  // no separate nodes.
  static size_t free_count(const kghxf* pool) {
    size_t n = 0;
    for (void* p = pool->kghxffre; p != nullptr; p = *static_cast<void**>(p)) n++;
    return n;
  }
  static void count_chunk(kgsmp*, kghds*, void* arg, kghhd*, size_t, const char* kind, const char*, uint32_t,
                          kghds*) {
    (*static_cast<std::map<std::string, int>*>(arg))[kind]++;
  }
  // Tallies the heap's chunks by kind through the scan callback. A kind that was not met reads as
  // 0, because indexing the map creates a zero entry.
  std::map<std::string, int> chunks(kghds* h) {
    std::map<std::string, int> m;
    kghscn(ctx, h, count_chunk, &m);
    return m;
  }
  kghds* registry = nullptr;
  kghds* items = nullptr;
  kghlu lu{};  // the LRU record of the items heap, kept as long as the heap
  // Only the address matters here: it is what pools are registered and cleaned up by.
  int latch = 0;
};

TEST_F(PoolTest, SmallFreeablePoolTakesPermanentBatches) {
  // The pool is asked for as freeable but ends up with class permanent and no callback chunk. The
  // comment text is cut to its first 14 characters, which leaves the trailing space.
  kghxf* pool = kghxrg(ctx, items, 16, KGH_FREEABLE, &latch, "sixteen bytes of items", 0);
  EXPECT_EQ(pool->kghxfsiz, 16u);
  EXPECT_EQ(pool->kghxfflg & KGH_CLASSBITS, static_cast<uint32_t>(KGH_PERM));
  EXPECT_EQ(pool->kghxfcbk, nullptr);
  EXPECT_STREQ(pool->kghxfcom, "sixteen bytes ");
  void* cell = nullptr;
  char* first = static_cast<char*>(kghxal(ctx, pool, &cell, 1));
  EXPECT_EQ(cell, first);
  // One of the 264 items went to the caller, hence 263.
  EXPECT_EQ(free_count(pool), 263u);  // 4 236 / 16 = 264 items a batch
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % KGH_GRAIN, 0u);
  std::set<void*> seen_items{first};
  for (int i = 0; i < 263; i++) {
    void* c = nullptr;
    seen_items.insert(kghxal(ctx, pool, &c, 1));
  }
  // 1 + 263 distinct addresses show that no item of the batch was handed out twice; the list is
  // then empty and the next take has to refill it.
  EXPECT_EQ(seen_items.size(), 264u);
  EXPECT_EQ(pool->kghxffre, nullptr);
  void* c = nullptr;
  kghxal(ctx, pool, &c, 1);
  EXPECT_EQ(free_count(pool), 263u);  // a second batch
  EXPECT_EQ(ctx->kgsmsp->kghxsg.kghxsgcnt, 1u);
  check(items);
}

TEST_F(PoolTest, LargePoolHasACallbackChunkAndOneItemPerAllocation) {
  kghlru(ctx, items, &lu);
  kghxf* pool = kghxrg(ctx, items, 300, KGH_FREEABLE, &latch, "big items", 0);
  ASSERT_NE(pool->kghxfcbk, nullptr);
  EXPECT_EQ(pool->kghxfsiz, 304u);
  auto* rc = reinterpret_cast<kghrc*>(kghhdof(pool->kghxfcbk, sizeof(kghrc)));
  EXPECT_EQ(rc->kghrctyp, KGSMV_FIXED);
  // The first word of the callback chunk points back to its pool, so a callback given only the
  // chunk can find the pool.
  EXPECT_EQ(*static_cast<kghxf**>(pool->kghxfcbk), pool);
  EXPECT_NE(rc->kghrclru.kghlknxt, nullptr) << "the callback chunk is on the LRU";

  void* a = nullptr;
  void* b = nullptr;
  kghxal(ctx, pool, &a, 1);
  EXPECT_EQ(pool->kghxffre, nullptr);
  kghxal(ctx, pool, &b, 1);
  // With an empty free list each take creates one heap chunk and leaves nothing spare, unlike the
  // batches of the small pool.
  EXPECT_EQ(chunks(items)["freeable"], 2);
  kghxfr(ctx, pool, &a, 2);
  // Both items must be on the free list before the flush; the zero chunk count afterwards depends
  // on neither being in use.
  kghxfr(ctx, pool, &b, 2);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(free_count(pool), 2u);

  // The LRU discard reaches the pool through its callback chunk: the free
  // items go back to the heap, the chunk stays.
  kghfsh(ctx, items);
  EXPECT_EQ(pool->kghxffre, nullptr);
  EXPECT_EQ(chunks(items)["freeable"], 0);
  EXPECT_EQ(chunks(items)["recr"], 1);
  EXPECT_EQ(pool->kghxfhed, nullptr);
  EXPECT_EQ(kghxcb(ctx, items, pool->kghxfcbk), 0) << "nothing left to free";
  check(items);

  // Unregistering frees the items and the callback chunk.
  kghxal(ctx, pool, &a, 1);
  kghxfr(ctx, pool, &a, 2);
  kghxur(ctx, pool);
  EXPECT_EQ(pool->kghxfcbk, nullptr);
  EXPECT_EQ(chunks(items)["recr"], 0);
  EXPECT_EQ(chunks(items)["freeable"], 0);
  check(items);
}

TEST_F(PoolTest, CheckLevelTwoReusesAFreedItemLast) {
  level(2);
  kghxf* pool = kghxrg(ctx, items, 16, KGH_FREEABLE, &latch, "checked", 0);
  void* x = nullptr;
  void* keep = kghxal(ctx, pool, &x, 1);
  kghxfr(ctx, pool, &x, 2);
  // The other 263 items of the batch come out first and the freed one is the 264th, so a stale
  // pointer to it stays detectable for as long as possible.
  for (int i = 0; i < 263; i++) {
    void* c = nullptr;
    EXPECT_NE(kghxal(ctx, pool, &c, 1), keep) << i;
  }
  void* c = nullptr;
  EXPECT_EQ(kghxal(ctx, pool, &c, 1), keep);

  // The caller's cell must be empty.
  EXPECT_NE(protect(ctx, [&] { kghxal(ctx, pool, &c, 1); }), 0);
  EXPECT_EQ(code(), KGHXE_CELL);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(&c));

  // A free item written to is caught when it is taken.
  kghxfr(ctx, pool, &c, 2);
  while (free_count(pool) > 1) {
    void* d = nullptr;
    kghxal(ctx, pool, &d, 1);
  }
  // Byte 12 lies past the 8-byte list link but inside the 16-byte item, so the list stays walkable
  // and only the check of the item's contents can notice the write.
  static_cast<char*>(keep)[12] = 0;
  void* d = nullptr;
  EXPECT_NE(protect(ctx, [&] { kghxal(ctx, pool, &d, 1); }), 0);
  EXPECT_EQ(code(), KGHXE_OVERWRITTEN);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(keep));
  level(0);
}

// The option is refused unless the pool also clears. It raises the item size from 16 to 32, and
// the first word survives a give-back even though a free item's first word serves as the list
// link.
TEST_F(PoolTest, OptionOneKeepsTheFirstWord) {
  EXPECT_NE(protect(ctx, [&] { kghxrg(ctx, items, 16, KGH_FREEABLE, &latch, "no clear", KGHXF_SAVEFIRST); }), 0);
  EXPECT_EQ(code(), KGHXE_CELL);
  kghxf* pool = kghxrg(ctx, items, 16, KGH_FREEABLE | KGH_CLEAR, &latch, "saved", KGHXF_SAVEFIRST);
  EXPECT_EQ(pool->kghxfsiz, 32u);
  void* cell = nullptr;
  auto* item = static_cast<uintptr_t*>(kghxal(ctx, pool, &cell, 1));
  item[0] = 0x1122334455667788u;
  item[1] = 99;
  kghxfr(ctx, pool, &cell, 2);
  EXPECT_EQ(kghxal(ctx, pool, &cell, 1), item);
  EXPECT_EQ(item[0], 0x1122334455667788u);
  EXPECT_EQ(item[1], 99u);

  // Without option 1 a clearing pool hands out cleared items.
  kghxf* clearing = kghxrg(ctx, items, 16, KGH_FREEABLE | KGH_CLEAR, &latch, "cleared", 0);
  void* c2 = nullptr;
  auto* it = static_cast<uintptr_t*>(kghxal(ctx, clearing, &c2, 1));
  it[0] = it[1] = 5;
  kghxfr(ctx, clearing, &c2, 2);
  // At the default check level the item freed last is taken first, so this is the memory just
  // filled with 5s.
  EXPECT_EQ(kghxal(ctx, clearing, &c2, 1), it);
  EXPECT_EQ(it[0], 0u);
  EXPECT_EQ(it[1], 0u);
}

TEST_F(PoolTest, RegistryCapacity) {
  kghxrsvfl(ctx, 2);
  EXPECT_EQ(ctx->kghxrf, 2u);
  for (int i = 0; i < 10; i++) kghxrg(ctx, items, 16, KGH_FREEABLE, &latch, "p", 0);
  // The count ends at 10, not 12: registrations use up the two reserved places instead of adding
  // to them.
  EXPECT_EQ(ctx->kghxrf, 10u);
  EXPECT_NE(protect(ctx, [&] { kghxrg(ctx, items, 16, KGH_FREEABLE, &latch, "p", 0); }), 0);
  EXPECT_EQ(code(), KGHXE_FULL);
  EXPECT_NE(protect(ctx, [&] { kghxrsvfl(ctx, 1); }), 0);
  EXPECT_EQ(code(), KGHXE_RESERVE);
  EXPECT_EQ(num_item(2), 10u);
  EXPECT_EQ(num_item(4), 10u);
}

TEST_F(PoolTest, CleanUpFinishesAnInterruptedGiveBack) {
  kghxf* pool = kghxrg(ctx, items, 300, KGH_FREEABLE, &latch, "big items", 0);
  int other = 0;
  kghxf* foreign = kghxrg(ctx, items, 300, KGH_FREEABLE, &other, "other latch", 0);
  void* cell = nullptr;
  void* item = kghxal(ctx, pool, &cell, 1);
  void* fcell = nullptr;
  void* fitem = kghxal(ctx, foreign, &fcell, 1);
  // A give-back that stopped after recording itself.
  pool->kghxfpsz = 2;
  // The cell and the item in flight are the record from which clean-up can finish the job: empty
  // the cell, link the item, then drop the record.
  pool->kghxfcpt = &cell;
  pool->kghxfhed = item;
  foreign->kghxfcpt = &fcell;
  foreign->kghxfhed = fitem;
  kghxcu(ctx, nullptr, &latch);
  EXPECT_EQ(cell, nullptr);
  EXPECT_EQ(pool->kghxffre, item);
  EXPECT_EQ(pool->kghxfhed, nullptr);
  EXPECT_EQ(pool->kghxfcpt, nullptr);
  EXPECT_EQ(fcell, fitem) << "pools of other latches are left alone";
  // Finishing it again does not put the item on the list twice.
  pool->kghxfcpt = &cell;
  // The item is already on the free list here, as if the interruption came after it was linked but
  // before the record was dropped.
  pool->kghxfhed = item;
  level(1);
  kghxcu(ctx, nullptr, &latch);
  EXPECT_EQ(free_count(pool), 1u);
  level(0);
}

TEST_F(PoolTest, HeapDescriptorPools) {
  kghds* templ = heap({128, 1024}, KGH_FREEABLE, 2048, nullptr, "template");
  // The size passed fits a descriptor with two buckets, matching the template's two sizes.
  kghxh* pool = kghxhrg(ctx, items, templ, static_cast<uint32_t>(KGHDS_SIZE(2)), "duration heaps");
  kghds* d = kghxhal(ctx, pool);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % alignof(kghds), 0u);
  EXPECT_EQ(d->kghdsprt, items);
  EXPECT_EQ(d->kghdsfrn, 2);
  EXPECT_STREQ(d->kghdscom, "template");
  EXPECT_EQ(pool->kghxhalo, 1);
  // This allocation gives the pooled heap an extent, and a descriptor is not taken back until
  // kghfrh has released its extents.
  void* p = kghalf(ctx, d, 100, 0, nullptr, "in a pooled heap");
  ASSERT_NE(p, nullptr);
  EXPECT_NE(protect(ctx, [&] { kghxhfr(ctx, pool, d); }), 0);
  EXPECT_EQ(code(), KGHXE_EXTENTS);
  EXPECT_NE(protect(ctx, [&] { kghxhdr(ctx, pool); }), 0);
  EXPECT_EQ(code(), KGHXE_OUTSTANDING);
  EXPECT_EQ(num_item(2), 1u);
  kghfrh(ctx, d);
  kghxhfr(ctx, pool, d);
  EXPECT_EQ(protect(ctx, [&] { kghxhdr(ctx, pool); }), 0);
  EXPECT_EQ(kghxhal(ctx, pool), d) << "a returned descriptor is reused";
  EXPECT_EQ(pool->kghxhalo, 1);
  EXPECT_EQ(d->kghdsfst, nullptr);
  kghxhfr(ctx, pool, d);

  kghxh* odd = kghxhrg(ctx, items, templ, 8, "short size");
  // The 8 bytes asked for are too few, so the pool raises the size itself.
  EXPECT_GE(odd->kghxhsiz, KGHDS_SIZE(2)) << "room for the template's buckets";
  kghxhfr(ctx, odd, kghxhal(ctx, odd));
  odd->kghxhalo = 0;  // a free list with nothing created
  EXPECT_NE(protect(ctx, [&] { kghxhdr(ctx, odd); }), 0);
  EXPECT_EQ(text_item(1), "kghxhdr1");
}

}  // namespace
