#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <random>
#include <string>
#include <vector>

#include "core/signals/signal_registry.h"
#include "kernel/heap/heap_fixture.h"

namespace {

using heaptest::HeapTest;
using kerneltest::protect;

class Heap : public HeapTest {};

TEST_F(Heap, StandardExtentSizes) {
  // The asked size plus the recreatable chunk header and the extent header
  // (48 + 16); 512 at least.
  const struct {
    size_t asked;
    int32_t standard;
  } cases[] = {{0, 576}, {511, 576}, {512, 576}, {4096, 4160}, {1000, 1072}};
  for (const auto& c : cases) {
    EXPECT_EQ(heap({256}, KGH_FREEABLE, c.asked)->kghdsesz, c.standard) << c.asked;
  }
}

TEST_F(Heap, BucketSizes) {
  const struct {
    std::vector<size_t> sizes;
    uint32_t cls;
    std::vector<int32_t> buckets;
  } cases[] = {
      {{256, 512, 1024}, KGH_MARK, {288, 544, 1056}},
      {{512, 256, 256}, KGH_MARK, {288, 544}},      // sorted, one duplicate dropped
      {{100, 100, 200}, KGH_FREEABLE, {144, 240}},  // equal neighbours skipped
      {{64, 128}, KGH_RECR, {112, 176}},
      {{64, 128}, KGH_PERM, {96, 160}},
      {{5000}, KGH_MARK, {0}},                      // one bucket: size 0
  };
  for (const auto& c : cases) {
    kghds* h = heap(c.sizes, c.cls);
    std::vector<int32_t> got;
    for (int b = 0; b < h->kghdsfrn; b++) got.push_back(kghbkts(h)[b].kghbksiz);
    EXPECT_EQ(got, c.buckets);
    EXPECT_EQ(strcmp(h->kghdscom, "test heap"), 0);
    EXPECT_NE(h->kghdsflg & KGHDS_INIT, 0);
  }
}

TEST_F(Heap, CreationErrors) {
  kerneltest::HeapMem mem(256);
  const size_t sizes[1] = {64};
  const uint32_t bad[2] = {0x5000, 0x5000};
  const size_t two[2] = {64, 128};
  const struct {
    int count;
    const uint32_t* classes;
    int32_t error;
  } cases[] = {{0, nullptr, KGHE_BUCKETS}, {256, nullptr, KGHE_BUCKETS}, {2, bad, KGHE_BUCKETCLASS}};
  for (const auto& c : cases) {
    const int rc = protect(ctx, [&] {
      kghini(ctx, mem.get(), 4096, nullptr, KGSMV_PGA, KGSMV_NONE, KGSMV_NONE, c.count,
             c.count == 2 ? two : sizes, c.classes, 0, "bad");
    });
    EXPECT_NE(rc, 0);
    EXPECT_EQ(code(), c.error);
  }
  // A descriptor never created grows no extent.
  kerneltest::HeapMem blank(1);
  EXPECT_NE(protect(ctx, [&] { kghalf(ctx, blank.get(), 10, 0, nullptr, "x"); }), 0);
  EXPECT_EQ(code(), KGHE_NOTINIT);
}

TEST_F(Heap, NameKeepsFourteenCharacters) {
  EXPECT_EQ(std::string(heap({64}, KGH_FREEABLE, 4096, nullptr, "a heap name of 25 chars")->kghdscom),
            "a heap name of");
}

TEST_F(Heap, SmallestChunks) {
  kghds* h = heap({64});
  const struct {
    size_t asked;
    uint32_t chunk;
  } cases[] = {{0, 32}, {5, 48}, {16, 48}, {17, 64}};
  for (const auto& c : cases) {
    void* p = kghalf(ctx, h, c.asked, 0, nullptr, "small");
    EXPECT_EQ(chunk_size(p), c.chunk) << c.asked;
    EXPECT_EQ(kghlen(ctx, h, p, KGH_FREEABLE), c.chunk - sizeof(kghfc));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % KGH_GRAIN, 0u);
  }
  check(h);
}

TEST_F(Heap, OneBucketHoldsEveryFreeChunk) {
  kghds* h = heap({1024});
  ASSERT_EQ(h->kghdsfrn, 1);
  void* a = kghalf(ctx, h, 40, 0, nullptr, "a");
  kghalf(ctx, h, 8, 0, nullptr, "keep");
  void* b = kghalf(ctx, h, 2000, 0, nullptr, "b");
  kghalf(ctx, h, 8, 0, nullptr, "keep");
  kghfrf(ctx, h, a, "a");
  kghfrf(ctx, h, b, "b");
  EXPECT_EQ(listed(h).size(), 3u);  // both, and the rest of the extent
  check(h);
}

