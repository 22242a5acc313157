// An object environment with a connection to the fake data manager, for
// the cache's tests: REF records over objects of the fake store, pins, and
// the descriptors and statistics they leave.
#ifndef MORVEX_TESTS_OBJECTS_CACHE_CACHE_FIXTURE_H
#define MORVEX_TESTS_OBJECTS_CACHE_CACHE_FIXTURE_H

#include <string.h>

#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/instances/object_instances.h"
#include "objects/object_env_fixture.h"

namespace objtest {

inline bool linked_any(const kgglk* head) { return head->kgglknxt != head; }

class CacheTest : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    kohugp(ctx)->kohugcbk.kohcbdes = destroy_instance;
    tds = int_type(ctx);
    store.tds = tds.data();
    ASSERT_EQ(protect(ctx, [&] { con = connect_fake(ctx, &store); }), 0);
  }
  void put(uint32_t n, int32_t value) { store.objects[object_ref(n)].value = value; }
  // Pins; the error that stopped it, or 0 with the instance in *out.
  int32_t pin(Ref& r, void** out, uint32_t opt = KOC_PIN_ANY, uint16_t pd = KOHD_TRANSACTION, uint16_t flags = 0,
              uint32_t lock = KOC_LOCK_NONE) {
    return protect(ctx,
                   [&] { *out = kocgpn(ctx, &r.rec, nullptr, nullptr, opt, 0, KOHD_SESSION, pd, lock, flags); });
  }
  void* pinned(Ref& r, uint32_t opt = KOC_PIN_ANY, uint16_t pd = KOHD_TRANSACTION) {
    void* inst = nullptr;
    EXPECT_EQ(pin(r, &inst, opt, pd), 0);
    return inst;
  }
  static int32_t value(const void* inst) {
    int32_t v = 0;
    memcpy(&v, inst, sizeof v);
    return v;
  }
  kocds* descriptor(Ref& r) { return kocdsgt(ctx, &r.rec, nullptr, 0, 0, 1, 0, KOC_COPY_ORDINARY); }
  const kocst& stats() { return kocugp(ctx)->kocugst; }
  kgglk* lru_tail() { return koccagt(ctx)->koccalru.kgglkprv; }

  FakeStore store;
  std::vector<uint8_t> tds;
  uint8_t con = 0;
};

}  // namespace objtest

#endif  // MORVEX_TESTS_OBJECTS_CACHE_CACHE_FIXTURE_H
