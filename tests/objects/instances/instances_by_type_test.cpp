// Instances by type code over a started environment: every predefined
// type constructs, copies and destroys through the tables, the locator
// kinds, copies onto the source, the state flags of plain values, and
// freeing cached objects that are still pinned.
#include "objects/instances/instances_by_type.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/cache/cache_fixture.h"
#include "objects/cache/object_cache.h"
#include "objects/datatypes/collections/collection_pickling.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/datatypes/datatypes.h"
#include "objects/datatypes/varrays.h"
#include "objects/fake_data_manager.h"
#include "objects/instances/object_instances.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_records.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;
using objtest::Ref;

// A locator's big-endian length field: the bytes behind it.
uint32_t length_field(const void* loc) {
  // The high byte comes first, so the bytes 1 and 2 give 258. The field does not count its own two
  // bytes, which is why the tests compare it with the locator's size less 2.
  const auto* b = static_cast<const uint8_t*>(loc);
  return static_cast<uint32_t>(b[0] << 8 | b[1]);
}

class InstancesByType : public ObjectEnv {
 protected:
  // Makes an instance of session duration and returns koiocon's result. Errors are not caught
  // here, so a test that expects one wraps the call in protect. Types with attributes or elements
  // need their description in tds; the scalar codes pass none.
  void* make(uint16_t tc, const std::vector<uint8_t>* tds = nullptr, int32_t construct = 1) {
    void* place = nullptr;
    return koiocon(ctx, tc, 0, KOHD_SESSION, tds != nullptr ? tds->data() : nullptr, nullptr, nullptr, 0, &place,
                   "test", construct, nullptr, nullptr, nullptr);
  }
  // The TDS of a root cell generated in the environment's pickler context.
  std::vector<uint8_t> generate(uint32_t root) {
    // The pickler context belongs to the environment and is reset once the description is written
    // out. A test therefore finishes one description before it creates the first cell of the next,
    // as the tests with a collection attribute do by calling int_table first.
    kopectx* p = kopugp(ctx)->ctx_kopug;
    std::vector<uint8_t> out(koptsize(p, root));
    koptinit(p, out.data());
    koptreset(p);
    return out;
  }
  // The TDS of a nested table of 32-bit integers.
  std::vector<uint8_t> int_table() {
    kopectx* p = kopugp(ctx)->ctx_kopug;
    uint8_t st = 0;
    const uint32_t c = koptcollection(p, kopt32sint(p), KOLCTNTBL, 0, &st);
    koptcattr(p, c);
    return generate(c);
  }
};

// The tables hold a constructor, destructor and copier where the type
// manager's predefined index of each type code says.
TEST_F(InstancesByType, TablesFollowThePredefinedIndexes) {
  // No column says whether a destructor is there, because each listed code must have one. Codes 32
  // and 258 have nothing else, and only 110, 108 and 251 are expected to have a copier. The index
  // is asserted before the tables are read, since a wrong one would test some other type's
  // entries.
  const struct {
    uint16_t tc;
    uint16_t index;
    bool construct, copy;
  } rows[] = {
      {110, 4, true, true},   {12, 8, true, false},   {3, 22, true, false},  {95, 23, true, false},
      {32, 24, false, false}, {9, 25, true, false},   {96, 26, true, false}, {1, 27, true, false},
      {247, 29, true, false}, {248, 30, true, false}, {122, 32, true, false}, {108, 31, true, true},
      {112, 34, true, false}, {115, 36, true, false}, {114, 37, true, false}, {257, 39, true, false},
      {258, 40, false, false}, {251, 43, true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tc);
    ASSERT_EQ(kottc2oid(r.tc), r.index);
    EXPECT_EQ(koicsca[r.index] != nullptr, r.construct);
    EXPECT_NE(koidsca[r.index], nullptr);
    EXPECT_EQ(koicpca[r.index] != nullptr, r.copy);
  }
  // Index 0 belongs to none of the listed codes and must stay empty in all three tables.
  EXPECT_EQ(koicsca[0], nullptr);
  EXPECT_EQ(koidsca[0], nullptr);
  EXPECT_EQ(koicpca[0], nullptr);
}

TEST_F(InstancesByType, ScalarsStringsRawsRefsLocatorsAndVarraysConstructAndDestroy) {
  // These codes construct without a type description, so make gets the code alone. Objects and
  // collections need one and have tests of their own below, as does 115, whose constructor makes
  // nothing.
  const uint16_t codes[] = {12, 27, 28, 29, 21, 22, 4, 2, 7, 23, 25, 26, 3, 95, 9, 96, 1, 110, 112, 113, 114, 257};
  for (uint16_t tc : codes) {
    SCOPED_TRACE(tc);
    void* v = nullptr;
    ASSERT_EQ(protect(ctx, [&] { v = make(tc); }), 0);
    ASSERT_NE(v, nullptr);
    switch (tc) {
      case 110: {
        const auto* r = static_cast<const korfc*>(v);
        // A null REF is still a record with a buffer behind it; it is the buffer's content that
        // kolrnul reports as null.
        ASSERT_NE(r->korfcrfp, nullptr);
        EXPECT_EQ(kolrnul(r), 1) << "a null REF";
        break;
      }
      case 112:
      case 113:
        // Codes 112 and 113 give locators of the same size and the same state flags; the kind in
        // byte 4 is what tells them apart here.
        EXPECT_EQ(static_cast<uint8_t*>(v)[4], tc == 112 ? KOLL_F1_CLOB : KOLL_F1_BLOB);
        EXPECT_EQ(static_cast<uint8_t*>(v)[5], KOLL_F2_INIT | KOLL_F2_EMPTY);
        EXPECT_EQ(kollgsz(static_cast<uint8_t*>(v)), KOLL_LOB_SIZE) << "the whole locator, length field included";
        EXPECT_EQ(length_field(v), KOLL_LOB_SIZE - 2);
        break;
      case 114:
        EXPECT_EQ(static_cast<uint8_t*>(v)[4], KOLL_F1_BFILE);
        EXPECT_EQ(kollgsz(static_cast<uint8_t*>(v)), KOLL_FILE_SIZE);
        EXPECT_EQ(length_field(v), KOLL_FILE_SIZE - 2);
        break;
      case 257:
        EXPECT_EQ(kolasiz(ctx, v), 0u);
        break;
      default:
        break;
    }
    // The last argument 1 gives back the instance's own memory together with what it holds. With
    // 0, as in the object tests below, only the contents go and the memory stays with the caller.
    EXPECT_EQ(protect(ctx, [&] { EXPECT_EQ(koiodes(ctx, tc, nullptr, nullptr, nullptr, v, 1), 0); }), 0);
  }
}

