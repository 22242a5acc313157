// Marking, flushing, refreshing and locking objects, over the fake data
// manager: what the store receives, and the marks, locks and registrations
// the cache keeps.
#include <string.h>

#include <vector>

#include "objects/cache/cache_fixture.h"

namespace {

using objtest::internal_code;
using objtest::object_ref;
using objtest::protect;
using objtest::Ref;
using objtest::RefBytes;

// Tests what a client object cache does when objects are marked, flushed, refreshed, locked,
// invalidated and purged, using a fake store in place of a server. A typical test puts values into
// the store, pins objects through REFs, changes or marks the instances, calls one cache entry
// point, and then compares the store's written entries and load count with the descriptor flags
// and the transaction's lists. The fixture's helpers read that state directly, so expectations
// rest on the internal lists and counters as well as on return codes. GoogleTest builds a new
// fixture for every test, so the event log starts empty, but within a test it accumulates and has
// to be cleared before the step being measured.
class Marking : public objtest::CacheTest {
 protected:
  // Changes only the store's copy, creating the entry if it is absent. An instance already cached
  // keeps its old value until something loads it again, which is how the refresh tests tell a
  // reload from an object left alone.
  void typed(uint32_t n, int32_t v, uint32_t size = 0) {
    auto& o = store.objects[object_ref(n)];
    o.value = v;
    o.size = size;
  }
  // Writes the value at the start of the instance behind the cache's back: no mark is made, so a
  // flush picks it up only if kocupd was called for the object as well.
  void set(void* inst, int32_t v) { memcpy(inst, &v, sizeof v); }
  // Looks the transaction up afresh on every call, so after kocbeg it gives the nested one and
  // after kocend the outer one again. It can be null, because a connection has no transaction
  // until something needs one.
  koctx* txn() { return static_cast<koctx*>(koccngt(ctx, con, 0)->koccnctx); }
  // The list is circular and ends when the walk returns to its head. The link sits inside a kocsc,
  // so the offset of kocscdrt is subtracted to reach the enclosing record, whose kocscdsc is then
  // compared with the descriptor.
  static bool on(const kgglk* head, const kocds* d) {
    for (const kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) {
      if (reinterpret_cast<const kocsc*>(reinterpret_cast<const char*>(l) - offsetof(kocsc, kocscdrt))->kocscdsc == d) {
        return true;
      }
    }
    return false;
  }
  // Packs each entry as W does, taking the object number from the last byte of the REF, so it
  // suits only numbers below 256. The list covers everything written since the test began, not
  // just the latest flush.
  std::vector<uint32_t> written_ids() {
    std::vector<uint32_t> ids;
    for (const auto& w : store.written) ids.push_back(w.ref[w.ref.size() - 1] | w.op << 8);
    return ids;
  }
  // Events seen, by number.
  std::vector<uint32_t> events;
  // Event numbers start at 1. The lambda captures nothing, so it can be passed as a plain
  // callback, and the vector reaches it through the context pointer. Only the number is kept,
  // which makes the log show order but not which object an event belongs to.
  void watch() {
    for (uint32_t e = 1; e < KOC_EVENTS; e++) {
      kocscb(ctx, e, &events, [](void* c, uint32_t ev, void*) { static_cast<std::vector<uint32_t>*>(c)->push_back(ev); });
    }
  }
};

// The written entries as (object number | operation << 8).
constexpr uint32_t W(uint32_t n, uint32_t op) { return n | op << 8; }

TEST_F(Marking, DeletingAnUncachedObjectFilesADescriptorThatAFlushDeletes) {
  watch();
  typed(1, 5);
  Ref r(1, con);
  ASSERT_EQ(protect(ctx, [&] { kocdel(ctx, &r.rec); }), 0);
  EXPECT_EQ(store.loads, 0) << "deleted without loading";
  // The delete left a descriptor behind although nothing was loaded: it has no instance and no
  // pin, and it exists to carry the delete mark to the flush.
  kocds* d = kocdsgt(ctx, &r.rec, nullptr, 0, 0, 1, 0, KOC_COPY_ORDINARY);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kocdsobj, nullptr);
  EXPECT_EQ(d->kocdspin, 0);
  // The mask includes EXS and BUSY so that the comparison also proves them clear: the object
  // counts as deleted and non-existent, and no operation is left in progress.
  EXPECT_EQ(d->kocdsflg & (KOCDS_DEL | KOCDS_NEX | KOCDS_EXS | KOCDS_BUSY), static_cast<uint32_t>(KOCDS_DEL | KOCDS_NEX));
  EXPECT_EQ(events, std::vector<uint32_t>{KOC_EVENT_WHEN_MARK_DELETED});
  ASSERT_EQ(protect(ctx, [&] { kocfsu(ctx, con, nullptr, nullptr, nullptr); }), 0);
  EXPECT_EQ(written_ids(), std::vector<uint32_t>{W(1, KOC_FLUSH_DELETE)});
  EXPECT_EQ(store.objects.count(object_ref(1)), 0u);
  EXPECT_EQ(d->kocdsflg & KOCDS_DIRTY, 0u);
  // koctxcnt counts the objects still marked in the transaction, so writing the delete has to
  // bring it back to zero.
  EXPECT_EQ(txn()->koctxcnt, 0u);
  // A deleted object is gone for pins too.
  void* inst = nullptr;
  EXPECT_EQ(pin(r, &inst), KOC_E_NOTFOUND);
}

