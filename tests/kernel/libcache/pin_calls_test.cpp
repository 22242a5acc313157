// The pin calls: the general pin's owner rules and request checks, the
// exclusive holder's own share request, pins held back by a pending
// change, the fast cursor pin with its refusals and fallback, the
// downgrade that wakes share and null waiters, unpins by use and by
// handle, free mode releasing blocks at once, and protect mode closing
// the pages of unpinned blocks until the next pin and leaving a fast
// pin's blocks read-only while it holds them.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

int pin_loads = 0;
int8_t pin_status = 1;
uint16_t pin_flags = KGLOB_EXS;

int pin_load(kgsmp*, kglhd* hd, kglds*) {
  pin_loads++;
  hd->kglhdobj->kglobflg = pin_flags;
  hd->kglhdobj->kglobsta = pin_status;
  return 0;
}

using libcachetest::pin_at;

class PinCalls : public OwnersTest {
 protected:
  void SetUp() override {
    OwnersTest::SetUp();
    pin_loads = 0;
    pin_status = 1;
    pin_flags = KGLOB_EXS;
    for (auto& f : client.kglsflod) f = pin_load;
    update_client();
  }
  kglds request(kglhd* hd, uint16_t blocks = 0x1, uint32_t flags = 0) {
    kglds ds{};
    ds.kgldsbyw = 3;
    ds.kgldshdl = hd;
    ds.kgldsdmk = blocks;
    ds.kgldsflg = flags;
    return ds;
  }
  // kglpin; the internal error's code, or 0.
  int32_t pin(kglds* ds, kglhd* hd, int32_t mode, int32_t kind, kglpn** pn, kgllk* lk = nullptr,
              kglob** ob = nullptr) {
    kglob* got = nullptr;
    *pn = nullptr;
    const int32_t err = raised([&] { got = kglpin(ctx, ds, lk, hd, mode, kind, pn); });
    kglfal(ctx);
    if (ob != nullptr) *ob = got;
    return err;
  }
  kgllk* null_lock(kglhd* hd, int32_t kind = KGLOWN_SESSION) {
    kglds ds{};
    ds.kgldsbyw = 3;
    ds.kgldshdl = hd;
    ds.kgldshsh = hd->kglhdnam->kglnahsh;
    kgllk* lk = nullptr;
    const bool was = (hd->kglhdflg & KGLHD_RON) != 0;
    hd->kglhdflg |= KGLHD_RON;
    EXPECT_EQ(raised([&] { kglget(ctx, &ds, 1, kind, &lk); }), 0);
    if (!was) hd->kglhdflg &= ~KGLHD_RON;
    return lk;
  }
  // Event level 50 with the host's page protection (mprotect) and a load
  // that fills the blocks it brings in.
  void protect_mode();
  void queue_waiter(kglhd* hd, kglpn& w, int32_t mode) {
    w = kglpn{};
    kgglkini(&w.kglpnlnk);
    w.kglpnhdl = hd;
    w.kglpnuse = &b.so.kgsspobj;
    w.kglpnreq = static_cast<int8_t>(mode);
    kgllstbk(&hd->kglhdpwt, &w.kglpnlnk);
  }
};

// The owner and mode rules of the general pin.
TEST_F(PinCalls, OwnerAndModeRules) {
  kglhd* hd = handle("EMP");
  kglpn* pn = nullptr;
  kglds none = request(hd, 0);
  EXPECT_EQ(pin(&none, hd, 2, KGLOWN_SESSION, &pn), KGL_E_PINBLOCKS);
  kglds pga = request(hd, 0x3);
  pga.kgldspmk = 0x2;
  EXPECT_EQ(pin(&pga, hd, 2, KGLOWN_TRANSACTION, &pn), KGL_E_PINBLOCKS);
  kglds ds = request(hd);
  EXPECT_EQ(pin(&ds, hd, 4, KGLOWN_SESSION, &pn), KGL_E_PINMODE);
  EXPECT_EQ(pin(&ds, hd, 3, KGLOWN_CALL, &pn), KGL_E_PINOWNER);
  kgllk* lk = null_lock(hd);
  EXPECT_EQ(pin(&ds, hd, 3, KGLOWN_TRANSACTION, &pn, lk), KGL_E_PINMODE);
  kglhd* other = handle("DEPT");
  EXPECT_EQ(pin(&ds, other, 2, KGLOWN_SESSION, &pn, lk), KGL_E_PINLOCKHDL);
  ctx->kgsupg[4] = nullptr;
  ctx->kgsupg[3] = nullptr;
  EXPECT_EQ(pin(&ds, hd, 2, KGLOWN_CALL, &pn), KGL_E_PINNOOWNER);
  EXPECT_EQ(pin_loads, 0);
}

