/*
 * Exercises pinning from end to end: objects put into an in-memory fake store are brought into the
 * cache by REF or by name, and the tests then inspect the pin count, flags, durations and list
 * position of the descriptor behind the instance. put() fills the store, pin() and pinned() bring
 * an object in, value() reads it, and store.loads tells a cache hit from a round trip. Some tests
 * skip the pin calls and hand arriving objects to kocioc, run a load through kodclod, or ask
 * koccin whether a load is needed. The counters add up over a test unless it resets them.
 */
#include <string.h>

#include <string>
#include <vector>

#include "objects/cache/cache_fixture.h"
#include "objects/datamgr/image_handle.h"
#include "objects/datamgr/piece_transfer.h"
#include "objects/types/type_records.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/instances/object_instances.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::FakeStore;
using objtest::internal_code;
using objtest::object_ref;
using objtest::ObjectEnv;
using objtest::protect;

using objtest::Ref;
using Pinning = objtest::CacheTest;

TEST_F(Pinning, TwoAnyPinsLoadOnce) {
  put(1, 41);
  Ref r(1, con);
  void* a = pinned(r);
  void* b = pinned(r);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(value(a), 41);
  EXPECT_EQ(store.loads, 1);
  EXPECT_EQ(stats().kocstpin, 2u);
  EXPECT_EQ(stats().kocsthit, 1u);
  EXPECT_EQ(stats().kocsttht, 1u);
  kocds* d = kocdsof(a);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kocdspin, 2);
  // KOCDS_BUSY is in the mask but not in the expected value, so this also checks that the load
  // cleared it.
  EXPECT_EQ(d->kocdsflg & (KOCDS_EXS | KOCDS_CURRENT | KOCDS_INTXN | KOCDS_BUSY),
            static_cast<uint32_t>(KOCDS_EXS | KOCDS_CURRENT | KOCDS_INTXN));
  EXPECT_EQ(r.rec.korfchdl, d->kocdshdl) << "the REF record caches the handle";
  // Counts descriptors with a pin, not pins: two pins on one object still make 1.
  EXPECT_EQ(d->kocdscon->koccnpin, 1u);
  korfc back = {};
  kocgor(ctx, a, &back, 0);
  EXPECT_EQ(korfpequ(back.korfcrfp, r.buf), 1);
  EXPECT_EQ(back.korfccon, con);
}

TEST_F(Pinning, LatestReloadsOnlyCleanObjects) {
  struct Case {
    uint32_t flags;
    int loads;
    int32_t seen;
  };
  // Changed and kept objects stay at value 1 after one load; the clean one is loaded a second time
  // and shows 2.
  const Case cases[] = {{KOCDS_UPD, 1, 1}, {0, 2, 2}, {KOCDS_KEEP, 1, 1}};
  uint32_t n = 10;
  for (const Case& c : cases) {
    store.loads = 0;
    put(n, 1);
    Ref r(n, con);
    void* first = pinned(r);
    // The flag goes on between the pins and the store then moves to 2, so the value read back
    // shows which version the second pin gave.
    kocdsof(first)->kocdsflg |= c.flags;
    put(n, 2);
    void* again = pinned(r, KOC_PIN_LATEST);
    EXPECT_EQ(store.loads, c.loads) << c.flags;
    EXPECT_EQ(value(again), c.seen) << c.flags;
    EXPECT_EQ(kocdsof(again), descriptor(r)) << "one descriptor either way";
    if (again != first) {
      // The first pin's caller may still hold the old instance, so the cache cuts its link rather
      // than leaving it aimed at a descriptor that now holds another.
      EXPECT_EQ(kohohof(first)->kohohsta, nullptr) << "the replaced instance no longer points at the descriptor";
    }
    EXPECT_EQ(descriptor(r)->kocdspin, 2);
    n++;
  }
}

TEST_F(Pinning, RecentAfterALoadInTheTransactionDoesNotReload) {
  put(1, 5);
  Ref r(1, con);
  void* a = pinned(r);
  EXPECT_EQ(pinned(r, KOC_PIN_RECENT), a);
  EXPECT_EQ(store.loads, 1);
  // Clearing KOCDS_INTXN imitates an object that was loaded in an earlier transaction, the one
  // thing KOC_PIN_RECENT looks at here.
  descriptor(r)->kocdsflg &= ~KOCDS_INTXN;
  pinned(r, KOC_PIN_RECENT);
  EXPECT_EQ(store.loads, 2) << "not loaded in this transaction: loaded again";
}

