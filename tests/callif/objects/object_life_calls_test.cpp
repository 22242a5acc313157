// The object calls that make, free, move and read objects, on types defined
// in the session and on objects of the objects' fake data manager: new
// instances of object and collection types, frees, marks by REF, locks,
// flushes and refreshes, the REF and property questions, copies, pins by
// table name and by REF arrays, and a collection's element type.
#include <stdint.h>
#include <string.h>

#include <string>

#include "callif/objects/cached_objects_fixture.h"
#include "morvex/cache_calls.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/object_instances.h"
#include "objects/nulls/null_structures.h"

namespace callif {
namespace {

class ObjectLifeCalls : public CachedObjects {
 protected:
  // The session's types, completed together: PAIR_T of two number
  // attributes, NUMS a varray of 10 numbers, PAIRS a varray of 5 PAIR_T.
  void define_types() {
    pair = create("PAIR_T");
    attribute(pair, "A");
    attribute(pair, "B");
    nums = collection("NUMS", KOTTC_VARRAY, 10);
    pairs = create("PAIRS");
    ASSERT_EQ(protect(ctx,
                      [&] {
                        kotsab(ctx, pair, &ts);
                        kotspa(ctx, pairs, 1, KOTTC_VARRAY, 5, &ts);
                        kotadom(ctx, pairs, &ts);
                      }),
              0);
    ASSERT_EQ(protect(ctx, [&] { kotend(ctx, con, 1, nullptr); }), 0);
  }
  JQVType* pair = nullptr;
  JQVType* nums = nullptr;
  JQVType* pairs = nullptr;
  // The error handle's text.
  std::string text() {
    std::string t;
    e.error(&t);
    return t;
  }
};

TEST_F(ObjectLifeCalls, NewMakesValuesOfObjectAndCollectionTypes) {
  define_types();
  void* value = nullptr;
  ASSERT_EQ(JQVObjectNew(e.env, e.err, svc, KOTTC_OBJECT, pair, nullptr, JQV_DURATION_SESSION, 1, &value), 0)
      << text();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(kohmtof(value)->kohmttyp & 0xFF, KOTTC_OBJECT);
  // Its null structure is set up: the object itself not null, each
  // attribute null.
  void* nulls = nullptr;
  ASSERT_EQ(JQVObjectGetInd(e.env, e.err, value, &nulls), 0) << text();
  ASSERT_NE(nulls, nullptr);
  const auto* ind = static_cast<const int16_t*>(nulls);
  EXPECT_EQ(ind[0], 0);
  EXPECT_EQ(ind[1], -1);
  EXPECT_EQ(ind[2], -1);
  uint32_t lifetime = 0;
  uint32_t size = sizeof lifetime;
  ASSERT_EQ(JQVObjectGetProperty(e.env, e.err, value, 1, &lifetime, &size), 0) << text();
  EXPECT_EQ(lifetime, JQV_OBJECT_VALUE);
  EXPECT_EQ(JQVObjectFree(e.env, e.err, value, 0), 0) << text();

  // Code 122 with a varray's type makes a varray of that type.
  void* coll = nullptr;
  ASSERT_EQ(JQVObjectNew(e.env, e.err, svc, KOTTC_NAMEDCOLL, nums, nullptr, JQV_DURATION_SESSION, 1, &coll), 0)
      << text();
  ASSERT_NE(coll, nullptr);
  EXPECT_EQ(JQVCollMax(e.env, static_cast<JQVColl*>(coll)), 10);
  int32_t count = -1;
  EXPECT_EQ(JQVCollSize(e.env, e.err, static_cast<JQVColl*>(coll), &count), 0) << text();
  EXPECT_EQ(count, 0);
  EXPECT_EQ(JQVObjectFree(e.env, e.err, coll, 0), 0) << text();
  EXPECT_EQ(e.error(), -77) << "nothing recorded";
}

// An object in a table is typed by its type's REF: the instance layer pins
// the type through the cache for its layout and null description.
TEST_F(ObjectLifeCalls, NewOfAnObjectInATableIsTypedByItsTypesRef) {
  define_types();
  void* table = pinned(9, 0);
  ASSERT_NE(table, nullptr);
  void* object = nullptr;
  ASSERT_EQ(JQVObjectNew(e.env, e.err, svc, KOTTC_OBJECT, pair, table, JQV_DURATION_SESSION, 0, &object), 0)
      << text();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(kohmtof(object)->kohmttyp & 0xFF, KOTTC_OBJECT);
  korfc pair_ref = {};
  korfc type = {};
  ASSERT_EQ(JQVObjectGetObjectRef(e.env, e.err, pair, &pair_ref), 0) << text();
  ASSERT_EQ(JQVObjectGetTypeRef(e.env, e.err, object, &type), 0) << text();
  EXPECT_EQ(JQVRefIsEqual(e.env, &type, &pair_ref), 1);
  const korfp* tref = nullptr;
  ASSERT_EQ(protect(ctx, [&] { EXPECT_EQ(kohgty(ctx, object, &tref, nullptr, nullptr), KOHGTY_BYREF); }), 0);
  uint32_t lifetime = 0;
  uint32_t size = sizeof lifetime;
  ASSERT_EQ(JQVObjectGetProperty(e.env, e.err, object, 1, &lifetime, &size), 0) << text();
  EXPECT_EQ(lifetime, JQV_OBJECT_PERSISTENT);
  // Its null structure comes from the type's null description: the object
  // not null, each attribute null.
  void* nulls = nullptr;
  ASSERT_EQ(JQVObjectGetInd(e.env, e.err, object, &nulls), 0) << text();
  ASSERT_NE(nulls, nullptr);
  const auto* ind = static_cast<const int16_t*>(nulls);
  EXPECT_EQ(ind[0], 0);
  EXPECT_EQ(ind[1], -1);
  EXPECT_EQ(ind[2], -1);
  EXPECT_EQ(dirty(table), 0);
  EXPECT_EQ(e.error(), -77) << "nothing recorded";
}

// An instance known by its type's REF pins the type whenever it needs the
// type's segments (to be made without a size, for its null structure on
// demand, to be freed) and unpins it again; a copy takes the segments of a
// pinned type descriptor given to it.
TEST_F(ObjectLifeCalls, InstancesKnownByTypeRefReadTheTypeThroughTheCache) {
  define_types();
  korfc tref = {};
  ASSERT_EQ(protect(ctx, [&] { kocgor(ctx, pair, &tref, 0); }), 0);
  const uint16_t pins = kocdsof(pair)->kocdspin;
  void* from = nullptr;
  void* from_nulls = nullptr;
  void* to = nullptr;
  void* to_nulls = nullptr;
  ASSERT_EQ(protect(ctx,
                    [&] {
                      from = kohaii(ctx, KOTTC_OBJECT, con, tref.korfcrfp, nullptr, nullptr, nullptr, nullptr, 0,
                                    KOHD_SESSION, "from", 0, &from_nulls, nullptr, nullptr, nullptr);
                      to = kohaii(ctx, KOTTC_OBJECT, con, tref.korfcrfp, nullptr, nullptr, nullptr, nullptr, 0,
                                  KOHD_SESSION, "to", 0, &to_nulls, nullptr, nullptr, nullptr);
                    }),
            0);
  ASSERT_NE(from_nulls, nullptr) << "the type's null description gives the null structure";
  EXPECT_EQ(kocdsof(pair)->kocdspin, pins) << "unpinned after making";
  // Three indicators: the object and its two attributes.
  const int16_t set[3] = {0, 0, -1};
  memcpy(from_nulls, set, sizeof set);
  const int16_t unset[3] = {-1, -1, -1};
  memcpy(to_nulls, unset, sizeof unset);
  ASSERT_EQ(protect(ctx,
                    [&] {
                      kohcpi(ctx, KOTTC_OBJECT, con, from, from_nulls, to, to_nulls, nullptr, pair, nullptr, nullptr,
                             nullptr, nullptr, 0, KOHD_SESSION);
                    }),
            0);
  EXPECT_EQ(memcmp(to_nulls, set, sizeof set), 0) << "the copy follows the source's null structure";
  // A copy given something that is no cached type descriptor is refused.
  void* plain = nullptr;
  ASSERT_EQ(protect(ctx, [&] { plain = kohalm(ctx, 16, KOHD_SESSION, "not cached", nullptr, nullptr); }), 0);
  EXPECT_EQ(protect(ctx,
                    [&] {
                      kohcpi(ctx, KOTTC_OBJECT, con, from, from_nulls, to, to_nulls, nullptr, plain, nullptr, nullptr,
                             nullptr, nullptr, 0, KOHD_SESSION);
                    }),
            21710);
  EXPECT_EQ(protect(ctx, [&] { kohfrm(ctx, plain, "not cached", nullptr, nullptr); }), 0);
  // The null structure on demand, from the type's null description.
  kohdns(ctx, to);
  void* again = nullptr;
  ASSERT_EQ(protect(ctx, [&] { again = kohans(ctx, to); }), 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, to_nulls);
  EXPECT_EQ(memcmp(again, "\0\0\0\0\0\0", 6), 0) << "zeroed";
  EXPECT_EQ(kocdsof(pair)->kocdspin, pins);
  // Freeing takes the instance apart with the type's segments.
  int32_t rc = -1;
  ASSERT_EQ(protect(ctx, [&] { rc = kohfri(ctx, from, 0, "from", nullptr, nullptr); }), 0);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(protect(ctx, [&] { rc = kohfri(ctx, to, 0, "to", nullptr, nullptr); }), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(kocdsof(pair)->kocdspin, pins);
}

// The null-indicator accessors take a cached type object in place of a
// null description, or reach the type an access record names by REF.
TEST_F(ObjectLifeCalls, NullIndicatorsReadTheTypesOwnNullDescription) {
  define_types();
  void* value = nullptr;
  ASSERT_EQ(JQVObjectNew(e.env, e.err, svc, KOTTC_OBJECT, pair, nullptr, JQV_DURATION_SESSION, 1, &value), 0)
      << text();
  void* nulls = nullptr;
  ASSERT_EQ(JQVObjectGetInd(e.env, e.err, value, &nulls), 0) << text();
  auto* ind = static_cast<int16_t*>(nulls);
  const uint16_t pins = kocdsof(pair)->kocdspin;
  int16_t got = 99;
  int32_t rc = 0;
  ASSERT_EQ(protect(ctx, [&] { rc = kongonu(ctx, con, pair, nullptr, nullptr, 2, nulls, &got); }), 0);
  EXPECT_EQ(rc, KON_DONE);
  EXPECT_EQ(got, -1);
  ASSERT_EQ(protect(ctx, [&] { rc = konsonu(ctx, con, pair, nullptr, nullptr, 3, nulls, KON_NOTNULL); }), 0);
  EXPECT_EQ(rc, KON_DONE);
  EXPECT_EQ(ind[2], 0);
  // The whole object made null: its attributes become null by their parent.
  ASSERT_EQ(protect(ctx, [&] { konino(ctx, con, pair, nullptr, nullptr, nulls); }), 0);
  EXPECT_EQ(ind[0], -1);
  EXPECT_EQ(ind[1], -2);
  EXPECT_EQ(ind[2], -2);
  uint8_t place = 0;
  ASSERT_EQ(protect(ctx, [&] { konvno(ctx, con, pair, nullptr, nullptr, nulls, &place); }), 0);
  EXPECT_EQ(place, KON_CONSISTENT);
  // Through an access record naming the type by REF: every position
  // inside the object set at once.
  korfc tref = {};
  ASSERT_EQ(protect(ctx, [&] { kocgor(ctx, pair, &tref, 0); }), 0);
  const kopoacc acc = {con, tref.korfcrfp};
  ASSERT_EQ(protect(ctx, [&] { rc = konpvo(ctx, &acc, nullptr, nullptr, nullptr, nulls, 1, KON_NOTNULL); }), 0);
  EXPECT_EQ(rc, KON_DONE);
  EXPECT_EQ(ind[1], 0);
  EXPECT_EQ(ind[2], 0);
  ASSERT_EQ(protect(ctx, [&] { rc = konavo(ctx, &acc, nullptr, nullptr, nulls, 1, KON_NULL); }), 0);
  EXPECT_EQ(ind[1], -1);
  EXPECT_EQ(ind[2], -1);
  EXPECT_EQ(kocdsof(pair)->kocdspin, pins) << "a type pinned for one operation is unpinned";
  // A position beyond the type's three is refused, and the type unpinned.
  EXPECT_EQ(objtest::internal_code(ctx, [&] { kongonu(ctx, con, pair, nullptr, nullptr, 4, nulls, &got); }),
            KON_E_POSITION);
  EXPECT_EQ(objtest::internal_code(ctx, [&] { konavo(ctx, &acc, nullptr, nullptr, nulls, 4, KON_NULL); }),
            KON_E_POSITION);
  EXPECT_EQ(kocdsof(pair)->kocdspin, pins);
  EXPECT_EQ(JQVObjectFree(e.env, e.err, value, 0), 0) << text();
}

TEST_F(ObjectLifeCalls, NewRefusesMismatchedCodesAndMissingArguments) {
  define_types();
  void* out = nullptr;
  // An object code with a collection's type, or a collection code with an
  // object's: the type code and the TDO together (3 and 4).
  const struct {
    uint16_t code;
    JQVType* tdo;
  } mismatched[] = {{KOTTC_OBJECT, nums}, {KOTTC_VARRAY, pair}, {KOTTC_NTABLE, pair}, {KOTTC_NAMEDCOLL, pair}};
  for (const auto& m : mismatched) {
    EXPECT_EQ(JQVObjectNew(e.env, e.err, svc, m.code, m.tdo, nullptr, JQV_DURATION_SESSION, 1, &out), KOOF_ERROR);
    EXPECT_EQ(e.error(), KOOF_E_ARGUMENT) << "code " << m.code;
    // The code and the TDO (3 and 4) are recorded together; the text
    // names the first.
    const std::string t = text();
    EXPECT_NE(t.find("JQV-21560: argument 3 is null, invalid or out of range"), std::string::npos) << t;
    EXPECT_EQ(out, nullptr);
  }
  const struct {
    uint16_t code;
    JQVType* tdo;
    bool out;
    int32_t position;
  } bad[] = {{KOTTC_OBJECT, pair, false, 9},
             {KOTTC_OBJECT, nullptr, true, 4},
             {KOTTC_VARRAY, nullptr, true, 4},
             {KOTTC_NAMEDCOLL, nullptr, true, 4},
             {60000, nullptr, true, 4}};
  for (const auto& b : bad) {
    EXPECT_EQ(JQVObjectNew(e.env, e.err, svc, b.code, b.tdo, nullptr, JQV_DURATION_SESSION, 1, b.out ? &out : nullptr),
              KOOF_ERROR);
    EXPECT_EQ(e.position(), b.position) << "code " << b.code;
  }
  // A TDO that is no cached type descriptor.
  void* plain = nullptr;
  ASSERT_EQ(protect(ctx, [&] { plain = kohalm(ctx, sizeof(kottd), KOHD_SESSION, "not cached", nullptr, nullptr); }),
            0);
  memset(plain, 0, sizeof(kottd));
  static_cast<kottd*>(plain)->kottdtc = KOTTC_OBJECT;
  EXPECT_EQ(JQVObjectNew(e.env, e.err, svc, KOTTC_OBJECT, static_cast<JQVType*>(plain), nullptr,
                         JQV_DURATION_SESSION, 1, &out),
            KOOF_ERROR);
  EXPECT_EQ(e.error(), 21710);
  EXPECT_EQ(protect(ctx, [&] { kohfrm(ctx, plain, "not cached", nullptr, nullptr); }), 0);
  EXPECT_EQ(JQVObjectNew(e.env, e.err, nullptr, KOTTC_OBJECT, pair, nullptr, JQV_DURATION_SESSION, 1, &out),
            KOOF_INVALID);
  // An environment kept to the first connection makes values only.
  kpdGH* g = gh(e.env);
  g->Flags_kpdGH |= 0x4;
  EXPECT_EQ(JQVObjectNew(e.env, e.err, svc, KOTTC_OBJECT, pair, nullptr, JQV_DURATION_SESSION, 0, &out), KOOF_ERROR);
  EXPECT_EQ(e.error(), 24350);
  EXPECT_EQ(JQVObjectNew(e.env, e.err, svc, KOTTC_OBJECT, pair, nullptr, JQV_DURATION_SESSION, 1, &out), 0) << text();
  g->Flags_kpdGH &= ~0x4u;
  EXPECT_EQ(JQVObjectFree(e.env, e.err, out, 0), 0) << text();
}

TEST_F(ObjectLifeCalls, MarksByRefLocksAndFlushes) {
  void* object = pinned(5, 55);
  ASSERT_NE(object, nullptr);
  objtest::Ref ref(5, con);
  ASSERT_EQ(JQVObjectMarkDeleteByRef(e.env, e.err, &ref.rec), 0) << text();
  EXPECT_EQ(dirty(object), 1);
  ASSERT_EQ(JQVObjectUnmarkByRef(e.env, e.err, &ref.rec), 0) << text();
  EXPECT_EQ(dirty(object), 0);
  void* other = pinned(6, 66);
  ASSERT_EQ(JQVObjectMarkDelete(e.env, e.err, other), 0) << text();
  EXPECT_EQ(dirty(other), 1);
  ASSERT_EQ(JQVObjectUnmark(e.env, e.err, other), 0) << text();

  int32_t word = -1;
  ASSERT_EQ(JQVObjectLock(e.env, e.err, object), 0) << text();
  // Locking loads the object anew: the cache's current instance is the
  // one pinned now.
  object = pinned(5, 55);
  EXPECT_EQ(JQVObjectIsLocked(e.env, e.err, object, &word), 0);
  EXPECT_EQ(word, 1);
  // An update flushed is written and the object is clean again.
  *static_cast<int32_t*>(object) = 56;
  ASSERT_EQ(JQVObjectMarkUpdate(e.env, e.err, object), 0) << text();
  ASSERT_EQ(JQVObjectFlush(e.env, e.err, object), 0) << text();
  EXPECT_EQ(dirty(object), 0);
  ASSERT_EQ(store.written.size(), 1u);
  EXPECT_EQ(store.written[0].ref, objtest::object_ref(5));
  EXPECT_EQ(store.objects[objtest::object_ref(5)].value, 56);
  // Flush and refresh: written, then read back from the store.
  ASSERT_EQ(JQVObjectMarkUpdate(e.env, e.err, object), 0) << text();
  ASSERT_EQ(JQVObjectFlushRefresh(e.env, e.err, object), 0) << text();
  EXPECT_EQ(store.written.size(), 2u);
  EXPECT_EQ(dirty(object), 0);
  ASSERT_EQ(JQVObjectAlwaysLatest(e.env, e.err, object), 0) << text();
  ASSERT_EQ(JQVObjectNotAlwaysLatest(e.env, e.err, object), 0) << text();
  EXPECT_EQ(e.error(), -77) << "nothing recorded";

  // A flush of an object that is not marked is the cache's own error.
  EXPECT_EQ(JQVObjectFlush(e.env, e.err, object), KOOF_ERROR);
  EXPECT_NE(e.error(), KOOF_E_ARGUMENT);
  // Null REFs and objects are argument 3.
  korfc null_ref = {};
  EXPECT_EQ(JQVObjectMarkDeleteByRef(e.env, e.err, &null_ref), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(JQVObjectUnmarkByRef(e.env, e.err, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  for (auto call : {JQVObjectLock, JQVObjectFlush, JQVObjectFlushRefresh, JQVObjectRefresh, JQVObjectMarkDelete,
                    JQVObjectAlwaysLatest, JQVObjectNotAlwaysLatest}) {
    EXPECT_EQ(call(e.env, e.err, nullptr), KOOF_ERROR);
    EXPECT_EQ(e.position(), 3);
    EXPECT_EQ(call(e.env, nullptr, object), KOOF_INVALID);
  }
  EXPECT_EQ(JQVObjectFree(e.env, e.err, nullptr, 0), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
}

TEST_F(ObjectLifeCalls, RefreshReloadsACachedObjectAndLeavesValuesAlone) {
  void* object = pinned(7, 70);
  ASSERT_NE(object, nullptr);
  store.objects[objtest::object_ref(7)].value = 71;
  const int loads = store.loads;
  ASSERT_EQ(JQVObjectRefresh(e.env, e.err, object), 0) << text();
  // The refreshed object holds the store's value.
  EXPECT_GT(store.loads, loads);
  EXPECT_EQ(*static_cast<int32_t*>(object), 71);

  void* plain = nullptr;
  ASSERT_EQ(protect(ctx, [&] { plain = kohalm(ctx, 16, KOHD_SESSION, "not cached", nullptr, nullptr); }), 0);
  static_cast<uint8_t*>(plain)[0] = 0x5a;
  EXPECT_EQ(JQVObjectRefresh(e.env, e.err, plain), 0);
  EXPECT_EQ(JQVObjectAlwaysLatest(e.env, e.err, plain), 0);
  EXPECT_EQ(static_cast<uint8_t*>(plain)[0], 0x5a);
  EXPECT_EQ(e.error(), -77);
  EXPECT_EQ(protect(ctx, [&] { kohfrm(ctx, plain, "not cached", nullptr, nullptr); }), 0);
}

TEST_F(ObjectLifeCalls, RefsAndProperties) {
  // Object 5 is of the type stored as object 100.
  store.objects[objtest::object_ref(100)].value = 0;
  store.objects[objtest::object_ref(5)].type = objtest::object_ref(100);
  void* object = pinned(5, 55);
  ASSERT_NE(object, nullptr);
  objtest::Ref ref(5, con), type_ref(100, con);
  korfc own = {};
  ASSERT_EQ(JQVObjectGetObjectRef(e.env, e.err, object, &own), 0) << text();
  EXPECT_EQ(JQVRefIsEqual(e.env, &own, &ref.rec), 1);
  korfc type = {};
  ASSERT_EQ(JQVObjectGetTypeRef(e.env, e.err, object, &type), 0) << text();
  EXPECT_EQ(JQVRefIsEqual(e.env, &type, &type_ref.rec), 1);
  uint32_t lifetime = 0;
  uint32_t size = sizeof lifetime;
  ASSERT_EQ(JQVObjectGetProperty(e.env, e.err, object, 1, &lifetime, &size), 0) << text();
  EXPECT_EQ(lifetime, JQV_OBJECT_PERSISTENT);

  const struct {
    void* object;
    JQVObjectPropId id;
    bool value, size;
    int32_t position;
  } bad[] = {{nullptr, 1, true, true, 3}, {object, 1, false, true, 5}, {object, 2, true, false, 6},
             {object, 3, true, false, 6}};
  for (const auto& b : bad) {
    EXPECT_EQ(JQVObjectGetProperty(e.env, e.err, b.object, b.id, b.value ? &lifetime : nullptr,
                                   b.size ? &size : nullptr),
              KOOF_ERROR);
    EXPECT_EQ(e.position(), b.position) << "property " << int(b.id);
  }
  EXPECT_EQ(JQVObjectGetObjectRef(e.env, e.err, object, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  EXPECT_EQ(JQVObjectGetTypeRef(e.env, e.err, nullptr, &type), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  void* nulls = nullptr;
  EXPECT_EQ(JQVObjectGetInd(e.env, e.err, object, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  // Reading needs no usable environment; changing does.
  kpdGH* g = gh(e.env);
  g->Flags_kpdGH |= 0x4;
  EXPECT_EQ(JQVObjectGetInd(e.env, e.err, object, &nulls), 0) << text();
  EXPECT_EQ(JQVObjectGetObjectRef(e.env, e.err, object, &own), KOOF_ERROR);
  EXPECT_EQ(e.error(), 24350);
  g->Flags_kpdGH &= ~0x4u;
  // Without object mode every call records 21301.
  void* held = e.env->objenv_kpdEnv;
  e.env->objenv_kpdEnv = nullptr;
  EXPECT_EQ(JQVObjectGetInd(e.env, e.err, object, &nulls), KOOF_ERROR);
  EXPECT_EQ(e.error(), 21301);
  EXPECT_EQ(JQVObjectFree(e.env, e.err, object, 0), KOOF_ERROR);
  EXPECT_EQ(e.error(), 21301);
  e.env->objenv_kpdEnv = held;
}

TEST_F(ObjectLifeCalls, CopyCopiesAValueOfTheType) {
  define_types();
  void* from = nullptr;
  void* to = nullptr;
  ASSERT_EQ(JQVObjectNew(e.env, e.err, svc, KOTTC_OBJECT, pair, nullptr, JQV_DURATION_SESSION, 1, &from), 0)
      << text();
  ASSERT_EQ(JQVObjectNew(e.env, e.err, svc, KOTTC_OBJECT, pair, nullptr, JQV_DURATION_SESSION, 1, &to), 0) << text();
  void* from_nulls = nullptr;
  void* to_nulls = nullptr;
  ASSERT_EQ(JQVObjectGetInd(e.env, e.err, from, &from_nulls), 0);
  ASSERT_EQ(JQVObjectGetInd(e.env, e.err, to, &to_nulls), 0);
  // The source's first attribute is not null; the copy's null structure
  // follows it.
  static_cast<int16_t*>(from_nulls)[1] = 0;
  ASSERT_EQ(JQVObjectCopy(e.env, e.err, svc, from, from_nulls, to, to_nulls, pair, JQV_DURATION_SESSION, 0), 0)
      << text();
  EXPECT_EQ(static_cast<int16_t*>(to_nulls)[1], 0);
  EXPECT_EQ(static_cast<int16_t*>(to_nulls)[2], -1);

  const struct {
    void *src, *dst;
    JQVType* tdo;
    JQVDuration dur;
    int32_t position;
  } bad[] = {{nullptr, to, pair, 10, 4}, {from, nullptr, pair, 10, 6}, {from, to, nullptr, 10, 8},
             {from, to, pair, 6, 9}};
  for (const auto& b : bad) {
    EXPECT_EQ(JQVObjectCopy(e.env, e.err, svc, b.src, nullptr, b.dst, nullptr, b.tdo, b.dur, 0), KOOF_ERROR);
    EXPECT_EQ(e.position(), b.position);
  }
  EXPECT_EQ(JQVObjectCopy(e.env, e.err, nullptr, from, nullptr, to, nullptr, pair, 10, 0), KOOF_INVALID);
  EXPECT_EQ(JQVObjectFree(e.env, e.err, from, 0), 0);
  EXPECT_EQ(JQVObjectFree(e.env, e.err, to, 0), 0);
}

TEST_F(ObjectLifeCalls, PinsByTableNameAndByRefArrays) {
  store.objects[objtest::object_ref(5)].value = 55;
  store.objects[objtest::object_ref(6)].value = 66;
  store.names["EMP"] = objtest::object_ref(5);
  void* table = nullptr;
  ASSERT_EQ(JQVObjectPinTable(e.env, e.err, svc, nullptr, 0, "EMP", 3, nullptr, JQV_DURATION_SESSION, &table), 0)
      << text();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(*static_cast<int32_t*>(table), 55);
  const struct {
    const char* name;
    uint32_t len;
    bool out;
    int32_t position;
  } bad[] = {{nullptr, 3, true, 6}, {"EMP", 0, true, 7}, {"EMP", 3, false, 10}};
  for (const auto& b : bad) {
    void* out = nullptr;
    EXPECT_EQ(JQVObjectPinTable(e.env, e.err, svc, nullptr, 0, b.name, b.len, nullptr, JQV_DURATION_SESSION,
                                b.out ? &out : nullptr),
              KOOF_ERROR);
    EXPECT_EQ(e.position(), b.position);
  }
  EXPECT_EQ(JQVObjectPinTable(e.env, e.err, nullptr, nullptr, 0, "EMP", 3, nullptr, 10, &table), KOOF_INVALID);

  objtest::Ref r5(5, con), r6(6, con);
  JQVRef* refs[] = {&r5.rec, &r6.rec};
  void* objects[2] = {};
  uint32_t position = 99;
  ASSERT_EQ(JQVObjectArrayPin(e.env, e.err, refs, 2, nullptr, 0, JQV_PIN_ANY, JQV_DURATION_SESSION, JQV_LOCK_NONE,
                              objects, &position),
            0)
      << text();
  ASSERT_NE(objects[0], nullptr);
  ASSERT_NE(objects[1], nullptr);
  EXPECT_EQ(*static_cast<int32_t*>(objects[0]), 55);
  EXPECT_EQ(*static_cast<int32_t*>(objects[1]), 66);
  EXPECT_EQ(position, 0u);
  // Without REFs: argument 3, and the position is 0 even so; it is 0
  // before the handles are looked at.
  position = 99;
  EXPECT_EQ(JQVObjectArrayPin(e.env, e.err, nullptr, 2, nullptr, 0, JQV_PIN_ANY, JQV_DURATION_SESSION, JQV_LOCK_NONE,
                              objects, &position),
            KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(JQVObjectArrayPin(e.env, e.err, refs, 2, nullptr, 0, JQV_PIN_ANY, JQV_DURATION_SESSION, JQV_LOCK_NONE,
                              nullptr, &position),
            KOOF_ERROR);
  EXPECT_EQ(e.position(), 10);
  position = 99;
  EXPECT_EQ(JQVObjectArrayPin(e.env, nullptr, refs, 2, nullptr, 0, JQV_PIN_ANY, JQV_DURATION_SESSION, JQV_LOCK_NONE,
                              objects, &position),
            KOOF_INVALID);
  EXPECT_EQ(position, 0u);
}

TEST_F(ObjectLifeCalls, ElementTypeOfAnObjectTypeIsNone) {
  define_types();
  // An object type has no element: the collection call's error, and no
  // element.
  JQVType* element = pairs;
  EXPECT_EQ(ortgcty(e.env, e.err, pair, &element), KOOF_ERROR);
  EXPECT_EQ(e.error(), 22316);
  EXPECT_EQ(element, nullptr);
  element = pairs;
  EXPECT_EQ(ortgcty(e.env, e.err, nullptr, &element), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(element, nullptr);
  EXPECT_EQ(ortgcty(e.env, nullptr, pairs, &element), KOOF_INVALID);
}

}  // namespace
}  // namespace callif