// Collections of every collection type code are made, copied (where the
// table has a copier) and freed through the tables; a PTR's destructor
// frees the instance it leads to, and 258's frees plain memory.
TEST_F(InstancesByType, CollectionsPointersAndPlainMemoryThroughTheTables) {
  kopectx* p = kopugp(ctx)->ctx_kopug;
  const struct {
    uint16_t tc;
    kolctyp kind;
  } rows[] = {{247, KOLCTVARY}, {248, KOLCTNTBL}, {122, KOLCTNTBL}, {251, KOLCTNTBL}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tc);
    uint8_t st = 0;
    // The varray is limited to 10 elements; the nested tables pass 0 because they have no limit.
    const uint32_t c = koptcollection(p, kopt32sint(p), r.kind, r.kind == KOLCTVARY ? 10 : 0, &st);
    koptcattr(p, c);
    const std::vector<uint8_t> tds = generate(c);
    void* v = nullptr;
    ASSERT_EQ(protect(ctx, [&] { v = make(r.tc, &tds); }), 0);
    ASSERT_NE(v, nullptr);
    auto* coll = static_cast<kolcol*>(v);
    EXPECT_EQ(coll->collmd_kolcol.coltyp_kolcmd, r.kind);
    EXPECT_EQ(kolctsz(ctx, coll), 0);
    const int32_t one = 7;
    // One element goes in before the copy, so that a copier which only made an empty collection
    // would fail the size check.
    kolcapp(ctx, &one, nullptr, coll);
    // The branch follows the table itself. Of the four codes only 251 has a copier and takes the
    // first path; 247, 248 and 122 must raise KOI_E_NOOP and leave place null.
    if (koicpca[kottc2oid(r.tc)] != nullptr) {
      void* place = nullptr;
      ASSERT_EQ(protect(ctx, [&] { EXPECT_EQ(koiocop(ctx, r.tc, 0, KOHD_SESSION, tds.data(), nullptr, nullptr, v, &place), 0); }),
                0);
      ASSERT_NE(place, nullptr);
      EXPECT_NE(place, v);
      EXPECT_EQ(kolctsz(ctx, static_cast<kolcol*>(place)), 1);
      // The copy is destroyed first and the source after the branch, so neither may own the
      // other's elements.
      EXPECT_EQ(koiodes(ctx, r.tc, tds.data(), nullptr, nullptr, place, 1), 0);
    } else {
      void* place = nullptr;
      EXPECT_EQ(protect(ctx, [&] { koiocop(ctx, r.tc, 0, KOHD_SESSION, tds.data(), nullptr, nullptr, v, &place); }),
                KOI_E_NOOP);
      EXPECT_EQ(place, nullptr);
    }
    EXPECT_EQ(protect(ctx, [&] { EXPECT_EQ(koiodes(ctx, r.tc, tds.data(), nullptr, nullptr, v, 1), 0); }), 0);
  }
  // Type code 32 has no constructor; its destructor frees the instance a
  // PTR leads to.
  void* place = nullptr;
  EXPECT_EQ(protect(ctx, [&] {
              koiocon(ctx, 32, 0, KOHD_SESSION, nullptr, nullptr, nullptr, 0, &place, "test", 1, nullptr, nullptr,
                      nullptr);
            }),
            KOI_E_NOOP);
  // The error carries the type code that was asked for.
  EXPECT_EQ(objtest::last_argument(), 32u);
  // The destructor for code 32 is handed the target instance itself, here a value of type 2. That
  // call uses the target up, so nothing else in the test may destroy it.
  void* target = make(2);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(protect(ctx, [&] { EXPECT_EQ(koiodes(ctx, 32, nullptr, nullptr, nullptr, target, 1), 0); }), 0);
  // 258 has only a destructor, which frees heap memory.
  void* mem = kohalc(ctx, 16, KOHD_SESSION, 1, "test", nullptr, nullptr);
  // The block comes straight from kohalc and has no contents to destroy. This call is its one
  // release, so no kohfrm follows.
  EXPECT_EQ(protect(ctx, [&] { EXPECT_EQ(koiodes(ctx, 258, nullptr, nullptr, nullptr, mem, 1), 0); }), 0);
}

TEST_F(InstancesByType, UnsupportedLocatorKindIsRecordedAndNothingIsMade) {
  // A non-null start value, so the null below has to be make's answer.
  void* v = reinterpret_cast<void*>(1);
  // protect returns 0 because this error is put on the error stack and not raised. The caller
  // learns of it from the null instance and from kgegec, and the record has to be cleared with
  // kgeres afterwards.
  ASSERT_EQ(protect(ctx, [&] { v = make(115); }), 0);
  EXPECT_EQ(v, nullptr);
  ASSERT_EQ(kgegec(ctx, 1), KOI_E_LOBKIND);
  EXPECT_EQ(objtest::first_argument(ctx), 4u);
  kgeres(ctx);
}

TEST_F(InstancesByType, CopiesOfRefsAndOntoTheSource) {
  void* a = make(110);
  void* b = make(110);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const objtest::RefBytes ref = objtest::object_ref(7);
  auto* ra = static_cast<korfc*>(a);
  // Fills the source's own buffer directly, so the copy has more than a null REF to carry over.
  memcpy(ra->korfcrfp, ref.data(), ref.size());
  // With place already set, the copier fills the existing record b. The checks that follow ask for
  // equal REF bytes in a different buffer, since a shared buffer would be freed twice by the two
  // destroys at the end.
  void* place = b;
  ASSERT_EQ(koiocop(ctx, 110, 0, KOHD_SESSION, nullptr, nullptr, nullptr, a, &place), 0);
  const auto* rb = static_cast<korfc*>(place);
  ASSERT_NE(rb->korfcrfp, nullptr);
  EXPECT_NE(rb->korfcrfp, ra->korfcrfp);
  EXPECT_EQ(memcmp(rb->korfcrfp, ref.data(), ref.size()), 0);
  // Onto the source: nothing happens, whatever the type code.
  place = a;
  // Code 9 has no copier, yet this returns 0: source and target are found to be the same before
  // the copier is looked up. The same code with another target is refused just below.
  EXPECT_EQ(koiocop(ctx, 9, 0, KOHD_SESSION, nullptr, nullptr, nullptr, a, &place), 0);
  EXPECT_EQ(place, a);
  EXPECT_EQ(memcmp(ra->korfcrfp, ref.data(), ref.size()), 0);
  // A type code without a copier is 21602 with the code.
  place = b;
  EXPECT_EQ(protect(ctx, [&] { koiocop(ctx, 9, 0, KOHD_SESSION, nullptr, nullptr, nullptr, a, &place); }),
            KOI_E_NOOP);
  EXPECT_EQ(objtest::last_argument(), 9u);
  EXPECT_EQ(koiodes(ctx, 110, nullptr, nullptr, nullptr, a, 1), 0);
  // The refused copy left place pointing at b, so this destroys the second record.
  EXPECT_EQ(koiodes(ctx, 110, nullptr, nullptr, nullptr, place, 1), 0);
}

