// Descriptor comparison when a type is replaced by a new definition.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"
#include "objects/typedef/type_compare.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_store.h"
#include "objects/typedef/typedef_fixture.h"

namespace compare_test {

using objtest::protect;

// kOld and kNew only supply the OIDs and references of the two definitions. The kP numbers hold
// the parameter descriptors that method comparison follows.
enum : uint32_t { kOld = 10, kNew = 11, kP1 = 20, kP2, kP3 };

class TypeCompare : public objtest::TypedefEnv {
 protected:
  void SetUp() override {
    TypedefEnv::SetUp();
  }
  // The pointer is handed on just as korfpoid set it, with no copy made here.
  const uint8_t* oid(uint32_t n) {
    const uint8_t* id = nullptr;
    korfpoid(types.ref(n)->korfcrfp, &id);
    return id;
  }
  // Id and type code are fixed, so two results with the same name agree until a test changes one
  // of them.
  kotad number(const std::string& name) { return types.attribute(name, 1, kottc2oid(2)); }

};

TEST_F(TypeCompare, Attributes) {
  // Each case starts from two equal descriptors and names the one difference that has to decide
  // the result.
  const struct {
    const char* what;
    std::function<void(kotad&, kotad&)> change;
    uint32_t nameflag;
    int32_t same;
  } cases[] = {
      {"identical", [](kotad&, kotad&) {}, 1, 1},
      {"names differ", [&](kotad&, kotad& b) { b.kotadnam = types.text("OTHER"); }, 1, 0},
      {"names not compared", [&](kotad&, kotad& b) { b.kotadnam = types.text("OTHER"); }, 0, 1},
      {"ids differ", [](kotad&, kotad& b) { b.kotadid = 2; }, 1, 0},
      {"types differ", [&](kotad&, kotad& b) { b.kotadtyp = types.predefined(kottc2oid(9)); }, 1, 0},
      {"each refers to its own type",
       [&](kotad& a, kotad& b) {
         // A type that refers to itself has a different OID in each definition. The pair counts as
         // equal because a points at the old OID and b at the new one, in the order kotcmpad
         // receives them.
         a.kotadprf = types.ref(kOld);
         b.kotadprf = types.ref(kNew);
       },
       1, 1},
      {"the old type against the new type's OID",
       [&](kotad& a, kotad& b) {
         // With the two references swapped, neither side names its own type, so the exception for
         // self-references does not apply.
         a.kotadprf = types.ref(kNew);
         b.kotadprf = types.ref(kOld);
       },
       1, 0},
      {"one without a referenced type", [&](kotad& a, kotad&) { a.kotadprf = types.ref(kOld); }, 1, 0},
      {"defaults differ",
       [&](kotad& a, kotad& b) {
         a.kotaddef = types.text("1");
         b.kotaddef = types.text("2");
       },
       1, 0},
      {"only one default", [&](kotad& a, kotad&) { a.kotaddef = types.text("1"); }, 1, 0},
      {"scales differ", [](kotad&, kotad& b) { b.kotadscl = 3; }, 1, 0},
      {"character sets without a form", [](kotad&, kotad& b) { b.kotadcsi = 871; }, 1, 1},
      {"character sets with form 2",
       [](kotad& a, kotad& b) {
         // Both sides get form 2, so the forms agree and only the character set id is left to
         // differ.
         a.kotadflg = b.kotadflg = 2u << KOTAD_F_CSFORM_SHIFT;
         b.kotadcsi = 871;
       },
       1, 0},
  };
  for (const auto& c : cases) {
    // Fresh descriptors for each case keep one case's change out of the next.
    kotad a = number("A");
    kotad b = number("A");
    c.change(a, b);
    EXPECT_EQ(kotcmpad(ctx, oid(kOld), oid(kNew), &a, &b, c.nameflag), c.same) << c.what;
  }
}

TEST_F(TypeCompare, MethodsCompareTheirParametersWithoutNames) {
  kotad p1 = number("X");
  p1.kotadkind = KOTAD_KIND_PARAM;
  kotad p2 = number("Y");
  p2.kotadkind = KOTAD_KIND_PARAM;
  // This one has the name of p1 but type code 9 instead of 2, so only the type can make the
  // methods differ.
  kotad p3 = types.attribute("X", 1, kottc2oid(9));
  p3.kotadkind = KOTAD_KIND_PARAM;
  // A method holds references to its parameters, not the descriptors, so they have to be in the
  // store before a comparison.
  types.put(kP1, p1);
  types.put(kP2, p2);
  types.put(kP3, p3);
  auto method = [&](const char* name, std::vector<korfc*> params) {
    kotmd m = {KOTMD_KIND, types.text(name), nullptr, nullptr, KOTMD_F_PUBLIC, 0};
    m.kotmdpar = types.refs(params);
    m.kotmdres = types.refs({});
    return m;
  };
  kotmd a = method("M", {types.ref(kP1)});
  kotmd b = method("M", {types.ref(kP2)});
  kotmd other_type = method("M", {types.ref(kP3)});
  kotmd none = method("M", {});
  kotmd renamed = method("N", {types.ref(kP1)});
  // Starting at -1, a result of 0 or 1 can only come from kotcmpmd.
  int32_t same = -1;
  ASSERT_EQ(protect(ctx, [&] { same = kotcmpmd(ctx, oid(kOld), oid(kNew), &a, &b); }), 0);
  EXPECT_EQ(same, 1) << "parameter names do not count";
  ASSERT_EQ(protect(ctx, [&] { same = kotcmpmd(ctx, oid(kOld), oid(kNew), &a, &other_type); }), 0);
  EXPECT_EQ(same, 0);
  // One parameter against none: a differing count is enough to make the methods unequal.
  ASSERT_EQ(protect(ctx, [&] { same = kotcmpmd(ctx, oid(kOld), oid(kNew), &a, &none); }), 0);
  EXPECT_EQ(same, 0);
  // The parameter is the same here. Unlike parameter names, the method's own name does count.
  ASSERT_EQ(protect(ctx, [&] { same = kotcmpmd(ctx, oid(kOld), oid(kNew), &a, &renamed); }), 0);
  EXPECT_EQ(same, 0);
}

}  // namespace compare_test
