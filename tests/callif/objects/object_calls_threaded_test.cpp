#include <pthread.h>
#include <string.h>

#include <string>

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

}  // namespace
}  // namespace callif
