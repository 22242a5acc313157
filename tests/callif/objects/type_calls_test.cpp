// The type calls over types defined in a session against the objects'
// fake data manager: iterators, collection sizes, results, the version
// table and the value calls.
#include <string.h>

#include <string>

#include "callif/objects/type_calls_fixture.h"
#include "morvex/cache_calls.h"

namespace callif {
namespace {

// One iterator goes through its whole life here: made over a type, run past its end, set back to
// the start, moved to another type and freed.
TEST_F(TypeCalls, AttributesIterateToNoData) {
  JQVType* tdo = create("EMP_T");
  attribute(tdo, "A");
  attribute(tdo, "B");
  JQVTypeIter* it = nullptr;
  // The iterator is made after both attributes are defined, so the walk below covers a finished
  // type.
  ASSERT_EQ(JQVTypeIterNew(e.env, e.err, tdo, &it), 0);
  JQVTypeElem* ado = nullptr;
  std::vector<int32_t> got;
  std::vector<std::string> names;
  // Three calls for two attributes, so that the last one runs past the end: got becomes 0, 0,
  // JQV_NO_DATA while names takes on only "A" and "B".
  for (int i = 0; i < 3; ++i) {
    // Cleared before each call, so that a descriptor left from the round before can't be counted
    // again when a call gives none. Otherwise the third round could add "B" a second time.
    ado = nullptr;
    got.push_back(JQVTypeAttrNext(e.env, e.err, it, &ado));
    if (ado != nullptr) {
      uint32_t len = 0;
      const char* n = JQVTypeElemName(e.env, e.err, ado, &len);
      // The name comes as a pointer and a length, so the string is built from both and doesn't
      // rely on a terminator.
      names.emplace_back(n, len);
    }
  }
  EXPECT_EQ(got, (std::vector<int32_t>{0, 0, JQV_NO_DATA}));
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(e.error(), -77) << "no more data records no error";
  // Set back to the start, and over a collection type: no data at once.
  ASSERT_EQ(JQVTypeIterSet(e.env, e.err, tdo, it), 0);
  // Only the return code matters here: 0 shows that the walk, which had run out above, has an
  // attribute to give again.
  EXPECT_EQ(JQVTypeAttrNext(e.env, e.err, it, &ado), 0);
  JQVType* coll = collection("NUMS", KOTTC_VARRAY, 10);
  // The same iterator is moved to another type without being freed first. NUMS has no attributes,
  // so its very first call already answers JQV_NO_DATA.
  ASSERT_EQ(JQVTypeIterSet(e.env, e.err, coll, it), 0);
  EXPECT_EQ(JQVTypeAttrNext(e.env, e.err, it, &ado), JQV_NO_DATA);
  EXPECT_EQ(JQVTypeIterFree(e.env, e.err, it), 0);
  // Argument checks.
  EXPECT_EQ(JQVTypeIterNew(e.env, e.err, nullptr, &it), KOOF_ERROR);
  // The position is the argument's place in the call, counted from 1 with the environment: tdo is
  // the third argument and the iterator's address the fourth.
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(JQVTypeIterNew(e.env, e.err, tdo, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  // A missing environment answers KOOF_INVALID instead of KOOF_ERROR, so a caller has to tell the
  // two codes apart before asking for a position.
  EXPECT_EQ(JQVTypeIterNew(nullptr, e.err, tdo, &it), KOOF_INVALID);
}

TEST_F(TypeCalls, MethodsIterateAndTheirFlagsReadAsZero) {
  JQVType* tdo = create("EMP_T");
  // The two methods are defined with different flags, so that the equal answers in the loop below
  // can't come from what was passed here.
  JQVTypeMethod* with = method(tdo, "F", JQV_TYPEMETHOD_INLINE | JQV_TYPEMETHOD_MAP, true);
  JQVTypeMethod* without = method(tdo, "P", JQV_TYPEMETHOD_CONSTRUCTOR, false);
  JQVTypeIter* it = nullptr;
  ASSERT_EQ(JQVTypeIterNew(e.env, e.err, tdo, &it), 0);
  JQVTypeMethod* mdo = nullptr;
  EXPECT_EQ(JQVTypeMethodNext(e.env, e.err, it, &mdo), 0);
  // Pointers are compared, not names: the iterator hands out the very descriptors that method()
  // returned, in the order they were defined.
  EXPECT_EQ(mdo, with);
  EXPECT_EQ(JQVTypeMethodNext(e.env, e.err, it, &mdo), 0);
  EXPECT_EQ(mdo, without);
  EXPECT_EQ(JQVTypeMethodNext(e.env, e.err, it, &mdo), JQV_NO_DATA);
  for (JQVTypeMethod* m : {with, without}) {
    EXPECT_EQ(JQVTypeMethodFlags(e.env, e.err, m), 0u);
    EXPECT_EQ(JQVTypeMethodEncap(e.env, e.err, m), static_cast<uint32_t>(JQV_TYPEENCAP_PUBLIC));
    // The count is 0 for the method with a result too: a result is not counted as a parameter.
    EXPECT_EQ(JQVTypeMethodParams(e.env, e.err, m), 0u);
  }
  // A result, and none for the method without one.
  JQVTypeElem* ado = nullptr;
  EXPECT_EQ(JQVTypeResult(e.env, e.err, with, &ado), 0);
  EXPECT_NE(ado, nullptr);
  // The result is described by an element descriptor, so the calls that read an attribute's type
  // read it as well.
  EXPECT_EQ(JQVTypeElemTypeCode(e.env, e.err, ado), 2);
  // Cleared so that the check after the failing call can show that it stored nothing.
  ado = nullptr;
  EXPECT_EQ(JQVTypeResult(e.env, e.err, without, &ado), KOOF_ERROR);
  // A method without a result is an error recorded in the handle, unlike the end of an iteration,
  // which records none.
  EXPECT_EQ(e.error(), 22321);
  EXPECT_EQ(ado, nullptr);
  EXPECT_EQ(JQVTypeIterFree(e.env, e.err, it), 0);
}

TEST_F(TypeCalls, OnlyAVarrayHasACollectionSize) {
  // 77 is neither the limit 10 nor 0, so an output that the call left alone can be told from one
  // it wrote.
  uint32_t n = 77;
  EXPECT_EQ(JQVTypeCollSize(e.env, e.err, collection("NUMS", KOTTC_VARRAY, 10), &n), 0);
  EXPECT_EQ(n, 10u);
  // The first call has stored 10, so the marker is put back before the calls that must leave n
  // alone.
  n = 77;
  EXPECT_EQ(JQVTypeCollSize(e.env, e.err, collection("TAB", KOTTC_NTABLE, 0), &n), KOOF_ERROR);
  EXPECT_EQ(e.error(), 22318);
  EXPECT_EQ(n, 77u);
  // An object type fails with the same error as a nested table, so 22318 alone doesn't tell
  // whether the type was a collection at all.
  EXPECT_EQ(JQVTypeCollSize(e.env, e.err, create("OBJ_T"), &n), KOOF_ERROR);
  EXPECT_EQ(e.error(), 22318);
  EXPECT_EQ(JQVTypeCollTypeCode(e.env, e.err, collection("TAB2", KOTTC_NTABLE, 0)), KOTTC_NTABLE);
  // This call returns the code itself and no status, so a type that is not a collection shows as
  // 0.
  EXPECT_EQ(JQVTypeCollTypeCode(e.env, e.err, create("OBJ2_T")), 0);
}

TEST_F(TypeCalls, VersionTableSelectsOnlyWhatWasInserted) {
  ASSERT_EQ(JQVTypeVTInit(e.env, e.err), 0);
  // All three outputs start with marker values, because the next call succeeds and yet has nothing
  // to put in them.
  const char* text = "untouched";
  uint32_t len = 77;
  uint16_t internal = 77;
  // A name that was never inserted still answers 0. The return code therefore doesn't say whether
  // a version was found: a caller must preset the outputs and look at them afterwards.
  EXPECT_EQ(JQVTypeVTSelect(e.env, e.err, "SCOTT", 5, "NOPE", 4, &text, &len, &internal), 0);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(len, 77u);
  EXPECT_EQ(internal, 77);
  ASSERT_EQ(JQVTypeVTInsert(e.env, e.err, "SCOTT", 5, "EMP_T", 5, "V1", 2), 0);
  EXPECT_EQ(JQVTypeVTSelect(e.env, e.err, "SCOTT", 5, "EMP_T", 5, &text, &len, &internal), 0);
  // The length is stored with the text: len goes from 77 to 2, and the string is cut by it.
  EXPECT_EQ(std::string(text, len), "V1");
  // Argument checks: the name, its length, the version, its length.
  const struct {
    const char* name;
    uint32_t namelen;
    const char* version;
    uint32_t versionlen;
    int32_t position;
  } cases[] = {
      {nullptr, 1, "V", 1, 4},
      {"T", 0, "V", 1, 5},
      {"T", 1, nullptr, 1, 6},
      {"T", 1, "V", 0, 7},
  };
  // Each row spoils one argument and keeps the other three good, so the reported position can only
  // come from the spoiled one.
  for (const auto& c : cases) {
    EXPECT_EQ(JQVTypeVTInsert(e.env, e.err, "S", 1, c.name, c.namelen, c.version, c.versionlen), KOOF_ERROR);
    EXPECT_EQ(e.position(), c.position);
  }
}

TEST_F(TypeCalls, ValueCallsWithoutAHandleAnswerZero) {
  JQVType* tdo = create("EMP_T");
  uint32_t len = 0;
  // The value calls return the value itself, with no room for a status. That is why each failure
  // below shows as a null pointer or as 0.
  const char* name = JQVTypeName(e.env, e.err, tdo, &len);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name, len), "EMP_T");
  const char* schema = JQVTypeSchema(e.env, e.err, tdo, &len);
  EXPECT_EQ(std::string(schema, len), "SCOTT");
  EXPECT_EQ(JQVTypeTypeCode(e.env, e.err, tdo), KOTTC_OBJECT);
  EXPECT_EQ(JQVTypeName(e.env, nullptr, tdo, &len), nullptr);
  // A null environment gives 0, which equals no type's code in these tests, so a caller can take
  // it for a failure.
  EXPECT_EQ(JQVTypeTypeCode(nullptr, e.err, tdo), 0);
  Env plain;  // no object environment
  // Both handles are good here, but the environment they belong to has no object environment, and
  // the answer is again 0.
  EXPECT_EQ(JQVTypeTypeCode(plain.env, plain.err, tdo), 0);
}

TEST_F(TypeCalls, LookUpsByNameAndPosition) {
  JQVType* tdo = create("EMP_T");
  attribute(tdo, "A");
  attribute(tdo, "B");
  JQVTypeMethod* m = method(tdo, "M", 0, true);
  // Describes the type of the parameter to come in the fixture's shared ts. The 8 given here is
  // what JQVTypeElemNumPrec reads back from X below.
  kotsnum(ctx, 2, 8, 0, &ts);
  // Adds X, the method's one parameter. It has to be in place before the look-ups by position and
  // by name.
  ASSERT_EQ(protect(ctx, [&] { kotapa(ctx, tdo, m, "X", 1, &ts, 1, 0, nullptr, 0, nullptr); }), 0);
  EXPECT_EQ(JQVTypeAttrs(e.env, e.err, tdo), 2u);
  EXPECT_EQ(JQVTypeMethods(e.env, e.err, tdo), 1u);

  JQVTypeElem* ado = nullptr;
  // The second attribute is asked for, so that a look-up which just gave the first one would be
  // noticed.
  ASSERT_EQ(JQVTypeAttrByName(e.env, e.err, tdo, "B", 1, &ado), 0);
  uint32_t len = 0;
  const char* n = JQVTypeElemName(e.env, e.err, ado, &len);
  EXPECT_EQ(std::string(n, len), "B");
  std::string text;
  EXPECT_EQ(JQVTypeAttrByName(e.env, e.err, tdo, "ZZ", 2, &ado), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), 22305);
  // The recorded text must contain the name that was looked for, so that a user can see which one
  // is missing.
  EXPECT_NE(text.find("ZZ"), std::string::npos) << text;
  // "B" exists, but a length of 0 is refused as an argument error at position 5 before it can
  // count as an unknown name.
  EXPECT_EQ(JQVTypeAttrByName(e.env, e.err, tdo, "B", 0, &ado), KOOF_ERROR);
  EXPECT_EQ(e.position(), 5);

