// Locks between two sessions of one process, with the host's wait and post
// slots as doubles: grants in arrival order, waits with their budgets, the
// deadlock search and its report, release granting the waiters, owner
// cleanup, and load locks.
#include <tuple>

#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

kgllk* front(kgglk* head) { return reinterpret_cast<kgllk*>(reinterpret_cast<char*>(head->kgglknxt) - offsetof(kgllk, kgllklnk)); }
kgllk* back(kgglk* head) { return reinterpret_cast<kgllk*>(reinterpret_cast<char*>(head->kgglkprv) - offsetof(kgllk, kgllklnk)); }

class Locks : public OwnersTest {};

// While B waits for X behind A's share lock, A's null request is granted at
// once and goes to the end of the owners; A's share release then grants B.
TEST_F(Locks, NullRequestsPassExclusiveWaitersAndGoLast) {
  kglhd* hd = handle("EMP");
  kgllk* shared_lock = nullptr;
  kgllk* null_lock = nullptr;
  kgllk* x = nullptr;
  ASSERT_EQ(lock(hd, 2, &shared_lock), 0);
  wait_hook = [&](int n) {
    if (n != 1) return;
    as(a);
    ASSERT_EQ(lock(hd, 1, &null_lock), 0);
    EXPECT_EQ(null_lock->kgllkmod, 1);
    EXPECT_EQ(back(&hd->kglhdlow), null_lock);
    EXPECT_EQ(front(&hd->kglhdlwt)->kgllkreq, 3);
    EXPECT_EQ(raised([&] { EXPECT_EQ(kgllkdl(ctx, shared_lock, 1), 1); }), 0);
    as(b);
  };
  as(b);
  ASSERT_EQ(lock(hd, 3, &x), 0);
  EXPECT_EQ(seen_waits.size(), 1u);
  EXPECT_EQ(seen_waits[0].seconds, 3);
  EXPECT_EQ(seen_waits[0].mode, 3 * 10 + 1);
  EXPECT_EQ(x->kgllkmod, 3);
  EXPECT_EQ(hd->kglhdlmd, 3);
  EXPECT_EQ(front(&hd->kglhdlow), x);
  EXPECT_EQ(back(&hd->kglhdlow), null_lock);
  EXPECT_EQ(b.waiting, nullptr);
  // The releaser posted B's process once.
  ASSERT_EQ(seen_posts.size(), 1u);
  EXPECT_EQ(seen_posts[0], &process.kgsspobj);
}

// A share request behind an exclusive waiter must wait even though every
// holder is share: without waiting it is refused with the no-wait error.
TEST_F(Locks, ShareBehindAnExclusiveWaiterWaits) {
  kglhd* hd = handle("EMP");
  kgllk* s = nullptr;
  kgllk* x = nullptr;
  ASSERT_EQ(lock(hd, 2, &s), 0);
  int32_t refused = 0;
  wait_hook = [&](int n) {
    if (n != 1) return;
    as(c);
    kgllk* s2 = nullptr;
    refused = lock(hd, 2, &s2, 1);
    as(a);
    kgllkdl(ctx, s, 1);
    as(b);
  };
  as(b);
  ASSERT_EQ(lock(hd, 3, &x), 0);
  EXPECT_EQ(refused, kNoWait);
  EXPECT_EQ(x->kgllkmod, 3);
  // The refused lock stays registered with C, unlinked, and C's cleanup
  // deletes it.
  EXPECT_NE(c.so.kgsspchl.kgglknxt, &c.so.kgsspchl);
  EXPECT_EQ(kgssdh(ctx, &c.so.kgsspobj, nullptr), 1);
  EXPECT_EQ(c.so.kgsspchl.kgglknxt, &c.so.kgsspchl);
}

