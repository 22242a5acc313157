// Frame heaps: the cost counter that limits new frames, reuse, giving
// frames back, the heap manager reclaiming a free frame through the frame
// callback, freeing every frame of an object, the internal errors, and the
// repair of a get or a release that a dead process left half done.
#include "kernel/libcache/libcache_fixture.h"

namespace {

using libcachetest::LibCacheTest;

// What the client's frame callback saw; it raises an error when asked.
struct Given {
  kglob* ob;
  void* frame;
};
std::vector<Given>* given = nullptr;
bool fail_next = false;
void frame_given(kgsmp* ctx, kglob* ob, void* frame) {
  given->push_back({ob, frame});
  if (fail_next) {
    fail_next = false;
    kgesec0(ctx, nullptr, 20001);
  }
}

constexpr int8_t kNamespace = 3;

class FrameHeaps : public LibCacheTest {
 protected:
  void SetUp() override {
    LibCacheTest::SetUp();
    given = &seen_given;
    client.kglsfscl[kNamespace] = frame_given;
    update_client();
    start(3, 0);
    ASSERT_EQ(raised([&] { kglfsgi(ctx, 3, 10, 100, 20); }), 0);
    fs = kglfsgp(ctx);
    hd.kglhdlat = 1;
    hd.kglhdnsp = kNamespace;
    ob.kglobhdl = &hd;
    ob.kglobdat[0] = &da;
    kghini(ctx, block0.get(), 2048, shared_top.get(), KGSMV_NONE, KGSMV_NONE, KGSMV_NONE, 1, nullptr, nullptr,
           0, "block 0");
    da.kgldahds = block0.get();
  }
  void TearDown() override {
    kghfrh(ctx, block0.get());
    given = nullptr;
    fail_next = false;
    LibCacheTest::TearDown();
  }

  kglfch* hdr() { return static_cast<kglfch*>(ob.kglobfda); }
  int get(void** slot, int insist = 0) {
    int got = -1;
    EXPECT_EQ(raised([&] { got = kglfget(ctx, &ob, slot, insist, 0); }), 0);
    return got;
  }
  void give(void** slot) { EXPECT_EQ(raised([&] { kglfrls(ctx, &ob, slot, kgllatp(ctx, 1), 0); }), 0); }
  bool on(kgglk* head, void* frame) {
    for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) {
      if (l == &static_cast<kglfd*>(frame)->kglfdlnk) return true;
    }
    return false;
  }
  // The counts agree with the lists.
  void consistent() {
    EXPECT_EQ(hdr()->kglfchnfr, kgllstcnt(&hdr()->kglfchfre));
    EXPECT_EQ(hdr()->kglfchnus, kgllstcnt(&hdr()->kglfchuse));
  }

  std::vector<Given> seen_given;
  kglfsg* fs = nullptr;
  kglhd hd{};
  kglob ob{};
  kglda da{};
  kerneltest::HeapMem block0{1};
};

// Cost per frame 10, limit 100, floor 20: new frames until the cost
// exceeds 90, then only reuse (or the insist flag) gives frames, and each
// reuse lowers the cost by one down to the floor.
TEST_F(FrameHeaps, TheCostLimitsNewFramesAndReuseLowersIt) {
  void* slots[11] = {};
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(get(&slots[i]), KGLF_GOT) << i;
    EXPECT_EQ(hdr()->kglfchcst, 10 * (i + 1));
  }
  EXPECT_EQ(get(&slots[10]), KGLF_REFUSED);
  EXPECT_EQ(slots[10], nullptr);
  EXPECT_EQ(fs->kglfsgent[1].kglflerec[0].kglfrcopr, 0);
  ASSERT_EQ(get(&slots[10], 1), KGLF_GOT);
  EXPECT_EQ(hdr()->kglfchcst, 110);
  EXPECT_EQ(hdr()->kglfchnal, 11);
  EXPECT_EQ(hdr()->kglfchnus, 11);
  for (void* s : slots) {
    auto* f = static_cast<kglfd*>(s);
    EXPECT_EQ(f->kglfdobj, &ob);
    EXPECT_EQ(f->kglfdsta, KGLFD_READY);
    EXPECT_EQ(f->kglfdhds, reinterpret_cast<kghds*>(reinterpret_cast<char*>(f) + KGLFD_HDSOFF));
    EXPECT_STREQ(f->kglfdhds->kghdscom, "KGLF Frame Hea");
    EXPECT_TRUE(on(&hdr()->kglfchuse, f));
  }
  for (void*& s : slots) {
    void* f = s;
    give(&s);
    EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(on(&hdr()->kglfchfre, f));
  }
  ASSERT_EQ(seen_given.size(), 11u);
  EXPECT_EQ(seen_given[3].ob, &ob);
  EXPECT_EQ(hdr()->kglfchnfr, 11);
  EXPECT_EQ(hdr()->kglfchnus, 0);
  EXPECT_EQ(fs->kglfsgent[1].kglflerec[1].kglfrcopr, 0);

  // Reuse: the frame given back last comes first; 90 reuses bring the
  // cost from 110 to 20, where it stays.
  void* slot = nullptr;
  for (int i = 1; i <= 100; i++) {
    void* front = kgllstcnt(&hdr()->kglfchfre) > 0 ? reinterpret_cast<char*>(hdr()->kglfchfre.kgglknxt) : nullptr;
    ASSERT_EQ(get(&slot), KGLF_GOT);
    EXPECT_EQ(slot, front);
    EXPECT_EQ(hdr()->kglfchcst, std::max(110 - i, 20)) << i;
    give(&slot);
  }
  EXPECT_EQ(hdr()->kglfchnru, 100);
  EXPECT_EQ(hdr()->kglfchnal, 11);
  EXPECT_EQ(static_cast<kglfd*>(static_cast<void*>(hdr()->kglfchfre.kgglknxt))->kglfdrct, 100);
  consistent();
  EXPECT_EQ(raised([&] { kglfall(ctx, &ob); }), 0);
  EXPECT_EQ(hdr()->kglfchnfr, 0);
}

