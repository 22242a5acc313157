// What the host interface's tests share.
#ifndef MORVEX_TESTS_TWOTASK_HOST_UPI_FIXTURE_H
#define MORVEX_TESTS_TWOTASK_HOST_UPI_FIXTURE_H

#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include "twotask/host/host_context.h"
#include "twotask/host/upi.h"

namespace standintest {

// A caller's host data area, cleared as the interface clears it.
struct Hda {
  alignas(16) uint8_t bytes[MORVEX_HDA_SIZE];
  hstdef *h;
  Hda() : h(upiinh(bytes)) {}
};

// The host context's extension, when it has one.
inline hstex1 *ext(hstdef *h) { return (h->hstflg & 0x2000u) != 0 ? h->hsteun.hstext : nullptr; }

// Repeats a non-blocking call while it reports 3123, for at most ten
// seconds; its last answer, and how often it was pending.
template <typename Call>
int32_t until_done(Call call, int *pending) {
  const time_t until = time(nullptr) + 10;
  int32_t r = call();
  while (r == 3123 && time(nullptr) < until) {
    ++*pending;
    usleep(10000);
    r = call();
  }
  return r;
}

}  // namespace standintest

#endif
