#include <pthread.h>

#include "callif/objects/object_calls_fixture.h"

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

}  // namespace
}  // namespace callif
