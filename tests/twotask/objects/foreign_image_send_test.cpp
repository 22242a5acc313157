// An image in another client's format sent as an image (element 109): the
// object layer unpickles it into a temporary instance, which goes out
// pickled in this connection's form and is freed before the call returns.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "kernel/heap/heap.h"
#include "objects/heap/object_heap.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "objects/object_env_fixture.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/callbacks/twotask_heap.h"
#include "twotask/column/column_transfer.h"
#include "twotask/conversion/conversion_table.h"
#include "twotask/twotask_pair.h"

namespace {

// What the stand-in object layer saw and made.
struct Seen {
  kgsmp* ctx = nullptr;
  std::vector<uint8_t> unpickled;  // the image kokoupkl read
  const kopfdo* fdo = nullptr;     // the format it was told
  void* made = nullptr;            // the temporary instance
  void* made_nulls = nullptr;
  void* pickled = nullptr;         // the instance kokopkl was given
  void* pickled_nulls = nullptr;
  int32_t upkl_rc = 0;
  int upkls = 0, pkls = 0;
  std::vector<uint8_t> ours = {'o', 'u', 'r', ' ', 'f', 'o', 'r', 'm'};  // what kokopkl writes
};
Seen* g_seen = nullptr;

int32_t seen_upkl(vtuenv*, void*, koxsihdl* image, const kopfdo* fdo, void*, uint16_t dur, void** instance,
                  void** nulls, uint8_t, void*, char*, uint32_t* errlen) {
  *errlen = 0;
  ++g_seen->upkls;
  g_seen->fdo = fdo;
  if (image != nullptr) {
    std::vector<uint8_t> b(6);
    uint32_t n = static_cast<uint32_t>(b.size());
    image->strm_koxsihdl->mthds_kghsstream->read_kghsscbk(image->ctx_koxsihdl, image->strm_koxsihdl,
                                                          image->off_koxsihdl, b.data(), &n);
    b.resize(n);
    g_seen->unpickled = b;
  }
  if (g_seen->upkl_rc != 0) return g_seen->upkl_rc;
  // The instance and its null structure, as the object layer's heap gives
  // them.
  *instance = kohalc(g_seen->ctx, 24, dur, 1, "seen instance", nullptr, nullptr);
  if (nulls != nullptr) *nulls = kohalc(g_seen->ctx, 8, dur, 1, "seen nulls", nullptr, nullptr);
  g_seen->made = *instance;
  g_seen->made_nulls = nulls != nullptr ? *nulls : nullptr;
  return 0;
}

int32_t seen_pkl(vtuenv*, void*, void* instance, void* nulls, void*, void*, void*, koxsihdl** image, uint32_t* len,
                 void*, void*, char*, uint32_t* errlen) {
  *errlen = 0;
  ++g_seen->pkls;
  g_seen->pickled = instance;
  g_seen->pickled_nulls = nulls;
  uint32_t moved = 0;
  const std::vector<uint8_t>& ours = g_seen->ours;
  koxsihwrite(*image, 0, ours.data(), static_cast<uint32_t>(ours.size()), &moved);
  *len = static_cast<uint32_t>(ours.size());
  return 0;
}

class ForeignImages : public objtest::ObjectEnv {
 protected:
  void SetUp() override {
    objtest::ObjectEnv::SetUp();
    seen.ctx = ctx;
    g_seen = &seen;
    vec.kokoupkl = seen_upkl;
    vec.kokopkl = seen_pkl;
    p.A()->hstoenv = env;
    p.A()->hstosc = &vec;
    // Without a service context the call's memory comes from the two-task
    // heap of the object environment's context.
    ASSERT_EQ(0, kpcchini(&heap, ctx, ctx->kgsmpg, "ttc heap", nullptr, nullptr, nullptr));
    k.pgvpp_kpcoc = &inst;
    k.pgvsp_kpcoc = &len;
    k.indpp_kpcoc = &nulls;
    k.dur_kpcoc = KOHD_SESSION;
    k.imgfdo_kpcoc = fdo;
  }
  void TearDown() override {
    kpcchterm(&heap);
    ctx->kgsmp4 = nullptr;
    g_seen = nullptr;
    objtest::ObjectEnv::TearDown();
  }
  // What the session's object heap holds.
  size_t held() { return kghasp(ctx, kohgdr(ctx, KOHD_SESSION, 1)->kohdrhp); }
  // The header and image the other side receives.
  std::vector<uint8_t> received(uint32_t* hdrlen) {
    ttcpeer_flush(p.A());
    static std::vector<uint8_t> buf;
    buf.assign(4096, 0);
    const kpctocbk cb = {[](void*, kpctoh* h, uint8_t** b, uint32_t* n) {
                           *b = buf.data();
                           *n = h->len_kpctoh;
                           return 0;
                         },
                         nullptr, nullptr};
    kpctoh h = {};
    EXPECT_EQ(0, kpctor(p.B(), &h, nullptr, &cb));
    *hdrlen = h.len_kpctoh;
    std::vector<uint8_t> out(buf.begin(), buf.begin() + h.len_kpctoh);
    (void)buf;
    kpctohfree(p.B(), &h);
    return out;
  }
  TwoTaskPair p{256, 4096, 5};  // side a writes 256 bytes a time
  kooosc vec = {};
  kpcchrec heap;
  Seen seen;
  uint8_t fdo[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  void* inst = nullptr;
  void* nulls = nullptr;
  uint32_t len = 0;
  kpcoc k = {};
};

TEST_F(ForeignImages, AnElementsBufferGoesAsAnInstanceOfThisClientsForm) {
  std::vector<uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  inst = theirs.data();
  len = static_cast<uint32_t>(theirs.size());
  const size_t before = held();
  int32_t word = 0;
  ASSERT_EQ(0, ttca2p(p.A(), &k, 0, 109, TTC_SEND, &word));
  EXPECT_EQ(theirs, seen.unpickled) << "the element's buffer is the image unpickled";
  EXPECT_EQ(reinterpret_cast<const kopfdo*>(fdo), seen.fdo) << "in the image's own format";
  ASSERT_NE(nullptr, seen.made);
  EXPECT_EQ(seen.made, seen.pickled) << "the temporary instance is what goes";
  EXPECT_EQ(seen.made_nulls, seen.pickled_nulls);
  uint32_t hdrlen = 0;
  EXPECT_EQ(seen.ours, received(&hdrlen));
  EXPECT_EQ(seen.ours.size(), hdrlen);
  EXPECT_EQ(before, held()) << "the temporary instance and its null structure are freed";
  EXPECT_EQ(theirs.data(), inst) << "the element is as it was";
}

TEST_F(ForeignImages, AReadyImageIsReadThroughItsStream) {
  std::vector<uint8_t> theirs = {'r', 'e', 'a', 'd', 'y', '!'};
  kghsstream s = {&kghscaproc, theirs.data()};
  koxsihdl h = {ctx, 0, &s, nullptr};
  k.flags_kpcoc = 1;
  k.imgOid_kpcoc = &h;
  k.imageSize_kpcoc = static_cast<uint32_t>(theirs.size());
  const size_t before = held();
  int32_t word = 0;
  ASSERT_EQ(0, ttca2p(p.A(), &k, 0, 109, TTC_SEND, &word));
  EXPECT_EQ(theirs, seen.unpickled);
  uint32_t hdrlen = 0;
  EXPECT_EQ(seen.ours, received(&hdrlen));
  EXPECT_EQ(before, held());
  EXPECT_EQ(&h, k.imgOid_kpcoc) << "the caller's image stays the caller's";
}

// A send the transport stops goes on with the pickled image: the image is
// unpickled and pickled once, and the temporary is gone after the first run.
TEST_F(ForeignImages, ASendTheTransportStopsGoesOnWithThePickledImage) {
  seen.ours.assign(3000, 0);
  for (size_t i = 0; i < seen.ours.size(); ++i) seen.ours[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  inst = theirs.data();
  len = static_cast<uint32_t>(theirs.size());
  const size_t before = held();
  int32_t word = 0;
  int stops = 0;
  ASSERT_EQ(0, RunStopping(p, &stops, [&] { return ttca2p(p.A(), &k, 0, 109, TTC_SEND, &word); }));
  EXPECT_GT(stops, 0);
  EXPECT_EQ(1, seen.upkls);
  EXPECT_EQ(1, seen.pkls);
  EXPECT_EQ(before, held());
  uint32_t hdrlen = 0;
  EXPECT_EQ(seen.ours, received(&hdrlen));
}

TEST_F(ForeignImages, AnImageTheObjectLayerRefusesSendsNothing) {
  std::vector<uint8_t> theirs = {'b', 'r', 'o', 'k', 'e', 'n'};
  inst = theirs.data();
  len = static_cast<uint32_t>(theirs.size());
  seen.upkl_rc = 22600;
  int32_t word = 0;
  EXPECT_EQ(22600, ttca2p(p.A(), &k, 0, 109, TTC_SEND, &word));
  EXPECT_TRUE(p.wire().empty());
}

}  // namespace
