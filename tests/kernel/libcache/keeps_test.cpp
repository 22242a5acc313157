// Keeps of a handle and its children, the partial unkeep of a kept-pinned
// handle, dropping every keep, marking block 0, scans with their actions
// and stop bit, and posts to a handle's lock holders.
#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

int keeps_load(kgsmp*, kglhd* hd, kglds*) {
  hd->kglhdobj->kglobflg = KGLOB_EXS;
  hd->kglhdobj->kglobsta = 1;
  return 0;
}

struct ScanLog {
  std::vector<kglhd*> seen;
  kglhd* act_on = nullptr;
  int answer = 0;
};
int scan_double(void* arg, kglhd* hd) {
  auto* log = static_cast<ScanLog*>(arg);
  log->seen.push_back(hd);
  return hd == log->act_on ? log->answer : 0;
}

class Keeps : public OwnersTest {
 protected:
  void SetUp() override {
    OwnersTest::SetUp();
    for (auto& f : client.kglsflod) f = keeps_load;
    client.kglsfpkp = kKeptPinned;
    update_client();
  }
  // Loads the handle's object (blocks given) under a pin of the kind and
  // mode, and takes a null session lock on it.
  kglpn* load(kglhd* hd, uint16_t blocks, int32_t mode = 2, int32_t kind = KGLOWN_SESSION) {
    return pinned(hd, blocks, mode, kind);
  }
  kgllk* lock(kglhd* hd, int32_t mode = 1) {
    kgllk* lk = nullptr;
    EXPECT_EQ(OwnersTest::lock(hd, mode, &lk), 0);
    kglfal(ctx);
    return lk;
  }
  static constexpr int32_t kKeptPinned = 4025;
};

// A keep needs a lock and a mask; mask 0x10 keeps blocks 0 and 4, of the
// handle and of its children, empty child slots skipped; the unkeep drops
// them all.
TEST_F(Keeps, KeepAndUnkeepWithChildren) {
  kglhd* hd = handle("PKG");
  kglpn* x = load(hd, 0x11, 3, KGLOWN_TRANSACTION);
  kglhd* c0 = nullptr;
  kglhd* c2 = nullptr;
  ASSERT_EQ(raised([&] {
              uint32_t p0 = 0, p2 = 2;
              c0 = kglhdgc(ctx, hd->kglhdobj, &p0, nullptr, 1, KGLHD_RON, 0);
              c2 = kglhdgc(ctx, hd->kglhdobj, &p2, nullptr, 1, KGLHD_RON, 0);
            }),
            0);
  kglfal(ctx);
  EXPECT_EQ(raised([&] { kglkep(ctx, hd, 0x10, 1); }), KGL_E_KEEPARGS);
  lock(hd);
  EXPECT_EQ(raised([&] { kglkep(ctx, hd, 0, 1); }), KGL_E_KEEPARGS);
  EXPECT_EQ(num_item(3), 0u);
  ASSERT_EQ(raised([&] { kglkep(ctx, hd, 0x10, 1); }), 0);
  EXPECT_EQ(hd->kglhdkmk, 0x11);
  EXPECT_NE(hd->kglhdflg & KGLHD_KEP, 0u);
  EXPECT_EQ(c0->kglhdkmk, 0x11);
  EXPECT_EQ(c2->kglhdkmk, 0x11);
  ASSERT_EQ(raised([&] { kglukp(ctx, hd); }), 0);
  EXPECT_EQ(hd->kglhdkmk, 0);
  EXPECT_EQ(hd->kglhdflg & KGLHD_KEP, 0u);
  EXPECT_EQ(c0->kglhdkmk, 0);
  EXPECT_EQ(c2->kglhdkmk, 0);
  EXPECT_EQ(raised([&] { kglunp(ctx, &x); }), 0);
}

// A kept-pinned handle refuses keep and unkeep with the client's error;
// kglupkp lowers its keep, changes nothing on a handle that is not kept
// pinned, and refuses block 0; kgluka drops every keep.
TEST_F(Keeps, KeptPinnedHandles) {
  kglhd* hd = handle("PKG");
  kglds ds{};
  ds.kgldsbyw = 3;
  ds.kgldsdmk = 0x15;
  ds.kgldsflg = 0x4000000;
  kglpn* x = nullptr;
  ASSERT_EQ(raised([&] { kglpin(ctx, &ds, nullptr, hd, 3, KGLOWN_TRANSACTION, &x); }), 0);
  kglfal(ctx);
  EXPECT_EQ(hd->kglhdkmk, 0x15);
  EXPECT_NE(hd->kglhdflg & KGLHD_PKP, 0u);
  lock(hd);
  EXPECT_EQ(kerneltest::protect(ctx, [&] { kglkep(ctx, hd, 0x2, 0); }), kKeptPinned);
  EXPECT_EQ(kerneltest::protect(ctx, [&] { kglukp(ctx, hd); }), kKeptPinned);
  EXPECT_FALSE(kgllatheld(ctx, hd->kglhdlat));
  EXPECT_EQ(raised([&] { kglupkp(ctx, hd, 0x1); }), KGL_E_UNKEEPARGS);
  ASSERT_EQ(raised([&] { kglupkp(ctx, hd, 0x4); }), 0);
  EXPECT_EQ(hd->kglhdkmk, 0x11);
  kglhd* plain = handle("OTHER");
  ASSERT_EQ(raised([&] { kglupkp(ctx, plain, 0x1); }), 0);
  EXPECT_EQ(plain->kglhdkmk, 0);
  ASSERT_EQ(raised([&] { kgluka(ctx); }), 0);
  EXPECT_EQ(hd->kglhdkmk, 0);
  EXPECT_EQ(hd->kglhdflg & (KGLHD_PKP | KGLHD_KEP), 0u);
  EXPECT_EQ(raised([&] { kglunp(ctx, &x); }), 0);
}

