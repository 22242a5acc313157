// Helpers shared by the files of the fixed pools.
#ifndef MORVEX_KERNEL_FIXED_POOLS_INTERNAL_H
#define MORVEX_KERNEL_FIXED_POOLS_INTERNAL_H

#include "kernel/pools/fixed_pools.h"

// The check level that the pools follow (the heap's level bits).
inline uint32_t kghxflvl(kgsmp* ctx) { return ctx->kghpga.kghpghch & KGHCHK_LEVEL; }
// The pool's flags with the operation tag of pool operations.
inline uint32_t kghxftag(uint32_t flags) { return (flags & ~KGH_OPTAG) | KGHXF_TAG; }
// The item's last pointer-sized word, where option 1 keeps the first.
inline void* kghxflast(const kghxf* pool, void* item) {
  return static_cast<char*>(item) + pool->kghxfsiz - sizeof(void*);
}
// Fills a free item with 0xff behind its link; whether it still is.
void kghxffill(const kghxf* pool, void* item);
bool kghxffilled(const kghxf* pool, const void* item);

#endif  // MORVEX_KERNEL_FIXED_POOLS_INTERNAL_H