TEST_F(Heap, SplitOrTakeTheWholeChunk) {
  kghds* h = heap({64});
  void* a = kghalf(ctx, h, 200, 0, nullptr, "a");  // a 240-byte chunk
  kghalf(ctx, h, 8, 0, nullptr, "separator");
  ASSERT_EQ(chunk_size(a), 240u);
  kghfrf(ctx, h, a, "a");
  // 208 + 32 = 240: no room for a free chunk beside it, the whole is taken.
  void* whole = kghalf(ctx, h, 176, 0, nullptr, "whole");
  EXPECT_EQ(whole, a);
  EXPECT_EQ(chunk_size(whole), 240u);
  kghfrf(ctx, h, whole, "whole");
  // 192 + 48: the high 192 bytes are taken, 48 stay free in front.
  void* high = kghalf(ctx, h, 160, 0, nullptr, "high");
  EXPECT_EQ(static_cast<char*>(high), static_cast<char*>(a) + 48);
  EXPECT_EQ(chunk_size(high), 192u);
  kghhd* front = chunk_of(a);
  EXPECT_TRUE(kghisfree(front));
  EXPECT_EQ(kghsize(front), 48u);
  check(h);
}

TEST_F(Heap, ExtentSizesAskedOfTheSource) {
  kghds* h = heap({64}, KGH_FREEABLE, 4096);
  kghalf(ctx, h, 4000, 0, nullptr, "one");       // the first extent
  kghalf(ctx, h, 4000, 0, nullptr, "two");       // a later one
  kghalf(ctx, h, 10000 - 32, 0, nullptr, "big");  // a 10000-byte chunk
  EXPECT_EQ(src.asked, (std::vector<size_t>{4144, 4160, 10016}));
  check(h);
}

TEST_F(Heap, MergingInEitherOrder) {
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    kghds* h = heap({64});
    kghalf(ctx, h, 100, 0, nullptr, "p");
    void* a = kghalf(ctx, h, 100, 0, nullptr, "a");
    void* b = kghalf(ctx, h, 300, 0, nullptr, "b");
    kghalf(ctx, h, 100, 0, nullptr, "q");
    const size_t both = chunk_size(a) + chunk_size(b);
    const size_t before = listed(h).size();
    kghfrf(ctx, h, forward ? a : b, "first");
    kghfrf(ctx, h, forward ? b : a, "second");
    EXPECT_EQ(listed(h).size(), before + 1);
    kghhd* merged = chunk_of(b);  // b lies in front of a
    EXPECT_TRUE(kghisfree(merged));
    EXPECT_EQ(kghsize(merged), both);
    EXPECT_EQ(h->kghdsflg & KGHDS_FREEEXT, 0);
    check(h);
  }
  // Freeing every chunk of an extent flags a completely free extent.
  kghds* h = heap({64});
  void* only = kghalf(ctx, h, 100, 0, nullptr, "only");
  kghfrf(ctx, h, only, "only");
  EXPECT_NE(h->kghdsflg & KGHDS_FREEEXT, 0);
  ASSERT_EQ(listed(h).size(), 1u);
  EXPECT_EQ(kghsize(listed(h)[0]), 4144u - 16u);
  check(h);
}

TEST_F(Heap, FreeAnyClass) {
  kghds* h = heap({64});
  void* none = nullptr;
  kghfre(ctx, h, &none, KGH_FREEABLE, "none");  // ignored
  void* p = nullptr;
  int32_t got = 0;
  ASSERT_NE(kghalo(ctx, h, 50, KGH_MINISSIZE, &got, &p, KGH_MARK, nullptr, "mark"), nullptr);
  EXPECT_EQ(got, 64);  // 64 rounded, in a 96-byte chunk with a 32-byte header
  EXPECT_EQ(kghclass(chunk_of(p, sizeof(kghfm))), KGHCL_MARK);
  kghfre(ctx, h, &p, KGH_MARK, "mark");
  EXPECT_EQ(p, nullptr);
  void* r = nullptr;
  ASSERT_NE(kghalo(ctx, h, 50, KGH_MINISSIZE, &got, &r, KGH_RECR | 0x0c, nullptr, "recr"), nullptr);
  auto* rc = reinterpret_cast<kghrc*>(chunk_of(r, sizeof(kghrc)));
  EXPECT_EQ(kghclass(&rc->kghrchdr), KGHCL_RECR);
  EXPECT_EQ(rc->kghrctyp, 0x0c);
  EXPECT_EQ(rc->kghrcflg, KGHRC_PINNED);
  EXPECT_EQ(got, 64);
  kghfre(ctx, h, &r, KGH_RECR, "recr");
  EXPECT_EQ(r, nullptr);
  check(h);
}