TEST_F(Pinning, AMissingObjectIsRememberedAsMissing) {
  // The store answers nothing, "no data", or a server failure over it.
  struct Case {
    int32_t missing_error;
    int32_t below;
  };
  // All four answers count as missing. KOD_E_SERVER does so only because 1403 lies beneath it; the
  // same error without it is passed on at the end of the test.
  const Case cases[] = {{0, 0}, {1403, 0}, {KOD_E_SERVER, 1403}, {22881, 0}};
  uint32_t n = 20;
  for (const Case& c : cases) {
    store.loads = 0;
    store.missing_error = c.missing_error;
    store.below = c.below;
    Ref r(n++, con);
    void* inst = nullptr;
    EXPECT_EQ(pin(r, &inst), KOC_E_NOTFOUND) << c.missing_error;
    EXPECT_EQ(pin(r, &inst), KOC_E_NOTFOUND) << c.missing_error;
    EXPECT_EQ(store.loads, 1) << "the second answer comes from the cache";
    // The sixth argument accepts a descriptor without an instance, which is needed because no
    // object arrived for this one to hold.
    kocds* d = kocdsgt(ctx, &r.rec, nullptr, 0, 0, 1, 0, KOC_COPY_ORDINARY);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kocdsflg & (KOCDS_NEX | KOCDS_EXS | KOCDS_BUSY), static_cast<uint32_t>(KOCDS_NEX));
  }
  // A server failure of another kind reaches the caller with its text.
  store.below = 0;
  store.missing_error = 0;
  store.fail_with = KOD_E_SERVER;
  put(30, 1);
  Ref r(30, con);
  void* inst = nullptr;
  EXPECT_EQ(pin(r, &inst), KOD_E_SERVER);
  // The retry has to load normally, so the failure must not leave a missing mark or a busy flag on
  // the descriptor.
  EXPECT_EQ(value(pinned(r)), 1) << "nothing was left behind";
  EXPECT_EQ(descriptor(r)->kocdsflg & KOCDS_BUSY, 0u);
}

TEST_F(Pinning, AnObjectWhoseDurationEndedIsLoadedAgain) {
  put(1, 1);
  Ref r(1, con);
  kocunp(ctx, pinned(r), 0);
  kocds* d = descriptor(r);
  ASSERT_EQ(protect(ctx, [&] { kocedd(ctx, con, KOHD_SESSION); }), 0) << "the connection's own session duration";
  // Ending the duration frees the instance but keeps the descriptor, so the next pin finds an
  // empty descriptor and has to load.
  EXPECT_EQ(d->kocdsobj, nullptr);
  put(1, 2);
  EXPECT_EQ(value(pinned(r)), 2);
  EXPECT_EQ(store.loads, 2);
}

TEST_F(Pinning, TheTypeOfTypesWaitsForTheTypeManager) {
  const korfp* types = koccagt(ctx)->koccatyp;
  EXPECT_EQ(protect(ctx, [&] {
              kociih(ctx, KOH_TC_OBJECT, types, con, nullptr, nullptr, tds.data(), nullptr, nullptr, nullptr, 0, 0,
                     "type", KOHAII_NOCONSTRUCT, nullptr, nullptr);
            }),
            KOH_E_NOTYPE);
}

