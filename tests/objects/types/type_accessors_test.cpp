// The type descriptor accessors over descriptors served by the fake data
// manager: counts, positions and names of attributes, methods and
// parameters, flattened counts through an embedded object type, type codes
// of predefined attribute types read without pinning, and types found by
// name, on the name/OID stack or in the store.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_store.h"

namespace {

using objtest::object_ref;
using objtest::protect;

// Objects of the store: the type T and its body, the embedded type U and
// its body, a collection type, a method with two parameters and a result.
enum : uint32_t {
  // The gaps leave room for objects that single tests add, such as 32, 33, 60, 61 and 70 to 72.
  // kTA3 + 50 is 152, just past kRes at 150. A new object needs a number that none of these uses.
  kT = 10, kTBody, kU = 20, kUBody, kColl = 30, kCollBody, kEmpty = 35,
  kTA1 = 100, kTA2, kTA3, kTA4, kUA1 = 110, kUA2, kUA3, kElem = 120,
  kM1 = 130, kM2, kP1 = 140, kP2, kRes = 150,
};
// Predefined indexes: NUMBER (code 2), VARCHAR2 (code 9), the REF type.
constexpr uint16_t kNumber = 15;
constexpr uint16_t kVarchar = 25;

// Builds a small graph of types in a fake store and reads it back through the accessors. SetUp
// connects the data manager to the store and then puts types, bodies, attributes and methods
// there, linked to one another by REFs. A test pins a type's descriptor and passes it to the
// accessors, which reach the body and its parts through those REFs. Where a call is wrapped in
// protect, the number of a raised error is checked, with 0 for none; other failures come back as
// return codes. Some tests put further types in the store before pinning them.
class Accessors : public objtest::ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    kohugp(ctx)->kohugcbk.kohcbdes = objtest::destroy_instance;
    int_tds = objtest::int_type(ctx);
    store.tds = int_tds.data();
    kodopgi(ctx, objtest::type_table);
    kodmcon(ctx, &store, "FAKE", 5, &con);
    kodossh(ctx, con, "SCOTT", 5);
    // kodmcon has just written con, so the type store and the type manager can take it only from
    // here on.
    types.con = con;
    kotugp(ctx)->kotugcon = con;

