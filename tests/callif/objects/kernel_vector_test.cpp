// The object kernel operation vector: its 26 slots, the common frame of
// the environment entries with its error reporting, the cache-sizing and
// pin-default entries, the transfer contexts and REF records, the null
// object's image, and the iteration over a plain image.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "callif/objects/object_calls_fixture.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/image_handle.h"
#include "objects/datamgr/local_format.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/environment/kernel_vector.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/client_data_manager.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/object_instances.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/types/type_records.h"

namespace {

using callif::ObjEnv;

// A segmented stream over the environment's user heap.
struct Image {
  // The kernel context whose heap the segments come from; the destructor needs it again, so it has
  // to outlive the image.
  kgsmp* ctx;
  kghsseg desc = {};
  kghsstream s = {};
  // The handle the kernel entries take. It points at `s`, which in turn points at `desc`.
  koxsihdl h = {};
  // The stream pairs the segmented-array callbacks with this object's own `desc`, and the handle
  // points at this object's own `s`. An Image must therefore stay where it was built: a copied or
  // moved one would still refer to the members of the first, and both destructors would free the
  // same segments.
  explicit Image(kgsmp* c) : ctx(c) {
    kghssgai(ctx, &desc, ctx->kgsmup->kgsmug, 0, 0, 0x4000000, 1, 1024, 0, KGHSSG_FREEABLE, "test image", nullptr);
    s = {&kghssaproc, &desc};
    h = {ctx, 0, &s, nullptr};
  }
  // Frees the segments through the context, so an Image is declared after its ObjEnv and goes
  // first when the test ends, an early return from a failed ASSERT included.
  ~Image() { kghssgfr(ctx, &desc, nullptr, "test image"); }
  // Writes `n` copies of `b` from position 0, giving a test a known background on which later
  // writes can be seen.
  void fill(uint32_t n, uint8_t b) {
    std::vector<uint8_t> bytes(n, b);
    uint32_t len = n;
    kghssawrite(ctx, &s, 0, bytes.data(), &len);
  }
  // The length goes in as the bytes wanted and comes back as the bytes read. The result is cut to
  // that, so a read that comes up short gives a shorter vector and fails a comparison instead of
  // matching on zero padding.
  std::vector<uint8_t> at(uint32_t pos, uint32_t n) {
    std::vector<uint8_t> b(n);
    uint32_t len = n;
    kghssaread(ctx, &s, pos, b.data(), &len);
    b.resize(len);
    return b;
  }
};

// Reads the vector as a plain array of 26 pointers and also by member name. Both views have to
// agree, because an entry's position is part of the interface and not only its name.
TEST(KernelVector, SlotsAreSetInOrder) {
  kooosc v;
  memset(&v, 0xA5, sizeof v);
  kouoios(&v);
  const void* const* slots = reinterpret_cast<const void* const*>(&v);
  for (int i = 0; i < 26; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  EXPECT_EQ(v.kouoini, &kouoini);
  EXPECT_EQ(v.kouotrm, &kouotrm);
  // Ties names to positions, counted from 0: kokorfs has to be slot 7 and kokogerr slot 25. A
  // member added or moved ahead of either one shifts it and fails here.
  EXPECT_EQ(reinterpret_cast<const void*>(slots[7]), reinterpret_cast<const void*>(v.kokorfs));
  EXPECT_EQ(reinterpret_cast<const void*>(slots[25]), reinterpret_cast<const void*>(v.kokogerr));
}

// Slots 2 to 11 answer 3 for a null environment and leave the error
// handle as it was.
TEST(KernelVector, NullEnvironmentAnswersThreeAndTouchesNothing) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  // A bare int, not a service context: the null environment has to be noticed before anything
  // looks into this argument.
  int svc = 0;
  uint32_t u = 0;
  uint16_t h = 0;
  char buf[64] = "untouched";
  uint32_t len = sizeof buf;
  void* err = e.err;
  const int32_t before = e.error();
  // Each call gets an error handle as well as a buffer with its length, so a report sent by either
  // way would show in the checks below. A braced list evaluates its calls in the order written.
  const int32_t results[] = {
      v.kokorsc(nullptr, &svc, err, buf, &len),
      v.kokousc(nullptr, &svc, err, buf, &len),
      v.kokocmt(nullptr, &svc, err, buf, &len),
      v.kokorlb(nullptr, &svc, err, buf, &len),
      v.kokofls(nullptr, &svc, err, buf, &len),
      v.kokorfs(nullptr, &svc, err, buf, &len),
      v.kokoscz(nullptr, 1, 1, err, buf, &len),
      v.kokogcz(nullptr, &u, &u, &u, err, buf, &len),
      v.kokospm(nullptr, 1, 1, 1, err, buf, &len),
      v.kokogpm(nullptr, &u, &h, &h, err, buf, &len),
  };
  for (int32_t r : results) EXPECT_EQ(r, KOKO_NOENV);
  EXPECT_EQ(e.error(), before) << "the error handle is as it was";
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(len, sizeof buf);
}

// Sets the cache sizes and pin defaults through the vector and reads them back, looking into the
// heap's globals for the one derived value, the maximum size.
TEST(KernelVector, CacheSizeAndPinDefaults) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  EXPECT_EQ(v.kokorfs(e.oenv, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(v.kokoscz(e.oenv, 0, 0, e.err, nullptr, nullptr), 0);
  uint32_t optimal = 0, percent = 0, current = 99;
  EXPECT_EQ(v.kokogcz(e.oenv, &optimal, &percent, &current, e.err, nullptr, nullptr), 0);
  EXPECT_EQ(optimal, 204800u);
  EXPECT_EQ(percent, 10u);
  // The maximum is the optimal size plus the percentage of it: 204800 + 10% (20480) = 225280.
  // These are the values in force after a call with 0 and 0.
  EXPECT_EQ(kohugp(e.oenv->pga_vtuenv)->kohugmax, 225280u);
  EXPECT_EQ(v.kokoscz(e.oenv, 1000, 50, e.err, nullptr, nullptr), 0);
  // The same sum with explicit values: 1000 + 50% of 1000 = 1500.
  EXPECT_EQ(kohugp(e.oenv->pga_vtuenv)->kohugmax, 1500u);
  // The durations go in as allocation first, then pin. Session and call are a valid pair in this
  // order, since the pin ends before the allocation does; the last call of the test swaps them.
  EXPECT_EQ(v.kokospm(e.oenv, 5, KOHD_SESSION, KOHD_CALL, e.err, nullptr, nullptr), 0);
  uint32_t pin = 0;
  uint16_t ad = 0, pd = 0;
  EXPECT_EQ(v.kokogpm(e.oenv, &pin, &ad, &pd, e.err, nullptr, nullptr), 0);
  EXPECT_EQ(pin, 5u);
  EXPECT_EQ(ad, KOHD_SESSION);
  EXPECT_EQ(pd, KOHD_CALL);
  // A pin duration that outlives the allocation is the cache's error.
  const int32_t rc = v.kokospm(e.oenv, 0, KOHD_CALL, KOHD_SESSION, e.err, nullptr, nullptr);
  // The exact number is left open; what counts is that the answer and the error handle carry the
  // same one.
  EXPECT_NE(rc, 0);
  EXPECT_EQ(e.error(), rc) << "in the error handle";
}

// A failing entry answers the error's number, copied into the error handle
// when one is given, else rendered into the caller's buffer.
TEST(KernelVector, ErrorsGoToTheHandleOrTheBuffer) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  kpdGH svc = {};  // a service context no data manager knows
  EXPECT_EQ(v.kokousc(e.oenv, &svc, e.err, nullptr, nullptr), KOD_E_NOCONNECTION);
  std::string text;
  EXPECT_EQ(e.error(&text), KOD_E_NOCONNECTION);
  EXPECT_NE(text.find("21522"), std::string::npos) << text;
  char buf[256] = {};
  // Capacity on the way in, length of the rendered text on the way out. The text is taken as `len`
  // bytes below, without relying on a terminator.
  uint32_t len = sizeof buf;
  EXPECT_EQ(v.kokousc(e.oenv, &svc, nullptr, buf, &len), KOD_E_NOCONNECTION);
  EXPECT_GT(len, 0u);
  EXPECT_NE(std::string(buf, len).find("21522"), std::string::npos);
  EXPECT_EQ(kgegec(e.oenv->pga_vtuenv, 1), 0) << "the stack is reset once rendered";
  // The pending-error entry renders and clears.
  kgsmp* ctx = e.oenv->pga_vtuenv;
  // Records the error on the stack without raising it, so no frame is needed here and control
  // simply goes on to the next line.
  kgerec0(ctx, ctx->kgefac, 21522);
  // Unlike the other entries, this one takes the capacity by value and answers with the length of
  // the text, not with an error number.
  len = v.kokogerr(e.oenv, buf, sizeof buf);
  EXPECT_GT(len, 0u);
  EXPECT_EQ(kgegec(ctx, 1), 0);
}

// The connection of a service context is the data manager "TUMBIX".
TEST(KernelVector, ServiceContextsConnectAndDisconnect) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  kpdGH svc = {};
  ASSERT_EQ(v.kokorsc(e.oenv, &svc, e.err, nullptr, nullptr), 0);
  kgsmp* ctx = e.oenv->pga_vtuenv;
  // The lookup finds the service context only between kokorsc and kokousc. The first one connected
  // in a fresh environment gets number 0, so 0 is a valid connection here and not a sign of
  // failure.
  EXPECT_EQ(kodmgcn(ctx, &svc), 0);
  // Commit and rollback need the connection, so they come before kokousc. Both answer 0 although
  // no object has been changed.
  EXPECT_EQ(v.kokocmt(e.oenv, &svc, e.err, nullptr, nullptr), 0);
  EXPECT_EQ(v.kokorlb(e.oenv, &svc, e.err, nullptr, nullptr), 0);
  EXPECT_EQ(v.kokousc(e.oenv, &svc, e.err, nullptr, nullptr), 0);
  EXPECT_EQ(kodmgcn(ctx, &svc), KODM_NOCONNECTION);
}

