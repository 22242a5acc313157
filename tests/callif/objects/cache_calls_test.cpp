// The cache calls on objects of the objects' fake data manager, pinned by
// REF through a service context's connection: flushing everything or what
// a get callback names, the failing object's REF, refreshing, unmarking,
// unpinning and freeing a connection's cache, the objects with a
// property, event callbacks, and the checks every call makes first.
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "callif/objects/cached_objects_fixture.h"
#include "objects/datatypes/datatypes.h"

namespace callif {
namespace {

// The REF records a get callback hands out, the last one marked.
struct RefList {
  std::vector<JQVRef*> refs;
  size_t next = 0;
  static JQVRef* get(void* arg, int32_t* last) {
    auto* l = static_cast<RefList*>(arg);
    JQVRef* r = l->refs[l->next++];
    *last = l->next == l->refs.size() ? 1 : 0;
    return r;
  }
};

void collect_object(void* arg, void* object) { static_cast<std::vector<void*>*>(arg)->push_back(object); }

class CacheCalls : public CachedObjects {
 protected:
  int32_t value(void* object) {
    int32_t v = 0;
    memcpy(&v, object, sizeof v);
    return v;
  }
  void set(void* object, int32_t v) { memcpy(object, &v, sizeof v); }
  void* marked(uint32_t n, int32_t stored, int32_t changed) {
    void* object = pinned(n, stored);
    EXPECT_EQ(JQVObjectMarkUpdate(e.env, e.err, object), 0) << e.error();
    set(object, changed);
    return object;
  }
  std::vector<void*> with(uint32_t property) {
    std::vector<void*> seen;
    EXPECT_EQ(JQVCacheGetObjects(e.env, e.err, svc, property, &seen, collect_object), 0) << e.error();
    return seen;
  }
  // A REF of the object layer (its body in the object heap, as the calls
  // that make REFs give it) naming object 9, with every field set.
  struct Out {
    korfc* rec = nullptr;
    korfp* body = nullptr;
    bool reset() const {
      static const uint8_t null_ref[4] = {0, 2, 0, 0};
      return rec->korfcrfp == body && rec->korfchdl == nullptr && rec->korfcinc == 0 && rec->korfccon == 0 &&
             rec->korfcflg == 0 && memcmp(body, null_ref, sizeof null_ref) == 0;
    }
  };
  Out out() {
    Out o;
    objtest::Ref nine(9, 7);
    EXPECT_EQ(protect(ctx, [&] { o.rec = kolrcpy(ctx, &nine.rec, nullptr); }), 0);
    o.body = o.rec->korfcrfp;
    o.rec->korfchdl = &o;
    o.rec->korfcinc = 5;
    return o;
  }
};

TEST_F(CacheCalls, FlushWritesTheConnectionsMarkedObjects) {
  void* a = marked(1, 10, 11);
  void* b = marked(2, 20, 22);
  EXPECT_EQ(with(JQV_OBJECTPROP_DIRTIED), (std::vector<void*>{a, b}));
  Out failed = out();
  ASSERT_EQ(JQVCacheFlush(e.env, e.err, svc, nullptr, nullptr, failed.rec), 0) << e.error();
  EXPECT_TRUE(failed.reset()) << "nothing failed: the REF stays null";
  EXPECT_EQ(store.written.size(), 2u);
  EXPECT_EQ(store.objects[objtest::object_ref(1)].value, 11);
  EXPECT_EQ(store.objects[objtest::object_ref(2)].value, 22);
  EXPECT_EQ(dirty(a), 0);
  EXPECT_EQ(with(JQV_OBJECTPROP_DIRTIED), std::vector<void*>{});
  EXPECT_EQ(e.error(), -77) << "nothing recorded";
}

TEST_F(CacheCalls, AGetCallbackChoosesWhatIsFlushed) {
  marked(1, 10, 11);
  marked(2, 20, 22);
  void* c = marked(3, 30, 33);
  objtest::Ref r1(1, con);
  objtest::Ref r2(2, con);
  RefList list;
  list.refs = {&r2.rec, &r1.rec};
  ASSERT_EQ(JQVCacheFlush(e.env, e.err, svc, &list, RefList::get, nullptr), 0) << e.error();
  EXPECT_EQ(store.written.size(), 2u);
  EXPECT_EQ(store.objects[objtest::object_ref(3)].value, 30) << "not named, not written";
  EXPECT_EQ(with(JQV_OBJECTPROP_DIRTIED), std::vector<void*>{c});
}

TEST_F(CacheCalls, AFailedFlushNamesTheFailingObject) {
  for (uint32_t n = 1; n <= 3; n++) marked(n, 0, static_cast<int32_t>(n));
  store.fail_flush_at = 2;
  Out failed = out();
  EXPECT_EQ(JQVCacheFlush(e.env, e.err, svc, nullptr, nullptr, failed.rec), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOOF_E_SERVER);
  EXPECT_EQ(failed.rec->korfcrfp, failed.body) << "the caller's buffer receives the REF";
  EXPECT_EQ(korfpequ(failed.rec->korfcrfp, objtest::object_ref(2).data()), 1);
  EXPECT_EQ(failed.rec->korfccon, con);
  EXPECT_EQ(with(JQV_OBJECTPROP_DIRTIED).size(), 2u);
  // The same REF handed to a flush that succeeds comes back null.
  store.fail_flush_at = 0;
  EXPECT_EQ(JQVCacheFlushRefresh(e.env, e.err, svc, nullptr, nullptr, failed.rec), 0) << e.error();
  EXPECT_TRUE(failed.reset());
  EXPECT_EQ(with(JQV_OBJECTPROP_DIRTIED), std::vector<void*>{});
}

// A context without the get callback that reads it is refused (argument
// 5), and the REF was made null before the check.
TEST_F(CacheCalls, AContextWithoutCallbackIsRefusedAfterTheReset) {
  int context = 0;
  const std::function<int32_t(JQVRef*)> calls[] = {
      [&](JQVRef* out) { return JQVCacheFlush(e.env, e.err, svc, &context, nullptr, out); },
      [&](JQVRef* out) { return JQVCacheFlushRefresh(e.env, e.err, svc, &context, nullptr, out); },
  };
  for (const auto& call : calls) {
    Out failed = out();
    EXPECT_EQ(call(failed.rec), KOOF_ERROR);
    EXPECT_EQ(e.position(), 5);
    EXPECT_TRUE(failed.reset());
    EXPECT_EQ(call(nullptr), KOOF_ERROR) << "the REF is optional";
    EXPECT_EQ(e.position(), 5);
  }
  // A refresh takes no such check, but resets its REF all the same.
  Out failed = out();
  EXPECT_EQ(JQVCacheRefresh(e.env, e.err, svc, JQV_REFRESH_LOADED, nullptr, nullptr, failed.rec), 0) << e.error();
  EXPECT_TRUE(failed.reset());
}

TEST_F(CacheCalls, RefreshLoadsTheTransactionsObjectsAgain) {
  void* a = pinned(1, 1);
  void* b = pinned(2, 1);
  EXPECT_EQ(with(JQV_OBJECTPROP_LOADED), (std::vector<void*>{a, b}));
  store.objects[objtest::object_ref(1)].value = 5;
  store.objects[objtest::object_ref(2)].value = 6;
  ASSERT_EQ(JQVCacheRefresh(e.env, e.err, svc, JQV_REFRESH_LOADED, nullptr, nullptr, nullptr), 0) << e.error();
  EXPECT_EQ(value(a), 5);
  EXPECT_EQ(value(b), 6);
}

TEST_F(CacheCalls, UnmarkUnpinAndFreeWorkOnTheWholeConnection) {
  void* a = marked(1, 10, 11);
  void* b = pinned(2, 20);
  ASSERT_EQ(JQVCacheUnmark(e.env, e.err, svc), 0) << e.error();
  EXPECT_EQ(dirty(a), 0);
  EXPECT_EQ(with(JQV_OBJECTPROP_DIRTIED), std::vector<void*>{});
  ASSERT_EQ(JQVCacheUnpin(e.env, e.err, svc), 0) << e.error();
  EXPECT_EQ(kocdsof(a)->kocdspin, 0);
  EXPECT_EQ(kocdsof(b)->kocdspin, 0);
  EXPECT_EQ(koccngt(ctx, con, 0)->koccnpin, 0u);
  // Pinned again while cached, an object is not loaded; once the cache is
  // freed it is.
  const int loads = store.loads;
  EXPECT_EQ(value(pinned(2, 21)), 20);
  EXPECT_EQ(store.loads, loads);
  ASSERT_EQ(JQVCacheUnpin(e.env, e.err, svc), 0) << e.error();
  ASSERT_EQ(JQVCacheFree(e.env, e.err, svc), 0) << e.error();
  EXPECT_EQ(value(pinned(2, 22)), 22);
  EXPECT_EQ(store.loads, loads + 1);
  EXPECT_EQ(e.error(), -77);
}

TEST_F(CacheCalls, GetObjectsCallsBackForEachObjectWithTheProperty) {
  void* a = marked(1, 10, 11);
  void* b = pinned(2, 20);
  EXPECT_EQ(with(JQV_OBJECTPROP_DIRTIED), std::vector<void*>{a});
  EXPECT_EQ(with(JQV_OBJECTPROP_LOADED), (std::vector<void*>{a, b}));
  EXPECT_EQ(with(JQV_OBJECTPROP_LOCKED), std::vector<void*>{});
  EXPECT_EQ(with(9), std::vector<void*>{}) << "a property no object has";
  // Without a callback the cache would have nothing to call.
  EXPECT_EQ(JQVCacheGetObjects(e.env, e.err, svc, JQV_OBJECTPROP_DIRTIED, nullptr, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 6);
}

// Events reach the registered callback with its context until the
// registration is taken back.
TEST_F(CacheCalls, RegisteredCallbacksSeeTheirEvents) {
  struct Seen {
    std::vector<uint32_t> events;
    std::vector<void*> objects;
  } seen;
  auto note = [](void* c, JQVObjectEvent event, void* object) {
    auto* s = static_cast<Seen*>(c);
    s->events.push_back(event);
    s->objects.push_back(object);
  };
  for (JQVObjectEvent ev : {JQV_OBJECTEVENT_WHEN_MARK_UPDATED, JQV_OBJECTEVENT_BEFORE_FLUSH,
                            JQV_OBJECTEVENT_AFTER_FLUSH, JQV_OBJECTEVENT_WHEN_UNMARK}) {
    ASSERT_EQ(JQVCacheRegister(e.env, e.err, ev, &seen, note), 0) << e.error();
  }
  void* a = marked(1, 10, 11);
  ASSERT_EQ(JQVCacheFlush(e.env, e.err, svc, nullptr, nullptr, nullptr), 0) << e.error();
  EXPECT_EQ(seen.events, (std::vector<uint32_t>{JQV_OBJECTEVENT_WHEN_MARK_UPDATED, JQV_OBJECTEVENT_BEFORE_FLUSH,
                                                JQV_OBJECTEVENT_AFTER_FLUSH}));
  EXPECT_EQ(seen.objects, (std::vector<void*>{a, a, a}));
  ASSERT_EQ(JQVCacheRegister(e.env, e.err, JQV_OBJECTEVENT_WHEN_MARK_UPDATED, nullptr, nullptr), 0);
  seen.events.clear();
  ASSERT_EQ(JQVObjectMarkUpdate(e.env, e.err, a), 0);
  EXPECT_EQ(seen.events, std::vector<uint32_t>{}) << "taken back";
  ASSERT_EQ(JQVCacheUnmark(e.env, e.err, svc), 0);
  EXPECT_EQ(seen.events, std::vector<uint32_t>{JQV_OBJECTEVENT_WHEN_UNMARK});
  // An event the cache does not know is the cache's internal argument
  // error, which names the event.
  EXPECT_EQ(JQVCacheRegister(e.env, e.err, 9, &seen, note), KOOF_ERROR);
  std::string text;
  EXPECT_EQ(e.error(&text), 21500);
  EXPECT_NE(text.find("[19100] [9]"), std::string::npos) << text;
}

// A service context that no connection of the object layer uses names no
// cache: it must not stand for every connection's objects.
TEST_F(CacheCalls, AServiceContextWithoutConnectionIsRefused) {
  void* a = marked(1, 10, 11);
  kpdGH* h = nullptr;
  ASSERT_EQ(kpughndl(gh(e.env), &h, KPU_HTYPE_SVCCTX, 0, nullptr), 0);
  auto* stranger = reinterpret_cast<kpdSvc*>(h);
  std::vector<void*> seen;
  const std::function<int32_t()> calls[] = {
      [&] { return JQVCacheFlush(e.env, e.err, stranger, nullptr, nullptr, nullptr); },
      [&] { return JQVCacheFlushRefresh(e.env, e.err, stranger, nullptr, nullptr, nullptr); },
      [&] { return JQVCacheRefresh(e.env, e.err, stranger, JQV_REFRESH_LOADED, nullptr, nullptr, nullptr); },
      [&] { return JQVCacheUnpin(e.env, e.err, stranger); },
      [&] { return JQVCacheFree(e.env, e.err, stranger); },
      [&] { return JQVCacheUnmark(e.env, e.err, stranger); },
      [&] { return JQVCacheGetObjects(e.env, e.err, stranger, JQV_OBJECTPROP_DIRTIED, &seen, collect_object); },
  };
  for (const auto& call : calls) {
    EXPECT_EQ(call(), KOOF_ERROR);
    EXPECT_EQ(e.error(), KOC_E_NOCONNECTION);
  }
  EXPECT_EQ(seen, std::vector<void*>{});
  EXPECT_EQ(store.written.size(), 0u);
  EXPECT_EQ(dirty(a), 1);
  EXPECT_EQ(kocdsof(a)->kocdspin, 1);
}

// The checks before any operation: a missing error handle or service
// context (-2, nothing recorded), no object mode (21301), and an
// environment kept to the first connection (24350).
TEST_F(CacheCalls, HandlesObjectModeAndTheFirstConnection) {
  std::vector<void*> seen;
  auto note = [](void*, JQVObjectEvent, void*) {};
  const std::function<int32_t(JQVError*, JQVSvcCtx*)> calls[] = {
      [&](JQVError* er, JQVSvcCtx* s) { return JQVCacheFlush(e.env, er, s, nullptr, nullptr, nullptr); },
      [&](JQVError* er, JQVSvcCtx* s) { return JQVCacheFlushRefresh(e.env, er, s, nullptr, nullptr, nullptr); },
      [&](JQVError* er, JQVSvcCtx* s) { return JQVCacheRefresh(e.env, er, s, 1, nullptr, nullptr, nullptr); },
      [&](JQVError* er, JQVSvcCtx* s) { return JQVCacheUnpin(e.env, er, s); },
      [&](JQVError* er, JQVSvcCtx* s) { return JQVCacheFree(e.env, er, s); },
      [&](JQVError* er, JQVSvcCtx* s) { return JQVCacheUnmark(e.env, er, s); },
      [&](JQVError* er, JQVSvcCtx* s) { return JQVCacheGetObjects(e.env, er, s, 1, &seen, collect_object); },
  };
  for (const auto& call : calls) {
    EXPECT_EQ(call(nullptr, svc), KOOF_INVALID);
    EXPECT_EQ(call(e.err, nullptr), KOOF_INVALID);
  }
  EXPECT_EQ(JQVCacheRegister(e.env, nullptr, 1, nullptr, note), KOOF_INVALID);
  EXPECT_EQ(JQVCacheRegister(nullptr, e.err, 1, nullptr, note), KOOF_INVALID);
  EXPECT_EQ(e.error(), -77) << "nothing recorded";

  kpdGH* g = gh(e.env);
  g->Flags_kpdGH |= 0x4;
  for (const auto& call : calls) {
    EXPECT_EQ(call(e.err, svc), KOOF_ERROR);
    EXPECT_EQ(e.error(), 24350);
  }
  EXPECT_EQ(JQVCacheRegister(e.env, e.err, 1, nullptr, note), KOOF_ERROR);
  EXPECT_EQ(e.error(), 24350);
  g->Flags_kpdGH &= ~0x4u;

  void* held = e.env->objenv_kpdEnv;
  e.env->objenv_kpdEnv = nullptr;
  for (const auto& call : calls) {
    EXPECT_EQ(call(e.err, svc), KOOF_ERROR);
    EXPECT_EQ(e.error(), 21301);
  }
  EXPECT_EQ(JQVCacheRegister(e.env, e.err, 1, nullptr, note), KOOF_ERROR);
  EXPECT_EQ(e.error(), 21301);
  e.env->objenv_kpdEnv = held;
}

}  // namespace
}  // namespace callif
