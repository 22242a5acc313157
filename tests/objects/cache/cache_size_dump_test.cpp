// The cache's reclaim of unpinned objects under memory pressure, its
// statistics and its dumps.
#include <stdio.h>
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "objects/cache/cache_fixture.h"
#include "objects/datamgr/local_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/types/type_accessors.h"

namespace {

using objtest::object_ref;
using objtest::protect;
using objtest::Ref;

// Fills the cache from the fake store and then checks what a reclaim frees, what the statistics
// count and what the dumps print. The reclaim is provoked by setting the heap's usage counter by
// hand: an allocation that takes it above kMaximum frees unpinned objects, oldest first, until
// usage is at most kOptimal or nothing more can go. load fills the LRU list in a known order for
// this. The dump tests capture standard output and compare it with text that has addresses masked
// or is printed by the same hex dump routine; CacheValueDump adds a type with two text values for
// the deeper dump level.
constexpr uint32_t kOptimal = 204800;
constexpr uint32_t kMaximum = 225280;

class CacheSize : public objtest::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    // The two constants above must equal these defaults, or the checks at the boundary fail;
    // 225280 is 204800 plus 10 percent.
    kohsiz(ctx, 0, 0);  // the object heap's defaults
  }
  void typed(uint32_t n, uint32_t size) {
    auto& o = store.objects[object_ref(n)];
    o.value = static_cast<int32_t>(n);
    o.size = size;
  }
  uint32_t usage() {
    uint32_t u = 0;
    kohgus(ctx, nullptr, nullptr, &u);
    return u;
  }
  // What an allocation of the probe's size adds to the usage.
  uint32_t probe_cost() {
    const uint32_t before = usage();
    void* p = kohalc(ctx, kProbe, KOHD_SESSION, 1, "probe", nullptr, nullptr);
    const uint32_t cost = usage() - before;
    kohfrm(ctx, p, "probe", nullptr, nullptr);
    return cost;
  }
  // Sets the usage so that the probe's allocation takes it to `target`,
  // and allocates it.
  void allocate_to(uint32_t target) {
    // Starting from 0 keeps the measuring allocation from crossing the maximum and setting off a
    // reclaim itself.
    kohugp(ctx)->kohugsiz = 0;
    const uint32_t cost = probe_cost();
    // The counter is set short of the target by the cost of one probe, so the allocation lands on
    // it exactly: for 225281 and a cost c it starts at 225281 - c.
    kohugp(ctx)->kohugsiz = target - cost;
    void* p = kohalc(ctx, kProbe, KOHD_SESSION, 1, "probe", nullptr, nullptr);
    probes.push_back(p);
  }
  void TearDown() override {
    for (void* p : probes) kohfrm(ctx, p, "probe", nullptr, nullptr);
    CacheTest::TearDown();
  }
  // Loads objects first..last, each pinned and unpinned at once, so that
  // the LRU list holds them oldest first.
  std::vector<Ref*> load(uint32_t first, uint32_t last, uint32_t size) {
    // The caller owns the Refs and deletes them.
    std::vector<Ref*> refs;
    for (uint32_t n = first; n <= last; n++) {
      typed(n, size);
      refs.push_back(new Ref(n, con));
      // Unpinning puts the object on the LRU list, so the loading order becomes the reclaim order.
      kocunp(ctx, pinned(*refs.back()), 0);
    }
    return refs;
  }
  // Looks for the descriptor, not the instance: a locked object whose instance was freed still
  // counts as cached.
  bool cached(Ref& r) { return kocdsgt(ctx, &r.rec, nullptr, 0, 1, 1, 0, KOC_COPY_ORDINARY) != nullptr; }
  static constexpr size_t kProbe = 64;
  std::vector<void*> probes;
};

TEST_F(CacheSize, ReclaimFreesOldestFirstOnlyAboveTheMaximum) {
  std::vector<Ref*> refs = load(1, 5, 8000);
  allocate_to(kMaximum);
  for (Ref* r : refs) EXPECT_TRUE(cached(*r)) << "at the maximum nothing is freed";
  allocate_to(kMaximum + 1);
  // Freeing a single object would bring usage under the maximum, but the reclaim goes on to the
  // optimum: 225281 - 204800 = 20481 bytes.
  EXPECT_LE(usage(), kOptimal);
  // 20481 bytes had to go: three objects of 8000 bytes, the oldest.
  const bool expected[] = {false, false, false, true, true};
  for (size_t i = 0; i < refs.size(); i++) EXPECT_EQ(cached(*refs[i]), expected[i]) << i + 1;
  for (Ref* r : refs) delete r;
}