    // T: NUMBER A1, VARCHAR2 A2, U A3, REF A4; methods M1 and M2.
    types.put(kT, types.type("T", 108, kTBody));
    // The 4 is the number of attribute REFs set below. The other bodies here follow the same rule:
    // 3 for U and 1 for the varray, whose single entry is its element.
    kottb tb = {KOTTB_KIND, 4, nullptr, nullptr, 0, nullptr};
    tb.kottbatt = types.refs({types.ref(kTA1), types.ref(kTA2), types.ref(kTA3), types.ref(kTA4)});
    tb.kottbmet = types.refs({types.ref(kM1), types.ref(kM2)});
    types.put(kTBody, tb);
    types.put(kTA1, types.attribute("A1", 1, kNumber));
    types.put(kTA2, types.attribute("A2", 2, kVarchar));
    types.put(kTA3, types.attribute("A3", 3, 0, kU));
    kotad a4 = types.attribute("A4", 4, KOTPRE_REFARRAY);
    // A REF attribute needs two REFs: its type is the predefined REF type, and kotadprf names U,
    // the type it refers to. A4 therefore counts as one leaf, while A3, which embeds U, opens into
    // U's three attributes.
    a4.kotadprf = types.ref(kU);
    a4.kotadflg = KOTAD_F_REF | KOTAD_F_PARAMETERIZED;
    types.put(kTA4, a4);
    // U: three scalars.
    types.put(kU, types.type("U", 108, kUBody));
    kottb ub = {KOTTB_KIND, 3, nullptr, nullptr, 0, nullptr};
    ub.kottbatt = types.refs({types.ref(kUA1), types.ref(kUA2), types.ref(kUA3)});
    ub.kottbmet = types.refs({});
    types.put(kUBody, ub);
    types.put(kUA1, types.attribute("X", 1, kNumber));
    types.put(kUA2, types.attribute("Y", 2, kNumber));
    types.put(kUA3, types.attribute("Z", 3, kVarchar));
    // A varray of 7 numbers.
    types.put(kColl, types.type("NUMS", 122, kCollBody));
    kottb cb = {KOTTB_KIND, 1, nullptr, nullptr, 0, nullptr};
    cb.kottbatt = types.refs({types.ref(kElem)});
    cb.kottbmet = types.refs({});
    types.put(kCollBody, cb);
    kotad elem = types.attribute("", 1, 29);  // the varray predefined type
    elem.kotadkind = KOTAD_KIND_ELEM;
    // The element's own type is the varray type, and what the varray holds stands in kotadprf. The
    // limit of 7 on the next line is what kotgcne reports.
    elem.kotadprf = types.predefined(kNumber);
    elem.kotadlim = 7;
    types.put(kElem, elem);
    // A type whose body REF is null.
    types.put(kEmpty, types.type("E", 108, 0));
    // Methods: M1 (map) with parameters P1 IN OUT and P2 without mode bits
    // and a result; M2 (order, private), also named "M1".
    kotmd m1 = {KOTMD_KIND, types.text("M1"), nullptr, nullptr, KOTMD_F_MAP | KOTMD_F_PUBLIC, 0};
    m1.kotmdpar = types.refs({types.ref(kP1), types.ref(kP2)});
    m1.kotmdres = types.refs({types.ref(kRes)});
    types.put(kM1, m1);
    // Sharing the name "M1" lets a test tell which method a search by name returns: kotgmbn must
    // give the first, and kotgmno answers 2.
    kotmd m2 = {KOTMD_KIND, types.text("M1"), nullptr, nullptr, KOTMD_F_ORDER | KOTMD_F_PRIVATE, 0};
    m2.kotmdpar = types.refs({});
    m2.kotmdres = types.refs({});
    types.put(kM2, m2);
    kotad p1 = types.attribute("P1", 1, kNumber);
    p1.kotadkind = KOTAD_KIND_PARAM;
    // The character set form lies in the flag bits from KOTAD_F_CSFORM_SHIFT up. The stored number
    // is not the reported one: this 1 comes back from kotgscform as 2.
    p1.kotadflg = KOTAD_F_INOUT | KOTAD_F_PARAM | (1u << KOTAD_F_CSFORM_SHIFT);
    // Read in two ways: kotgsl returns the whole 0x0a05, and kotgnp returns 5, its low byte.
    p1.kotadlen = 0x0a05;
    p1.kotadscl = -2;
    p1.kotadcsi = 871;
    p1.kotaddef = types.text("42");
    types.put(kP1, p1);
    kotad p2 = types.attribute("P2", 2, kVarchar);
    p2.kotadkind = KOTAD_KIND_PARAM;
    types.put(kP2, p2);
    kotad res = types.attribute("", 1, kNumber);
    res.kotadkind = KOTAD_KIND_RESULT;
    types.put(kRes, res);
  }
  // Gives null if the pin raises an error; the failure is recorded, but the test goes on with that
  // null.
  void* pin(uint32_t n) {
    void* inst = nullptr;
    EXPECT_EQ(protect(ctx, [&] { inst = kocpin(ctx, types.ref(n), 3, 0, KOHD_SESSION, KOHD_CALL, 1, 0); }), 0);
    return inst;
  }
  // A text accessor's answer.
  std::string txt(const char* (*read)(kgsmp*, const void*, uint32_t*), const void* d) {
    uint32_t n = 0;
    const char* p = read(ctx, d, &n);
    return p != nullptr ? std::string(p, n) : "<none>";
  }

  // Declared before types, which is given its address, so the store is constructed first and
  // destroyed last.
  objtest::FakeStore store;
  objtest::TypeStore types{&store};
  // store.tds points into these bytes, so the vector must not be resized or assigned again after
  // SetUp.
  std::vector<uint8_t> int_tds;
  uint8_t con = 0;
};

