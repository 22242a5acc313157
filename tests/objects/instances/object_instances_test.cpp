/*
 * Exercises the life cycle of object instances: kohaii makes them, kohcpi copies them, kohfri
 * frees them, and kohans and kohdns manage their null structures. The fixture registers its own
 * construct, copy and destroy callbacks, which write what they were passed into the shared calls
 * record, so a test can tell both that a callback ran and with which arguments. SetUp clears that
 * record and builds the type descriptors before each test. Memory accounting is checked by
 * comparing usage() before and after, and error paths by the code that internal_code or protect
 * hands back.
 */
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/instances/object_instances.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"

namespace {

using objtest::internal_code;
using objtest::ObjectEnv;
using objtest::protect;

// What the instance callbacks saw.
struct Calls {
  // The counters add up over a whole test, so a second check expects 2 rather than 1 unless the
  // test sets the counter back to 0 itself.
  int constructs = 0, copies = 0, destroys = 0;
  size_t size = 0;
  void* place = nullptr;
  uint16_t code = 0;
  // Starts at -1 so that a destroy callback that passed 0 can be told from one that never ran.
  int32_t free_flag = -1;
  const void* tds = nullptr;
};
Calls calls;

// Has two modes. With a place, the memory already exists and is filled with 0xab, a pattern that
// shows a constructed instance apart from a zeroed one. Without a place, the callback allocates
// size bytes itself in the given duration and returns them.
void* construct(kgsmp* ctx, uint16_t code, uint8_t, uint16_t dur, const void* tds, const void*, const void*,
                size_t size, void** place, const char* comment, int32_t, void*, void*, void*) {
  calls.constructs++;
  calls.code = code;
  calls.size = size;
  calls.tds = tds;
  calls.place = place != nullptr ? *place : nullptr;
  if (place != nullptr) {
    memset(*place, 0xab, size);
    return *place;
  }
  return kohrsc(ctx, static_cast<int64_t>(size), nullptr, dur, 1, comment, nullptr, nullptr);
}

int32_t copy(kgsmp*, uint16_t code, uint8_t, uint16_t, const void*, const void*, const void*, const void* src,
             void** dst) {
  calls.copies++;
  calls.code = code;
  // The length is fixed at 8, the size of the fixture's object type, so every copy that reaches
  // this callback needs at least 8 bytes on both sides, even under another type code.
  memcpy(*dst, src, 8);
  return 0;
}

// Gives the memory back only when free is nonzero. With 0 the instance must stay allocated,
// because the caller goes on using it.
int32_t destroy(kgsmp* ctx, uint16_t code, const void* tds, const void*, void*, void* instance, int32_t free) {
  calls.destroys++;
  calls.code = code;
  calls.tds = tds;
  calls.free_flag = free;
  if (free != 0) kohfrm(ctx, instance, "test instance", nullptr, nullptr);
  return 0;
}

class Instances : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    calls = Calls{};
    // The callbacks must be in place before any instance is made, since the tests count on every
    // construct, copy and destroy landing in calls.
    kohugp(ctx)->kohugcbk = kohcb{construct, copy, destroy};
    kopectx* p = kopugp(ctx)->ctx_kopug;
    // {sint32, sint16}: 8 bytes here; its null structure {top, a, b}.
    tds = generate(p, object(p, {kopt32sint(p), kopt16sint(p)}));
    // One 2-byte indicator for the object as a whole and one for each of its two attributes: 3 * 2
    // = 6 bytes, the length the tests compare.
    ntds = generate(p, object(p, {kopt16sint(p), kopt16sint(p), kopt16sint(p)}));
  }
  // The attribute nodes in the braced list are created, left to right, before this body runs, so
  // the object node is made after them and then linked to them in the same order.
  static uint32_t object(kopectx* p, std::initializer_list<uint32_t> attrs) {
    const uint32_t o = koptcadt(p);
    for (uint32_t a : attrs) koptadelt(p, o, a);
    return o;
  }
  static std::vector<uint8_t> generate(kopectx* p, uint32_t root) {
    std::vector<uint8_t> out(koptsize(p, root));
    koptinit(p, out.data());
    // The reset comes after the bytes are written to out, and lets SetUp build the second
    // descriptor with the same context.
    koptreset(p);
    return out;
  }
  // Hands kohaii raw pointers into tds and ntds, and instances keep those pointers, so neither
  // vector may be resized while an instance exists. A size of 0 leaves the size to the type, which
  // gives 8.
  void* make(uint16_t tc, void** ns, uint16_t dur = KOHD_CALL, uint32_t flags = 0, size_t size = 0) {
    return kohaii(ctx, tc, 0, nullptr, tds.data(), ntds.data(), nullptr, nullptr, size, dur, "test instance", flags,
                  ns, nullptr, nullptr, nullptr);
  }
  uint32_t usage() {
    uint32_t u = 0;
    kohgus(ctx, nullptr, nullptr, &u);
    return u;
  }
  std::vector<uint8_t> tds, ntds;
};