// An object with a string, a REF and a collection attribute: the
// constructor makes the REF and the collection, the copier gives the
// target values of its own, and the destructor frees them.
TEST_F(InstancesByType, ObjectsWithAttributesHeldByPointer) {
  kopectx* p = kopugp(ctx)->ctx_kopug;
  uint8_t st = 0;
  // This comes before the object's first cell because int_table resets the pickler context that
  // both descriptions are built in.
  const std::vector<uint8_t> ctds = int_table();
  const uint32_t o = koptcadt(p);
  koptadelt(p, o, koptvc2_sql(p, 10, 1, 0, &st));
  koptadelt(p, o, koptref(p));
  koptadelt(p, o, koptupt(p, KOPT_UPT_COLLECTION, ctds.data()));
  const std::vector<uint8_t> tds = generate(o);
  // Held as bytes because koplsize counts bytes; the cast below gives the typed view that kopeaof
  // and the copier and destructor calls take.
  std::vector<uint8_t> lds(koplsize(tds.data()));
  auto* layout = reinterpret_cast<koplds*>(lds.data());
  kopldsinit(tds.data(), kodpgof(ctx), layout);
  // Attributes are numbered from 1: the string is 1, the REF 2 and the collection 3. Each field
  // holds a pointer, which is copied out of the raw instance bytes with memcpy rather than read
  // through a cast.
  const auto ptr_at = [&](void* inst, uint32_t n) {
    void* v = nullptr;
    memcpy(&v, static_cast<uint8_t*>(inst) + kopeaof(layout, n), sizeof v);
    return v;
  };

  void* a = nullptr;
  ASSERT_EQ(protect(ctx, [&] { a = make(108, &tds); }), 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ptr_at(a, 1), nullptr) << "strings start empty";
  ASSERT_NE(ptr_at(a, 2), nullptr);
  auto* coll = static_cast<kolcol*>(ptr_at(a, 3));
  ASSERT_NE(coll, nullptr);
  // The 32-bit integer element of the description appears as type code 29 in the collection's
  // metadata.
  EXPECT_EQ(coll->collmd_kolcol.tc_kolcmd, 29);
  const int32_t v = 5;
  kolcapp(ctx, &v, nullptr, coll);
  // A string value is its length in 4 bytes, low byte first, followed by the characters. That
  // makes 4 + 2 = 6 bytes to compare after the copy.
  alignas(8) uint8_t text[8] = {2, 0, 0, 0, 'h', 'i', 0, 0};
  void* tp = text;
  memcpy(static_cast<uint8_t*>(a) + kopeaof(layout, 1), &tp, sizeof tp);

  void* b = nullptr;
  ASSERT_EQ(protect(ctx, [&] { b = make(108, &tds); }), 0);
  // The target was constructed beforehand and already has a REF and an empty collection of its
  // own. Because place is set, the copy goes into b and place must not move.
  void* place = b;
  ASSERT_EQ(protect(ctx, [&] { EXPECT_EQ(koiocop(ctx, 108, 0, KOHD_SESSION, tds.data(), nullptr, layout, a, &place), 0); }),
            0);
  EXPECT_EQ(place, b);
  ASSERT_NE(ptr_at(b, 1), nullptr);
  EXPECT_NE(ptr_at(b, 1), static_cast<void*>(text));
  EXPECT_EQ(memcmp(ptr_at(b, 1), text, 6), 0);
  auto* bcoll = static_cast<kolcol*>(ptr_at(b, 3));
  ASSERT_NE(bcoll, nullptr);
  EXPECT_NE(bcoll, coll);
  EXPECT_EQ(kolctsz(ctx, bcoll), 1);
  // The source's string is the test's: it leaves before the destructor.
  memset(static_cast<uint8_t*>(a) + kopeaof(layout, 1), 0, sizeof tp);
  // The 0 keeps the instance's memory, so the next check can still read attribute 3 and find it
  // cleared. The memory is then released separately with kohfrm, whereas b goes with its contents
  // in one call.
  EXPECT_EQ(protect(ctx, [&] { EXPECT_EQ(koiodes(ctx, 108, tds.data(), nullptr, layout, a, 0), 0); }), 0);
  EXPECT_EQ(ptr_at(a, 3), nullptr) << "kept memory is emptied";
  EXPECT_EQ(protect(ctx, [&] { EXPECT_EQ(koiodes(ctx, 108, tds.data(), nullptr, layout, b, 1), 0); }), 0);
  EXPECT_EQ(protect(ctx, [&] { kohfrm(ctx, a, "test", nullptr, nullptr); }), 0);
}

TEST_F(InstancesByType, PlainValuesHaveTheStateOfExistingUnlockedCleanObjects) {
  // Made directly through the constructor table and never cached, the value still has to answer
  // the state queries: it exists, and it is not locked, changed or marked deleted.
  void* v = make(2);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(koiogex(ctx, v), 1);
  EXPECT_EQ(koioglk(ctx, v), 0);
  EXPECT_EQ(koiogdr(ctx, v), 0);
  EXPECT_EQ(koiogld(ctx, v), 0);
  EXPECT_EQ(koiodes(ctx, 2, nullptr, nullptr, nullptr, v, 1), 0);
}

using CachedInstances = objtest::CacheTest;

// A cached object pinned twice: freeing it without force unpins it once
// and is refused; forced, it goes.
TEST_F(CachedInstances, FreeingAPinnedObjectUnpinsOnceThenRefuses) {
  put(1, 41);
  Ref r(1, con);
  void* a = pinned(r);
  // The second pin returns the same address and only raises the count, to 2. The test follows that
  // count from here: 2, then 1 after the first refused free, still 1 while the object is marked,
  // and gone with the last free.
  ASSERT_EQ(pinned(r), a);
  kocds* d = kocdsof(a);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->kocdspin, 2);
  EXPECT_EQ(koiogex(ctx, a), 1);
  // One pin is dropped before the refusal, so a failed free has still changed the object.
  EXPECT_EQ(protect(ctx, [&] { koiofre(ctx, a, "test", 0); }), KOI_E_NOFREE);
  EXPECT_EQ(d->kocdspin, 1);
  // Marked updated: refused without force before anything changes.
  d->kocdsflg |= KOCDS_UPD;
  EXPECT_EQ(koiogdr(ctx, a), 1);
  EXPECT_EQ(protect(ctx, [&] { koiofre(ctx, a, "test", 0); }), KOI_E_NOFREE);
  EXPECT_EQ(d->kocdspin, 1);
  d->kocdsflg &= ~static_cast<uint32_t>(KOCDS_UPD);
  // This drops the last pin and the object leaves the cache, so d must not be read any more; the
  // check asks for the descriptor again through the REF.
  EXPECT_EQ(protect(ctx, [&] { koiofre(ctx, a, "test", 0); }), 0);
  EXPECT_EQ(descriptor(r), nullptr) << "purged once no pin is left";
}

