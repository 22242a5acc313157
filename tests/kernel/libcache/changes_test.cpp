// State changes under an exclusive lock and pin: create on a known
// non-existent object, alter with an unchanged timestamp, drop for good,
// the flush of pending changes, verification against a timestamp with the
// invalidation of dependents, invalidation by name, the access check's
// type bits, and every change on an anonymous handle.
#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

uint16_t load_flags = KGLOB_NEX;
int flushes = 0;

int load_double(kgsmp*, kglhd* hd, kglds*) {
  hd->kglhdobj->kglobflg = load_flags;
  hd->kglhdobj->kglobsta = 1;
  hd->kglhdobj->kglobtyp = 2;
  return 0;
}
int change_double(kgsmp*, kglhd*) {
  flushes++;
  return 0;
}

const uint8_t kT1[7] = {120, 126, 3, 1, 1, 1, 1};
const uint8_t kT2[7] = {120, 126, 4, 1, 1, 1, 1};

class Changes : public OwnersTest {
 protected:
  void SetUp() override {
    OwnersTest::SetUp();
    load_flags = KGLOB_NEX;
    flushes = 0;
    for (auto& f : client.kglsflod) f = load_double;
    for (auto& f : client.kglsfchg) f = change_double;
    update_client();
  }
  // The handle locked and pinned exclusive by the transaction owner.
  kglpn* exclusive(kglhd* hd, uint16_t blocks = 0x1) {
    kgllk* lk = nullptr;
    EXPECT_EQ(lock(hd, 3, &lk), 0);
    kglfal(ctx);
    kglds ds{};
    ds.kgldsbyw = 3;
    ds.kgldsdmk = blocks;
    kglpn* pn = nullptr;
    EXPECT_EQ(raised([&] { kglpin(ctx, &ds, lk, hd, 3, KGLOWN_TRANSACTION, &pn); }), 0);
    kglfal(ctx);
    return pn;
  }
};

// Create: only on an object known not to exist; flags 0x15 and the
// timestamp, the previous one saved once.
TEST_F(Changes, CreateSetsFlagsAndSavesThePreviousTimestampOnce) {
  kglhd* hd = handle("EMP");
  EXPECT_EQ(raised([&] { kglcrt(ctx, hd, kT1); }), 17010);
  exclusive(hd);
  hd->kglhdnam->kglnaflg |= KGLNA_TIM;
  memcpy(hd->kglhdnam->kglnatim, kT1, 7);
  ASSERT_EQ(raised([&] { kglcrt(ctx, hd, kT2); }), 0);
  EXPECT_EQ(hd->kglhdobj->kglobflg, 0x15);
  EXPECT_EQ(memcmp(hd->kglhdnam->kglnatim, kT2, 7), 0);
  EXPECT_EQ(memcmp(hd->kglhdnam->kglnaptm, kT1, 7), 0);
  EXPECT_EQ(raised([&] { kglcrt(ctx, hd, kT1); }), 17011);
  hd->kglhdobj->kglobflg = KGLOB_NEX | KGLOB_CRT;
  EXPECT_EQ(raised([&] { kglcrt(ctx, hd, kT1); }), 17012);
  // The flush hands the change to the client and clears it.
  EXPECT_EQ(raised([&] { kglfls(ctx); }), 0);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(hd->kglhdobj->kglobflg, KGLOB_NEX);
  ASSERT_EQ(raised([&] { kglcrt(ctx, hd, kT1); }), 0);
  // The previous timestamp stays the first one saved.
  EXPECT_EQ(memcmp(hd->kglhdnam->kglnaptm, kT1, 7), 0);
  EXPECT_EQ(memcmp(hd->kglhdnam->kglnatim, kT1, 7), 0);
}

// Alter with the current timestamp changes neither timestamp.
TEST_F(Changes, AlterWithTheSameTimestampKeepsIt) {
  load_flags = KGLOB_EXS;
  kglhd* hd = handle("EMP");
  exclusive(hd);
  hd->kglhdnam->kglnaflg |= KGLNA_TIM;
  memcpy(hd->kglhdnam->kglnatim, kT1, 7);
  ASSERT_EQ(raised([&] { kglalt(ctx, hd, kT1); }), 0);
  EXPECT_EQ(hd->kglhdobj->kglobflg, 0x25);
  EXPECT_EQ(hd->kglhdnam->kglnaflg & KGLNA_PTM, 0);
  EXPECT_EQ(raised([&] { kglalt(ctx, hd, kT2); }), 17016);
}