TEST_F(Pinning, PinCountStopsAtPermanent) {
  put(1, 5);
  Ref r(1, con);
  void* inst = pinned(r);
  // Counting the pin above, this makes KOCDS_PERMPIN + 5 requests, five more than the counter may
  // hold.
  for (uint32_t i = 1; i < KOCDS_PERMPIN + 5; i++) {
    ASSERT_EQ(kocgpn(ctx, &r.rec, nullptr, nullptr, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_TRANSACTION, 1, 0), inst);
  }
  kocds* d = kocdsof(inst);
  EXPECT_EQ(d->kocdspin, KOCDS_PERMPIN);
  // A last argument of 0 gives back one pin and cannot undo a permanent one; 1 drops every pin at
  // once, ends the pin duration and puts the descriptor at the LRU tail.
  kocunp(ctx, inst, 0);
  EXPECT_EQ(d->kocdspin, KOCDS_PERMPIN) << "a permanent pin stays";
  kocunp(ctx, inst, 1);
  EXPECT_EQ(d->kocdspin, 0);
  EXPECT_EQ(d->kocdspnd, 0);
  EXPECT_EQ(lru_tail(), &d->kocdslst);
  EXPECT_EQ(d->kocdscon->koccnpin, 0u);
  void* loose = kohaii(ctx, KOH_TC_OBJECT, 0, nullptr, tds.data(), nullptr, nullptr, nullptr, 0, KOHD_SESSION,
                       "loose", KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(protect(ctx, [&] { kocunp(ctx, loose, 0); }), KOC_E_NOTCACHED) << "not a cached instance";
  EXPECT_EQ(internal_code(ctx, [&] { kocunp(ctx, nullptr, 0); }), KOC_E_ARGUMENT);
}

TEST_F(Pinning, PinsInTwoDurationsLastForTheAllocationDuration) {
  put(1, 5);
  Ref r(1, con);
  void* inst = pinned(r, KOC_PIN_ANY, KOHD_CALL);
  kocds* d = kocdsof(inst);
  EXPECT_EQ(d->kocdspnd, KOHD_CALL);
  koccn* c = d->kocdscon;
  ASSERT_NE(kocdrgt(ctx, c, KOHD_CALL), nullptr);
  EXPECT_GT(c->koccntcd, KOHD_CALL) << "the connection's own call duration was begun";
  pinned(r, KOC_PIN_ANY, KOHD_TRANSACTION);
  // One pin for the call and one for the transaction do not fit a single pin duration, so the
  // descriptor falls back to its allocation duration and moves to the session record's list.
  EXPECT_EQ(d->kocdspnd, KOHD_SESSION);
  EXPECT_EQ(kocdrgt(ctx, c, KOHD_SESSION)->kocdrdsc.kgglknxt, &d->kocdslst);
  EXPECT_EQ(d->kocdspin, 2);
  // Bad arguments are internal errors with a code.
  const struct {
    uint32_t opt;
    uint16_t alloc, pin;
    uint32_t lock;
    uintptr_t code;
  } bad[] = {{0, 10, 11, 1, 3}, {6, 10, 11, 1, 3}, {3, 11, 11, 1, 5}, {3, 10, 7, 1, 6}, {3, 10, 11, 3, 7}};
  // Each row spoils one argument of an otherwise valid call, and the code names it: 3 for the
  // option, 5 for the allocation duration, 6 for the pin duration, 7 for the lock.
  for (const auto& b : bad) {
    EXPECT_EQ(internal_code(ctx, [&] { kocgpn(ctx, &r.rec, nullptr, nullptr, b.opt, 0, b.alloc, b.pin, b.lock, 0); }),
              KOC_E_ARGUMENT);
    EXPECT_EQ(objtest::last_code(), b.code);
  }
  Ref unset(2, con);
  unset.buf[2] = 0;
  EXPECT_EQ(internal_code(ctx, [&] { kocgpn(ctx, &unset.rec, nullptr, nullptr, 3, 0, 10, 11, 1, 0); }), KOC_E_ARGUMENT);
}

TEST_F(Pinning, ArrayPinLoadsOnceAndRefusesMixedConnections) {
  for (uint32_t n = 1; n <= 3; n++) put(n, static_cast<int32_t>(n * 10));
  Ref a(1, con), b(2, con), c(3, con);
  korfc* recs[] = {&a.rec, &b.rec, &c.rec};
  void* out[3] = {};
  uint32_t failed = 99;
  ASSERT_EQ(protect(ctx, [&] { kocapn(ctx, recs, 3, nullptr, 0, KOC_PIN_DEFAULT, 11, 0, out, &failed); }), 0);
  EXPECT_EQ(store.loads, 1);
  EXPECT_EQ(store.loaded, 3);
  EXPECT_EQ(value(out[0]), 10);
  EXPECT_EQ(value(out[2]), 30);
  EXPECT_EQ(failed, 99u);

  FakeStore other;
  other.tds = tds.data();
  uint8_t con2 = 0;
  ASSERT_EQ(protect(ctx, [&] { con2 = objtest::connect_fake(ctx, &other); }), 0);
  Ref elsewhere(4, con2);
  put(4, 40);
  korfc* mixed[] = {&a.rec, &elsewhere.rec};
  EXPECT_EQ(protect(ctx, [&] { kocapn(ctx, mixed, 2, nullptr, 0, 3, 11, 0, out, &failed); }), KOC_E_CONNECTIONS);
  // Entries count from 1, so 2 means mixed[1], the first whose connection differs from that of
  // entry 1.
  EXPECT_EQ(objtest::last_argument(), 2u);
  korfc* holed[] = {&a.rec, nullptr};
  EXPECT_EQ(protect(ctx, [&] { kocapn(ctx, holed, 2, nullptr, 0, 3, 11, 0, out, &failed); }), KOC_E_CONNECTIONS);
  EXPECT_EQ(store.loads, 1);
  EXPECT_EQ(other.loads, 0) << "refused before anything is loaded";

  // A server failure names the failing entry.
  store.fail_with = KOD_E_SERVER;
  store.failing_entry = 2;
  // The objects are already cached, so a failure here also shows that option 3 goes back to the
  // store for clean ones.
  EXPECT_EQ(protect(ctx, [&] { kocapn(ctx, recs, 3, nullptr, 0, 3, 11, 0, out, &failed); }), KOD_E_SERVER);
  EXPECT_EQ(failed, 2u);
  kocca* anchor = koccagt(ctx);
  // An empty list head points at itself; the error must unwind the context that kocapn had pushed.
  EXPECT_EQ(anchor->koccalcx.kgglknxt, &anchor->koccalcx) << "the load context is popped";
}

TEST_F(Pinning, UnpinningMovesTheTypeBehindItsInstance) {
  put(100, 0);
  store.objects[object_ref(1)].type = object_ref(100);
  Ref type(100, con), obj(1, con);
  void* t = pinned(type);
  kocunp(ctx, t, 0);
  void* o = pinned(obj);
  kocds* td = kocdsof(t);
  kocds* od = kocdsof(o);
  EXPECT_EQ(lru_tail(), &td->kocdslst);
  kocunp(ctx, o, 0);
  EXPECT_EQ(lru_tail(), &td->kocdslst) << "the type follows its instance";
  // The object goes to the tail first and its type after it, so the order is od, then td.
  EXPECT_EQ(lru_tail()->kgglkprv, &od->kocdslst);
  korfc tr = {};
  kocgtr(ctx, o, &tr, 0);
  EXPECT_EQ(korfpequ(tr.korfcrfp, type.buf), 1);
}

TEST_F(Pinning, PinByName) {
  put(5, 55);
  store.names["EMP"] = object_ref(5);
  konam name = {};
  memcpy(name.konamtxt, "EMP", 3);
  name.konamlen = 3;
  korfc rec = {};
  rec.korfccon = con;
  void* inst = nullptr;
  ASSERT_EQ(protect(ctx, [&] { inst = kocpnm(ctx, &name, KOC_PIN_DEFAULT, 10, 11, &rec); }), 0);
  EXPECT_EQ(value(inst), 55);
  ASSERT_NE(rec.korfcrfp, nullptr) << "given a REF buffer";
  EXPECT_EQ(korfpequ(rec.korfcrfp, object_ref(5).data()), 1);
  EXPECT_EQ(store.lookups, 1);
  EXPECT_EQ(store.loads, 1);
  konam unknown = name;
  memcpy(unknown.konamtxt, "XYZ", 3);
  EXPECT_EQ(protect(ctx, [&] { kocpnm(ctx, &unknown, KOC_PIN_ANY, 10, 11, &rec); }), KOC_E_NOTFOUND);
  EXPECT_EQ(internal_code(ctx, [&] { kocpnm(ctx, nullptr, 3, 10, 11, &rec); }), KOC_E_ARGUMENT);
  rec.korfcflg = KORFC_SURROGATE;
  EXPECT_EQ(internal_code(ctx, [&] { kocpnm(ctx, &name, 3, 10, 11, &rec); }), KOC_E_SOCSUR);
}

TEST_F(Pinning, ArrayPinByNameGivesNoneForNamesNotFound) {
  put(5, 55);
  put(6, 66);
  store.names["EMP"] = object_ref(5);
  store.names["DEPT"] = object_ref(6);
  konam names[3] = {};
  const char* texts[] = {"EMP", "NONE", "DEPT"};
  for (int i = 0; i < 3; i++) {
    names[i].konamlen = static_cast<uint8_t>(strlen(texts[i]));
    memcpy(names[i].konamtxt, texts[i], names[i].konamlen);
  }
  // Every slot starts non-null, so a null in out[1] shows that it was written and not just left.
  void* out[3] = {&out, &out, &out};
  ASSERT_EQ(protect(ctx, [&] { kocapm(ctx, names, 3, con, KOC_PIN_DEFAULT, 10, 11, 0, out); }), 0);
  EXPECT_EQ(store.lookups, 1) << "one look-up for all names";
  ASSERT_NE(out[0], nullptr);
  EXPECT_EQ(value(out[0]), 55);
  EXPECT_EQ(out[1], nullptr);
  EXPECT_EQ(value(out[2]), 66);
  // The codes follow kocapm's own argument order, so they differ from those of kocgpn: 3 for count
  // or option, 4 for the allocation duration, 5 for the pin duration, 8 for the missing result
  // array.
  const struct {
    uint32_t count, opt;
    bool out;
    uint16_t alloc, pin;
    uintptr_t code;
  } bad[] = {{0, 3, true, 10, 11, 3}, {3, 9, true, 10, 11, 3}, {3, 3, false, 10, 11, 8},
             {3, 3, true, 7, 11, 4},  {3, 3, true, 10, 7, 5}};
  for (const auto& b : bad) {
    EXPECT_EQ(internal_code(ctx, [&] { kocapm(ctx, names, b.count, con, b.opt, b.alloc, b.pin, 0, b.out ? out : nullptr); }),
              KOC_E_ARGUMENT);
    EXPECT_EQ(objtest::last_code(), b.code);
  }
  // A name not found gives null, but a server failure is raised for the whole call.
  store.fail_with = KOD_E_SERVER;
  EXPECT_EQ(protect(ctx, [&] { kocapm(ctx, names, 3, con, 3, 10, 11, 0, out); }), KOD_E_SERVER);
}

TEST_F(Pinning, NewObjectsArePinnedAndRegistered) {
  const auto ref = object_ref(50);
  const auto type = object_ref(100);
  void* inst = nullptr;
  ASSERT_EQ(protect(ctx, [&] {
              inst = kocnew(ctx, ref.data(), con, nullptr, type.data(), nullptr, nullptr, 8, 10, 11, "new", nullptr,
                            0, 0);
            }),
            0);
  kocds* d = kocdsof(inst);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kocdsflg & (KOCDS_NEW | KOCDS_EXS), static_cast<uint32_t>(KOCDS_NEW | KOCDS_EXS));
  EXPECT_EQ(d->kocdspin, 1);
  auto* tx = static_cast<koctx*>(d->kocdscon->koccnctx);
  ASSERT_NE(tx, nullptr) << "the first mark makes a top-level transaction";
  EXPECT_EQ(tx->koctxid, 0u);
  EXPECT_EQ(tx->koctxflg, static_cast<uint32_t>(KOCTX_TOPLEVEL));
  // KOCDS_NEW counts as a mark, so creating the object both starts the transaction and raises its
  // count to 1.
  EXPECT_EQ(tx->koctxcnt, 1u);
  // The same REF is already cached, and a second object under it would give one identity two
  // instances.
  EXPECT_EQ(internal_code(ctx, [&] {
              kocnew(ctx, ref.data(), con, nullptr, type.data(), nullptr, nullptr, 8, 10, 11, "new", nullptr, 0, 0);
            }),
            KOC_E_CACHED);
  const auto other = object_ref(51);
  EXPECT_EQ(internal_code(ctx, [&] {
              kocnew(ctx, other.data(), con, nullptr, nullptr, nullptr, nullptr, 8, 10, 11, "new", nullptr, 0, 0);
            }),
            KOC_E_TYPEREF);
  EXPECT_EQ(store.loads, 0);
  // The cache refuses to end while an object is still marked.
  kocumd(ctx, inst);
  EXPECT_EQ(tx->koctxcnt, 0u);
}

