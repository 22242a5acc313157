// Transactions, durations and termination of the object cache, over the
// fake data manager.
#include <string.h>

#include <vector>

#include "objects/cache/cache_fixture.h"

namespace {

using objtest::object_ref;
using objtest::protect;
using objtest::Ref;

// Drives the object cache through marks, pins, transaction ends, duration ends and termination,
// then checks the outcome both in the fake store and in the cache's own records. Each test seeds
// the store if it needs a stored object, reaches an instance through a Ref or a new allocation,
// and reads connection, transaction and descriptor fields directly. Calls run inside protect yield
// an error code, with 0 for success. Marks matter across tests' ends too, because the fixture
// terminates the environment and termination refuses marked objects.
constexpr uint32_t kType = 100;

class Transactions : public objtest::CacheTest {
 protected:
  void typed(uint32_t n, int32_t v) {
    // Indexing creates the entry when the store has none, so no earlier setup is needed.
    auto& o = store.objects[object_ref(n)];
    o.value = v;
  }
  koccn* connection() { return koccngt(ctx, con, 0); }
  // The current transaction, which is the innermost one while nested ones are open; koccnttx holds
  // the top-level one.
  koctx* txn() { return static_cast<koctx*>(connection()->koccnctx); }
  // A new object allocated and pinned in a duration, or none.
  void* made(const objtest::RefBytes& ref, uint16_t dur) {
    void* inst = nullptr;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; callers check for null instead.
    EXPECT_EQ(protect(ctx, [&] {
                inst = kocnew(ctx, ref.data(), con, nullptr, object_ref(kType).data(), nullptr, nullptr, 8, dur, dur,
                              "new", nullptr, 0, 0);
              }),
              0);
    return inst;
  }
  // The parent of a user duration.
  uint16_t parent(uint16_t d) { return kohgdr(ctx, d, 0)->kohdrpar->kohdrnum; }
};

TEST_F(Transactions, CommitFlushesAndRollbackForgetsBothForgetLocks) {
  struct Case {
    int32_t commit;
    size_t written;
    int32_t stored;
  };
  // Commit writes one object and the store ends with 77; rollback writes nothing and the store
  // keeps the seeded 1.
  const Case cases[] = {{1, 1, 77}, {0, 0, 1}};
  uint32_t n = 1;
  for (const Case& c : cases) {
    typed(n, 1);
    typed(n + 1, 1);
    Ref marked(n, con), locked(n + 1, con);
    // Emptied each round so that the size checked below counts this case's writes only.
    store.written.clear();
    void* m = pinned(marked);
    void* l = nullptr;
    ASSERT_EQ(pin(locked, &l, KOC_PIN_ANY, KOHD_SESSION, 0, KOC_LOCK_X), 0);
    ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, m); }), 0);
    koctx* tx = txn();
    ASSERT_NE(tx, nullptr) << "the first mark makes a top-level transaction";
    EXPECT_EQ(tx->koctxid, 0u);
    EXPECT_EQ(tx->koctxflg, static_cast<uint32_t>(KOCTX_TOPLEVEL));
    int32_t v = 77;
    // The change goes straight into the instance's memory, after the mark; only a flush can carry
    // it to the store.
    memcpy(m, &v, sizeof v);
    int32_t top = -1;
    ASSERT_EQ(protect(ctx, [&] { top = kocend(ctx, con, 0, c.commit); }), 0);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(store.written.size(), c.written) << c.commit;
    EXPECT_EQ(store.objects[object_ref(n)].value, c.stored) << c.commit;
    kocds* lock_d = descriptor(locked);
    EXPECT_EQ(lock_d->kocdsflg & (KOCDS_LCK | KOCDS_INTXN), 0u) << c.commit;
    kocds* mark_d = kocdsgt(ctx, &marked.rec, nullptr, 0, 1, 1, 0, KOC_COPY_ORDINARY);
    ASSERT_NE(mark_d, nullptr);
    EXPECT_EQ(mark_d->kocdsflg & (KOCDS_DIRTY | KOCDS_LCK | KOCDS_FLUSHSEL), 0u) << c.commit;
    // Reading tx after the end relies on the top-level record being kept and reset, not freed.
    EXPECT_EQ(tx->koctxcnt, 0u);
    EXPECT_FALSE(objtest::linked_any(&tx->koctxmrk) || objtest::linked_any(&tx->koctxsec));
    EXPECT_EQ(connection()->koccnttx, tx) << "the top-level record stays";
    EXPECT_EQ(mark_d->kocdspin, 0) << "pinned in the transaction: unpinned by its end";
    EXPECT_EQ(lock_d->kocdspin, 1) << "pinned in the session";
    // Each case takes a fresh pair, objects 1 and 2, then 3 and 4, so no state is left over from
    // the first.
    n += 2;
  }
}