TEST_F(Accessors, TypeFieldsAndCounts) {
  void* t = pin(kT);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(txt(kotgtme, t), "T");
  EXPECT_EQ(txt(kotgtsch, t), "SCOTT");
  EXPECT_EQ(txt(kotgtvn, t), "$8.0");
  EXPECT_EQ(kotgttc(ctx, t), 108);
  EXPECT_EQ(kotgtivn(nullptr, t), 1);
  uint16_t version = 0;
  const uint8_t* oid = kotgtoid(ctx, t, &version);
  ASSERT_NE(oid, nullptr);
  // Byte 15 of the OID carries the object number, 10 for T.
  EXPECT_EQ(oid[15], kT);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(kotgtna(ctx, t), 4u);
  EXPECT_EQ(kotgtnm(ctx, t), 2u);
  EXPECT_EQ(kotgtaid(ctx, t), 4);

  void* coll = pin(kColl);
  EXPECT_EQ(kotgtna(ctx, coll), 0u) << "a collection has no attributes";
  // The type was stored with code 122, which kotgttc would give for any collection stored this
  // way; kotgdttc goes further and tells which kind it is.
  EXPECT_EQ(kotgdttc(ctx, coll), 247) << "a varray";
  EXPECT_EQ(kotgcne(ctx, coll), 7u);
  void* empty = pin(kEmpty);
  EXPECT_EQ(kotgtnm(ctx, empty), 0u) << "a null body REF";
  EXPECT_EQ(kotgtaid(ctx, empty), 0);
  EXPECT_EQ(kotgtna(ctx, empty), 0u);
}

TEST_F(Accessors, FlattenedCountsDescendIntoEmbeddedTypes) {
  void* t = pin(kT);
  // A1, A2, A4 and U's three attributes; indicators: one per leaf and one
  // per object level.
  EXPECT_EQ(kotgtfna(ctx, t), 6u);
  // Six leaves and two object levels, T itself and the embedded U, make 8 indicators.
  uint32_t attrs = 0, inds = 0;
  EXPECT_EQ(kotgttna(ctx, t, 1, &attrs, &inds), 0);
  EXPECT_EQ(attrs, 6u);
  EXPECT_EQ(inds, 8u);
  // The argument after t is the level to start from. One past KOTG_MAXDEPTH is refused through the
  // return value, not by a raised error.
  EXPECT_EQ(kotgttna(ctx, t, KOTG_MAXDEPTH + 1, &attrs, &inds), KOTG_I_DEPTH);
  // Positions in flattened order: A1, A2, X, Y, Z, A4; none past the end.
  const char* want[] = {"A1", "A2", "X", "Y", "Z", "A4"};
  for (uint32_t i = 0; i < 6; ++i) {
    void* ado = nullptr;
    // Positions count from 1. A3 has no position of its own here because X, Y and Z take its place
    // at 3 to 5, which moves A4 from fourth in T to sixth. The descriptor comes back pinned, so
    // each turn unpins it.
    ASSERT_EQ(protect(ctx, [&] { ado = kotgabfp(ctx, t, i + 1); }), 0);
    ASSERT_NE(ado, nullptr) << i;
    EXPECT_EQ(txt(kotganm, ado), want[i]);
    kocunp(ctx, ado, 0);
  }
  EXPECT_EQ(kotgabfp(ctx, t, 7), nullptr);
  EXPECT_EQ(kotgabfp(ctx, pin(kColl), 1), nullptr) << "not an object type";
  EXPECT_EQ(kotgtfna(ctx, pin(kColl)), 0u);
}

TEST_F(Accessors, TheTypeOfThePartsExample) {
  // Two scalars and an attribute of a type with three scalars: 5 attributes
  // and 7 indicators.
  types.put(kTA3 + 50, types.attribute("B", 3, 0, kU));
  // kottbmet stays null in this body, as the counts taken below need only the attribute REFs.
  kottb vb = {KOTTB_KIND, 3, nullptr, nullptr, 0, nullptr};
  vb.kottbatt = types.refs({types.ref(kTA1), types.ref(kTA2), types.ref(kTA3 + 50)});
  types.put(61, vb);
  types.put(60, types.type("V", 108, 61));
  void* v = pin(60);
  EXPECT_EQ(kotgtfna(ctx, v), 5u);
  // V and the embedded U each add one indicator to the 5 leaves, which gives 7.
  uint32_t attrs = 0, inds = 0;
  ASSERT_EQ(kotgttna(ctx, v, 1, &attrs, &inds), 0);
  EXPECT_EQ(attrs, 5u);
  EXPECT_EQ(inds, 7u);
}