// The calls split into two groups when given memory that is no cached instance: kocupd and kocmkl
// quietly do nothing, while the others report KOC_E_NOTCACHED. A null pointer is different again
// and raises an internal error.
TEST_F(Marking, MarksOfObjectsTheCacheDoesNotHold) {
  void* plain = kohalc(ctx, 16, KOHD_SESSION, 1, "not an object", nullptr, nullptr);
  EXPECT_EQ(protect(ctx, [&] { kocupd(ctx, plain); }), 0) << "nothing happens";
  EXPECT_EQ(protect(ctx, [&] { kocmkl(ctx, plain); }), 0);
  EXPECT_EQ(protect(ctx, [&] { kocumd(ctx, plain); }), KOC_E_NOTCACHED);
  EXPECT_EQ(protect(ctx, [&] { kocfls(ctx, plain); }), KOC_E_NOTCACHED);
  EXPECT_EQ(protect(ctx, [&] { koclck(ctx, plain); }), KOC_E_NOTCACHED);
  EXPECT_EQ(protect(ctx, [&] { kocsuc(ctx, plain, plain, nullptr, nullptr); }), KOC_E_NOTCACHED);
  EXPECT_EQ(internal_code(ctx, [&] { kocupd(ctx, nullptr); }), KOC_E_ARGUMENT);
  EXPECT_EQ(objtest::last_code(), 2u);
  // Transactions are made on demand, and a refused or ignored mark must not bring one into being.
  EXPECT_EQ(koccngt(ctx, con, 0)->koccnctx, nullptr) << "no transaction was made";
  Ref transient(1, con);
  transient.rec.korfcflg = KORFC_TRANSIENT;
  transient.rec.korfchdl = koccagt(ctx)->koccafhf;  // no descriptor behind it
  EXPECT_EQ(protect(ctx, [&] { kocdel(ctx, &transient.rec); }), KOC_E_TRANSIENT);
  Ref surrogate(1, con);
  surrogate.rec.korfcflg = KORFC_SURROGATE;
  // A surrogate REF is reported as an internal error, hence internal_code here, where the
  // transient one above gives an ordinary error through protect.
  EXPECT_EQ(internal_code(ctx, [&] { kocdel(ctx, &surrogate.rec); }), KOC_E_SOCSUR);
  kohfrm(ctx, plain, "not an object", nullptr, nullptr);
}