TEST_F(Pinning, ALockedPinLoadsWithTheLockAndRegistersIt) {
  int events = 0;
  kocscb(ctx, KOC_EVENT_WHEN_LOCK, &events, [](void* c, uint32_t, void*) { ++*static_cast<int*>(c); });
  put(1, 1);
  put(2, 2);
  Ref first(1, con), later(2, con);
  void* inst = nullptr;
  // Loaded with the lock at once.
  ASSERT_EQ(protect(ctx, [&] { inst = kocgpn(ctx, &first.rec, nullptr, nullptr, 3, 0, 10, 11, KOC_LOCK_X, 0); }), 0);
  kocds* d = kocdsof(inst);
  EXPECT_NE(d->kocdsflg & KOCDS_LCK, 0u);
  EXPECT_EQ(store.loads, 1);
  EXPECT_EQ(events, 1);
  // Cached unlocked, then locked: loaded again for the lock.
  pinned(later);
  ASSERT_EQ(protect(ctx, [&] { inst = kocgpn(ctx, &later.rec, nullptr, nullptr, 3, 0, 10, 11, KOC_LOCK_X, 0); }), 0);
  d = kocdsof(inst);
  EXPECT_NE(d->kocdsflg & KOCDS_LCK, 0u);
  // Load one fetched the first object with its lock, load two the second without, and load three
  // fetched the second again to lock it.
  EXPECT_EQ(store.loads, 3);
  ASSERT_NE(d->kocdsscx, nullptr);
  auto* tx = static_cast<koctx*>(d->kocdscon->koccnctx);
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(tx->koctxcnt, 0u) << "locks are not marks";
  // A list node that points away from itself is linked, so the lock is registered although
  // koctxcnt stays 0.
  EXPECT_TRUE(d->kocdsscx->kocscdrt.kgglknxt != &d->kocdsscx->kocscdrt) << "on the transaction's second list";
  EXPECT_EQ(d->kocdspin, 2);
}

