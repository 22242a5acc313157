// Object binds and defines given a type descriptor: a type object of the
// object cache is taken, with its version and object id in the record's
// description; anything else is refused through the error area and
// leaves the record as it was.
#include <gtest/gtest.h>
#include <string.h>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/instances/object_instances.h"
#include "objects/object_env_fixture.h"
#include "objects/types/type_records.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/deferred/deferred_host.h"

namespace {

using deferredtest::Host;

// Each test starts with cursor 30 parsed and its one placeholder, :a, bound as type 108 with no
// descriptor yet. It then hands kpuasav a pointer for position 1 and looks at what reached rec.
class TypedObjectSettings : public objtest::ObjectEnv {
 protected:
  void SetUp() override {
    objtest::ObjectEnv::SetUp();
    host.h->hstoenv = env;
    ASSERT_EQ(objtest::protect(ctx, [&] { kodmcon(ctx, &svc, "TUMBIX", 7, &con); }), 0);
    ASSERT_EQ(0, kpuic(host.h, 30));
    cx = kpugc(host.h, 30);
    int32_t t = -1;
    ASSERT_EQ(0, kpulsc(host.h, cx, "select :a from d", 16, &t));
    rec = kpugbccx(cx, "a", 1, host.ext());
    ASSERT_NE(nullptr, rec);
    // Static because the bind is given this address and the record is still in use after SetUp
    // returns.
    static char value[16];
    ASSERT_EQ(0, kpusvar(host.h, cx, rec, UPIACP_BIND, value, 10, 1, nullptr, nullptr, nullptr, 10, 2, 2, 2,
                         nullptr, 0, nullptr, 0));
    // The bind above was made as type 1; setting the type here turns the record into an object
    // bind.
    rec->kpuucoac.oacdty = 108;
  }
  void TearDown() override {
    if (tdo != nullptr) kocumd(ctx, tdo);
    // Called here because the destructor of host runs only after the base TearDown, which comes
    // next.
    kpudex(host.h);
    objtest::ObjectEnv::TearDown();
  }
  Host host;
  int svc = 0;
  uint8_t con = KODM_NOCONNECTION;
  kpucx *cx = nullptr;
  kpuuc *rec = nullptr;
  void *tdo = nullptr;
};

TEST_F(TypedObjectSettings, ACachedTypeObjectGivesItsVersionAndObjectId) {
  uint8_t oid[KOIDF_SIZE];
  // The fill differs from tid below, so the comparison at the end can tell the object's own id
  // from its type's id.
  memset(oid, 0x5C, sizeof oid);
  uint8_t ref[KORFP_BUFFER] = {};
  kokrfpini(ref, oid, 0, 0, nullptr, nullptr, 0);
  uint8_t type[KORFP_BUFFER] = {};
  uint8_t tid[KOIDF_SIZE] = {0x01};
  kokrfpini(type, tid, 0, 0, nullptr, nullptr, 0);
  ASSERT_EQ(objtest::protect(ctx, [&] {
              tdo = kocnew(ctx, ref, con, nullptr, type, nullptr, nullptr, sizeof(kottd), KOHD_SESSION,
                           KOHD_TRANSACTION, "type object", nullptr, 0, 0);
            }),
            0);
  // A nonzero version, so that finding 3 in the bind shows it was copied from this object.
  static_cast<kottd *>(tdo)->kottdivn = 3;
  void *objs[1];
  uint32_t sizes[1];
  ASSERT_EQ(0, kpuasav(host.h, 30, 1, KPU_KIND_BIND, tdo, objs, sizes, nullptr, nullptr));
  EXPECT_EQ(3, rec->kpuucoac.oacvsn);
  ASSERT_EQ(uint16_t{KOIDF_SIZE}, rec->kpuucoac.oactoidl);
  EXPECT_EQ(0, memcmp(oid, rec->kpuucoac.oactoid, sizeof oid));
  const auto *oc = static_cast<const kpcoc *>(rec->kpuucocx);
  ASSERT_NE(nullptr, oc);
  EXPECT_EQ(tdo, oc->tdo_kpcoc);
  EXPECT_EQ(0, host.status());
}

TEST_F(TypedObjectSettings, MemoryThatIsNoCachedObjectIsRefused) {
  // As large as a real kottd, but allocated directly and not through kocnew.
  void *plain = kohalc(ctx, sizeof(kottd), KOHD_SESSION, 1, "not a type", nullptr, nullptr);
  EXPECT_EQ(objtest::protect(ctx, [&] { kpuasav(host.h, 30, 1, KPU_KIND_BIND, plain, nullptr, nullptr, nullptr, nullptr); }),
            21710);
  EXPECT_EQ(nullptr, rec->kpuucocx) << "the record is as it was";
  EXPECT_EQ(0, rec->kpuucoac.oacvsn);
  // Freed here because TearDown releases only tdo.
  kohfrm(ctx, plain, "not a type", nullptr, nullptr);
}

}  // namespace