// Walks the circular list of a duration until it is back at the head, so an empty list yields an
// empty vector. The link sits inside the kohoh header: subtracting its offset gives the header's
// start, and adding KOHOH_SIZE gives the address that callers hold.
std::vector<void*> instances_of(kgsmp* ctx, uint16_t dur) {
  std::vector<void*> out;
  const kgglk* head = &kohgdr(ctx, dur, 0)->kohdrins;
  for (const kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) {
    out.push_back(reinterpret_cast<char*>(const_cast<kgglk*>(l)) - offsetof(kohoh, kohihlnk) + KOHOH_SIZE);
  }
  return out;
}

TEST_F(Instances, ObjectAndCollectionInstances) {
  void* ns = nullptr;
  void* obj = make(108, &ns);
  EXPECT_EQ(calls.constructs, 1);
  EXPECT_EQ(calls.place, obj) << "the callback builds in place";
  EXPECT_EQ(calls.size, 8u);
  EXPECT_EQ(calls.tds, tds.data());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(obj) % KGH_GRAIN, 0u);
  EXPECT_EQ(kohmtof(obj)->kohmttyp, 0x4000 + 108);
  EXPECT_EQ(kohmtof(obj)->kohmtdur, KOHD_CALL);
  const kohoh* oh = kohohof(obj);
  EXPECT_EQ(oh->kohohtyp.kohtyflg, KOHTY_BYTDS);
  EXPECT_EQ(oh->kohohtyp.kohty_ref, tds.data());
  EXPECT_EQ(oh->kohohtyp.kohty_nul, ntds.data());
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(oh->kohohnul, ns);
  EXPECT_GE(kohlnm(ctx, ns, nullptr, nullptr), 6u);
  EXPECT_EQ(memcmp(ns, "\0\0\0\0\0\0", 6), 0) << "a new null structure is zeroed";

  void* coll = make(247, nullptr);
  EXPECT_EQ(kohmtof(coll)->kohmttyp, 0x4000 + 251) << "247 is stored as 251";
  EXPECT_EQ(kohohof(coll)->kohohnul, nullptr);
  void* obj2 = make(108, nullptr, KOHD_CALL, KOHAII_NOCONSTRUCT);
  EXPECT_EQ(calls.constructs, 2) << "no construct callback when asked";
  // A constructed instance would start with 0xab here, so the 0 shows that the memory was zeroed
  // and the callback skipped.
  EXPECT_EQ(static_cast<uint8_t*>(obj2)[0], 0);
  // coll was made after obj yet comes first, while the two objects keep the order in which they
  // were made.
  EXPECT_EQ(instances_of(ctx, KOHD_CALL), (std::vector<void*>{coll, obj, obj2})) << "collections first";

  const korfp* tref = nullptr;
  const koptds *t = nullptr, *n = nullptr;
  EXPECT_EQ(kohgty(ctx, obj, &tref, &t, &n), KOHGTY_BYTDS);
  EXPECT_EQ(t, tds.data());
  EXPECT_EQ(n, ntds.data());
  // An instance typed by descriptors has to report them through the last two arguments, so null
  // there is an error.
  EXPECT_EQ(internal_code(ctx, [&] { kohgty(ctx, obj, &tref, nullptr, nullptr); }), KOH_E_NULL);
  kohedu(ctx, KOHD_CALL, nullptr, nullptr);
}

TEST_F(Instances, LocalFormatIsMadeOnce) {
  const kopfdo* fdo = kodpgof(ctx);
  ASSERT_NE(fdo, nullptr);
  EXPECT_EQ(kodpgof(ctx), fdo);
  EXPECT_EQ(kopfgsize(KOPM_OTS_PTR, fdo), sizeof(void*)) << "this machine's format";
}

