// The pickler's per-type wrappers over type descriptors pinned from the
// fake data manager: each leaves the type's pin count and LRU place as it
// found them, keeps it loaded, and works on its segments; the type
// descriptor accessors they read through; and the environment vector's
// user-type and collection slots before their layers exist.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/fake_data_manager.h"
#include "objects/instances/object_instances.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/image/image_access.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/user_type_callbacks.h"
#include "objects/types/type_accessors.h"

namespace {

using objtest::FakeStore;
using objtest::object_ref;
using objtest::ObjectEnv;
using objtest::protect;
using objtest::Ref;

using objtest::internal_name;

class TypeWrappers : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    kohugp(ctx)->kohugcbk.kohcbdes = objtest::destroy_instance;
    int_tds = objtest::int_type(ctx);
    store.tds = int_tds.data();
    // The described type: a 4-byte integer, a VARCHAR2 and a REF; its null
    // structure: three indicators.
    kopectx* p = kopugp(ctx)->ctx_kopug;
    uint8_t st = 0;
    const uint32_t o = koptcadt(p);
    koptadelt(p, o, kopt32sint(p));
    koptadelt(p, o, koptvc2_sql(p, 20, 1, 0, &st));
    koptadelt(p, o, koptref(p));
    value_tds.resize(koptsize(p, o));
    koptinit(p, value_tds.data());
    koptreset(p);
    const uint32_t n = koptcadt(p);
    for (int i = 0; i < 4; ++i) koptadelt(p, n, kopt16sint(p));
    null_tds.resize(koptsize(p, n));
    koptinit(p, null_tds.data());
    koptreset(p);
    kottd td = {};
    td.kottdkind = KOTTD_KIND;
    td.kottdtc = 108;
    td.kottdtds = value_tds.data();
    td.kottdnts = null_tds.data();
    td.kottdivn = 1;
    auto& stored = store.objects[object_ref(5)].bytes;
    stored.resize(sizeof td);
    memcpy(stored.data(), &td, sizeof td);
    store.objects[object_ref(6)].value = 1;  // another object, for LRU neighbours
    ASSERT_EQ(protect(ctx, [&] { con = objtest::connect_fake(ctx, &store); }), 0);
  }
  void* pin(Ref& r, uint16_t pd = KOHD_CALL) {
    void* inst = nullptr;
    EXPECT_EQ(protect(ctx, [&] { inst = kocgpn(ctx, &r.rec, nullptr, nullptr, 3, 0, KOHD_SESSION, pd, 1, 0); }), 0);
    return inst;
  }
  kocds* descriptor(Ref& r) { return kocdsgt(ctx, &r.rec, nullptr, 0, 0, 1, 0, KOC_COPY_ORDINARY); }
  struct Place {
    uint16_t pins;
    kgglk* prev;
    kgglk* next;
    bool operator==(const Place&) const = default;
  };
  Place place(kocds* d) { return {d->kocdspin, d->kocdslst.kgglkprv, d->kocdslst.kgglknxt}; }

  FakeStore store;
  std::vector<uint8_t> int_tds, value_tds, null_tds;
  uint8_t con = 0;
};

TEST_F(TypeWrappers, AccessorsReadTheSegments) {
  kottd td = {};
  td.kottdtds = value_tds.data();
  td.kottdnts = null_tds.data();
  EXPECT_EQ(kotgttds(ctx, &td), value_tds.data());
  EXPECT_EQ(kotgtntds(ctx, &td), null_tds.data());
}

TEST_F(TypeWrappers, PinnedTypeIsLeftAsFound) {
  Ref t(5, con);
  void* tdo = pin(t);
  ASSERT_NE(tdo, nullptr);
  kocds* d = descriptor(t);
  ASSERT_NE(d, nullptr);
  const Place before = place(d);
  EXPECT_EQ(before.pins, 1);
  uint32_t size = 0;
  ASSERT_EQ(protect(ctx, [&] { size = koposiz(ctx, &t.rec); }), 0);
  koplds lds[16] = {};
  kopldsinit(value_tds.data(), kodpgof(ctx), lds);
  EXPECT_EQ(size, kopesiz(lds));
  EXPECT_EQ(place(d), before);
  EXPECT_NE(d->kocdsflg & KOCDS_KEEP, 0u) << "kept loaded";
  uint32_t n = 0;
  ASSERT_EQ(protect(ctx, [&] { n = kopotlen(ctx, &t.rec); }), 0);
  EXPECT_EQ(n, value_tds.size());
  ASSERT_EQ(protect(ctx, [&] { n = kopontlen(ctx, &t.rec); }), 0);
  EXPECT_EQ(n, null_tds.size());
  EXPECT_EQ(place(d), before);
  kocunp(ctx, tdo, 0);
}

