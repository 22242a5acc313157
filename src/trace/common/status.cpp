// Status vectors and the allocator of trace collection.
#include "trace/common/status.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

// Failures travel upwards as small heap vectors, built and extended by each layer and finally
// reduced to their first number by epcstat_take. This constant replaces a vector when memory runs
// out, so the functions below recognise it by address and neither write nor free it.
const epcstatvec epcgm_status = {{EPC_ST_NOMEM, 0, 0, 0, 0}};

namespace {

// Countdown of the allocation-failure hook; 0 when disarmed.
std::atomic<uint32_t> fail_countdown{0};

bool allocation_fails() {
  uint32_t n = fail_countdown.load(std::memory_order_relaxed);
  while (n != 0) {
    // Armed with 2, the first call swaps 2 for 1 and succeeds, the second swaps 1 for 0 and fails.
    // A lost exchange reloads n and tries again.
    if (fail_countdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
  }
  return false;
}

}  // namespace

extern "C" void *epcmem_alloc(size_t size) {
  if (allocation_fails()) return nullptr;
  // A size of 0 still requests one byte, so null means failure only.
  return calloc(1, size == 0 ? 1 : size);
}

extern "C" void epcmem_free(void *p) { free(p); }

extern "C" char *epcmem_strdup(const char *s) {
  const size_t n = strlen(s) + 1;
  char *copy = static_cast<char *>(epcmem_alloc(n));
  if (copy != nullptr) memcpy(copy, s, n);
  return copy;
}

extern "C" void epcmem_failnth(uint32_t n) { fail_countdown.store(n, std::memory_order_relaxed); }

extern "C" epcstatvec *epcstat_new(int32_t n) {
  epcstatvec *sv = static_cast<epcstatvec *>(epcmem_alloc(sizeof(epcstatvec)));
  if (sv == nullptr) return const_cast<epcstatvec *>(&epcgm_status);
  sv->slot[0] = n;
  return sv;
}

// Adding 261 to a vector holding 257 gives 257, 261; once all five slots are filled, further
// numbers are dropped and the cause stays first.
extern "C" epcstatvec *epcstat_add(epcstatvec *sv, int32_t n) {
  if (sv == nullptr) return epcstat_new(n);
  if (sv == &epcgm_status) return sv;
  for (int32_t &slot : sv->slot) {
    if (slot == 0) {
      slot = n;
      break;
    }
  }
  return sv;
}

extern "C" int32_t epcstat_first(const epcstatvec *sv) { return sv == nullptr ? 0 : sv->slot[0]; }

extern "C" void epcstat_free(epcstatvec *sv) {
  if (sv != nullptr && sv != &epcgm_status) epcmem_free(sv);
}

extern "C" int32_t epcstat_take(epcstatvec *sv) {
  const int32_t first = epcstat_first(sv);
  epcstat_free(sv);
  return first;
}