TEST_F(CacheSize, ReclaimSparesPinnedMarkedAndBusyObjects) {
  std::vector<Ref*> refs = load(1, 4, 64);
  typed(5, 64);
  Ref pinned_one(5, con);
  void* p5 = pinned(pinned_one);
  kocds* busy = descriptor(*refs[0]);
  busy->kocdsflg |= KOCDS_BUSY;
  void* marked = nullptr;
  ASSERT_EQ(pin(*refs[1], &marked), 0);
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, marked); }), 0);
  // Without the pin, the mark alone has to keep the object; the locked object below is unpinned
  // for the same reason.
  kocunp(ctx, marked, 0);
  void* locked = nullptr;
  ASSERT_EQ(pin(*refs[2], &locked, KOC_PIN_ANY, KOHD_TRANSACTION, 0, KOC_LOCK_X), 0);
  kocunp(ctx, locked, 0);
  // allocate_to overwrites the counter, so its value is saved here and put back at the end.
  const uint32_t before = usage();
  // Freeing these few small objects cannot bring this usage down to the optimum, so the reclaim
  // tries the whole LRU list, and whatever is left was spared and not merely unreached.
  allocate_to(0x7FFFFFFF);
  EXPECT_NE(busy->kocdsobj, nullptr) << "busy: passed by";
  EXPECT_NE(descriptor(*refs[1])->kocdsobj, nullptr) << "marked: kept whole";
  kocds* l = kocdsgt(ctx, &refs[2]->rec, nullptr, 0, 1, 1, 0, KOC_COPY_ORDINARY);
  ASSERT_NE(l, nullptr) << "locked: the descriptor stays";
  EXPECT_EQ(l->kocdsobj, nullptr) << "without its instance";
  EXPECT_FALSE(cached(*refs[3])) << "plain: freed";
  EXPECT_EQ(kocdsof(p5), descriptor(pinned_one)) << "pinned: kept";
  busy->kocdsflg &= ~KOCDS_BUSY;
  kohugp(ctx)->kohugsiz = before;
  kocumu(ctx, con);
  for (Ref* r : refs) delete r;
}

TEST_F(CacheSize, StatisticsCountEntriesUsageAndPins) {
  std::vector<Ref*> refs = load(1, 3, 0);
  pinned(*refs[0]);
  // stats() returns the stored record as it is, so both update calls must run before it is read.
  kocstu(ctx);
  kocstupnd(ctx);
  EXPECT_EQ(stats().kocstcnt, 3u);
  EXPECT_EQ(stats().kocstsiz, usage());
  EXPECT_EQ(stats().kocstpnd, 1u);
  for (Ref* r : refs) delete r;
}

// Replaces address ranges and the hdl and obj values, which can change from run to run, with fixed
// words so that dumps can be compared as text.
std::string masked(std::string s) {
  s = std::regex_replace(s, std::regex("[0-9a-f]{8,}-[0-9a-f]{8,}"), "ADDR");
  s = std::regex_replace(s, std::regex("(hdl|obj)=[0-9a-f]+"), "$1=X");
  return s;
}

TEST_F(CacheSize, HexDumps) {
  uint8_t bytes[40];
  for (uint8_t i = 0; i < sizeof bytes; i++) bytes[i] = static_cast<uint8_t>(i + 1);
  struct Case {
    size_t len;
    const char* out;
  };
  // Words are read in the host's order (little-endian here).
  const Case cases[] = {
      {10, "  ADDR (10):\n  04030201 08070605 090a\n"},
      {35,
       "  ADDR (35):\n  04030201 08070605 0c0b0a09 100f0e0d 14131211 18171615 1c1b1a19 201f1e1d\n"
       "  212223\n"},
      {40,
       "  ADDR (40):\n  04030201 08070605 0c0b0a09 100f0e0d 14131211 18171615 1c1b1a19 201f1e1d\n"
       "  24232221 28272625 \n"},
      {3, "  ADDR (3):\n  010203\n"},
  };
  // Thirty-two bytes make a line of eight words, and bytes left over after the last whole word are
  // printed singly in memory order: 10 bytes give two words and 090a, 35 give a full line and
  // 212223. With 40 no bytes are left, and the space after the last word remains.
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    kocobdm(ctx, bytes, c.len, 2);
    EXPECT_EQ(masked(::testing::internal::GetCapturedStdout()), c.out) << c.len;
  }
}