// An atomically null object is four zero bytes and an image length of 0.
TEST(KernelVector, NullObjectPicklesAsFourZeroBytes) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  Image img(e.oenv->pga_vtuenv);
  // Eight bytes of 0xFF show where the write stops: the entry may replace the first four only, so
  // the fifth still reads 0xFF.
  img.fill(8, 0xFF);
  koxsihdl* h = &img.h;
  // The -1 in the first indicator marks the whole object as null. That alone decides the result,
  // which is why the service context, the instance and the type descriptor can all be null here.
  int16_t nulls[2] = {-1, 0};
  // Starts at 99 so that the 0 expected below must have been stored by the call.
  uint32_t len = 99;
  EXPECT_EQ(v.kokopkl(e.oenv, nullptr, nullptr, nulls, nullptr, nullptr, nullptr, &h, &len, nullptr, e.err, nullptr,
                      nullptr),
            0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(img.at(0, 5), (std::vector<uint8_t>{0, 0, 0, 0, 0xFF}));
}

// Goes through the smaller entries that need no connection: a transfer context's life from kokoacx
// to kokofcx, a REF record made from REF bytes, the environment's format descriptor, and the
// refusal of something that is no type descriptor.
TEST(KernelVector, TransferContextsRefRecordsAndFormats) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  kokopc* tc = nullptr;
  ASSERT_EQ(v.kokoacx(e.oenv, nullptr, &tc), 0);
  ASSERT_NE(tc, nullptr);
  // Made without a service context, the transfer context carries connection number 0.
  EXPECT_EQ(tc->kokopccon, 0);
  EXPECT_EQ(v.kokotim(tc), nullptr);
  // Letting go of the image is allowed when none is held.
  v.kokouim(tc);
  EXPECT_EQ(v.kokofcx(tc), 0);

  const uint8_t ref[] = {0, 6, KORFP_SET | KORFP_PKEY, 0, 0, 2, 'a', 'b'};
  korfc* rec = nullptr;
  ASSERT_EQ(v.kokocrf(e.oenv, nullptr, ref, &rec, KOHD_SESSION), 0);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(memcmp(v.kokogpr(rec), ref, sizeof ref), 0);
  EXPECT_EQ(rec->korfcflg, 0);

  const kopfdo* f = nullptr;
  EXPECT_EQ(v.kokogcf(e.oenv, &f), 0);
  // Compares addresses, not contents: the entry hands out the environment's own descriptor, so a
  // caller has no copy to change or free.
  EXPECT_EQ(f, kodpgof(e.oenv->pga_vtuenv));

  // Anything but a cached type descriptor is refused.
  const uint8_t* oid = nullptr;
  uint16_t oidlen = 0, version = 0;
  // Memory from the object heap that was never filed in the cache, which is enough to have it
  // refused.
  void* tdo = kohalc(e.oenv->pga_vtuenv, 16, KOHD_SESSION, 1, "test plain", nullptr, nullptr);
  EXPECT_EQ(v.kokogtv(e.oenv, tdo, &oid, &oidlen, &version, e.err, nullptr, nullptr), KOKO_E_NOTTYPE);
}