TEST_F(Transactions, EndingTheTopTransactionFreesWhatItsDurationHolds) {
  const auto ref = object_ref(50);
  void* inst = made(ref, KOHD_TRANSACTION);
  ASSERT_NE(inst, nullptr);
  kochd* h = kocdsof(inst)->kocdshdl;
  // Saved before the end, because inst must not be touched afterwards; a changed count in the
  // handle shows the descriptor was released.
  const uint32_t inc = h->kochdinc;
  EXPECT_GT(connection()->koccnttd, KOHD_CALL) << "allocated in the connection's own transaction duration";
  EXPECT_EQ(kocend(ctx, con, 0, 0), 1);
  EXPECT_EQ(connection()->koccnttd, 0);
  EXPECT_NE(h->kochdinc, inc) << "the descriptor went with its instance";
  // The instance is gone, so the lookup goes by REF through a hand-built record.
  korfc r = {};
  r.korfccon = con;
  r.korfcrfp = const_cast<korfp*>(ref.data());
  EXPECT_EQ(kocdsgt(ctx, &r, nullptr, 0, 1, 1, 0, KOC_COPY_ORDINARY), nullptr);
}

TEST_F(Transactions, EndingAnUnknownTransactionChangesNothing) {
  typed(1, 1);
  Ref r(1, con);
  void* m = pinned(r);
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, m); }), 0);
  EXPECT_EQ(kocend(ctx, con, 1234, 1), 0);
  EXPECT_EQ(kocend(ctx, 42, 0, 1), 0) << "no such connection";
  EXPECT_EQ(txn()->koctxcnt, 1u);
  EXPECT_NE(kocdsof(m)->kocdsflg & KOCDS_UPD, 0u);
  EXPECT_TRUE(store.written.empty());
  EXPECT_EQ(koccdr(ctx, con, 0), 1);
  EXPECT_EQ(koccdr(ctx, con, 1234), 0);
  // Drops the mark left on purpose, which would otherwise make the fixture's termination fail.
  kocumu(ctx, con);
}

TEST_F(Transactions, NestedTransactionsEndWithTheTopLevelOne) {
  kocbeg(ctx, con, 5, 1);
  koctx* top = txn();
  EXPECT_EQ(top->koctxid, 5u);
  kocbeg(ctx, con, 7, 1);
  EXPECT_EQ(top->koctxid, 7u) << "a second top-level begin renames the one there";
  // A last argument of 0 nests a transaction under the current one, where 1 addresses the top
  // level.
  kocbeg(ctx, con, 8, 0);
  kocbeg(ctx, con, 9, 0);
  EXPECT_EQ(txn()->koctxid, 9u);
  EXPECT_EQ(koccdr(ctx, con, 8), 0);
  EXPECT_EQ(kocend(ctx, KOC_CONNECTIONS_ALL, 7, 1), 1);
  EXPECT_EQ(txn(), top) << "the nested ones ended with it";
  EXPECT_EQ(top->koctxid, 0u);
  // Next and previous both lead to the same link, so the list holds exactly one transaction.
  EXPECT_EQ(connection()->koccntxs.kgglknxt, &top->koctxlnk);
  EXPECT_EQ(connection()->koccntxs.kgglkprv, &top->koctxlnk);
}

