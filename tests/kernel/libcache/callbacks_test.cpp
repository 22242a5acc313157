// The memory-vector callbacks of the cache: the heap callback keeps the
// object of a pinned handle, frees an unpinned object or one unpinned data
// block with its bookkeeping, and refuses heaps the cache still holds; the
// handle callback frees an idle handle (or puts it on the free list in
// instance mode); both leave the latch marks as they found them; and the
// heap manager reaches them when it flushes unpinned memory.
#include "kernel/libcache/libcache_callbacks.h"
#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

// A load that gives every wanted block 1 to 15 some data.
int load_with_data(kgsmp* ctx, kglhd* hd, kglds* ds) {
  kglob* ob = hd->kglhdobj;
  ob->kglobflg = KGLOB_EXS;
  ob->kglobsta = 1;
  for (int i = 1; i < KGL_DATABLOCKS; i++) {
    kglda* da = ob->kglobdat[i];
    if ((ds->kgldsdmk & (1u << i)) == 0 || da == nullptr) continue;
    da->kgldaptr = kghalf(ctx, da->kgldahds, 64, 1, nullptr, "test block");
  }
  return 0;
}

class Callbacks : public OwnersTest {
 protected:
  void SetUp() override {
    OwnersTest::SetUp();
    for (auto& f : client.kglsflod) f = load_with_data;
    update_client();
  }
  void unpin(kglpn* pn) { EXPECT_EQ(raised([&] { kglunp(ctx, &pn); }), 0); }
  int8_t& mark(int32_t i) { return kglpgp(ctx)->kglpglat[i].kgllthld; }
  // A callback's answer, or -(the internal error's code).
  template <typename Call>
  int answer(Call&& call) {
    int r = -1;
    const int32_t err = raised([&] { r = call(); });
    return err != 0 ? -err : r;
  }
};

// The object of a pinned handle stays; once unpinned it is freed, the
// handle keeps its name and loses the object.
TEST_F(Callbacks, ObjectHeapKeptWhilePinnedFreedOnceUnpinned) {
  kglhd* hd = handle("EMP");
  kglpn* pn = pinned(hd, 0x1);
  kglob* ob = hd->kglhdobj;
  ASSERT_NE(ob, nullptr);
  kghds* heap0 = ob->kglobdat[0]->kgldahds;
  EXPECT_EQ(answer([&] { return kglhpd(ctx, heap0, ob); }), 0);
  EXPECT_EQ(hd->kglhdobj, ob);
  EXPECT_EQ(ob->kglobflg, KGLOB_EXS);
  unpin(pn);
  EXPECT_EQ(answer([&] { return kglhpd(ctx, heap0, ob); }), 1);
  EXPECT_EQ(hd->kglhdobj, nullptr);
  EXPECT_EQ(hd->kglhddmk, 0);
  EXPECT_EQ(kgllcp(sg, 0, 1)->kgllcopr, 0);
  EXPECT_EQ(handle("EMP"), hd);
}

// A data block's heap frees only that block and clears its bit; the
// object and its other blocks stay.
TEST_F(Callbacks, DataBlockHeapFreesOnlyThatBlock) {
  kglhd* hd = handle("PKG");
  kglpn* pn = pinned(hd, 0x15);
  kglob* ob = hd->kglhdobj;
  EXPECT_EQ(hd->kglhddmk, 0x15);
  as(b);
  kglpn* more = pinned(hd, 0x11);
  as(a);
  unpin(pn);
  kglda* d2 = ob->kglobdat[2];
  EXPECT_EQ(answer([&] { return kglhpd(ctx, d2->kgldahds, ob); }), 1);
  EXPECT_EQ(hd->kglhddmk, 0x11);
  EXPECT_EQ(d2->kgldaptr, nullptr);
  EXPECT_EQ(d2->kgldahds->kghdsfst, nullptr);
  EXPECT_EQ(hd->kglhdobj, ob);
  EXPECT_NE(ob->kglobdat[4]->kgldaptr, nullptr);
  EXPECT_EQ(kgllcp(sg, 0, 0)->kgllcopr, 0);
  // Block 4 is still pinned: refused with the heap, handle and number.
  EXPECT_EQ(answer([&] { return kglhpd(ctx, ob->kglobdat[4]->kgldahds, ob); }), -KGL_E_HPDBLOCK);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(ob->kglobdat[4]->kgldahds));
  EXPECT_EQ(num_item(3), reinterpret_cast<uintptr_t>(hd));
  EXPECT_EQ(num_item(4), 4u);
  // A block already freed has no data any more.
  EXPECT_EQ(answer([&] { return kglhpd(ctx, d2->kgldahds, ob); }), -KGL_E_HPDBLOCK);
  // A heap that is no block of the object.
  kerneltest::HeapMem other(1);
  EXPECT_EQ(answer([&] { return kglhpd(ctx, other.get(), ob); }), -KGL_E_HPDBLOCK);
  EXPECT_EQ(num_item(4), 16u);
  EXPECT_EQ(mark(0), 0);
  as(b);
  unpin(more);
}

