// Latch cleanup: a change stopped right after any of its recovery-record
// writes (as a process dying there would leave it, growth of the hash
// table among them) is repaired so that
// every list of the cache is consistent again; a record with code 0
// changes nothing; a finished lock allocation goes back on the list its
// mode names; a pin chunk that a lock caches survives the repair of its
// unregistered pin; a second cleanup changes nothing.
#include "kernel/libcache/libcache_callbacks.h"
#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

int cleanup_load(kgsmp* ctx, kglhd* hd, kglds* ds) {
  kglob* ob = hd->kglhdobj;
  ob->kglobflg = KGLOB_EXS;
  ob->kglobsta = 1;
  for (int i = 1; i < KGL_DATABLOCKS; i++) {
    kglda* da = ob->kglobdat[i];
    if ((ds->kgldsdmk & (1u << i)) != 0 && da != nullptr) da->kgldaptr = kghalf(ctx, da->kgldahds, 32, 1, nullptr, "b");
  }
  return 0;
}

// A ring whose links agree both ways, at most n long.
bool ring_ok(const kgglk* head, int n = 10000) {
  const kgglk* l = head;
  do {
    if (l->kgglknxt == nullptr || l->kgglknxt->kgglkprv != l) return false;
    l = l->kgglknxt;
  } while (l != head && --n > 0);
  return l == head;
}

// What is wrong with one handle, or "".
std::string check_handle(kglhd* hd) {
  for (const kgglk* l : {&hd->kglhdref, &hd->kglhdlow, &hd->kglhdlwt, &hd->kglhdltm, &hd->kglhdpow, &hd->kglhdpwt,
                         &hd->kglhdptm}) {
    if (!ring_ok(l)) return "broken list";
  }
  for (kgglk* l = hd->kglhdlow.kgglknxt; l != &hd->kglhdlow; l = l->kgglknxt) {
    const kgllk* lk = kgllkof(l);
    if (lk->kgllkhdl != hd || lk->kgllkmod == 0 || lk->kgllkreq != 0) return "bad lock owner";
  }
  for (kgglk* l = hd->kglhdlwt.kgglknxt; l != &hd->kglhdlwt; l = l->kgglknxt) {
    if (kgllkof(l)->kgllkreq == 0) return "lock waiter without request";
  }
  const int8_t lmd = kglempty(&hd->kglhdlow) ? 0 : kgllkof(hd->kglhdlow.kgglknxt)->kgllkmod;
  if (hd->kglhdlmd != lmd) return "lock mode";
  uint16_t counts[KGL_DATABLOCKS] = {};
  for (kgglk* l = hd->kglhdpow.kgglknxt; l != &hd->kglhdpow; l = l->kgglknxt) {
    const kglpn* pn = kglpnof(l);
    if (pn->kglpnhdl != hd || pn->kglpnmod == 0 || pn->kglpnreq != 0) return "bad pin owner";
    for (int i = 1; i < KGL_DATABLOCKS; i++) counts[i] += (pn->kglpndmk >> i) & 1;
  }
  for (kgglk* l = hd->kglhdpwt.kgglknxt; l != &hd->kglhdpwt; l = l->kgglknxt) {
    if (kglpnof(l)->kglpnreq == 0) return "pin waiter without request";
  }
  const int8_t pmd = kglempty(&hd->kglhdpow) ? 0 : kglpnof(hd->kglhdpow.kgglknxt)->kglpnmod;
  if (hd->kglhdpmd != pmd) return "pin mode";
  if (const kglob* ob = hd->kglhdobj; ob != nullptr) {
    if (ob->kglobhdl != hd) return "object of another handle";
    for (int i = 1; i < KGL_DATABLOCKS; i++) {
      const kglda* da = ob->kglobdat[i];
      if (da != nullptr && (da->kgldaflg & (KGLDA_PGA | KGLDA_PGAHDS)) == 0 && da->kgldacnt != counts[i]) {
        return "block pin count " + std::to_string(i);
      }
    }
  }
  return "";
}

class Cleanup : public OwnersTest {
 protected:
  void SetUp() override {
    OwnersTest::SetUp();
    for (auto& f : client.kglsflod) f = cleanup_load;
    update_client();
  }

