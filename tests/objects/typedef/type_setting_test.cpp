// Type settings filled by their setters, and public method flags
// mapped onto a method descriptor's bits.
#include <gtest/gtest.h>
#include <string.h>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"
#include "objects/typedef/type_setting.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_store.h"
#include "objects/typedef/typedef_fixture.h"

namespace typesetting_test {

using objtest::protect;

// Checks the setters that fill a kotts and the mapping of public method flags onto descriptor
// bits. SetUp stores one object type, T; the object test pins it, hands the pinned descriptor to
// the setters inside protect, and unpins it at the end. One kotts passes through setter after
// setter without being zeroed in between, so the checks after a call also show what that setter
// clears or keeps from the one before.
class TypeSetting : public objtest::TypedefEnv {
 protected:
  void SetUp() override {
    TypedefEnv::SetUp();
    kottd t = types.type("T", KOTTC_OBJECT, 0);
    // Differs from the 1 that kotsstr leaves in kottsvn, so a 3 seen in a setting must have come
    // from T.
    t.kottdivn = 3;
    types.put(kT, t);
  }
  // Returns null if the pin raises an error. EXPECT records the failure but lets the test run on,
  // so the caller has to assert on the result before using it.
  void* pin(uint32_t n) {
    void* inst = nullptr;
    EXPECT_EQ(protect(ctx, [&] { inst = kocpin(ctx, types.ref(n), 3, 0, KOHD_SESSION, KOHD_CALL, 1, 0); }), 0);
    return inst;
  }
  static constexpr uint32_t kT = 10;
};

TEST_F(TypeSetting, ScalarSettersClearWhatWasThere) {
  kotts ts = {};
  kotsstr(ctx, 9, 40, 0, 871, &ts);
  EXPECT_EQ(ts.kottstc, 9);
  EXPECT_EQ(ts.kottsvn, 1);
  EXPECT_EQ(ts.kottslen, 40u);
  EXPECT_EQ(ts.kottscsi, 0) << "the id is kept only with a form";
  kotsstr(ctx, 96, 10, 2, 871, &ts);
  EXPECT_EQ(ts.kottscsf, 2);
  EXPECT_EQ(ts.kottscsi, 871);
  kotsnum(ctx, 2, 10, 2, &ts);
  EXPECT_EQ(ts.kottslen, 10u);
  EXPECT_EQ(ts.kottsscl, 2);
  EXPECT_EQ(ts.kottscsf, 0) << "cleared by the setter";
  kotslob(ctx, KOTTC_CLOB, 1, 31, &ts);
  EXPECT_EQ(ts.kottslen, 0u);
  EXPECT_EQ(ts.kottscsi, 31);
  kotssc(ctx, 12, &ts);
  EXPECT_EQ(ts.kottstc, 12);
  EXPECT_EQ(ts.kottscsi, 0);
}

TEST_F(TypeSetting, AnObjectTypeAndTypesParameterizedOverIt) {
  void* t = pin(kT);
  ASSERT_NE(t, nullptr);
  kotts ts = {};
  ASSERT_EQ(protect(ctx, [&] { kotsab(ctx, t, &ts); }), 0);
  EXPECT_EQ(ts.kottstc, KOTTC_OBJECT);
  EXPECT_EQ(ts.kottsvn, 3) << "the type's internal version";
  ASSERT_NE(ts.kottsref, nullptr);
  // korfplen gives the REF's whole length, so length - 1 indexes its last byte, which carries the
  // object number: 10 for T.
  EXPECT_EQ(ts.kottsref->korfcrfp[korfplen(ts.kottsref->korfcrfp) - 1], kT) << "a copy of the type's REF";
  // A REF to the type, over the type itself.
  ASSERT_EQ(protect(ctx, [&] { kotspa(ctx, t, 0, KOTTC_REF, 0, &ts); }), 0);
  EXPECT_EQ(ts.kottstc, KOTTC_REF);
  EXPECT_EQ(ts.kottsflg, KOTTS_F_REF);
  EXPECT_EQ(ts.kottsvn, 3);
  // A varray of 10 numbers: the number becomes its predefined type.
  kotsnum(ctx, 2, 5, 0, &ts);
  // The setting already describes a number of length 5, and with 1 after t the varray is built
  // over that, not over T: the REF checked below holds the OID of type code 2.
  ASSERT_EQ(protect(ctx, [&] { kotspa(ctx, t, 1, KOTTC_VARRAY, 10, &ts); }), 0);
  EXPECT_EQ(ts.kottstc, KOTTC_VARRAY);
  EXPECT_EQ(ts.kottslim, 10u);
  EXPECT_EQ(ts.kottslen, 5u) << "kept";
  ASSERT_NE(ts.kottsref, nullptr);
  const uint8_t* oid = nullptr;
  ASSERT_EQ(korfpoid(ts.kottsref->korfcrfp, &oid), KOIDF_SIZE);
  EXPECT_EQ(kotpreoid(oid), kottc2oid(2));
  // A pointer to the type.
  ASSERT_EQ(protect(ctx, [&] { kotspa(ctx, t, 0, KOTTC_PTR, 0, &ts); }), 0);
  EXPECT_EQ(ts.kottsflg, KOTTS_F_PTR);
  kotftyi(ctx, &ts);
  EXPECT_EQ(ts.kottsref, nullptr);
  EXPECT_EQ(ts.kottstc, 0);
  kocunp(ctx, t, 0);
}

// When both flags of a pair are given, the lower one decides: 128 | 256 sets only the MAP bit,
// while 256 alone sets ORDER. The same holds for 512 with 1024 and for 2048 with 4096.
TEST(MethodFlags, PublicFlagsToDescriptorBits) {
  const struct {
    uint32_t given;
    uint32_t bits;
  } cases[] = {
      {1, KOTMD_F_INLINE},
      {2, KOTMD_F_CONSTANT},
      {4, KOTMD_F_VIRTUAL},
      {8 | 16 | 32 | 64, KOTMD_F_CONSTRUCTOR | KOTMD_F_DESTRUCTOR | KOTMD_F_OPERATOR | KOTMD_F_SELFISH},
      {128 | 256, KOTMD_F_MAP},
      {256, KOTMD_F_ORDER},
      {512 | 1024, KOTMD_F_RNDS},
      {1024, KOTMD_F_WNDS},
      {2048 | 4096, KOTMD_F_RNPS},
      {4096, KOTMD_F_WNPS},
      {0, 0},
  };
  for (const auto& c : cases) {
    kotmd md = {};
    // Set beforehand to show that kotmmsflg adds its bits to those already there; the {0, 0} row
    // must leave exactly this one.
    md.kotmdflg = KOTMD_F_PUBLIC;
    kotmmsflg(c.given, &md);
    EXPECT_EQ(md.kotmdflg, c.bits | KOTMD_F_PUBLIC) << c.given;
  }
}

}  // namespace typesetting_test