TEST_F(Heap, GrowInPlaceOrMoved) {
  kghds* h = heap({64});
  auto fill = [](void* p, size_t n, int seed) {
    for (size_t i = 0; i < n; i++) static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(seed + i);
  };
  auto same = [](const void* p, size_t n, int seed) {
    for (size_t i = 0; i < n; i++) {
      if (static_cast<const uint8_t*>(p)[i] != static_cast<uint8_t>(seed + i)) return false;
    }
    return true;
  };
  void* behind = kghalf(ctx, h, 64, 0, nullptr, "behind");  // 96 bytes
  void* a = kghalf(ctx, h, 64, 0, nullptr, "a");            // 96 bytes, in front of it
  kghalf(ctx, h, 8, 0, nullptr, "front");
  fill(a, 64, 1);
  EXPECT_EQ(kghgrw(ctx, h, a, KGH_FREEABLE, 10, nullptr, "smaller"), a);
  kghfrf(ctx, h, behind, "behind");
  // 160 + 32 of the 192 merged bytes: too little spare, the area stays.
  void* g = kghgrw(ctx, h, a, KGH_FREEABLE, 150, nullptr, "grown");
  EXPECT_EQ(g, a);
  EXPECT_EQ(chunk_size(g), 192u);
  EXPECT_TRUE(same(g, 64, 1));
  check(h);

  // With 48 spare bytes the data moves to the high end; the front is free.
  void* behind2 = kghalf(ctx, h, 64, 0, nullptr, "behind");
  void* b = kghalf(ctx, h, 64, 0, nullptr, "b");
  kghalf(ctx, h, 8, 0, nullptr, "front");
  fill(b, 64, 7);
  kghfrf(ctx, h, behind2, "behind");
  void* m = kghgrw(ctx, h, b, KGH_FREEABLE, 100, nullptr, "moved");
  EXPECT_EQ(static_cast<char*>(m), static_cast<char*>(b) + 48);
  EXPECT_EQ(chunk_size(m), 144u);
  EXPECT_TRUE(same(m, 64, 7));
  EXPECT_TRUE(kghisfree(chunk_of(b)));
  EXPECT_EQ(kghsize(chunk_of(b)), 48u);
  EXPECT_STREQ(reinterpret_cast<kghfc*>(chunk_of(m))->kghfccom, "moved");
  check(h);

  // No free neighbour: a new chunk, the old one freed.
  void* c = kghalf(ctx, h, 64, 0, nullptr, "c");
  kghalf(ctx, h, 8, 0, nullptr, "front");
  fill(c, 64, 11);
  void* n = kghgrw(ctx, h, c, KGH_FREEABLE, 3000, nullptr, "new");
  EXPECT_NE(n, c);
  EXPECT_TRUE(same(n, 64, 11));
  EXPECT_GE(kghlen(ctx, h, n, KGH_FREEABLE), 3000u);
  check(h);

  // Growing keeps a chunk tied to a mark on the mark's list.
  void* mk = nullptr;
  int32_t got = 0;
  kghalo(ctx, h, 40, KGH_MINISSIZE, &got, &mk, KGH_MARK, nullptr, "marked");
  kghlk list;
  kghlkinit(&list);
  kghlkhead(&list, &reinterpret_cast<kghfm*>(chunk_of(mk, sizeof(kghfm)))->kghfmlnk);
  void* mk2 = kghgrw(ctx, h, mk, KGH_MARK, 5000, nullptr, "marked");
  EXPECT_EQ(list.kghlknxt, &reinterpret_cast<kghfm*>(chunk_of(mk2, sizeof(kghfm)))->kghfmlnk);
  EXPECT_EQ(list.kghlknxt->kghlknxt, &list);
  check(h);
  EXPECT_NE(protect(ctx, [&] { kghgrw(ctx, h, n, KGH_RECR, 10, nullptr, "x"); }), 0);
  EXPECT_EQ(code(), KGHE_GRWCLASS);
}

TEST_F(Heap, NoErrorFlagReturnsNullWhereOthersRaise4030) {
  kghds* h = heap({64});
  src.refuse = true;
  void* p = nullptr;
  int32_t got = 99;
  EXPECT_EQ(kghalo(ctx, h, 100, KGH_MINISSIZE, &got, &p, KGH_FREEABLE | KGH_NOERROR, nullptr, "quiet"),
            nullptr);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(ctx->kgepga.kgepgter, 0);
  EXPECT_EQ(protect(ctx, [&] { kghalo(ctx, h, 100, KGH_MINISSIZE, &got, &p, KGH_FREEABLE, nullptr, "loud"); }),
            4030);
  EXPECT_EQ(kgegec(ctx, 1), 4030);
  EXPECT_EQ(num_item(1), 144u);
  EXPECT_EQ(text_item(2), "loud");
  EXPECT_EQ(text_item(3), "test heap");  // the outermost comment was this one
  EXPECT_EQ(h->kghdsfst, nullptr);      // nothing was added
  EXPECT_EQ(ctx->kghpga.kghpgcom, nullptr);
}