TEST_F(Transactions, ADurationUnderTheTransactionBeginsTwoOnAFreshConnection) {
  uint16_t d = 0;
  ASSERT_EQ(protect(ctx, [&] { d = kocbgd(ctx, 7, KOHD_TRANSACTION, 0); }), 0);
  koccn* fresh = koccngt(ctx, 7, 0);
  ASSERT_NE(fresh, nullptr) << "the connection is made";
  ASSERT_GT(fresh->koccnttd, KOHD_CALL);
  // The chain is d, then the connection's own transaction duration, then KOHD_TRANSACTION.
  EXPECT_EQ(parent(d), fresh->koccnttd);
  EXPECT_EQ(parent(fresh->koccnttd), KOHD_TRANSACTION);
  EXPECT_EQ(protect(ctx, [&] { kocedd(ctx, 7, d); }), 0);
  // Unlike the begin above, ending a duration does not make a missing connection.
  EXPECT_EQ(protect(ctx, [&] { kocedd(ctx, 8, d); }), KOC_E_NOCONNECTION);
  // The call duration of every connection ends, and is begun afresh.
  const uint16_t call = kocbgd(ctx, 7, KOHD_CALL, 0);
  EXPECT_GT(fresh->koccntcd, KOHD_CALL);
  EXPECT_EQ(parent(call), fresh->koccntcd);
  kocedc(ctx, KOC_CONNECTIONS_ALL);
  EXPECT_EQ(fresh->koccntcd, 0);
}

TEST_F(Transactions, TheCacheFreeFreesObjectsOfTheOwnDurations) {
  const auto ref = object_ref(60);
  void* inst = made(ref, KOHD_SESSION);
  ASSERT_NE(inst, nullptr);
  kocumd(ctx, inst);
  kochd* h = kocdsof(inst)->kocdshdl;
  const uint32_t inc = h->kochdinc;
  ASSERT_EQ(protect(ctx, [&] { kocfrd(ctx, KOC_CONNECTIONS_ALL); }), 0);
  EXPECT_NE(h->kochdinc, inc) << "its instance was freed, and the descriptor with it";
  EXPECT_EQ(protect(ctx, [&] { kocfrd(ctx, 99); }), KOC_E_NOCONNECTION);
}

TEST_F(Transactions, TerminationWithMarkedObjectsIsRefusedAndCanBeRetried) {
  typed(1, 1);
  Ref r(1, con);
  void* m = pinned(r);
  ASSERT_EQ(protect(ctx, [&] { kocupd(ctx, m); }), 0);
  EXPECT_EQ(protect(ctx, [&] { koctmu(ctx); }), KOC_E_MARKEDLEFT);
  // A refusal has to come before any teardown, as the instance and its descriptor are still used
  // below.
  EXPECT_EQ(koccagt(ctx)->koccaflg & KOCCA_TERMINATING, 0) << "the cache is left as it was";
  EXPECT_EQ(kocdsof(m), descriptor(r));
  char buf[256] = {};
  uint32_t len = sizeof buf;
  EXPECT_EQ(kouotrm(env, nullptr, buf, &len), KOC_E_MARKEDLEFT) << "the environment stays";
  kocumd(ctx, m);
  // The fixture's end terminates the environment again, now with success.
}

TEST_F(Transactions, TerminationEndsEveryConnection) {
  typed(1, 1);
  Ref r(1, con);
  pinned(r);
  // Gives the cache a second connection with an open transaction, so ending just the first would
  // not empty the list.
  kocbeg(ctx, 3, 1, 0);
  // The object is still pinned but unmarked: a pin alone does not hold up termination.
  ASSERT_EQ(protect(ctx, [&] { koctmu(ctx); }), 0);
  EXPECT_FALSE(objtest::linked_any(&koccagt(ctx)->koccacns));
  EXPECT_EQ(koccagt(ctx)->koccafhf, nullptr);
}

}  // namespace