TEST_F(Marking, UnmarkingALockedObjectKeepsItOnTheSecondList) {
  watch();
  typed(1, 1);
  Ref r(1, con);
  void* inst = nullptr;
  // Pinning with an exclusive lock sets KOCDS_LCK before any mark exists, so the lock has to
  // outlive the mark made and taken back below.
  ASSERT_EQ(pin(r, &inst, KOC_PIN_ANY, KOHD_TRANSACTION, 0, KOC_LOCK_X), 0);
  kocds* d = kocdsof(inst);
  ASSERT_NE(d->kocdsflg & KOCDS_LCK, 0u);
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, inst); }), 0);
  EXPECT_TRUE(on(&txn()->koctxmrk, d));
  // A lock alone does not count; the one counted here is the mark.
  EXPECT_EQ(txn()->koctxcnt, 1u);
  events.clear();
  ASSERT_EQ(protect(ctx, [&] { kocumd(ctx, inst); }), 0);
  EXPECT_EQ(events, std::vector<uint32_t>{KOC_EVENT_WHEN_UNMARK});
  EXPECT_EQ(d->kocdsflg & KOCDS_DIRTY, 0u);
  EXPECT_EQ(txn()->koctxcnt, 0u);
  EXPECT_FALSE(on(&txn()->koctxmrk, d));
  EXPECT_TRUE(on(&txn()->koctxsec, d)) << "the end of the transaction still clears the lock";
  // The return value 1 stands for a top-level transaction; ending a nested one gives 0, as the
  // iterator test shows.
  EXPECT_EQ(kocend(ctx, con, 0, 0), 1);
  EXPECT_EQ(d->kocdsflg & (KOCDS_LCK | KOCDS_INTXN), 0u);
  // A clean object is left alone, without event.
  events.clear();
  // The same unmarking, reached through the REF instead of the instance.
  ASSERT_EQ(protect(ctx, [&] { kocumr(ctx, &r.rec); }), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(Marking, FlushChecksAndTheFlushOfAnInvalidatedMarkedObject) {
  watch();
  typed(1, 1);
  Ref r(1, con);
  void* inst = pinned(r);
  kocds* d = kocdsof(inst);
  // Three states are tried in turn: a clean object gives KOC_E_NOTMARKED, an invalidated one gives
  // KOC_E_INVALID, and an invalidated one cannot be marked either.
  EXPECT_EQ(protect(ctx, [&] { kocfls(ctx, inst); }), KOC_E_NOTMARKED);
  kocpud(ctx, inst);
  EXPECT_EQ(protect(ctx, [&] { kocfls(ctx, inst); }), KOC_E_INVALID) << "only invalidated";
  EXPECT_EQ(protect(ctx, [&] { kocupd(ctx, inst); }), KOC_E_INVALID);
  // Clears the flag by hand, because marking is refused while it is set. To get an object both
  // marked and invalidated, the mark has to come first and the invalidation second.
  d->kocdsflg &= ~KOCDS_INV;
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, inst); }), 0);
  kocpud(ctx, inst);
  set(inst, 42);
  events.clear();
  ASSERT_EQ(protect(ctx, [&] { kocfls(ctx, inst); }), 0) << "invalidated and marked";
  EXPECT_EQ(written_ids(), std::vector<uint32_t>{W(1, KOC_FLUSH_UPDATE)});
  EXPECT_EQ(store.objects[object_ref(1)].value, 42);
  EXPECT_EQ(events, (std::vector<uint32_t>{KOC_EVENT_BEFORE_FLUSH, KOC_EVENT_AFTER_FLUSH}));
  // Of the four flags masked, only the lock may remain: the mark, the flush selection and the busy
  // state all have to be gone.
  EXPECT_EQ(d->kocdsflg & (KOCDS_DIRTY | KOCDS_FLUSHSEL | KOCDS_LCK | KOCDS_BUSY), static_cast<uint32_t>(KOCDS_LCK))
      << "what the server wrote is locked";
  EXPECT_EQ(txn()->koctxcnt, 0u);
  // Once written, the object no longer counts as marked but stays on the second list, where the
  // end of the transaction finds the lock to clear.
  EXPECT_TRUE(on(&txn()->koctxsec, d));
  // An object typed by its own descriptor segments has no type to pin.
  EXPECT_EQ(d->kocdspin, 1);
  EXPECT_EQ(d->kocdsflg & KOCDS_KEEP, 0u);
  // The flush took the mark away but not the invalidation, so the same call that succeeded a
  // moment ago is now refused.
  EXPECT_EQ(protect(ctx, [&] { kocfls(ctx, inst); }), KOC_E_INVALID) << "still invalidated, and written";
}

TEST_F(Marking, AConnectionRefreshReloadsPinnedCleanObjectsAndInvalidatesUnpinnedOnes) {
  watch();
  struct Case {
    uint32_t n;
    bool keep_pinned;
    bool mark;
    int32_t seen;     // value after the refresh
    bool invalid;
  };
  // All four objects are loaded with value 1 and the store is then moved to 2, so a seen value of
  // 1 means the instance was not reloaded. The rows cover every pairing of pinned and marked.
  const Case cases[] = {
      {1, true, false, 2, false},   // pinned, clean: loaded again into its instance
      {2, false, false, 1, true},   // unpinned, clean: invalidated
      {3, true, true, 1, false},    // pinned, marked: left alone
      {4, false, true, 1, false},   // unpinned, marked: left alone
  };
  std::vector<void*> insts;
  for (const Case& c : cases) {
    typed(c.n, 1);
    Ref r(c.n, con);
    void* inst = pinned(r);
    if (c.mark) {
      ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, inst); }), 0);
    }
    if (!c.keep_pinned) kocunp(ctx, inst, 0);
    insts.push_back(inst);
    typed(c.n, 2);
  }
  // Taken after the pins, which did loads of their own.
  const int loads = store.loads;
  events.clear();
  ASSERT_EQ(protect(ctx, [&] { kocrfu(ctx, con, KOC_REFRESH_PINNED, nullptr, nullptr, nullptr); }), 0);
  EXPECT_EQ(store.loads, loads + 1) << "one load for all";
  EXPECT_EQ(stats().kocstrfs, 1u);
  for (size_t i = 0; i < insts.size(); i++) {
    const Case& c = cases[i];
    kocds* d = kocdsof(insts[i]);
    // An instance that still leads to a descriptor was not replaced, so pointers held by the
    // caller stay good across the refresh.
    ASSERT_NE(d, nullptr) << c.n << ": refreshed in its own instance";
    EXPECT_EQ(value(insts[i]), c.seen) << c.n;
    EXPECT_EQ((d->kocdsflg & KOCDS_INV) != 0, c.invalid) << c.n;
    EXPECT_EQ(d->kocdsflg & (KOCDS_REFRESH | KOCDS_BUSY), 0u) << c.n;
  }
  // One pair of events, since only object 1 was reloaded; the object that was merely invalidated
  // raises none of its own.
  EXPECT_EQ(events, (std::vector<uint32_t>{KOC_EVENT_BEFORE_REFRESH, KOC_EVENT_AFTER_REFRESH}));
  // One marked object is not refreshed alone.
  EXPECT_EQ(protect(ctx, [&] { kocrfh(ctx, nullptr, kocdsof(insts[2]), 0, nullptr, nullptr, 1, nullptr); }),
            KOC_E_REFRESHMARKED);
  kocumu(ctx, con);
}

