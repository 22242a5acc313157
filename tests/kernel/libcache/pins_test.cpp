// Pins between sessions of one process, with the host's wait and post
// slots as doubles that count the seconds waited: grants in arrival
// order, null pins, the exclusive waiter's step-back and time limit, the
// release that frees a half-loaded object, process-memory blocks released
// by another process, and an owner's cleanup through the pin kind.
#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

using libcachetest::pin_at;

class Pins : public OwnersTest {
 protected:
  // A pin of the current session under its session owner, or the error
  // number (ordinary errors); the latch the grant leaves held is given back.
  int32_t pin(kglhd* hd, int32_t mode, kglpn** out, int nowait = 0, kgllk* lk = nullptr) {
    kgsso* owner = session_word;
    const int32_t err = kerneltest::protect(ctx, [&] { *out = kglpnal(ctx, hd, mode, owner, lk, 1, nowait); });
    kglfal(ctx);
    return err;
  }
  int32_t release(kglpn* pn, int32_t reason = 1) {
    return raised([&] { EXPECT_EQ(kglpndl(ctx, pn, reason), 1); });
  }
  // A waiting pin that stands in for another session's request.
  void queue_waiter(kglhd* hd, kglpn& w, int32_t mode) {
    w = kglpn{};
    kgglkini(&w.kglpnlnk);
    w.kglpnhdl = hd;
    w.kglpnreq = static_cast<int8_t>(mode);
    kgllstbk(&hd->kglhdpwt, &w.kglpnlnk);
  }

  static constexpr int32_t kTimeout = 4022;
  void SetUp() override {
    OwnersTest::SetUp();
    client.kglsftmo = kTimeout;
    update_client();
  }
};

// The host's pin instance locks: the handles whose request is pending on
// the latch it is told about are granted the mode they asked for.
std::vector<int32_t>* instance_latches = nullptr;
int grant_instance_locks(kgsmp* ctx, int32_t latch) {
  instance_latches->push_back(latch);
  kglsg* sg = kglsgp(ctx);
  for (kglhd* hd = sg->kglsgprc[latch]; hd != nullptr;) {
    kglhd* next = hd->kglhdpil.kglpiprc;
    hd->kglhdpil.kglpimod = hd->kglhdpil.kglpireq;
    hd->kglhdpil.kglpireq = 0;
    hd->kglhdpil.kglpiflg &= static_cast<uint8_t>(~0x1);
    hd->kglhdpil.kglpiprc = nullptr;
    hd = next;
  }
  sg->kglsgprc[latch] = nullptr;
  return 0;
}

// In instance mode with pin instance locks, a pin that the instance lock
// does not cover yet asks the host for it and waits until it is granted;
// a pin it covers is granted at once.
TEST_F(Pins, InstanceModePinsWaitForTheInstanceLock) {
  std::vector<int32_t> latches;
  instance_latches = &latches;
  client.kglsfpil = grant_instance_locks;
  update_client();
  kglhd* hd = handle("EMP");
  shared->kgsfmi = 1;
  sg->kglsgflg |= KGLSG_PINIL;
  kglpn* s = nullptr;
  ASSERT_EQ(pin(hd, 2, &s), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kglpnmod, 2);
  EXPECT_EQ(latches, std::vector<int32_t>{hd->kglhdlat});
  EXPECT_EQ(seen_waits.size(), 1u);
  EXPECT_EQ(hd->kglhdpil.kglpimod, 2);
  // Covered now: another share pin needs neither the host nor a wait.
  as(b);
  kglpn* s2 = nullptr;
  ASSERT_EQ(pin(hd, 2, &s2), 0);
  EXPECT_EQ(s2->kglpnmod, 2);
  EXPECT_EQ(latches.size(), 1u);
  EXPECT_EQ(seen_waits.size(), 1u);
  EXPECT_EQ(release(s2), 0);
  as(a);
  EXPECT_EQ(release(s), 0);
  shared->kgsfmi = 0;
  instance_latches = nullptr;
}

