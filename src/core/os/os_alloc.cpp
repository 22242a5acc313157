// Allocation for the operating-system services, with a failure hook for tests.
#include "core/os/os_alloc.h"

#include <errno.h>
#include <stdlib.h>

#include <atomic>

namespace {

// Calls left until the armed failure; 0 = none armed.
std::atomic<uint32_t> slalloccountdown{0};

bool fail_now() {
  uint32_t left = slalloccountdown.load(std::memory_order_relaxed);
  while (left != 0) {
    if (slalloccountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return left == 1;
    }
  }
  return false;
}

}  // namespace

extern "C" void* slalloc(size_t size) {
  if (fail_now()) {
    errno = ENOMEM;
    return nullptr;
  }
  return malloc(size);
}

extern "C" void slallocfailnth(uint32_t n) { slalloccountdown.store(n, std::memory_order_relaxed); }
