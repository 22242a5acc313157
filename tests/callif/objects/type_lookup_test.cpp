// The type look-ups by name and by REF over types defined in the session:
// the handle checks with check words, the argument numbers, the error a
// name that does not resolve ends with, and REFs that give no type.
#include <string.h>

#include <string>
#include <vector>

#include "callif/objects/type_calls_fixture.h"
#include "objects/refs/object_refs.h"

namespace callif {
namespace {

// Adds the store's side of a look-up to the type calls. named() makes a type and registers its REF
// under its name, so that a later look-up can resolve it, and by_name() fills in the arguments
// that the tests don't vary.
class TypeLookup : public TypeCalls {
 protected:
  // A type made in the session, known to the store by its name, and a REF
  // record naming it.
  JQVType* named(const char* name, objtest::Ref* ref = nullptr) {
    JQVType* tdo = create(name);
    korfc own = {};
    // Asks for the REF of the new type. Its bytes are what the store hands out for the name, so a
    // look-up leads back to this same descriptor.
    kocgor(ctx, tdo, &own, 0);
    // The REF's length is read from its own bytes with korfplen, so just the used part is copied.
    objtest::RefBytes bytes(own.korfcrfp, own.korfcrfp + korfplen(own.korfcrfp));
    // The key is the bare name without a schema, so two types of the same name would replace each
    // other in this store.
    store.names[name] = bytes;
    if (ref != nullptr) {
      // The caller's record gets the same REF bytes and the connection's number, so a pin by REF
      // and a look-up by name reach the same type.
      memcpy(ref->buf, bytes.data(), bytes.size());
      ref->rec.korfccon = con;
    }
    return tdo;
  }
  // Lengths are taken from the texts, and a null text gets length 0. An empty name thus arrives as
  // a good pointer with a zero length, which is a different argument error from a null name.
  int32_t by_name(const char* schema, const char* name, uint32_t getopt, JQVType** out) {
    const uint32_t sl = schema != nullptr ? static_cast<uint32_t>(strlen(schema)) : 0;
    const uint32_t nl = name != nullptr ? static_cast<uint32_t>(strlen(name)) : 0;
    return JQVTypeByName(e.env, e.err, svc, schema, sl, name, nl, nullptr, 0, KOHD_SESSION, getopt, out);
  }
};

TEST_F(TypeLookup, HandlesMustCarryTheirCheckWordAndType) {
  named("EMP_T");
  JQVType* tdo = nullptr;
  kpdGH* env = gh(e.env);
  kpdGH* err = &e.err->Gen_kpdErr.Gen_kpdGHM;
  kpdGH* sgh = &svc->Gen_kpdSvc.Gen_kpdGHM;
  // Each handle in turn loses its check word, and the error handle then
  // also its type: every look-up answers -2 and records nothing.
  for (kpdGH* h : {env, err, sgh}) {
    const uint32_t word = h->CheckWd_kpdGH;
    // Flipping one bit is sure to give a wrong word, whatever the right one is.
    h->CheckWd_kpdGH = word ^ 1;
    EXPECT_EQ(by_name("SCOTT", "EMP_T", JQV_TYPEGET_HEADER, &tdo), KOOF_INVALID);
    // The calls by REF take no service context, so a spoiled one can't make them fail and they are
    // left out of that round.
    if (h != sgh) {
      EXPECT_EQ(JQVTypeByRef(e.env, e.err, nullptr, KOHD_SESSION, 0, &tdo), KOOF_INVALID);
      EXPECT_EQ(JQVTypeArrayByRef(e.env, e.err, 1, nullptr, KOHD_SESSION, 0, &tdo), KOOF_INVALID);
    }
    // Put back before the next handle is spoiled, so that each round has just one bad handle.
    h->CheckWd_kpdGH = word;
  }
  // Here the check word is right but the handle is of another kind: an error handle in the service
  // context's place must be refused by its type.
  EXPECT_EQ(JQVTypeByName(e.env, e.err, reinterpret_cast<JQVSvcCtx*>(e.err), "SCOTT", 5, "EMP_T", 5, nullptr, 0,
                          KOHD_SESSION, 0, &tdo),
            KOOF_INVALID);
  EXPECT_EQ(JQVTypeByRef(e.env, reinterpret_cast<JQVError*>(e.env), nullptr, KOHD_SESSION, 0, &tdo), KOOF_INVALID);
  EXPECT_EQ(tdo, nullptr);
  // Checked once after all the calls: -77 shows that none of them left an error in the handle,
  // even where that handle itself was good.
  EXPECT_EQ(e.error(), -77);
}

TEST_F(TypeLookup, ByNameFindsTheTypeAndNumbersItsArguments) {
  JQVType* emp = named("EMP_T");
  // Both options must give the same descriptor. They differ in how much of the type is wanted, not
  // in which object is returned.
  for (uint32_t getopt : {JQV_TYPEGET_HEADER, JQV_TYPEGET_ALL}) {
    JQVType* tdo = nullptr;
    ASSERT_EQ(by_name("SCOTT", "EMP_T", getopt, &tdo), 0);
    EXPECT_EQ(tdo, emp);
  }
  const struct {
    const char* name;
    uint32_t getopt;
    bool out;
    int32_t position;
  } bad[] = {{nullptr, 0, true, 6}, {"", 0, true, 7}, {"EMP_T", 2, true, 10}, {"EMP_T", 0, false, 11}};
  // For a null name by_name() also passes length 0, so two arguments are bad at once, and the
  // name's position 6 is expected. The empty name leaves only the length bad and gives 7.
  for (const auto& b : bad) {
    JQVType* tdo = nullptr;
    EXPECT_EQ(by_name("SCOTT", b.name, b.getopt, b.out ? &tdo : nullptr), KOOF_ERROR);
    EXPECT_EQ(e.position(), b.position) << "name " << (b.name ? b.name : "(none)") << " option " << b.getopt;
    EXPECT_EQ(tdo, nullptr);
  }
}

// Nothing is registered in this test, so any name fails to resolve.
TEST_F(TypeLookup, AnUnknownNameEndsWithItsSchemaAndName) {
  JQVType* tdo = nullptr;
  std::string text;
  // Without a schema the connection's current one is named.
  for (const char* schema : {"HR", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(by_name(schema, "NOPE_T", JQV_TYPEGET_HEADER, &tdo), KOOF_ERROR);
    EXPECT_EQ(e.error(&text), 22303);
    // In the second round schema is null and reaches the call with length 0, so the SCOTT expected
    // in the text can't come from the arguments.
    EXPECT_NE(text.find(schema != nullptr ? "HR" : "SCOTT"), std::string::npos) << text;
    EXPECT_NE(text.find("NOPE_T"), std::string::npos) << text;
    EXPECT_EQ(tdo, nullptr);
  }
}

TEST_F(TypeLookup, ArrayByNameNamesEveryTypeNotFound) {
  JQVType* emp = named("EMP_T");
  JQVType* dept = named("DEPT_T");
  const char* schemas[] = {"SCOTT", "SCOTT", "SCOTT"};
  const uint32_t schemalens[] = {5, 5, 5};
  // GONE_T is not registered. The first call passes a count of 2 and never reaches it, the second
  // passes 3 and must fail because of it.
  const char* names[] = {"EMP_T", "DEPT_T", "GONE_T"};
  const uint32_t namelens[] = {5, 6, 6};
  JQVType* tdos[3] = {};
  ASSERT_EQ(JQVTypeArrayByName(e.env, e.err, svc, 2, schemas, schemalens, names, namelens, nullptr, nullptr,
                               KOHD_SESSION, JQV_TYPEGET_ALL, tdos),
            0);
  EXPECT_EQ(tdos[0], emp);
  EXPECT_EQ(tdos[1], dept);
  std::string text;
  EXPECT_EQ(JQVTypeArrayByName(e.env, e.err, svc, 3, schemas, schemalens, names, namelens, nullptr, nullptr,
                               KOHD_SESSION, JQV_TYPEGET_ALL, tdos),
            KOOF_ERROR);
  EXPECT_EQ(e.error(&text), 22303);
  EXPECT_NE(text.find("GONE_T"), std::string::npos) << text;
  // The text is searched for DEPT_T, which did resolve: the message is to list only the names that
  // didn't.
  EXPECT_EQ(text.find("DEPT_T"), std::string::npos) << "names that resolved are not reported: " << text;
  // The entry of the missing type stays null as it was initialised. What the failing call leaves
  // in the first two isn't checked.
  EXPECT_EQ(tdos[2], nullptr);
  const struct {
    uint32_t count;
    bool names, lens;
    uint32_t getopt;
    bool out;
    int32_t position;
  } bad[] = {{0, true, true, 0, true, 4},
             {2, false, true, 0, true, 7},
             {2, true, false, 0, true, 8},
             {2, true, true, 2, true, 12},
             {2, true, true, 0, false, 13}};
  // The flags names, lens and out replace one array each by null. Every row spoils one argument,
  // and the position is its place in the call: the count is 4, the names 7, the output 13.
  for (const auto& b : bad) {
    EXPECT_EQ(JQVTypeArrayByName(e.env, e.err, svc, b.count, schemas, schemalens, b.names ? names : nullptr,
                                 b.lens ? namelens : nullptr, nullptr, nullptr, KOHD_SESSION, b.getopt,
                                 b.out ? tdos : nullptr),
              KOOF_ERROR);
    EXPECT_EQ(e.position(), b.position);
  }
}

TEST_F(TypeLookup, ByRefPinsTheHeaderOrTheWholeType) {
  // The record must exist before named() is called, which overwrites its bytes with the REF of
  // EMP_T.
  objtest::Ref ref(0, con);
  JQVType* emp = named("EMP_T", &ref);
  for (uint32_t getopt : {JQV_TYPEGET_HEADER, JQV_TYPEGET_ALL}) {
    JQVType* tdo = nullptr;
    ASSERT_EQ(JQVTypeByRef(e.env, e.err, &ref.rec, KOHD_SESSION, getopt, &tdo), 0) << e.error();
    EXPECT_EQ(tdo, emp);
  }
  const struct {
    bool ref;
    uint32_t getopt;
    bool out;
    int32_t position;
  } bad[] = {{false, 0, true, 3}, {true, 2, true, 5}, {true, 1, false, 6}};
  // The last row uses option 1, which is accepted, so only the missing output can be at fault.
  // Option 2 in the row before is not accepted.
  for (const auto& b : bad) {
    JQVType* tdo = nullptr;
    EXPECT_EQ(JQVTypeByRef(e.env, e.err, b.ref ? &ref.rec : nullptr, KOHD_SESSION, b.getopt, b.out ? &tdo : nullptr),
              KOOF_ERROR);
    EXPECT_EQ(e.position(), b.position);
  }
}

TEST_F(TypeLookup, ArrayByRefWantsATypeForEveryRef) {
  objtest::Ref emp_ref(0, con);
  objtest::Ref dept_ref(0, con);
  JQVType* emp = named("EMP_T", &emp_ref);
  JQVType* dept = named("DEPT_T", &dept_ref);
  // Built from a number that no type here was registered under. It is well formed, so it passes
  // the argument checks and fails only when it is fetched.
  objtest::Ref gone(0x7777, con);
  JQVType* tdos[2] = {};
  const JQVRef* both[] = {&emp_ref.rec, &dept_ref.rec};
  ASSERT_EQ(JQVTypeArrayByRef(e.env, e.err, 2, both, KOHD_SESSION, JQV_TYPEGET_HEADER, tdos), 0) << e.error();
  EXPECT_EQ(tdos[0], emp);
  EXPECT_EQ(tdos[1], dept);
  // The second REF names nothing the store holds.
  const JQVRef* second_gone[] = {&emp_ref.rec, &gone.rec};
  // The first REF is good, yet one that can't be found fails the whole call.
  EXPECT_EQ(JQVTypeArrayByRef(e.env, e.err, 2, second_gone, KOHD_SESSION, JQV_TYPEGET_HEADER, tdos), KOOF_ERROR);
  EXPECT_EQ(e.error(), 21700);
  // A null entry inside the array is reported at position 4, the same as a missing array, so the
  // position doesn't say which entry is empty.
  const JQVRef* with_hole[] = {&emp_ref.rec, nullptr};
  const struct {
    uint32_t count;
    const JQVRef** refs;
    uint32_t getopt;
    bool out;
    int32_t position;
  } bad[] = {{0, both, 0, true, 3},
             {2, nullptr, 0, true, 4},
             {2, with_hole, 0, true, 4},
             {2, both, 2, true, 6},
             {2, both, 0, false, 7}};
  for (const auto& b : bad) {
    EXPECT_EQ(JQVTypeArrayByRef(e.env, e.err, b.count, b.refs, KOHD_SESSION, b.getopt, b.out ? tdos : nullptr),
              KOOF_ERROR);
    EXPECT_EQ(e.position(), b.position);
  }
}

}  // namespace
}  // namespace callif