// A persistent object made under the caller's REF with a table REF: the
// cache holds it new and pinned; freeing it unforced is refused, deleting
// marks it deleted. A value of the same type is a plain instance.
TEST_F(CachedInstances, NewPersistentObjectsAreCachedUnderTheirRef) {
  Ref type(100, con);
  Ref table(200, con);
  Ref mine(50, con);
  void* inst = nullptr;
  ASSERT_EQ(protect(ctx, [&] {
              // No description is passed, only the type's REF and a size of 8 bytes. The table REF
              // together with a value flag of 0 makes this a persistent object, and mine is the
              // REF it is to be cached under.
              inst = koionew(ctx, con, nullptr, &type.rec, nullptr, nullptr, nullptr, nullptr, 8, &table.rec,
                             KOHD_SESSION, KOHD_TRANSACTION, "new", 0, &mine.rec, nullptr, 0);
            }),
            0);
  ASSERT_NE(inst, nullptr);
  kocds* d = kocdsof(inst);
  ASSERT_NE(d, nullptr);
  // Both flags are masked and compared together, so having only one of them is a failure.
  EXPECT_EQ(d->kocdsflg & (KOCDS_NEW | KOCDS_EXS), static_cast<uint32_t>(KOCDS_NEW | KOCDS_EXS));
  EXPECT_EQ(d->kocdspin, 1);
  korfc back = {};
  kocgor(ctx, inst, &back, 0);
  // The REFs are compared by content, not by address, because the record filled in by kocgor need
  // not point at the caller's buffer.
  EXPECT_EQ(korfpequ(back.korfcrfp, mine.buf), 1) << "under the caller's REF";
  EXPECT_EQ(koiogex(ctx, inst), 1);
  // A new object counts as changed although nothing was written to it, and that is what makes the
  // unforced free below fail.
  EXPECT_EQ(koiogdr(ctx, inst), 1);
  EXPECT_EQ(protect(ctx, [&] { koiofre(ctx, inst, "test", 0); }), KOI_E_NOFREE);
  EXPECT_EQ(d->kocdspin, 1) << "refused before the unpin";
  ASSERT_EQ(protect(ctx, [&] { koiopdl(ctx, inst); }), 0);
  // Deleting only marks the object. The descriptor is still there to be read until the forced
  // free.
  EXPECT_NE(d->kocdsflg & KOCDS_DEL, 0u);
  kocumd(ctx, inst);
  EXPECT_EQ(protect(ctx, [&] { koiofre(ctx, inst, "test", KOIOFRE_FORCE); }), 0);

  // With the value flag a type given by its descriptor makes a plain
  // instance.
  const std::vector<uint8_t> tds = objtest::int_type(ctx);
  void* v = nullptr;
  ASSERT_EQ(protect(ctx, [&] {
              // The table REF is passed here as well, but the value flag of 1 decides: the
              // instance gets no cache descriptor, and with no pin or mark to stand in the way an
              // unforced free is enough.
              v = koionew(ctx, con, nullptr, &type.rec, tds.data(), nullptr, nullptr, nullptr, 0, &table.rec,
                          KOHD_SESSION, KOHD_TRANSACTION, "value", 1, nullptr, nullptr, 0);
            }),
            0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(kocdsof(v), nullptr);
  EXPECT_EQ(koiogex(ctx, v), 1);
  EXPECT_EQ(protect(ctx, [&] { koiofre(ctx, v, "test", 0); }), 0);
  // No connection: internal error 19200.
  EXPECT_EQ(objtest::internal_code(ctx, [&] {
              koionew(ctx, KOH_NOCONNECTION, nullptr, &type.rec, nullptr, nullptr, nullptr, nullptr, 8, nullptr,
                      KOHD_SESSION, KOHD_TRANSACTION, "value", 1, nullptr, nullptr, 0);
            }),
            KOI_I_ARGS);
}

// Properties of a plain value and of a new persistent object; those a
// lifetime does not have, and unknown ones, are refused.
TEST_F(CachedInstances, PropertiesByLifetime) {
  // Reads one property that fits in 4 bytes and checks the reported length each time. The start
  // value makes a property that was never stored stand out.
  const auto prop = [&](void* inst, uint32_t p) {
    uint32_t v = 0xEEEE;
    uint32_t n = 0;
    koiogpr(ctx, inst, p, &v, &n);
    EXPECT_EQ(n, 4u);
    return v;
  };
  const std::vector<uint8_t> tds = objtest::int_type(ctx);
  void* value = koionew(ctx, con, nullptr, nullptr, tds.data(), nullptr, nullptr, nullptr, 0, nullptr, KOHD_SESSION,
                        KOHD_TRANSACTION, "value", 1, nullptr, nullptr, 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(prop(value, KOIOGPR_LIFETIME), static_cast<uint32_t>(KOIOGPR_VALUE));
  EXPECT_EQ(prop(value, KOIOGPR_ALLOCDUR), static_cast<uint32_t>(KOHD_SESSION));
  // The refusals for a value come in two kinds. Pin duration and mark status give KOI_E_VALUEPROP,
  // lock status and the names give KOI_E_LIFETIME, and the error's first argument names the
  // property.
  const struct {
    uint32_t p;
    int32_t err;
    const char* text;
  } refused[] = {{KOIOGPR_PINDUR, KOI_E_VALUEPROP, "PIN DURATION"},
                 {KOIOGPR_MARK, KOI_E_VALUEPROP, "MARK STATUS"},
                 {KOIOGPR_LOCK, KOI_E_LIFETIME, "LOCK STATUS"},
                 {KOIOGPR_SCHEMA, KOI_E_LIFETIME, "SCHEMA or TABLE NAME"},
                 {KOIOGPR_PKREF, KOI_E_LIFETIME, "SCHEMA or TABLE NAME"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.p);
    uint32_t v = 0;
    kgefr fr;
    int32_t err = 0;
    std::string text;
    // An error frame is opened by hand because the text argument must be read before kgeres clears
    // the error. slgset returns 0 on the direct way through and non-zero when an error jumps back.
    // If nothing is raised, err stays 0 and the comparison below fails.
    if (slgset(&fr.kgefrjbf) == 0) {
      kgefrpsh(ctx, &fr);
      koiogpr(ctx, value, r.p, &v, nullptr);
      kgefrpop(ctx, &fr);
    } else {
      err = kgegec(ctx, 1);
      const uint8_t* t = nullptr;
      int kind = 0;
      uintptr_t len = 0;
      // The argument comes as a pointer and a length, so the text is copied by length, and while
      // the error is still recorded.
      if (kgegep(ctx, 1, 1, &kind, &len, &t) == 1 && t != nullptr) text.assign(reinterpret_cast<const char*>(t), len);
      kgeres(ctx);
    }
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(text, r.text);
  }
  uint32_t v = 0;
  EXPECT_EQ(protect(ctx, [&] { koiogpr(ctx, value, 99, &v, nullptr); }), KOI_E_PROPERTY);
  EXPECT_EQ(objtest::last_argument(), 99u);

  Ref type(100, con);
  Ref table(200, con);
  Ref mine(60, con);
  void* obj = koionew(ctx, con, nullptr, &type.rec, nullptr, nullptr, nullptr, nullptr, 8, &table.rec, KOHD_SESSION,
                      KOHD_TRANSACTION, "new", 0, &mine.rec, nullptr, 0);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(prop(obj, KOIOGPR_LIFETIME), static_cast<uint32_t>(KOIOGPR_PERSISTENT));
  // koionew takes the allocation duration first and the pin duration second. The call above passes
  // session and transaction, and the two properties must give them back in those roles.
  EXPECT_EQ(prop(obj, KOIOGPR_PINDUR), static_cast<uint32_t>(KOHD_TRANSACTION));
  EXPECT_EQ(prop(obj, KOIOGPR_ALLOCDUR), static_cast<uint32_t>(KOHD_SESSION));
  EXPECT_EQ(prop(obj, KOIOGPR_LOCK), 1u);
  EXPECT_EQ(prop(obj, KOIOGPR_MARK), 1u) << "new";
  EXPECT_EQ(protect(ctx, [&] { koiogpr(ctx, obj, KOIOGPR_TABLE, &v, nullptr); }), objtest::kInternalError)
      << "the table's names wait for the data manager's look-up";
  kocumd(ctx, obj);
  koiofre(ctx, obj, "test", KOIOFRE_FORCE);
  koiofre(ctx, value, "test", 0);
}

TEST_F(CachedInstances, ArrayPinByNameRefusesLongNamesFirst) {
  put(5, 55);
  store.names["EMP"] = objtest::object_ref(5);
  const char* names[] = {"EMP", "NONE"};
  const uint32_t lens[] = {3, 4};
  // Both places start non-null, so the null expected for the unknown name has to be written by the
  // call. A name that is not found is no error; it only leaves its own place empty.
  void* out[2] = {&out, &out};
  ASSERT_EQ(protect(ctx, [&] {
              koioapm(ctx, con, 0, nullptr, nullptr, names, lens, nullptr, 2, KOC_PIN_DEFAULT, 10, 11, 0, out);
            }),
            0);
  ASSERT_NE(out[0], nullptr);
  EXPECT_EQ(value(out[0]), 55);
  EXPECT_EQ(out[1], nullptr);
  // The name of 31 characters stands second on purpose. The first name is valid, so an unchanged
  // look-up count shows that the lengths are checked before any name is sent.
  const std::string longname(31, 'X');
  const char* bad[] = {"EMP", longname.c_str()};
  const uint32_t badlens[] = {3, 31};
  const int loads = store.lookups;
  EXPECT_EQ(objtest::internal_code(ctx, [&] {
              koioapm(ctx, con, 0, nullptr, nullptr, bad, badlens, nullptr, 2, KOC_PIN_DEFAULT, 10, 11, 0, out);
            }),
            KOI_I_ARGS);
  EXPECT_EQ(store.lookups, loads) << "nothing was looked up";
  // An error of the look-up passes on, the names given back.
  store.fail_with = KOD_E_SERVER;
  EXPECT_EQ(protect(ctx, [&] {
              koioapm(ctx, con, 0, nullptr, nullptr, names, lens, nullptr, 2, KOC_PIN_DEFAULT, 10, 11, 0, out);
            }),
            KOD_E_SERVER);
}

TEST_F(InstancesByType, PredefinedTypeInstancesGetTheirRefsAndArrays) {
  uint8_t body[KORFP_BUFFER] = {};
  kotoini(nullptr, body, KOIO_TYPE_TAD);
  korfc tref = {};
  tref.korfcrfp = body;
  tref.korfccon = 3;
  kotad ad = {};
  // The type is recognised from the REF in tref, and the connection number 3 in that record has to
  // reappear in each new REF record. ad starts zeroed, so a non-null field was set by this call.
  koioini(ctx, &tref, KOHD_SESSION, &ad);
  for (korfc* r : {ad.kotadtyp, ad.kotadprf, ad.kotadxrf}) {
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(kolrnul(r), 1);
    EXPECT_EQ(r->korfccon, 3);
  }
  kotmd md = {};
  // tref still points at body, so rewriting the buffer turns the same record into a REF to the
  // other type.
  kotoini(nullptr, body, KOIO_TYPE_TMD);
  koioini(ctx, &tref, KOHD_SESSION, &md);
  ASSERT_NE(md.kotmdpar, nullptr);
  EXPECT_EQ(kolasiz(ctx, md.kotmdpar), 0u);
  EXPECT_EQ(kolasiz(ctx, md.kotmdres), 0u);
  // A type that is none of these is left alone.
  kotoini(nullptr, body, 4);
  // The instance has the shape used for the first type on purpose: if the unrelated type were
  // treated like it, kotadtyp would be filled.
  kotad other = {};
  koioini(ctx, &tref, KOHD_SESSION, &other);
  EXPECT_EQ(other.kotadtyp, nullptr);
}

// In system mode a new object of a predefined type is left unconstructed
// by the cache and gets its REF records here; outside it, or with the
// no-construct flag, those fields stay empty.
TEST_F(CachedInstances, PredefinedTypesGetTheirRefsInSystemMode) {
  uint8_t tbody[KORFP_BUFFER] = {};
  kotoini(nullptr, tbody, KOIO_TYPE_TAD);
  korfc tref = {};
  tref.korfccon = con;
  tref.korfcrfp = tbody;
  Ref table(200, con);
  vtuenv* env = kogenv(ctx);
  ASSERT_NE(env, nullptr);
  // The REF records are made only when system mode is on and the no-construct flag is absent, so
  // just the first row expects them.
  const struct {
    bool system;
    uint32_t flags;
    bool filled;
  } cases[] = {{true, 0, true}, {true, KOIONEW_NOCONSTRUCT, false}, {false, 0, false}};
  // Each round takes a REF of its own, 70, 71 and 72, so no round meets an object cached by an
  // earlier one.
  uint32_t n = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    SCOPED_TRACE(c.flags);
    Ref mine(n++, con);
    // The flag lives in the environment and outlasts a round, so each round sets or clears it, and
    // it is cleared once more after the loop.
    if (c.system) {
      env->gblflag_vtuenv |= VTUENV_SYSTEM;
    } else {
      env->gblflag_vtuenv &= ~static_cast<uint32_t>(VTUENV_SYSTEM);
    }
    void* inst = nullptr;
    ASSERT_EQ(protect(ctx, [&] {
                // Without a description the size must be given, and it has to cover all of kotad
                // because the REF fields are read from the instance below.
                inst = koionew(ctx, con, nullptr, &tref, nullptr, nullptr, nullptr, nullptr, sizeof(kotad),
                               &table.rec, KOHD_SESSION, KOHD_TRANSACTION, "new", 0, &mine.rec, nullptr, c.flags);
              }),
              0);
    ASSERT_NE(inst, nullptr);
    ASSERT_NE(kocdsof(inst), nullptr) << "a cached object";
    const auto* ad = static_cast<const kotad*>(inst);
    for (const korfc* r : {ad->kotadtyp, ad->kotadprf, ad->kotadxrf}) {
      if (!c.filled) {
        EXPECT_EQ(r, nullptr);
        continue;
      }
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(kolrnul(r), 1);
      EXPECT_EQ(r->korfccon, con);
    }
    kocumd(ctx, inst);
    EXPECT_EQ(protect(ctx, [&] { koiofre(ctx, inst, "test", KOIOFRE_FORCE); }), 0);
  }
  env->gblflag_vtuenv &= ~static_cast<uint32_t>(VTUENV_SYSTEM);
}

}  // namespace