TEST_F(Marking, AnObjectGoneFromTheServerEndsNonExistent) {
  typed(1, 1);
  Ref r(1, con);
  void* inst = pinned(r);
  store.objects.erase(object_ref(1));
  // The refresh itself succeeds; that the object has vanished shows only in its descriptor, where
  // NEX replaces EXS, and in the failing pin that follows.
  ASSERT_EQ(protect(ctx, [&] { kocrfu(ctx, KOC_CONNECTIONS_ALL, KOC_REFRESH_PINNED, nullptr, nullptr, nullptr); }), 0);
  kocds* d = kocdsof(inst);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kocdsflg & (KOCDS_NEX | KOCDS_EXS | KOCDS_REFRESH | KOCDS_BUSY), static_cast<uint32_t>(KOCDS_NEX));
  void* again = nullptr;
  EXPECT_EQ(pin(r, &again), KOC_E_NOTFOUND);
}

TEST_F(Marking, PropertiesListTheTransactionsObjects) {
  for (uint32_t n = 1; n <= 4; n++) typed(n, static_cast<int32_t>(n));
  Ref locked(1, con), snap(2, con), marked(3, con), loaded(4, con);
  void* l = nullptr;
  void* s = nullptr;
  ASSERT_EQ(pin(locked, &l, KOC_PIN_ANY, KOHD_TRANSACTION, 0, KOC_LOCK_X), 0);
  ASSERT_EQ(pin(snap, &s, KOC_PIN_ANY, KOHD_TRANSACTION, 0, KOC_LOCK_X), 0);
  // Set by hand on an object that is otherwise locked just like the first, so that the snapshot
  // flag alone explains its absence from the lists.
  kocdsof(s)->kocdsflg |= KOCDS_SNAPSHOT;
  void* m = pinned(marked);
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, m); }), 0);
  void* p = pinned(loaded);
  auto listed = [&](uint32_t property) {
    std::vector<void*> seen;
    kocgpr(ctx, con, property, &seen, [](void* c, void* inst) { static_cast<std::vector<void*>*>(c)->push_back(inst); });
    return seen;
  };
  EXPECT_EQ(listed(KOC_PROPERTY_LOCKED), std::vector<void*>{l}) << "locked, neither snapshot, image nor transient";
  EXPECT_EQ(listed(KOC_PROPERTY_DIRTIED), std::vector<void*>{m});
  // The order follows the transaction's lists: the marked object comes first although it was
  // pinned after the locked one.
  EXPECT_EQ(listed(KOC_PROPERTY_LOADED), (std::vector<void*>{m, l, p}));
  EXPECT_EQ(protect(ctx, [&] { kocgpr(ctx, 77, 1, nullptr, nullptr); }), KOC_E_NOCONNECTION);
  kocumu(ctx, KOC_CONNECTIONS_ALL);
  EXPECT_EQ(listed(KOC_PROPERTY_DIRTIED), std::vector<void*>{});
}

TEST_F(Marking, LockingLoadsTheObjectWithTheLock) {
  watch();
  typed(1, 1);
  Ref r(1, con);
  void* inst = pinned(r);
  // The object is already pinned and cached, yet locking it has to load it again, so the count is
  // taken just before.
  const int loads = store.loads;
  events.clear();
  ASSERT_EQ(protect(ctx, [&] { koclck(ctx, inst); }), 0);
  EXPECT_EQ(store.loads, loads + 1);
  kocds* d = descriptor(r);
  EXPECT_NE(d->kocdsflg & KOCDS_LCK, 0u);
  // The lock event is the last one seen, after whatever the load raised.
  EXPECT_EQ(events.back(), KOC_EVENT_WHEN_LOCK);
  EXPECT_TRUE(on(&txn()->koctxsec, d));
  // Goes through the descriptor's current instance instead of the pointer pinned earlier, so the
  // check holds for whichever instance the locking load left in place.
  kocpud(ctx, d->kocdsobj);
  EXPECT_EQ(protect(ctx, [&] { koclck(ctx, d->kocdsobj); }), KOC_E_INVALID);
}