// Buffered pieces are at most 1024 bytes; more follow while -1 comes back.
TEST(KernelVector, PlainImageIteratesInBufferedPieces) {
  ObjEnv e;
  Image img(e.oenv->pga_vtuenv);
  img.fill(2500, 0x3C);
  kosiit it = {};
  // The iterator is set up by hand: the context, the handle of the image to read, its full length
  // and the buffered mode that limits the piece size.
  it.kosiitctx = e.oenv->pga_vtuenv;
  it.kosiithdl = &img.h;
  it.kosiitlen = 2500;
  it.kosiitmod = KOSI_BUFFERED;
  kokoid desc = {};
  desc.kokoidlen = 2500;
  std::vector<std::pair<int32_t, uint32_t>> got;
  kgsmp* ctx = e.oenv->pga_vtuenv;
  kgefr fr;
  // slgset answers 0 when the frame is set, and nonzero when an error raised inside the frame
  // jumps back here. The iteration callback reports kernel errors by raising them, so it must run
  // under a frame. The normal path pops the frame; the other one records the failure and clears
  // the error stack.
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    // Three calls use up the image exactly: 1024 + 1024 + 452 = 2500. The first two answer -1 for
    // more to come, and the third answers 0 with the rest.
    for (int i = 0; i < 3; ++i) {
      uint8_t* piece = nullptr;
      uint32_t len = 0;
      const int32_t r = kosicbks.kosignext(&it, &desc, &piece, &len);
      got.emplace_back(r, len);
      EXPECT_EQ(piece != nullptr && piece[0] == 0x3C && piece[len - 1] == 0x3C, true);
    }
    kgefrpop(ctx, &fr);
  } else {
    ADD_FAILURE() << "error " << kgegec(ctx, 1);
    kgeres(ctx);
  }
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, uint32_t>>{{-1, 1024}, {-1, 1024}, {0, 452}}));
  // A nonzero start shows that kosiend itself clears the caller's place.
  uint32_t place = 7;
  EXPECT_EQ(kosicbks.kosiend(&place), 0);
  EXPECT_EQ(place, 0u);
}