// A background process waits 1 second at a time and gives up after 5;
// the lock it asked for stays with its owner until the owner's cleanup.
TEST_F(Locks, BackgroundProcessGivesUpAfterFiveWaits) {
  kglhd* hd = handle("EMP");
  kgllk* x = nullptr;
  kgllk* s = nullptr;
  ASSERT_EQ(lock(hd, 3, &x), 0);
  libcachetest::background = true;
  as(b);
  EXPECT_EQ(lock(hd, 2, &s), kWaitError);
  ASSERT_EQ(seen_waits.size(), 5u);
  for (const auto& w : seen_waits) EXPECT_EQ(w.seconds, 1);
  EXPECT_EQ(hd->kglhdlwt.kgglknxt, &hd->kglhdlwt);
  EXPECT_EQ(b.waiting, nullptr);
  EXPECT_EQ(kgssdh(ctx, &b.so.kgsspobj, nullptr), 1);
  EXPECT_EQ(b.so.kgsspchl.kgglknxt, &b.so.kgsspchl);
  // The holder's cleanup deletes its lock; the handle is idle again.
  EXPECT_EQ(kgssdh(ctx, &a.so.kgsspobj, nullptr), 1);
  EXPECT_EQ(hd->kglhdlmd, 0);
  EXPECT_EQ(hd->kglhdlow.kgglknxt, &hd->kglhdlow);
}

// The search runs after the second and fourth wait; with no
// deadlock-continue slot the report is printed and the request waits on.
TEST_F(Locks, DeadlockReportWithoutContinueCheckKeepsWaiting) {
  kglhd* hd = handle("EMP", 1, "SCOTT");
  kgllk* x = nullptr;
  kgllk* s = nullptr;
  ASSERT_EQ(lock(hd, 3, &x), 0);
  std::vector<size_t> reports;
  wait_hook = [&](int n) {
    reports.push_back(occurrences(seen.out, "A deadlock among DDL and parse locks is detected.\n"));
    if (n == 5) {
      as(a);
      kgllkdl(ctx, x, 1);
      as(b);
    }
  };
  as(b);
  ASSERT_EQ(lock(hd, 2, &s), 0);
  EXPECT_EQ(reports, (std::vector<size_t>{0, 0, 1, 1, 2}));
  EXPECT_EQ(s->kgllkmod, 2);
  char line[200];
  snprintf(line, sizeof line, "%8lx  %8lx %8lx %4c  %8lx %8lx %4c\n\n", reinterpret_cast<unsigned long>(hd),
           reinterpret_cast<unsigned long>(&b.so.kgsspobj), reinterpret_cast<unsigned long>(s), 'S',
           reinterpret_cast<unsigned long>(&a.so.kgsspobj), reinterpret_cast<unsigned long>(x), 'X');
  EXPECT_NE(seen.out.find(line), std::string::npos) << seen.out;
  EXPECT_NE(seen.out.find("------------- BLOCKING LOCK ------------\n"), std::string::npos);
  EXPECT_NE(seen.out.find("LIBRARY OBJECT LOCK: lock="), std::string::npos);
  EXPECT_EQ(seen.out.find("This lock request was aborted."), std::string::npos);
}

// With the continue check answering 0 the request is aborted with the
// deadlock error, signalled with the object's name.
TEST_F(Locks, DeadlockAbortsWhenTheContinueCheckSaysSo) {
  deadlock_continue(0);
  kglhd* hd = handle("EMP", 1, "SCOTT");
  kgllk* x = nullptr;
  kgllk* s = nullptr;
  ASSERT_EQ(lock(hd, 3, &x), 0);
  as(b);
  EXPECT_EQ(lock(hd, 2, &s), kDeadlock);
  EXPECT_EQ(seen_waits.size(), 2u);
  EXPECT_NE(seen.out.find("This lock request was aborted.\n\n"), std::string::npos);
  EXPECT_EQ(text_item(1), "SCOTT");
  EXPECT_EQ(text_item(2), ".");
  EXPECT_EQ(text_item(3), "EMP");
  EXPECT_EQ(hd->kglhdlwt.kgglknxt, &hd->kglhdlwt);
}