// Object heaps the cache keeps pinned (a kept handle) are an internal
// error with its banner and the handle's dump; a cross-latch object under
// a child latch is one of its own.
TEST_F(Callbacks, ReclaimOfHeldObjectsIsRefused) {
  kglhd* hd = handle("EMP");
  unpin(pinned(hd, 0x1));
  kglob* ob = hd->kglhdobj;
  kghds* heap0 = ob->kglobdat[0]->kgldahds;
  hd->kglhdkmk = 0x1;
  seen.out.clear();
  EXPECT_EQ(answer([&] { return kglhpd(ctx, heap0, ob); }), -KGL_E_HPDPINNED);
  EXPECT_NE(seen.out.find("*** KGL INTERNAL ERROR 17068 ***\n"), std::string::npos);
  EXPECT_NE(seen.out.find("LIBRARY OBJECT HANDLE: handle="), std::string::npos);
  EXPECT_GE(count("dump"), 1u);
  hd->kglhdkmk = 0;
  ob->kglobpad[0] |= KGLOB_XLATCH;
  EXPECT_EQ(answer([&] { return kglhpd(ctx, heap0, ob); }), -KGL_E_HPDXLATCH);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(ob));
  ob->kglobpad[0] = 0;
  EXPECT_EQ(hd->kglhdobj, ob);
}

// The callbacks mark the latch held while they work and put the mark
// back as they found it; with the latch already held and record 0 busy
// the heap callback takes record 2 and the handle callback needs record 1.
TEST_F(Callbacks, LatchMarksAndBusyRecords) {
  kglhd* hd = handle("PKG");
  unpin(pinned(hd, 0x5));
  kglob* ob = hd->kglhdobj;
  kglda* d2 = ob->kglobdat[2];
  EXPECT_EQ(answer([&] { return kglhpd(ctx, d2->kgldahds, ob); }), 1);
  EXPECT_EQ(mark(0), 0);
  EXPECT_EQ(hd->kglhddmk, 0x1);
  // Record 0 busy with the latch held: record 2 does the work.
  unpin(pinned(hd, 0x5));
  mark(0) = 1;
  kgllcp(sg, 0, 0)->kgllcopr = KGLLC_PIN;
  EXPECT_EQ(answer([&] { return kglhpd(ctx, d2->kgldahds, ob); }), 1);
  EXPECT_EQ(mark(0), 1);
  EXPECT_EQ(kgllcp(sg, 0, 0)->kgllcopr, KGLLC_PIN);
  EXPECT_EQ(kgllcp(sg, 0, 2)->kgllcopr, 0);
  // Records 0 and 2 busy.
  mark(0) = 0;
  kgllcp(sg, 0, 0)->kgllcopr = 0;
  unpin(pinned(hd, 0x5));
  mark(0) = 1;
  kgllcp(sg, 0, 0)->kgllcopr = KGLLC_PIN;
  kgllcp(sg, 0, 2)->kgllcopr = KGLLC_REF;
  EXPECT_EQ(answer([&] { return kglhpd(ctx, d2->kgldahds, ob); }), -KGL_E_HPDRECBUSY);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(d2->kgldahds));
  EXPECT_EQ(num_item(3), reinterpret_cast<uintptr_t>(hd));
  EXPECT_EQ(num_item(4), static_cast<uintptr_t>(KGLLC_REF));
  // Records 0 and 1 busy for the handle callback.
  kgllcp(sg, 0, 1)->kgllcopr = KGLLC_OBFREE;
  EXPECT_EQ(answer([&] { return kglhdd(ctx, kgsshp(ctx), hd); }), -KGL_E_HDDRECBUSY);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(hd));
  EXPECT_EQ(num_item(3), static_cast<uintptr_t>(KGLLC_OBFREE));
  EXPECT_EQ(mark(0), 1);
  for (int r = 0; r < 3; r++) kgllcp(sg, 0, r)->kgllcopr = 0;
  mark(0) = 0;
  EXPECT_EQ(hd->kglhddmk, 0x5);
}

// An idle handle: freed back to its pool, or in instance mode put on the
// free list and kept (0).
TEST_F(Callbacks, IdleHandles) {
  kglhd* hd = handle("EMP");
  unpin(pinned(hd, 0x1));
  shared->kgsfmi = 1;
  EXPECT_EQ(answer([&] { return kglhdd(ctx, kgsshp(ctx), hd); }), 0);
  EXPECT_NE(hd->kglhdflg & KGLHD_FRE, 0u);
  EXPECT_EQ(sg->kglsgfre[0].kgglknxt, &hd->kglhdfre);
  EXPECT_EQ(hd->kglhdobj, nullptr);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, 1u);
  EXPECT_EQ(mark(0), 0);
  shared->kgsfmi = 0;
  kglhd* other = handle("DEPT");
  EXPECT_EQ(sg->kglsghts->kglhtcnt, 2u);
  EXPECT_EQ(answer([&] { return kglhdd(ctx, kgsshp(ctx), other); }), 0);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, 1u);
  EXPECT_EQ(kgllcp(sg, 0, 1)->kgllcopr, 0);
  // Nothing of the cache: kept.
  EXPECT_EQ(answer([&] { return kglhdd(ctx, kgsshp(ctx), nullptr) + kglhpd(ctx, nullptr, nullptr); }), 0);
}