TEST_F(Heap, FillAtLevelTwo) {
  level(2);
  kghds* h = heap({64});
  auto* p = static_cast<uint8_t*>(kghalf(ctx, h, 100, 0, nullptr, "filled"));
  const size_t n = kghlen(ctx, h, p, KGH_FREEABLE);
  for (size_t i = 0; i < n; i++) ASSERT_EQ(p[i], 0xff) << i;
  auto* z = static_cast<uint8_t*>(kghalf(ctx, h, 100, 1, nullptr, "cleared"));
  for (size_t i = 0; i < n; i++) ASSERT_EQ(z[i], 0) << i;
  kghalf(ctx, h, 8, 0, nullptr, "front");
  memset(z, 1, n);
  kghfrf(ctx, h, z, "cleared");
  // Freed bytes behind the free chunk's own record read 0xff.
  const uint8_t* base = reinterpret_cast<uint8_t*>(chunk_of(z));
  for (size_t i = sizeof(kghfr); i < kghsize(chunk_of(z)); i++) ASSERT_EQ(base[i], 0xff) << i;
  check(h);
}

TEST_F(Heap, DoubleFreeIsRefusedAtEveryLevel) {
  for (uint32_t lvl : {0u, 2u}) {
    SCOPED_TRACE(lvl);
    level(lvl);
    kghds* h = heap({64});
    kghalf(ctx, h, 8, 0, nullptr, "top");
    void* a = kghalf(ctx, h, 100, 0, nullptr, "a");
    kghalf(ctx, h, 8, 0, nullptr, "separator");
    void* b = kghalf(ctx, h, 100, 0, nullptr, "b");
    kghalf(ctx, h, 8, 0, nullptr, "bottom");
    kghfrf(ctx, h, a, "a");
    EXPECT_NE(protect(ctx, [&] { kghfrf(ctx, h, a, "a"); }), 0);
    EXPECT_EQ(code(), KGHE_FRFCLASS);
    void* bb = b;
    kghfre(ctx, h, &bb, KGH_FREEABLE, "b");
    bb = b;
    EXPECT_NE(protect(ctx, [&] { kghfre(ctx, h, &bb, KGH_FREEABLE, "b"); }), 0);
    EXPECT_EQ(code(), KGHE_FREHDR);
    check(h);
    // The free lists are intact: the space comes back once.
    const size_t free_chunks = listed(h).size();
    void* again = kghalf(ctx, h, 100, 0, nullptr, "again");
    EXPECT_TRUE(again == a || again == b);
    EXPECT_EQ(listed(h).size(), free_chunks - 1);
    check(h);
  }
  // A chunk merged into its free neighbour has no header left to pass.
  level(0);
  kghds* h = heap({64});
  void* hi = kghalf(ctx, h, 100, 0, nullptr, "hi");
  void* lo = kghalf(ctx, h, 100, 0, nullptr, "lo");
  kghalf(ctx, h, 8, 0, nullptr, "bottom");
  kghfrf(ctx, h, lo, "lo");
  kghfrf(ctx, h, hi, "hi");  // merges into lo's free chunk
  EXPECT_NE(protect(ctx, [&] { kghfrf(ctx, h, hi, "hi"); }), 0);
  EXPECT_EQ(code(), KGHE_FRFHDR);
  check(h);
}

// An event that silences internal errors cannot make a heap operation go
// on past a heap error.
TEST_F(Heap, HeapErrorsCannotBeSilenced) {
  kghds* h = heap({64});
  void* a = kghalf(ctx, h, 100, 0, nullptr, "a");
  kghalf(ctx, h, 8, 0, nullptr, "bottom");
  kghfrf(ctx, h, a, "a");
  seen.levels[30000 + KGHE_FRFCLASS] = 999;
  EXPECT_NE(protect(ctx, [&] { kghfrf(ctx, h, a, "a"); }), 0);
  EXPECT_EQ(ctx->kgepga.kgepgter, 0);  // silenced: nothing recorded, still unwound
  check(h);
}

