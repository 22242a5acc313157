// The definition session against a fake data manager that serves the
// system types: types made with attributes, methods, parameters and
// collection elements, the names each refuses, and what kotend completes.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "objects/datamgr/image_handle.h"
#include "objects/datamgr/object_unpickling.h"
#include "objects/datamgr/piece_transfer.h"
#include "objects/datatypes/varrays.h"
#include "objects/instances/object_instances.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/typedef/type_verify.h"
#include "objects/typedef/definition_fixture.h"
#include "objects/typedef/type_compare.h"
#include "objects/typedef/type_definition.h"
#include "objects/typedef/type_setting.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_records.h"

namespace definition_test {

using objtest::protect;

// A null string and an empty one both give "", so a comparison with "" cannot tell them apart. The
// stored length is used, not a terminator.
std::string text_of(const kolvstr* v) { return v != nullptr ? std::string(v->data_kolvstr, v->len_kolvstr) : ""; }

// The error's first argument as text.
std::string error_text(kgsmp* ctx, const std::function<void()>& f, int32_t* number) {
  // slgset returns 0 when it is first called, and f then runs under the pushed frame. An error
  // raised in f comes back to the same point with a nonzero result, which skips the branch and
  // goes on to read the error.
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    f();
    kgefrpop(ctx, &fr);
    *number = 0;
    return "";
  }
  *number = kgegec(ctx, 1);
  // For a text argument, value is its length, which is why it is used as the count in assign. An
  // error without text gives "" as well, but then with a nonzero number.
  int kind = -1;
  uintptr_t value = 0;
  const uint8_t* text = nullptr;
  std::string out;
  if (kgegep(ctx, 1, 1, &kind, &value, &text) == 1 && text != nullptr) {
    out.assign(reinterpret_cast<const char*>(text), value);
  }
  // The reset has to come last: number and argument are read from the recorded error, and out
  // already holds its own copy of the text.
  kgeres(ctx);
  return out;
}

// SetUp opens a definition level with kotbeg, the tests fill it through create, attribute and
// method, and some close it with kotend. The helpers share ts, the description of the type that
// the next attribute, result, parameter or element will have.
class TypeDefinition : public objtest::DefinitionEnv {
 protected:
  void SetUp() override {
    DefinitionEnv::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be asked for
    // here before the level is opened.
    if (HasFatalFailure()) return;
    ASSERT_EQ(protect(ctx, [&] { kotbeg(ctx, con); }), 0);
  }
  // What a session made is marked new; the test forgets it as a rollback
  // would before the environment ends.
  void TearDown() override {
    // ts and the cache are dealt with while ctx still exists, so the base TearDown comes last.
    kotftyi(ctx, &ts);
    EXPECT_EQ(protect(ctx, [&] { kocumu(ctx, con); }), 0);
    DefinitionEnv::TearDown();
  }
  // The function returns a value, so it cannot use ASSERT. A failure is recorded and the test goes
  // on, which is why some callers check the result for null.
  void* create(const char* name, uint16_t code = KOTTC_OBJECT) {
    void* tdo = nullptr;
    EXPECT_EQ(protect(ctx,
                      [&] {
                        kotcty(ctx, con, name, static_cast<uint32_t>(strlen(name)), "SCOTT", 5, code, 0, nullptr, 0,
                               &tdo);
                      }),
              0)
        << name;
    return tdo;
  }
  // Returns the error number instead of checking it, so a test can also expect a refusal. It
  // overwrites ts: a description prepared for a direct kotaat or kotapa call has to be set after
  // this helper, not before.
  int32_t attribute(void* tdo, const char* name, uint16_t code = 2, void** ado = nullptr) {
    kotssc(ctx, code, &ts);
    return protect(ctx, [&] { kotaat(ctx, tdo, name, static_cast<uint32_t>(strlen(name)), &ts, 1, ado); });
  }
  // Like attribute(), this overwrites ts and returns the error number. A null type pointer is how
  // kotame is told that the method has no result.
  int32_t method(void* tdo, const char* name, bool with_result, void** mdo = nullptr) {
    kotssc(ctx, 2, &ts);
    return protect(ctx, [&] {
      kotame(ctx, tdo, name, static_cast<uint32_t>(strlen(name)), 1, 0, with_result ? &ts : nullptr, mdo);
    });
  }
  // The type descriptor holds only a reference to its body, so the body has to be pinned to be
  // read. The caller gives the pin back with kocunp.
  kottb* body(void* tdo) {
    kottb* tb = nullptr;
    EXPECT_EQ(protect(ctx, [&] {
                tb = static_cast<kottb*>(kocpin(ctx, static_cast<kottd*>(tdo)->kottdtb, KOC_PIN_ANY, 0, KOHD_SESSION,
                                                KOHD_CALL, KOC_LOCK_NONE, 0));
              }),
              0);
    return tb;
  }
  // Pins any descriptor by reference. The cast is unchecked, so T has to fit what the reference
  // leads to, and the caller unpins the result.
  template <typename T>
  T* pinned(korfc* ref) {
    void* d = nullptr;
    EXPECT_EQ(protect(ctx, [&] { d = kocpin(ctx, ref, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_CALL, KOC_LOCK_NONE, 0); }),
              0);
    return static_cast<T*>(d);
  }
  kotts ts = {};
};