// A null pin is granted at once whatever is held or waited for, goes to
// the end of the owners and leaves the handle's pin mode as it was.
TEST_F(Pins, NullPinIsGrantedAtOnceAndLeavesTheMode) {
  for (int32_t held : {2, 3}) {
    kglhd* hd = handle(held == 2 ? "EMP" : "DEPT");
    kglpn* first = nullptr;
    kglpn* null_pin = nullptr;
    ASSERT_EQ(pin(hd, held, &first), 0);
    kglpn w;
    queue_waiter(hd, w, 3);
    as(b);
    ASSERT_EQ(pin(hd, 1, &null_pin, 1), 0);
    ASSERT_NE(null_pin, nullptr);
    EXPECT_EQ(null_pin->kglpnmod, 1);
    EXPECT_EQ(hd->kglhdpmd, held);
    EXPECT_EQ(pin_at(hd->kglhdpow.kgglknxt), first);
    EXPECT_EQ(pin_at(hd->kglhdpow.kgglkprv), null_pin);
    EXPECT_TRUE(seen_waits.empty());
    kgllstrm(&w.kglpnlnk);
    EXPECT_EQ(release(null_pin), 0);
    EXPECT_EQ(hd->kglhdpmd, held);
    as(a);
    EXPECT_EQ(release(first), 0);
    EXPECT_EQ(hd->kglhdpmd, 0);
  }
}

// A share pin behind a held exclusive one is refused without waiting, and
// waits until the release grants it and posts its process.
TEST_F(Pins, ReleaseGrantsTheWaiterAndPostsIt) {
  kglhd* hd = handle("EMP");
  kglpn* x = nullptr;
  kglpn* s = nullptr;
  ASSERT_EQ(pin(hd, 3, &x), 0);
  as(b);
  EXPECT_EQ(pin(hd, 2, &s, 1), 0);
  EXPECT_EQ(s, nullptr);
  // The refused free-standing pin is not left behind for B's cleanup,
  // whose release could not find its handle.
  EXPECT_TRUE(kglempty(&b.so.kgsspchl));
  wait_hook = [&](int n) {
    if (n != 2) return;
    as(a);
    EXPECT_EQ(release(x), 0);
    as(b);
  };
  ASSERT_EQ(pin(hd, 2, &s), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kglpnmod, 2);
  EXPECT_EQ(hd->kglhdpmd, 2);
  ASSERT_EQ(seen_waits.size(), 2u);
  EXPECT_EQ(seen_waits[0].seconds, 3);
  EXPECT_EQ(seen_waits[0].mode, 2 * 10 + 1);
  EXPECT_EQ(seen_waits[0].lock, s);
  ASSERT_EQ(seen_posts.size(), 1u);
  EXPECT_EQ(seen_posts[0], &process.kgsspobj);
  EXPECT_EQ(release(s), 0);
}

// A foreground exclusive waiter steps back behind the other waiters every
// 30 seconds and gives up with the client's time-out error after 300; on a
// reference-only handle it waits on until it is granted.
TEST_F(Pins, ExclusiveWaiterStepsBackAndTimesOut) {
  kglhd* hd = handle("EMP");
  kglpn* s = nullptr;
  ASSERT_EQ(pin(hd, 2, &s), 0);
  kglpn other;
  kglpn* x = nullptr;
  std::vector<int> at_back;
  wait_hook = [&](int n) {
    if (n == 1) queue_waiter(hd, other, 3);
    kglpn* last = pin_at(hd->kglhdpwt.kgglkprv);
    if (last != &other) at_back.push_back(n);
  };
  as(b);
  EXPECT_EQ(pin(hd, 3, &x), kTimeout);
  EXPECT_EQ(seen_waits.size(), 100u);
  // Every tenth wait (30 seconds) the request went behind the other waiter
  // and then had it behind itself again at the next step-back.
  ASSERT_FALSE(at_back.empty());
  EXPECT_EQ(at_back.front(), 11);
  EXPECT_EQ(pin_at(hd->kglhdpwt.kgglknxt), &other);
  EXPECT_EQ(hd->kglhdpwt.kgglknxt->kgglknxt, &hd->kglhdpwt);
  kgllstrm(&other.kglpnlnk);

  // Reference-only: no limit; the holder lets go after 150 waits.
  hd->kglhdflg |= KGLHD_RON;
  seen_waits.clear();
  wait_hook = [&](int n) {
    if (n != 150) return;
    as(a);
    EXPECT_EQ(release(s), 0);
    as(b);
  };
  ASSERT_EQ(pin(hd, 3, &x), 0);
  EXPECT_EQ(seen_waits.size(), 150u);
  EXPECT_EQ(x->kglpnmod, 3);
  EXPECT_EQ(release(x), 0);
}