// A server that only gives its format descriptor.
int32_t format_only(void*, koudrq* rq) {
  // Any other request is answered with an error, so a test that came to need more from the server
  // than its format would notice.
  if (rq->koudrqop != KOUD_OP_FORMAT) return 3113;
  int32_t err = 0;
  kopfinit(rq->koudrqarg.format, 1, 2000, nullptr, 0, &err);
  return err;
}
const koudhi kFormatOnly = {format_only, nullptr, nullptr};

// The tests install this as the object heap's kohcbdes callback. It releases the instance's memory
// only when `free` is nonzero, and answers 0 for success either way.
int32_t destroy(kgsmp* ctx, uint16_t, const void*, const void*, void*, void* instance, int32_t free) {
  if (free != 0) kohfrm(ctx, instance, "test instance", nullptr, nullptr);
  return 0;
}

// An image in the connection's server format unpickles into the caller's
// instance of a cached type descriptor's type; a type descriptor that is
// not cached is refused.
TEST(KernelVector, UnpicklesAnImageIntoAnInstanceOfTheType) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  // The handlers are set without naming an environment, so they are not tied to this one. They go
  // in before the service context connects and are taken out on the last line.
  koudhiset(&kFormatOnly);
  kgsmp* ctx = e.oenv->pga_vtuenv;
  kohugp(ctx)->kohugcbk.kohcbdes = destroy;
  kpdGH svc = {};
  ASSERT_EQ(v.kokorsc(e.oenv, &svc, e.err, nullptr, nullptr), 0);
  const uint8_t con = kodmgcn(ctx, &svc);
  kopectx* p = kopugp(ctx)->ctx_kopug;
  // Builds the type's descriptor, an object of two 32-bit integers. The order matters: koptsize
  // gives the buffer size once all attributes are added, koptinit writes into that buffer, and
  // koptreset comes last because it clears the builder for the next type.
  const uint32_t o = koptcadt(p);
  koptadelt(p, o, kopt32sint(p));
  koptadelt(p, o, kopt32sint(p));
  std::vector<uint8_t> tds(koptsize(p, o));
  koptinit(p, tds.data());
  koptreset(p);

  // The identifier differs from those in the other tests in its last byte only. korfpini turns it
  // into the REF under which the type descriptor is filed further down.
  uint8_t id[KOIDF_SIZE] = {0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
  uint8_t tref[KORFP_BUFFER] = {};
  korfpini(tref, 0, id, 0, 0, nullptr, 0);
  void* tdo = nullptr;
  void* inst = nullptr;
  Image img(ctx);
  // kohaii and the pickler raise their errors, so they run under protect, which answers 0 when
  // nothing was raised.
  ASSERT_EQ(objtest::protect(ctx,
                             [&] {
                               tdo = kohaii(ctx, KOH_TC_OBJECT, KOH_NOCONNECTION, nullptr, tds.data(), nullptr, nullptr,
                                            nullptr, sizeof(kottd), KOHD_SESSION, "test kottd", KOHAII_NOCONSTRUCT,
                                            nullptr, nullptr, nullptr, nullptr);
                               auto* td = static_cast<kottd*>(tdo);
                               td->kottdtc = KOH_TC_OBJECT;
                               // The descriptor keeps a pointer into the vector, so `tds` must be
                               // neither resized nor destroyed while `tdo` is in use.
                               td->kottdtds = tds.data();
                               inst = kohaii(ctx, KOH_TC_OBJECT, KOH_NOCONNECTION, nullptr, tds.data(), nullptr,
                                             nullptr, nullptr, 0, KOHD_SESSION, "test instance", KOHAII_NOCONSTRUCT,
                                             nullptr, nullptr, nullptr, nullptr);
                               const int32_t src[2] = {7, -9};
                               void* image = &img.h;
                               kopectx* run = kopocpc(ctx);
                               kopefcs cb = *kopugp(ctx)->fcs_kopug;
                               uint32_t attrno = 0;
                               // Starts at a value other than KOPE_ST_OK, so the check after the
                               // run shows that the pickler stored the status.
                               uint8_t st = 0xEE;
                               // Pickles from the environment's own format (kodpgof) into the
                               // format of the connection's server (kodpgsf). The unpickling below
                               // has to pick the same server format from the service context to
                               // get 7 and -9 back.
                               kopepic(run, 0, const_cast<int32_t*>(src), tds.data(), kodpgsf(ctx, con), kodpgof(ctx),
                                       nullptr, nullptr, &cb, &image, &koxspscbk, 0, 0, &attrno, &st);
                               kopodst(ctx, run);
                               EXPECT_EQ(st, KOPE_ST_OK);
                             }),
            0);
  void* nulls = nullptr;
  EXPECT_EQ(v.kokoupkl(e.oenv, &svc, &img.h, nullptr, tdo, KOHD_SESSION, &inst, &nulls, 0, e.err, nullptr, nullptr),
            KOKO_E_NOTTYPE)
      << "not a cached type descriptor";
  // Filing the descriptor under its REF is the only change between the refused call above and the
  // successful one below; the arguments are the same.
  ASSERT_EQ(objtest::protect(ctx, [&] { kocioc(ctx, tref, con, nullptr, nullptr, KOCDS_EXS, tdo, nullptr, nullptr); }),
            0);
  ASSERT_EQ(v.kokoupkl(e.oenv, &svc, &img.h, nullptr, tdo, KOHD_SESSION, &inst, &nulls, 0, e.err, nullptr, nullptr), 0);
  int32_t got[2] = {};
  memcpy(got, inst, sizeof got);
  EXPECT_EQ(got[0], 7);
  EXPECT_EQ(got[1], -9);
  EXPECT_EQ(nulls, nullptr) << "an image without prefix has no null structure";
  koudhiset(nullptr);
}