namespace {

// Adds the descriptions and the layout of the walked object to the base fixture. attr works from
// lds, so a test has to fill it with kopldsinit before asking for an address.
class AttributeIterator : public InstancesByType {
 protected:
  void* attr(void* inst, uint32_t n) { return static_cast<uint8_t*>(inst) + kopeaof(layout(), n); }
  const koplds* layout() { return reinterpret_cast<const koplds*>(lds.data()); }
  std::vector<uint8_t> tds, ntds, lds;
};

// An object of a string, a REF, an embedded object of two integers, a
// collection, a BLOB, a raw and an integer: the iterator visits the seven
// leaves and the embedded object's integers in order, counts the null
// positions around the embedded object, assigns each by its kind and
// reports its end.
TEST_F(AttributeIterator, WalksAndAssignsEveryKindOfAttribute) {
  kopectx* p = kopugp(ctx)->ctx_kopug;
  uint8_t st = 0;
  // Generated before the first cell of the object, since int_table resets the shared pickler
  // context.
  const std::vector<uint8_t> ctds = int_table();
  const uint32_t inner = koptcadt(p);
  koptadelt(p, inner, kopt32sint(p));
  koptadelt(p, inner, kopt32sint(p));
  const uint32_t o = koptcadt(p);
  koptadelt(p, o, koptvc2_sql(p, 10, 1, 0, &st));
  koptadelt(p, o, koptref(p));
  koptadelt(p, o, inner);
  koptadelt(p, o, koptupt(p, KOPT_UPT_COLLECTION, ctds.data()));
  koptadelt(p, o, koptblob(p));
  koptadelt(p, o, koptraw(p, 8, &st));
  koptadelt(p, o, kopt32sint(p));
  tds = generate(o);
  ASSERT_FALSE(tds.empty());
  const uint32_t no = koptcadt(p);
  // One 16-bit indicator for the object itself, one for each of its seven attributes and two for
  // the embedded object's integers: 1 + 7 + 2 = 10, the same length as nulls.
  for (int i = 0; i < 10; ++i) koptadelt(p, no, kopt16sint(p));
  ntds = generate(no);
  lds.resize(koplsize(tds.data()));
  kopldsinit(tds.data(), kodpgof(ctx), reinterpret_cast<koplds*>(lds.data()));
  std::vector<uint8_t> inst(kopesiz(layout()), 0);
  int16_t nulls[10] = {};

  koioit it;
  int32_t err = -1;
  ASSERT_EQ(koioiin(ctx, 0, &err, 0, KOHD_SESSION, tds.data(), ntds.data(), nullptr, layout(), nullptr, inst.data(),
                    nulls, &it),
            0);
  EXPECT_EQ(err, 0);
  // npos counts null positions from 1. Position 1 is the object's and 4 the embedded object's;
  // neither is visited, so the walk goes 2, 3, 5, 6 and on to 10.
  const struct {
    uint32_t kind, tc, prec, npos;
  } want[] = {{KOPM_OTS_SQL_VARCHAR2, 0, 10, 2}, {KOPM_OTS_REF, 0, 0, 3},
              {KOPM_OTS_SINT32, 0, 0, 5},        {KOPM_OTS_SINT32, 0, 0, 6},
              {KOPM_OTS_UPT, KOPT_UPT_COLLECTION, 0, 7}, {KOPM_OTS_BLOB, 0, 0, 8},
              {KOPM_OTS_RAW, 0, 8, 9},           {KOPM_OTS_SINT32, 0, 0, 10}};
  // The values each attribute is given.
  kolvstr* text = nullptr;
  kolvats(ctx, "hello", 5, KOHD_SESSION, &text);
  const objtest::RefBytes rb = objtest::object_ref(9);
  uint8_t rbuf[KORFP_BUFFER] = {};
  memcpy(rbuf, rb.data(), rb.size());
  korfc ref = {};
  ref.korfcrfp = rbuf;
  void* blob = nullptr;
  ASSERT_NE(koiocon(ctx, 113, 0, KOHD_SESSION, nullptr, nullptr, nullptr, 0, &blob, "test", 1, nullptr, nullptr,
                    nullptr),
            nullptr);
  void* file = nullptr;
  // A file locator, made only to be refused when it is assigned to the BLOB attribute.
  ASSERT_NE(koiocon(ctx, 114, 0, KOHD_SESSION, nullptr, nullptr, nullptr, 0, &file, "test", 1, nullptr, nullptr,
                    nullptr),
            nullptr);
  void* src = nullptr;
  kolctx k = {};
  k.gp_kolctx = ctx;
  k.duration_kolctx = KOHD_SESSION;
  ASSERT_EQ(kolcpcon(&k, ctds.data(), &src), 0);
  const int32_t three = 3;
  kolcapp(ctx, &three, nullptr, static_cast<kolcol*>(src));
  kolcapp(ctx, &three, nullptr, static_cast<kolcol*>(src));
  const uint8_t bytes[3] = {1, 2, 3};
  const int32_t numbers[3] = {11, 12, 13};

  for (uint32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    void* value = nullptr;
    int16_t* ind = nullptr;
    // tc and prec start at 99 because 0 is the right answer for most rows and would hide a field
    // that was not written.
    uint32_t kind = 0, tc = 99, prec = 99, word = 0;
    ASSERT_EQ(koioigt(&it, &err, &value, &ind, &kind, &tc, &prec, &word), 0);
    EXPECT_EQ(kind, want[i].kind);
    EXPECT_EQ(tc, want[i].tc);
    EXPECT_EQ(prec, want[i].prec);
    EXPECT_EQ(word, want[i].npos);
    // Positions are counted from 1 and the array from 0, hence the subtraction.
    EXPECT_EQ(ind, &nulls[want[i].npos - 1]);
    // Layout numbers count leaves only, unlike null positions. The embedded object's first
    // integer, at i = 2, is leaf 3 but null position 5.
    const uint32_t pos = i + 1;
    EXPECT_EQ(value, attr(inst.data(), pos));
    int32_t rc = -1;
    ASSERT_EQ(protect(ctx, [&] {
                switch (kind) {
                  case KOPM_OTS_SQL_VARCHAR2:
                    rc = koioist(&it, &err, 0, text);
                    break;
                  case KOPM_OTS_REF:
                    rc = koioist(&it, &err, 0, &ref);
                    break;
                  case KOPM_OTS_UPT:
                    rc = koioist(&it, &err, 0, src);
                    break;
                  case KOPM_OTS_BLOB:
                    // The refusal comes back both as the result and in err, and it does not move
                    // the iterator, so the right locator can be assigned straight afterwards.
                    EXPECT_EQ(koioist(&it, &err, 0, file), KOI_E_NOTLOB);
                    EXPECT_EQ(err, KOI_E_NOTLOB);
                    rc = koioist(&it, &err, 0, blob);
                    break;
                  case KOPM_OTS_RAW:
                    rc = koioist(&it, &err, 3, bytes);
                    break;
                  default:
                    // The three integers are met at i = 2, 3 and 7 and receive 11, 12 and 13.
                    rc = koioist(&it, &err, 4, &numbers[i == 2 ? 0 : i == 3 ? 1 : 2]);
                    break;
                }
              }),
              0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, 0);
    const int32_t step = koioinx(&it, &err);
    // The first seven steps return 0; the one after the last leaf reports the end.
    EXPECT_EQ(step, i < 7 ? 0 : static_cast<int32_t>(KOI_I_ITEREND));
  }
  // At the end every place is cleared.
  void* value = &it;
  int16_t* ind = nulls;
  uint32_t kind = 1, tc = 1, prec = 1, word = 1;
  EXPECT_EQ(koioigt(&it, &err, &value, &ind, &kind, &tc, &prec, &word), KOI_I_ITEREND);
  EXPECT_EQ(err, KOI_I_ITEREND);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(ind, nullptr);
  EXPECT_EQ(kind + tc + prec + word, 0u);
  // Past the end there is no current attribute, so an assignment is refused in the same way as a
  // read.
  EXPECT_EQ(koioist(&it, &err, 4, numbers), KOI_I_ITEREND);

  // What the object now holds.
  const auto ptr = [&](uint32_t n) {
    void* v = nullptr;
    memcpy(&v, attr(inst.data(), n), sizeof v);
    return v;
  };
  const auto* s = static_cast<const kolvstr*>(ptr(1));
  ASSERT_NE(s, nullptr);
  // The object must have a string of its own, because both it and text are destroyed below.
  EXPECT_NE(s, text) << "a copy of the string";
  const auto* r = static_cast<const korfc*>(ptr(2));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(korfpequ(r->korfcrfp, rbuf), 1);
  int32_t n3 = 0, n4 = 0, n8 = 0;
  memcpy(&n3, attr(inst.data(), 3), 4);
  memcpy(&n4, attr(inst.data(), 4), 4);
  memcpy(&n8, attr(inst.data(), 8), 4);
  EXPECT_EQ(n3, 11);
  EXPECT_EQ(n4, 12);
  EXPECT_EQ(n8, 13);
  auto* coll = static_cast<kolcol*>(ptr(5));
  ASSERT_NE(coll, nullptr);
  EXPECT_NE(coll, src);
  // The source collection was given two elements, and the object's own copy must have both.
  EXPECT_EQ(kolctsz(ctx, coll), 2);
  ASSERT_NE(ptr(6), nullptr);
  EXPECT_NE(ptr(6), blob);
  EXPECT_EQ(static_cast<uint8_t*>(ptr(6))[4], KOLL_F1_BLOB);
  ASSERT_NE(ptr(7), nullptr);

  // The object's destructor frees what the iterator put in, without
  // freeing the instance (the test's memory).
  EXPECT_EQ(protect(ctx, [&] {
              // The last argument has to be 0: inst is a vector, so only what the attributes point
              // to may be freed.
              EXPECT_EQ(koiodes(ctx, 108, tds.data(), nullptr, lds.data(), inst.data(), 0), 0);
            }),
            0);
  // The source values were copied by the iterator and still belong to the test, so each is
  // destroyed here under its own type code.
  EXPECT_EQ(koiodes(ctx, 113, nullptr, nullptr, nullptr, blob, 1), 0);
  EXPECT_EQ(koiodes(ctx, 114, nullptr, nullptr, nullptr, file, 1), 0);
  EXPECT_EQ(koiodes(ctx, 251, ctds.data(), nullptr, nullptr, src, 1), 0);
  EXPECT_EQ(koiodes(ctx, 9, nullptr, nullptr, nullptr, text, 1), 0);
}

// A collection type's description is no object to walk; a missing
// iterator or description is refused; an object without attributes is at
// its end at once.
TEST_F(AttributeIterator, RefusesNonObjectsAndEndsAtOnceOnEmptyObjects) {
  kopectx* p = kopugp(ctx)->ctx_kopug;
  const std::vector<uint8_t> ctds = int_table();
  uint8_t inst[16] = {};
  koioit it;
  int32_t err = 0;
  EXPECT_EQ(koioiin(ctx, 0, &err, 0, KOHD_SESSION, ctds.data(), nullptr, nullptr, nullptr, nullptr, inst, nullptr, &it),
            KOI_I_NOTOBJECT);
  EXPECT_EQ(err, KOI_I_NOTOBJECT);
  EXPECT_EQ(koioiin(ctx, 0, &err, 0, KOHD_SESSION, nullptr, nullptr, nullptr, nullptr, nullptr, inst, nullptr, &it),
            KOI_I_ARGS);
  EXPECT_EQ(koioinx(nullptr, &err), KOI_I_ARGS);
  const std::vector<uint8_t> empty = generate(koptcadt(p));
  ASSERT_FALSE(empty.empty());
  // Starting on an object without attributes succeeds; the end shows only at the first read or
  // step.
  ASSERT_EQ(koioiin(ctx, 0, &err, 0, KOHD_SESSION, empty.data(), nullptr, nullptr, nullptr, nullptr, inst, nullptr, &it),
            0);
  void* value = inst;
  // The places for everything but the value may be null when the caller does not want them.
  EXPECT_EQ(koioigt(&it, &err, &value, nullptr, nullptr, nullptr, nullptr, nullptr), KOI_I_ITEREND);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(koioinx(&it, &err), KOI_I_ITEREND);
}

}  // namespace