TEST_F(Pinning, UnpinThroughTheRefAndReplaceTheInstance) {
  put(1, 1);
  Ref r(1, con);
  void* inst = pinned(r);
  kocds* d = kocdsof(inst);
  kocrup(ctx, &r.rec);
  EXPECT_EQ(d->kocdspin, 0);
  EXPECT_EQ(internal_code(ctx, [&] { kocrup(ctx, nullptr); }), KOC_E_ARGUMENT);
  void* other = kohaii(ctx, KOH_TC_OBJECT, 0, nullptr, tds.data(), nullptr, nullptr, nullptr, 0, KOHD_SESSION,
                       "replacement", KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr, nullptr);
  const int32_t seven = 7;
  // The object's value is the integer at its start, so four bytes are enough to set it.
  memcpy(other, &seven, sizeof seven);
  ASSERT_EQ(protect(ctx, [&] { kocrpl(ctx, inst, other); }), 0);
  EXPECT_EQ(d->kocdsobj, other);
  EXPECT_EQ(kocdsof(other), d);
  // The store still holds 1, so 7 proves that the pin used the replacement and did not load.
  EXPECT_EQ(value(pinned(r)), 7);
}

TEST_F(Pinning, DisconnectingLetsGoOfTheConnectionsObjects) {
  put(1, 1);
  put(2, 2);
  Ref pinned_one(1, con), unpinned_one(2, con);
  pinned(pinned_one);
  kocunp(ctx, pinned(unpinned_one), 0);
  // One object is still pinned and one is not; disconnecting must drop both, pins or no pins,
  // because their descriptors refer to the connection being freed.
  ASSERT_EQ(protect(ctx, [&] { kodmtrm(ctx, con); }), 0);
  EXPECT_EQ(koccngt(ctx, con, 0), nullptr);
  EXPECT_EQ(koccagt(ctx)->koccaht->kochtcnt, 0u) << "no descriptor is left pointing at the connection";
  EXPECT_EQ(kocrfhd(&pinned_one.rec), nullptr);
  // The index serves the next connection afresh.
  FakeStore next;
  next.tds = tds.data();
  ASSERT_EQ(protect(ctx, [&] { objtest::connect_fake(ctx, &next); }), 0);
  next.objects[object_ref(1)].value = 9;
  void* inst = nullptr;
  // pinned_one still carries the old handle and connection number. The handle no longer matches,
  // so the pin looks the REF up afresh and loads from the new store.
  ASSERT_EQ(pin(pinned_one, &inst), 0);
  EXPECT_EQ(value(inst), 9);
  EXPECT_EQ(next.loads, 1);
}