TEST_F(Instances, NullStructureOnDemand) {
  void* obj = make(108, nullptr);
  EXPECT_EQ(kohohof(obj)->kohohnul, nullptr);
  void* ns = kohans(ctx, obj);
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(kohans(ctx, obj), ns) << "a second call gives the same structure";
  EXPECT_GE(kohlnm(ctx, ns, nullptr, nullptr), 6u);
  kohdns(ctx, obj);
  EXPECT_EQ(kohohof(obj)->kohohnul, nullptr);
  void* scalar = kohasi(ctx, 228, 0, 16, KOHD_CALL, "s");
  // A scalar has no null structure to make, and the answer is null rather than an error.
  EXPECT_EQ(kohans(ctx, scalar), nullptr);
  EXPECT_EQ(internal_code(ctx, [&] { kohans(ctx, nullptr); }), KOH_E_NULL);
  kohedu(ctx, KOHD_CALL, nullptr, nullptr);
}

TEST_F(Instances, Copies) {
  void* sns = nullptr;
  void* dns = nullptr;
  void* src = make(108, &sns);
  void* dst = make(108, &dns);
  memset(src, 0x11, 8);
  memset(dst, 0x22, 8);
  EXPECT_EQ(kohcpi(ctx, 108, 0, src, sns, src, sns, nullptr, nullptr, tds.data(), ntds.data(), nullptr, nullptr, 0,
                   KOHD_CALL),
            0);
  EXPECT_EQ(calls.copies, 0) << "a copy onto itself does nothing";

  const struct {
    int16_t atomic;
    bool value_copied;
  } cases[] = {{-1, false}, {-3, true}, {0, true}};
  // Each round refills the target first so that stale bytes show. With -1 the object is null: the
  // callback is not called and dst keeps 0x22. With -3 or 0 the callback runs once and dst starts
  // with 0x11. The 6 indicator bytes arrive in all three rounds, replacing 0x7f.
  for (const auto& c : cases) {
    memset(dst, 0x22, 8);
    memset(dns, 0x7f, 6);
    const int16_t s[3] = {c.atomic, -2, -2};
    memcpy(sns, s, sizeof s);
    calls.copies = 0;
    kohcpi(ctx, 108, 0, src, sns, dst, dns, nullptr, nullptr, tds.data(), ntds.data(), nullptr, nullptr, 0,
           KOHD_CALL);
    EXPECT_EQ(calls.copies, c.value_copied ? 1 : 0) << c.atomic;
    EXPECT_EQ(static_cast<uint8_t*>(dst)[0], c.value_copied ? 0x11 : 0x22) << c.atomic;
    EXPECT_EQ(memcmp(dns, s, sizeof s), 0) << "the null structure is always copied";
  }
  // No source null structure: the target's is cleared.
  memset(dns, 0x7f, 6);
  kohcpi(ctx, 108, 0, src, nullptr, dst, dns, nullptr, nullptr, tds.data(), ntds.data(), nullptr, nullptr, 0,
         KOHD_CALL);
  EXPECT_EQ(memcmp(dns, "\0\0\0\0\0\0", 6), 0);

  // Another type code: a null indicator ends the copy after it is copied.
  int16_t si = -1, di = 0;
  calls.copies = 0;
  EXPECT_EQ(kohcpi(ctx, 9, 0, src, &si, dst, &di, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                   KOHD_CALL),
            0);
  EXPECT_EQ(di, -1);
  EXPECT_EQ(calls.copies, 0);
  si = -3;
  kohcpi(ctx, 9, 0, src, &si, dst, &di, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, KOHD_CALL);
  EXPECT_EQ(calls.copies, 1);
  EXPECT_EQ(calls.code, 9);

  // Type code 0 copies bytes, and needs their length.
  char a[5] = "abcd", b[5] = "....";
  // Copies 4 characters and leaves the terminator already in b[4], so b can be read as a string.
  kohcpi(ctx, 0, 0, a, nullptr, b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4, KOHD_CALL);
  EXPECT_EQ(std::string(b), "abcd");
  EXPECT_EQ(internal_code(ctx, [&] {
              kohcpi(ctx, 0, 0, a, nullptr, b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                     KOHD_CALL);
            }),
            KOH_E_NULL);
  EXPECT_EQ(internal_code(ctx, [&] {
              kohcpi(ctx, 108, 0, nullptr, nullptr, b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     0, KOHD_CALL);
            }),
            KOH_E_NULL);
  kohedu(ctx, KOHD_CALL, nullptr, nullptr);
}