namespace {

// What the data manager was asked while new REFs were made.
struct NewRefCalls {
  std::vector<bool> with_table;        // kodinwp: was a table object passed
  std::vector<objtest::RefBytes> ini;  // kodiini: the table REFs
  int32_t fail_with = 0;               // kodinwp raises this when set
};
// The data manager's entries are plain functions with no room for a test object, so they reach the
// current test's record through this pointer. SetUp has to set it before a REF is made.
NewRefCalls* new_ref_calls = nullptr;
void nwp_record(kodcx* cx, void*, void*, void* table, const korfp*, korfp* ref, uint8_t) {
  // The call is recorded before a failure is raised, so the failing case can still check that the
  // entry was reached.
  new_ref_calls->with_table.push_back(table != nullptr);
  if (new_ref_calls->fail_with != 0) kgesec0(cx->kodcxctx, cx->kodcxctx->kgefac, new_ref_calls->fail_with);
  const objtest::RefBytes r = objtest::object_ref(90);
  memcpy(ref, r.data(), r.size());
}
void ini_record(kodcx*, void*, void*, korfp*, const korfc* table) {
  // The bytes are copied, as the table's REF belongs to the caller and may be gone when the test
  // looks at it.
  new_ref_calls->ini.push_back(objtest::bytes_of(table->korfcrfp, korfplen(table->korfcrfp)));
}
kodmsu_row with_new_refs() {
  // Starts from the fake data manager's row and replaces just the two entries for new REFs, so the
  // rest goes on behaving as in the other cache tests.
  kodmsu_row row = objtest::fake_row;
  row.koudnwp = nwp_record;
  row.koudini = ini_record;
  return row;
}
const kodmsu_row new_ref_table[2] = {with_new_refs(), {}};

class NewObjectRefs : public objtest::CacheTest {
 protected:
  void SetUp() override {
    // Calls ObjectEnv's set-up directly and leaves out the one of CacheTest, because the
    // connection has to be made with this fixture's own table. The steps CacheTest's members rely
    // on are done here, with kodopgi installing the table before kodmcon connects.
    ObjectEnv::SetUp();
    kohugp(ctx)->kohugcbk.kohcbdes = objtest::destroy_instance;
    tds = objtest::int_type(ctx);
    store.tds = tds.data();
    new_ref_calls = &calls;
    kodopgi(ctx, new_ref_table);
    ASSERT_EQ(protect(ctx, [&] { kodmcon(ctx, &store, "FAKE", 5, &con); }), 0);
  }
  NewRefCalls calls;
};

// Without a REF of the caller's, the data manager makes one for the table:
// passing the pinned table object, or in system mode passing none and
// completing the REF from the table REF record.
TEST_F(NewObjectRefs, TheTableIsPinnedOutsideSystemModeOnly) {
  // The table object must be in the store, since the first round pins it.
  put(200, 1);
  Ref type(100, con);
  Ref table(200, con);
  vtuenv* env = kogenv(ctx);
  // The round without system mode runs first, relying on the flag being clear at the start; the
  // second sets it, and it is cleared after the loop.
  for (const bool system : {false, true}) {
    SCOPED_TRACE(system);
    calls = {};
    if (system) env->gblflag_vtuenv |= VTUENV_SYSTEM;
    void* inst = nullptr;
    ASSERT_EQ(protect(ctx, [&] {
                inst = koionew(ctx, con, nullptr, &type.rec, nullptr, nullptr, nullptr, nullptr, 8, &table.rec,
                               KOHD_SESSION, KOHD_TRANSACTION, "new", 0, nullptr, nullptr, 0);
              }),
              0);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(calls.with_table.size(), 1u);
    EXPECT_EQ(calls.with_table[0], !system);
    if (system) {
      ASSERT_EQ(calls.ini.size(), 1u);
      EXPECT_EQ(calls.ini[0], objtest::object_ref(200));
    } else {
      EXPECT_TRUE(calls.ini.empty());
      kocds* t = descriptor(table);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->kocdspin, 0) << "the table is unpinned after the call";
    }
    korfc back = {};
    kocgor(ctx, inst, &back, 0);
    const objtest::RefBytes made = objtest::object_ref(90);
    EXPECT_EQ(korfpequ(back.korfcrfp, made.data()), 1) << "under the REF the data manager made";
    kocumd(ctx, inst);
    // Both rounds are given the same REF, number 90, so the object has to leave the cache before
    // the next round makes its own.
    EXPECT_EQ(protect(ctx, [&] { koiofre(ctx, inst, "test", KOIOFRE_FORCE); }), 0);
  }
  env->gblflag_vtuenv &= ~static_cast<uint32_t>(VTUENV_SYSTEM);

  // A failure to make the REF leaves the table unpinned and nothing new
  // in the cache.
  calls = {};
  calls.fail_with = KOD_E_SERVER;
  EXPECT_EQ(protect(ctx, [&] {
              koionew(ctx, con, nullptr, &type.rec, nullptr, nullptr, nullptr, nullptr, 8, &table.rec, KOHD_SESSION,
                      KOHD_TRANSACTION, "new", 0, nullptr, nullptr, 0);
            }),
            KOD_E_SERVER);
  // One recorded call shows that the error came from making the REF, after the table had been
  // pinned, so the count of 0 below means the pin was undone on the way out.
  ASSERT_EQ(calls.with_table.size(), 1u);
  kocds* t = descriptor(table);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kocdspin, 0);
}

}  // namespace