  JQVTypeMethod* found = nullptr;
  ASSERT_EQ(JQVTypeMethodByName(e.env, e.err, tdo, "M", 1, &found), 0);
  EXPECT_EQ(found, m);
  EXPECT_EQ(JQVTypeMethodByName(e.env, e.err, tdo, "Q", 1, &found), KOOF_ERROR);
  EXPECT_EQ(e.error(), 22305);

  JQVTypeElem* pdo = nullptr;
  ASSERT_EQ(JQVTypeParamByPos(e.env, e.err, m, 1, &pdo), 0);
  EXPECT_EQ(JQVTypeElemParamMode(e.env, e.err, pdo), static_cast<uint32_t>(JQV_TYPEPARAM_OUT));
  EXPECT_EQ(JQVTypeElemNumPrec(e.env, e.err, pdo), 8);
  // Parameter positions start at 1. With X alone only 1 is valid, so 2 and 0 are both refused as a
  // bad fourth argument, and neither counts as a failed look-up.
  EXPECT_EQ(JQVTypeParamByPos(e.env, e.err, m, 2, &pdo), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4) << "a position past the parameters";
  EXPECT_EQ(JQVTypeParamByPos(e.env, e.err, m, 0, &pdo), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  ASSERT_EQ(JQVTypeParamByName(e.env, e.err, m, "X", 1, &pdo), 0);
  EXPECT_EQ(JQVTypeParamByName(e.env, e.err, m, "Y", 1, &pdo), KOOF_ERROR);
  EXPECT_EQ(e.error(), 22305);
  uint32_t at = 0;
  // Cleared because the earlier look-ups left a descriptor here, which would satisfy the check for
  // a non-null result without the call storing anything.
  pdo = nullptr;
  ASSERT_EQ(JQVTypeParamPos(e.env, e.err, m, "X", 1, &at, &pdo), 0);
  EXPECT_EQ(at, 1u);
  EXPECT_NE(pdo, nullptr);
  EXPECT_EQ(JQVTypeParamPos(e.env, e.err, m, "X", 1, nullptr, &pdo), KOOF_ERROR);
  EXPECT_EQ(e.position(), 6) << "either output missing";
  EXPECT_EQ(JQVTypeParamPos(e.env, e.err, m, "X", 1, &at, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 6);
}

TEST_F(TypeCalls, MapAndOrderMethods) {
  JQVType* tdo = create("EMP_T");
  // A method without the map flag is defined first, so the look-up has to choose by flag and can't
  // pass by taking the first method.
  method(tdo, "PLAIN", 0, true);
  JQVTypeMethod* map = method(tdo, "BY_SAL", JQV_TYPEMETHOD_MAP, true);
  JQVTypeMethod* found = nullptr;
  ASSERT_EQ(JQVTypeMethodMap(e.env, e.err, tdo, &found), 0);
  EXPECT_EQ(found, map);
  std::string text;
  // No method carries the order flag. The error names the type, as there is no method name to
  // report.
  EXPECT_EQ(JQVTypeMethodOrder(e.env, e.err, tdo, &found), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), 22315);
  EXPECT_NE(text.find("EMP_T"), std::string::npos) << text;
}

TEST_F(TypeCalls, MethodNamesAndOverloads) {
  JQVType* tdo = create("EMP_T");
  JQVTypeMethod* m = method(tdo, "RAISE", 0, true);
  // The same name a second time, now without a result, makes RAISE overloaded: the count below is
  // 2 and FIRE isn't part of it.
  method(tdo, "RAISE", 0, false);
  method(tdo, "FIRE", 0, false);
  EXPECT_EQ(JQVTypeMethodOverload(e.env, e.err, tdo, "RAISE", 5), 2u);
  EXPECT_EQ(JQVTypeMethodOverload(e.env, e.err, tdo, "HIRE", 4), 0u);
  // A zero length answers 0 just as an unknown name does. Only the error handle tells a bad call
  // from a name with no methods.
  EXPECT_EQ(JQVTypeMethodOverload(e.env, e.err, tdo, "RAISE", 0), 0u);
  EXPECT_EQ(e.position(), 5) << "the failure goes to the error handle";
  uint32_t len = 0;
  const char* name = JQVTypeMethodName(e.env, e.err, m, &len);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name, len), "RAISE");
  // The length is a required output: without it the call gives no name and reports argument 4.
  EXPECT_EQ(JQVTypeMethodName(e.env, e.err, m, nullptr), nullptr);
  EXPECT_EQ(e.position(), 4);
  Env plain;  // no object environment: nothing recorded
  EXPECT_EQ(JQVTypeMethodName(plain.env, plain.err, m, &len), nullptr);
  EXPECT_EQ(plain_error(plain), -77);
}