// A frame given back with work data in its heap is unpinned; the heap
// manager's flush reclaims it through the frame callback: it leaves the
// free list and its chunk goes back to the frame pool, from which the next
// new frame comes. A frame in use stays.
TEST_F(FrameHeaps, AReclaimedFrameLeavesTheFreeList) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(get(&a), KGLF_GOT);
  ASSERT_EQ(get(&b), KGLF_GOT);
  kglfd* fa = static_cast<kglfd*>(a);
  kglfd* fb = static_cast<kglfd*>(b);
  ASSERT_NE(kghalf(ctx, fa->kglfdhds, 500, 1, nullptr, "work"), nullptr);
  ASSERT_NE(kghalf(ctx, fb->kglfdhds, 500, 1, nullptr, "work"), nullptr);
  give(&a);
  EXPECT_EQ(hdr()->kglfchnfr, 1);
  EXPECT_EQ(raised([&] { kghfsh(ctx, shared_top.get()); }), 0);
  EXPECT_FALSE(on(&hdr()->kglfchfre, fa));
  EXPECT_EQ(hdr()->kglfchnfr, 0);
  EXPECT_EQ(fs->kglfsgent[1].kglflepol->kghxffre, static_cast<void*>(fa));
  EXPECT_EQ(fs->kglfsgent[1].kglflerec[1].kglfrcopr, 0);
  EXPECT_TRUE(on(&hdr()->kglfchuse, fb));
  EXPECT_EQ(hdr()->kglfchnus, 1);
  // The next new frame is the reclaimed chunk, started afresh.
  void* c = nullptr;
  ASSERT_EQ(get(&c), KGLF_GOT);
  EXPECT_EQ(c, static_cast<void*>(fa));
  EXPECT_EQ(hdr()->kglfchnal, 3);
  give(&b);
  give(&c);
  consistent();
  EXPECT_EQ(raised([&] { kglfall(ctx, &ob); }), 0);
}

TEST_F(FrameHeaps, InternalErrors) {
  void* a = nullptr;
  ASSERT_EQ(get(&a), KGLF_GOT);
  // Freeing every frame while one is in use: 17627.
  EXPECT_EQ(raised([&] { kglfall(ctx, &ob); }), KGL_E_FRAMEUSE);
  give(&a);
  // A frame of another object on this object's free list: 17625.
  kglob other{};
  other.kglobhdl = &hd;
  kglfd* f = static_cast<kglfd*>(static_cast<void*>(hdr()->kglfchfre.kgglknxt));
  f->kglfdobj = &other;
  void* s = nullptr;
  EXPECT_EQ(raised([&] { kglfget(ctx, &ob, &s, 0, 0); }), KGL_E_FRAMEOBJ);
  f->kglfdobj = &ob;
  kgllstrm(&f->kglfdlnk);
  kgllstfr(&hdr()->kglfchfre, &f->kglfdlnk);
  hdr()->kglfchnfr = 1;
  hdr()->kglfchnus = 0;
  fs->kglfsgent[1].kglflerec[0] = {0, nullptr, nullptr};
  // A reclaimed frame whose object lost its control header: 17626.
  void* anchor = ob.kglobfda;
  ob.kglobfda = nullptr;
  EXPECT_EQ(raised([&] { kglffre(ctx, f->kglfdhds, f); }), KGL_E_FRAMEHDR);
  ob.kglobfda = anchor;
  // A frame that belongs to no object is left alone.
  kglfd loose{};
  EXPECT_EQ(kglffre(ctx, nullptr, &loose), 0);
  EXPECT_EQ(raised([&] { kglfall(ctx, &ob); }), 0);
}