// Growing into a new chunk when memory runs out raises the error and
// leaves the chunk and its neighbours as they were.
TEST_F(Heap, GrowingWithoutMemoryKeepsTheChunk) {
  kghds* h = heap({64});
  void* behind = kghalf(ctx, h, 64, 0, nullptr, "behind");
  auto* a = static_cast<uint8_t*>(kghalf(ctx, h, 64, 0, nullptr, "a"));
  kghalf(ctx, h, 3800, 0, nullptr, "rest");
  kghfrf(ctx, h, behind, "behind");
  for (int i = 0; i < 64; i++) a[i] = static_cast<uint8_t>(i);
  src.refuse = true;
  EXPECT_EQ(protect(ctx, [&] { kghgrw(ctx, h, a, KGH_FREEABLE, 20000, nullptr, "grow"); }), 4030);
  EXPECT_EQ(kghclass(chunk_of(a)), KGHCL_FREEABLE);
  for (int i = 0; i < 64; i++) ASSERT_EQ(a[i], i);
  EXPECT_TRUE(kghisfree(chunk_of(behind)));
  check(h);
  kghfrf(ctx, h, a, "a");
  check(h);
}

TEST_F(Heap, RequestsTooLargeForAChunk) {
  kghds* h = heap({64});
  const size_t huge = SIZE_MAX - 7;
  EXPECT_NE(protect(ctx, [&] { kghalf(ctx, h, huge, 0, nullptr, "huge"); }), 0);
  EXPECT_EQ(code(), KGHE_BIGEXTENT);
  EXPECT_NE(protect(ctx, [&] { kghalp(ctx, h, huge, 0, nullptr, "huge"); }), 0);
  EXPECT_EQ(code(), KGHE_BIGEXTENT);
  void* p = nullptr;
  int32_t got = 0;
  EXPECT_NE(protect(ctx, [&] { kghalo(ctx, h, huge, KGH_MINISSIZE, &got, &p, KGH_FREEABLE, nullptr, "huge"); }), 0);
  EXPECT_EQ(code(), KGHE_MINSIZE);
  void* small = kghalf(ctx, h, 10, 0, nullptr, "small");
  EXPECT_NE(protect(ctx, [&] { kghgrw(ctx, h, small, KGH_FREEABLE, huge, nullptr, "huge"); }), 0);
  EXPECT_EQ(code(), KGHE_BIGEXTENT);
  level(1);
  EXPECT_NE(protect(ctx, [&] { kghalf(ctx, h, huge, 0, nullptr, "huge"); }), 0);
  EXPECT_EQ(code(), KGHE_TOOBIG);
  EXPECT_NE(protect(ctx, [&] { kghalf(ctx, h, KGH_MAXCHUNK, 0, nullptr, "huge"); }), 0);
  EXPECT_EQ(code(), KGHE_TOOBIG);
  level(0);
  EXPECT_TRUE(src.asked.size() <= 1u);  // no extent was asked for any of them
  check(h);
}

TEST_F(Heap, GeneralAllocationArguments) {
  kghds* h = heap({64});
  void* p = reinterpret_cast<void*>(this);
  int32_t got = 0;
  const struct {
    size_t size, min;
    uint32_t flags;
    int32_t error;
  } cases[] = {
      {10, KGH_MINISSIZE, KGH_FREEABLE, KGHE_OUTPTR},
      {10, KGH_MINISSIZE, 0x5000, KGHE_CLASS},
      {10, 20, KGH_FREEABLE, KGHE_MINSIZE},
      {10, KGH_MINISSIZE, KGH_PERM | KGH_PAGEALIGN, KGHE_GUARDPERM},
  };
  for (const auto& c : cases) {
    void* out = c.error == KGHE_OUTPTR ? p : nullptr;
    EXPECT_NE(protect(ctx, [&] { kghalo(ctx, h, c.size, c.min, &got, &out, c.flags, nullptr, "x"); }), 0);
    EXPECT_EQ(code(), c.error);
  }
  // A minimum smaller than the size may give less than asked.
  void* big = nullptr;
  void* out = nullptr;
  kghalo(ctx, h, 3000, KGH_MINISSIZE, &got, &big, KGH_FREEABLE, nullptr, "big");
  ASSERT_NE(kghalo(ctx, h, 1000000, 100, &got, &out, KGH_FREEABLE, nullptr, "some"), nullptr);
  EXPECT_GE(got, 100);
  EXPECT_LT(got, 1000000);
  check(h);
}