// An instance pickles through the data manager into a new image or the
// caller's (with a null structure of its own, nothing null, when the
// caller gives none) and unpickles back into an instance of the type.
TEST(KernelVector, PicklesAnInstanceAndUnpicklesItBack) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  koudhiset(&kFormatOnly);
  kgsmp* ctx = e.oenv->pga_vtuenv;
  kohugp(ctx)->kohugcbk.kohcbdes = destroy;
  kpdGH svc = {};
  ASSERT_EQ(v.kokorsc(e.oenv, &svc, e.err, nullptr, nullptr), 0);
  const uint8_t con = kodmgcn(ctx, &svc);
  kopectx* p = kopugp(ctx)->ctx_kopug;
  uint32_t o = koptcadt(p);
  koptadelt(p, o, kopt32sint(p));
  koptadelt(p, o, kopt32sint(p));
  std::vector<uint8_t> tds(koptsize(p, o));
  koptinit(p, tds.data());
  koptreset(p);
  // The second descriptor lays out the null structure: three 16-bit indicators, one for the object
  // as a whole and then one for each of its two attributes.
  o = koptcadt(p);
  for (int i = 0; i < 3; ++i) koptadelt(p, o, kopt16sint(p));
  std::vector<uint8_t> ntds(koptsize(p, o));
  koptinit(p, ntds.data());
  koptreset(p);

  uint8_t id[KOIDF_SIZE] = {0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6};
  uint8_t tref[KORFP_BUFFER] = {};
  korfpini(tref, 0, id, 0, 0, nullptr, 0);
  void* tdo = nullptr;
  ASSERT_EQ(objtest::protect(ctx,
                             [&] {
                               tdo = kohaii(ctx, KOH_TC_OBJECT, KOH_NOCONNECTION, nullptr, tds.data(), nullptr, nullptr,
                                            nullptr, sizeof(kottd), KOHD_SESSION, "test kottd", KOHAII_NOCONSTRUCT,
                                            nullptr, nullptr, nullptr, nullptr);
                               auto* td = static_cast<kottd*>(tdo);
                               td->kottdtc = KOH_TC_OBJECT;
                               td->kottdtds = tds.data();
                               td->kottdnts = ntds.data();
                               // Filed in the cache at once, because both pickling and unpickling
                               // refuse a descriptor that is not there.
                               kocioc(ctx, tref, con, nullptr, nullptr, KOCDS_EXS, tdo, nullptr, nullptr);
                             }),
            0);
  const int32_t src[2] = {7, -9};
  // Unpickles `h` into a fresh instance and compares values and indicators. The instance is made
  // with `ntds`, so it has a null structure to fill. A failed ASSERT returns from this lambda
  // only, and the test then goes on with its next step.
  const auto read_back = [&](koxsihdl* h, std::vector<int16_t> want_nulls) {
    void* inst = nullptr;
    void* nulls = nullptr;
    ASSERT_EQ(objtest::protect(ctx,
                               [&] {
                                 inst = kohaii(ctx, KOH_TC_OBJECT, KOH_NOCONNECTION, nullptr, tds.data(), ntds.data(),
                                               nullptr, nullptr, 0, KOHD_SESSION, "test instance", KOHAII_NOCONSTRUCT,
                                               nullptr, nullptr, nullptr, nullptr);
                               }),
              0);
    ASSERT_EQ(v.kokoupkl(e.oenv, &svc, h, nullptr, tdo, KOHD_SESSION, &inst, &nulls, 0, e.err, nullptr, nullptr), 0);
    ASSERT_NE(inst, nullptr);
    int32_t got[2] = {};
    memcpy(got, inst, sizeof got);
    EXPECT_EQ(got[0], 7);
    EXPECT_EQ(got[1], -9);
    ASSERT_NE(nulls, nullptr);
    const auto* n = static_cast<const int16_t*>(nulls);
    EXPECT_EQ(std::vector<int16_t>(n, n + 3), want_nulls);
  };
  {
    SCOPED_TRACE("a new image, no null structure given");
    // A null handle asks the entry to make the image. The caller then owns it and gives it back
    // through kodpfih.
    koxsihdl* h = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(v.kokopkl(e.oenv, &svc, const_cast<int32_t*>(src), nullptr, tdo, nullptr, nullptr, &h, &len, nullptr,
                        e.err, nullptr, nullptr),
              0);
    ASSERT_NE(h, nullptr);
    // For an object that is not null, the length is that of the whole stream.
    EXPECT_EQ(len, koxsisz(ctx, h->strm_koxsihdl));
    read_back(h, {0, 0, 0});
    ASSERT_EQ(objtest::protect(ctx, [&] { kodpfih(ctx, h); }), 0);
  }
  {
    SCOPED_TRACE("the caller's image and null structure");
    Image img(ctx);
    koxsihdl* h = &img.h;
    // Only the second attribute is marked null. Its value still travels with the image: read_back
    // expects -9 along with the indicators 0, 0, -1.
    int16_t given[3] = {0, 0, -1};
    uint32_t len = 0;
    ASSERT_EQ(v.kokopkl(e.oenv, &svc, const_cast<int32_t*>(src), given, tdo, nullptr, nullptr, &h, &len, nullptr,
                        e.err, nullptr, nullptr),
              0);
    // The entry wrote into the caller's image and did not replace the handle.
    EXPECT_EQ(h, &img.h);
    EXPECT_EQ(len, koxsisz(ctx, &img.s));
    read_back(h, {0, 0, -1});
  }
  // A type descriptor the cache does not hold is refused.
  void* loose = nullptr;
  ASSERT_EQ(objtest::protect(ctx,
                             [&] {
                               loose = kohaii(ctx, KOH_TC_OBJECT, KOH_NOCONNECTION, nullptr, tds.data(), nullptr,
                                              nullptr, nullptr, sizeof(kottd), KOHD_SESSION, "test kottd",
                                              KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr, nullptr);
                             }),
            0);
  // The refusal must come before any output is touched, so the handle stays null and the length
  // keeps its 5.
  koxsihdl* h = nullptr;
  uint32_t len = 5;
  EXPECT_EQ(v.kokopkl(e.oenv, &svc, const_cast<int32_t*>(src), nullptr, loose, nullptr, nullptr, &h, &len, nullptr,
                      e.err, nullptr, nullptr),
            KOKO_E_NOTTYPE);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(len, 5u);
  koudhiset(nullptr);
}

