// Busy bytes serialise re-entrant use of the session records (a signal
// handler entering while the interrupted code holds the same record). No
// thread waits on them: a taken byte makes the caller fail or try later.
#include "network/session/global/session.h"

extern "C" {

int nsbusytry(uint8_t *busy) {
  if (busy == nullptr) return 0;
  return __atomic_test_and_set(busy, __ATOMIC_ACQUIRE) ? 0 : 1;
}

void nsbusyrel(uint8_t *busy) {
  if (busy != nullptr) __atomic_clear(busy, __ATOMIC_RELEASE);
}

}  // extern "C"