// Drop for good: type 10, status valid, the timestamp of 31 December 4712
// 23:59:59, flush-and-free flags; the flush then releases the pin.
TEST_F(Changes, DropForGood) {
  load_flags = KGLOB_EXS;
  kglhd* hd = handle("EMP");
  kglpn* x = exclusive(hd, 0x5);
  ASSERT_EQ(raised([&] { kgldrx(ctx, hd); }), 0);
  kglob* ob = hd->kglhdobj;
  EXPECT_EQ(ob->kglobtyp, 10);
  EXPECT_EQ(ob->kglobsta, 1);
  EXPECT_NE(ob->kglobflg & KGLOB_DRP, 0);
  EXPECT_EQ(memcmp(hd->kglhdnam->kglnatim, kglnet, 7), 0);
  EXPECT_EQ(hd->kglhddmk, 0);
  EXPECT_NE(hd->kglhdflg & KGLHD_FUP, 0u);
  // The pending drop holds the pin until the flush.
  kglpn* slot = x;
  EXPECT_EQ(raised([&] { kglunp(ctx, &slot); }), 0);
  EXPECT_EQ(x->kglpnhdl, hd);
  EXPECT_EQ(raised([&] { kglfls(ctx); }), 0);
  EXPECT_EQ(ob->kglobflg & KGLOB_DRP, 0);
  slot = x;
  EXPECT_EQ(raised([&] { kglunp(ctx, &slot); }), 0);
  EXPECT_EQ(x->kglpnhdl, nullptr);
}

// The flush clears the change marks of blocks 0 to 14 and leaves block
// 15's.
TEST_F(Changes, FlushResetsBlocksZeroToFourteen) {
  load_flags = KGLOB_EXS;
  kglhd* hd = handle("EMP");
  exclusive(hd, 0x8001);
  ASSERT_EQ(raised([&] { kglupd(ctx, hd); }), 0);
  kglob* ob = hd->kglhdobj;
  ob->kglobdat[0]->kgldachg = 1;
  ob->kglobdat[15]->kgldachg = 1;
  EXPECT_EQ(raised([&] { kglfls(ctx); }), 0);
  EXPECT_EQ(ob->kglobdat[0]->kgldachg, 0);
  EXPECT_EQ(ob->kglobdat[15]->kgldachg, 1);
  EXPECT_EQ(ob->kglobflg & KGLOB_UPD, 0);
}

// Verification: an equal timestamp returns the status; another one
// returns 5 and invalidates the reference-only dependents.
TEST_F(Changes, VerifyInvalidatesDependents) {
  load_flags = KGLOB_EXS;
  kglhd* emp = handle("EMP");
  kglpn* x = exclusive(emp);
  emp->kglhdnam->kglnaflg |= KGLNA_TIM;
  memcpy(emp->kglhdnam->kglnatim, kT1, 7);
  kglhd* cursor = handle("SELECT");
  cursor->kglhdflg |= KGLHD_RON;
  kglds ds{};
  ds.kgldsbyw = 3;
  ds.kgldsdmk = 1;
  kglpn* cp = nullptr;
  ASSERT_EQ(raised([&] { kglpin(ctx, &ds, nullptr, cursor, 3, KGLOWN_CALL, &cp); }), 0);
  kglfal(ctx);
  ASSERT_EQ(raised([&] { kgldti(ctx, cursor->kglhdobj, emp, 0, 0); }), 0);
  int32_t st = 0;
  ASSERT_EQ(raised([&] { st = kglver(ctx, emp, kT1); }), 0);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(cursor->kglhdobj->kglobsta, 1);
  ASSERT_EQ(raised([&] { st = kglver(ctx, emp, kT2); }), 0);
  EXPECT_EQ(st, 5);
  EXPECT_EQ(emp->kglhdobj->kglobsta, 5);
  EXPECT_EQ(cursor->kglhdobj->kglobsta, 5);
  EXPECT_EQ(cursor->kglhdivc, 1u);
  (void)x;
}

// Invalidation by the name of a handle that is not in the table does
// nothing and makes no handle; an access type above 18 is 17035.
TEST_F(Changes, InvalidateByUnknownNameAndAccessBits) {
  kglnm nm = name("NOWHERE");
  nm.kglnmtim = kT1;
  const uint32_t before = sg->kglsghts->kglhtcnt;
  EXPECT_EQ(raised([&] { kglivl(ctx, nullptr, &nm, 1, 0); }), 0);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, before);
  EXPECT_FALSE(kgllatheld(ctx, 0));
  EXPECT_EQ(raised([&] { kglchk1(ctx, nullptr, nullptr, 0, nullptr, 19); }), KGL_E_CHKBIT);
  EXPECT_EQ(num_item(2), 19u);
  EXPECT_EQ(raised([&] { kglchk1(ctx, nullptr, nullptr, 0, nullptr, 18); }), 0);
}