TEST_F(CacheSize, TheFlagsLineNamesEachBitInOrder) {
  std::vector<Ref*> refs = load(1, 1, 0);
  kocds* d = descriptor(*refs[0]);
  const uint32_t saved = d->kocdsflg;
  // Set by hand so that two known bits are on; the dump prints LCK first whatever the order here,
  // then both bits as one hex number, 0018. The saved flags go back before the check.
  d->kocdsflg = KOCDS_EXS | KOCDS_LCK;
  ::testing::internal::CaptureStdout();
  kocdsdm(ctx, d, 0, 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  d->kocdsflg = saved;
  EXPECT_NE(out.find("\n  flg=LCK/EXS/[0018]\n"), std::string::npos) << out;
  for (Ref* r : refs) delete r;
}

TEST_F(CacheSize, TheCacheDump) {
  std::vector<Ref*> refs = load(1, 1, 0);
  typed(2, 0);
  Ref pinned_one(2, con);
  pinned(pinned_one);
  ::testing::internal::CaptureStdout();
  // The REF's text is printed by korfpwrf and captured, so the expected dump can hold it without
  // spelling out its bytes.
  korfpwrf(ctx, refs[0]->buf, 0);
  const std::string ref1 = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  korfpwrf(ctx, pinned_one.buf, 0);
  const std::string ref2 = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  kocdmu(ctx, KOC_CONNECTIONS_ALL, 0, 0);
  const std::string out = masked(::testing::internal::GetCapturedStdout());
  const std::string c = std::to_string(con);
  // Object 1 was unpinned and stands in the LRU list with pin and pnd 0. Object 2 is listed under
  // the duration object 11, which is also its pnd.
  const std::string expected =
      "\nSESSION OBJECT CACHE:\n"
      "  LRU LIST:\n"
      "    OBJECT HANDLE/DESCRIPTOR: hdl=X inc=0 con=" + c + "\n"
      "    rfp=" + ref1 + "\n"
      "    flg=EXS/[11010]\n"
      "    pin=0 pnd=0 ald=10\n"
      "    obj=X\n"
      "    -------------------------------------------\n"
      "  CONNECTION OBJECT: con=" + c + "\n"
      "    DURATION OBJECT: dur=11\n"
      "      OBJECT HANDLE/DESCRIPTOR: hdl=X inc=0 con=" + c + "\n"
      "      rfp=" + ref2 + "\n"
      "      flg=EXS/[11010]\n"
      "      pin=1 pnd=11 ald=10\n"
      "      obj=X\n"
      "      -------------------------------------------\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(koccagt(ctx)->koccaflg & KOCCA_WALKING, 0);
  EXPECT_EQ(koccngt(ctx, con, 0)->koccndum, 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(protect(ctx, [&] { kocdmu(ctx, 99, 0, 0); }), KOC_E_NOCONNECTION);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(koccagt(ctx)->koccaflg & KOCCA_WALKING, 0) << "cleared for a missing connection too";
  // An instance's dump at level 1 adds its bytes.
  ::testing::internal::CaptureStdout();
  kocdmp(ctx, descriptor(pinned_one)->kocdsobj, KOC_DUMP_INSTANCE, 0);
  const std::string inst = masked(::testing::internal::GetCapturedStdout());
  EXPECT_NE(inst.find("  obj=X\n  ADDR ("), std::string::npos) << inst;
  EXPECT_NE(inst.find("):\n  00000002 "), std::string::npos) << inst;
  for (Ref* r : refs) delete r;
}

// Instances of a type known by REF (object 50) with a 4-byte integer and
// two VARCHAR2 values, each value a block of the object heap.
class CacheValueDump : public CacheSize {
 protected:
  static constexpr uint32_t kType = 50;
  void SetUp() override {
    CacheSize::SetUp();
    kopectx* p = kopugp(ctx)->ctx_kopug;
    uint8_t st = 0;
    const uint32_t o = koptcadt(p);
    koptadelt(p, o, kopt32sint(p));
    koptadelt(p, o, koptvc2_sql(p, 20, 1, 0, &st));
    koptadelt(p, o, koptvc2_sql(p, 20, 1, 0, &st));
    // The buffer is sized from the type under construction before koptinit fills it, and koptreset
    // comes after the bytes are in value_tds.
    value_tds.resize(koptsize(p, o));
    koptinit(p, value_tds.data());
    koptreset(p);
    kottd td = {};
    td.kottdkind = KOTTD_KIND;
    td.kottdtc = 108;
    // td holds a pointer into value_tds, and the store keeps a raw copy of td, so value_tds must
    // not be resized or freed while the type can be loaded.
    td.kottdtds = value_tds.data();
    td.kottdivn = 1;
    auto& stored = store.objects[object_ref(kType)].bytes;
    stored.resize(sizeof td);
    memcpy(stored.data(), &td, sizeof td);
    kopldsinit(value_tds.data(), kodpgof(ctx), lds);
  }
  void TearDown() override {
    for (void* v : values) kohfrm(ctx, v, "text", nullptr, nullptr);
    CacheSize::TearDown();
  }
  // Builds a value as a 4-byte length followed by the characters, without a NUL, and records it in
  // values for TearDown. The tests index values by call order: the first text is values[0], the
  // second values[1].
  void* text(const char* s) {
    const uint32_t n = static_cast<uint32_t>(strlen(s));
    auto* v = static_cast<uint8_t*>(kohalc(ctx, sizeof n + n, KOHD_SESSION, 1, "text", nullptr, nullptr));
    memcpy(v, &n, sizeof n);
    memcpy(v + sizeof n, s, n);
    values.push_back(v);
    return v;
  }
  // Stores object n of the type with the two texts.
  void typed_by_ref(uint32_t n, const char* a, const char* b) {
    auto& o = store.objects[object_ref(n)];
    o.type = object_ref(kType);
    o.bytes.assign(kopesiz(lds), 0);
    const int32_t v = 7;
    void* pa = text(a);
    void* pb = text(b);
    memcpy(o.bytes.data() + kopeaof(lds, 1), &v, sizeof v);
    memcpy(o.bytes.data() + kopeaof(lds, 2), &pa, sizeof pa);
    memcpy(o.bytes.data() + kopeaof(lds, 3), &pb, sizeof pb);
  }
  // Prints a heap block with its own length and unmasked address, so a match in a dump shows that
  // the same block was printed.
  std::string hex(const void* m, uint32_t indent) {
    ::testing::internal::CaptureStdout();
    kocobdm(ctx, m, kohlnm(ctx, m, nullptr, nullptr), indent);
    return ::testing::internal::GetCapturedStdout();
  }
  std::string dump(kocds* d, uint32_t level) {
    ::testing::internal::CaptureStdout();
    // An error raised by the dump is caught here so that the capture is still ended below.
    const int32_t err = protect(ctx, [&] { kocdsdm(ctx, d, level, 0); });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, 0);
    return out;
  }
  static constexpr const char* kClosing = "  -------------------------------------------\n";

  std::vector<uint8_t> value_tds;
  koplds lds[16] = {};
  std::vector<void*> values;
};

TEST_F(CacheValueDump, EachValueGetsItsHexDumpAfterTheInstance) {
  typed_by_ref(1, "hello", "a longer text of 23 chr");
  Ref r(1, con);
  void* inst = pinned(r);
  ASSERT_NE(inst, nullptr);
  const std::string out = dump(kocdsof(inst), KOC_DUMP_VALUES);
  // The walk visits the values last attribute first.
  const std::string expected = hex(inst, 2) + hex(values[1], 2) + hex(values[0], 2) + kClosing;
  ASSERT_GE(out.size(), expected.size()) << out;
  EXPECT_EQ(out.substr(out.size() - expected.size()), expected) << out;
  EXPECT_NE(out.find(hex(values[1], 2)), std::string::npos) << "the 23 bytes of text are in the dump";
  // Level 1 stops at the instance's own bytes.
  const std::string one = dump(kocdsof(inst), KOC_DUMP_INSTANCE);
  EXPECT_EQ(one.substr(one.size() - (hex(inst, 2).size() + strlen(kClosing))), hex(inst, 2) + kClosing);
  EXPECT_EQ(one.find(hex(values[0], 2)), std::string::npos);
}

TEST_F(CacheValueDump, ATypePinnedForTheWalkIsUnpinnedAfterIt) {
  typed_by_ref(1, "x", "y");
  Ref r(1, con);
  Ref t(kType, con);
  void* inst = pinned(r);
  // Loading the instance left its type unloaded: the walk pins it.
  kocds* before = kocdsgt(ctx, &t.rec, nullptr, 0, 0, 1, 1, KOC_COPY_ORDINARY);
  // Without this the rise in loads below would prove nothing, since a type the cache already holds
  // is not loaded again.
  ASSERT_TRUE(before == nullptr || before->kocdsobj == nullptr);
  const uint32_t loads = static_cast<uint32_t>(store.loads);
  dump(kocdsof(inst), KOC_DUMP_VALUES);
  EXPECT_GT(static_cast<uint32_t>(store.loads), loads) << "the type was pinned";
  kocds* td = descriptor(t);
  ASSERT_NE(td, nullptr);
  EXPECT_EQ(td->kocdspin, 0) << "and unpinned afterwards";
  // A type the cache holds is used as it is: no load, its pin count kept.
  void* tdo = pinned(t);
  const uint32_t again = static_cast<uint32_t>(store.loads);
  const std::string out = dump(kocdsof(inst), KOC_DUMP_VALUES);
  EXPECT_NE(out.find(hex(values[0], 2) + kClosing), std::string::npos) << out;
  EXPECT_EQ(static_cast<uint32_t>(store.loads), again);
  // The test's own pin must be the one left; a count of 0 would mean the dump let go of a type it
  // had not pinned.
  EXPECT_EQ(kocdsof(tdo)->kocdspin, 1);
  kocunp(ctx, tdo, 0);
}

TEST_F(CacheValueDump, TheCacheDumpAtLevelTwo) {
  typed_by_ref(1, "one", "two");
  Ref r(1, con);
  void* inst = pinned(r);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(protect(ctx, [&] { kocdmu(ctx, KOC_CONNECTIONS_ALL, KOC_DUMP_VALUES, 0); }), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Inside the connection and duration objects the dump is indented by 6; the values still follow
  // their instance, last attribute first.
  EXPECT_NE(out.find(hex(inst, 6) + hex(values[1], 6) + hex(values[0], 6) + "      ----"), std::string::npos) << out;
  EXPECT_EQ(koccagt(ctx)->koccaflg & KOCCA_WALKING, 0);
  EXPECT_EQ(koccngt(ctx, con, 0)->koccndum, 0);
  Ref t(kType, con);
  kocds* td = kocdsgt(ctx, &t.rec, nullptr, 0, 0, 1, 1, KOC_COPY_ORDINARY);
  EXPECT_TRUE(td == nullptr || td->kocdspin == 0) << "the type pinned for the dump is let go";
}

TEST_F(CacheValueDump, InstancesWithoutValuesOrWithoutAType) {
  // Typed by its own segments, with no variable-length value: level 2 adds
  // nothing to level 1.
  typed(2, 0);
  Ref plain(2, con);
  void* p = pinned(plain);
  EXPECT_EQ(dump(kocdsof(p), KOC_DUMP_VALUES), dump(kocdsof(p), KOC_DUMP_INSTANCE));
  // An instance that names no type ends its dump without the closing line.
  kohty* ty = &kohohof(p)->kohohtyp;
  const auto saved = ty->kohtyflg;
  // Clearing both bits takes away the instance's type, by REF and by segments; the saved flags are
  // put back right after the dump, so the instance is typed again for teardown.
  ty->kohtyflg &= ~(KOHTY_BYREF | KOHTY_BYTDS);
  const std::string out = dump(kocdsof(p), KOC_DUMP_VALUES);
  ty->kohtyflg = saved;
  EXPECT_NE(out.find("  obj="), std::string::npos) << out;
  EXPECT_EQ(out.find("-----"), std::string::npos) << out;
}

}  // namespace