// A background process waits in steps of a second and gives up after five
// with the host's wait error.
TEST_F(Pins, BackgroundWaiterGivesUpAfterFiveSeconds) {
  kglhd* hd = handle("EMP");
  kglpn* x = nullptr;
  kglpn* s = nullptr;
  ASSERT_EQ(pin(hd, 3, &x), 0);
  libcachetest::background = true;
  as(b);
  EXPECT_EQ(pin(hd, 2, &s), kWaitError);
  EXPECT_EQ(seen_waits.size(), 5u);
  EXPECT_EQ(seen_waits[0].seconds, 1);
  EXPECT_TRUE(kglempty(&hd->kglhdpwt));
  libcachetest::background = false;
  as(a);
  EXPECT_EQ(release(x), 0);
}

// An exclusive pin released abnormally frees an object whose load never
// finished; released normally, or after a finished load, the object stays.
TEST_F(Pins, AbnormalReleaseFreesAHalfLoadedObject) {
  struct Case {
    int32_t reason;
    bool loaded;
    bool freed;
  };
  const Case cases[] = {{2, false, true}, {1, false, false}, {2, true, false}};
  int n = 0;
  for (const Case& c : cases) {
    kglhd* hd = handle("OBJ" + std::to_string(n++));
    kglpn* x = nullptr;
    ASSERT_EQ(pin(hd, 3, &x), 0);
    kglob* ob = nullptr;
    ASSERT_EQ(raised([&] {
                kgllatget(ctx, hd->kglhdlat, &shared->kgl2l01);
                ob = kglobal(ctx, hd);
                kglfal(ctx);
              }),
              0);
    ob->kglobflg |= KGLOB_NRC;
    if (c.loaded) ob->kglobdat[0]->kgldahds->kghdsrec = KGHDS_SHARED;
    EXPECT_EQ(release(x, c.reason), 0);
    EXPECT_EQ(hd->kglhdobj == nullptr, c.freed) << c.reason << c.loaded;
    EXPECT_EQ(hd->kglhdpmd, 0);
  }
}

// A background process that releases another process's pin leaves the
// blocks in that process's memory alone; the owner's own release frees
// them.
TEST_F(Pins, ForeignBackgroundReleaseKeepsProcessMemoryBlocks) {
  for (bool foreign : {true, false}) {
    kglhd* hd = handle(foreign ? "EMP" : "DEPT");
    kglpn* x = nullptr;
    ASSERT_EQ(pin(hd, 3, &x), 0);
    kglds ds{};
    ds.kgldsdmk = 0x3;
    ds.kgldspmk = 0x2;
    ASSERT_EQ(raised([&] { kglobpn(ctx, x, &ds, 0); }), 0);
    kglfal(ctx);
    EXPECT_NE(x->kglpnflg & 0x2, 0);
    kglda* da = hd->kglhdobj->kglobdat[1];
    ASSERT_NE(da, nullptr);
    ASSERT_NE(da->kgldahds, nullptr);
    kgssp elsewhere{};
    if (foreign) {
      libcachetest::the_process = &elsewhere;
      libcachetest::background = true;
    }
    EXPECT_EQ(release(x), 0);
    libcachetest::the_process = &process;
    libcachetest::background = false;
    if (foreign) {
      ASSERT_NE(da->kgldahds, nullptr);
      EXPECT_NE(da->kgldahds->kghdsflg & KGHDS_INIT, 0u);
    } else {
      EXPECT_EQ(da->kgldahds, nullptr);
    }
  }
}

// A foreground process may not release another process's pin of
// process-memory blocks: internal error 17064, unless the host's owner
// check says the pin stays.
TEST_F(Pins, ForeignForegroundReleaseIsRefused) {
  kglhd* hd = handle("EMP");
  kglpn* x = nullptr;
  ASSERT_EQ(pin(hd, 3, &x), 0);
  x->kglpnflg |= 0x2;
  kgssp elsewhere{};
  libcachetest::the_process = &elsewhere;
  EXPECT_EQ(raised([&] { kglpndl(ctx, x, 1); }), KGL_E_PINOTHER);
  libcachetest::the_process = &process;
  EXPECT_EQ(release(x), 0);
}