// Checks the state between kotcty and kotend: the descriptor and body exist and the name is
// entered, but there are no attributes and no TDS yet.
TEST_F(TypeDefinition, ANewTypeIsInitialisedAndEnteredUnderItsOid) {
  void* tdo = create("EMP_T");
  ASSERT_NE(tdo, nullptr);
  const kottd* td = static_cast<kottd*>(tdo);
  EXPECT_EQ(td->kottdkind, KOTTD_KIND);
  EXPECT_EQ(td->kottdtc, KOTTC_OBJECT);
  EXPECT_EQ(td->kottdivn, 1);
  EXPECT_EQ(td->kottdflg, 0);
  // The TDS depends on the attributes, so there is none until kotend completes the type.
  EXPECT_EQ(td->kottdtds, nullptr);
  EXPECT_EQ(text_of(td->kottdnam), "EMP_T");
  EXPECT_EQ(text_of(td->kottdsch), "SCOTT");
  // create() passes a null version name, and this is the default that replaces it.
  EXPECT_EQ(text_of(td->kottdvn), "$8.0");
  const kotno* entry = kotnosel(ctx, "SCOTT", 5, "EMP_T", 5);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kotnoflg, 0);
  const uint8_t* oid = nullptr;
  uint16_t version = 0;
  EXPECT_EQ(protect(ctx, [&] { oid = kotgtoid(ctx, tdo, &version); }), 0);
  ASSERT_NE(oid, nullptr);
  // The name entry and the descriptor have to agree on the OID, because a lookup by name leads to
  // the type through the entry's copy.
  EXPECT_EQ(memcmp(oid, entry->kotnooid, KOIDF_SIZE), 0);
  kottb* tb = body(tdo);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->kottbkind, KOTTB_KIND);
  // The last attribute id given out is 0, so the first attribute will get 1.
  EXPECT_EQ(tb->kottblid, 0);
  kocunp(ctx, tb, 0);
  // Without a schema the connection's current one is taken; a version
  // name given is kept.
  void* other = nullptr;
  ASSERT_EQ(protect(ctx, [&] { kotcty(ctx, con, "DEPT_T", 6, nullptr, 0, KOTTC_OBJECT, 0, "V2", 2, &other); }), 0);
  EXPECT_EQ(text_of(static_cast<kottd*>(other)->kottdsch), "SCOTT");
  EXPECT_EQ(text_of(static_cast<kottd*>(other)->kottdvn), "V2");
}