// A flush of the shared heap discards every unpinned heap and idle handle
// through the callbacks: the unpinned object and the idle handle go, the
// pinned one stays whole.
TEST_F(Callbacks, FlushOfTheSharedHeapReclaimsThroughTheCallbacks) {
  kglhd* idle = handle("EMP");
  unpin(pinned(idle, 0x5));
  kglhd* held = handle("DEPT");
  kglpn* pn = pinned(held, 0x5);
  ASSERT_NE(idle->kglhdobj, nullptr);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, 2u);
  ASSERT_EQ(raised([&] { kghfsh(ctx, kgsshp(ctx)); }), 0);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, 1u);
  EXPECT_EQ(held->kglhddmk, 0x5);
  EXPECT_NE(held->kglhdobj->kglobdat[2]->kgldaptr, nullptr);
  EXPECT_EQ(handle("DEPT"), held);
  unpin(pn);
}

// The handle operations of the same family: invalidate (the object marked
// INVL, or its contents freed and its trailing null locks marked to be
// broken), remove from the bucket, and free; each checks its latch.
TEST_F(Callbacks, InvalidateRemoveAndFreeAHandle) {
  host_latches();
  kglhd* hd = handle("EMP");
  unpin(pinned(hd, 0x5));
  kglob* ob = hd->kglhdobj;
  ASSERT_NE(ob, nullptr);
  kgllk* lk = nullptr;
  ASSERT_EQ(lock(hd, 1, &lk), 0);
  kglfal(ctx);
  // Without the whole-cache latch: refused, nothing changed.
  EXPECT_EQ(raised([&] { kglhdi(ctx, hd, 0); }), KGL_E_NOLATCH);
  EXPECT_EQ(ob->kglobsta, 1);
  ASSERT_EQ(raised([&] {
              kglwlget(ctx, &shared->kgl2l01);
              kglhdi(ctx, hd, 0);
            }),
            0);
  EXPECT_EQ(ob->kglobsta, 5);
  EXPECT_EQ(hd->kglhddmk, 0x5);
  EXPECT_EQ(lk->kgllkflg & 0x2, 0);
  // The whole-cache latch stands for every child latch.
  // A handle kept by its PKP flag keeps its object as it is.
  hd->kglhdflg |= KGLHD_PKP;
  ob->kglobsta = 1;
  ASSERT_EQ(raised([&] { kglhdi(ctx, hd, 0); }), 0);
  EXPECT_EQ(ob->kglobsta, 1);
  hd->kglhdflg &= ~KGLHD_PKP;
  ASSERT_EQ(raised([&] { kglhdi(ctx, hd, 1); }), 0);
  kglwlfre(ctx);
  EXPECT_EQ(hd->kglhdobj, ob);
  EXPECT_EQ(hd->kglhddmk, 0);
  EXPECT_EQ(ob->kglobflg, 0);
  EXPECT_EQ(ob->kglobdat[2]->kgldaptr, nullptr);
  EXPECT_NE(lk->kgllkflg & 0x2, 0);
  ASSERT_EQ(kerneltest::protect(ctx, [&] {
              kgllatget(ctx, hd->kglhdlat, &shared->kgl2l01);
              kgllkdl(ctx, lk, 0);
            }),
            0);
  kglfal(ctx);

  // Removed from its bucket: the name finds a new handle.
  const uint32_t named = sg->kglsghts->kglhtcnt;
  EXPECT_EQ(raised([&] { kglhdr(ctx, hd); }), KGL_E_NOLATCH);
  ASSERT_EQ(raised([&] {
              kgllatget(ctx, hd->kglhdlat, &shared->kgl2l01);
              kglhdr(ctx, hd);
            }),
            0);
  kglfal(ctx);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, named - 1);
  kglhd* fresh = handle("EMP");
  EXPECT_NE(fresh, hd);
  // Freed: its object goes, and its chunk is the next one its pool gives.
  EXPECT_EQ(raised([&] { kglhdf(ctx, hd); }), KGL_E_NOLATCH);
  ASSERT_EQ(raised([&] {
              kgllatget(ctx, hd->kglhdlat, &shared->kgl2l01);
              kglhdf(ctx, hd);
            }),
            0);
  kglfal(ctx);
  EXPECT_EQ(handle("DEPT"), hd);
}

}  // namespace