// Pins are state objects of the pin kind: deleting the owner's children
// releases them, and a pin cached by a lock is reused by its next pin.
TEST_F(Pins, OwnerCleanupReleasesPinsAndLocksCacheThem) {
  kglhd* hd = handle("EMP");
  kgllk* lk = nullptr;
  ASSERT_EQ(lock(hd, 2, &lk), 0);
  kglpn* p1 = nullptr;
  ASSERT_EQ(pin(hd, 2, &p1, 0, lk), 0);
  EXPECT_EQ(lk->kgllkpnc, p1);
  EXPECT_NE(lk->kgllkflg & 0x4, 0);
  EXPECT_EQ(release(p1), 0);
  EXPECT_EQ(lk->kgllkflg & 0x4, 0);
  kglpn* p2 = nullptr;
  ASSERT_EQ(pin(hd, 2, &p2, 0, lk), 0);
  EXPECT_EQ(p2, p1);
  // A cached chunk still counted is not handed out again.
  p2->kglpncnt = 1;
  kgsso* owner = session_word;
  EXPECT_EQ(raised([&] { kglpnal(ctx, hd, 2, owner, lk, 1, 0); }), KGL_E_PINCOUNTED);
  kglfal(ctx);
  p2->kglpncnt = 0;
  // The session's cleanup deletes the pin through the pin kind, then the lock.
  EXPECT_EQ(hd->kglhdpmd, 2);
  EXPECT_EQ(kgssdh(ctx, &a.so.kgsspobj, nullptr), 1);
  EXPECT_EQ(hd->kglhdpmd, 0);
  EXPECT_EQ(hd->kglhdlmd, 0);
  EXPECT_TRUE(kglempty(&hd->kglhdpow));
}

// A pin with a child that will not go is refused by kglpnds (17063) and
// kept by a rollback; a rollback to a later savepoint keeps the pin, one to
// its own savepoint releases it.
TEST_F(Pins, DeleteCheckAndRollbackToSavepoint) {
  kglhd* hd = handle("EMP");
  kglpn* s = nullptr;
  a.savepoint = 7;
  ASSERT_EQ(pin(hd, 2, &s), 0);
  kgssp stays{};
  kgssad(ctx, KOGS_PROCESS, &stays.kgsspobj, &s->kglpnpar.kgsspobj);
  stays.kgsspobj.kgssoflg |= KGSSO_INIT;
  EXPECT_EQ(raised([&] { kglpnds(ctx, s, 1); }), KGL_E_PINDELETE);
  EXPECT_EQ(s->kglpnmod, 2);
  kgssrm(ctx, &stays.kgsspobj);
  // Pins of the transaction owner only.
  kgssrm(ctx, &s->kglpnpar.kgsspobj);
  kgssad(ctx, KOGS_PIN, &s->kglpnpar.kgsspobj, &transaction.kgsspobj);
  s->kglpnpar.kgsspobj.kgssoflg |= KGSSO_INIT;
  EXPECT_EQ(raised([&] { kglpnrs(ctx, s, 8); }), 0);
  EXPECT_EQ(s->kglpnmod, 2);
  EXPECT_EQ(raised([&] { kglpnrs(ctx, s, 7); }), 0);
  EXPECT_EQ(hd->kglhdpmd, 0);
  EXPECT_TRUE(kglempty(&hd->kglhdpow));
}

// The pin dump names the pin, its handle, mode and lock, then its owner
// words and flags.
TEST_F(Pins, DumpAndCurrentUsersPin) {
  kglhd* hd = handle("EMP");
  kglpn* s = nullptr;
  ASSERT_EQ(pin(hd, 2, &s), 0);
  EXPECT_EQ(raised([&] { kglpnck(ctx, hd); }), KGL_E_NOLATCH);
  kglpn* found = nullptr;
  EXPECT_EQ(raised([&] {
              kgllatget(ctx, hd->kglhdlat, &shared->kgl2l01);
              found = kglpnck(ctx, hd);
              kglfal(ctx);
            }),
            0);
  EXPECT_EQ(found, s);
  EXPECT_EQ(raised([&] { kglpndm(ctx, s, 0); }), 0);
  const std::string out = seen.out;
  EXPECT_NE(out.find("LIBRARY OBJECT PIN: pin="), std::string::npos) << out;
  EXPECT_NE(out.find(" mode=S lock=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("count=0 mask=0000 savepoint=0 flags=[00]\n"), std::string::npos) << out;
  EXPECT_EQ(release(s), 0);
}

}  // namespace