TEST_F(TypeDefinition, TransientTypesStayOffTheLevelAndOutOfTheTables) {
  void* first = nullptr;
  void* second = nullptr;
  // Both types are called TMP. They can exist side by side because neither is entered under its
  // name.
  for (void** tdo : {&first, &second}) {
    ASSERT_EQ(protect(ctx, [&] { kotcty(ctx, con, "TMP", 3, "SCOTT", 5, KOTTC_OBJECT, KOTCTY_TRANSIENT, nullptr, 0, tdo); }),
              0);
    EXPECT_NE(kocdsci(ctx, *tdo)->kocdsflg & KOCDS_TRN, 0u);
    EXPECT_NE(static_cast<kottd*>(*tdo)->kottdflg & KOTTD_F_TRANSIENT, 0);
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(kotnosel(ctx, "SCOTT", 5, "TMP", 3), nullptr);
  EXPECT_EQ(store.newids, 0) << "no object id was made";
  // Being off the level does not stop a transient type from taking attributes.
  EXPECT_EQ(attribute(first, "A"), 0);
}

// SetUp opened the level for con, so both making a type and ending the level have to refuse the
// different number 7.
TEST_F(TypeDefinition, AnotherConnectionIsAnInternalError) {
  void* tdo = nullptr;
  EXPECT_EQ(objtest::internal_code(ctx, [&] { kotcty(ctx, 7, "T", 1, "S", 1, KOTTC_OBJECT, 0, nullptr, 0, &tdo); }),
            KOTD_I_CONNECTION);
  EXPECT_EQ(objtest::internal_code(ctx, [&] { kotend(ctx, 7, 0, nullptr); }), KOTD_I_CONNECTION);
}

TEST_F(TypeDefinition, AttributesTakeTheNextIdAndRefuseADuplicateName) {
  void* tdo = create("EMP_T");
  void* a1 = nullptr;
  void* a2 = nullptr;
  ASSERT_EQ(attribute(tdo, "NAME", 9, &a1), 0);
  ASSERT_EQ(attribute(tdo, "SAL", 2, &a2), 0);
  EXPECT_EQ(static_cast<kotad*>(a1)->kotadid, 1);
  EXPECT_EQ(static_cast<kotad*>(a2)->kotadid, 2);
  EXPECT_EQ(static_cast<kotad*>(a1)->kotadkind, KOTAD_KIND_ATTR);
  // attribute() passes 1 right after ts, and the encapsulation flag is the only one set for a
  // plain scalar.
  EXPECT_EQ(static_cast<kotad*>(a1)->kotadflg, KOTAD_F_ENCAP);
  EXPECT_EQ(text_of(static_cast<kotad*>(a2)->kotadnam), "SAL");
  // The flag belongs to the type, not the attribute: NAME sets it, and adding the number SAL
  // afterwards does not clear it.
  EXPECT_NE(static_cast<kottd*>(tdo)->kottdflg & KOTTD_F_NONSCALAR, 0) << "a string attribute";
  int32_t n = 0;
  kotssc(ctx, 2, &ts);
  // The error's argument is the name that was refused, so the message can point at it.
  EXPECT_EQ(error_text(ctx, [&] { kotaat(ctx, tdo, "SAL", 3, &ts, 0, nullptr); }, &n), "SAL");
  EXPECT_EQ(n, KOTD_E_NAMEUSED);
  kottb* tb = body(tdo);
  // The refused attribute left no trace: there are still two attributes, and 2 is still the last
  // id given out.
  EXPECT_EQ(kolasiz(ctx, tb->kottbatt), 2u);
  EXPECT_EQ(tb->kottblid, 2);
  kocunp(ctx, tb, 0);
}

// Attributes and methods share one set of names, but a name may repeat among methods. The clash is
// tried in both directions, as kotaat and kotame each do their own check.
TEST_F(TypeDefinition, MethodsMayShareANameButNotAnAttributes) {
  void* tdo = create("EMP_T");
  ASSERT_EQ(attribute(tdo, "SAL"), 0);
  EXPECT_EQ(method(tdo, "RAISE", true), 0);
  EXPECT_EQ(method(tdo, "RAISE", false), 0) << "overloading";
  EXPECT_EQ(attribute(tdo, "RAISE"), KOTD_E_NAMEUSED);
  EXPECT_EQ(method(tdo, "SAL", true), KOTD_E_NAMEUSED);
  kottb* tb = body(tdo);
  // Two overloads of RAISE and the one SAL remain, so neither refused call added anything.
  EXPECT_EQ(kolasiz(ctx, tb->kottbmet), 2u);
  EXPECT_EQ(kolasiz(ctx, tb->kottbatt), 1u);
  kocunp(ctx, tb, 0);
}

TEST_F(TypeDefinition, AMethodWithoutResultIsFlaggedAndHasNone) {
  void* tdo = create("EMP_T");
  void* with = nullptr;
  void* without = nullptr;
  ASSERT_EQ(method(tdo, "F", true, &with), 0);
  ASSERT_EQ(method(tdo, "P", false, &without), 0);
  const auto* f = static_cast<kotmd*>(with);
  const auto* p = static_cast<kotmd*>(without);
  EXPECT_EQ(f->kotmdkind, KOTMD_KIND);
  EXPECT_EQ(f->kotmdflg, KOTMD_F_PUBLIC);
  EXPECT_EQ(p->kotmdflg, KOTMD_F_PUBLIC | KOTMD_F_NORESULT);
  // The result is kept as a list of references with one entry for a function and none for a
  // procedure, so its size has to be checked before entry 0 is read.
  ASSERT_EQ(kolasiz(ctx, f->kotmdres), 1u);
  EXPECT_EQ(kolasiz(ctx, p->kotmdres), 0u);
  const kotad* r = pinned<kotad>(f->kotmdres[0]);
  ASSERT_NE(r, nullptr);
  // A result uses the same record as an attribute, and only the kind tells the two apart.
  EXPECT_EQ(r->kotadkind, KOTAD_KIND_RESULT);
  kocunp(ctx, const_cast<kotad*>(r), 0);
  // The pointer starts out non-null, so finding null afterwards proves that kotgrbp wrote it.
  void* ado = reinterpret_cast<void*>(1);
  EXPECT_EQ(protect(ctx, [&] { kotgrbp(ctx, without, 0, &ado); }), 0);
  EXPECT_EQ(ado, nullptr);
}

TEST_F(TypeDefinition, ParametersBelongToAMethodOfTheType) {
  void* tdo = create("EMP_T");
  void* other = create("DEPT_T");
  void* mdo = nullptr;
  void* stranger = nullptr;
  ASSERT_EQ(method(tdo, "RAISE", false, &mdo), 0);
  ASSERT_EQ(method(other, "CLOSE", false, &stranger), 0);
  // This has to follow the method() calls, which overwrite ts. The four parameters below all take
  // their 10 and 2 from this one description.
  kotsnum(ctx, 2, 10, 2, &ts);
  // Modes 0, 1 and 2 become the in, out and in-out flags, and 9 gives by-reference. The separate
  // flag argument adds KOTAD_F_PARAM on top, as mode 2 with flag 1 shows.
  const struct {
    const char* name;
    uint32_t mode;
    uint32_t flag;
    uint32_t want;
  } cases[] = {
      {"BY", 0, 0, KOTAD_F_IN},
      {"OLD", 1, 0, KOTAD_F_OUT},
      {"BOTH", 2, 1, KOTAD_F_INOUT | KOTAD_F_PARAM},
      {"ANY", 9, 0, KOTAD_F_BYREF},
  };
  for (const auto& c : cases) {
    void* pdo = nullptr;
    ASSERT_EQ(protect(ctx,
                      [&] {
                        kotapa(ctx, tdo, mdo, c.name, static_cast<uint32_t>(strlen(c.name)), &ts, c.mode, c.flag,
                               "0", 1, &pdo);
                      }),
              0)
        << c.name;
    const auto* pd = static_cast<kotad*>(pdo);
    EXPECT_EQ(pd->kotadkind, KOTAD_KIND_PARAM);
    EXPECT_EQ(pd->kotadflg, c.want) << c.name;
    // For a number, the precision of 10 is kept in the length field and the scale of 2 in a field
    // of its own.
    EXPECT_EQ(pd->kotadlen, 10u);
    EXPECT_EQ(pd->kotadscl, 2);
    EXPECT_EQ(text_of(pd->kotaddef), "0");
  }
  // The new parameters show up through the mdo that method() returned, so it can be used
  // throughout without a new lookup.
  EXPECT_EQ(kolasiz(ctx, static_cast<kotmd*>(mdo)->kotmdpar), 4u);
  int32_t n = 0;
  EXPECT_EQ(error_text(ctx, [&] { kotapa(ctx, tdo, mdo, "BY", 2, &ts, 0, 0, nullptr, 0, nullptr); }, &n), "BY");
  EXPECT_EQ(n, KOTD_E_NAMEUSED);
  // Here the method is what is wrong, so the error names CLOSE, the method of DEPT_T, and not the
  // parameter X.
  EXPECT_EQ(error_text(ctx, [&] { kotapa(ctx, tdo, stranger, "X", 1, &ts, 0, 0, nullptr, 0, nullptr); }, &n),
            "CLOSE");
  EXPECT_EQ(n, KOTD_E_NOMETHOD);
}

TEST_F(TypeDefinition, ALockedTypeRefusesChange) {
  void* tdo = create("EMP_T");
  // The lock is set straight in the descriptor. Attribute, method and element calls each have to
  // look at it before they change anything.
  static_cast<kottd*>(tdo)->kottdflg |= KOTTD_F_LOCKED;
  EXPECT_EQ(attribute(tdo, "A"), KOTD_E_LOCKED);
  EXPECT_EQ(method(tdo, "M", true), KOTD_E_LOCKED);
  // ts is set again so that the element description is valid and the lock is the only ground for
  // refusal.
  kotssc(ctx, 2, &ts);
  EXPECT_EQ(protect(ctx, [&] { kotadom(ctx, tdo, &ts); }), KOTD_E_LOCKED);
  // Memory of the object heap that is no cached object instance (the check
  // reads the heap header in front of it, so it must be the heap's).
  void* plain = kohalc(ctx, sizeof(kottd), KOHD_SESSION, 1, "not an object", nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(protect(ctx, [&] { kotaat(ctx, plain, "A", 1, &ts, 0, nullptr); }), KOC_E_NOTCACHED);
  kohfrm(ctx, plain, "not an object", nullptr, nullptr);
}

TEST_F(TypeDefinition, ACollectionHasOneElementNamedAfterTheType) {
  void* tdo = create("NUMS");
  kotssc(ctx, 2, &ts);
  // The order matters: kotssc describes the element, kotspa wraps that description into a varray
  // of at most 10, and kotadom then adds it to the type.
  ASSERT_EQ(protect(ctx, [&] { kotspa(ctx, tdo, 1, KOTTC_VARRAY, 10, &ts); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kotadom(ctx, tdo, &ts); }), 0);
  const kottd* td = static_cast<kottd*>(tdo);
  // create() made this an object type. Adding the element is what turns it into a named
  // collection.
  EXPECT_EQ(td->kottdtc, KOTTC_NAMEDCOLL);
  kottb* tb = body(tdo);
  ASSERT_EQ(kolasiz(ctx, tb->kottbatt), 1u);
  const kotad* el = pinned<kotad>(tb->kottbatt[0]);
  ASSERT_NE(el, nullptr);
  EXPECT_EQ(el->kotadkind, KOTAD_KIND_ELEM);
  EXPECT_EQ(text_of(el->kotadnam), "NUMS$0");
  // The element has id 0, while attributes are numbered from 1.
  EXPECT_EQ(el->kotadid, 0);
  EXPECT_EQ(el->kotadlim, 10u);
  EXPECT_NE(el->kotadflg & KOTAD_F_PARAMETERIZED, 0u);
  kocunp(ctx, const_cast<kotad*>(el), 0);
  kocunp(ctx, tb, 0);
}

TEST_F(TypeDefinition, EndingWithoutCompletingPopsTheLevel) {
  void* tdo = create("EMP_T");
  ASSERT_EQ(attribute(tdo, "A"), 0);
  int calls = 0;
  // A lambda that captures nothing converts to the plain function pointer kotend takes. It cannot
  // reach the local calls directly, so it goes through this static pointer.
  static int* seen;
  seen = &calls;
  // With 0 as the third argument the level is closed but no type is completed, so the callback
  // does not run and no TDS is generated.
  ASSERT_EQ(protect(ctx, [&] { kotend(ctx, con, 0, [](kgsmp*, kotno*, void*) { ++*seen; }); }), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(static_cast<kottd*>(tdo)->kottdtds, nullptr);
  // The depth, the defining flag and the environment's typedef flag are all undone, so later work
  // is not taken for part of a definition.
  EXPECT_EQ(kotugp(ctx)->kotugdep, 0);
  EXPECT_EQ(kotugp(ctx)->kotugflg & KOTUG_DEFINING, 0);
  EXPECT_EQ(env->gblflag_vtuenv & VTUENV_TYPEDEF, 0u);
}

// What kotend's callback saw: the type name, its value TDS and its
// null-structure TDS, each copied.
struct Completed {
  std::string name;
  std::vector<uint8_t> tds;
  std::vector<uint8_t> nulls;
  uint16_t flags;
};
// kotend's callback has no argument for the test's own data, so the records are kept here. They
// outlive a single test, and a test that uses them has to clear them first.
std::vector<Completed>& completed() {
  static std::vector<Completed> seen;
  return seen;
}
void record_completion(kgsmp*, kotno*, void* tdo) {
  const kottd* td = static_cast<kottd*>(tdo);
  // The flags are taken as they stand at completion. One of the types is changed later in the
  // test, and this record must not follow.
  Completed c{text_of(td->kottdnam), {}, {}, td->kottdflg};
  // koptlen gives the TDS's own length, so the whole image is copied. A missing TDS leaves the
  // vector empty, which the test checks for.
  if (td->kottdtds != nullptr) c.tds.assign(td->kottdtds, td->kottdtds + koptlen(td->kottdtds));
  if (td->kottdnts != nullptr) c.nulls.assign(td->kottdnts, td->kottdnts + koptlen(td->kottdnts));
  completed().push_back(c);
}

// Counts in a TDS are stored high byte first: 0x00 0x03 is 3.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The root group's opcodes, with the maximum length after each string.
std::vector<int> root_opcodes(const koptds* tds) {
  // Stops at the first KOPT_OP_ENDADT, so groups after the root are not listed. An embedded object
  // closes with an opcode of its own and does not end the walk. There is no other end to the loop,
  // so the TDS has to be well formed.
  std::vector<int> seen;
  const uint8_t* cursor = nullptr;
  koptiinit(tds, &cursor);
  for (;;) {
    uint16_t len = 0;
    uint8_t code = 0;
    const uint8_t* seg = nullptr;
    const uint8_t op = koptinext(tds, &cursor, &len, &code, &seg);
    seen.push_back(op);
    // A string adds two entries: a VARCHAR2 of 30 shows up as the opcode followed by 30.
    if (op == KOPM_OTS_SQL_CHAR || op == KOPM_OTS_SQL_VARCHAR2 || op == KOPM_OTS_RAW) seen.push_back(len);
    if (op == KOPT_OP_ENDADT) return seen;
  }
}

TEST_F(TypeDefinition, EndingCompletesEveryTypeInKeyOrder) {
  completed().clear();
  void* addr = create("ADDR_T");
  // The length is left at 0 on purpose, to see which length the generated TDS gets.
  kotsstr(ctx, 9, 0, 0, 0, &ts);
  ASSERT_EQ(protect(ctx, [&] { kotaat(ctx, addr, "STREET", 6, &ts, 0, nullptr); }), 0);
  ASSERT_EQ(attribute(addr, "ZIP", 2), 0);
  void* emp = create("EMP_T");
  // ts has to be described again, as adding ZIP turned it into a number.
  kotsstr(ctx, 9, 20, 0, 0, &ts);
  ASSERT_EQ(protect(ctx, [&] { kotaat(ctx, emp, "NAME", 4, &ts, 0, nullptr); }), 0);
  // kotsab makes ts describe ADDR_T itself, so HOME holds the object in place and not a pointer to
  // it.
  ASSERT_EQ(protect(ctx, [&] { kotsab(ctx, addr, &ts); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kotaat(ctx, emp, "HOME", 4, &ts, 0, nullptr); }), 0);
  EXPECT_NE(static_cast<kottd*>(emp)->kottdflg & KOTTD_F_OBJATTR, 0) << "an embedded object";
  void* empty = create("EMPTY_T");
  // A varray of five ADDR_T objects, and two pointers to ADDR_T.
  void* coll = create("COLL_T");
  ASSERT_EQ(protect(ctx, [&] { kotsab(ctx, addr, &ts); }), 0);
  // kotsab has to come first: kotspa takes the object described in ts and makes it the element of
  // a varray with a limit of 5.
  ASSERT_EQ(protect(ctx, [&] { kotspa(ctx, addr, 1, KOTTC_VARRAY, 5, &ts); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kotadom(ctx, coll, &ts); }), 0);
  void* ptrs = create("PTRS_T");
  // One description serves both pointers, since kotaat leaves ts usable for a second attribute.
  ASSERT_EQ(protect(ctx, [&] { kotspa(ctx, addr, 0, KOTTC_PTR, 0, &ts); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kotaat(ctx, ptrs, "P1", 2, &ts, 0, nullptr); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kotaat(ctx, ptrs, "P2", 2, &ts, 0, nullptr); }), 0);

  // With 1 as the third argument kotend generates both TDSs for each type of the level, and then
  // passes the type to the callback.
  ASSERT_EQ(protect(ctx, [&] { kotend(ctx, con, 1, record_completion); }), 0);
  std::vector<std::string> order;
  for (const Completed& c : completed()) order.push_back(c.name);
  // The order is by name and not by creation, where EMP_T came second. EMPTY_T precedes EMP_T
  // because they first differ at the fourth character, and T sorts before the underscore.
  EXPECT_EQ(order, (std::vector<std::string>{"ADDR_T", "COLL_T", "EMPTY_T", "EMP_T", "PTRS_T"}));
  ASSERT_EQ(completed().size(), 5u);
  for (const Completed& c : completed()) {
    // This includes EMPTY_T: a type without attributes still gets both TDSs.
    ASSERT_FALSE(c.tds.empty()) << c.name;
    EXPECT_EQ(koptchk(c.tds.data(), c.tds.size()), KOPTCHK_OK) << c.name;
    ASSERT_FALSE(c.nulls.empty()) << c.name;
    EXPECT_EQ(koptchk(c.nulls.data(), c.nulls.size()), KOPTCHK_OK) << c.name;
  }
  // The indexes rely on the name order checked above.
  const Completed& a = completed()[0];
  const Completed& col = completed()[1];
  const Completed& none = completed()[2];
  const Completed& e = completed()[3];
  const Completed& p = completed()[4];
  // A string of length 0 is a VARCHAR2 of 30.
  EXPECT_EQ(root_opcodes(a.tds.data()),
            (std::vector<int>{KOPT_OP_STARTADT, KOPM_OTS_SQL_VARCHAR2, 30, KOPM_OTS_NUMBER, KOPT_OP_ENDADT}));
  // The null structure: the object's own indicator and one per attribute.
  EXPECT_EQ(root_opcodes(a.nulls.data()),
            (std::vector<int>{KOPT_OP_STARTADT, KOPM_OTS_SINT16, KOPM_OTS_SINT16, KOPM_OTS_SINT16,
                              KOPT_OP_ENDADT}));
  // The embedded object is flattened into the one group.
  EXPECT_EQ(be16(e.tds.data() + KOPT_GROUPS_AT), 1);
  EXPECT_EQ(koptgna(e.tds.data()), 3) << "NAME, STREET, ZIP";
  // A collection of objects carries its element's segments.
  EXPECT_EQ(col.tds[KOPT_KIND_AT], KOPT_KIND_COLLECTION);
  uint32_t elop = 0, maxcount = 0;
  uint16_t ellen = 0;
  uint8_t kind = 0, uptcode = 0;
  const uint8_t* segment = nullptr;
  // Position 1 is the collection's only element. The call gives its opcode, its limit and the
  // segment that describes the element object.
  ASSERT_EQ(koptgcmd(col.tds.data(), 1, &elop, &ellen, &maxcount, &kind, &uptcode, &segment), 0);
  EXPECT_EQ(elop, static_cast<uint32_t>(KOPM_OTS_UPT));
  EXPECT_EQ(uptcode, KOPT_UPT_ELEMENTS);
  // This is the 5 given to kotspa, carried through the element descriptor into the TDS.
  EXPECT_EQ(maxcount, 5u);
  EXPECT_EQ(kind, KOLCTVARY);
  // Each pointer has a group of its own.
  EXPECT_EQ(be16(p.tds.data() + KOPT_GROUPS_AT), 3);
  EXPECT_EQ(a.flags & KOTTD_F_INCOMPLETE, 0);
  EXPECT_NE(none.flags & KOTTD_F_INCOMPLETE, 0) << "no attributes and no methods";
  // The layouts of a completed type hang in its header.
  EXPECT_NE(kohohof(addr)->kohohtyp.kohtylds, nullptr);
  EXPECT_EQ(kotugp(ctx)->kotugdep, 0);

  // An attribute added later completes the empty type and marks it.
  const uint32_t before = kocdsci(ctx, empty)->kocdsflg;
  ASSERT_EQ(attribute(empty, "N"), 0);
  EXPECT_EQ(static_cast<kottd*>(empty)->kottdflg & KOTTD_F_INCOMPLETE, 0);
  EXPECT_EQ(before & KOCDS_UPD, 0u);
  EXPECT_NE(kocdsci(ctx, empty)->kocdsflg & KOCDS_UPD, 0u);
}

TEST_F(TypeDefinition, ADefinedTypePicklesAndUnpickles) {
  void* tdo = create("PAIR_T");
  ASSERT_EQ(attribute(tdo, "N", 2), 0);
  kotsstr(ctx, 9, 12, 0, 0, &ts);
  ASSERT_EQ(protect(ctx, [&] { kotaat(ctx, tdo, "S", 1, &ts, 0, nullptr); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kotend(ctx, con, 1, nullptr); }), 0);
  const kottd* td = static_cast<kottd*>(tdo);
  // Completion leaves an array of layouts in the header. Entry 0 gives the attribute offsets used
  // below, and pickling and unpickling both take entries 0 and 1 in that order.
  auto* const* layouts = static_cast<koplds* const*>(kohohof(tdo)->kohohtyp.kohtylds);
  ASSERT_NE(layouts, nullptr);
  const koplds* olds = layouts[0];
  const koplds* slds = layouts[1];

  // A value of the type: N = 7, S = "HELLO", neither null.
  static const uint8_t kSeven[] = {2, 0xC1, 0x08};
  void* value = nullptr;
  void* nulls = nullptr;
  ASSERT_EQ(protect(ctx,
                    [&] {
                      // The TDS pair and the layout decide the size and shape of the instance, so
                      // the type has to be completed first. The null structure comes back through
                      // nulls.
                      value = kohaii(ctx, KOH_TC_OBJECT, con, nullptr, td->kottdtds, td->kottdnts, olds, nullptr, 0,
                                     KOHD_SESSION, "pair value", 0, &nulls, nullptr, nullptr, nullptr);
                      // kopeaof turns an attribute number into its offset in the instance. The
                      // number is stored in place, so its bytes are copied there directly.
                      memcpy(static_cast<uint8_t*>(value) + kopeaof(olds, 1), kSeven, sizeof kSeven);
                      // The instance holds only a pointer for the string. kolvats gets the address
                      // of that pointer so that it can put the string behind it.
                      auto** s = reinterpret_cast<kolvstr**>(static_cast<uint8_t*>(value) + kopeaof(olds, 2));
                      kolvats(ctx, "HELLO", 5, KOHD_SESSION, s);
                    }),
            0);
  ASSERT_NE(nulls, nullptr);
  koxsihdl* h = nullptr;
  uint32_t len = 0;
  // Starting at -1, a final 0 has to come from kodppic itself.
  int32_t rc = -1;
  ASSERT_EQ(protect(ctx,
                    [&] {
                      // The handle is kept in h as well, because kodpunp reads back the image that
                      // kodppic writes through it.
                      h = kodpaih(ctx);
                      void* image = h;
                      rc = kodppic(ctx, con, td->kottdtds, olds, slds, value, static_cast<int16_t*>(nulls), &image,
                                   &len, nullptr);
                    }),
            0);
  ASSERT_EQ(rc, 0);
  EXPECT_GT(len, 0u);

  uint8_t id[KOIDF_SIZE] = {0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  uint8_t ref[KORFP_BUFFER] = {};
  korfpini(ref, 0, id, 0, 0, nullptr, 0);
  void* back = nullptr;
  void* nulls_back = nullptr;
  uint32_t end = 0;
  uint32_t size = 0;
  ASSERT_EQ(protect(ctx,
                    [&] {
                      // This second instance is allocated without constructing it and without
                      // asking for a null structure. kodpunp fills it and delivers the null
                      // structure through nulls_back.
                      back = kohaii(ctx, KOH_TC_OBJECT, con, nullptr, td->kottdtds, td->kottdnts, olds, nullptr, 0,
                                    KOHD_SESSION, "test instance", KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr,
                                    nullptr);
                      rc = kodpunp(ctx, con, ref, nullptr, nullptr, td->kottdtds, td->kottdnts, olds, slds, h, nullptr,
                                   &back, &end, &nulls_back, &size);
                    }),
            0);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(objtest::bytes_of(static_cast<uint8_t*>(back) + kopeaof(olds, 1), sizeof kSeven),
            objtest::bytes_of(kSeven, sizeof kSeven));
  const kolvstr* s = nullptr;
  // The attribute's slot holds a pointer to the string, so the pointer is copied out first and the
  // text is read through it.
  memcpy(&s, static_cast<uint8_t*>(back) + kopeaof(olds, 2), sizeof s);
  EXPECT_EQ(text_of(s), "HELLO");
}

TEST_F(TypeDefinition, EndingRefusesATypeThatRefersToNothing) {
  void* tdo = create("LINK_T");
  // ts is filled by hand here so that the reference can name object 999, which the test never puts
  // into the store.
  ts.kottstc = KOTTC_REF;
  ts.kottsflg = KOTTS_F_REF;
  ASSERT_EQ(protect(ctx, [&] { ts.kottsref = kolrcpy(ctx, types.ref(999), nullptr); }), 0);
  // Adding the attribute succeeds, so a dangling reference is not noticed until the level is
  // completed.
  ASSERT_EQ(protect(ctx, [&] { kotaat(ctx, tdo, "NEXT", 4, &ts, 0, nullptr); }), 0);
  const kotad* ad = nullptr;
  {
    kottb* tb = body(tdo);
    // The attribute is read through its own pin, and both pins are given back before kotend runs.
    ad = pinned<kotad>(tb->kottbatt[0]);
    EXPECT_EQ(ad->kotadflg & (KOTAD_F_REF | KOTAD_F_PARAMETERIZED), KOTAD_F_REF | KOTAD_F_PARAMETERIZED);
    kocunp(ctx, const_cast<kotad*>(ad), 0);
    kocunp(ctx, tb, 0);
  }
  EXPECT_NE(static_cast<kottd*>(tdo)->kottdflg & KOTTD_F_REFATTR, 0);
  int32_t n = 0;
  // Completion follows the reference and fails. The error names the attribute, NEXT, and not the
  // type LINK_T.
  EXPECT_EQ(error_text(ctx, [&] { kotend(ctx, con, 1, nullptr); }, &n), "NEXT");
  EXPECT_EQ(n, KOTV_E_NOTYPE);
}

TEST_F(TypeDefinition, AGivenTdsIsCheckedAgainstItsOwnLengthBeforeItIsCopied) {
  std::vector<uint8_t> tds = objtest::int_type(ctx);
  void* tdo = nullptr;
  // The second TDS is optional. With null given, the type has no null-structure TDS either.
  ASSERT_EQ(protect(ctx, [&] { kotclty2(ctx, con, tds.data(), nullptr, KOTTC_OBJECT, &tdo); }), 0);
  const kottd* td = static_cast<kottd*>(tdo);
  EXPECT_EQ(td->kottdkind, KOTTD_KIND);
  EXPECT_EQ(td->kottdtc, KOTTC_OBJECT);
  EXPECT_EQ(td->kottdivn, 1);
  ASSERT_NE(td->kottdtds, nullptr);
  EXPECT_NE(td->kottdtds, tds.data()) << "a copy of its own";
  EXPECT_EQ(objtest::bytes_of(td->kottdtds, tds.size()), tds);
  EXPECT_EQ(td->kottdnts, nullptr);
  EXPECT_NE(kocdsci(ctx, tdo)->kocdsflg & KOCDS_TRN, 0u) << "transient";

  // A length field past the TDS limit, and one that would wrap, are
  // refused before a byte is copied; a damaged image after the copy.
  const std::vector<std::vector<uint8_t>> bad = {
      {0x00, 0x01, 0x00, 0x00, 0x01},
      {0xFF, 0xFF, 0xFF, 0xFE, 0x01},
  };
  // Both images go in as the second TDS, next to a sound first one. Their first four bytes claim
  // 65536 and 4294967294 bytes while only five exist, so a copy that went by the claimed length
  // would read far past the end.
  for (const auto& image : bad) {
    EXPECT_EQ(objtest::internal_name(ctx, [&] { kotclty2(ctx, con, tds.data(), image.data(), 108, &tdo); }),
              "kotclty21");
  }
  std::vector<uint8_t> damaged = tds;
  damaged[4] ^= 0xFF;  // the version
  // The length is still sound here, so this image gets past the length check. It is the check of
  // the contents that refuses it, under a different error name.
  EXPECT_EQ(objtest::internal_name(ctx, [&] { kotclty2(ctx, con, damaged.data(), nullptr, 108, &tdo); }),
            "kotclty22");
}

TEST_F(TypeDefinition, DroppingMarksEveryDescriptorDeleted) {
  void* tdo = create("EMP_T");
  void* ado = nullptr;
  void* mdo = nullptr;
  ASSERT_EQ(attribute(tdo, "A", 2, &ado), 0);
  ASSERT_EQ(method(tdo, "M", true, &mdo), 0);
  // The body is pinned before the drop so that its descriptor can still be looked at afterwards.
  kottb* tb = body(tdo);
  ASSERT_EQ(protect(ctx, [&] { kotdty(ctx, tdo, 0); }), 0);
  // Dropping reaches from the type to its body, and on to the attributes and methods listed there.
  for (void* d : {tdo, static_cast<void*>(tb), ado, mdo}) {
    EXPECT_NE(kocdsci(ctx, d)->kocdsflg & KOCDS_INV, 0u);
  }
  EXPECT_NE(kocdsci(ctx, ado)->kocdsflg & KOCDS_DEL, 0u);
  EXPECT_NE(kocdsci(ctx, tdo)->kocdsflg & KOCDS_DEL, 0u);
  kocunp(ctx, tb, 0);
  // A locked type is not dropped.
  void* locked = create("LOCK_T");
  // The lock covers dropping as well as changing.
  static_cast<kottd*>(locked)->kottdflg |= KOTTD_F_LOCKED;
  EXPECT_EQ(protect(ctx, [&] { kotdty(ctx, locked, 0); }), KOTD_E_LOCKED);
}

// A new definition of EMP_T: made under another name and renamed, as the
// session holds EMP_T's entry for the old type.
class Replacement : public TypeDefinition {
 protected:
  void SetUp() override {
    TypeDefinition::SetUp();
    if (HasFatalFailure()) return;
    // The old type has one attribute A and one method M. Each test gives the new type its own
    // members, to match these or to differ from them.
    old_tdo = create("EMP_T");
    ASSERT_EQ(attribute(old_tdo, "A"), 0);
    ASSERT_EQ(method(old_tdo, "M", true), 0);
    new_tdo = create("EMP_NEW");
    // Only the name in the descriptor changes. The entry that kotcty made on the level is still
    // the one for EMP_NEW.
    ASSERT_EQ(protect(ctx, [&] { kolvats(ctx, "EMP_T", 5, KOHD_SESSION, &static_cast<kottd*>(new_tdo)->kottdnam); }),
              0);
  }
  void* old_tdo = nullptr;
  void* new_tdo = nullptr;
};

TEST_F(Replacement, AMatchingDefinitionTakesTheOldMethodsAndTheName) {
  ASSERT_EQ(attribute(new_tdo, "A"), 0);
  ASSERT_EQ(method(new_tdo, "M", true), 0);
  uint16_t version = 0;
  // The new type's OID is taken before the replacement, to be compared with what the name stands
  // for afterwards.
  const uint8_t* newoid = kotgtoid(ctx, new_tdo, &version);
  kottb* ob = body(old_tdo);
  // The address of the old method list is kept, since the check below is for the very same list
  // and not for an equal copy.
  korfc** old_methods = ob->kottbmet;
  kocunp(ctx, ob, 0);
  ASSERT_EQ(protect(ctx, [&] { kotaty(ctx, new_tdo, old_tdo, 0); }), 0);
  const kotno* entry = kotnosel(ctx, "SCOTT", 5, "EMP_T", 5);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(memcmp(entry->kotnooid, newoid, KOIDF_SIZE), 0) << "the name now stands for the new type";
  kottb* nb = body(new_tdo);
  EXPECT_EQ(nb->kottbmet, old_methods) << "the bodies exchanged their methods";
  // Taking over the list changes the new body, so it has to carry the update mark.
  EXPECT_NE(kocdsci(ctx, nb)->kocdsflg & KOCDS_UPD, 0u);
  kocunp(ctx, nb, 0);
  // The old type leaves the cache without being marked deleted.
  EXPECT_NE(kocdsci(ctx, old_tdo)->kocdsflg & KOCDS_INV, 0u);
  EXPECT_EQ(kocdsci(ctx, old_tdo)->kocdsflg & KOCDS_DEL, 0u);
}

TEST_F(Replacement, AttributesWhoseUnusedRefsAreNullCompareEqual) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(attribute(new_tdo, "A", 2, &b), 0);
  kottb* ob = body(old_tdo);
  a = pinned<void>(ob->kottbatt[0]);
  const kotad* ad = static_cast<kotad*>(a);
  // The field itself is set but refers to nothing. A comparison that only looked at whether the
  // pointers are null would take this for a real reference.
  EXPECT_EQ(kolrnul(ad->kotadprf), 1) << "a REF record holding a null REF";
  // Neither attribute refers to a type, so no OIDs are needed for the comparison.
  EXPECT_EQ(kotcmpad(ctx, nullptr, nullptr, a, b, 1), 1);
  kocunp(ctx, a, 0);
  kocunp(ctx, ob, 0);
}

TEST_F(Replacement, ADefinitionThatDoesNotMatchIsRefused) {
  // Another attribute.
  ASSERT_EQ(attribute(new_tdo, "B"), 0);
  ASSERT_EQ(protect(ctx, [&] { kotaty(ctx, new_tdo, old_tdo, 0); }), KOTD_E_MISMATCH);
}

TEST_F(Replacement, NewMethodsMustAllMatchOldOnes) {
  ASSERT_EQ(attribute(new_tdo, "A"), 0);
  ASSERT_EQ(method(new_tdo, "M", true), 0);
  ASSERT_EQ(method(new_tdo, "N", true), 0);
  // The old type has one method and the new one two. With 1 as the last argument, differing counts
  // are already a mismatch.
  EXPECT_EQ(protect(ctx, [&] { kotaty(ctx, new_tdo, old_tdo, 1); }), KOTD_E_MISMATCH) << "counts differ";
  // With 0 the counts may differ, but N has no counterpart in the old type, which gives the error
  // for methods. It also shows that the refused call before it left both types in place.
  EXPECT_EQ(protect(ctx, [&] { kotaty(ctx, new_tdo, old_tdo, 0); }), KOTD_E_METHODS);
}

TEST_F(Replacement, ANameOffTheLevelIsAnInternalError) {
  // Removes EMP_T's entry from the level while the type itself stays. kotaty needs that entry to
  // give the name to the new type.
  ASSERT_EQ(protect(ctx, [&] { kotepct(ctx, "SCOTT", 5, "EMP_T", 5); }), 0);
  EXPECT_EQ(objtest::internal_code(ctx, [&] { kotaty(ctx, new_tdo, old_tdo, 0); }), KOTD_I_NOENTRY);
}

}  // namespace definition_test
