#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "callif/kernel_services/kernel_services.h"
#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "kernel/kernel_fixture.h"
#include "kernel/libcache/frame_heaps.h"
#include "kernel/libcache/libcache_callbacks.h"
#include "kernel/pools/fixed_pools.h"

namespace {

using kerneltest::protect;

TEST(CallInterfaceVectors, ServiceVectorSlots) {
  const kgsfve* s = kpgsfv.kgsfvslt;
  EXPECT_STREQ(s[212].kgsfvtxt, "VIZUV");
  EXPECT_STREQ(s[213].kgsfvtxt, "ZEL");
  EXPECT_STREQ(s[214].kgsfvtxt, "AMERICAN_AMERICA.US7ASCII");
  EXPECT_EQ(s[232].kgsfvnum, 4030);
  EXPECT_EQ(s[233].kgsfvnum, 4031);
  EXPECT_EQ(s[234].kgsfvnum, 10235);
  EXPECT_EQ(s[219].kgsfvnum, 0);
  EXPECT_EQ(s[220].kgsfvnum, 0);
  EXPECT_EQ(s[0].kgsfvwrf, &skguwrf);
  EXPECT_EQ(s[1].kgsfvout, &skguout);
  EXPECT_EQ(s[2].kgsfvout, &skguout);
  EXPECT_EQ(s[3].kgsfvfls, &skgufls);
  EXPECT_EQ(s[7].kgsfvpec, &skgupec);
  EXPECT_EQ(s[22].kgsfvfat, &skgucrsh);
  EXPECT_EQ(s[225].kgsfvmsp, &kpgmsfp);
  EXPECT_EQ(*s[225].kgsfvmsp, kpgmsfv);
  // Every other slot is empty: 266 pointer-sized slots.
  static_assert(sizeof(kgsfv) == 266 * sizeof(void*));
  const std::set<int> filled = {0, 1, 2, 3, 7, 22, 212, 213, 214, 225, 232, 233, 234};
  for (int i = 0; i < KGSFV_SLOTS; i++) {
    if (filled.count(i) == 0) {
      EXPECT_EQ(s[i].kgsfvptr, nullptr) << "slot " << i;
    }
  }
}

TEST(CallInterfaceVectors, MemoryVectorByOffset) {
  kgsmp* ctx = static_cast<kgsmp*>(calloc(1, sizeof(kgsmp)));
  ctx->kgsfpt = &kpgsfv;
  EXPECT_EQ(kgsmvent(ctx, 0)->kgsmvrcf, &kghckf);
  EXPECT_EQ(kgsmvent(ctx, 4)->kgsmvhet, &kghfex);
  EXPECT_EQ(kgsmvent(ctx, 8)->kgsmvhet, &kglhpd);
  EXPECT_EQ(kgsmvent(ctx, 12)->kgsmvrcf, &kglhdd);
  EXPECT_STREQ(kgsmvent(ctx, 16)->kgsmvtxt, "KGL handles");
  EXPECT_EQ(kgsmvent(ctx, 20)->kgsmvrcf, &kghxcb);
  EXPECT_STREQ(kgsmvent(ctx, 24)->kgsmvtxt, "fixed allocation");
  EXPECT_EQ(kgsmvent(ctx, 28)->kgsmvhet, &kglffre);
  EXPECT_EQ(kgsmvent(ctx, 32)->kgsmvxal, &kpummapg);
  EXPECT_EQ(kgsmvent(ctx, 36)->kgsmvxfr, &kpummfpg);
  EXPECT_EQ(kgsmvent(ctx, 40)->kgsmvtxt, nullptr);
  free(ctx);
}

// The library cache's heap and handle callbacks in the vector's slots 2
// and 3: a heap or chunk that names nothing of the cache has nothing to
// free and stays, without an error.
class Seams : public kerneltest::KernelTest {};

TEST_F(Seams, CacheCallbacksKeepWhatIsNoMemoryOfTheCache) {
  EXPECT_EQ(kpgmsfv[KGSMV_INDEX(KGSMV_KGLHPD)].kgsmvhet, kglhpd);
  EXPECT_EQ(kpgmsfv[KGSMV_INDEX(KGSMV_KGLHDD)].kgsmvrcf, kglhdd);
  const struct {
    const char* name;
    int (*call)(kgsmp*);
  } cases[] = {
      {"kglhpd", [](kgsmp* c) { return kglhpd(c, nullptr, nullptr); }},
      {"kglhdd", [](kgsmp* c) { return kglhdd(c, nullptr, nullptr); }},
  };
  for (const auto& c : cases) {
    int kept = -1;
    EXPECT_EQ(protect(ctx, [&] { kept = c.call(ctx); }), 0) << c.name;
    EXPECT_EQ(kept, 0) << c.name;
    EXPECT_EQ(kgegec(ctx, 1), 0) << c.name;
  }
}

// The frame callback in the vector's slot 7 is the library cache's own: a
// heap whose owner is no frame, or a frame that belongs to no object, has
// nothing of the cache to free and stays.
TEST_F(Seams, FrameCallbackKeepsWhatIsNoFrameOfAnObject) {
  EXPECT_EQ(kpgmsfv[KGSMV_INDEX(KGSMV_KGLFFR)].kgsmvhet, kglffre);
  unsigned char frame[KGLFD_SIZE] = {};
  int kept = -1;
  EXPECT_EQ(protect(ctx, [&] { kept = kglffre(ctx, nullptr, nullptr) + kglffre(ctx, nullptr, frame); }), 0);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(kgegec(ctx, 1), 0);
}

TEST(CallInterfaceHeap, SetUpWithoutAndWithAParent) {
  kgsmp* ctx = static_cast<kgsmp*>(calloc(1, sizeof(kgsmp)));
  kerneltest::HeapMem top(KPUMM_BUCKETS), sub(KPUMM_BUCKETS);
  uint32_t sw = 5;
  EXPECT_EQ(kpummini(nullptr, top.get(), &sw, nullptr, "x"), KPU_E_NOHEAP);
  EXPECT_EQ(kpummini(ctx, nullptr, &sw, nullptr, "x"), KPU_E_NOHEAP);
  EXPECT_EQ(sw, 5u);
  ASSERT_EQ(kpummini(ctx, top.get(), &sw, nullptr, "kpum: kgh initialization"), 0);
  EXPECT_EQ(ctx->kgsfpt, &kpgsfv);
  EXPECT_EQ(sw, 0u);
  EXPECT_EQ(ctx->kgsdtf, &sw);
  EXPECT_EQ(ctx->kgepga.kgepgbpa, ctx->kgepga.kgepgpar);
  EXPECT_EQ(ctx->kgepga.kgepgepa, ctx->kgepga.kgepgpar + KGEPG_PARSZ);
  EXPECT_EQ(ctx->kghpga.kghpgpsz, skgmmpsz());
  kghds* h = top.get();
  EXPECT_EQ(h->kghdsalt, KGSMV_PGA);
  EXPECT_EQ(h->kghdshet, KGSMV_NONE);
  EXPECT_EQ(h->kghdsstt, KGSMV_NONE);
  EXPECT_EQ(h->kghdsesz, 4160);
  ASSERT_EQ(h->kghdsfrn, 3);
  // The buckets lie behind the descriptor: 256, 512 and 1024 bytes with
  // the 32-byte header of a chunk tied to a mark.
  const kghbk* bk = reinterpret_cast<const kghbk*>(h + 1);
  EXPECT_EQ(bk[0].kghbksiz, 288);
  EXPECT_EQ(bk[1].kghbksiz, 544);
  EXPECT_EQ(bk[2].kghbksiz, 1056);
  EXPECT_STREQ(h->kghdscom, "kpum: kgh init");

  // Under a parent only the heap is made, with extents from the parent.
  ctx->kgsdtf = nullptr;
  ASSERT_EQ(kpummini(ctx, sub.get(), &sw, h, "sub"), 0);
  EXPECT_EQ(ctx->kgsdtf, nullptr);
  EXPECT_EQ(sub.get()->kghdsalt, KGSMV_NONE);
  EXPECT_EQ(sub.get()->kghdsprt, h);
  void* p = kghalf(ctx, sub.get(), 100, 1, nullptr, "from the parent");
  ASSERT_NE(p, nullptr);
  EXPECT_NE(h->kghdsfst, nullptr);
  kghfrh(ctx, sub.get());
  kghfrh(ctx, h);
  free(ctx);
}

TEST(CallInterfaceHeap, ExtentsFromSystemMemory) {
  void* p = nullptr;
  int32_t size = 77;
  EXPECT_EQ(kpummapg(nullptr, nullptr, 64, 64, &size, &p, 0, nullptr, "x"), p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % KGH_GRAIN, 0u);
  void* q = nullptr;
  EXPECT_EQ(kpummapg(nullptr, nullptr, 128, 64, &size, &q, 0, nullptr, "x"), q);
  EXPECT_EQ(size, 128);
  kpummfpg(nullptr, nullptr, &p, KGH_FREEABLE, "x");
  kpummfpg(nullptr, nullptr, &q, KGH_FREEABLE, "x");
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(q, nullptr);
}

// System memory that runs out raises the out-of-memory error with the size
// and both comments; nothing is added to the heap.
TEST(CallInterfaceHeap, SystemMemoryRunsOut) {
  expect_in_child([] {
    kgsmp* ctx = static_cast<kgsmp*>(calloc(1, sizeof(kgsmp)));
    kerneltest::HeapMem top(KPUMM_BUCKETS);
    uint32_t sw = 0;
    CHILD_CHECK(kpummini(ctx, top.get(), &sw, nullptr, "process heap") == 0);
    slallocfailnth(1);
    const int rc = protect(ctx, [&] { kghalf(ctx, top.get(), 100, 0, nullptr, "handle"); });
    CHILD_CHECK(rc == 4030);
    CHILD_CHECK(kgegec(ctx, 1) == 4030);
    int kind = -1;
    uintptr_t value = 0;
    const uint8_t* text = nullptr;
    CHILD_CHECK(kgegep(ctx, 1, 1, &kind, &value, &text) == 1 && kind == KGE_ARG_NUMBER && value == 144);
    CHILD_CHECK(kgegep(ctx, 1, 2, &kind, &value, &text) == 1 && kind == KGE_ARG_TEXT &&
                std::string(reinterpret_cast<const char*>(text), value) == "handle");
    CHILD_CHECK(kgegep(ctx, 1, 3, &kind, &value, &text) == 1 &&
                std::string(reinterpret_cast<const char*>(text), value) == "process heap");
    CHILD_CHECK(top.get()->kghdsfst == nullptr);
    // The next request finds memory again.
    CHILD_CHECK(kghalf(ctx, top.get(), 100, 0, nullptr, "handle") != nullptr);
    kghfrh(ctx, top.get());
    free(ctx);
  });
}

}  // namespace
