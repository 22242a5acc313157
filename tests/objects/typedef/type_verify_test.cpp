// Verification of the types a type's descriptors refer to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"
#include "objects/typedef/type_verify.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_store.h"
#include "objects/typedef/typedef_fixture.h"

namespace verify_test {

using objtest::protect;

// Objects of the store; kMissing is never stored.
enum : uint32_t { kU = 10, kUBody, kAttrNum = 20, kAttrU, kAttrMissing, kRefMissing, kParam, kMethod, kMissing = 99 };

// Runs kotverify over type bodies whose REFs lead to good or missing types and checks the error
// that comes out. SetUp stores the descriptors, some of which refer to kMissing; body gathers REFs
// to them into a kottb, and run turns a raised error into its number and first argument. That
// argument must be the name of the descriptor holding the bad REF.
class TypeVerify : public objtest::TypedefEnv {
 protected:
  void SetUp() override {
    TypedefEnv::SetUp();
    types.put(kU, types.type("U", KOTTC_OBJECT, 0));
    types.put(kAttrNum, types.attribute("N", 1, kottc2oid(2)));
    types.put(kAttrU, types.attribute("E", 2, 0, kU));
    types.put(kAttrMissing, types.attribute("GONE", 3, 0, kMissing));
    kotad r = types.attribute("R", 4, KOTPRE_REFARRAY);
    // R's own type is a predefined one that exists; the missing object is only what R refers to.
    // Its case therefore fails only if kotadprf is followed as well as the attribute's type.
    r.kotadprf = types.ref(kMissing);
    r.kotadflg = KOTAD_F_REF | KOTAD_F_PARAMETERIZED;
    types.put(kRefMissing, r);
    kotad p = types.attribute("P", 1, 0, kMissing);
    p.kotadkind = KOTAD_KIND_PARAM;
    types.put(kParam, p);
    kotmd m = {KOTMD_KIND, types.text("M"), nullptr, nullptr, 0, 0};
    // P is reached only through the method: body, M, kotmdpar, P, then kMissing.
    m.kotmdpar = types.refs({types.ref(kParam)});
    m.kotmdres = types.refs({});
    types.put(kMethod, m);
  }
  // The error number a block ended with and its first argument's text.
  template <typename F>
  int32_t run(F f, std::string* text) {
    // slgset answers 0 on the direct call, and f then runs inside the pushed frame. A raised error
    // comes back to the same point with a nonzero answer, so the pop is skipped and the code below
    // reads the error.
    kgefr fr;
    if (slgset(&fr.kgefrjbf) == 0) {
      kgefrpsh(ctx, &fr);
      f();
      kgefrpop(ctx, &fr);
      return 0;
    }
    const int32_t n = kgegec(ctx, 1);
    int kind = -1;
    uintptr_t value = 0;
    const uint8_t* t = nullptr;
    // For a text argument value is the length of t. Without a text argument, *text keeps what the
    // caller had in it.
    if (kgegep(ctx, 1, 1, &kind, &value, &t) == 1 && t != nullptr) text->assign(reinterpret_cast<const char*>(t), value);
    // Comes last, after the number and the argument have been read from the error.
    kgeres(ctx);
    return n;
  }
  kottb body(const std::vector<korfc*>& attrs, const std::vector<korfc*>& methods) {
    kottb tb = {KOTTB_KIND, 0, nullptr, nullptr, 0, nullptr};
    tb.kottbatt = types.refs(attrs);
    tb.kottbmet = types.refs(methods);
    return tb;
  }

};

TEST_F(TypeVerify, TypesThatExistPass) {
  kottb tb = body({types.ref(kAttrNum), types.ref(kAttrU)}, {});
  std::string text;
  EXPECT_EQ(run([&] { kotverify(ctx, &tb); }, &text), 0);
}

// The first and third rows begin with an attribute whose type exists, so the check has to go on
// past a good one. The third expects the parameter's name, P, and not that of its method, M.
TEST_F(TypeVerify, AMissingTypeNamesTheDescriptorThatHoldsIt) {
  const struct {
    std::vector<korfc*> attrs;
    std::vector<korfc*> methods;
    const char* name;
  } cases[] = {
      {{types.ref(kAttrNum), types.ref(kAttrMissing)}, {}, "GONE"},
      {{types.ref(kRefMissing)}, {}, "R"},
      {{types.ref(kAttrNum)}, {types.ref(kMethod)}, "P"},
  };
  for (const auto& c : cases) {
    kottb tb = body(c.attrs, c.methods);
    std::string text;
    EXPECT_EQ(run([&] { kotverify(ctx, &tb); }, &text), KOTV_E_NOTYPE) << c.name;
    EXPECT_EQ(text, c.name);
  }
}

}  // namespace verify_test