  // What is wrong anywhere in the cache, or "": every handle of the hash
  // table and the anonymous lists, the table's count and every record.
  std::string walk() {
    kglht* ht = sg->kglsghts;
    uint32_t named = 0;
    std::vector<kgglk*> lists;
    for (uint32_t p = 0; p < KGLHT_PAGES && ht->kglhttab[p] != nullptr; p++) {
      for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) lists.push_back(&ht->kglhttab[p][b]);
    }
    const size_t buckets = lists.size();
    for (int32_t i = 0; i < sg->kglsgnlt; i++) lists.push_back(&sg->kglsgano[i]);
    for (size_t k = 0; k < lists.size(); k++) {
      kgglk* head = lists[k];
      if (!ring_ok(head)) return "broken bucket";
      for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) {
        if (k < buckets) named++;
        kglhd* hd = kglhdof(l);
        const std::string bad = check_handle(hd);
        if (!bad.empty()) return bad;
        // On its latch's free list exactly when it says so.
        const bool listed = kggchk(ctx, &sg->kglsgfre[hd->kglhdlat], &hd->kglhdfre) != 0;
        if (listed != ((hd->kglhdflg & KGLHD_FRE) != 0)) return "free list";
      }
    }
    if (named != ht->kglhtcnt) return "table count";
    for (int32_t i = 0; i < sg->kglsgnlt; i++) {
      for (int r = 0; r < KGLLC_PERLATCH; r++) {
        if (kgllcp(sg, i, r)->kgllcopr != 0) return "record left";
      }
    }
    for (int r = 0; r < KGLLC_PERLATCH; r++) {
      if (sg->kglsgplc[r].kgllcopr != 0) return "whole-cache record left";
    }
    return "";
  }

  // The cleanup of every latch as the latch layer runs it after an error
  // in this process, the latch marks given back after.
  void clean() {
    EXPECT_EQ(kerneltest::protect(ctx,
                                  [&] {
                                    kgllcu(ctx, 2, shared->kgllat);
                                    for (int32_t i = 0; i < sg->kglsgnlt; i++) kgllcu(ctx, 2, kgllatp(ctx, i));
                                  }),
              0);
    kglfal(ctx);
  }

  // Runs the script stopped after each of its record writes in turn.
  void every_stop(int instance);

  // Everything a session does to one handle, step by step.
  void script() {
    kglnm nm = name("EMP", "SCOTT");
    kglhd* hd = kglhdgn(ctx, &nm, 1, 0, 3, 0, 0);
    kglfal(ctx);
    // The hash table grows with the handle in it (code 1).
    kglwlget(ctx, &shared->kgl2l01);
    kglhtgr(ctx);
    kglwlfre(ctx);
    kgllk* la = kgllkal(ctx, hd, 1, session_word, 0, 0);
    kglfal(ctx);
    kglds ds{};
    ds.kgldsbyw = 3;
    ds.kgldsdmk = 0x5;
    kglpn* pa = nullptr;
    kglpin(ctx, &ds, la, hd, 2, KGLOWN_SESSION, &pa);
    kglfal(ctx);
    as(b);
    kgllatget(ctx, hd->kglhdlat, &shared->kgl2l01);
    kgllk* lb = kgllkal(ctx, hd, 2, session_word, 0, 0);
    kglfal(ctx);
    ds.kgldsdmk = 0x11;
    kglpn* pb = nullptr;
    kglpin(ctx, &ds, lb, hd, 2, KGLOWN_SESSION, &pb);
    kglfal(ctx);
    kglkep(ctx, hd, 0x10, 0);
    kglfal(ctx);
    kglunp(ctx, &pb);
    kglfal(ctx);
    kglukp(ctx, hd);
    kglfal(ctx);
    kgllkdl(ctx, lb, 1);
    kglfal(ctx);
    as(a);
    kglunp(ctx, &pa);
    kglfal(ctx);
    kgllkdl(ctx, la, 1);
    kglfal(ctx);
    // A dependent object's table of dependencies grows past its first
    // block and its block array (codes 2 and 3), under an exclusive pin.
    kglnm vn = name("VIEW1", "SCOTT");
    kglhd* view = kglhdgn(ctx, &vn, 1, 0, 3, 0, 0);
    kglfal(ctx);
    kglds dv{};
    dv.kgldsbyw = 3;
    dv.kgldsdmk = 1;
    kglpn* px = nullptr;
    kglob* vob = kglpin(ctx, &dv, nullptr, view, 3, KGLOWN_TRANSACTION, &px);
    kglfal(ctx);
    // A load the stop ended leaves no object to add to.
    if (vob == nullptr || (vob->kglobflg & KGLOB_EXS) == 0) return;
    // Two exclusively pinned handles exchange their objects (code 12), and
    // back again.
    kglnm wn = name("VIEW2", "SCOTT");
    kglhd* other = kglhdgn(ctx, &wn, 1, 0, 3, 0, 0);
    kglfal(ctx);
    kglpn* po = nullptr;
    kglob* oob = kglpin(ctx, &dv, nullptr, other, 3, KGLOWN_TRANSACTION, &po);
    kglfal(ctx);
    if (oob == nullptr || (oob->kglobflg & KGLOB_EXS) == 0) return;
    kglswp(ctx, view, other);
    kglswp(ctx, view, other);
    kglunp(ctx, &po);
    kglfal(ctx);
    for (int i = 0; i < 70; i++) {
      kglnm tn = name("T" + std::to_string(i), "SCOTT");
      kglhd* t = kglhdgn(ctx, &tn, 1, 0, 3, 0, 0);
      kglfal(ctx);
      kgldti(ctx, vob, t, 1, 1);
      kglfal(ctx);
    }
    kglunp(ctx, &px);
    kglfal(ctx);
    // The idle handle given back as the heap manager would (in instance
    // mode onto its latch's free list).
    kglhdd(ctx, kgsshp(ctx), hd);
  }
};