TEST_F(Marking, UserValuesAndTheKeptMark) {
  typed(1, 1);
  Ref r(1, con);
  void* inst = pinned(r);
  int token = 0;
  EXPECT_EQ(kocguc(ctx, inst), nullptr);
  kocsuc(ctx, inst, &token, nullptr, nullptr);
  EXPECT_EQ(kocguc(ctx, inst), &token);
  // The user value can be reached both through the instance and through the descriptor's handle,
  // and the two have to agree: it is set by one and read by the other, then cleared the opposite
  // way.
  kochd* h = kocdsof(inst)->kocdshdl;
  EXPECT_EQ(kocgsc(ctx, h), &token);
  kocssc(ctx, h, nullptr);
  EXPECT_EQ(kocguc(ctx, inst), nullptr);
  kocmkl(ctx, inst);
  EXPECT_NE(kocdsof(inst)->kocdsflg & KOCDS_KEEP, 0u);
  kocuml(ctx, inst);
  EXPECT_EQ(kocdsof(inst)->kocdsflg & KOCDS_KEEP, 0u);
}

TEST_F(Marking, PurgeFreesEveryUnpinnedDescriptorOfTheConnection) {
  typed(1, 1);
  typed(2, 2);
  Ref a(1, con), b(2, con);
  void* ia = pinned(a);
  pinned(b);
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, ia); }), 0);
  // Both objects are still pinned here and one is marked, yet the purge removes both descriptors,
  // so ia must not be used after this call.
  ASSERT_EQ(protect(ctx, [&] { kocpru(ctx, con); }), 0);
  EXPECT_EQ(kocdsgt(ctx, &a.rec, nullptr, 0, 1, 1, 0, KOC_COPY_ORDINARY), nullptr);
  EXPECT_EQ(kocdsgt(ctx, &b.rec, nullptr, 0, 1, 1, 0, KOC_COPY_ORDINARY), nullptr);
  // The transaction outlives the purge, so its count has to drop along with the descriptor that
  // carried the mark.
  EXPECT_EQ(txn()->koctxcnt, 0u) << "a freed marked object no longer counts";
  EXPECT_EQ(koccngt(ctx, con, 0)->koccnpin, 0u);
  // The walking flag must not stay set once the purge has returned.
  EXPECT_EQ(koccagt(ctx)->koccaflg & KOCCA_WALKING, 0);
  EXPECT_EQ(protect(ctx, [&] { kocpru(ctx, 99); }), KOC_E_NOCONNECTION);
}

// A flush that the store fails at its second object: the first was
// written and is flushed, the others stay marked and unselected, and the
// failing one's REF comes back.
TEST_F(Marking, AFailedFlushNamesTheFailingObject) {
  std::vector<void*> insts;
  for (uint32_t n = 1; n <= 3; n++) {
    typed(n, 0);
    Ref r(n, con);
    void* inst = pinned(r);
    ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, inst); }), 0);
    set(inst, static_cast<int32_t>(n * 10));
    insts.push_back(inst);
  }
  // Object 1 is written before the failure at object 2, and object 3 is never reached.
  store.fail_flush_at = 2;
  korfc failed = {};
  EXPECT_EQ(protect(ctx, [&] { kocfsu(ctx, con, nullptr, nullptr, &failed); }), KOD_E_SERVER);
  // The entry written before the failure is not undone, so its descriptor has to go through the
  // normal end of a flush, as the lock checked below confirms.
  EXPECT_EQ(written_ids(), std::vector<uint32_t>{W(1, KOC_FLUSH_UPDATE)});
  ASSERT_NE(failed.korfcrfp, nullptr);
  EXPECT_EQ(korfpequ(failed.korfcrfp, object_ref(2).data()), 1);
  EXPECT_EQ(failed.korfccon, con);
  EXPECT_EQ(kocdsof(insts[0])->kocdsflg & (KOCDS_DIRTY | KOCDS_LCK), static_cast<uint32_t>(KOCDS_LCK));
  for (int i = 1; i < 3; i++) {
    // The mask holds the selection flag too: equality with KOCDS_UPD means still marked but no
    // longer selected, ready for a later flush to choose again.
    EXPECT_EQ(kocdsof(insts[i])->kocdsflg & (KOCDS_DIRTY | KOCDS_FLUSHSEL), static_cast<uint32_t>(KOCDS_UPD)) << i;
  }
  EXPECT_EQ(txn()->koctxcnt, 2u);
  // Flushed again, the rest goes.
  store.fail_flush_at = 0;
  ASSERT_EQ(protect(ctx, [&] { kocfsu(ctx, KOC_CONNECTIONS_ALL, nullptr, nullptr, nullptr); }), 0);
  // Object 1 appears once although two flushes ran: its entry comes from the first, and the second
  // wrote only 2 and 3. The operation 4 here is the same value as KOC_FLUSH_UPDATE above.
  EXPECT_EQ(written_ids(), (std::vector<uint32_t>{W(1, 4), W(2, 4), W(3, 4)}));
  EXPECT_EQ(store.objects[object_ref(3)].value, 30);
  EXPECT_EQ(txn()->koctxcnt, 0u);
}