// An arriving object is built in pieces into an image holder the cache
// makes, filed as an image copy at the end; an object already cached
// gives no piece.
TEST(KernelVector, ArrivingObjectsAreBuiltInPiecesAndFiledAsImages) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  kgsmp* ctx = e.oenv->pga_vtuenv;
  kohugp(ctx)->kohugcbk.kohcbdes = destroy;
  kpdGH svc = {};
  ASSERT_EQ(v.kokorsc(e.oenv, &svc, e.err, nullptr, nullptr), 0);
  kokopc* tc = nullptr;
  ASSERT_EQ(v.kokoacx(e.oenv, &svc, &tc), 0);
  EXPECT_EQ(tc->kokopccon, kodmgcn(ctx, &svc));
  // Writes a REF whose identifier ends in `n`; the buffer must hold KORFP_BUFFER bytes. The test
  // uses 5 for the type, 6 for the arriving object and 7 for the one already cached.
  auto ref_of = [](uint8_t n, uint8_t* buf) {
    const uint8_t id[KOIDF_SIZE] = {0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, n};
    korfpini(buf, 0, id, 0, 0, nullptr, 0);
  };
  uint8_t tref[KORFP_BUFFER] = {};
  uint8_t ref[KORFP_BUFFER] = {};
  ref_of(5, tref);
  ref_of(6, ref);
  const kokoid desc = {tref, ref, nullptr, 2500, KOKOID_TOP};
  uint8_t* piece = nullptr;
  uint32_t len = 0;
  std::vector<uint32_t> lens;
  ASSERT_EQ(v.kokobld(tc, &desc, &piece, &len), 0);
  // kokobld gives the first piece and each kokognx the next one, so a piece has to be filled
  // before the following call. A length of 0 ends the loop. The fill value counts the pieces:
  // bytes 0 to 1023 hold 1, 1024 to 2047 hold 2, and 2048 to 2499 hold 3.
  for (uint8_t fill = 1; len != 0; ++fill) {
    ASSERT_NE(piece, nullptr);
    memset(piece, fill, len);
    lens.push_back(len);
    ASSERT_EQ(v.kokognx(tc, &desc, &piece, &len), 0);
  }
  EXPECT_EQ(lens, (std::vector<uint32_t>{1024, 1024, 452}));
  // Called once the last piece is in; this is the step that files the image under the object's
  // REF.
  ASSERT_EQ(v.kokoeld(tc, &desc), 0);
  void* holder = v.kokotim(tc);
  ASSERT_NE(holder, nullptr);
  // The top mark follows from KOKOID_TOP in the description, and the kept mark says that the
  // transfer context holds on to the image for kokotim.
  EXPECT_EQ(tc->kokopcflg, KOKOPC_TOPMARKED | KOKOPC_KEPT);
  auto* s = static_cast<kghsstream*>(holder);
  std::vector<uint8_t> bytes(2500);
  uint32_t n = 2500;
  kghssaread(ctx, s, 0, bytes.data(), &n);
  ASSERT_EQ(n, 2500u);
  // Bytes on both sides of the first boundary, and the very last one, show that the pieces were
  // joined in order without gap or overlap.
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1023], 1);
  EXPECT_EQ(bytes[1024], 2);
  EXPECT_EQ(bytes[2499], 3);
  EXPECT_NE(kocdsof(holder), nullptr) << "filed in the cache";
  // Lets go of the image, after which the transfer context has none to give.
  v.kokouim(tc);
  EXPECT_EQ(v.kokotim(tc), nullptr);

  // An object the cache holds needs nothing.
  uint8_t cached[KORFP_BUFFER] = {};
  ref_of(7, cached);
  std::vector<uint8_t> tds;
  {
    kopectx* p = kopugp(ctx)->ctx_kopug;
    const uint32_t o = koptcadt(p);
    koptadelt(p, o, kopt32sint(p));
    tds.resize(koptsize(p, o));
    koptinit(p, tds.data());
    koptreset(p);
  }
  ASSERT_EQ(objtest::protect(ctx,
                             [&] {
                               void* inst = kohaii(ctx, KOH_TC_OBJECT, KOH_NOCONNECTION, nullptr, tds.data(), nullptr,
                                                   nullptr, nullptr, 0, KOHD_SESSION, "test instance",
                                                   KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr, nullptr);
                               // Filed under the transfer context's own connection, the one
                               // kokobld goes by when it looks for the object.
                               kocioc(ctx, cached, tc->kokopccon, nullptr, nullptr, KOCDS_EXS, inst, nullptr, nullptr);
                             }),
            0);
  const kokoid known = {tref, cached, nullptr, 100, 0};
  EXPECT_EQ(v.kokobld(tc, &known, &piece, &len), KOKO_EMPTYPIECE);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(piece, nullptr);
  EXPECT_EQ(v.kokofcx(tc), 0);
}

