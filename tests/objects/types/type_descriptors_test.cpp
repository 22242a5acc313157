// The descriptor records against the system types' instances: every field
// where the layout of the type's segment under this machine's format puts
// it; the type-REF test; and the marks on the REFs a descriptor owns.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_store.h"

namespace {

using objtest::object_ref;
using objtest::protect;

// Fixture for descriptor records held in a fake store. Records reach the store through types,
// which copies them in as the bytes of objects, and REF records made by types carry the connection
// number set up here.
class Descriptors : public objtest::ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    kohugp(ctx)->kohugcbk.kohcbdes = objtest::destroy_instance;
    int_tds = objtest::int_type(ctx);
    // The store is handed the vector's own buffer, so int_tds is a member and must not be resized
    // after this.
    store.tds = int_tds.data();
    // This table's row has a koudini that leaves new REFs as built, which the plain fake row
    // lacks.
    kodopgi(ctx, objtest::type_table);
    kodmcon(ctx, &store, "FAKE", 5, &con);
    // ref_of stamps con into each REF record it makes, so this must come before the first ref() or
    // predefined() call of a test.
    types.con = con;
  }
  // The offsets and size the system type's segment gives its instances in
  // this process's format.
  struct Layout {
    // One offset per attribute, in attribute order.
    std::vector<uint32_t> offsets;
    uint32_t size;
  };
  // Builds a segment from the attributes, derives the layout descriptor from it under kodpgof's
  // format, and reads offsets and size back. The attribute handles come from the same generator
  // context and are made before the body runs; the segment is copied out by koptinit before
  // koptreset readies the context for the next type.
  Layout layout(std::initializer_list<uint32_t> attrs) {
    kopectx* p = kopugp(ctx)->ctx_kopug;
    const uint32_t o = koptcadt(p);
    for (uint32_t a : attrs) koptadelt(p, o, a);
    std::vector<uint8_t> tds(koptsize(p, o));
    koptinit(p, tds.data());
    koptreset(p);
    std::vector<uint32_t> lds(koplsize(tds.data()) / 4);
    kopldsinit(tds.data(), kodpgof(ctx), lds.data());
    Layout l{{}, kopesiz(lds.data())};
    // Attributes are numbered from 1, so offsets[0] belongs to attribute 1.
    for (uint32_t n = 1; n <= attrs.size(); ++n) l.offsets.push_back(kopeaof(lds.data(), n));
    return l;
  }
  kopectx* p() { return kopugp(ctx)->ctx_kopug; }
  uint32_t text() { return koptvc2_sql(p(), 30, 1, 0, &st); }
  uint32_t refarray() { return koptvarray(p(), koptref(p()), 0x7fffffff); }

  // types keeps a pointer to store, so store is declared first and destroyed after it.
  objtest::FakeStore store;
  objtest::TypeStore types{&store};
  std::vector<uint8_t> int_tds;
  uint8_t con = 0;
  uint8_t st = 0;
};

#define AT(rec, field) static_cast<uint32_t>(offsetof(rec, field))

// Attributes must be listed in the order of the record's fields. For KOTTB with 8-byte aligned
// pointers the offsets are 0, 4, 8, 16, 24 and 32 and the size 40; a field added or widened in the
// record alone breaks the match.
TEST_F(Descriptors, RecordsLayOutAsTheSystemTypesInstances) {
  struct Case {
    const char* what;
    Layout got;
    std::vector<uint32_t> offsets;
    uint32_t size;
  };
  const Case cases[] = {
      {"KOTTD",
       layout({kopt32uint(p()), text(), text(), text(), kopt16uint(p()), koptraw(p(), 2000, &st),
               koptraw(p(), 2000, &st), kopt16uint(p()), kopt16uint(p()), koptref(p())}),
       {AT(kottd, kottdkind), AT(kottd, kottdsch), AT(kottd, kottdnam), AT(kottd, kottdvn), AT(kottd, kottdtc),
        AT(kottd, kottdtds), AT(kottd, kottdnts), AT(kottd, kottdflg), AT(kottd, kottdivn), AT(kottd, kottdtb)},
       sizeof(kottd)},
      {"KOTTB", layout({kopt32uint(p()), kopt16uint(p()), refarray(), refarray(), kopt32uint(p()), koptref(p())}),
       {AT(kottb, kottbkind), AT(kottb, kottblid), AT(kottb, kottbatt), AT(kottb, kottbmet), AT(kottb, kottbcnt),
        AT(kottb, kottbxrf)},
       sizeof(kottb)},
      {"KOTAD",
       layout({kopt32uint(p()), text(), koptref(p()), kopt16uint(p()), kopt16uint(p()), koptref(p()),
               kopt16uint(p()), kopt32uint(p()), kopt32uint(p()), kopt16uint(p()), kopt8sint(p()), kopt32uint(p()),
               text(), kopt32uint(p()), koptref(p())}),
       {AT(kotad, kotadkind), AT(kotad, kotadnam), AT(kotad, kotadtyp), AT(kotad, kotadtvn), AT(kotad, kotadid),
        AT(kotad, kotadprf), AT(kotad, kotadpvn), AT(kotad, kotadflg), AT(kotad, kotadlen), AT(kotad, kotadcsi),
        AT(kotad, kotadscl), AT(kotad, kotadlim), AT(kotad, kotaddef), AT(kotad, kotadcnt), AT(kotad, kotadxrf)},
       sizeof(kotad)},
      {"KOTMD", layout({kopt32uint(p()), text(), refarray(), refarray(), kopt32uint(p()), kopt32uint(p())}),
       {AT(kotmd, kotmdkind), AT(kotmd, kotmdnam), AT(kotmd, kotmdpar), AT(kotmd, kotmdres), AT(kotmd, kotmdflg),
        AT(kotmd, kotmdwrd)},
       sizeof(kotmd)},
  };
  for (const Case& c : cases) {
    // The layouts all ran while the array was initialized, row by row, so st is already final
    // here.
    ASSERT_EQ(st, 0) << c.what;
    EXPECT_EQ(c.got.offsets, c.offsets) << c.what;
    EXPECT_EQ(c.got.size, c.size) << c.what;
  }
}