// The REF records of an iterator choose what a flush writes; one marked
// in another connection's transaction refuses the flush.
TEST_F(Marking, AnIteratorChoosesWhatIsFlushed) {
  std::vector<Ref*> refs;
  for (uint32_t n = 1; n <= 3; n++) {
    typed(n, 0);
    // The Refs live on the heap so that the record addresses handed to the iterator stay put while
    // the vector grows.
    refs.push_back(new Ref(n, con));
    void* inst = pinned(*refs.back());
    ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, inst); }), 0);
  }
  struct Iter {
    std::vector<korfc*> recs;
    size_t next = 0;
  } it;
  // Names object 3 before object 1 on purpose, to show that the iterator only selects and that the
  // writing order comes from elsewhere.
  it.recs = {&refs[2]->rec, &refs[0]->rec};
  auto fn = [](void* arg, int32_t* last) -> korfc* {
    auto* i = static_cast<Iter*>(arg);
    // The index moves on before the comparison, so the last record is returned together with the
    // end flag: with two records, the second call makes next 2 and sets it.
    korfc* r = i->recs[i->next++];
    *last = i->next == i->recs.size() ? 1 : 0;
    return r;
  };
  ASSERT_EQ(protect(ctx, [&] { kocfsu(ctx, con, &it, fn, nullptr); }), 0);
  EXPECT_EQ(written_ids(), (std::vector<uint32_t>{W(1, 4), W(3, 4)})) << "in the order of the marked list";
  EXPECT_EQ(txn()->koctxcnt, 1u);
  // Object 2 is marked in the top-level transaction: a flush of a nested
  // one that names it is refused and gives its REF back.
  typed(4, 0);
  Ref other(4, con);
  void* i4 = pinned(other);
  // Opens transaction 9 inside the current one, so the mark that follows belongs to the nested
  // transaction while object 2 stays marked in the outer.
  kocbeg(ctx, con, 9, 0);
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, i4); }), 0);
  EXPECT_EQ(txn()->koctxid, 9u);
  // Object 4 is acceptable and comes first, so it has already been chosen when object 2 is
  // refused. That makes the check for a leftover selection below meaningful.
  it.recs = {&other.rec, &refs[1]->rec};
  // The iterator is used a second time and its index still stands at 2 from the first flush.
  it.next = 0;
  korfc failed = {};
  EXPECT_EQ(protect(ctx, [&] { kocfsu(ctx, con, &it, fn, &failed); }), KOC_E_INVALID);
  ASSERT_NE(failed.korfcrfp, nullptr);
  EXPECT_EQ(korfpequ(failed.korfcrfp, object_ref(2).data()), 1);
  EXPECT_EQ(kocdsof(i4)->kocdsflg & KOCDS_FLUSHSEL, 0u) << "nothing stays selected";
  // Still the two entries of the first flush: the refusal comes before anything is sent, so object
  // 4 was not written either.
  EXPECT_EQ(store.written.size(), 2u);
  EXPECT_EQ(kocend(ctx, con, 9, 0), 0) << "not a top-level transaction";
  EXPECT_EQ(kocdsof(i4)->kocdsflg & KOCDS_DIRTY, 0u) << "rolled back";
  EXPECT_EQ(txn()->koctxid, 0u) << "the top-level transaction is current again";
  kocumu(ctx, con);
  for (Ref* r : refs) delete r;
}