TEST_F(Heap, PermanentMemory) {
  kghds* h = heap({64});
  auto* a = static_cast<char*>(kghalp(ctx, h, 10, 0, nullptr, "p1"));
  auto* b = static_cast<char*>(kghalp(ctx, h, 20, 1, nullptr, "p2"));
  EXPECT_EQ(b, a + 16);  // bump allocation, each rounded to 16
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % KGH_GRAIN, 0u);
  for (int i = 0; i < 20; i++) ASSERT_EQ(b[i], 0);
  kghpm* pm = reinterpret_cast<kghpm*>(h->kghdsprm);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(reinterpret_cast<char*>(pm) + sizeof(kghpm), a);
  EXPECT_EQ(pm->kghpmalo, static_cast<int32_t>(sizeof(kghpm) + 16 + 32));
  EXPECT_EQ(kghasp(ctx, h), sizeof(kghpm) + 48u);
  EXPECT_EQ(kghnsp(ctx, h), 0u);
  // The used count can be cut back.
  void* end = b + 5;
  kghfen(ctx, h, b, KGH_PERM, &end, "p2");
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(pm->kghpmalo, static_cast<int32_t>(sizeof(kghpm) + 32));
  void* outside = a - 1;
  EXPECT_NE(protect(ctx, [&] { kghfen(ctx, h, a, KGH_PERM, &outside, "p"); }), 0);
  EXPECT_EQ(code(), KGHE_FENBEFORE);
  // Freeable chunks come out of the permanent chunk's unused tail.
  void* f = kghalf(ctx, h, 100, 0, nullptr, "f");
  EXPECT_EQ(kghnsp(ctx, h), chunk_size(f));
  // A free chunk behind the permanent chunk lets it grow in place.
  const uint32_t size = kghsize(&pm->kghpmhdr);
  kghalp(ctx, h, 3000, 0, nullptr, "p3");
  EXPECT_EQ(h->kghdsprm, &pm->kghpmhdr);
  EXPECT_GT(kghsize(&pm->kghpmhdr), size);
  // A request larger than all of that starts another permanent chunk.
  kghalp(ctx, h, 5000, 0, nullptr, "p4");
  EXPECT_NE(h->kghdsprm, &pm->kghpmhdr);
  EXPECT_EQ(reinterpret_cast<kghpm*>(h->kghdsprm)->kghpmprv, &pm->kghpmhdr);
  check(h);
  // Above level 3 permanent requests are served as freeable chunks.
  level(4);
  kghds* h4 = heap({64});
  void* q = kghalp(ctx, h4, 10, 0, nullptr, "as freeable");
  EXPECT_NE(h4->kghdsflg & KGHDS_PERMFREE, 0);
  EXPECT_EQ(kghclass(chunk_of(q)), KGHCL_FREEABLE);
  EXPECT_EQ(h4->kghdsprm, nullptr);
}

TEST_F(Heap, FreeTheEndOfAChunk) {
  kghds* h = heap({64});
  kghalf(ctx, h, 8, 0, nullptr, "top");
  auto* p = static_cast<char*>(kghalf(ctx, h, 400, 0, nullptr, "p"));
  kghalf(ctx, h, 8, 0, nullptr, "bottom");
  const size_t before = chunk_size(p);
  void* end = p + 100;
  kghfen(ctx, h, p, KGH_FREEABLE, &end, "p");
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(chunk_size(p), 32u + 112u);
  kghhd* tail = kghnext(chunk_of(p));
  EXPECT_TRUE(kghisfree(tail));
  EXPECT_EQ(kghsize(tail), before - 144);
  check(h);
  void* beyond = p + 1000;
  EXPECT_NE(protect(ctx, [&] { kghfen(ctx, h, p, KGH_FREEABLE, &beyond, "p"); }), 0);
  EXPECT_EQ(code(), KGHE_FENBEYOND);
  void* whole = p;
  kghfen(ctx, h, p, KGH_FREEABLE, &whole, "p");  // the end at the user area frees it all
  EXPECT_TRUE(kghisfree(chunk_of(p)));
  check(h);
}