// A share pin for the call owner over the same user's exclusive pin is a
// null pin; for another user it waits.
TEST_F(PinCalls, ShareOverOwnExclusiveBecomesNull) {
  kglhd* hd = handle("EMP");
  kglpn* x = nullptr;
  kglds ds = request(hd, 0x5);
  kglob* ob = nullptr;
  ASSERT_EQ(pin(&ds, hd, 3, KGLOWN_TRANSACTION, &x, nullptr, &ob), 0);
  ASSERT_NE(ob, nullptr);
  EXPECT_EQ(pin_loads, 1);
  EXPECT_EQ(x->kglpnmod, 3);
  EXPECT_EQ(x->kglpncnt, 1);
  EXPECT_EQ(x->kglpndmk, 0x5);
  kglpn* s = nullptr;
  kglds again = request(hd, 0x5);
  ASSERT_EQ(pin(&again, hd, 2, KGLOWN_CALL, &s), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s, x);
  EXPECT_EQ(s->kglpnmod, 1);
  EXPECT_EQ(hd->kglhdpmd, 3);
  EXPECT_EQ(pin_at(hd->kglhdpow.kgglkprv), s);
  // The same owner asking again gets its pin with the count raised.
  kglpn* s2 = nullptr;
  ASSERT_EQ(pin(&again, hd, 2, KGLOWN_CALL, &s2), 0);
  EXPECT_EQ(s2, s);
  EXPECT_EQ(s->kglpncnt, 2);
  kglpn* slot = s;
  EXPECT_EQ(raised([&] { kglunp(ctx, &slot); }), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(s->kglpncnt, 1);
  slot = s;
  EXPECT_EQ(raised([&] { kglupn(ctx, &slot); }), 0);
  EXPECT_EQ(s->kglpnhdl, nullptr);
  slot = x;
  EXPECT_EQ(raised([&] { kglunp(ctx, &slot); }), 0);
  EXPECT_EQ(hd->kglhdpmd, 0);
  kglpn dead{};
  dead.kglpncnt = 0xffff;
  slot = &dead;
  EXPECT_EQ(raised([&] { kglunp(ctx, &slot); }), KGL_E_UNPCOUNT);
  slot = &dead;
  dead.kglpncnt = 0;
  EXPECT_EQ(raised([&] { kglupn(ctx, &slot); }), KGL_E_UPNCOUNT);
}

// The request's checks: each returns null with its status and leaves no
// pin on the handle.
TEST_F(PinCalls, RequestChecksLeaveNoPin) {
  struct Case {
    const char* name;
    bool loaded;
    uint16_t obflags;
    int8_t obstatus;
    uint32_t flags;
    uint16_t blocks;
    int8_t status;
  } const cases[] = {
      {"UNKNOWN", false, 0, 1, 0x100, 0x1, 3},       {"MISSING", true, KGLOB_NEX, 1, 0x100, 0x1, 2},
      {"INVALID", true, KGLOB_EXS, 5, 0x200, 0x1, 1}, {"PARTIAL", true, KGLOB_EXS, 1, 0x400, 0x5, 5},
      {"EXISTS", true, KGLOB_EXS, 1, 0x800, 0x1, 11}, {"GONE", true, KGLOB_NEX, 1, 0x800, 0x1, 2},
      {"NOPIN", true, KGLOB_EXS, 1, 0x1000, 0x1, 6},
  };
  for (const Case& c : cases) {
    kglhd* hd = handle(c.name);
    pin_flags = c.obflags;
    pin_status = c.obstatus;
    if (c.loaded) {
      kglpn* first = nullptr;
      kglds ds = request(hd);
      ASSERT_EQ(pin(&ds, hd, 2, KGLOWN_SESSION, &first), 0) << c.name;
      ASSERT_EQ(raised([&] { kglunp(ctx, &first); }), 0);
    }
    kglpn* pn = nullptr;
    kglds ds = request(hd, c.blocks, c.flags);
    kglob* ob = reinterpret_cast<kglob*>(hd);  // anything but null
    ASSERT_EQ(pin(&ds, hd, 2, KGLOWN_SESSION, &pn, nullptr, &ob), 0) << c.name;
    EXPECT_EQ(ob, nullptr) << c.name;
    EXPECT_EQ(pn, nullptr) << c.name;
    EXPECT_EQ(ds.kgldssta, c.status) << c.name;
    EXPECT_TRUE(kglempty(&hd->kglhdpow)) << c.name;
    EXPECT_EQ(hd->kglhdpmd, 0) << c.name;
  }
}

// An exclusive pin whose object has a drop pending stays after its last
// use is dropped, and goes once the change is flushed.
TEST_F(PinCalls, PendingChangeHoldsTheExclusivePin) {
  kglhd* hd = handle("EMP");
  kglpn* x = nullptr;
  kglds ds = request(hd);
  ASSERT_EQ(pin(&ds, hd, 3, KGLOWN_TRANSACTION, &x), 0);
  hd->kglhdobj->kglobflg |= KGLOB_DRP;
  kglpn* slot = x;
  EXPECT_EQ(raised([&] { kglunp(ctx, &slot); }), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(x->kglpnhdl, hd);
  EXPECT_EQ(hd->kglhdpmd, 3);
  EXPECT_EQ(raised([&] { kglupa(ctx, KGLOWN_TRANSACTION); }), 0);
  EXPECT_EQ(hd->kglhdpmd, 3);
  hd->kglhdobj->kglobflg &= static_cast<uint16_t>(~KGLOB_DRP);
  slot = x;
  EXPECT_EQ(raised([&] { kglunp(ctx, &slot); }), 0);
  EXPECT_EQ(hd->kglhdpmd, 0);
  EXPECT_EQ(x->kglpnhdl, nullptr);
}

// The fast cursor pin: taken on a loaded, valid object whose block 0 is
// pinned; a broken lock gives null; pin waiters send it to the general
// pin, which waits its turn.
TEST_F(PinCalls, FastCursorPin) {
  kglhd* hd = handle("SELECT 1");
  kgllk* la = null_lock(hd);
  kglpn* pa = nullptr;
  kglds ds = request(hd, 0x41);
  ASSERT_EQ(pin(&ds, hd, 2, KGLOWN_SESSION, &pa, la), 0);
  EXPECT_EQ(la->kgllkpns, pa);
  as(b);
  kgllk* lb = null_lock(hd);
  kglpn* pb = nullptr;
  kglob* ob = nullptr;
  ASSERT_EQ(raised([&] { ob = kglpnc(ctx, lb, &pb, 0, 1, 0, 0); }), 0);
  ASSERT_NE(ob, nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->kglpnmod, 2);
  EXPECT_EQ(pb->kglpncnt, 1);
  EXPECT_EQ(pb->kglpndmk, 0x41);
  EXPECT_EQ(lb->kgllkpns, pb);
  EXPECT_NE(lb->kgllkflg & 0x8, 0);
  EXPECT_EQ(ob->kglobdat[6]->kgldacnt, 2);
  EXPECT_EQ(hd->kglhdexc, 1u);
  EXPECT_EQ(pin_loads, 1);
  // A second fast pin through the same lock only counts.
  kglpn* pb2 = nullptr;
  ASSERT_EQ(raised([&] { kglpnc(ctx, lb, &pb2, 0, 1, 0, 0); }), 0);
  EXPECT_EQ(pb2, pb);
  EXPECT_EQ(pb->kglpncnt, 2);
  kglpn* slot = pb;
  ASSERT_EQ(raised([&] { kglupc(ctx, &slot); }), 0);
  EXPECT_EQ(pb->kglpncnt, 1);
  slot = pb;
  ASSERT_EQ(raised([&] { kglupc(ctx, &slot); }), 0);
  EXPECT_EQ(lb->kgllkflg & 0x8, 0);
  EXPECT_EQ(ob->kglobdat[6]->kgldacnt, 1);
  EXPECT_EQ(hd->kglhdpmd, 2);
  // Broken lock: null, nothing pinned.
  lb->kgllkflg |= 0x1;
  pb = nullptr;
  ob = reinterpret_cast<kglob*>(hd);
  ASSERT_EQ(raised([&] { ob = kglpnc(ctx, lb, &pb, 0, 1, 0, 0); }), 0);
  EXPECT_EQ(ob, nullptr);
  EXPECT_EQ(pb, nullptr);
  EXPECT_EQ(ob, nullptr);
  lb->kgllkflg &= static_cast<uint8_t>(~0x1);
  // A pin waiter: the general pin queues behind it.
  kglpn w;
  queue_waiter(hd, w, 3);
  wait_hook = [&](int) { kgllstrm(&w.kglpnlnk); };
  ASSERT_EQ(raised([&] { ob = kglpnc(ctx, lb, &pb, 0, 1, 0, 0); }), 0);
  kglfal(ctx);
  EXPECT_EQ(seen_waits.size(), 1u);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->kglpnmod, 2);
  EXPECT_EQ(ob, hd->kglhdobj);
  EXPECT_EQ(raised([&] { kglupc(ctx, &pb); }), 0);
  kglpn dead{};
  kglpn* bad = &dead;
  EXPECT_EQ(raised([&] { kglupc(ctx, &bad); }), KGL_E_UPCCOUNT);
}

// A cursor without its blocks, or not valid, is refused by the fast pin
// with no fallback; a block 0 that nobody pins is an internal error.
TEST_F(PinCalls, FastCursorPinRefusals) {
  kglhd* hd = handle("SELECT 2");
  kgllk* lk = null_lock(hd);
  kglpn* pn = nullptr;
  kglob* ob = reinterpret_cast<kglob*>(hd);
  ASSERT_EQ(raised([&] { ob = kglpnc(ctx, lk, &pn, 0, 1, 0, 0); }), 0);
  EXPECT_EQ(ob, nullptr);
  EXPECT_EQ(pin_loads, 0);
  kglpn* pa = nullptr;
  kglds ds = request(hd, 0x41);
  ASSERT_EQ(pin(&ds, hd, 2, KGLOWN_CALL, &pa), 0);
  ASSERT_EQ(raised([&] { kglunp(ctx, &pa); }), 0);
  as(b);
  kgllk* lb = null_lock(hd);
  EXPECT_EQ(raised([&] { kglpnc(ctx, lb, &pn, 0, 1, 0, 0); }), KGL_E_BLOCK0UNPINNED);
  kglfal(ctx);
  hd->kglhdobj->kglobsta = 5;
  ob = reinterpret_cast<kglob*>(hd);
  ASSERT_EQ(raised([&] { ob = kglpnc(ctx, lb, &pn, 0, 1, 0, 0); }), 0);
  EXPECT_EQ(ob, nullptr);
}

// The downgrade of an exclusive pin on a reference-only handle grants the
// share and null waiters at the head, not the exclusive one behind them.
TEST_F(PinCalls, DowngradeWakesShareAndNullWaiters) {
  kglhd* hd = handle("ANON");
  hd->kglhdflg |= KGLHD_RON;
  kglpn* x = nullptr;
  kglds ds = request(hd);
  ASSERT_EQ(pin(&ds, hd, 3, KGLOWN_CALL, &x), 0);
  kglpn s, n, xw;
  queue_waiter(hd, s, 2);
  queue_waiter(hd, n, 1);
  queue_waiter(hd, xw, 3);
  ASSERT_EQ(raised([&] { kgldnp(ctx, x); }), 0);
  EXPECT_EQ(x->kglpnmod, 2);
  EXPECT_EQ(hd->kglhdpmd, 2);
  EXPECT_EQ(s.kglpnmod, 2);
  EXPECT_EQ(s.kglpnreq, 0);
  EXPECT_EQ(n.kglpnmod, 1);
  EXPECT_EQ(xw.kglpnreq, 3);
  EXPECT_EQ(xw.kglpnmod, 0);
  EXPECT_EQ(pin_at(hd->kglhdpwt.kgglknxt), &xw);
  EXPECT_EQ(seen_posts.size(), 2u);
  EXPECT_EQ(raised([&] { kgldnp(ctx, x); }), KGL_E_DOWNGRADE);
  kgllstrm(&s.kglpnlnk);
  kgllstrm(&n.kglpnlnk);
  kgllstrm(&xw.kglpnlnk);
}

// kglupi releases the current user's share pins on the handle and leaves
// other users' pins.
TEST_F(PinCalls, UnpinTheUsersSharePins) {
  kglhd* hd = handle("EMP");
  kglpn* mine = nullptr;
  kglds ds = request(hd);
  ASSERT_EQ(pin(&ds, hd, 2, KGLOWN_SESSION, &mine), 0);
  as(b);
  kglpn* theirs = nullptr;
  ASSERT_EQ(pin(&ds, hd, 2, KGLOWN_SESSION, &theirs), 0);
  as(a);
  ASSERT_EQ(raised([&] { kglupi(ctx, hd); }), 0);
  EXPECT_EQ(mine->kglpnhdl, nullptr);
  EXPECT_EQ(theirs->kglpnhdl, hd);
  EXPECT_EQ(hd->kglhdpmd, 2);
}

// Free mode (event level 10000) frees the blocks of a reference-only
// handle's object when its last pin goes.
TEST_F(PinCalls, FreeModeFreesUnpinnedBlocks) {
  kglhd* hd = handle("ANON");
  hd->kglhdflg |= KGLHD_RON;
  kglpn* pn = nullptr;
  kglds ds = request(hd, 0x5);
  ASSERT_EQ(pin(&ds, hd, 2, KGLOWN_CALL, &pn), 0);
  EXPECT_EQ(hd->kglhddmk, 0x5);
  seen.levels[libcachetest::kClientEvent] = 10000;
  ASSERT_EQ(raised([&] { kglunp(ctx, &pn); }), 0);
  EXPECT_EQ(hd->kglhddmk & 0x4, 0);
}

// Page protection as the host offers it: mode 1 makes pages read-only,
// 2 closes them, 3 opens them again. The modes asked for are kept when a
// test gives a list.
std::vector<int32_t>* pin_protections = nullptr;
void pin_protect_pages(kgsmp*, void* addr, size_t len, int32_t mode) {
  if (pin_protections != nullptr) pin_protections->push_back(mode);
  const int prot = mode == KGSF_PROT_RW ? PROT_READ | PROT_WRITE : mode == KGSF_PROT_RO ? PROT_READ : PROT_NONE;
  ASSERT_EQ(mprotect(addr, len, prot), 0);
}
int pin_protection_ok(kgsmp*) { return 0; }

// A load that fills every wanted block 1 to 15 with 100 bytes of its number.
int pin_load_with_data(kgsmp* ctx, kglhd* hd, kglds* ds) {
  pin_load(ctx, hd, ds);
  for (int i = 1; i < KGL_DATABLOCKS; i++) {
    kglda* da = hd->kglhdobj->kglobdat[i];
    if ((ds->kgldsdmk & (1u << i)) == 0 || da == nullptr) continue;
    da->kgldaptr = kghalf(ctx, da->kgldahds, 100, 1, nullptr, "test block");
    memset(da->kgldaptr, i, 100);
  }
  return 0;
}

// How a write of one byte at p from a child process ends: "written", or
// "fault" when the child took a segmentation or bus fault. The child
// gives up after ten seconds.
std::string child_write(void* p) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction sa {};
    sa.sa_handler = [](int) { _exit(77); };
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
    alarm(10);
    *static_cast<volatile char*>(p) = 9;
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return "no child";
  if (!WIFEXITED(status)) return "killed";
  return WEXITSTATUS(status) == 0 ? "written" : WEXITSTATUS(status) == 77 ? "fault" : "failed";
}