// A flush-refresh writes the marked objects, loads them again, and only
// then gives them their post-flush step; when the flush fails, what was
// written still gets it.
TEST_F(Marking, FlushRefreshWritesThenReloads) {
  watch();
  std::vector<void*> insts;
  for (uint32_t n = 1; n <= 2; n++) {
    typed(n, 0);
    Ref r(n, con);
    void* inst = pinned(r);
    ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, inst); }), 0);
    set(inst, static_cast<int32_t>(n + 10));
    insts.push_back(inst);
  }
  const int loads = store.loads;
  events.clear();
  ASSERT_EQ(protect(ctx, [&] { kocfru(ctx, con, nullptr, nullptr, nullptr); }), 0);
  EXPECT_EQ(written_ids(), (std::vector<uint32_t>{W(1, 4), W(2, 4)}));
  EXPECT_EQ(store.loads, loads + 1) << "both loaded again in one call";
  // The steps run in phases over all objects, not object by object. The after-flush events come
  // last, so they are raised on instances that already hold the reloaded values.
  EXPECT_EQ(events, (std::vector<uint32_t>{KOC_EVENT_BEFORE_FLUSH, KOC_EVENT_BEFORE_FLUSH, KOC_EVENT_BEFORE_REFRESH,
                                           KOC_EVENT_BEFORE_REFRESH, KOC_EVENT_AFTER_REFRESH, KOC_EVENT_AFTER_REFRESH,
                                           KOC_EVENT_AFTER_FLUSH, KOC_EVENT_AFTER_FLUSH}));
  for (void* inst : insts) {
    EXPECT_EQ(kocdsof(inst)->kocdsflg & (KOCDS_DIRTY | KOCDS_FLUSHSEL | KOCDS_REFRESH | KOCDS_LCK),
              static_cast<uint32_t>(KOCDS_LCK));
  }
  // 12 is 2 + 10, set in the instance, written to the store and read back from it.
  EXPECT_EQ(value(insts[1]), 12);
  EXPECT_EQ(txn()->koctxcnt, 0u);
  EXPECT_EQ(koccagt(ctx)->koccaflg & KOCCA_REFRESHING, 0);

  // Marks both again without changing them; the mark alone makes an object part of the next flush.
  for (void* inst : insts) ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, inst); }), 0);
  // The position counts within the coming flush: two entries were written earlier, yet object 2 is
  // again the one that fails.
  store.fail_flush_at = 2;
  korfc failed = {};
  EXPECT_EQ(protect(ctx, [&] { kocfru(ctx, con, nullptr, nullptr, &failed); }), KOD_E_SERVER);
  EXPECT_EQ(kocdsof(insts[0])->kocdsflg & (KOCDS_DIRTY | KOCDS_FLUSHSEL), 0u) << "written: flushed";
  EXPECT_EQ(kocdsof(insts[1])->kocdsflg & (KOCDS_DIRTY | KOCDS_FLUSHSEL), static_cast<uint32_t>(KOCDS_UPD));
  EXPECT_EQ(korfpequ(failed.korfcrfp, object_ref(2).data()), 1);
  EXPECT_EQ(txn()->koctxcnt, 1u);
  // The cache-wide refreshing flag has to be cleared on the error path as well as on the
  // successful one above.
  EXPECT_EQ(koccagt(ctx)->koccaflg & KOCCA_REFRESHING, 0);
  kocumu(ctx, con);
}

TEST_F(Marking, FlushThenRefreshOneObject) {
  typed(1, 0);
  Ref r(1, con);
  void* inst = pinned(r);
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, inst); }), 0);
  set(inst, 5);
  const int loads = store.loads;
  ASSERT_EQ(protect(ctx, [&] { kocfrh(ctx, inst); }), 0);
  EXPECT_EQ(written_ids(), std::vector<uint32_t>{W(1, 4)});
  EXPECT_EQ(store.loads, loads + 1);
  // The value would be 0 had the reload come before the write; 5 shows that the change reached the
  // store first.
  EXPECT_EQ(value(inst), 5);
  EXPECT_EQ(kocdsof(inst)->kocdsflg & (KOCDS_DIRTY | KOCDS_REFRESH), 0u);
}

// Objects loaded in the transaction, or those an iterator names, are
// loaded again into their instances.
TEST_F(Marking, RefreshesOfLoadedAndNamedObjects) {
  std::vector<Ref*> refs;
  std::vector<void*> insts;
  for (uint32_t n = 1; n <= 3; n++) {
    typed(n, 1);
    refs.push_back(new Ref(n, con));
    insts.push_back(pinned(*refs.back()));
  }
  // Object 3 stays cached but unpinned, which separates a refresh of pinned objects from one of
  // everything loaded.
  kocunp(ctx, insts[2], 0);
  for (uint32_t n = 1; n <= 3; n++) typed(n, 2);
  struct Iter {
    korfc* rec;
    bool given = false;
  } it{&refs[1]->rec};
  // Hands out its single record once with the end flag already set; a further call would get null.
  auto fn = [](void* arg, int32_t* last) -> korfc* {
    auto* i = static_cast<Iter*>(arg);
    *last = 1;
    if (i->given) return nullptr;
    i->given = true;
    return i->rec;
  };
  ASSERT_EQ(protect(ctx, [&] { kocrfu(ctx, con, KOC_REFRESH_PINNED, &it, fn, nullptr); }), 0);
  // Object 1 is pinned too but keeps its old value, so when an iterator is given, it decides what
  // is reloaded, not the pinned option.
  EXPECT_EQ(value(insts[0]), 1);
  EXPECT_EQ(value(insts[1]), 2) << "the one named";
  for (uint32_t n = 1; n <= 3; n++) typed(n, 3);
  // Without an iterator the option decides, and all three objects move to 3, including the
  // unpinned one.
  ASSERT_EQ(protect(ctx, [&] { kocrfu(ctx, con, KOC_REFRESH_LOADED, nullptr, nullptr, nullptr); }), 0);
  for (void* inst : insts) EXPECT_EQ(value(inst), 3) << "loaded in the transaction, pinned or not";
  // Unpinned everywhere: every descriptor goes to the LRU list.
  kocupu(ctx, KOC_CONNECTIONS_ALL);
  EXPECT_EQ(koccngt(ctx, con, 0)->koccnpin, 0u);
  for (void* inst : insts) EXPECT_EQ(kocdsof(inst)->kocdspin, 0);
  for (Ref* r : refs) delete r;
}