// The script stopped after each of its record writes in turn: the
// cleanup leaves a consistent cache, and a second cleanup changes
// nothing.
TEST_F(Cleanup, EveryStopIsRepaired) {
  for (int instance : {0, 1}) {
    SCOPED_TRACE(instance);
    every_stop(instance);
  }
}

void Cleanup::every_stop(int instance) {
  int stops = 0;
  bool whole = false;
  for (int n = 1; n < 2000; n++) {
    SCOPED_TRACE(n);
    TearDown();
    SetUp();
    // Instance mode for the free list of idle handles, without instance
    // locks (no host to grant them here).
    shared->kgsfmi = instance;
    sg->kglsgflg &= static_cast<uint8_t>(~(KGLSG_LOCKIL | KGLSG_PINIL | KGLSG_INVIL));
    kglpgp(ctx)->kglpgfij = n;
    const int rc = kerneltest::protect(ctx, [&] { script(); });
    if (kglpgp(ctx)->kglpgfij != 0) {
      // The whole script ran: every record write has been a stop once.
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(walk(), "");
      whole = true;
      break;
    }
    // A stop inside a load is caught by the pin, which reports it in the
    // request and goes on; any other ends the script.
    stops++;
    kgeres(ctx);
    clean();
    ASSERT_EQ(walk(), "");
    const uint32_t count = sg->kglsghts->kglhtcnt;
    clean();
    EXPECT_EQ(walk(), "");
    EXPECT_EQ(sg->kglsghts->kglhtcnt, count);
  }
  EXPECT_TRUE(whole) << "the script has more record writes than the stops tried";
  EXPECT_GT(stops, 10);
}

}  // namespace

