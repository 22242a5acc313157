// Allocation wrappers of the network common library with a failure hook.
#include "network/common/memory/network_memory.h"

#include <stdlib.h>

namespace {

// Allocations left until the one that fails; 0 = the hook is off.
uint32_t nlmem_fail_countdown = 0;

// True when the hook says this allocation fails.
bool nlmem_hook_fails() {
  if (nlmem_fail_countdown == 0) return false;
  return --nlmem_fail_countdown == 0;
}

}  // namespace

extern "C" {

void *nlmemalloc(size_t size) {
  if (nlmem_hook_fails()) return nullptr;
  return malloc(size != 0 ? size : 1);
}

void *nlmemcalloc(size_t size) {
  if (nlmem_hook_fails()) return nullptr;
  return calloc(1, size != 0 ? size : 1);
}

void nlmemfree(void *mem) { free(mem); }

void nlmemfailat(uint32_t n) { nlmem_fail_countdown = n; }

}  // extern "C"