TEST_F(Instances, FreeAndKeep) {
  const uint32_t before = usage();
  void* ns = nullptr;
  void* obj = make(108, &ns, KOHD_SESSION);
  void* cached = obj;
  // Gives the header the address of a pointer to the instance, as a cache would. The final kohfri
  // writes null through it, so cached must outlive the instance.
  kohohof(obj)->kohohsta = &cached;

  EXPECT_EQ(kohfri(ctx, obj, KOHFRI_KEEP, "test instance", nullptr, nullptr), 0);
  EXPECT_EQ(calls.destroys, 1);
  EXPECT_EQ(calls.free_flag, 0);
  EXPECT_EQ(calls.code, 108);
  EXPECT_EQ(calls.tds, tds.data());
  EXPECT_EQ(kohmtof(obj)->kohmttyp, 0x4000 + 108) << "keeping leaves the tag";
  EXPECT_EQ(cached, obj) << "keeping leaves the cache's pointer";
  EXPECT_EQ(kohohof(obj)->kohohnul, ns);
  EXPECT_EQ(instances_of(ctx, KOHD_SESSION), (std::vector<void*>{obj})) << "and the list link";

  // The kept instance is still valid, so it can be freed a second time, now for good. After this
  // call obj must not be read, and the checks use only cached, the list and the usage.
  EXPECT_EQ(kohfri(ctx, obj, 0, "test instance", nullptr, nullptr), 0);
  EXPECT_EQ(calls.destroys, 2);
  EXPECT_EQ(calls.free_flag, 1);
  EXPECT_EQ(cached, nullptr) << "the cache's pointer to the instance is cleared";
  EXPECT_TRUE(instances_of(ctx, KOHD_SESSION).empty());
  EXPECT_EQ(usage(), before) << "instance and null structure are given back";

  EXPECT_EQ(internal_code(ctx, [&] { kohfri(ctx, nullptr, 0, "x", nullptr, nullptr); }), KOH_E_NULL);
}

TEST_F(Instances, Scalars) {
  const uint32_t before = usage();
  void* opaque = kohasi(ctx, 228, 0, 16, KOHD_DEFAULT, "s");
  // Scalar tags are 0x2000 plus the type code: 228 is 0xE4, which gives 0x20E4, and 9 below gives
  // 0x2009.
  EXPECT_EQ(kohmtof(opaque)->kohmttyp, 0x20E4);
  EXPECT_EQ(kohmtof(opaque)->kohmtdur, KOHD_SESSION) << "8 is the session";
  EXPECT_GE(kohlnm(ctx, opaque, nullptr, nullptr), 16u);
  EXPECT_EQ(calls.constructs, 0);
  EXPECT_EQ(kohfri(ctx, opaque, 0, "s", nullptr, nullptr), 0);
  EXPECT_EQ(calls.destroys, 0);

  // Starts as a non-null value so that the null seen afterwards must have been written by kohaii.
  void* ns = &ns;
  void* num = kohaii(ctx, 9, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, KOHD_SESSION, "n", 0, &ns, nullptr,
                     nullptr, nullptr);
  EXPECT_EQ(ns, nullptr);
  EXPECT_EQ(calls.constructs, 1);
  EXPECT_EQ(calls.size, 1u) << "no size means 1";
  EXPECT_EQ(kohmtof(num)->kohmttyp, 0x2009);
  EXPECT_EQ(kohfri(ctx, num, 0, "n", nullptr, nullptr), 0);
  EXPECT_EQ(calls.destroys, 1);
  EXPECT_EQ(calls.code, 9);
  EXPECT_EQ(usage(), before);
}

