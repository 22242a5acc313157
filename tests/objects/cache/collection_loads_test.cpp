// Collections known only by their REF load on first use through the
// object cache and the data manager, which files the collection record.
#include <string.h>

#include <vector>

#include "objects/datatypes/collections/collections.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::internal_code;
using objtest::ObjectEnv;
using objtest::protect;

class CollectionLoads : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    con = objtest::connect_fake(ctx, &store);
    md.max_kolcmd = -1;
    md.tc_kolcmd = 29;
    md.coltyp_kolcmd = KOLCTNTBL;
    md.duration_kolcmd = KOHD_SESSION;
    md.con_kolcmd = con;
    md.flag_kolcmd = KOLCMD_INDICATORS;
  }
  // Files a collection of the given integers under REF n; the store's
  // record takes over the storage built here.
  objtest::RefBytes file(uint32_t n, std::initializer_list<int32_t> values) {
    kolcol* c = kolcalc(ctx, &md);
    for (int32_t v : values) kolcapp(ctx, &v, nullptr, c);
    const objtest::RefBytes ref = objtest::object_ref(n);
    objtest::StoredObject o;
    o.collection.assign(reinterpret_cast<uint8_t*>(c), reinterpret_cast<uint8_t*>(c) + sizeof *c);
    store.objects[ref] = o;
    kohfrm(ctx, c, "kolcalc kolcol", nullptr, nullptr);
    return ref;
  }
  // A record that knows its collection by REF only.
  kolcol* by_ref(const objtest::RefBytes& ref) {
    auto* c = static_cast<kolcol*>(kohalc(ctx, sizeof(kolcol), KOHD_SESSION, 1, "kolcalc kolcol", nullptr, nullptr));
    c->collmd_kolcol = md;
    auto* body = static_cast<korfp*>(kohalc(ctx, ref.size(), KOHD_SESSION, 1, "test ref", nullptr, nullptr));
    memcpy(body, ref.data(), ref.size());
    c->pref_kolcol = body;
    return c;
  }
  objtest::FakeStore store;
  uint8_t con = 0;
  kolcmd md = {};
};

TEST_F(CollectionLoads, SizesLoadACollectionKnownByRef) {
  kolcol* c = by_ref(file(1, {10, 20, 30}));
  EXPECT_EQ(kolcsiz(ctx, c), 3);
  EXPECT_EQ(store.loads, 1);
  ASSERT_NE(c->scoll_kolcol, nullptr);
  EXPECT_EQ(kolctsz(ctx, c), 3);
  EXPECT_EQ(store.loads, 1) << "loaded once";
  kgsmp* word = ctx;
  EXPECT_EQ(kolcpsiz(&word, c), 3u);
  // The loaded record's storage calls back into this record.
  const int32_t v = 40;
  kolcapp(ctx, &v, nullptr, c);
  void* elem = nullptr;
  ASSERT_EQ(kolcget(ctx, c, 3, &elem, nullptr), 1);
  EXPECT_EQ(*static_cast<int32_t*>(elem), 40);
  kolcfre(ctx, &c);
}

TEST_F(CollectionLoads, AssignmentLoadsBothSides) {
  kolcol* src = by_ref(file(2, {1, 2}));
  kolcol* tgt = by_ref(file(3, {7, 8, 9}));
  kolcasg(ctx, src, tgt);
  EXPECT_EQ(store.loads, 2);
  EXPECT_EQ(kolcsiz(ctx, tgt), 2);
  void* elem = nullptr;
  ASSERT_EQ(kolcget(ctx, tgt, 1, &elem, nullptr), 1);
  EXPECT_EQ(*static_cast<int32_t*>(elem), 2);
  kolcfre(ctx, &src);
  kolcfre(ctx, &tgt);
}

TEST_F(CollectionLoads, MissingOrUnnamedCollectionsAreRefused) {
  // The cache reports an object the store does not have; the record stays
  // known by its REF only.
  kolcol* c = by_ref(objtest::object_ref(9));
  EXPECT_EQ(protect(ctx, [&] { kolcsiz(ctx, c); }), 21700);
  EXPECT_EQ(c->scoll_kolcol, nullptr);
  kolcol* none = by_ref(objtest::object_ref(9));
  none->pref_kolcol = nullptr;
  EXPECT_EQ(internal_code(ctx, [&] { kolcsiz(ctx, none); }), KOLC_I_NOSTORE);
}

// The pin that loads a collection takes the session duration alone as
// its allocation duration: a record of another duration known by its REF
// is refused with the pin's own argument error (code 5), and stays as it
// was.
TEST_F(CollectionLoads, OnlySessionCollectionsLoadByRef) {
  const objtest::RefBytes ref = file(4, {1, 2, 3});
  for (uint16_t dur : {uint16_t{KOHD_CALL}, uint16_t{11}}) {
    kolcol* c = by_ref(ref);
    c->collmd_kolcol.duration_kolcmd = dur;
    EXPECT_EQ(internal_code(ctx, [&] { kolcsiz(ctx, c); }), KOC_E_ARGUMENT) << dur;
    EXPECT_EQ(objtest::last_code(), 5u) << dur;
    EXPECT_EQ(c->scoll_kolcol, nullptr);
    EXPECT_EQ(store.loads, 0);
    c->collmd_kolcol.duration_kolcmd = KOHD_SESSION;
    kolcfre(ctx, &c);
  }
}

}  // namespace
