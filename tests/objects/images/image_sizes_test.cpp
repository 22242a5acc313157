// The largest image of a type, reserved before pickling: objects with
// their prefix, collections by their kind and the flags that say which
// kinds travel with their elements, element objects with their null image.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "objects/datamgr/local_format.h"
#include "objects/images/image_streams.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/image/image_access.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"

namespace {

using objtest::internal_name;
using objtest::ObjectEnv;
using objtest::protect;
using Bytes = std::vector<uint8_t>;

class ImageSizes : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    ASSERT_NE(ctx, nullptr);
    pctx = kopugp(ctx)->ctx_kopug;
    fdo = kodpgof(ctx);
  }
  // The TDS of a generated cell.
  Bytes tds_of(uint32_t root) {
    Bytes t(koptsize(pctx, root));
    EXPECT_GT(t.size(), 0u);
    koptinit(pctx, t.data());
    koptreset(pctx);
    return t;
  }
  std::vector<koplds> lds_of(const Bytes& t) {
    std::vector<koplds> l(koplsize(t.data()) / sizeof(koplds));
    kopldsinit(t.data(), fdo, l.data());
    return l;
  }
  uint32_t object(std::initializer_list<uint32_t> attrs) {
    const uint32_t o = koptcadt(pctx);
    for (uint32_t a : attrs) koptadelt(pctx, o, a);
    return o;
  }
  Bytes collection(uint8_t kind, uint32_t most) {
    uint8_t st = 0;
    const uint32_t c = koptcollection(pctx, kopt32sint(pctx), kind, most, &st);
    koptcattr(pctx, c);
    return tds_of(c);
  }
  // The fixed part of an image: the root group's size in the format.
  int64_t fixed(const std::vector<koplds>& l) { return l[l[0]]; }
  int64_t size_of(const Bytes& t, uint32_t initial, uint32_t flags) {
    const std::vector<koplds> l = lds_of(t);
    int64_t n = -2;
    EXPECT_EQ(protect(ctx, [&] { n = koxsmisz(ctx, t.data(), l.data(), fdo, initial, flags); }), 0);
    return n;
  }
  kopectx* pctx = nullptr;
  const kopfdo* fdo = nullptr;
  uint8_t st = 0;
};

TEST_F(ImageSizes, ObjectsTakeTheirPrefixOrTheirNullImage) {
  const Bytes t = tds_of(object({kopt32sint(pctx), koptvc2_sql(pctx, 10, 1, 0, &st), koptref(pctx)}));
  const int64_t body = fixed(lds_of(t)) + (10 + 4) + 1000 + KOPI_FRAME;
  EXPECT_EQ(size_of(t, 3, 0), body + 3);
  // The null image of three attributes: 6 header bytes and one byte of
  // indicators.
  EXPECT_EQ(size_of(t, 3, KOXSM_NULL_PREFIX), body + 7);
}

// A collection attribute: sized with its elements only when the flags
// carry its kind inline; otherwise by its locator.
TEST_F(ImageSizes, CollectionsBySizeKindAndFlags) {
  const Bytes varray = collection(KOLCTVARY, 5);
  const Bytes open_varray = collection(KOLCTVARY, 0);
  const Bytes table = collection(KOLCTNTBL, 0);
  const int64_t locator = kopidisize(61);
  // The bounded varray's own image: its fixed part, 5 elements of 4 bytes
  // with an indicator each, count and index flag, a one-byte prefix.
  const int64_t elements = fixed(lds_of(varray)) + 5 * 4 + 5 + 5 + 1 + KOPI_FRAME;
  struct Case {
    const Bytes* coll;
    uint32_t flags;
    int64_t size;
  };
  const Case cases[] = {
      {&varray, KOXSM_VARRAYS, elements},
      {&varray, KOXSM_NESTED_TABLES, locator},
      {&varray, 0, locator},
      {&open_varray, KOXSM_VARRAYS, -1},
      {&table, KOXSM_NESTED_TABLES, -1},
      {&table, KOXSM_VARRAYS, locator},
  };
  for (const Case& c : cases) {
    // As a type of its own.
    EXPECT_EQ(size_of(*c.coll, 0, c.flags), c.size) << c.flags;
    // As an attribute: the object's own part and the value's bound.
    Bytes segment = *c.coll;
    const Bytes t = tds_of(object({kopt8uint(pctx), koptupt(pctx, KOPT_UPT_COLLECTION, segment.data())}));
    const int64_t whole = size_of(t, 0, c.flags);
    if (c.size < 0) {
      EXPECT_EQ(whole, -1) << c.flags;
    } else {
      EXPECT_EQ(whole, fixed(lds_of(t)) + c.size + KOPI_FRAME) << c.flags;
    }
  }
}

// An element object (code 250): its value TDS sized with its null image
// in front; any other code is refused.
TEST_F(ImageSizes, ElementObjectsAndUnknownCodes) {
  const Bytes value = tds_of(object({kopt32sint(pctx), koptvc2_sql(pctx, 20, 1, 0, &st)}));
  const Bytes nulls = tds_of(object({kopt16sint(pctx), kopt16sint(pctx), kopt16sint(pctx)}));
  Bytes block(4, 0);
  block.insert(block.end(), value.begin(), value.end());
  block.insert(block.end(), nulls.begin(), nulls.end());
  const uint32_t len = static_cast<uint32_t>(value.size() + nulls.size());
  block[0] = static_cast<uint8_t>(len >> 24);
  block[1] = static_cast<uint8_t>(len >> 16);
  block[2] = static_cast<uint8_t>(len >> 8);
  block[3] = static_cast<uint8_t>(len);
  koxsmst s = {ctx, fdo, 0};
  int64_t n = -2;
  ASSERT_EQ(protect(ctx, [&] { n = koxsmusz(&s, KOPT_UPT_ELEMENTS, block.data()); }), 0);
  uint32_t count = 0;
  EXPECT_EQ(n, fixed(lds_of(value)) + (20 + 4) + kopinisize(value.data(), &count) + KOPI_FRAME);
  EXPECT_EQ(internal_name(ctx, [&] { koxsmusz(&s, 7, block.data()); }), "koxsmusz1");
}

}  // namespace
