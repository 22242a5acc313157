// The hash table: start sizes, buckets and child latches of hash values,
// doubling with its rehash and recount, and the limit beyond which the
// table no longer grows.
#include <memory>

#include "kernel/libcache/libcache_fixture.h"

namespace {

using libcachetest::LibCacheTest;
using libcachetest::NamedHandle;

class HashTable : public LibCacheTest {
 protected:
  // A named handle of hash value v, put at the front of its bucket and
  // counted, under the child latch its value selects.
  kglhd* add(uint32_t v) {
    handles.push_back(std::make_unique<NamedHandle>(16));
    kglhd* hd = handles.back()->hd();
    hd->kglhdnam->kglnahsh = v;
    hd->kglhdlat = kglhtlat(sg, v);
    kgllstfr(kglhtbp(sg->kglsghts, kglhtbkt(sg->kglsghts, v)), &hd->kglhdlnk);
    sg->kglsghts->kglhtcnt++;
    return hd;
  }
  // The bucket number that holds hd, or -1.
  long where(kglhd* hd) {
    const kglht* ht = sg->kglsghts;
    for (uint32_t p = 0; p < KGLHT_PAGES && ht->kglhttab[p] != nullptr; p++) {
      for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) {
        kgglk* head = &ht->kglhttab[p][b];
        for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) {
          if (l == &hd->kglhdlnk) return static_cast<long>(p) * KGLHT_PERPAGE + b;
        }
      }
    }
    return -1;
  }
  // Grows the table under the whole-cache latch.
  void grow() {
    kglwlget(ctx, &shared->kgl2l01);
    ASSERT_EQ(raised([&] { kglhtgr(ctx); }), 0);
    kglwlfre(ctx);
  }
  void TearDown() override {
    // The test's handles leave the table before the cache goes.
    for (auto& h : handles) kgllstrm(&h->hd()->kglhdlnk);
    handles.clear();
    LibCacheTest::TearDown();
  }
  std::vector<std::unique_ptr<NamedHandle>> handles;
};

TEST_F(HashTable, TheTenStartSizesAndTheirPages) {
  const uint32_t primes[] = {251, 509, 1021, 2039, 4093, 8191, 16381, 32749, 65521, 131071};
  for (uint32_t i = 0; i < 10; i++) {
    EXPECT_EQ(kglhts[i], primes[i]);
    // The largest prime below 256 x 2^i fills 2^i pages.
    EXPECT_LT(primes[i], 256u << i);
    EXPECT_GT(primes[i], (256u << i) - (256u << i) / 8);
  }
  EXPECT_EQ(kglhts[10], 0xffffffffu);
}

TEST_F(HashTable, IndexZeroIs251BucketsInOnePageThatGrowTo502InTwo) {
  start(7, 0);
  kglht* ht = sg->kglsghts;
  EXPECT_EQ(ht->kglhtsiz, 251u);
  EXPECT_EQ(ht->kglhtfac, 1);
  EXPECT_EQ(ht->kglhtcnt, 0u);
  ASSERT_NE(ht->kglhttab[0], nullptr);
  EXPECT_EQ(ht->kglhttab[1], nullptr);
  for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) {
    EXPECT_EQ(ht->kglhttab[0][b].kgglknxt, &ht->kglhttab[0][b]);
    EXPECT_EQ(ht->kglhttab[0][b].kgglkprv, &ht->kglhttab[0][b]);
  }
  // Hash values around both moduli, odd and even.
  const uint32_t values[] = {0, 1, 2, 249, 250, 251, 252, 253, 501, 502, 503, 1000003, 4000000000u, 0xffffffffu};
  std::vector<kglhd*> hds;
  for (uint32_t v : values) {
    kglhd* hd = add(v);
    EXPECT_EQ(where(hd), static_cast<long>(v % 251)) << v;
    hds.push_back(hd);
  }
  grow();
  EXPECT_EQ(ht->kglhtfac, 2);
  ASSERT_NE(ht->kglhttab[1], nullptr);
  EXPECT_EQ(ht->kglhttab[2], nullptr);
  EXPECT_EQ(ht->kglhtcnt, 14u);
  EXPECT_EQ(sg->kglsgplc[0].kgllcopr, 0);
  EXPECT_EQ(sg->kglsgflg & KGLSG_NOGROW, 0);
  for (size_t i = 0; i < hds.size(); i++) {
    const uint32_t v = values[i];
    // Odd values move to their bucket in the new half; even ones stay.
    const long expect = (v % 2 == 1) ? static_cast<long>(v % 251) + 251 : static_cast<long>(v % 251);
    EXPECT_EQ(where(hds[i]), expect) << v;
    // The child latch follows v mod 251 alone: the handle keeps its latch.
    EXPECT_EQ(hds[i]->kglhdlat, static_cast<int32_t>((v % 251) % 7)) << v;
    EXPECT_EQ(kglhtlat(sg, v), hds[i]->kglhdlat) << v;
  }
}

TEST_F(HashTable, GrowthNeedsTheWholeCacheLatchWhenTheHostHasLatches) {
  host_latches();
  start(1, 0);
  EXPECT_EQ(raised([&] { kglhtgr(ctx); }), KGL_E_NOLATCH);
  EXPECT_EQ(sg->kglsghts->kglhtfac, 1);
  kglwlget(ctx, &shared->kgl2l01);
  EXPECT_EQ(raised([&] { kglhtgr(ctx); }), 0);
  kglwlfre(ctx);
  EXPECT_EQ(sg->kglsghts->kglhtfac, 2);
}

TEST_F(HashTable, BaseSize131071DoublesOnceAndThenNeverAgain) {
  start(1, 9);
  kglht* ht = sg->kglsghts;
  EXPECT_EQ(ht->kglhtsiz, 131071u);
  EXPECT_NE(ht->kglhttab[511], nullptr);
  EXPECT_EQ(ht->kglhttab[512], nullptr);
  kglhd* hd = add(131071u + 6);
  grow();
  EXPECT_EQ(ht->kglhtfac, 2);
  EXPECT_NE(ht->kglhttab[1023], nullptr);
  EXPECT_EQ(ht->kglhttab[1024], nullptr);
  EXPECT_EQ(where(hd), 131071 + 6);
  EXPECT_EQ(sg->kglsgflg & KGLSG_NOGROW, 0);
  // A further doubling would need 2048 pages: the table stops growing for good.
  grow();
  EXPECT_EQ(ht->kglhtfac, 2);
  EXPECT_EQ(ht->kglhttab[1024], nullptr);
  EXPECT_NE(sg->kglsgflg & KGLSG_NOGROW, 0);
  kglsmi(ctx, 1, 1, 1);
  EXPECT_NE(sg->kglsgflg & KGLSG_NOGROW, 0);
  EXPECT_EQ(where(hd), 131071 + 6);
}

TEST_F(HashTable, TheRecountStoresWhatItFinds) {
  start(3, 1);
  for (uint32_t v = 0; v < 3000; v += 7) add(v * 2654435761u);
  const uint32_t n = sg->kglsghts->kglhtcnt;
  grow();
  EXPECT_EQ(sg->kglsghts->kglhtcnt, n);
  sg->kglsghts->kglhtcnt = 99999;
  kglhtvf(ctx);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, n);
  // Every handle sits in its bucket under the grown table.
  for (auto& h : handles) {
    kglhd* hd = h->hd();
    EXPECT_EQ(where(hd), static_cast<long>(kglhtbkt(sg->kglsghts, hd->kglhdnam->kglnahsh)));
  }
}

}  // namespace