TEST_F(TypeCalls, ElementTypesAndCollectionElements) {
  JQVType* addr = create("ADDR_T");
  attribute(addr, "ZIP");
  JQVType* emp = create("EMP_T");
  // ts is shared by all steps of this test. It is set to ADDR_T here and used by the very next
  // call, and must be set anew before each further attribute.
  ASSERT_EQ(protect(ctx, [&] { kotsab(ctx, addr, &ts); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kotaat(ctx, emp, "HOME", 4, &ts, 0, nullptr); }), 0);
  JQVTypeElem* home = nullptr;
  ASSERT_EQ(JQVTypeAttrByName(e.env, e.err, emp, "HOME", 4, &home), 0);
  JQVType* type = nullptr;
  ASSERT_EQ(JQVTypeElemType(e.env, e.err, home, &type), 0);
  // The embedded type comes back as the same descriptor that was used to define the attribute, not
  // as a copy.
  EXPECT_EQ(type, addr);
  // A REF attribute's referenced type.
  JQVType* link = create("LINK_T");
  ASSERT_EQ(protect(ctx, [&] { kotspa(ctx, addr, 0, KOTTC_REF, 0, &ts); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kotaat(ctx, link, "TO", 2, &ts, 0, nullptr); }), 0);
  JQVTypeElem* to = nullptr;
  ASSERT_EQ(JQVTypeAttrByName(e.env, e.err, link, "TO", 2, &to), 0);
  type = nullptr;
  // For a REF the type it points to is asked for with its own call. HOME, which holds the object
  // itself, used JQVTypeElemType above.
  ASSERT_EQ(JQVTypeElemParameterizedType(e.env, e.err, to, &type), 0);
  EXPECT_EQ(type, addr);

  // The element is described into a descriptor the caller gives.
  JQVType* nums = collection("NUMS", KOTTC_VARRAY, 10);
  JQVType* scratch = create("SCRATCH_T");
  attribute(scratch, "S");
  JQVTypeElem* elem = nullptr;
  // Gets a descriptor to offer as the target. After the next call it describes the element of NUMS
  // and must no longer be read as attribute S.
  ASSERT_EQ(JQVTypeAttrByName(e.env, e.err, scratch, "S", 1, &elem), 0);
  ASSERT_EQ(JQVTypeCollElem(e.env, e.err, nums, &elem), 0);
  ASSERT_NE(elem, nullptr);
  EXPECT_EQ(JQVTypeElemTypeCode(e.env, e.err, elem), 2);
  // An object type has no element, so the call fails although a descriptor to fill was given.
  EXPECT_EQ(JQVTypeCollElem(e.env, e.err, emp, &elem), KOOF_ERROR);
  EXPECT_EQ(e.error(), 22316);
}

