// Memory taken and returned with a thread-services context: the C library
// allocator behind a context check, with a fault hook for tests.
#include <atomic>
#include <cstdlib>

#include "core/threads/thread_services.h"

namespace {
// Calls left until the injected failure; 0 = no failure armed.
std::atomic<uint32_t> slwmmcountdown{0};

// True when this call is the armed failure.
bool slwmmfailnow() {
  uint32_t left = slwmmcountdown.load(std::memory_order_relaxed);
  while (left != 0) {
    if (slwmmcountdown.compare_exchange_weak(left, left - 1,
                                             std::memory_order_relaxed)) {
      return left == 1;
    }
  }
  return false;
}
}  // namespace

extern "C" void slwmmfailat(uint32_t n) {
  slwmmcountdown.store(n, std::memory_order_relaxed);
}

extern "C" void *slwmmgetmem(sltsctx *ctx, size_t size, uint32_t) {
  if (ctx == nullptr || slwmmfailnow()) return nullptr;
  // malloc(0) may return null on success; always hand out a real block.
  return std::malloc(size != 0 ? size : 1);
}

extern "C" int slwmmputmem(sltsctx *ctx, void *mem, uint32_t) {
  if (ctx == nullptr) return -1;
  std::free(mem);
  return 0;
}
