// The library cache inside an object environment gives its unpinned
// objects and idle handles back when the shared area runs short: the heap
// manager discards them through the cache's callbacks in the environment's
// memory vector.
#include "kernel/libcache/libcache_objects.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;

TEST_F(ObjectEnv, SharedAreaPressureReclaimsTheCachesUnpinnedMemory) {
  static const uint8_t obj[] = "EMP";
  kglnm nm{};
  nm.kglnmobl = 3;
  nm.kglnmobj = obj;
  kglhd* hd = nullptr;
  kglpn* pn = nullptr;
  kglds ds{};
  ASSERT_EQ(protect(ctx,
                    [&] {
                      hd = kglhdgn(ctx, &nm, 1, 0, 3, 0, 0);
                      kglfal(ctx);
                      ds.kgldsbyw = 3;
                      ds.kgldsdmk = 0x1;
                      kglpin(ctx, &ds, nullptr, hd, 2, KGLOWN_SESSION, &pn);
                      kglfal(ctx);
                    }),
            0);
  kglsg* sg = kglsgp(ctx);
  ASSERT_NE(hd->kglhdobj, nullptr);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, 1u);
  // Chunks as the cache's own allocations take them, through the path
  // that discards unpinned memory when the area is short.
  kghds* shared = ctx->kgsmsp->kgsmsg;
  auto take = [&](void** cell) {
    int32_t got = 0;
    kghalo(ctx, shared, 100, KGH_MINISSIZE, &got, cell, KGH_FREEABLE, nullptr, "pressure");
  };
  // Pinned, nothing of it can go: the shared area simply runs out.
  int taken = 0;
  void* chunks[1024] = {};
  const int32_t err = protect(ctx, [&] {
    while (taken < 1024) take(&chunks[taken++]);
  });
  EXPECT_NE(err, 0);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, 1u);
  EXPECT_NE(hd->kglhdobj, nullptr);
  for (int i = 0; i < taken; i++) {
    if (chunks[i] != nullptr) kghfrf(ctx, shared, chunks[i], "pressure");
  }
  // Unpinned, the object and then the idle handle are discarded before an
  // allocation fails.
  ASSERT_EQ(protect(ctx, [&] { kglunp(ctx, &pn); }), 0);
  kglfal(ctx);
  int before_failure = 0;
  void* more[1024] = {};
  protect(ctx, [&] {
    while (before_failure < 1024 && sg->kglsghts->kglhtcnt != 0) {
      take(&more[before_failure++]);
    }
  });
  EXPECT_EQ(sg->kglsghts->kglhtcnt, 0u);
  EXPECT_LT(before_failure, 1024);
  for (int i = 0; i < before_failure; i++) {
    if (more[i] != nullptr) kghfrf(ctx, shared, more[i], "pressure");
  }
}

}  // namespace