TEST_F(TypeCalls, CollectionElementWithoutDescriptorIsMadeForTheCaller) {
  JQVType* nums = collection("NUMS", KOTTC_VARRAY, 10);
  // A null pointer is what asks the call to make a descriptor. A pointer that already holds one
  // gets that one filled instead.
  JQVTypeElem* elem = nullptr;
  ASSERT_EQ(JQVTypeCollElem(e.env, e.err, nums, &elem), 0) << e.error();
  ASSERT_NE(elem, nullptr);
  // Apart from who provides the descriptor, the result reads the same as in the test before: type
  // code 2.
  EXPECT_EQ(JQVTypeElemTypeCode(e.env, e.err, elem), 2);
  uint32_t len = 99;
  EXPECT_EQ(JQVTypeElemName(e.env, e.err, elem, &len), nullptr) << "an element has no name";
  // The descriptor is the caller's to free.
  EXPECT_EQ(JQVObjectFree(e.env, e.err, elem, 0), 0);
}

TEST_F(TypeCalls, ElementTypeOfCollections) {
  // A collection of an object type: its element type is that type.
  JQVType* addr = create("ADDR_T");
  attribute(addr, "ZIP");
  JQVType* addrs = create("ADDRS");
  // The three steps build on each other through ts: it first describes ADDR_T, then a varray of at
  // most 5 of them, and only then is it given to ADDRS.
  ASSERT_EQ(protect(ctx,
                    [&] {
                      kotsab(ctx, addr, &ts);
                      kotspa(ctx, addrs, 1, KOTTC_VARRAY, 5, &ts);
                      kotadom(ctx, addrs, &ts);
                    }),
            0);
  JQVType* element = nullptr;
  ASSERT_EQ(ortgcty(e.env, e.err, addrs, &element), 0) << e.error();
  EXPECT_EQ(element, addr);
  EXPECT_EQ(JQVTypeTypeCode(e.env, e.err, element), KOTTC_OBJECT);
  // A collection of a scalar: the scalar's predefined type.
  serve_predefined(2);
  JQVType* nums = collection("NUMS", KOTTC_NTABLE, 0);
  // Cleared so that ADDR_T, left from the first half, can't pass for the number type expected now.
  element = nullptr;
  ASSERT_EQ(ortgcty(e.env, e.err, nums, &element), 0) << e.error();
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(JQVTypeTypeCode(e.env, e.err, element), 2);
}

}  // namespace
}  // namespace callif