// Releasing the last share lock grants the share waiters in order and
// stops at the first exclusive one; each granted waiter is posted.
TEST_F(Locks, LastShareReleaseGrantsShareWaitersUpToAnExclusive) {
  kglhd* hd = handle("EMP");
  kgllk* held = nullptr;
  ASSERT_EQ(lock(hd, 2, &held), 0);
  // Three waiters queued as a waiting request leaves them: share, share,
  // exclusive, each taken off the owners where the null grant put it.
  kgllk* w[3] = {};
  const int32_t want[3] = {2, 2, 3};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(lock(hd, 1, &w[i]), 0);
    kgllstrm(&w[i]->kgllklnk);
    w[i]->kgllkmod = 0;
    w[i]->kgllkreq = static_cast<int8_t>(want[i]);
    kgllstfr(hd->kglhdlwt.kgglkprv, &w[i]->kgllklnk);
  }
  hd->kglhdlmd = 2;
  // A waiter ahead of the exclusive one that is not admitted stops granting.
  ASSERT_EQ(kgllkdl(ctx, held, 1), 1);
  EXPECT_EQ(w[0]->kgllkmod, 2);
  EXPECT_EQ(w[1]->kgllkmod, 2);
  EXPECT_EQ(w[0]->kgllkreq, 0);
  EXPECT_EQ(w[2]->kgllkmod, 0);
  EXPECT_EQ(w[2]->kgllkreq, 3);
  EXPECT_EQ(front(&hd->kglhdlwt), w[2]);
  EXPECT_EQ(hd->kglhdlmd, 2);
  EXPECT_EQ(seen_posts.size(), 2u);
}

// A load-lock waiter whose blocks the holder loaded returns no load lock.
TEST_F(Locks, LoadLockWaiterFindsTheBlocksLoaded) {
  kglhd* hd = handle("PKG");
  kglob* ob = nullptr;
  ASSERT_EQ(raised([&] { ob = kglobal(ctx, hd); }), 0);
  kglll* holder = nullptr;
  kglll* waiter = reinterpret_cast<kglll*>(1);
  ASSERT_EQ(raised([&] { holder = kglllal(ctx, ob, 0x6, &a.so.kgsspobj, 0); }), 0);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(ob->kglobmod, 3);
  wait_hook = [&](int n) {
    if (n != 1) return;
    hd->kglhddmk |= 0x6;
    EXPECT_EQ(kgllldl(ctx, holder, 1), 1);
  };
  ASSERT_EQ(raised([&] { waiter = kglllal(ctx, ob, 0x2, &b.so.kgsspobj, 0); }), 0);
  EXPECT_EQ(waiter, nullptr);
  ASSERT_EQ(seen_waits.size(), 1u);
  EXPECT_EQ(seen_waits[0].object, ob);
  EXPECT_EQ(seen_waits[0].mode, 0x2 * 10 + 1);
  EXPECT_EQ(seen_posts.size(), 1u);
  EXPECT_EQ(ob->kglobmod, 0);
  EXPECT_EQ(ob->kglobwat.kgglknxt, &ob->kglobwat);
  EXPECT_EQ(b.so.kgsspchl.kgglknxt, &b.so.kgsspchl);
  // Nothing left to load: no load lock at all.
  ASSERT_EQ(raised([&] { waiter = kglllal(ctx, ob, 0x2, &b.so.kgsspobj, 0); }), 0);
  EXPECT_EQ(waiter, nullptr);
}

// The owner's cleanup frees a held load lock and undoes the partial load.
TEST_F(Locks, OwnerCleanupReleasesALoadLock) {
  kglhd* hd = handle("PKG");
  kglob* ob = nullptr;
  ASSERT_EQ(raised([&] { ob = kglobal(ctx, hd); }), 0);
  ob->kglobflg = KGLOB_EXS;
  kglll* ll = nullptr;
  ASSERT_EQ(raised([&] { ll = kglllal(ctx, ob, 0x1, &a.so.kgsspobj, 0); }), 0);
  ASSERT_NE(ll, nullptr);
  EXPECT_EQ(kgssdh(ctx, &a.so.kgsspobj, nullptr), 1);
  EXPECT_EQ(ob->kglobmod, 0);
  EXPECT_EQ(ob->kglobflg, 0);
  EXPECT_EQ(ob->kglobown.kgglknxt, &ob->kglobown);
}