// Filing arriving objects.

TEST_F(Pinning, AnObjectArrivingUnaskedIsFiledFromTheTemplate) {
  put(2, 22);
  put(1, 11);
  store.objects[object_ref(1)].companions = {object_ref(2)};
  Ref a(1, con), b(2, con);
  pinned(a);
  // Object 2 travels with object 1 as a companion: two objects loaded in one round trip.
  EXPECT_EQ(store.loaded, 2);
  kocds* d = descriptor(b);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kocdspin, 0);
  EXPECT_EQ(lru_tail(), &d->kocdslst) << "unpinned, on the LRU list";
  // Nobody pinned it, so its allocation duration comes from the request that brought it along.
  EXPECT_EQ(d->kocdsald, KOHD_SESSION);
  EXPECT_NE(d->kocdsflg & KOCDS_EXS, 0u);
  EXPECT_EQ(value(pinned(b)), 22);
  EXPECT_EQ(store.loads, 1) << "no second round trip";
}

TEST_F(Pinning, AnImageForAPinnedImageCopyIsRefusedAndAnObjectIsUnpickledFromIt) {
  // The store holds the object's image, as an image copy arrives.
  int32_t eleven = 11;
  void* image = nullptr;
  uint32_t len = 0;
  int32_t rc = -1;
  ASSERT_EQ(protect(ctx, [&] {
              rc = kodppic(ctx, con, tds.data(), nullptr, nullptr, &eleven, nullptr, &image, &len, nullptr);
            }),
            0);
  ASSERT_EQ(rc, 0);
  auto* h = static_cast<koxsihdl*>(image);
  std::vector<uint8_t> bytes(len);
  uint32_t n = len;
  h->strm_koxsihdl->mthds_kghsstream->read_kghsscbk(ctx, h->strm_koxsihdl, 0, bytes.data(), &n);
  kodpfih(ctx, h);
  // Its type, known by REF: a type descriptor over the store's type.
  kottd td = {};
  td.kottdtc = KOH_TC_OBJECT;
  td.kottdtds = reinterpret_cast<const koptds*>(tds.data());
  td.kottdivn = 1;
  const auto* tb = reinterpret_cast<const uint8_t*>(&td);
  // The raw kottd is copied, including its pointer to tds, which therefore has to outlive the type
  // object built from it.
  store.objects[object_ref(100)].bytes.assign(tb, tb + sizeof td);
  store.objects[object_ref(1)].bytes = bytes;
  store.objects[object_ref(1)].type = object_ref(100);
  Ref r(1, con);
  void* img = nullptr;
  ASSERT_EQ(pin(r, &img, KOC_PIN_ANY, KOHD_TRANSACTION, KOCGPN_IMAGE), 0);
  kocds* d = kocdsof(img);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->kocdsflg & KOCDS_IMAGE, 0u);
  EXPECT_EQ(d->kocdspin, 1);
  void* next = kociih(ctx, KOH_TC_OBJECT, r.buf, con, nullptr, nullptr, tds.data(), nullptr, nullptr, nullptr, 8, 0,
                      "image", KOHAII_IMAGE, nullptr, nullptr);
  // Filing a second image would replace one that a caller still holds, so it is refused while the
  // copy is pinned.
  EXPECT_EQ(internal_code(ctx, [&] { kocioc(ctx, r.buf, con, nullptr, nullptr, KOCDS_EXS | KOCDS_IMAGE, next, nullptr,
                                            nullptr); }),
            KOC_E_IMAGEPINNED);
  EXPECT_EQ(d->kocdsobj, img) << "the pinned copy keeps its image";
  // An object pinned where an image copy is cached is unpickled from it,
  // without another load; the pinned copy stays as it is.
  void* inst = nullptr;
  ASSERT_EQ(pin(r, &inst), 0);
  EXPECT_EQ(value(inst), 11);
  kocds* od = kocdsof(inst);
  ASSERT_NE(od, nullptr);
  EXPECT_NE(od, d);
  EXPECT_EQ(od->kocdsflg & KOCDS_IMAGE, 0u);
  EXPECT_NE(od->kocdsflg & KOCDS_EXS, 0u);
  EXPECT_EQ(od->kocdspin, 1);
  // The image was the first load and the type the second, since unpickling needs the type's
  // description.
  EXPECT_EQ(store.loads, 2) << "its type is loaded; the object comes from its image";
  EXPECT_EQ(d->kocdsobj, img);
  EXPECT_EQ(d->kocdsflg & KOCDS_BUSY, 0u);
  EXPECT_EQ(od->kocdsflg & KOCDS_BUSY, 0u);

  // An image copy nobody holds any more is freed once its object is made,
  // and the object takes over its lock.
  store.objects[object_ref(2)] = store.objects[object_ref(1)];
  Ref r2(2, con);
  void* img2 = nullptr;
  ASSERT_EQ(pin(r2, &img2, KOC_PIN_ANY, KOHD_TRANSACTION, KOCGPN_IMAGE), 0);
  kocds* d2 = kocdsof(img2);
  ASSERT_NE(d2, nullptr);
  // Only the flag is set, to see it move; the test clears it again by hand before the final unpin.
  d2->kocdsflg |= KOCDS_LCK;
  kocunp(ctx, img2, 1);
  Ref again(2, con);
  void* inst2 = nullptr;
  ASSERT_EQ(pin(again, &inst2), 0);
  EXPECT_EQ(value(inst2), 11);
  kocds* od2 = kocdsof(inst2);
  ASSERT_NE(od2, nullptr);
  EXPECT_NE(od2->kocdsflg & KOCDS_LCK, 0u) << "the lock is the object's now";
  Ref look(2, con);
  EXPECT_EQ(kocdsgt(ctx, &look.rec, nullptr, 0, 0, 1, 0, KOC_COPY_IMAGE), nullptr) << "the image copy is gone";
  EXPECT_EQ(kocdsgt(ctx, &look.rec, nullptr, 0, 0, 1, 0, KOC_COPY_ORDINARY), od2);
  EXPECT_EQ(od2->kocdsflg & KOCDS_BUSY, 0u);
  // The count goes on from above: first image, type, second image. The type is cached by now and
  // is not loaded again.
  EXPECT_EQ(store.loads, 3) << "the object came from the image, not another load";
  od2->kocdsflg &= ~KOCDS_LCK;
  // Every heap of the session is whole after the free.
  EXPECT_EQ(protect(ctx, [&] { kocunp(ctx, inst2, 1); }), 0);

}

