// TDS generation from type descriptors served by the fake data manager:
// the opcodes a generated value TDS holds for each kind of attribute, its
// groups, collections of objects, and the null-structure TDS.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/typedef/tds_walk.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_store.h"
#include "objects/typedef/typedef_fixture.h"

namespace walk_test {

using objtest::protect;

// The name of the internal error that ended a block ("" when none did).
template <typename F>
std::string failure_name(kgsmp* ctx, F f) {
  return objtest::internal_name(ctx, f, "<not internal>");
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The root group's opcodes, with the maximum length after each string.
std::vector<int> root_opcodes(const koptds* tds) {
  std::vector<int> seen;
  const uint8_t* cursor = nullptr;
  koptiinit(tds, &cursor);
  uint16_t len = 0;
  uint8_t code = 0;
  const uint8_t* seg = nullptr;
  for (;;) {
    len = 0;
    const uint8_t op = koptinext(tds, &cursor, &len, &code, &seg);
    seen.push_back(op);
    if (op == KOPM_OTS_SQL_CHAR || op == KOPM_OTS_SQL_VARCHAR2 || op == KOPM_OTS_RAW) seen.push_back(len);
    if (op == KOPT_OP_ENDADT) return seen;
  }
}

// Objects of the store.
enum : uint32_t {
  kStrings = 10, kStringsBody,
  kU = 20, kUBody,
  kOuter = 30, kOuterBody,
  kPointers = 40, kPointersBody,
  kColl = 50, kCollBody,
  kInline = 56, kInlineBody,
  kPtrColl = 58, kPtrCollBody,
  kBad = 60,  // and the even numbers after it, each with its body
  kA = 100,  // attributes from here on
};

class TdsWalk : public objtest::TypedefEnv {
 protected:
  void SetUp() override {
    TypedefEnv::SetUp();
    kodossh(ctx, con, "SCOTT", 5);
    // Generated TDSs live in the session duration.
    tdsmem = {ctx, KOHD_SESSION};
    kopugp(ctx)->fcs_kopug->tdsctx_kopefcs = &tdsmem;

    // STRINGS: VARCHAR2 without length, NUMBER(10,2), VARCHAR2(12).
    kotad s1 = scalar("S1", 9);
    kotad s2 = scalar("S2", 2);
    s2.kotadlen = 10;
    s2.kotadscl = 2;
    kotad s3 = scalar("S3", 9);
    s3.kotadlen = 12;
    object(kStrings, "STRINGS", {s1, s2, s3});
    // U: NUMBER, NUMBER, VARCHAR2(5).
    kotad z = scalar("Z", 1);
    z.kotadlen = 5;
    object(kU, "U", {scalar("X", 2), scalar("Y", 2), z});
    // OUTER: NUMBER, U, NUMBER.
    object(kOuter, "OUTER", {scalar("B1", 2), types.attribute("B2", 2, 0, kU), scalar("B3", 2)});
    // POINTERS: two pointers to U and a REF.
    object(kPointers, "POINTERS", {pointer("P1", kU), pointer("P2", kU), scalar("R", KOTTC_REF)});
    // COLL: a varray of 9 U objects.
    types.put(kColl, types.type("COLL", KOTTC_NAMEDCOLL, kCollBody));
    kotad elem = types.attribute("COLL$0", 0, kottc2oid(KOTTC_VARRAY));
    elem.kotadkind = KOTAD_KIND_ELEM;
    elem.kotadprf = types.ref(kU);
    elem.kotadlim = 9;
    put_body(kCollBody, {elem});
    // INLINE: NUMBER, an inline varray of 4 numbers.
    kotad v = types.attribute("V", 2, kottc2oid(KOTTC_PARAMREF));
    v.kotadprf = types.predefined(kottc2oid(2));
    v.kotadlim = 4;
    object(kInline, "INLINE", {scalar("N", 2), v});
    // PTRCOLL: a nested table of pointers to U.
    types.put(kPtrColl, types.type("PTRCOLL", KOTTC_NAMEDCOLL, kPtrCollBody));
    kotad pelem = types.attribute("PTRCOLL$0", 0, kottc2oid(KOTTC_NTABLE));
    pelem.kotadkind = KOTAD_KIND_ELEM;
    pelem.kotadprf = types.ref(kU);
    pelem.kotadflg = KOTAD_F_PTR;
    put_body(kPtrCollBody, {pelem});
  }

  kotad scalar(const std::string& name, uint16_t code) {
    return types.attribute(name, ++last_id, kottc2oid(code));
  }
  kotad pointer(const std::string& name, uint32_t target) {
    kotad a = types.attribute(name, ++last_id, kottc2oid(KOTTC_PTR));
    a.kotadprf = types.ref(target);
    a.kotadflg = KOTAD_F_PTR | KOTAD_F_PARAMETERIZED;
    return a;
  }
  void put_body(uint32_t body, const std::vector<kotad>& attrs) {
    std::vector<korfc*> refs;
    for (const kotad& a : attrs) {
      types.put(next_attr, a);
      refs.push_back(types.ref(next_attr++));
    }
    kottb tb = {KOTTB_KIND, static_cast<uint16_t>(attrs.size()), nullptr, nullptr, 0, nullptr};
    tb.kottbatt = types.refs(refs);
    tb.kottbmet = types.refs({});
    types.put(body, tb);
  }
  void object(uint32_t n, const std::string& name, const std::vector<kotad>& attrs) {
    types.put(n, types.type(name, KOTTC_OBJECT, n + 1));
    put_body(n + 1, attrs);
  }
  void* pin(uint32_t n) {
    void* inst = nullptr;
    EXPECT_EQ(protect(ctx, [&] { inst = kocpin(ctx, types.ref(n), 3, 0, KOHD_SESSION, KOHD_CALL, 1, 0); }), 0);
    return inst;
  }
  // The value TDS (or null-structure TDS) of object n, checked as a TDS
  // from outside would be.
  const koptds* generate(uint32_t n, bool nulls = false) {
    void* tdo = pin(n);
    const koptds* tds = nullptr;
    EXPECT_EQ(failure_name(ctx, [&] { tds = nulls ? kopognt(ctx, tdo) : kopogtd(ctx, tdo); }), "");
    kocunp(ctx, tdo, 0);
    if (tds != nullptr) {
      EXPECT_EQ(koptchk(tds, koptlen(tds)), KOPTCHK_OK);
    }
    return tds;
  }

  kopodc tdsmem = {};
  uint16_t last_id = 0;
  uint32_t next_attr = kA;
};

TEST_F(TdsWalk, ScalarAttributesAndTheDefaultStringLength) {
  const koptds* tds = generate(kStrings);
  ASSERT_NE(tds, nullptr);
  EXPECT_EQ(tds[KOPT_KIND_AT], KOPT_KIND_OBJECT);
  EXPECT_EQ(be16(tds + KOPT_GROUPS_AT), 1);
  EXPECT_EQ(root_opcodes(tds), (std::vector<int>{KOPT_OP_STARTADT, KOPM_OTS_SQL_VARCHAR2, 30, KOPM_OTS_NUMBER,
                                                 KOPM_OTS_SQL_VARCHAR2, 12, KOPT_OP_ENDADT}));
}

TEST_F(TdsWalk, AnEmbeddedObjectIsFlattenedIntoOneGroup) {
  const koptds* tds = generate(kOuter);
  ASSERT_NE(tds, nullptr);
  EXPECT_EQ(be16(tds + KOPT_GROUPS_AT), 1);
  EXPECT_EQ(koptgna(tds), 5) << "B1, X, Y, Z, B3";
  EXPECT_EQ(root_opcodes(tds),
            (std::vector<int>{KOPT_OP_STARTADT, KOPM_OTS_NUMBER, KOPT_OP_STARTEMBADT, KOPM_OTS_NUMBER,
                              KOPM_OTS_NUMBER, KOPM_OTS_SQL_VARCHAR2, 5, KOPT_OP_ENDEMBADT, KOPM_OTS_NUMBER,
                              KOPT_OP_ENDADT}));
}

TEST_F(TdsWalk, EveryPointerGetsAGroupOfItsOwn) {
  const koptds* tds = generate(kPointers);
  ASSERT_NE(tds, nullptr);
  EXPECT_EQ(be16(tds + KOPT_GROUPS_AT), 3) << "the root and one per pointer, though both name U";
  EXPECT_EQ(root_opcodes(tds),
            (std::vector<int>{KOPT_OP_STARTADT, KOPM_OTS_PTR, KOPM_OTS_PTR, KOPM_OTS_REF, KOPT_OP_ENDADT}));
}

TEST_F(TdsWalk, ACollectionOfObjectsCarriesBothElementSegments) {
  const koptds* tds = generate(kColl);
  ASSERT_NE(tds, nullptr);
  EXPECT_EQ(tds[KOPT_KIND_AT], KOPT_KIND_COLLECTION);
  uint32_t elop = 0, maxcount = 0;
  uint16_t ellen = 0;
  uint8_t kind = 0, uptcode = 0;
  const uint8_t* segment = nullptr;
  ASSERT_EQ(koptgcmd(tds, 1, &elop, &ellen, &maxcount, &kind, &uptcode, &segment), 0);
  EXPECT_EQ(elop, static_cast<uint32_t>(KOPM_OTS_UPT));
  EXPECT_EQ(uptcode, KOPT_UPT_ELEMENTS);
  EXPECT_EQ(maxcount, 9u);
  EXPECT_EQ(kind, KOLCTVARY);
  // The segment: a length, U's value TDS, then U's null-structure TDS.
  ASSERT_NE(segment, nullptr);
  const koptds* value = segment + 4;
  EXPECT_EQ(koptchk(value, koptlen(value)), KOPTCHK_OK);
  EXPECT_EQ(koptgna(value), 3);
  const koptds* nulls = value + koptlen(value);
  EXPECT_EQ(koptchk(nulls, koptlen(nulls)), KOPTCHK_OK);
  EXPECT_EQ(koptgna(nulls), 4);
}

TEST_F(TdsWalk, NullStructuresHoldOneIndicatorPerAttributeAndObject) {
  const koptds* flat = generate(kStrings, true);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(root_opcodes(flat), (std::vector<int>{KOPT_OP_STARTADT, KOPM_OTS_SINT16, KOPM_OTS_SINT16,
                                                  KOPM_OTS_SINT16, KOPM_OTS_SINT16, KOPT_OP_ENDADT}));
  // OUTER: its own, B1, U's own and its three, B3.
  const koptds* nested = generate(kOuter, true);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(koptgna(nested), 7);
  // Pointers and REFs have one indicator each.
  const koptds* ptrs = generate(kPointers, true);
  ASSERT_NE(ptrs, nullptr);
  EXPECT_EQ(koptgna(ptrs), 4);
}

TEST_F(TdsWalk, AnInlineVarrayAndItsIndicators) {
  const koptds* tds = generate(kInline);
  ASSERT_NE(tds, nullptr);
  EXPECT_EQ(root_opcodes(tds),
            (std::vector<int>{KOPT_OP_STARTADT, KOPM_OTS_NUMBER, KOPM_OTS_VARRAY, KOPT_OP_ENDADT}));
  const koptds* nulls = generate(kInline, true);
  ASSERT_NE(nulls, nullptr);
  EXPECT_EQ(root_opcodes(nulls), (std::vector<int>{KOPT_OP_STARTADT, KOPM_OTS_SINT16, KOPM_OTS_SINT16,
                                                   KOPM_OTS_VARRAY, KOPT_OP_ENDADT}));
}

TEST_F(TdsWalk, AnElementThatCannotBeACollectionElementMakesNoTds) {
  void* tdo = pin(kPtrColl);
  ASSERT_NE(tdo, nullptr);
  const koptds* tds = nullptr;
  EXPECT_EQ(failure_name(ctx, [&] { tds = kopogtd(ctx, tdo); }), "kopogce2");
  EXPECT_EQ(tds, nullptr);
  kocunp(ctx, tdo, 0);
  EXPECT_NE(generate(kStrings), nullptr) << "nothing of the failed walk is left";
}

TEST_F(TdsWalk, CodesTheWalkCannotDescribeAreInternalErrors) {
  const struct {
    uint16_t code;
    const char* value;
    const char* nulls;
  } cases[] = {
      {250, "kopocel9", "kopogen1"},
      {105, "kopocel5", ""},
      {KOTTC_VARRAY, "kopocel10", ""},
  };
  uint32_t n = kBad;
  for (const auto& c : cases) {
    object(n, "BAD", {scalar("N", 2), scalar("Q", c.code)});
    void* tdo = pin(n);
    n += 2;
    EXPECT_EQ(failure_name(ctx, [&] { kopogtd(ctx, tdo); }), c.value) << c.code;
    EXPECT_EQ(failure_name(ctx, [&] { kopognt(ctx, tdo); }), c.nulls) << c.code;
    kocunp(ctx, tdo, 0);
    // The failed walk leaves nothing behind for the next one.
    EXPECT_NE(generate(kStrings), nullptr);
  }
}

}  // namespace walk_test