namespace {

class CleanupRecords : public Cleanup {
 protected:
  // A lock of the current session, latch given back.
  kgllk* locked(kglhd* hd, int32_t mode) {
    kgllk* lk = nullptr;
    EXPECT_EQ(lock(hd, mode, &lk), 0);
    kglfal(ctx);
    return lk;
  }
  kgllc* record0(kglhd* hd) { return kgllcp(sg, hd->kglhdlat, 0); }
  void repair(kgllc* rc) { EXPECT_EQ(raised([&] { kgllccl(ctx, rc, 2); }), 0); }
};

// A record with code 0 changes nothing, whatever its operands.
TEST_F(CleanupRecords, CodeZeroChangesNothing) {
  kglhd* hd = handle("EMP");
  kgllk* lk = locked(hd, 2);
  kgllstrm(&lk->kgllklnk);
  kgllc* rc = record0(hd);
  kgllcset(ctx, rc, 0);
  rc->kgllcpt1 = hd;
  rc->kgllcpt2 = lk;
  repair(rc);
  EXPECT_TRUE(kglempty(&hd->kglhdlow));
  EXPECT_EQ(hd->kglhdlmd, 2);
  kgllstfr(&hd->kglhdlow, &lk->kgllklnk);
  EXPECT_EQ(walk(), "");
  EXPECT_EQ(kgllkdl(ctx, lk, 1), 1);
}

// A lock whose allocation finished (linked, registered) goes back on the
// list its state names, wherever the stop left it, and is not freed.
TEST_F(CleanupRecords, FinishedLockGoesWhereItsModeSays) {
  const struct {
    int8_t mode;
    int8_t req;
    uint8_t flags;
    const char* list;
  } cases[] = {{2, 0, 0, "owners"}, {1, 0, 0, "owners"}, {0, 2, 0, "waiters"}, {1, 0, 0x1, "broken"}, {0, 0, 0, "broken"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    kglhd* hd = handle("EMP");
    kgllk* other = locked(hd, 1);
    kgllk* lk = locked(hd, 1);
    // The stop: the lock out of every list with its new state.
    kgllstrm(&lk->kgllklnk);
    lk->kgllkmod = c.mode;
    lk->kgllkreq = c.req;
    lk->kgllkflg = c.flags;
    kgllc* rc = record0(hd);
    kgllcset(ctx, rc, KGLLC_LOCK);
    rc->kgllcpt1 = hd;
    rc->kgllcpt2 = lk;
    hd->kglhdflg |= KGLHD_USE;
    repair(rc);
    EXPECT_EQ(rc->kgllcopr, 0);
    kgglk* want = std::string(c.list) == "owners"    ? &hd->kglhdlow
                  : std::string(c.list) == "waiters" ? &hd->kglhdlwt
                                                     : &hd->kglhdltm;
    EXPECT_EQ(kggchk(ctx, want, &lk->kgllklnk), 1);
    EXPECT_EQ(lk->kgllkhdl, hd);
    EXPECT_EQ(hd->kglhdflg & KGLHD_USE, 0u);
    // A non-null owner goes in front, the rest at the back.
    if (c.mode == 2) {
      EXPECT_EQ(hd->kglhdlow.kgglknxt, &lk->kgllklnk);
    }
    if (c.mode == 1 && c.flags == 0) {
      EXPECT_EQ(hd->kglhdlow.kgglkprv, &lk->kgllklnk);
    }
    EXPECT_EQ(hd->kglhdlmd, kgllkof(hd->kglhdlow.kgglknxt)->kgllkmod);
    kgllstrm(&lk->kgllklnk);
    lk->kgllkmod = 1;
    lk->kgllkreq = 0;
    lk->kgllkflg = 0;
    kgllstbk(&hd->kglhdlow, &lk->kgllklnk);
    hd->kglhdlmd = 1;
    EXPECT_EQ(walk(), "");
    EXPECT_EQ(kgllkdl(ctx, lk, 1), 1);
    EXPECT_EQ(kgllkdl(ctx, other, 1), 1);
  }
}

// An unregistered pin goes back to its pool unless a lock caches it as
// its call or session pin.
TEST_F(CleanupRecords, PinCachedByALockSurvives) {
  kglhd* hd = handle("EMP");
  kgllk* lk = locked(hd, 1);
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    kglpn* pn = nullptr;
    ASSERT_EQ(raised([&] { pn = kglpnal(ctx, hd, 2, session_word, cached ? lk : nullptr, 1, 0); }), 0);
    kglfal(ctx);
    // The stop: the pin made but not yet registered or granted.
    kgllstrm(&pn->kglpnlnk);
    kgssrm(ctx, &pn->kglpnpar.kgsspobj);
    pn->kglpnpar.kgsspobj.kgssoflg &= static_cast<uint8_t>(~KGSSO_INIT);
    pn->kglpnmod = 0;
    hd->kglhdpmd = 0;
    kgllc* rc = record0(hd);
    kgllcset(ctx, rc, KGLLC_PIN);
    rc->kgllcpt1 = pn;
    rc->kgllcub4 = static_cast<uint32_t>(hd->kglhdlat);
    repair(rc);
    EXPECT_EQ(walk(), "");
    // The pool hands out its newest free chunk first.
    kglpn* next = nullptr;
    ASSERT_EQ(raised([&] { next = kglpnal(ctx, hd, 2, session_word, nullptr, 0, 0); }), 0);
    kglfal(ctx);
    if (cached) {
      EXPECT_NE(next, pn);
      EXPECT_EQ(lk->kgllkpnc, pn);
    } else {
      EXPECT_EQ(next, pn);
    }
    EXPECT_EQ(raised([&] { kglpndl(ctx, next, 1); }), 0);
    kglfal(ctx);
  }
  lk->kgllkpnc = nullptr;
  EXPECT_EQ(kgllkdl(ctx, lk, 1), 1);
}

// A latch that is not in the process's latch table.
TEST_F(CleanupRecords, UnknownLatch) {
  char other[32] = {};
  EXPECT_EQ(raised([&] { kgllcu(ctx, 2, other); }), KGL_E_NOCHILD);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(other));
}

}  // namespace