TEST_F(Pinning, ARefreshBuildsIntoTheExistingInstance) {
  put(1, 1);
  Ref r(1, con);
  void* inst = pinned(r);
  kocunp(ctx, inst, 0);
  put(1, 2);
  kocds* d = kocdsof(inst);
  // The test sets both marks of a refresh, KOCCA_REFRESHING on the cache and KOCDS_REFRESH on the
  // descriptor. The load clears the descriptor's flag; the test clears the cache's.
  koccagt(ctx)->koccaflg |= KOCCA_REFRESHING;
  d->kocdsflg |= KOCDS_REFRESH;
  kocls load_req = {};
  load_req.koclscon = con;
  load_req.koclsprf = r.buf;
  load_req.koclscur = 1;
  load_req.koclsadr = KOHD_SESSION;
  load_req.koclslck = KOC_LOCK_NONE;
  load_req.koclspno = KOC_PIN_ANY;
  ASSERT_EQ(protect(ctx, [&] { kodclod(ctx, con, &load_req, 1); }), 0);
  koccagt(ctx)->koccaflg &= ~KOCCA_REFRESHING;
  // Building in place keeps pointers that callers took earlier valid, unlike the reload in
  // LatestReloadsOnlyCleanObjects, which may swap the instance.
  EXPECT_EQ(d->kocdsobj, inst) << "same address";
  EXPECT_EQ(value(inst), 2);
  EXPECT_EQ(d->kocdsflg & KOCDS_REFRESH, 0u);
  EXPECT_EQ(stats().kocstorf, 1u);
  EXPECT_EQ(lru_tail(), &d->kocdslst) << "still unpinned on the LRU list";
}

