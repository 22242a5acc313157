// Allocation for the network common library: thin wrappers around the C
// library allocator, so that every allocation of these layers can be made to
// fail on purpose and its failure path exercised.
#ifndef MORVEX_NETWORK_COMMON_NETWORK_MEMORY_H
#define MORVEX_NETWORK_COMMON_NETWORK_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// size bytes, or null when memory runs out (or the test hook says so).
void *nlmemalloc(size_t size);
// size bytes set to zero, or null.
void *nlmemcalloc(size_t size);
// Gives back memory from nlmemalloc or nlmemcalloc; null is allowed.
void nlmemfree(void *mem);

// Test hook: the n-th allocation from now on (1 = the next one) returns
// null, once. 0 switches the hook off. Not guarded against threads.
void nlmemfailat(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_NETWORK_MEMORY_H