// An image without REF bytes (an object column's value) is built like an
// object's and kept by the transfer context for its caller, but filed
// nowhere: there is no REF to file it under.
TEST(KernelVector, AnArrivingValueWithoutARefIsKeptNotFiled) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  kgsmp* ctx = e.oenv->pga_vtuenv;
  kohugp(ctx)->kohugcbk.kohcbdes = destroy;
  kpdGH svc = {};
  ASSERT_EQ(v.kokorsc(e.oenv, &svc, e.err, nullptr, nullptr), 0);
  kokopc* tc = nullptr;
  ASSERT_EQ(v.kokoacx(e.oenv, &svc, &tc), 0);
  const kokoid desc = {nullptr, nullptr, nullptr, 40, 0};
  uint8_t* piece = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(v.kokobld(tc, &desc, &piece, &len), 0);
  // 40 bytes fit into one piece, so the next kokognx only takes that piece and answers with length
  // 0.
  ASSERT_EQ(len, 40u);
  memset(piece, 7, len);
  ASSERT_EQ(v.kokognx(tc, &desc, &piece, &len), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(v.kokoeld(tc, &desc), 0);
  void* holder = v.kokotim(tc);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(kocdsof(holder), nullptr) << "filed nowhere";
  uint8_t bytes[40] = {};
  uint32_t n = sizeof bytes;
  kghssaread(ctx, static_cast<kghsstream*>(holder), 0, bytes, &n);
  ASSERT_EQ(n, 40u);
  EXPECT_EQ(bytes[39], 7);
  // The transfer context is freed while it still holds the image, without a kokouim first.
  EXPECT_EQ(v.kokofcx(tc), 0);
}