// Lock dumps: header lines, flags and the dump-once set.
TEST_F(Locks, LockDumpNamesModeFlagsAndDumpsTheHandleOnce) {
  kglhd* hd = handle("EMP");
  kgllk* s = nullptr;
  ASSERT_EQ(lock(hd, 2, &s), 0);
  s->kgllkflg = 0x3;
  kgldsc(ctx);
  seen.out.clear();
  kgllkd(ctx, s, 1);
  char want[200];
  snprintf(want, sizeof want, "  LIBRARY OBJECT LOCK: lock=%lx handle=%lx mode=S\n", reinterpret_cast<unsigned long>(s),
           reinterpret_cast<unsigned long>(hd));
  EXPECT_NE(seen.out.find(want), std::string::npos) << seen.out;
  EXPECT_NE(seen.out.find("flags=BRO/CBB/[03] savepoint=0\n"), std::string::npos) << seen.out;
  EXPECT_EQ(seen.out.find("the rest of the object was already dumped"), std::string::npos);
  kgllkd(ctx, s, 1);
  EXPECT_NE(seen.out.find("  the rest of the object was already dumped\n"), std::string::npos);
  kgldsd(ctx);
  EXPECT_EQ(kglpgp(ctx)->kglpgdsp, nullptr);
  s->kgllkflg = 0;
}

}  // namespace

namespace {

// What the host's instance-lock callback was asked: (lock, operation,
// no-wait), and the answer it gives to the next request.
struct InstanceCalls {
  std::vector<std::tuple<kgllk*, int32_t, int>> calls;
  int answer = 0;
};
InstanceCalls* instance_calls = nullptr;
int instance_lock(kgsmp*, kgllk* lk, int32_t op, int nowait) {
  instance_calls->calls.emplace_back(lk, op, nowait);
  return op == 1 ? instance_calls->answer : 0;
}

class InstanceLocks : public OwnersTest {
 protected:
  void SetUp() override {
    OwnersTest::SetUp();
    instance_calls = &seen;
    client.kglsflil = instance_lock;
    update_client();
  }
  void TearDown() override {
    instance_calls = nullptr;
    OwnersTest::TearDown();
  }
  InstanceCalls seen;
};

// In instance mode with lock instance locks, a lock stronger than null is
// granted only once the host's instance lock is; its release gives the
// instance lock back; a refusal of the host fails the request with the
// host's error and leaves no owner. Null locks need no instance lock.
TEST_F(InstanceLocks, LocksGoThroughTheHostsInstanceLock) {
  kglhd* hd = handle("EMP");
  shared->kgsfmi = 1;
  sg->kglsgflg |= KGLSG_LOCKIL;
  kgllk* s = nullptr;
  ASSERT_EQ(lock(hd, 2, &s), 0);
  kglfal(ctx);
  ASSERT_EQ(seen.calls.size(), 1u);
  EXPECT_EQ(seen.calls[0], std::make_tuple(s, 1, 0));
  EXPECT_EQ(s->kgllkmod, 2);
  EXPECT_EQ(hd->kglhdlmd, 2);
  EXPECT_TRUE(kglempty(&hd->kglhdlwt));
  kgllk* n = nullptr;
  ASSERT_EQ(lock(hd, 1, &n), 0);
  kglfal(ctx);
  EXPECT_EQ(seen.calls.size(), 1u);
  // Released: the instance lock goes back (operation 2).
  ASSERT_EQ(raised([&] {
              kgllatget(ctx, hd->kglhdlat, &shared->kgl2l01);
              kgllkdl(ctx, s, 1);
            }),
            0);
  kglfal(ctx);
  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(std::get<1>(seen.calls[1]), 2);
  // The host refuses: the request fails with its error.
  as(b);
  seen.answer = 4021;
  kgllk* x = nullptr;
  EXPECT_EQ(lock(hd, 3, &x), 4021);
  kglfal(ctx);
  EXPECT_EQ(seen.calls.size(), 3u);
  EXPECT_EQ(hd->kglhdlmd, 1);
  EXPECT_TRUE(kglempty(&hd->kglhdlwt));
  shared->kgsfmi = 0;
}

}  // namespace