TEST_F(Instances, Images) {
  const uint32_t before = usage();
  void* img = make(108, nullptr, KOHD_SESSION, KOHAII_IMAGE, 100);
  EXPECT_EQ(kohmtof(img)->kohmttyp, 0xC000 + 108);
  EXPECT_EQ(calls.constructs, 0) << "an image is not constructed";
  // What kohaii returns for an image is a stream, not object data, so its contents are reached
  // through the stream's methods.
  kghsstream* s = static_cast<kghsstream*>(img);
  EXPECT_EQ(s->mthds_kghsstream, &kghssaproc);
  const char text[] = "pickled";
  uint32_t len = sizeof text;
  // Offset 3000 is far beyond the size of 100 the image was made with, so that size does not limit
  // what can be written.
  EXPECT_EQ(s->mthds_kghsstream->write_kghsscbk(ctx, s, 3000, text, &len), KGHSSOK);
  char back[sizeof text] = {};
  // The length is passed by address, so it is set again before the read. It counts the terminator,
  // 8 bytes for "pickled", which leaves back a complete string.
  len = sizeof back;
  EXPECT_EQ(s->mthds_kghsstream->read_kghsscbk(ctx, s, 3000, back, &len), KGHSSOK);
  EXPECT_EQ(std::string(back), "pickled");
  EXPECT_EQ(kohfri(ctx, img, 0, "i", nullptr, nullptr), 0);
  EXPECT_EQ(calls.destroys, 0);
  EXPECT_EQ(usage(), before) << "the array, its descriptor and the stream are given back";
}

TEST_F(Instances, RefusedRequests) {
  const struct {
    uint16_t tc;
    bool with_type;
    // Both image rows pass 0 here, unlike the image of 100 made above. The last one has a type,
    // which would be enough to size an ordinary object but not an image.
    size_t size;
    uint32_t flags;
    int64_t code;
  } cases[] = {
      {0, true, 0, 0, KOH_E_NULL},            // no type code
      {108, false, 0, 0, KOH_E_NULL},         // an object of no type and no size
      {251, false, 8, 0, KOH_E_NULL},         // a collection of no type
      {122, false, 8, 0, KOH_E_NULL},         // named collections are collections
      {9, false, 0, KOHAII_IMAGE, KOH_E_IMAGE},
      {108, true, 0, KOHAII_IMAGE, KOH_E_IMAGE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal_code(ctx,
                            [&] {
                              kohaii(ctx, c.tc, 0, nullptr, c.with_type ? tds.data() : nullptr,
                                     c.with_type ? ntds.data() : nullptr, nullptr, nullptr, c.size, KOHD_CALL, "x",
                                     c.flags, nullptr, nullptr, nullptr, nullptr);
                            }),
              c.code)
        << c.tc;
  }
  // Each request was turned down before the construct callback could be reached.
  EXPECT_EQ(calls.constructs, 0);
}

TEST_F(Instances, TypeByRef) {
  uint8_t tref[KORFP_BUFFER];
  const uint8_t id[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  korfpini(tref, 0, id, 0, 0, nullptr, 0);
  // With a size the type need not be pinned; its REF is kept in the instance.
  void* obj = kohaii(ctx, 108, 3, tref, nullptr, nullptr, nullptr, nullptr, 24, KOHD_CALL, "r",
                     KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr, nullptr);
  const korfp* got = nullptr;
  EXPECT_EQ(kohgty(ctx, obj, &got, nullptr, nullptr), KOHGTY_BYREF);
  // A different address with equal contents: the instance holds its own copy of the REF, not the
  // caller's buffer.
  ASSERT_NE(got, tref);
  EXPECT_EQ(korfpequ(got, tref), 1);
  // For a type given by REF this slot does not point to a null descriptor but holds the connection
  // number, 3, as a pointer-sized value.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kohohof(obj)->kohohtyp.kohty_nul), 3u);
  ::testing::internal::CaptureStdout();
  kohdmp(ctx);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("prf 18.0200.000102030405060708090a0b0c0d0e0f\n"), std::string::npos) << out;
  // Connection 255 names no data manager: such a REF does not type it.
  void* untyped = kohaii(ctx, 108, KOH_NOCONNECTION, tref, nullptr, nullptr, nullptr, nullptr, 24, KOHD_CALL, "r",
                         KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kohgty(ctx, untyped, &got, nullptr, nullptr), KOHGTY_NONE);
  // Without a size the type is pinned through the object cache; with no
  // data manager behind connection 3 the pin's error goes on and nothing
  // is left behind.
  const uint32_t before = usage();
  EXPECT_EQ(protect(ctx,
                    [&] {
                      kohaii(ctx, 108, 3, tref, nullptr, nullptr, nullptr, nullptr, 0, KOHD_CALL, "r", 0, nullptr,
                             nullptr, nullptr, nullptr);
                    }),
            KOD_E_NOCONNECTION);
  EXPECT_EQ(usage(), before);
  kohedu(ctx, KOHD_CALL, nullptr, nullptr);
}

}  // namespace