// Without an image an object's null structure is made atomically null:
// a new instance's with the flag, or one allocated into the caller's
// place without it.
TEST(KernelVector, WithoutAnImageTheObjectIsAtomicallyNull) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  kgsmp* ctx = e.oenv->pga_vtuenv;
  kohugp(ctx)->kohugcbk.kohcbdes = destroy;
  kopectx* p = kopugp(ctx)->ctx_kopug;
  uint32_t o = koptcadt(p);
  koptadelt(p, o, kopt32sint(p));
  koptadelt(p, o, kopt32sint(p));
  std::vector<uint8_t> tds(koptsize(p, o));
  koptinit(p, tds.data());
  koptreset(p);
  o = koptcadt(p);
  for (int i = 0; i < 3; ++i) koptadelt(p, o, kopt16sint(p));
  std::vector<uint8_t> nds(koptsize(p, o));
  koptinit(p, nds.data());
  koptreset(p);
  // A descriptor on the stack that is never filed in the cache. It serves here because there is no
  // image to unpickle; with an image the entry asks for a cached one.
  kottd td = {};
  td.kottdtc = KOH_TC_OBJECT;
  td.kottdtds = tds.data();
  td.kottdnts = nds.data();

  void* inst = nullptr;
  void* nulls = nullptr;
  // The flag is 1 and the instance null on entry: the entry makes the instance and points `nulls`
  // at the null structure that belongs to it, as the comparison with the instance header shows.
  ASSERT_EQ(v.kokoupkl(e.oenv, nullptr, nullptr, nullptr, &td, KOHD_SESSION, &inst, &nulls, 1, e.err, nullptr, nullptr),
            0);
  ASSERT_NE(inst, nullptr) << "a new instance";
  ASSERT_NE(nulls, nullptr);
  EXPECT_EQ(static_cast<const int16_t*>(nulls)[0], -1) << "atomically null";
  EXPECT_EQ(nulls, kohohof(inst)->kohohnul);

  // The second call passes the existing instance with flag 0, so the null structure has to be a
  // separate one and not the instance's own.
  void* other = inst;
  void* place = nullptr;
  ASSERT_EQ(v.kokoupkl(e.oenv, nullptr, nullptr, nullptr, &td, KOHD_SESSION, &other, &place, 0, e.err, nullptr,
                       nullptr),
            0);
  ASSERT_NE(place, nullptr) << "allocated into the caller's place";
  EXPECT_NE(place, nulls);
  EXPECT_EQ(static_cast<const int16_t*>(place)[0], -1);
}

// Without an image a collection's indicator is made null, and a new
// collection is made when the caller has none.
TEST(KernelVector, WithoutAnImageACollectionIsNull) {
  ObjEnv e;
  kooosc v;
  kouoios(&v);
  kgsmp* ctx = e.oenv->pga_vtuenv;
  kopectx* p = kopugp(ctx)->ctx_kopug;
  uint8_t st = 0;
  // The type is a nested table of 32-bit integers, added as the single attribute of the
  // description before its size is taken.
  const uint32_t c = koptcollection(p, kopt32sint(p), KOLCTNTBL, 0, &st);
  koptcattr(p, c);
  std::vector<uint8_t> tds(koptsize(p, c));
  koptinit(p, tds.data());
  koptreset(p);
  // kottdnts stays null: a collection has one indicator for the whole and no null structure to
  // describe.
  kottd td = {};
  td.kottdtc = 122;
  td.kottdtds = tds.data();
  void* coll = nullptr;
  void* ind = nullptr;
  ASSERT_EQ(v.kokoupkl(e.oenv, nullptr, nullptr, nullptr, &td, KOHD_SESSION, &coll, &ind, 0, e.err, nullptr, nullptr),
            0);
  EXPECT_NE(coll, nullptr) << "a new collection";
  ASSERT_NE(ind, nullptr) << "the indicator allocated into the caller's place";
  EXPECT_EQ(*static_cast<const int16_t*>(ind), -1);
}

}  // namespace
