// Helpers of the date tests: a date context whose error callback jumps back
// to the test with the error number, and short ways to write dates.
#ifndef MORVEX_TESTS_DATATYPES_DATE_TEST_SUPPORT_H
#define MORVEX_TESTS_DATATYPES_DATE_TEST_SUPPORT_H

#include <setjmp.h>

#include <string>

#include "datatypes/dates/date_type.h"

namespace datetest {

// A date context and the jump point its callback returns to.
struct env {
  ldxx ctx;
  jmp_buf jump;
  int32_t error;
};

inline void jump_back(ldxx* ctx, int32_t number) {
  auto* e = static_cast<env*>(ctx->ldxxecx);
  e->error = number;
  longjmp(e->jump, 1);
}

// The error number f raised through the context, 0 when it raised none. The
// frames f runs in hold nothing with a destructor.
template <class F>
int32_t raised(env& e, F f) {
  e.error = 0;
  if (setjmp(e.jump)) return e.error;
  f();
  return 0;
}

inline ldxg date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  ldxg g{};
  g.ldxgye = static_cast<int16_t>(y);
  g.ldxgmo = static_cast<uint8_t>(mo);
  g.ldxgda = static_cast<uint8_t>(d);
  g.ldxgtim.ldximhh = static_cast<uint8_t>(h);
  g.ldxgtim.ldximmm = static_cast<uint8_t>(mi);
  g.ldxgtim.ldximss = static_cast<uint8_t>(s);
  return g;
}

inline std::string text(const ldxg& g) {
  char buf[48];
  snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", g.ldxgye, g.ldxgmo, g.ldxgda,
           g.ldxgtim.ldximhh, g.ldxgtim.ldximmm, g.ldxgtim.ldximss);
  return buf;
}

}  // namespace datetest

#endif  // MORVEX_TESTS_DATATYPES_DATE_TEST_SUPPORT_H