// A refresh the server fails: the named entry's REF comes back and no
// descriptor is left busy or waiting for its refresh.
TEST_F(Marking, AFailedRefreshLeavesNothingPending) {
  std::vector<Ref*> refs;
  std::vector<void*> insts;
  for (uint32_t n = 1; n <= 2; n++) {
    typed(n, 1);
    refs.push_back(new Ref(n, con));
    insts.push_back(pinned(*refs.back()));
  }
  store.fail_with = KOD_E_SERVER;
  // Both objects go to the store in one refresh, and the second entry is the one reported as
  // failing.
  store.failing_entry = 2;
  korfc failed = {};
  EXPECT_EQ(protect(ctx, [&] { kocrfu(ctx, con, KOC_REFRESH_PINNED, nullptr, nullptr, &failed); }), KOD_E_SERVER);
  ASSERT_NE(failed.korfcrfp, nullptr);
  EXPECT_EQ(korfpequ(failed.korfcrfp, object_ref(2).data()), 1);
  for (void* inst : insts) {
    // NEX is in the mask because a server error must not be taken for proof that the object is
    // gone.
    EXPECT_EQ(kocdsof(inst)->kocdsflg & (KOCDS_REFRESH | KOCDS_BUSY | KOCDS_NEX), 0u);
    EXPECT_EQ(value(inst), 1);
  }
  EXPECT_EQ(koccagt(ctx)->koccaflg & KOCCA_REFRESHING, 0);
  for (Ref* r : refs) delete r;
}

// Invalidating through an instance or a REF, with or without taking the
// marks back first.
TEST_F(Marking, InvalidatingThroughInstancesAndRefs) {
  struct Case {
    const char* name;
    void (*op)(kgsmp*, Ref&, void*);
    bool still_marked;
  };
  // The third column tells whether the update mark survives: kocpud and kocrpd only invalidate,
  // while kocrpr and kocpur take the mark back as well. Each pair has one function for a REF and
  // one for an instance.
  const Case cases[] = {
      {"kocpud", [](kgsmp* c, Ref&, void* i) { kocpud(c, i); }, true},
      {"kocrpd", [](kgsmp* c, Ref& r, void*) { kocrpd(c, &r.rec); }, true},
      {"kocrpr", [](kgsmp* c, Ref& r, void*) { kocrpr(c, &r.rec); }, false},
      {"kocpur", [](kgsmp* c, Ref&, void* i) { kocpur(c, i); }, false},
  };
  uint32_t n = 1;
  for (const Case& c : cases) {
    typed(n, 1);
    // n moves on only after the Ref has taken it, so each case works on an object of its own, 1 to
    // 4.
    Ref r(n++, con);
    void* inst = pinned(r);
    ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, inst); }), 0);
    ASSERT_EQ(protect(ctx, [&] { c.op(ctx, r, inst); }), 0) << c.name;
    kocds* d = kocdsof(inst);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_NE(d->kocdsflg & KOCDS_INV, 0u) << c.name;
    EXPECT_EQ((d->kocdsflg & KOCDS_UPD) != 0, c.still_marked) << c.name;
  }
  // The marks of the first two cases remain; the other two were taken back and no longer count.
  EXPECT_EQ(txn()->koctxcnt, 2u);
  kocumu(ctx, con);
  // An object known not to exist cannot be deleted.
  Ref missing(50, con);
  void* none = nullptr;
  // The failed pin is what tells the cache that object 50 does not exist. An object it knows
  // nothing about can be deleted without a load, as the first test shows.
  ASSERT_EQ(pin(missing, &none), KOC_E_NOTFOUND);
  EXPECT_EQ(protect(ctx, [&] { kocdel(ctx, &missing.rec); }), KOC_E_NOTFOUND);
}

}  // namespace
