// Lookup and lock through a lookup descriptor, and lock release: which
// modes a request may ask for, the owner's own locks found again, weaker
// locks, the exclusive holder's share request, dependency entries that
// were removed, and the use counts that releases balance.
#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

class Lookup : public OwnersTest {
 protected:
  kglds by_name(kglnm* nm, int32_t ns = 1, uint32_t flags = 0) {
    kglds ds{};
    ds.kgldsbyw = 0;
    ds.kgldsnsp = static_cast<int8_t>(ns);
    ds.kgldsnam = nm;
    ds.kgldsflg = flags;
    return ds;
  }
  // Looks up and locks; the internal error's code, or 0.
  int32_t get(kglds* ds, int32_t mode, int32_t kind, kgllk** lk, kglhd** hd = nullptr) {
    kglhd* found = nullptr;
    const int32_t err = raised([&] { found = kglget(ctx, ds, mode, kind, lk); });
    if (hd != nullptr) *hd = found;
    return err;
  }
};

// Share and exclusive locks are allowed on reference-only handles only in
// the pipe namespace; null locks always; other modes never.
TEST_F(Lookup, ModesAllowedByNamespaceAndFlags) {
  struct Case {
    int32_t ns;
    uint32_t flags;
    int32_t mode;
    int32_t err;
  } const cases[] = {
      {7, 0x1, 2, 0}, {1, 0x1, 2, KGL_E_LOCKMODE}, {1, 0x1, 3, KGL_E_LOCKMODE},
      {1, 0x1, 1, 0}, {1, 0, 4, KGL_E_LOCKMODE},   {1, 0, 2, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    kglnm nm = name("T" + std::to_string(n++));
    kglds ds = by_name(&nm, c.ns, c.flags);
    kgllk* lk = nullptr;
    kglhd* hd = nullptr;
    EXPECT_EQ(get(&ds, c.mode, KGLOWN_SESSION, &lk, &hd), c.err) << c.ns << " " << c.mode;
    if (c.err == 0) {
      ASSERT_NE(lk, nullptr);
      EXPECT_EQ(lk->kgllkmod, c.mode);
      EXPECT_EQ(ds.kgldssta, 0);
      EXPECT_EQ((hd->kglhdflg & KGLHD_RON) != 0, (c.flags & 0x1) != 0);
    }
    if (c.err == KGL_E_LOCKMODE) {
      EXPECT_EQ(num_item(2), static_cast<uintptr_t>(c.mode));
    }
  }
}

// The owner's second share request is its first lock with the count
// raised; an exclusive request over it is 17005, or with flag 0x40 the
// same lock with status 9 and its count raised by two. kglrls and kglrel
// balance the counts.
TEST_F(Lookup, OwnersLocksAreFoundAgain) {
  kglnm nm = name("EMP");
  kglds ds = by_name(&nm);
  kgllk* first = nullptr;
  kgllk* again = nullptr;
  ASSERT_EQ(get(&ds, 2, KGLOWN_SESSION, &first), 0);
  EXPECT_EQ(first->kgllkcnt, 1);
  ASSERT_EQ(get(&ds, 2, KGLOWN_SESSION, &again), 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->kgllkcnt, 2);
  kgllk* x = nullptr;
  EXPECT_EQ(get(&ds, 3, KGLOWN_SESSION, &x), KGL_E_WEAKLOCK);
  EXPECT_EQ(x, nullptr);
  ds.kgldsflg = 0x40;
  ASSERT_EQ(get(&ds, 3, KGLOWN_SESSION, &x), 0);
  EXPECT_EQ(x, first);
  EXPECT_EQ(ds.kgldssta, 9);
  EXPECT_EQ(first->kgllkcnt, 4);
  // A null request does not find the share lock: it gets a lock of its own.
  kgllk* null_lock = nullptr;
  ds.kgldsflg = 0;
  ASSERT_EQ(get(&ds, 1, KGLOWN_SESSION, &null_lock), 0);
  EXPECT_NE(null_lock, first);
  EXPECT_EQ(null_lock->kgllkmod, 1);

  kgllk* slot = first;
  EXPECT_EQ(raised([&] { kglrls(ctx, &slot); }), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(first->kgllkcnt, 3);
  slot = first;
  EXPECT_EQ(raised([&] { kglrel(ctx, &slot); }), 0);
  EXPECT_EQ(first->kgllkhdl, nullptr);
  kgllk none{};
  kgllk* bad = &none;
  none.kgllkcnt = 0xffff;
  EXPECT_EQ(raised([&] { kglrls(ctx, &bad); }), KGL_E_RLSCOUNT);
  bad = &none;
  EXPECT_EQ(raised([&] { kglrel(ctx, &bad); }), KGL_E_RELCOUNT);
  kgllk* empty = nullptr;
  EXPECT_EQ(raised([&] { kglrls(ctx, &empty); }), 0);
  // The owner's remaining lock goes with kglrla.
  EXPECT_EQ(raised([&] { kglrla(ctx, KGLOWN_SESSION); }), 0);
  EXPECT_EQ(null_lock->kgllkhdl, nullptr);
}

// The exclusive holder's own share request for a call owner becomes a
// null lock; for its session owner it stays a share request.
TEST_F(Lookup, ExclusiveHoldersShareRequestBecomesNull) {
  kglnm nm = name("EMP");
  kglds ds = by_name(&nm);
  kgllk* x = nullptr;
  ASSERT_EQ(get(&ds, 3, KGLOWN_SESSION, &x), 0);
  kgllk* call_lock = nullptr;
  ASSERT_EQ(get(&ds, 2, KGLOWN_CALL, &call_lock), 0);
  EXPECT_NE(call_lock, x);
  EXPECT_EQ(call_lock->kgllkmod, 1);
  EXPECT_EQ(call_lock->kgllksob.kgssoown, &call.so.kgsspobj);
  kgllk* again = nullptr;
  EXPECT_EQ(get(&ds, 2, KGLOWN_SESSION, &again), 0);
  EXPECT_EQ(again, x);
}

// Way 1: a removed dependency entry gives null with status 1; a missing
// one is 17003. Flag 0x80 finds without locking; way 3 wants a
// reference-only handle.
TEST_F(Lookup, RemovedEntriesAndStatuses) {
  kglhd* parent = handle("PARENT");
  kglob* ob = nullptr;
  ASSERT_EQ(raised([&] {
              kgllatget(ctx, parent->kglhdlat, &shared->kgl2l01);
              ob = kglobal(ctx, parent);
              kglfal(ctx);
            }),
            0);
  kgldp removed{};
  removed.kgldpref.kglrfflg = KGLRF_DEP | KGLRF_INV;
  void* block[KGLTB_BLOCK] = {&removed};
  void* tab[1] = {block};
  kglta ta{};
  ta.kgltadtb.kgltbtab = tab;
  ta.kgltadtb.kgltbsiz = KGLTB_BLOCK;
  ta.kgltadtb.kgltbcnt = 1;
  ob->kglobtab = &ta;
  kglds ds{};
  ds.kgldsbyw = 1;
  ds.kgldshdl = parent;
  kgllk* lk = nullptr;
  kglhd* hd = parent;
  EXPECT_EQ(get(&ds, 2, KGLOWN_SESSION, &lk, &hd), 0);
  EXPECT_EQ(hd, nullptr);
  EXPECT_EQ(ds.kgldssta, 1);
  ds.kgldsnum = 3;
  EXPECT_EQ(get(&ds, 2, KGLOWN_SESSION, &lk), KGL_E_NOENTRY);
  ob->kglobtab = nullptr;

  kglnm nm = name("EMP");
  kglds find = by_name(&nm, 1, 0x80);
  EXPECT_EQ(get(&find, 2, KGLOWN_SESSION, &lk, &hd), 0);
  EXPECT_EQ(hd, nullptr);
  EXPECT_EQ(find.kgldssta, 6);
  kglhd* emp = handle("EMP");
  kglds addr{};
  addr.kgldsbyw = 3;
  addr.kgldshdl = emp;
  addr.kgldshsh = emp->kglhdnam->kglnahsh;
  EXPECT_EQ(get(&addr, 1, KGLOWN_SESSION, &lk, &hd), 0);
  EXPECT_EQ(addr.kgldssta, 2);
  emp->kglhdflg |= KGLHD_RON;
  EXPECT_EQ(get(&addr, 1, KGLOWN_SESSION, &lk, &hd), 0);
  EXPECT_EQ(hd, emp);
  EXPECT_EQ(addr.kgldssta, 0);
  kglds bad{};
  bad.kgldsbyw = 6;
  EXPECT_EQ(get(&bad, 1, KGLOWN_SESSION, &lk), KGL_E_BADWAY);
  kglds anon{};
  anon.kgldsbyw = 4;
  EXPECT_EQ(get(&anon, 1, KGLOWN_SESSION, &lk), KGL_E_WAYRON);
  anon.kgldsflg = 0x1;
  EXPECT_EQ(get(&anon, 1, KGLOWN_SESSION, &lk, &hd), 0);
  ASSERT_NE(hd, nullptr);
  EXPECT_NE(hd->kglhdflg & KGLHD_RON, 0u);
  EXPECT_EQ(hd->kglhdnam, nullptr);
}

}  // namespace