TEST_F(Heap, SubHeapTakesExtentsFromItsParent) {
  kghds* parent = heap({256, 1024});
  ctx->kgsmpg = parent;
  kghds* child = heap({64}, KGH_FREEABLE, 1000, parent, "child");
  const size_t parent_used = kghasp(ctx, parent);
  void* a = kghalf(ctx, child, 100, 0, nullptr, "a");
  ASSERT_NE(child->kghdsfst, nullptr);
  // The first extent is a pinned recreatable chunk of the parent, type 0xfff.
  auto* first = reinterpret_cast<kghrc*>(kghhdof(child->kghdsfst, sizeof(kghrc)));
  EXPECT_EQ(kghclass(&first->kghrchdr), KGHCL_RECR);
  EXPECT_EQ(first->kghrctyp, KGH_TYPE_EXTENT);
  EXPECT_EQ(first->kghrcflg, KGHRC_PINNED);
  kghalf(ctx, child, 1000, 0, nullptr, "b");
  kghalf(ctx, child, 1000, 0, nullptr, "c");
  ASSERT_NE(child->kghdsfst->kghexnxt, nullptr);
  // A later extent is a freeable chunk whose comment word names the parent.
  auto* later = reinterpret_cast<kghfc*>(kghhdof(child->kghdsfst, sizeof(kghfc)));
  EXPECT_EQ(kghclass(&later->kghfchdr), KGHCL_FREEABLE);
  EXPECT_EQ(later->kghfcds, parent);
  // The sub-heap's size is that of the parent chunks holding its extents.
  size_t held = 0;
  for (kghex* e = child->kghdsfst; e != nullptr; e = e->kghexnxt) {
    held += chunk_size(e, e->kghexnxt == nullptr ? sizeof(kghrc) : sizeof(kghfc));
  }
  EXPECT_EQ(src.asked.size(), 1u);  // the parent's one extent
  EXPECT_EQ(kghghs(ctx, child, 0), held);
  EXPECT_EQ(kghasp(ctx, parent), held);
  EXPECT_EQ(kghispga(ctx, child), 1);
  EXPECT_EQ(kghispga(ctx, heap({64})), 0);
  EXPECT_NE(protect(ctx, [&] { kghghs(ctx, parent, 0); }), 0);
  EXPECT_EQ(code(), KGHE_GHSNOTSUB);
  check(child);
  check(parent);
  kghfrf(ctx, child, a, "a");
  kghfrh(ctx, child);
  EXPECT_EQ(child->kghdsfst, nullptr);
  EXPECT_EQ(kghasp(ctx, parent), parent_used);
  check(parent);
  // The descriptor stays usable.
  kghalf(ctx, child, 100, 0, nullptr, "again");
  check(child);
}

TEST_F(Heap, TemplateCopyOwnsNothingOfTheTemplate) {
  kghds* templ = heap({128, 512}, KGH_MARK);
  kghalf(ctx, templ, 100, 0, nullptr, "in template");
  kerneltest::HeapMem mem(2);
  kghds* parent = heap({64});
  kghinf(ctx, mem.get(), templ, parent);
  kghds* copy = mem.get();
  EXPECT_EQ(copy->kghdsprt, parent);
  EXPECT_EQ(copy->kghdsfst, nullptr);
  EXPECT_EQ(kghbkts(copy)[0].kghbksiz, 160);
  EXPECT_EQ(kghbkts(copy)[1].kghbksiz, 544);
  EXPECT_TRUE(listed(copy).empty());
  EXPECT_EQ(strcmp(copy->kghdscom, "test heap"), 0);
  // The copy keeps its template's extent source: the test source here.
  kghalf(ctx, copy, 10, 0, nullptr, "in copy");
  check(copy);
  kghfrh(ctx, copy);
  check(templ);
}

TEST_F(Heap, RecreatableTypeZeroMustNotBeDiscarded) {
  kghds* h = heap({64});
  EXPECT_NE(protect(ctx, [&] { kghckf(ctx, h, h); }), 0);
  EXPECT_EQ(code(), KGHE_CKF);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(h));
}

TEST_F(Heap, AllocationsAreNotified) {
  std::vector<size_t> sizes{64};
  std::vector<uint32_t> classes{KGH_FREEABLE};
  kerneltest::HeapMem mem(1);
  kghini(ctx, mem.get(), 4096, nullptr, KGSMV_PGA, KGSMV_NONE, heaptest::kNoteOffset, 1, sizes.data(),
         classes.data(), 0, "noted");
  void* p = kghalf(ctx, mem.get(), 10, 0, nullptr, "n");
  kghfrf(ctx, mem.get(), p, "n");
  ASSERT_EQ(src.notes.size(), 2u);
  EXPECT_EQ(src.notes[0].area, p);
  EXPECT_EQ(src.notes[0].allocated, 1);
  EXPECT_EQ(src.notes[0].size, 48u);
  EXPECT_EQ(src.notes[0].cls, KGH_FREEABLE);
  EXPECT_EQ(src.notes[1].allocated, 0);
  kghfrh(ctx, mem.get());
}

// Page protection as a host could offer it: modes 1 and 2 close a page,
// 3 opens it again.
void protect_pages(kgsmp*, void* addr, size_t len, int32_t mode) {
  ASSERT_EQ(mprotect(addr, len, mode == KGSF_PROT_RW ? PROT_READ | PROT_WRITE : PROT_NONE), 0);
}

