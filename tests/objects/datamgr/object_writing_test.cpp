// The objects of a flush as the data manager hands them to the two-task
// layer: each with its operation, its REF, its type's REF and its image,
// a delete without image; a failed pickling stops the flush with its
// error. Then the data manager's error raisers.
#include <string.h>

#include <vector>

#include "objects/cache/cache_fixture.h"
#include "objects/datamgr/image_handle.h"
#include "objects/datamgr/piece_transfer.h"

namespace {

using objtest::object_ref;
using objtest::protect;
using objtest::Ref;

class ObjectWriting : public objtest::CacheTest {
 protected:
  // The image kodppic makes of an instance of the store's type.
  std::vector<uint8_t> image_of(void* inst) {
    void* image = nullptr;
    uint32_t len = 0;
    int32_t rc = -1;
    EXPECT_EQ(protect(ctx, [&] {
                rc = kodppic(ctx, con, store.tds, nullptr, nullptr, inst, nullptr, &image, &len, nullptr);
              }),
              0);
    EXPECT_EQ(rc, 0);
    std::vector<uint8_t> bytes(len);
    auto* h = static_cast<koxsihdl*>(image);
    uint32_t n = len;
    h->strm_koxsihdl->mthds_kghsstream->read_kghsscbk(ctx, h->strm_koxsihdl, 0, bytes.data(), &n);
    kodpfih(ctx, h);
    return bytes;
  }
};

TEST_F(ObjectWriting, AFlushHandsOverUpdatesWithTheirImagesAndDeletesWithout) {
  store.via_writer = true;
  put(1, 11);
  put(2, 22);
  put(3, 33);
  Ref r1(1, con), r2(2, con), r3(3, con);
  void* i1 = pinned(r1);
  void* i3 = pinned(r3);
  const int32_t changed = 0x0A0B0C0D;
  memcpy(i1, &changed, sizeof changed);
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, i1); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kocdel(ctx, &r2.rec); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kocfsu(ctx, con, nullptr, nullptr, nullptr); }), 0);

  ASSERT_EQ(store.written.size(), 2u);
  EXPECT_EQ(store.written[0].ref, object_ref(1));
  EXPECT_EQ(store.written[0].op, uint32_t{KOC_FLUSH_UPDATE});
  EXPECT_EQ(store.written[1].ref, object_ref(2));
  EXPECT_EQ(store.written[1].op, uint32_t{KOC_FLUSH_DELETE});
  const std::vector<uint8_t> want = image_of(i1);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(store.images[object_ref(1)], want) << "the image of the changed instance";
  EXPECT_NE(want, image_of(i3)) << "another value gives another image";
  EXPECT_TRUE(store.images[object_ref(2)].empty()) << "a delete has no image";
  ASSERT_EQ(store.image_types.count(object_ref(1)), 1u);
  EXPECT_EQ(store.image_types[object_ref(1)], object_ref(1)) << "typed by its descriptor, it names itself";
  EXPECT_EQ(store.objects.count(object_ref(2)), 0u);
  EXPECT_EQ(kocdsof(i1)->kocdsflg & KOCDS_DIRTY, 0u) << "written, so no longer marked";
}

TEST_F(ObjectWriting, APicklingFailureStopsTheFlushWithItsError) {
  store.via_writer = true;
  store.bad_format = true;  // the server's format descriptor fails its check
  put(1, 11);
  Ref r1(1, con);
  void* i1 = pinned(r1);
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, i1); }), 0);
  EXPECT_EQ(protect(ctx, [&] { kocfsu(ctx, con, nullptr, nullptr, nullptr); }), KOD_E_PICKLE);
  EXPECT_TRUE(store.written.empty());
  EXPECT_NE(kocdsof(i1)->kocdsflg & KOCDS_DIRTY, 0u) << "still to be written";
  ASSERT_EQ(protect(ctx, [&] { kocumd(ctx, i1); }), 0);
}

TEST_F(ObjectWriting, TheManagersErrorRaisersTakeTheirArguments) {
  kodcx cx = {ctx, con, nullptr, nullptr, nullptr};
  EXPECT_EQ(protect(ctx, [&] { koddsec(&cx, 3, 21707, KGENUM(12), KGENUM(10)); }), 21707);
  EXPECT_EQ(objtest::last_argument(), 12u);
  EXPECT_EQ(objtest::internal_code(ctx, [&] { koddsic(&cx, 2, KOD_E_REQUEST, KGENUM(5)); }),
            int64_t{KOD_E_REQUEST});
  EXPECT_EQ(objtest::last_code(), 5u);
  // A count below one raises nothing.
  EXPECT_EQ(protect(ctx, [&] {
              koddsec(&cx, 0, 21707);
              koddsic(&cx, -1, KOD_E_REQUEST);
            }),
            0);
}

}  // namespace