// kglmk0 marks block 0 of an object being built; anything else is 17055.
TEST_F(Keeps, MarkBlockZero) {
  kglhd* hd = handle("NEW");
  EXPECT_EQ(raised([&] { kglmk0(ctx, hd); }), KGL_E_MARKNOTX);
  kglpn* x = load(hd, 0x1, 3, KGLOWN_TRANSACTION);
  hd->kglhddmk = 0;
  hd->kglhdlmk = 0;
  ASSERT_EQ(raised([&] { kglmk0(ctx, hd); }), 0);
  EXPECT_EQ(hd->kglhddmk, 0x1);
  EXPECT_EQ(hd->kglhdlmk, 0x1);
  EXPECT_EQ(raised([&] { kglunp(ctx, &x); }), 0);
}

// A scan visits handles with known objects; an answer of 0x101 acts on
// the handle (pinned: obsolete; unpinned: purged) and ends the scan.
TEST_F(Keeps, ScanActsAndStops) {
  kglhd* a1 = handle("A1");
  kglhd* a2 = handle("A2");
  kglhd* a3 = handle("A3");
  handle("NOTHING");
  kglpn* held = load(a1, 0x1);
  kglpn* p2 = load(a2, 0x1);
  kglpn* p3 = load(a3, 0x1);
  ASSERT_EQ(raised([&] {
              kglunp(ctx, &p2);
              kglunp(ctx, &p3);
            }),
            0);
  ScanLog all;
  ASSERT_EQ(raised([&] { kglscn(ctx, scan_double, &all); }), 0);
  EXPECT_EQ(all.seen.size(), 3u);
  ScanLog stop;
  stop.act_on = all.seen[1];
  stop.answer = 0x101;
  ASSERT_EQ(raised([&] { kglscn(ctx, scan_double, &stop); }), 0);
  EXPECT_EQ(stop.seen.size(), 2u);
  kglhd* acted = all.seen[1];
  if (acted == a1) {
    EXPECT_NE(a1->kglhdflg & KGLHD_OBS, 0u);
  } else {
    EXPECT_EQ(acted->kglhdobj->kglobflg, 0);
    EXPECT_EQ(acted->kglhddmk, 0);
  }
  EXPECT_EQ(raised([&] { kglunp(ctx, &held); }), 0);
}

// The anonymous scan: action 1 invalidates a pinned object, action 2
// empties the authorization and schema tables.
TEST_F(Keeps, AnonymousScanActions) {
  kglds ds{};
  ds.kgldsbyw = 4;
  ds.kgldsflg = 0x1;
  ds.kgldsdmk = 0x1;
  kgllk* lk = nullptr;
  kglhd* anon = nullptr;
  ASSERT_EQ(raised([&] { anon = kglget(ctx, &ds, 1, KGLOWN_SESSION, &lk); }), 0);
  kglpn* x = load(anon, 0x1, 3, KGLOWN_CALL);
  const uint8_t auth[2] = {1, 2};
  ASSERT_EQ(raised([&] {
              kglati(ctx, anon->kglhdobj, auth, 2, 0);
              kglnti(ctx, anon->kglhdobj, auth, 2, 0);
            }),
            0);
  kglfal(ctx);
  ScanLog two;
  two.act_on = anon;
  two.answer = 2;
  ASSERT_EQ(raised([&] { kglsca(ctx, scan_double, &two); }), 0);
  EXPECT_EQ(anon->kglhdobj->kglobtab->kgltaatb.kgltbcnt, 0u);
  EXPECT_EQ(anon->kglhdobj->kglobtab->kgltantb.kgltbcnt, 0u);
  ScanLog one;
  one.act_on = anon;
  one.answer = 1;
  ASSERT_EQ(raised([&] { kglsca(ctx, scan_double, &one); }), 0);
  EXPECT_EQ(anon->kglhdobj->kglobsta, 5);
  EXPECT_NE(lk->kgllkflg & 0x1, 0);
  EXPECT_EQ(raised([&] { kglunp(ctx, &x); }), 0);
}

// Posts go to the sessions holding a lock of the mode asked.
TEST_F(Keeps, PostsToLockHolders) {
  kglhd* hd = handle("EMP");
  EXPECT_EQ(raised([&] { kglpsl(ctx, hd, 2); }), KGL_E_POSTNOLOCK);
  lock(hd, 2);
  as(b);
  lock(hd, 2);
  as(c);
  lock(hd, 1);
  ASSERT_EQ(raised([&] { kglpsl(ctx, hd, 2); }), 0);
  EXPECT_EQ(seen_posts.size(), 2u);
}

}  // namespace