// A process died right after the pool handed it a chunk for a new frame:
// the frame gets the object and waits on the free list, not started.
TEST_F(FrameHeaps, RecoveryAfterADeathInAGetThatTookANewChunk) {
  void* a = nullptr;
  ASSERT_EQ(get(&a), KGLF_GOT);
  give(&a);
  void* slot = nullptr;
  kglfle* e = &fs->kglfsgent[1];
  // The pool has nothing free yet; the free frame stays where it is.
  e->kglflerec[0] = {KGLFRC_GET, &ob, &slot};
  kghxal(ctx, e->kglflepol, &slot, KGHXF_TAG);
  kglfd* f = static_cast<kglfd*>(slot);
  ASSERT_EQ(f->kglfdobj, nullptr);
  kglflcu(ctx, 1, 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(e->kglflerec[0].kglfrcopr, 0);
  EXPECT_EQ(f->kglfdobj, &ob);
  EXPECT_EQ(f->kglfdsta, KGLFD_NEW);
  EXPECT_EQ(hdr()->kglfchfre.kgglknxt, &f->kglfdlnk);
  EXPECT_EQ(hdr()->kglfchnfr, 2);
  EXPECT_EQ(hdr()->kglfchnus, 0);
  // It is reused like any free frame, its heap started then.
  ASSERT_EQ(get(&slot), KGLF_GOT);
  EXPECT_EQ(slot, static_cast<void*>(f));
  EXPECT_EQ(f->kglfdsta, KGLFD_READY);
  give(&slot);
  consistent();
  EXPECT_EQ(raised([&] { kglfall(ctx, &ob); }), 0);
}

// A process died in a get after it took a started frame off the free list
// and before it counted it: the frame goes back to the front of the free
// list, the client hears of it, its heap is unpinned, the counts agree.
// Asked through the whole-cache latch, the busy record is found.
TEST_F(FrameHeaps, RecoveryAfterADeathInAGetThatReusedAFrame) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(get(&a), KGLF_GOT);
  ASSERT_EQ(get(&b), KGLF_GOT);
  kglfd* f = static_cast<kglfd*>(b);
  give(&a);
  give(&b);
  seen_given.clear();
  void* slot = nullptr;
  kglfle* e = &fs->kglfsgent[1];
  e->kglflerec[0] = {KGLFRC_GET, &ob, &slot};
  slot = f;
  kgllstrm(&f->kglfdlnk);
  kghpih(ctx, f->kglfdhds, KGHPIR_PIN);
  kglflcu(ctx, 3, 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(e->kglflerec[0].kglfrcopr, 0);
  EXPECT_EQ(hdr()->kglfchfre.kgglknxt, &f->kglfdlnk);
  EXPECT_EQ(hdr()->kglfchnfr, 2);
  EXPECT_EQ(hdr()->kglfchnus, 0);
  ASSERT_EQ(seen_given.size(), 1u);
  EXPECT_EQ(seen_given[0].frame, static_cast<void*>(f));
  consistent();
  EXPECT_EQ(raised([&] { kglfall(ctx, &ob); }), 0);
}

// An error out of the client's callback during a release leaves the
// frame on the free list and the record set; the repair keeps it there
// once, empties the pin's slot and clears the record.
TEST_F(FrameHeaps, RecoveryAfterAnErrorInARelease) {
  void* a = nullptr;
  ASSERT_EQ(get(&a), KGLF_GOT);
  kglfd* f = static_cast<kglfd*>(a);
  fail_next = true;
  EXPECT_NE(kerneltest::protect(ctx, [&] { kglfrls(ctx, &ob, &a, kgllatp(ctx, 1), 0); }), 0);
  kglfle* e = &fs->kglfsgent[1];
  EXPECT_EQ(e->kglflerec[1].kglfrcopr, KGLFRC_RELEASE);
  EXPECT_EQ(a, static_cast<void*>(f));
  kglflcu(ctx, 1, 1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(e->kglflerec[1].kglfrcopr, 0);
  EXPECT_EQ(kgllstcnt(&hdr()->kglfchfre), 1);
  EXPECT_TRUE(on(&hdr()->kglfchfre, f));
  consistent();
  EXPECT_EQ(raised([&] { kglfall(ctx, &ob); }), 0);
}

// A death while every frame was being freed: the repair finishes the job.
TEST_F(FrameHeaps, RecoveryAfterADeathWhileFreeingEveryFrame) {
  void* s[3] = {};
  for (void*& x : s) ASSERT_EQ(get(&x), KGLF_GOT);
  for (void*& x : s) give(&x);
  kglfle* e = &fs->kglfsgent[1];
  e->kglflerec[1] = {KGLFRC_FREEALL, &ob, hdr()->kglfchfre.kgglknxt};
  kglflcu(ctx, 1, 1);
  EXPECT_EQ(kgllstcnt(&hdr()->kglfchfre), 0);
  EXPECT_EQ(hdr()->kglfchnfr, 0);
  EXPECT_EQ(hdr()->kglfchnus, 0);
  EXPECT_EQ(e->kglflerec[1].kglfrcopr, 0);
  EXPECT_NE(e->kglflepol->kghxffre, nullptr);
}

// Frame heaps used before their shared part was built: an internal error
// that names the missing start-up, with nothing changed.
TEST_F(FrameHeaps, WithoutTheSharedPartAGetIsRefused) {
  shared->kglfsga = nullptr;
  void* slot = nullptr;
  EXPECT_NE(kerneltest::protect(ctx, [&] { kglfget(ctx, &ob, &slot, 1, 0); }), 0);
  EXPECT_EQ(text_item(1), "kglfsgi");
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(ob.kglobfda, nullptr);
  shared->kglfsga = fs;
}

// Protect mode: a client event level of 11 to 9999, the context's
// protection switch, the host's protection check answering 0 and a process
// that is not a background process. Then frame heaps take page-aligned
// extents and are protected when given back. A protected heap is opened
// again before it is reused or emptied whatever the later operation's
// mode: writing into it, or freeing it, while its pages are read-only
// would fault.
std::vector<int32_t>* protections = nullptr;
void protect_pages(kgsmp*, void*, size_t, int32_t mode) { protections->push_back(mode); }
int protection_ok(kgsmp*) { return 0; }
int protection_unavailable(kgsmp*) { return 1; }
int background(kgsmp*, void*) { return 1; }

TEST_F(FrameHeaps, ProtectModeProtectsFramesGivenBack) {
  std::vector<int32_t> modes;
  protections = &modes;
  vec.kgsfvslt[KGSF_PROT].kgsfvprt = protect_pages;
  vec.kgsfvslt[KGSF_PROTCHK].kgsfvchk = protection_ok;
  shared->kgsfsg = 1;
  const struct {
    int32_t level;
    kgsfchkfn check;
    kgsfhokfn bg;
    uintptr_t sw;
    bool on;
  } cases[] = {
      {11, protection_ok, nullptr, 1, true},          {9999, protection_ok, nullptr, 1, true},
      {10, protection_ok, nullptr, 1, false},         {10000, protection_ok, nullptr, 1, false},
      {11, nullptr, nullptr, 1, false},               {11, protection_unavailable, nullptr, 1, false},
      {11, protection_ok, background, 1, false},      {11, protection_ok, nullptr, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    vec.kgsfvslt[KGSF_PROTCHK].kgsfvchk = c.check;
    vec.kgsfvslt[KGSF_BGCHK].kgsfvhok = c.bg;
    shared->kgsfsg = c.sw;
    modes.clear();
    void* slot = nullptr;
    int got = -1;
    ASSERT_EQ(raised([&] { got = kglfget(ctx, &ob, &slot, 1, c.level); }), 0);
    ASSERT_EQ(got, KGLF_GOT);
    kglfd* f = static_cast<kglfd*>(slot);
    EXPECT_EQ((f->kglfdhds->kghdsflg & KGHDS_PAGEEXT) != 0, c.on);
    ASSERT_NE(kghalf(ctx, f->kglfdhds, 100, 1, nullptr, "work"), nullptr);
    ASSERT_EQ(raised([&] { kglfrls(ctx, &ob, &slot, kgllatp(ctx, 1), c.level); }), 0);
    if (c.on) {
      ASSERT_FALSE(modes.empty());
      EXPECT_EQ(modes.back(), KGSF_PROT_RO);
    } else {
      EXPECT_TRUE(modes.empty());
    }
    // A protected frame is opened again when it is reused, even by an
    // operation outside protect mode, and before its contents are freed.
    modes.clear();
    ASSERT_EQ(raised([&] { got = kglfget(ctx, &ob, &slot, 0, 0); }), 0);
    ASSERT_EQ(slot, static_cast<void*>(f));
    EXPECT_EQ(modes.empty(), !c.on);
    if (c.on) {
      EXPECT_EQ(modes.front(), KGSF_PROT_RW);
    }
    ASSERT_EQ(raised([&] { kglfrls(ctx, &ob, &slot, kgllatp(ctx, 1), 0); }), 0);
    modes.clear();
    ASSERT_EQ(raised([&] { kglfall(ctx, &ob); }), 0);
    EXPECT_EQ(modes.empty(), !c.on);
    if (c.on) {
      EXPECT_EQ(modes.front(), KGSF_PROT_RW);
    }
  }
  vec.kgsfvslt[KGSF_PROT].kgsfvprt = nullptr;
  protections = nullptr;
}

}  // namespace