void PinCalls::protect_mode() {
  vec.kgsfvslt[KGSF_PROT].kgsfvprt = pin_protect_pages;
  vec.kgsfvslt[KGSF_PROTCHK].kgsfvchk = pin_protection_ok;
  shared->kgsfsg = 1;
  seen.levels[libcachetest::kClientEvent] = 50;
  for (auto& f : client.kglsflod) f = pin_load_with_data;
  update_client();
}

// Event level 50 is protect mode: a shared block's heap takes page-aligned
// extents; the last unpin leaves the block read-only, so that a stray
// write faults, and the next pin opens it again.
TEST_F(PinCalls, ProtectModeClosesUnpinnedBlocksUntilTheNextPin) {
  protect_mode();
  kglhd* hd = handle("EMP");
  kglpn* pn = nullptr;
  kglds ds = request(hd, 0x5);
  ASSERT_EQ(pin(&ds, hd, 2, KGLOWN_SESSION, &pn), 0);
  kglda* da = hd->kglhdobj->kglobdat[2];
  ASSERT_NE(da->kgldaptr, nullptr);
  EXPECT_NE(da->kgldahds->kghdsflg & KGHDS_PAGEEXT, 0);
  auto* data = static_cast<unsigned char*>(da->kgldaptr);
  ASSERT_EQ(raised([&] { kglunp(ctx, &pn); }), 0);
  EXPECT_EQ(hd->kglhdpmd, 0);
  EXPECT_NE(hd->kglhddmk & 0x4, 0);
  EXPECT_NE(hd->kglhdobj->kglobflg & KGLOB_NOA, 0);
  EXPECT_EQ(child_write(data), "fault");
  EXPECT_EQ(data[0], 2);
  EXPECT_EQ(data[99], 2);
  // The next pin (exclusive, so that nothing closes the pages again while
  // it holds them) opens the block: the object is not loaded again.
  kglds dx = request(hd, 0x5);
  ASSERT_EQ(pin(&dx, hd, 3, KGLOWN_TRANSACTION, &pn), 0);
  EXPECT_EQ(pin_loads, 1);
  EXPECT_EQ(child_write(data), "written");
  data[0] = 5;
  ASSERT_EQ(raised([&] { kglunp(ctx, &pn); }), 0);
  EXPECT_EQ(child_write(data), "fault");
  // Out of protect mode a pin opens the pages and its unpin leaves them
  // open, so that the heaps can be given back.
  seen.levels[libcachetest::kClientEvent] = 0;
  kglds d2 = request(hd, 0x5);
  ASSERT_EQ(pin(&d2, hd, 2, KGLOWN_SESSION, &pn), 0);
  ASSERT_EQ(raised([&] { kglunp(ctx, &pn); }), 0);
  EXPECT_EQ(child_write(data), "written");
  EXPECT_EQ(data[0], 5);
}

}  // namespace