TEST_F(Accessors, AttributesByPositionAndName) {
  void* t = pin(kT);
  // T has four attributes, so 0 and 5 lie just outside the valid range on either side. ado starts
  // as a non-null value, so finding null shows that a failed call clears it.
  for (uint32_t bad : {0u, 5u}) {
    void* ado = reinterpret_cast<void*>(1);
    EXPECT_EQ(kotgabp(ctx, t, bad, &ado), KOTG_E_POSITION) << bad;
    EXPECT_EQ(ado, nullptr) << bad;
  }
  void* ado = nullptr;
  ASSERT_EQ(kotgabp(ctx, t, 2, &ado), 0);
  EXPECT_EQ(txt(kotganm, ado), "A2");
  EXPECT_EQ(kotgabn(ctx, t, "A3", 2, &ado), 0);
  EXPECT_EQ(txt(kotganm, ado), "A3");
  // 9 is neither the position sought nor the 0 of a failed search, so the call has to write pos. A
  // caller that wants only the position passes null for the descriptor.
  uint32_t pos = 9;
  EXPECT_EQ(kotgaps(ctx, t, "A4", 2, &pos, nullptr), 0);
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(kotgaps(ctx, t, "NOPE", 4, &pos, &ado), KOTG_E_NONAME);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(ado, nullptr);
}

TEST_F(Accessors, AttributeTypes) {
  void* t = pin(kT);
  void* a4 = nullptr;
  ASSERT_EQ(kotgabp(ctx, t, 4, &a4), 0);
  // Taken after A4 has been fetched, so that only loads made by kotgatc itself could change the
  // count.
  const int loads = store.loads;
  EXPECT_EQ(kotgatc(ctx, a4), 110) << "the REF type, from the table";
  EXPECT_EQ(store.loads, loads) << "nothing pinned for a predefined type";
  void* target = nullptr;
  uint32_t isref = 0;
  ASSERT_EQ(protect(ctx, [&] { kotgpa(ctx, a4, &target, &isref); }), 0);
  EXPECT_EQ(isref, 1u);
  EXPECT_EQ(txt(kotgtme, target), "U");
  void* a3 = nullptr;
  ASSERT_EQ(kotgabp(ctx, t, 3, &a3), 0);
  EXPECT_EQ(kotgatc(ctx, a3), 108) << "read from the pinned type";
  void* u = nullptr;
  ASSERT_EQ(kotgaty(ctx, a3, &u), 0);
  EXPECT_EQ(txt(kotgtme, u), "U");
  // A3 and A4 both lead to U, but by different fields: kotgarf gives the REF to the attribute's
  // own type, kotgaprf the REF to the type it is parameterized over.
  korfc copy = {};
  kotgarf(ctx, a3, &copy);
  EXPECT_EQ(korfpequ(copy.korfcrfp, types.ref(kU)->korfcrfp), 1);
  korfc pref = {};
  kotgaprf(ctx, a4, &pref);
  EXPECT_EQ(korfpequ(pref.korfcrfp, types.ref(kU)->korfcrfp), 1);
}

