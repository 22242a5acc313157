// The countdown behind the gateway's failure hooks, with which tests make
// the n-th write, allocation or copy from now on fail once. pagegate's SQL
// and file threads pass the same hook at once, so the count is atomic and
// exactly one call sees it reach its end.
#ifndef MORVEX_GATEWAY_SOSD_FAILURE_HOOK_H
#define MORVEX_GATEWAY_SOSD_FAILURE_HOOK_H

#include <stdint.h>

#include <atomic>

// Counts one call down: true for the call that takes the count from 1 to 0;
// false while it is off (0) or above 1.
inline bool swwwfhc_FailureHookCall(std::atomic<uint32_t> &countdown) {
  uint32_t n = countdown.load(std::memory_order_relaxed);
  while (n != 0 && !countdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
  return n == 1;
}

#endif  // MORVEX_GATEWAY_SOSD_FAILURE_HOOK_H
