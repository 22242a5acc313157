// The cache calls in a threaded environment over the objects' fake data
// manager: two threads working on one connection's cache serialise on the
// service context's handles and the object environment, and a call made
// from a callback of another on the same thread re-enters its mutexes and
// leaves their recursion counts as it found them.
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "callif/objects/type_calls_fixture.h"
#include "core/child_check.h"
#include "morvex/cache_calls.h"

namespace callif {
namespace {

// A threaded object environment whose service context (with a session)
// reaches the fake's store through a connection of the object layer.
struct ThreadedCache {
  ObjEnv e{1};
  kgsmp *ctx = e.oenv->pga_vtuenv;
  objtest::FakeStore store;
  std::vector<uint8_t> tds;
  kpdSvc *svc = nullptr;
  kpdUsr *usr = nullptr;
  uint8_t con = 0;
  ThreadedCache() {
    current_store() = &store;
    svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
    usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
    svc->User_kpdSvc = usr;
    kohugp(ctx)->kohugcbk.kohcbdes = objtest::destroy_instance;
    tds = objtest::int_type(ctx);
    store.tds = tds.data();
    CHILD_CHECK(protect(ctx, [&] {
                  kodopgi(ctx, service_table);
                  kodmcon(ctx, svc, "FAKE", 5, &con);
                }) == 0);
  }
  // Every mutex of the call path free, with no owner and no count.
  bool all_free() {
    return handle_unlocked(gh(svc)) && handle_unlocked(gh(usr)) && e.oenv->mxctr_vtuenv == 0 &&
           (e.oenv->tid_vtuenv.flg_sltstidr & 0xFF) == static_cast<uintptr_t>(sltstidNull);
  }
};

// Waits up to five seconds for the flag; true when it came.
bool came_within_5s(const std::atomic<bool> &flag) {
  for (int i = 0; i < 5000 && !flag.load(); i++) usleep(1000);
  return flag.load();
}

// One thread's round: its own object pinned, marked, changed, found among
// the dirtied objects and flushed by name through the cache calls.
struct Round {
  ThreadedCache *c;
  kpdErr *err;
  uint32_t object;
  int failures = 0;
  static JQVRef *only(void *arg, int32_t *last) {
    *last = 1;
    return static_cast<JQVRef *>(arg);
  }
  static void count_own(void *arg, void *) { ++*static_cast<int *>(arg); }
  void run(int times) {
    objtest::Ref ref(object, c->con);
    for (int i = 0; i < times; i++) {
      void *o = nullptr;
      if (JQVObjectPin(c->e.env, err, &ref.rec, nullptr, JQV_PIN_ANY, JQV_DURATION_SESSION, JQV_LOCK_NONE, &o) != 0 ||
          JQVObjectMarkUpdate(c->e.env, err, o) != 0) {
        failures++;
        continue;
      }
      *static_cast<int32_t *>(o) = i;
      int dirtied = 0;
      if (JQVCacheGetObjects(c->e.env, err, c->svc, JQV_OBJECTPROP_DIRTIED, &dirtied, count_own) != 0 || dirtied < 1) {
        failures++;
      }
      if (JQVCacheFlush(c->e.env, err, c->svc, &ref.rec, only, nullptr) != 0) failures++;
      if (JQVObjectUnpin(c->e.env, err, o) != 0) failures++;
    }
  }
};

TEST(CacheCallsThreaded, TwoThreadsOnOneConnectionSerialise) {
  expect_in_child([] {
    CHILD_CHECK(kpupin(KPUMM_THREADED, nullptr, nullptr, nullptr, nullptr) == 0);
    ThreadedCache c;
    CHILD_CHECK((gh(c.e.env)->Flags_kpdGH & KPU_ENV_THREADED) != 0);
    c.store.objects[objtest::object_ref(1)].value = -1;
    c.store.objects[objtest::object_ref(2)].value = -1;

    // A call waits while another thread holds the connection's session.
    kpumxlck(gh(c.usr));
    std::atomic<bool> done{false};
    std::atomic<int32_t> rc{-9};
    std::thread waiting([&] {
      rc = JQVCacheUnpin(c.e.env, c.e.err, c.svc);
      done = true;
    });
    usleep(200 * 1000);
    const bool early = done.load();
    kpumxulk(gh(c.usr));
    const bool finished = came_within_5s(done);
    waiting.join();
    CHILD_CHECK(!early);
    CHILD_CHECK(finished && rc.load() == 0);

    // Two threads flush objects of their own in the one cache.
    Round a{&c, c.e.err, 1};
    Round b{&c, c.e.alloc<kpdErr>(KPU_HTYPE_ERROR), 2};
    std::thread ta([&] { a.run(100); });
    std::thread tb([&] { b.run(100); });
    ta.join();
    tb.join();
    CHILD_CHECK(a.failures == 0);
    CHILD_CHECK(b.failures == 0);
    CHILD_CHECK(c.store.written.size() == 200);
    CHILD_CHECK(c.store.objects[objtest::object_ref(1)].value == 99);
    CHILD_CHECK(c.store.objects[objtest::object_ref(2)].value == 99);
    CHILD_CHECK(c.all_free());
  });
}

// What a callback sees of the mutexes: the object environment's count and
// the service context's, before and after a call it makes itself.
struct Nested {
  ThreadedCache *c;
  int calls = 0;
  int failures = 0;
  void check(int32_t rc, int16_t env_before, int16_t svc_before) {
    calls++;
    const auto *m = reinterpret_cast<const kpdGHM *>(c->svc);
    if (rc != 0 || c->e.oenv->mxctr_vtuenv != env_before || m->mxctr_kpdGHM != svc_before) failures++;
  }
  int16_t svc_count() const { return reinterpret_cast<const kpdGHM *>(c->svc)->mxctr_kpdGHM; }
};

// A flush's event callback asks for the dirtied objects, and a listing's
// callback asks whether the object is dirty: both on the calling thread,
// inside the calls that hold the mutexes.
TEST(CacheCallsThreaded, ACallFromACallbackReentersItsMutexes) {
  expect_in_child([] {
    CHILD_CHECK(kpupin(KPUMM_THREADED, nullptr, nullptr, nullptr, nullptr) == 0);
    ThreadedCache c;
    c.store.objects[objtest::object_ref(3)].value = 3;
    objtest::Ref ref(3, c.con);
    void *o = nullptr;
    CHILD_CHECK(JQVObjectPin(c.e.env, c.e.err, &ref.rec, nullptr, JQV_PIN_ANY, JQV_DURATION_SESSION, JQV_LOCK_NONE,
                             &o) == 0);
    CHILD_CHECK(JQVObjectMarkUpdate(c.e.env, c.e.err, o) == 0);

    Nested n{&c};
    auto before_flush = [](void *arg, JQVObjectEvent, void *) {
      auto *nn = static_cast<Nested *>(arg);
      const int16_t env_before = nn->c->e.oenv->mxctr_vtuenv;
      const int16_t svc_before = nn->svc_count();
      int seen = 0;
      const int32_t rc = JQVCacheGetObjects(nn->c->e.env, nn->c->e.err, nn->c->svc, JQV_OBJECTPROP_DIRTIED, &seen,
                                            [](void *s, void *) { ++*static_cast<int *>(s); });
      nn->check(seen == 1 ? rc : -9, env_before, svc_before);
    };
    CHILD_CHECK(JQVCacheRegister(c.e.env, c.e.err, JQV_OBJECTEVENT_BEFORE_FLUSH, &n, before_flush) == 0);

    auto ask_dirty = [](void *arg, void *object) {
      auto *nn = static_cast<Nested *>(arg);
      const int16_t env_before = nn->c->e.oenv->mxctr_vtuenv;
      const int16_t svc_before = nn->svc_count();
      int32_t dirty = 0;
      const int32_t rc = JQVObjectIsDirty(nn->c->e.env, nn->c->e.err, object, &dirty);
      nn->check(dirty == 1 ? rc : -9, env_before, svc_before);
    };
    CHILD_CHECK(JQVCacheGetObjects(c.e.env, c.e.err, c.svc, JQV_OBJECTPROP_DIRTIED, &n, ask_dirty) == 0);
    CHILD_CHECK(n.calls == 1 && n.failures == 0);
    CHILD_CHECK(c.all_free());

    CHILD_CHECK(JQVCacheFlush(c.e.env, c.e.err, c.svc, nullptr, nullptr, nullptr) == 0);
    CHILD_CHECK(n.calls == 2 && n.failures == 0);
    CHILD_CHECK(c.store.written.size() == 1);
    CHILD_CHECK(c.all_free());
  });
}

}  // namespace
}  // namespace callif