TEST_F(Descriptors, TypeRefsAreTheReservedOnesAndInstancesOfKottd) {
  // The KOTTD system type itself, then a type and an object.
  const objtest::RefBytes kottd_ref = objtest::bytes_of(types.predefined(KOTPRE_KOTTD)->korfcrfp,
                                                        korfplen(types.predefined(KOTPRE_KOTTD)->korfcrfp));
  types.put_at(kottd_ref, types.type("KOTTD", 108, 0));
  types.put(10, types.type("EMP_T", 108, 0));
  // Object 10 is typed by KOTTD and so is itself a type; object 11 is typed by object 10 and so is
  // a plain object.
  store.objects[object_ref(10)].type = kottd_ref;
  store.objects[object_ref(11)].value = 7;
  store.objects[object_ref(11)].type = object_ref(10);
  types.put(10, types.type("EMP_T", 108, 0));

  int answer = -1;
  // Taken right before the call, so an unchanged count shows that the reserved OID alone decided
  // the answer.
  const int loads = store.loads;
  ASSERT_EQ(protect(ctx, [&] { answer = kottyref(ctx, types.predefined(KOTPRE_PTR)); }), 0);
  EXPECT_EQ(answer, 1) << "a reserved OID";
  EXPECT_EQ(store.loads, loads) << "answered without the store";
  ASSERT_EQ(protect(ctx, [&] { answer = kottyref(ctx, types.ref(10)); }), 0);
  EXPECT_EQ(answer, 1) << "an instance of KOTTD";
  ASSERT_EQ(protect(ctx, [&] { answer = kottyref(ctx, types.ref(11)); }), 0);
  EXPECT_EQ(answer, 0) << "an instance of another type";
  EXPECT_EQ(kottyref(ctx, nullptr), 0);
  // A primary-key REF never names a type.
  korfc* pkey = types.ref(10);
  // Byte 2 follows the two length bytes and holds flags. The same object answered 1 above, so this
  // bit alone turns the answer to 0; ref() builds a new record each time, so no other REF is
  // altered.
  pkey->korfcrfp[2] |= KORFP_PKEY;
  EXPECT_EQ(kottyref(ctx, pkey), 0);
}

// REF records start zeroed, so a KORFC_PART bit found here was set by kotspart, whose last
// argument says which record kind it is given.
TEST_F(Descriptors, PartsOfADescriptorAreMarked) {
  korfc* a1 = types.ref(1);
  korfc* a2 = types.ref(2);
  korfc* m1 = types.ref(3);
  korfc* extra = types.ref(4);
  kottb tb = {};
  tb.kottbkind = KOTTB_KIND;
  // refs() stores the element count just ahead of the first pointer, 2 here. kottbcnt is still 0
  // at the first call, yet both attributes get marked, so it does not give the array's length.
  tb.kottbatt = types.refs({a1, a2});
  tb.kottbmet = types.refs({m1});
  tb.kottbxrf = extra;
  kotspart(ctx, &tb, KOTSPART_TB);
  for (korfc* r : {a1, a2, m1}) EXPECT_EQ(r->korfcflg & KORFC_PART, KORFC_PART);
  EXPECT_EQ(extra->korfcflg & KORFC_PART, 0) << "the further REF only with count word 1";
  tb.kottbcnt = 1;
  kotspart(ctx, &tb, KOTSPART_TB);
  EXPECT_EQ(extra->korfcflg & KORFC_PART, KORFC_PART);

  korfc* p1 = types.ref(5);
  korfc* res = types.ref(6);
  kotmd md = {};
  md.kotmdpar = types.refs({p1});
  md.kotmdres = types.refs({res});
  // The result array is filled all the same, so the flag alone keeps res unmarked. This case has
  // to run before the one with the flag cleared, since a mark set there would still be on res.
  md.kotmdflg = KOTMD_F_NORESULT;
  kotspart(ctx, &md, KOTSPART_MD);
  EXPECT_EQ(p1->korfcflg & KORFC_PART, KORFC_PART);
  EXPECT_EQ(res->korfcflg & KORFC_PART, 0) << "a method without result";
  md.kotmdflg = 0;
  kotspart(ctx, &md, KOTSPART_MD);
  EXPECT_EQ(res->korfcflg & KORFC_PART, KORFC_PART);

  // Body 0 gives a REF record whose bytes are 0, 2, 0, 0, not a null pointer, so its flags can be
  // read.
  kottd td = types.type("T", 108, 0);
  kotspart(ctx, &td, KOTSPART_TD);
  EXPECT_EQ(td.kottdtb->korfcflg & KORFC_PART, 0) << "a null body REF";
  td.kottdtb = types.ref(7);
  kotspart(ctx, &td, KOTSPART_TD);
  EXPECT_EQ(td.kottdtb->korfcflg & KORFC_PART, KORFC_PART);
  // Other kinds mark nothing.
  korfc* other = types.ref(8);
  kotad ad = {};
  ad.kotadtyp = other;
  kotspart(ctx, &ad, 3);
  // The whole flag word is compared, so no other bit may be set either.
  EXPECT_EQ(other->korfcflg, 0);
}

}  // namespace