TEST_F(TypeWrappers, UnpinnedTypeAtTheLruTailStaysThere) {
  Ref t(5, con);
  Ref other(6, con);
  void* tdo = pin(t);
  void* o = pin(other);
  kocunp(ctx, o, 0);
  kocunp(ctx, tdo, 0);  // the type is now the most recent in the LRU list
  kocds* d = descriptor(t);
  const Place before = place(d);
  EXPECT_EQ(before.pins, 0);
  std::vector<uint8_t> copy(value_tds.size());
  ASSERT_EQ(protect(ctx, [&] { kopotcp(ctx, &t.rec, static_cast<uint32_t>(copy.size()), copy.data()); }), 0);
  EXPECT_EQ(copy, value_tds);
  EXPECT_EQ(place(d), before);
  // A buffer too small takes nothing, and the pin is given back.
  std::vector<uint8_t> small(null_tds.size() - 1, 0xAB);
  EXPECT_EQ(internal_name(ctx, [&] { kopontcp(ctx, &t.rec, static_cast<uint32_t>(small.size()), small.data()); }),
            "kopontcp2");
  EXPECT_EQ(small, std::vector<uint8_t>(null_tds.size() - 1, 0xAB));
  EXPECT_EQ(place(d), before);
}

TEST_F(TypeWrappers, AttributesAndVisits) {
  Ref t(5, con);
  void* tdo = pin(t);
  koplds lds[16] = {};
  kopldsinit(value_tds.data(), kodpgof(ctx), lds);
  std::vector<uint64_t> inst(kopesiz(lds) / 8 + 1, 0);
  const int32_t v = 1234;
  ASSERT_EQ(protect(ctx, [&] { kopodsa(ctx, &t.rec, inst.data(), 1, &v, 0); }), 0);
  int32_t back = 0;
  ASSERT_EQ(protect(ctx, [&] { kopodga(ctx, &t.rec, inst.data(), 1, 0, &back); }), 0);
  EXPECT_EQ(back, 1234);
  // The null structure's attribute 2.
  int16_t nulls[4] = {};
  const int16_t minus1 = -1;
  ASSERT_EQ(protect(ctx, [&] { kopodsa(ctx, &t.rec, nulls, 2, &minus1, 1); }), 0);
  EXPECT_EQ(nulls[1], -1);

  // The text and the REF: visited as values, the REF slot as a REF.
  struct {
    uint32_t len = 2;
    char text[3] = "hi";
  } text;
  uint8_t body[6] = {0, 4, 0, 0, 1, 2};
  korfc ref = {};
  ref.korfcrfp = body;
  auto* base = reinterpret_cast<uint8_t*>(inst.data());
  void* tp = &text;
  void* rp = &ref;
  memcpy(base + kopeaof(lds, 2), &tp, sizeof tp);
  memcpy(base + kopeaof(lds, 3), &rp, sizeof rp);
  std::vector<void*> seen;
  auto cb = [](void* c, void* at) { static_cast<std::vector<void*>*>(c)->push_back(at); };
  ASSERT_EQ(protect(ctx, [&] { kopoptv(ctx, &t.rec, inst.data(), &seen, cb); }), 0);
  EXPECT_EQ(seen, (std::vector<void*>{body, &text}));
  seen.clear();
  ASSERT_EQ(protect(ctx, [&] { koportv(ctx, &t.rec, inst.data(), &seen, cb); }), 0);
  EXPECT_EQ(seen, std::vector<void*>{base + kopeaof(lds, 3)});
  EXPECT_EQ(descriptor(t)->kocdspin, 1);
  kocunp(ctx, tdo, 0);
}