TEST_F(Accessors, MethodsAndParameters) {
  void* t = pin(kT);
  // T has two methods, so 0 and 3 are the nearest positions outside the range.
  for (uint32_t bad : {0u, 3u}) {
    void* mdo = reinterpret_cast<void*>(1);
    EXPECT_EQ(kotgmbp(ctx, t, bad, &mdo), KOTG_E_POSITION);
    EXPECT_EQ(mdo, nullptr);
  }
  EXPECT_EQ(kotgmno(ctx, t, "M1", 2), 2u);
  void* map = nullptr;
  void* order = nullptr;
  ASSERT_EQ(kotgmmap(ctx, t, &map), 0);
  ASSERT_EQ(kotgmor(ctx, t, &order), 0);
  EXPECT_EQ(kotgmen(ctx, map), static_cast<uint32_t>(JQV_TYPEENCAP_PUBLIC));
  EXPECT_EQ(kotgmen(ctx, order), static_cast<uint32_t>(JQV_TYPEENCAP_PRIVATE));
  for (void* m : {map, order}) EXPECT_EQ(kotgmfl(ctx, m), 0u) << "method flags are not reported";
  void* first = nullptr;
  ASSERT_EQ(kotgmbn(ctx, t, "M1", 2, &first), 0);
  EXPECT_EQ(first, map) << "the first of that name";
  void* none = nullptr;
  // U has a method collection, but an empty one; both searches then answer with the same code.
  EXPECT_EQ(kotgmmap(ctx, pin(kU), &none), KOTG_E_NOMAPORDER);
  EXPECT_EQ(kotgmor(ctx, pin(kU), &none), KOTG_E_NOMAPORDER);

  EXPECT_EQ(kotgmnp(ctx, map), 2u);
  void* p = nullptr;
  EXPECT_EQ(kotgpbp(ctx, map, 3, &p), KOTG_E_POSITION);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(kotgpbp(ctx, map, 1, &p), 0);
  EXPECT_EQ(kotgpmo(ctx, p), static_cast<uint32_t>(JQV_TYPEPARAM_INOUT));
  EXPECT_EQ(kotgnp(ctx, p), 5);
  EXPECT_EQ(kotgsl(ctx, p), 0x0a05u);
  EXPECT_EQ(kotgns(ctx, p), -2);
  EXPECT_EQ(kotgscid(ctx, p), 871);
  EXPECT_EQ(kotgscform(ctx, p), 2);
  uint32_t len = 0;
  EXPECT_EQ(txt(kotgpdv, p), "42");
  uint32_t pos = 0;
  ASSERT_EQ(kotgpps(ctx, map, "P2", 2, &pos, &p), 0);
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(kotgpmo(ctx, p), static_cast<uint32_t>(JQV_TYPEPARAM_BYREF)) << "no mode bits";
  EXPECT_EQ(kotgpdv(ctx, p, &len), nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(kotgpbn(ctx, map, "P9", 2, &p), KOTG_E_NONAME);
  void* res = nullptr;
  ASSERT_EQ(kotgrbp(ctx, map, 0, &res), 0);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(static_cast<kotad*>(res)->kotadkind, KOTAD_KIND_RESULT);
  // A method without a result is no failure: the call returns 0 and sets the pointer to null. A
  // caller must test the pointer as well as the return value.
  ASSERT_EQ(kotgrbp(ctx, order, 0, &res), 0);
  EXPECT_EQ(res, nullptr) << "no result";
}

TEST_F(Accessors, ParameterModes) {
  struct Case {
    uint32_t flags;
    uint32_t mode;
  };
  // BYREF is the answer when no mode bit is set, and it gives way when another is: IN with BYREF
  // reports IN.
  const Case cases[] = {{KOTAD_F_INOUT, JQV_TYPEPARAM_INOUT}, {KOTAD_F_IN, JQV_TYPEPARAM_IN},
                        {KOTAD_F_OUT, JQV_TYPEPARAM_OUT},     {KOTAD_F_BYREF, JQV_TYPEPARAM_BYREF},
                        {0, JQV_TYPEPARAM_BYREF},             {KOTAD_F_IN | KOTAD_F_BYREF, JQV_TYPEPARAM_IN}};
  for (const Case& c : cases) {
    // A zeroed descriptor with only its flags filled in is enough for kotgpmo, so nothing has to
    // be stored or pinned.
    kotad ad = {};
    ad.kotadflg = c.flags;
    EXPECT_EQ(kotgpmo(ctx, &ad), c.mode) << c.flags;
  }
}

TEST_F(Accessors, TypesByName) {
  // A type being defined is found from its stack entry, not by name.
  kotnopsh(ctx);
  const objtest::RefBytes r = object_ref(kU);
  const uint8_t* oid = nullptr;
  ASSERT_EQ(korfpoid(r.data(), &oid), KOIDF_SIZE);
  // The entry pairs the name NEW_T with the OID of U. Getting back a descriptor named "U" shows
  // that the name was matched on the stack and the type then loaded by its OID.
  kotnoins(ctx, nullptr, 0, "NEW_T", 5, 0, oid);
  void* tdo = nullptr;
  uint8_t buf[KORFP_BUFFER] = {};
  korfc ref = {};
  // kotgtyp writes the REF's bytes where korfcrfp points, so the buffer has to be in place before
  // the call. The second search reuses it and overwrites U's REF with T's.
  ref.korfcrfp = buf;
  // The baseline for both ways of searching: the stack entry must add no lookup, and the search in
  // the store exactly one.
  const int lookups = store.lookups;
  ASSERT_EQ(protect(ctx, [&] { kotgtyp(ctx, con, nullptr, 0, "NEW_T", 5, KOHD_CALL, &ref, &tdo); }), 0);
  ASSERT_NE(tdo, nullptr);
  EXPECT_EQ(txt(kotgtme, tdo), "U");
  EXPECT_EQ(store.lookups, lookups) << "found without asking the store";
  EXPECT_EQ(korfpequ(ref.korfcrfp, r.data()), 1);
  // Pairs with kotnopsh above, so the stack level with NEW_T does not outlast this part of the
  // test.
  kotnopop(ctx);

  // Otherwise by name in the store.
  store.names["T"] = object_ref(kT);
  tdo = nullptr;
  ASSERT_EQ(protect(ctx, [&] { kotgtyp(ctx, con, "SCOTT", 5, "T", 1, KOHD_CALL, &ref, &tdo); }), 0);
  ASSERT_NE(tdo, nullptr);
  EXPECT_EQ(txt(kotgtme, tdo), "T");
  EXPECT_EQ(store.lookups, lookups + 1);
  EXPECT_EQ(korfpequ(ref.korfcrfp, object_ref(kT).data()), 1);
  // An unknown name is 22303 naming the current schema and the type.
  EXPECT_EQ(protect(ctx, [&] { kotgtyp(ctx, con, nullptr, 0, "NOPE", 4, KOHD_CALL, nullptr, &tdo); }),
            KOT_E_NOTYPE);
}

TEST_F(Accessors, AttributePaths) {
  // T's null structure: T 1, A1 2, A2 3, A3 4 (X 5, Y 6, Z 7), A4 8.
  struct Case {
    const char* what;
    std::vector<std::string> path;
    int32_t result;
    uint32_t position, indicator, flatcount;
    std::string ado;
  };
  // The position counts leaves only, while the indicator counts object levels too. For A3.Y the
  // leaves A1, A2, X and Y give 4, and T and A3 add two more for 6. An embedded object takes the
  // position of its first leaf, 3 for A3, and its number of leaves as flatcount; a leaf has 0. A
  // path that cannot go on past A4 or A1 still reports the place it reached, but an unknown name
  // leaves zeros.
  const Case cases[] = {
      {"an embedded scalar", {"A3", "Y"}, 0, 4, 6, 0, "Y"},
      {"past an embedded type", {"A4"}, 0, 6, 8, 0, "A4"},
      {"an embedded object", {"A3"}, 0, 3, 4, 3, "A3"},
      {"the first attribute", {"A1"}, 0, 1, 2, 0, "A1"},
      {"on after a REF", {"A4", "X"}, KOTG_E_PATHREF, 6, 8, 0, "A4"},
      {"on after a scalar", {"A1", "X"}, KOTG_E_PATHSCALAR, 1, 2, 0, "<none>"},
      {"no such name", {"A3", "W"}, KOTG_E_NONAME, 0, 0, 0, "<none>"},
  };
  void* t = pin(kT);
  for (const Case& c : cases) {
    std::vector<const char*> names;
    std::vector<uint32_t> lengths;
    for (const std::string& n : c.path) {
      // These pointers refer to the strings in cases, which outlive the call.
      names.push_back(n.c_str());
      lengths.push_back(static_cast<uint32_t>(n.size()));
    }
    // The scalar outputs start at 9, which no row expects, so one that the call fails to write is
    // noticed.
    uint32_t positions[4] = {}, indpos[4] = {}, levels = 9, component = 9, flatcount = 9;
    void* ado = nullptr;
    int32_t result = -1;
    ASSERT_EQ(protect(ctx, [&] {
      result = kotgafp(ctx, t, names.data(), lengths.data(), static_cast<uint32_t>(names.size()), 0, 0, nullptr,
                       positions, indpos, &levels, &component, &flatcount, &ado);
    }), 0) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(positions[0], c.position) << c.what;
    EXPECT_EQ(indpos[0], c.indicator) << c.what;
    EXPECT_EQ(flatcount, c.flatcount) << c.what;
    EXPECT_EQ(ado != nullptr ? txt(kotganm, ado) : "<none>", c.ado) << c.what;
    // For a path that tries to go on past a REF or a scalar, component is the index of the name
    // that stopped it: 0, for A4 or A1. In the other rows the path stays within one level.
    if (c.result == 0 || c.result == KOTG_E_NONAME) {
      EXPECT_EQ(levels, 1u) << c.what;
    } else {
      EXPECT_EQ(component, 0u) << c.what;
    }
  }
  // A pointer opens a level of its own in the type it points to.
  kotad ptr = types.attribute("P", 1, KOTPRE_PTR);
  ptr.kotadprf = types.ref(kU);
  ptr.kotadflg = KOTAD_F_PTR | KOTAD_F_PARAMETERIZED;
  types.put(72, ptr);
  kottb wb = {KOTTB_KIND, 1, nullptr, nullptr, 0, nullptr};
  wb.kottbatt = types.refs({types.ref(72)});
  types.put(71, wb);
  types.put(70, types.type("W", 108, 71));
  {
    const char* ptr_path[] = {"P", "Y"};
    const uint32_t ptr_lens[] = {1, 1};
    uint32_t positions[3] = {}, indpos[3] = {}, levels = 0, component = 0, flatcount = 0;
    ASSERT_EQ(kotgafp(ctx, pin(70), ptr_path, ptr_lens, 2, 0, 0, nullptr, positions, indpos, &levels, &component,
                      &flatcount, nullptr),
              0);
    // P is position 1 and indicator 2 in W. Counting then starts afresh in U, whose null structure
    // is U 1, X 2, Y 3, so Y gets position 2 and indicator 3 in the second slot.
    EXPECT_EQ(levels, 2u);
    EXPECT_EQ(positions[0], 1u);
    EXPECT_EQ(indpos[0], 2u);
    EXPECT_EQ(positions[1], 2u) << "Y after X in U";
    EXPECT_EQ(indpos[1], 3u);
  }

  // The types along the path; a collection refused with the flag set.
  const char* path[] = {"A3"};
  const uint32_t lens[] = {2};
  void* tdos[1] = {};
  uint32_t positions[2] = {}, indpos[2] = {}, levels = 0, component = 0, flatcount = 0;
  ASSERT_EQ(kotgafp(ctx, t, path, lens, 1, 0, 1, tdos, positions, indpos, &levels, &component, &flatcount, nullptr),
            0);
  // The entry for a name is the type of that attribute, so A3 gives U and not T, the type the path
  // starts from.
  ASSERT_NE(tdos[0], nullptr);
  EXPECT_EQ(txt(kotgtme, tdos[0]), "U");
  // The refusal is a raised internal error and not a return code, so the call runs inside
  // internal_code.
  EXPECT_EQ(objtest::internal_code(ctx, [&] {
              kotgafp(ctx, pin(kColl), path, lens, 1, 0, 1, nullptr, positions, indpos, &levels, &component,
                      &flatcount, nullptr);
            }),
            KOTG_I_PATH);
}

TEST_F(Accessors, CollectionElements) {
  // A collection of REFs to U beside the varray of numbers.
  types.put(32, types.type("UREFS", 122, 33));
  kottb rb = {KOTTB_KIND, 1, nullptr, nullptr, 0, nullptr};
  rb.kottbatt = types.refs({types.ref(kElem + 1)});
  rb.kottbmet = types.refs({});
  types.put(33, rb);
  kotad relem = types.attribute("", 1, 248);
  relem.kotadkind = KOTAD_KIND_ELEM;
  relem.kotadprf = types.ref(kU);
  // Stored without KOTAD_F_PARAMETERIZED, which kotgcel is expected to add in the attribute it
  // builds.
  relem.kotadflg = KOTAD_F_REF;
  types.put(kElem + 1, relem);
  // Stored under the bytes of the predefined REF itself, because that is the REF the varray's
  // element holds and so the one used to reach the NUMBER type.
  types.put_at(objtest::bytes_of(types.predefined(kNumber)->korfcrfp, korfplen(types.predefined(kNumber)->korfcrfp)),
               types.type("NUMBER", 2, 0));
  // Pointing the name at T makes the result easy to recognize: a REF element can yield T only
  // through this name.
  store.names["REF"] = object_ref(kT);

  // The element as an attribute, into a descriptor the caller gives.
  kotad out = {};
  // ado goes in pointing at the caller's descriptor, and kotgcel fills that one, so it must be set
  // before each call.
  void* ado = &out;
  ASSERT_EQ(protect(ctx, [&] { kotgcel(ctx, pin(kColl), &ado); }), 0);
  // The stored element turns into an ordinary attribute: its kind changes from ELEM to ATTR, the
  // NUMBER type moves from kotadprf to kotadtyp, and the limit is kept.
  EXPECT_EQ(out.kotadkind, KOTAD_KIND_ATTR);
  EXPECT_EQ(out.kotadnam, nullptr);
  EXPECT_EQ(out.kotadlim, 7u);
  ASSERT_NE(out.kotadtyp, nullptr);
  EXPECT_EQ(korfpequ(out.kotadtyp->korfcrfp, types.predefined(kNumber)->korfcrfp), 1) << "the element's type";
  kotad rout = {};
  ado = &rout;
  ASSERT_EQ(protect(ctx, [&] { kotgcel(ctx, pin(32), &ado); }), 0);
  ASSERT_NE(rout.kotadtyp, nullptr);
  EXPECT_EQ(korfpequ(rout.kotadtyp->korfcrfp, types.predefined(KOTPRE_REFARRAY)->korfcrfp), 1) << "the REF type";
  ASSERT_NE(rout.kotadprf, nullptr);
  // For a collection of REFs, kotadprf goes on naming the target, U, while kotadtyp holds the
  // predefined REF type.
  EXPECT_EQ(korfpequ(rout.kotadprf->korfcrfp, types.ref(kU)->korfcrfp), 1) << "what it refers to";
  EXPECT_EQ(rout.kotadflg, KOTAD_F_REF | KOTAD_F_PARAMETERIZED);

  // The element's type: its own, or SYS.REF found by name.
  void* eltdo = nullptr;
  ASSERT_EQ(protect(ctx, [&] { kotgcty(ctx, pin(kColl), &eltdo); }), 0);
  EXPECT_EQ(txt(kotgtme, eltdo), "NUMBER");
  ASSERT_EQ(protect(ctx, [&] { kotgcty(ctx, pin(32), &eltdo); }), 0);
  EXPECT_EQ(txt(kotgtme, eltdo), "T") << "what the store names REF";
  // Only a cached descriptor tells its connection.
  const kottd loose = types.type("L", 122, kCollBody);
  // The copy has the same code and body as the varray, but its memory comes straight from kohalm
  // and not from a pin. Only that difference makes kotgcty raise KOTG_E_NOTCACHED.
  void* plain = kohalm(ctx, sizeof loose, KOHD_SESSION, "test type", nullptr, nullptr);
  memcpy(plain, &loose, sizeof loose);
  EXPECT_EQ(protect(ctx, [&] { kotgcty(ctx, plain, &eltdo); }), KOTG_E_NOTCACHED);
}

}  // namespace
