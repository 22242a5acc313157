// The pickler's user-type callbacks over a started object environment:
// sizes of element objects and of collections held by objects, the code-250
// block, and the codes and kinds that are internal errors.
#include "objects/pickler/user_type_callbacks.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/datatypes/collections/collection_context.h"
#include "objects/datatypes/collections/collection_pickling.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;

class UserTypes : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    ASSERT_NE(ctx, nullptr);
    pctx = kopugp(ctx)->ctx_kopug;
    k.gp_kolctx = ctx;
  }
  // The TDS of an object {SINT32, VARCHAR2(10)} and of its null structure
  // {SINT16, SINT16}, generated in the environment's pickler context.
  std::vector<uint8_t> generate(bool nulls) {
    uint8_t st = 0;
    const uint32_t o = koptcadt(pctx);
    koptadelt(pctx, o, nulls ? kopt16sint(pctx) : kopt32sint(pctx));
    koptadelt(pctx, o, nulls ? kopt16sint(pctx) : koptvc2_sql(pctx, 10, 1, 0, &st));
    std::vector<uint8_t> out(koptsize(pctx, o));
    koptinit(pctx, out.data());
    koptreset(pctx);
    return out;
  }
  kopectx* pctx = nullptr;
  kolctx k{};
  const picklertest::Fdo fdo = picklertest::native_fdo();
  uint8_t status = 0xEE;
};

TEST_F(UserTypes, BlockOfTwoDescriptorsStartsWithTheirLength) {
  const std::vector<uint8_t> val = generate(false);
  const std::vector<uint8_t> nul = generate(true);
  uint8_t* block = kopuaasm(pctx, val.data(), nul.data());
  ASSERT_NE(block, nullptr);
  const uint32_t n = static_cast<uint32_t>(val.size() + nul.size());
  EXPECT_EQ(std::vector<uint8_t>(block, block + 4),
            (std::vector<uint8_t>{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                  static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}));
  EXPECT_EQ(memcmp(block + 4, val.data(), val.size()), 0);
  EXPECT_EQ(memcmp(block + 4 + val.size(), nul.data(), nul.size()), 0);
  pctx->stfre_kopectx(pctx->stmemctx_kopectx, block);
}

TEST_F(UserTypes, ElementObjectMeasuresItsImageWithTheNullImageAsPrefix) {
  const std::vector<uint8_t> val = generate(false);
  const std::vector<uint8_t> nul = generate(true);
  uint8_t* block = kopuaasm(pctx, val.data(), nul.data());
  ASSERT_NE(block, nullptr);
  // {SINT32, pad, pointer} natively: 16 bytes; "abc" appends 4 + 3.
  alignas(8) uint8_t obj[16] = {};
  alignas(8) uint8_t text[8] = {3, 0, 0, 0, 'a', 'b', 'c', 0};
  void* p = text;
  memcpy(obj + 8, &p, sizeof p);
  // Null image of three counted opcodes: 7 bytes; the frame 14.
  EXPECT_EQ(kopuuptsize(&k, obj, KOPT_UPT_ELEMENTS, block, fdo.data(), fdo.data(), &status), 7u + 14u + 16u + 7u);
  EXPECT_EQ(status, KOPE_ST_OK);
  pctx->stfre_kopectx(pctx->stmemctx_kopectx, block);
}

TEST_F(UserTypes, CollectionWithoutStorageMeasuresItsLocatorOrItsLengthWord) {
  kolcol coll{};
  coll.collmd_kolcol.coltyp_kolcmd = KOLCTNTBL;
  EXPECT_EQ(kopuuptsize(&k, &coll, KOPT_UPT_COLLECTION, nullptr, fdo.data(), fdo.data(), &status), 4u);
  EXPECT_EQ(status, KOPE_ST_OK);
  uint8_t ref[7] = {0, 5, 1, 2, 3, 4, 5};
  coll.pref_kolcol = ref;
  EXPECT_EQ(kopuuptsize(&k, &coll, KOPT_UPT_COLLECTION, nullptr, fdo.data(), fdo.data(), &status), 5u + 27u + 10u);
  EXPECT_EQ(status, KOPE_ST_OK);
}

TEST_F(UserTypes, UnknownCodesAndKindsAreInternalErrors) {
  kolcol coll{};
  const int bad = 7;  // a kind no enumerator names, as a record from elsewhere may hold
  memcpy(&coll.collmd_kolcol.coltyp_kolcmd, &bad, sizeof bad);
  EXPECT_NE(protect(ctx, [&] { kopuuptsize(&k, &coll, KOPT_UPT_COLLECTION, nullptr, fdo.data(), fdo.data(), &status); }),
            0);
  coll.collmd_kolcol.coltyp_kolcmd = KOLCTVARY;
  EXPECT_NE(protect(ctx, [&] { kopuuptsize(&k, &coll, 9, nullptr, fdo.data(), fdo.data(), &status); }), 0);
  EXPECT_EQ(protect(ctx, [&] { kopuuptsize(&k, &coll, KOPT_UPT_COLLECTION, nullptr, fdo.data(), fdo.data(), &status); }),
            0);
}