TEST_F(Heap, GuardPagesAndPageAlignment) {
  const size_t page = ctx->kghpga.kghpgpsz;
  level(KGHCHK_GUARD);
  kghds* h = heap({64});
  auto* p = static_cast<char*>(kghalf(ctx, h, 100, 0, nullptr, "guarded"));
  EXPECT_NE(h->kghdsflg & KGHDS_GUARDS, 0);
  // A page-aligned guard page follows the user area.
  const size_t usable = chunk_size(p) - sizeof(kghfc) - page;
  EXPECT_GE(usable, 100u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p + usable) % page, 0u);
  // Without page protection the guard page can be read: it counts.
  EXPECT_EQ(kghwrlen(ctx, h, p, KGH_FREEABLE), usable + page);
  check(h);
  kghfrf(ctx, h, p, "guarded");
  check(h);
  // With it, the guard page is closed while the chunk lives.
  vec.kgsfvslt[KGSF_PROT].kgsfvprt = protect_pages;
  auto* q = static_cast<char*>(kghalf(ctx, h, 5000, 0, nullptr, "guarded"));
  const size_t qlen = chunk_size(q) - sizeof(kghfc) - page;
  EXPECT_EQ(kghwrlen(ctx, h, q, KGH_FREEABLE), qlen);
  EXPECT_EQ(slrac(q + qlen, 1), 1);
  memset(q, 7, qlen);
  kghfrf(ctx, h, q, "guarded");
  EXPECT_EQ(slrac(q + qlen, 1), 0);
  vec.kgsfvslt[KGSF_PROT].kgsfvprt = nullptr;
  level(0);
  kghds* g = heap({64});
  void* a = nullptr;
  int32_t got = 0;
  ASSERT_NE(kghalo(ctx, g, 100, KGH_MINISSIZE, &got, &a, KGH_FREEABLE | KGH_PAGEALIGN, nullptr, "aligned"),
            nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % page, 0u);
  EXPECT_GE(got, 100);
  check(g);
}

// Random traffic of every size: after every step each live area holds what
// was written into it, and the heap's chunks and lists stay consistent.
TEST_F(Heap, RandomTrafficKeepsEveryLiveArea) {
  kghds* top = heap({64, 256, 1024, 4096});
  kghds* sub = heap({128, 512}, KGH_FREEABLE, 2048, top, "sub");
  struct Live {
    kghds* h;
    uint8_t* p;
    uint32_t cls;
    std::vector<uint8_t> shadow;
  };
  std::vector<Live> live;
  std::mt19937 rng(12345);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto rand_size = [&]() -> size_t {
    switch (pick(4)) {
      case 0: return pick(40);
      case 1: return pick(600);
      case 2: return pick(5000);
      default: return pick(30000);
    }
  };
  auto write = [&](Live& l, size_t from, size_t n) {
    l.shadow.resize(n);
    for (size_t i = from; i < n; i++) {
      l.shadow[i] = static_cast<uint8_t>(rng());
      l.p[i] = l.shadow[i];
    }
  };
  auto intact = [](const Live& l) {
    return l.shadow.empty() || memcmp(l.p, l.shadow.data(), l.shadow.size()) == 0;
  };
  for (int step = 0; step < 4000; step++) {
    const size_t op = pick(10);
    kghds* h = pick(3) == 0 ? sub : top;
    if (op < 4 || live.empty()) {
      const size_t n = rand_size();
      Live l{h, nullptr, KGH_FREEABLE, {}};
      if (pick(3) == 0) {
        void* out = nullptr;
        int32_t got = 0;
        l.cls = pick(2) == 0 ? KGH_MARK : KGH_FREEABLE;
        l.p = static_cast<uint8_t*>(kghalo(ctx, h, n, KGH_MINISSIZE, &got, &out, l.cls, nullptr, "alo"));
        ASSERT_GE(static_cast<size_t>(got), n);
      } else {
        l.p = static_cast<uint8_t*>(kghalf(ctx, h, n, pick(2), nullptr, "alf"));
      }
      write(l, 0, n);
      live.push_back(std::move(l));
    } else if (op < 6) {
      Live& l = live[pick(live.size())];
      const size_t n = rand_size();
      l.p = static_cast<uint8_t*>(kghgrw(ctx, l.h, l.p, l.cls, n, nullptr, "grw"));
      // A grown area keeps its bytes; a smaller size changes nothing.
      ASSERT_TRUE(intact(l)) << step;
      if (n > l.shadow.size()) write(l, l.shadow.size(), n);
    } else if (op < 9) {
      const size_t i = pick(live.size());
      Live& l = live[i];
      if (l.cls == KGH_FREEABLE && pick(2) == 0) {
        kghfrf(ctx, l.h, l.p, "frf");
      } else {
        void* p = l.p;
        kghfre(ctx, l.h, &p, l.cls, "fre");
        ASSERT_EQ(p, nullptr);
      }
      live[i] = std::move(live.back());
      live.pop_back();
    } else {
      kghalp(ctx, h, rand_size() % 300, 0, nullptr, "perm");
    }
    if (step % 50 == 0) {
      for (const Live& l : live) ASSERT_TRUE(intact(l)) << step;
      check(top);
      check(sub);
    }
  }
  for (const Live& l : live) ASSERT_TRUE(intact(l));
  check(top);
  check(sub);
}

}  // namespace
