// Prime sizes for hash tables.
#include "core/utils/small_utils.h"

extern "C" uint32_t lmxprim(uint32_t n) {
  // The largest 32-bit prime; above it no odd prime fits the result.
  constexpr uint32_t kLargestPrime = 4294967291u;
  if (n <= 2) return 3;
  if (n > kLargestPrime) return 0;
  uint64_t candidate = n % 2 == 0 ? uint64_t{n} + 1 : n;
  for (;; candidate += 2) {
    bool prime = true;
    for (uint64_t d = 3; d * d <= candidate; d += 2) {
      if (candidate % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return static_cast<uint32_t>(candidate);
  }
}