TEST_F(TypeWrappers, MissingTypeRaisesTheCachesError) {
  Ref gone(99, con);
  EXPECT_EQ(protect(ctx, [&] { koposiz(ctx, &gone.rec); }), KOC_E_NOTFOUND);
  EXPECT_EQ(protect(ctx, [&] { kopotlen(ctx, &gone.rec); }), KOC_E_NOTFOUND);
}

TEST_F(TypeWrappers, EnvironmentVectorPicklesElementObjectsAndRefusesNonCollections) {
  const kopefcs* v = kopugp(ctx)->fcs_kopug;
  EXPECT_EQ(sizeof *v, KOPEFCS_SIZE);
  // An element object with a null structure pickles through the
  // vector's slot with its null image as prefix, as many bytes as the size
  // slot measures.
  uint8_t st = 0;
  uint8_t* block = kopuaasm(kopugp(ctx)->ctx_kopug, value_tds.data(), null_tds.data());
  ASSERT_NE(block, nullptr);
  alignas(16) uint8_t element_mem[KOHOH_SIZE + 24] = {};
  uint8_t* element = element_mem + KOHOH_SIZE;
  alignas(8) uint8_t image[256] = {};
  uint32_t rc = 0;
  uint32_t measured = 0;
  uint8_t measure_st = 0xEE;
  EXPECT_EQ(protect(ctx, [&] {
              measured = v->uptsize_kopefcs(v->uptsctx_kopefcs, element, 250, block, kodpgsf(ctx, con), kodpgof(ctx),
                                            &measure_st);
              rc = v->uptpick_kopefcs(v->uptpctx_kopefcs, nullptr, image, 0, element, 250, block, 0, 0, 1, &st);
            }),
            0);
  EXPECT_EQ(measure_st, KOPE_ST_OK);
  EXPECT_EQ(st, KOPE_ST_OK);
  EXPECT_EQ(rc, measured);
  ASSERT_LT(rc, sizeof image);
  uint32_t count = 0;
  EXPECT_EQ(kopipl(nullptr, image, 0), kopinisize(value_tds.data(), &count)) << "the null image is the prefix";
  EXPECT_EQ(kgegec(ctx, 1), 0);
  // It reads back through the unpickle slot into an instance the object
  // cache makes, with a null structure of the four indicators, none null.
  st = 0xEE;
  void* slot = nullptr;
  uint8_t violation = 0;
  EXPECT_EQ(v->uptupick_kopefcs(v->uptupctx_kopefcs, nullptr, image, 0, &slot, 250, block, 0, &violation, &st), 0u);
  EXPECT_EQ(st, KOPE_ST_OK);
  EXPECT_EQ(kgegec(ctx, 1), 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(memcmp(slot, element, 4), 0);
  const auto* nulls = static_cast<const int16_t*>(kohohof(slot)->kohohnul);
  ASSERT_NE(nulls, nullptr);
  EXPECT_EQ(std::vector<int16_t>(nulls, nulls + 4), std::vector<int16_t>(4, 0));
  // Its REF attribute holds a REF record of the connection, the null REF.
  koplds lds[16] = {};
  kopldsinit(value_tds.data(), kodpgof(ctx), lds);
  const korfc* rec = nullptr;
  memcpy(&rec, static_cast<uint8_t*>(slot) + kopeaof(lds, 3), sizeof rec);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->korfccon, con);
  EXPECT_EQ(rec->korfcflg, 0);
  ASSERT_NE(rec->korfcrfp, nullptr);
  EXPECT_EQ(korfplen(rec->korfcrfp), uint32_t{KORFP_NULL_SIZE});
  kgeres(ctx);
  kopugp(ctx)->ctx_kopug->stfre_kopectx(kopugp(ctx)->ctx_kopug->stmemctx_kopectx, block);
  // The collection slots hold the collection layer's callbacks: a TDS that
  // describes no collection is refused inside the constructor's frame
  // with nothing made.
  void* coll = nullptr;
  EXPECT_EQ(v->colcon_kopefcs(v->colctx_kopefcs, null_tds.data(), &coll), 1);
  EXPECT_EQ(coll, nullptr);
  EXPECT_EQ(kgegec(ctx, 1), objtest::kInternalError);
  EXPECT_EQ(objtest::first_argument(ctx), 19705u);
  kgeres(ctx);
  EXPECT_EQ(v->colitd_kopefcs(v->colctx_kopefcs, nullptr), 0);
}

}  // namespace