TEST_F(Pinning, ATransientObjectLivesUntilItsDurationEnds) {
  const uint16_t u = kohbgu(ctx, KOHD_SESSION, 0);
  // Has no koclsprf: a transient object has no REF, and koclsadr ties it to the duration u
  // instead.
  kocls load_req = {};
  load_req.koclscon = con;
  load_req.koclscur = 1;
  load_req.koclsadr = u;
  load_req.koclslck = KOC_LOCK_NONE;
  load_req.koclspno = KOC_PIN_ANY;
  void* inst = kociih(ctx, KOH_TC_OBJECT, nullptr, con, nullptr, nullptr, tds.data(), nullptr, nullptr, nullptr, 0, 0,
                      "transient", KOHAII_NOCONSTRUCT, nullptr, &load_req);
  ASSERT_EQ(protect(ctx, [&] { kocioc(ctx, nullptr, con, nullptr, &load_req, KOCDS_EXS, inst, nullptr, nullptr); }), 0);
  kocds* d = kocdsof(inst);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->kocdsflg & KOCDS_TRN, 0u);
  kocdr* rec = kocdrgt(ctx, d->kocdscon, u);
  ASSERT_NE(rec, nullptr);
  // Being on the duration's list is what lets kocedd find and free it.
  EXPECT_EQ(rec->kocdrdsc.kgglknxt, &d->kocdslst);
  korfc ref = {};
  kocgor(ctx, inst, &ref, 0);
  // The record names the object by handle alone, which is enough to pin it again while the
  // duration lasts.
  EXPECT_EQ(ref.korfcflg, KORFC_TRANSIENT);
  void* again = nullptr;
  ASSERT_EQ(protect(ctx, [&] {
              again = kocgpn(ctx, &ref, nullptr, nullptr, KOC_PIN_ANY, 0, KOHD_SESSION, u, 1, 0);
            }),
            0);
  EXPECT_EQ(again, inst);
  ASSERT_EQ(protect(ctx, [&] { kocedd(ctx, con, u); }), 0);
  EXPECT_EQ(kocrfhd(&ref), nullptr) << "its descriptor went with the duration";
  // An object with no REF cannot be fetched again, so the pin raises instead of loading.
  EXPECT_EQ(protect(ctx, [&] { kocgpn(ctx, &ref, nullptr, nullptr, 3, 0, 10, 11, 1, 0); }), KOC_E_TRANSIENT);
  EXPECT_EQ(kocdrgt(ctx, koccngt(ctx, con, 0), u), nullptr) << "and so did its record";
}

TEST_F(Pinning, KoccinAnswersWhetherALoadIsNeeded) {
  put(1, 1);
  Ref r(1, con);
  void* inst = pinned(r);
  kocls load_req = {};
  load_req.koclscon = con;
  load_req.koclsprf = r.buf;
  load_req.koclscur = 1;
  load_req.koclspno = KOC_PIN_LATEST;
  // koccin returns 1 when the cached object will do and 0 when a load must follow.
  EXPECT_EQ(koccin(ctx, r.buf, con, nullptr, &load_req), 0) << "clean: LATEST loads";
  kocds* d = kocdsof(inst);
  d->kocdsflg |= KOCDS_UPD;
  EXPECT_EQ(koccin(ctx, r.buf, con, nullptr, &load_req), 1) << "dirty: kept";
  EXPECT_NE(d->kocdsflg & KOCDS_BUSY, 0u) << "the object the load request names is marked busy";
  // The call above set KOCDS_BUSY, and no load follows here to clear it, so the test does.
  d->kocdsflg &= ~(KOCDS_BUSY | KOCDS_UPD);
  load_req.koclspno = KOC_PIN_ANY;
  EXPECT_EQ(koccin(ctx, r.buf, con, nullptr, &load_req), 1);
  load_req.koclsrfs = 1;
  // koclsrfs wins even over KOC_PIN_ANY, which had just been content with the cached object.
  EXPECT_EQ(koccin(ctx, r.buf, con, nullptr, &load_req), 0) << "a refresh always loads";
  Ref absent(9, con);
  EXPECT_EQ(koccin(ctx, absent.buf, con, nullptr, nullptr), 0);
}

}  // namespace
