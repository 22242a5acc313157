// The duration calls on a connection of the objects' fake data manager:
// durations begun under the session and under each other, their parents,
// and the calls' handle and argument checks.
#include "callif/objects/type_calls_fixture.h"
#include "morvex/cache_calls.h"

namespace callif {
namespace {

class DurationCalls : public TypeCalls {};

TEST_F(DurationCalls, BegunDurationsNestAndEnd) {
  JQVDuration outer = 0;
  ASSERT_EQ(JQVDurationBegin(e.env, e.err, svc, JQV_DURATION_SESSION, &outer), 0) << e.error();
  EXPECT_GT(outer, JQV_DURATION_CALL);
  JQVDuration inner = 0;
  ASSERT_EQ(JQVDurationBegin(e.env, e.err, svc, outer, &inner), 0) << e.error();
  EXPECT_NE(inner, outer);
  // The parent read back is the predefined duration a begun one lives
  // under, however deep it is nested; a predefined one has none (null).
  const struct {
    JQVDuration of, parent;
  } parents[] = {{outer, JQV_DURATION_SESSION},
                 {inner, JQV_DURATION_SESSION},
                 {JQV_DURATION_SESSION, JQV_DURATION_NULL}};
  for (const auto& p : parents) {
    JQVDuration parent = 0;
    ASSERT_EQ(JQVDurationGetParent(e.env, e.err, p.of, &parent), 0);
    EXPECT_EQ(parent, p.parent) << "of " << p.of;
  }
  EXPECT_EQ(JQVDurationEnd(e.env, e.err, svc, outer), 0) << e.error();
  EXPECT_EQ(e.error(), -77) << "nothing recorded";
}

TEST_F(DurationCalls, HandlesAndArguments) {
  JQVDuration d = 0;
  EXPECT_EQ(JQVDurationBegin(e.env, e.err, nullptr, JQV_DURATION_SESSION, &d), KOOF_INVALID);
  EXPECT_EQ(JQVDurationEnd(e.env, e.err, nullptr, JQV_DURATION_SESSION), KOOF_INVALID);
  EXPECT_EQ(JQVDurationGetParent(e.env, nullptr, JQV_DURATION_SESSION, &d), KOOF_INVALID);
  EXPECT_EQ(e.error(), -77);
  EXPECT_EQ(JQVDurationBegin(e.env, e.err, svc, JQV_DURATION_SESSION, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 5);
  EXPECT_EQ(JQVDurationGetParent(e.env, e.err, JQV_DURATION_SESSION, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 5);
  // Without object mode every call records 21301.
  void* held = e.env->objenv_kpdEnv;
  e.env->objenv_kpdEnv = nullptr;
  EXPECT_EQ(JQVDurationBegin(e.env, e.err, svc, JQV_DURATION_SESSION, &d), KOOF_ERROR);
  EXPECT_EQ(e.error(), 21301);
  EXPECT_EQ(JQVDurationGetParent(e.env, e.err, JQV_DURATION_SESSION, &d), KOOF_ERROR);
  EXPECT_EQ(e.error(), 21301);
  e.env->objenv_kpdEnv = held;
}

}  // namespace
}  // namespace callif