// An element object's pickle and unpickle need the server format of the
// context's connection, which this environment has no data manager for:
// both stop inside the callback's own frame with the data manager's error
// for an empty slot, the callback answers KOPE_ST_CALLBACK, and the frames
// are balanced again on return.
TEST_F(UserTypes, ElementObjectsWithoutAConnectionStopInsideTheCallbacksOwnFrame) {
  constexpr int32_t kEmptySlot = 21522;
  const std::vector<uint8_t> val = generate(false);
  const std::vector<uint8_t> nul = generate(true);
  uint8_t* block = kopuaasm(pctx, val.data(), nul.data());
  ASSERT_NE(block, nullptr);
  const struct {
    uint8_t code;
    bool pickle;
    int32_t error;
    const char* name;
  } cases[] = {
      {KOPT_UPT_ELEMENTS, true, kEmptySlot, "kodpgsf"},
      {KOPT_UPT_ELEMENTS, false, kEmptySlot, "kodpgsf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t frames = ctx->kgepga.kgepgtfd;
    uint8_t image[16] = {};
    void* slot = nullptr;
    uint8_t violation = 0;
    status = 0xEE;
    uint32_t rc = 0;
    const uint8_t* segment = c.code == KOPT_UPT_ELEMENTS ? block : nullptr;
    const int32_t outside = protect(ctx, [&] {
      rc = c.pickle ? kopupkl(&k, nullptr, image, 0, image, c.code, segment, 0, 4, 0, &status)
                    : kopuupkl(&k, nullptr, image, 0, &slot, c.code, segment, 0, &violation, &status);
    });
    EXPECT_EQ(outside, 0) << "nothing passes the callback's frame";
    EXPECT_EQ(status, KOPE_ST_CALLBACK);
    EXPECT_EQ(rc, c.pickle ? static_cast<uint32_t>(c.error) : 1u);
    EXPECT_EQ(ctx->kgepga.kgepgtfd, frames);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(k.upadt_kolctx, 0) << "no element run is left waiting";
    // The error stays recorded for the object manager to report.
    ASSERT_EQ(kgegec(ctx, 1), c.error);
    if (c.error == objtest::kInternalError) {
      const uint8_t* text = nullptr;
      int kind = -1;
      uintptr_t len = 0;
      ASSERT_EQ(kgegep(ctx, 1, 1, &kind, &len, &text), 1);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), len), c.name);
    }
    kgeres(ctx);
  }
  pctx->stfre_kopectx(pctx->stmemctx_kopectx, block);
}

// The environment's vector carries the callbacks over its own collection
// context, so a pickler run over it reaches them instead of a stub.
TEST_F(UserTypes, EnvironmentVectorMeasuresElementObjects) {
  const kopefcs* v = kopugp(ctx)->fcs_kopug;
  ASSERT_EQ(v->uptsize_kopefcs, &kopuuptsize);
  const std::vector<uint8_t> val = generate(false);
  const std::vector<uint8_t> nul = generate(true);
  uint8_t* block = kopuaasm(pctx, val.data(), nul.data());
  ASSERT_NE(block, nullptr);
  alignas(8) uint8_t obj[16] = {};
  EXPECT_EQ(v->uptsize_kopefcs(v->uptsctx_kopefcs, obj, KOPT_UPT_ELEMENTS, block, fdo.data(), fdo.data(), &status),
            7u + 14u + 16u);
  EXPECT_EQ(status, KOPE_ST_OK);
  pctx->stfre_kopectx(pctx->stmemctx_kopectx, block);
}

// Collections held by objects go to the collection layer: a collection
// known by its REF writes its locator-only image, which reads back into a
// record of that REF; a code outside 250 and 251 is refused there with its
// error recorded and the status set.
TEST_F(UserTypes, CollectionsGoToTheCollectionLayer) {
  uint8_t st = 0;
  const uint32_t c = koptcollection(pctx, kopt32sint(pctx), KOLCTNTBL, 0, &st);
  koptcattr(pctx, c);
  std::vector<uint8_t> tds(koptsize(pctx, c));
  koptinit(pctx, tds.data());
  koptreset(pctx);
  k.duration_kolctx = KOHD_SESSION;
  uint8_t ref[7] = {0, 5, 1, 2, 3, 4, 5};
  uint8_t snap[24] = {};
  kolcol coll{};
  coll.collmd_kolcol.coltyp_kolcmd = KOLCTNTBL;
  coll.pref_kolcol = ref;
  coll.snap_kolcol = snap;
  uint8_t image[64] = {};
  EXPECT_EQ(kopupkl(&k, nullptr, image, 0, &coll, KOPT_UPT_COLLECTION, tds.data(), 0, 0, 0, &status), 5u + 27u + 10u);
  EXPECT_EQ(status, KOPE_ST_OK);
  void* slot = nullptr;
  uint8_t violation = 0;
  EXPECT_EQ(kopuupkl(&k, nullptr, image, 0, &slot, KOPT_UPT_COLLECTION, tds.data(), 0, &violation, &status), 0u);
  EXPECT_EQ(status, KOPE_ST_OK);
  ASSERT_NE(slot, nullptr);
  const auto* back = static_cast<kolcol*>(slot);
  EXPECT_EQ(back->scoll_kolcol, nullptr);
  ASSERT_NE(back->pref_kolcol, nullptr);
  EXPECT_EQ(memcmp(back->pref_kolcol, ref, sizeof ref), 0);
  EXPECT_EQ(kolcpdst(&k, static_cast<kolcol*>(slot)), 0);

  const int32_t frames = ctx->kgepga.kgepgtfd;
  EXPECT_EQ(kopupkl(&k, nullptr, image, 0, &coll, 9, tds.data(), 0, 0, 0, &status), 0u);
  EXPECT_EQ(status, KOPE_ST_CALLBACK);
  slot = nullptr;
  EXPECT_EQ(kopuupkl(&k, nullptr, image, 0, &slot, 9, tds.data(), 0, &violation, &status), 1u);
  EXPECT_EQ(status, KOPE_ST_CALLBACK);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(ctx->kgepga.kgepgtfd, frames);
  ASSERT_EQ(kgegec(ctx, 1), objtest::kInternalError);
  EXPECT_EQ(objtest::first_argument(ctx), static_cast<uintptr_t>(KOLC_I_CODE));
  kgeres(ctx);
}

}  // namespace