namespace {

using CleanupLoadLocks = Cleanup;

// The load-lock latch: a registered load lock goes back on the list its
// state names and the object's load mode follows its first owner; an
// unregistered one goes back to the pool; either way the record clears.
TEST_F(CleanupLoadLocks, LoadLockBackInPlace) {
  kglhd* hd = handle("EMP");
  kglpn* pn = pinned(hd, 0x1);
  kglob* ob = hd->kglhdobj;
  kglll* ll = nullptr;
  ASSERT_EQ(raised([&] { ll = kglllal(ctx, ob, 0x4, session_word, 0); }), 0);
  ASSERT_NE(ll, nullptr);
  // The stop: the granted load lock out of the owners, the mode not set.
  kgllstrm(&ll->kgllllnk);
  ob->kglobmod = 0;
  sg->kglsgllc->kgllcllk = ll;
  ASSERT_EQ(raised([&] { kgllcl(ctx, 2, shared->kglllt); }), 0);
  EXPECT_EQ(sg->kglsgllc->kgllcllk, nullptr);
  EXPECT_EQ(ob->kglobown.kgglknxt, &ll->kgllllnk);
  EXPECT_EQ(ob->kglobmod, 3);
  // Once more: nothing left to repair.
  ASSERT_EQ(raised([&] { kgllcl(ctx, 2, shared->kglllt); }), 0);
  EXPECT_EQ(ob->kglobown.kgglknxt, &ll->kgllllnk);
  EXPECT_EQ(raised([&] { kgllldl(ctx, ll, 1); }), 0);
  kglfal(ctx);
  EXPECT_TRUE(kglempty(&ob->kglobown));
  // An unregistered one, as an allocation stopped before registering it
  // leaves it: back to the pool, which hands it out again next.
  ASSERT_EQ(raised([&] { ll = kglllal(ctx, ob, 0x4, session_word, 0); }), 0);
  kgllstrm(&ll->kgllllnk);
  ob->kglobmod = 0;
  kgssrm(ctx, &ll->kglllsob);
  ll->kglllsob.kgssoflg &= static_cast<uint8_t>(~KGSSO_INIT);
  sg->kglsgllc->kgllcllk = ll;
  ASSERT_EQ(raised([&] { kgllcl(ctx, 2, shared->kglllt); }), 0);
  EXPECT_EQ(sg->kglsgllc->kgllcllk, nullptr);
  EXPECT_TRUE(kglempty(&ob->kglobown));
  kglll* again = nullptr;
  ASSERT_EQ(raised([&] { again = kglllal(ctx, ob, 0x4, session_word, 0); }), 0);
  EXPECT_EQ(again, ll);
  EXPECT_EQ(raised([&] { kgllldl(ctx, again, 1); }), 0);
  kglfal(ctx);
  EXPECT_EQ(raised([&] { kglunp(ctx, &pn); }), 0);
}

}  // namespace