namespace {

using PinCallsFast = PinCalls;

// The procedure lookup pins through the general pin the first time and
// through the lock's pin record later; at event level 10000 the last fast
// unpin frees the blocks of a named handle at once.
TEST_F(PinCallsFast, FastUnpinInFreeModeFreesBlocks) {
  kglnm nm = name("PROC", "SCOTT");
  kgllk* lk = nullptr;
  kglpn* pn = nullptr;
  kglhd* hd = nullptr;
  ASSERT_EQ(raised([&] { hd = kglgpr(ctx, &nm, 0, 0, &lk, &pn); }), 0);
  ASSERT_NE(pn, nullptr);
  EXPECT_EQ(pin_loads, 1);
  EXPECT_EQ(hd->kglhddmk, 0x11);
  ASSERT_EQ(raised([&] { kglupc(ctx, &pn); }), 0);
  EXPECT_EQ(hd->kglhdpmd, 0);
  kgllk* lk2 = nullptr;
  ASSERT_EQ(raised([&] { kglgpr(ctx, &nm, 0, 0, &lk2, &pn); }), 0);
  EXPECT_EQ(lk2, lk);
  EXPECT_EQ(lk->kgllkcnt, 2);
  ASSERT_NE(pn, nullptr);
  EXPECT_EQ(pn, lk->kgllkpnc);
  EXPECT_EQ(pin_loads, 1);
  EXPECT_EQ(hd->kglhdobj->kglobdat[4]->kgldacnt, 1);
  seen.levels[libcachetest::kClientEvent] = 10000;
  ASSERT_EQ(raised([&] { kglupc(ctx, &pn); }), 0);
  EXPECT_EQ(hd->kglhddmk & 0x10, 0);
  EXPECT_EQ(lk->kgllkflg & 0x4, 0);
}

// Protect mode and the fast procedure pin: the pin through the lock's call
// pin record opens the blocks the last unpin closed, and once it holds them
// leaves them readable but not writable, until its own last unpin. Out of
// protect mode the fast pin leaves them open.
TEST_F(PinCallsFast, AFastPinInProtectModeLeavesItsBlocksReadOnly) {
  std::vector<int32_t> modes;
  pin_protections = &modes;
  protect_mode();
  kglnm nm = name("PROC", "SCOTT");
  kgllk* lk = nullptr;
  kglpn* pn = nullptr;
  kglhd* hd = nullptr;
  // The first lookup loads the blocks through the general pin.
  ASSERT_EQ(raised([&] { hd = kglgpr(ctx, &nm, 0, 0, &lk, &pn); }), 0);
  ASSERT_NE(pn, nullptr);
  kglob* ob = hd->kglhdobj;
  kglda* da = ob->kglobdat[4];
  ASSERT_NE(da, nullptr);
  ASSERT_NE(da->kgldaptr, nullptr);
  ASSERT_NE(da->kgldahds->kghdsflg & KGHDS_PAGEEXT, 0);
  auto* data = static_cast<unsigned char*>(da->kgldaptr);
  ASSERT_EQ(raised([&] { kglupc(ctx, &pn); }), 0);
  EXPECT_NE(ob->kglobflg & KGLOB_NOA, 0);
  EXPECT_EQ(child_write(data), "fault");
  // The second takes the fast pin: open, then read-only.
  modes.clear();
  ob->kglobflg &= static_cast<uint16_t>(~KGLOB_REA);
  ASSERT_EQ(raised([&] { kglgpr(ctx, &nm, 0, 0, &lk, &pn); }), 0);
  ASSERT_NE(pn, nullptr);
  EXPECT_EQ(pn, lk->kgllkpnc);
  EXPECT_EQ(pin_loads, 1);
  EXPECT_EQ(pn->kglpndmk, 0x11);
  EXPECT_NE(ob->kglobflg & KGLOB_REA, 0);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.front(), KGSF_PROT_RW);
  EXPECT_EQ(modes.back(), KGSF_PROT_RO);
  EXPECT_EQ(child_write(data), "fault");
  EXPECT_EQ(data[0], 4);
  EXPECT_EQ(data[99], 4);
  // Its last unpin opens them, unpins the heap and closes it again.
  modes.clear();
  ASSERT_EQ(raised([&] { kglupc(ctx, &pn); }), 0);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.front(), KGSF_PROT_RW);
  EXPECT_EQ(modes.back(), KGSF_PROT_RO);
  EXPECT_EQ(child_write(data), "fault");
  // Out of protect mode the fast pin opens the blocks and leaves them so.
  seen.levels[libcachetest::kClientEvent] = 0;
  ASSERT_EQ(raised([&] { kglgpr(ctx, &nm, 0, 0, &lk, &pn); }), 0);
  ASSERT_EQ(pn, lk->kgllkpnc);
  EXPECT_EQ(child_write(data), "written");
  EXPECT_EQ(data[0], 4);
  ASSERT_EQ(raised([&] { kglupc(ctx, &pn); }), 0);
  EXPECT_EQ(child_write(data), "written");
  pin_protections = nullptr;
}

}  // namespace