// Every change operation on an anonymous handle, which has no name record
// and so no timestamp, changes the object and leaves the timestamp alone.
TEST_F(Changes, AnonymousHandles) {
  kglds ds{};
  ds.kgldsbyw = 4;
  ds.kgldsflg = 0x1;
  kgllk* lk = nullptr;
  kglhd* anon = nullptr;
  ASSERT_EQ(raised([&] { anon = kglget(ctx, &ds, 1, KGLOWN_SESSION, &lk); }), 0);
  ASSERT_EQ(anon->kglhdnam, nullptr);
  kgllk* x = nullptr;
  ASSERT_EQ(lock(anon, 3, &x), 0);
  kglfal(ctx);
  ds.kgldsbyw = 3;
  ds.kgldsdmk = 1;
  kglpn* pn = nullptr;
  ASSERT_EQ(raised([&] { kglpin(ctx, &ds, x, anon, 3, KGLOWN_TRANSACTION, &pn); }), 0);
  kglfal(ctx);
  ASSERT_EQ(raised([&] { kglcrt(ctx, anon, kT1); }), 0);
  EXPECT_EQ(anon->kglhdobj->kglobflg, 0x15);
  ASSERT_EQ(raised([&] { kglsts(ctx, anon, kT2); }), 0);
  ASSERT_EQ(raised([&] { kglfls(ctx); }), 0);
  ASSERT_EQ(raised([&] { kglalt(ctx, anon, kT2); }), 0);
  ASSERT_EQ(raised([&] { kglfls(ctx); }), 0);
  ASSERT_EQ(raised([&] { kgludp(ctx, anon); }), 0);
  EXPECT_NE(anon->kglhdobj->kglobflg & 0x900, 0);
  ASSERT_EQ(raised([&] { kglfls(ctx); }), 0);
  ASSERT_EQ(raised([&] { kgldrp(ctx, anon); }), 0);
  EXPECT_EQ(anon->kglhdobj->kglobflg, KGLOB_NEX | KGLOB_DRP);
  ASSERT_EQ(raised([&] { kglfls(ctx); }), 0);
  int32_t st = 0;
  ASSERT_EQ(raised([&] { st = kglver(ctx, anon, kT1); }), 0);
  EXPECT_EQ(st, 1);
  anon->kglhdobj->kglobflg = KGLOB_EXS;
  ASSERT_EQ(raised([&] { kgldrx(ctx, anon); }), 0);
  EXPECT_EQ(anon->kglhdobj->kglobtyp, 10);
  ASSERT_EQ(raised([&] { kglfls(ctx); }), 0);
}

// The exchange of two handles' objects: masks, objects and the first
// pins' blocks change places; each handle keeps its object flags; objects
// with dependencies are refused.
TEST_F(Changes, ExchangeObjects) {
  load_flags = KGLOB_EXS;
  kglhd* h1 = handle("EMP");
  kglhd* h2 = handle("EMP_NEW");
  EXPECT_EQ(raised([&] { kglswp(ctx, h1, h2); }), KGL_E_SWPNOTX);
  kglpn* p1 = exclusive(h1, 0x1);
  kglpn* p2 = exclusive(h2, 0x5);
  kglob* o1 = h1->kglhdobj;
  kglob* o2 = h2->kglhdobj;
  o1->kglobflg = KGLOB_EXS | KGLOB_LOC;
  ASSERT_EQ(raised([&] { kglswp(ctx, h1, h2); }), 0);
  EXPECT_EQ(h1->kglhdobj, o2);
  EXPECT_EQ(h2->kglhdobj, o1);
  EXPECT_EQ(o2->kglobhdl, h1);
  EXPECT_EQ(o1->kglobhdl, h2);
  EXPECT_EQ(h1->kglhddmk, 0x5);
  EXPECT_EQ(h2->kglhddmk, 0x1);
  EXPECT_EQ(p1->kglpndmk, 0x5);
  EXPECT_EQ(p2->kglpndmk, 0x1);
  EXPECT_EQ(o2->kglobflg, KGLOB_EXS | KGLOB_LOC);
  EXPECT_EQ(o1->kglobflg, KGLOB_EXS);
  EXPECT_FALSE(kgllatheld(ctx, h1->kglhdlat));
  kglhd* other = handle("DEPT");
  ASSERT_EQ(raised([&] { kgldti(ctx, o2, other, 0, 0); }), 0);
  EXPECT_EQ(raised([&] { kglswp(ctx, h1, h2); }), KGL_E_SWPDEPS);
}

}  // namespace
