// Helpers of tests that read what the network error stack recorded: a
// global of the test's own with an error stack, and a handler frame to run
// a call that may raise.
#ifndef MORVEX_TESTS_NETWORK_COMMON_ERRORS_ERROR_SUPPORT_H
#define MORVEX_TESTS_NETWORK_COMMON_ERRORS_ERROR_SUPPORT_H

#include <gtest/gtest.h>

#include <vector>

#include "network/common/context/global_context.h"
#include "network/common/errors/error_stack.h"

namespace ertest {

// A global of the test's own whose error stack collects what is recorded.
struct Global {
  nlstdgd gd = {};
  nlercx *cx = nullptr;
  Global() {
    EXPECT_EQ(0, nlerinit(nullptr, &cx, nullptr, nullptr));
    gd.nlsgdnsc = cx;
  }
  ~Global() { nlerdestroy(nullptr, &cx); }
  Global(const Global &) = delete;
  Global &operator=(const Global &) = delete;
  // The codes on the stack, oldest first (operating-system entries too).
  std::vector<int> codes() const {
    std::vector<int> out;
    for (int i = cx->nlercxcd; i >= 1; i--) out.push_back(nlergoc(cx, i));
    return out;
  }
  bool recorded(int code) const {
    for (int c : codes())
      if (c == code) return true;
    return false;
  }
  void clear() {
    cx->nlercxcd = 0;
    cx->nlercxsl = 0;
  }
};

// Runs call inside a handler frame of cx: the value control resumed with,
// or 0 when nothing was raised.
template <typename Call>
int guarded(nlercx *cx, Call call) {
  volatile int got = 0;
  nlerfc fr;
  int rc = slgset(&fr.nlerfcofr);
  if (rc == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    call();
    cx->nlercxtfr = fr.nlerfcprv;
  } else {
    got = rc;
  }
  return got;
}

}  // namespace ertest

#endif  // MORVEX_TESTS_NETWORK_COMMON_ERRORS_ERROR_SUPPORT_H
