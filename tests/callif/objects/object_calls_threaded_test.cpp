#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "callif/objects/object_calls_fixture.h"
#include "core/child_check.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datatypes/collections/collections.h"

namespace callif {
namespace {

struct Worker {
  ObjEnv *e;
  kpdErr *err;
  int failures = 0;
};

// Each thread fills and resizes strings of its own in the one object heap
// of the environment: only the frame's mutex keeps the heap whole.
void *fill(void *arg) {
  auto *w = static_cast<Worker *>(arg);
  for (int i = 0; i < 300; i++) {
    JQVString *s = nullptr;
    if (JQVStringAssignText(w->e->env, w->err, "some text of a string", 21, &s) != 0) w->failures++;
    if (JQVStringResize(w->e->env, w->err, 200 + i, &s) != 0) w->failures++;
    if (JQVStringResize(w->e->env, w->err, 0, &s) != 0) w->failures++;
  }
  return nullptr;
}

TEST(ObjectCallsThreaded, TwoThreadsSerialise) {
  ObjEnv e(1);
  Worker a{&e, e.err};
  Worker b{&e, e.alloc<kpdErr>(KPU_HTYPE_ERROR)};
  pthread_t ta;
  pthread_t tb;
  ASSERT_EQ(pthread_create(&ta, nullptr, fill, &a), 0);
  ASSERT_EQ(pthread_create(&tb, nullptr, fill, &b), 0);
  pthread_join(ta, nullptr);
  pthread_join(tb, nullptr);
  EXPECT_EQ(a.failures, 0);
  EXPECT_EQ(b.failures, 0);
  EXPECT_EQ(e.oenv->mxctr_vtuenv, 0);
  EXPECT_EQ(e.oenv->tid_vtuenv.flg_sltstidr & 0xFF, static_cast<uintptr_t>(sltstidNull));
}

// Each thread formats numbers with NLS parameters of its own and divides by
// zero: the private language handles come from the one globalization
// context of the environment, and the errors go to the thread's own error
// handle.
void *format(void *arg) {
  auto *w = static_cast<Worker *>(arg);
  const bool comma = w->err != w->e->err;
  const char *nls = comma ? "NLS_NUMERIC_CHARACTERS = ',.'" : "NLS_NUMERIC_CHARACTERS = '.,'";
  const std::string want = comma ? " 1.234,50" : " 1,234.50";
  JQVNumber x{};
  const int64_t cents = 123450;
  const int64_t hundred = 100;
  JQVNumber h{};
  if (JQVNumberFromInt(w->err, &cents, 8, JQV_NUMBER_SIGNED, &x) != 0) w->failures++;
  if (JQVNumberFromInt(w->err, &hundred, 8, JQV_NUMBER_SIGNED, &h) != 0) w->failures++;
  if (JQVNumberDiv(w->err, &x, &h, &x) != 0) w->failures++;
  JQVNumber zero{};
  JQVNumberSetZero(nullptr, &zero);
  for (int i = 0; i < 200; i++) {
    char buf[32];
    uint32_t size = sizeof buf;
    if (JQVNumberToText(w->err, &x, "9G999D99", 8, nls, static_cast<uint32_t>(strlen(nls)), &size, buf) != 0 ||
        std::string(buf, size) != want) {
      w->failures++;
    }
    JQVNumber r{};
    if (JQVNumberDiv(w->err, &x, &zero, &r) != -1 || handle_error(w->err) != 22056) w->failures++;
  }
  return nullptr;
}

TEST(ObjectCallsThreaded, NumberCallsKeepTheirSettingsApart) {
  ObjEnv e(1);
  Worker a{&e, e.err};
  Worker b{&e, e.alloc<kpdErr>(KPU_HTYPE_ERROR)};
  pthread_t ta;
  pthread_t tb;
  ASSERT_EQ(pthread_create(&ta, nullptr, format, &a), 0);
  ASSERT_EQ(pthread_create(&tb, nullptr, format, &b), 0);
  pthread_join(ta, nullptr);
  pthread_join(tb, nullptr);
  EXPECT_EQ(a.failures, 0);
  EXPECT_EQ(b.failures, 0);
  EXPECT_EQ(e.oenv->mxctr_vtuenv, 0);
}

// A data manager that connects anything: the collection calls need only a
// service context registered for a connection number.
void connect_any(kodcx *, void *, void **place) { *place = nullptr; }
void end_any(kodcx *, void *, void *) {}
kodmsu_row any_manager() {
  kodmsu_row r = {};
  r.kodmsnam = "ANY";
  r.koudcon = connect_any;
  r.koudtrm = end_any;
  return r;
}
const kodmsu_row kAnyManager[] = {any_manager(), {}};

// Waits up to five seconds for the flag; true when it came.
bool wait_for(const std::atomic<bool> &flag) {
  for (int i = 0; i < 5000 && !flag.load(); i++) usleep(1000);
  return flag.load();
}

// A thread that holds a handle's mutex until told to let it go.
struct Holder {
  kpdGH *h;
  std::atomic<bool> held{false};
  std::atomic<bool> go{false};
  std::thread t;
  explicit Holder(kpdGH *handle) : h(handle) {
    t = std::thread([this] {
      kpumxlck(h);
      held = true;
      wait_for(go);
      kpumxulk(h);
    });
  }
  ~Holder() {
    go = true;
    t.join();
  }
};

// The collection calls serialise on the handles of the collection's
// connection before the object environment: an assignment waits while
// another thread holds the source connection's session, and does not wait
// for the target connection's service context. Afterwards every mutex is
// free again, also after an error.
TEST(ObjectCallsThreaded, CollectionCallsTakeTheSourceConnectionsHandles) {
  expect_in_child([] {
    CHILD_CHECK(kpupin(KPUMM_THREADED, nullptr, nullptr, nullptr, nullptr) == 0);
    ObjEnv e(1);
    CHILD_CHECK((gh(e.env)->Flags_kpdGH & KPU_ENV_THREADED) != 0);
    kgsmp *ctx = e.oenv->pga_vtuenv;
    kodopgi(ctx, kAnyManager);
    auto *svc1 = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
    auto *usr1 = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
    svc1->User_kpdSvc = usr1;
    auto *svc2 = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
    uint8_t con1 = 0;
    uint8_t con2 = 0;
    kodmcon(ctx, svc1, "ANY", 4, &con1);
    kodmcon(ctx, svc2, "ANY", 4, &con2);
    CHILD_CHECK(con1 != con2);
    kolcol *coll[2] = {};
    for (int i = 0; i < 2; i++) {
      kolcmd md = {};
      md.max_kolcmd = -1;
      md.tc_kolcmd = 2;
      md.coltyp_kolcmd = KOLCTNTBL;
      md.duration_kolcmd = KOHD_SESSION;
      md.con_kolcmd = i == 0 ? con1 : con2;
      md.flag_kolcmd = KOLCMD_INDICATORS;
      coll[i] = kolcalc(ctx, &md);
    }
    uint8_t value[22] = {1, 9};
    kolcapp(ctx, value, nullptr, coll[0]);
    kolcapp(ctx, value, nullptr, coll[0]);

    std::atomic<bool> done{false};
    std::atomic<int32_t> rc{-9};
    {
      Holder source(gh(usr1));
      CHILD_CHECK(wait_for(source.held));
      std::thread caller([&] {
        rc = JQVCollAssign(e.env, e.err, coll[0], coll[1]);
        done = true;
      });
      usleep(200 * 1000);
      CHILD_CHECK(!done.load());
      source.go = true;
      const bool finished = wait_for(done);
      caller.join();
      CHILD_CHECK(finished);
      CHILD_CHECK(rc.load() == 0);
    }
    done = false;
    {
      Holder target(gh(svc2));
      CHILD_CHECK(wait_for(target.held));
      std::thread caller([&] {
        rc = JQVCollAssign(e.env, e.err, coll[0], coll[1]);
        done = true;
      });
      const bool finished = wait_for(done);
      target.go = true;
      caller.join();
      CHILD_CHECK(finished);
      CHILD_CHECK(rc.load() == 0);
    }
    int32_t size = 0;
    CHILD_CHECK(JQVCollSize(e.env, e.err, coll[1], &size) == 0 && size == 2);
    CHILD_CHECK(JQVTableDelete(e.env, e.err, 7, coll[0]) == KOOF_ERROR);
    for (kpdGH *h : {gh(svc1), gh(usr1), gh(svc2)}) CHILD_CHECK(handle_unlocked(h));
    CHILD_CHECK(e.oenv->mxctr_vtuenv == 0);
    CHILD_CHECK((e.oenv->tid_vtuenv.flg_sltstidr & 0xFF) == static_cast<uintptr_t>(sltstidNull));
    for (kolcol *&c : coll) kolcfre(ctx, &c);
  });
}

}  // namespace
}  // namespace callif
