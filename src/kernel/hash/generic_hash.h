// The 32-bit hash of a byte string that the object cache and the library
// cache key their hash tables with. The value depends only on the bytes and
// the initial value, never on the machine: words are assembled
// little-endian from the bytes.
#ifndef MORVEX_KERNEL_GENERIC_HASH_H
#define MORVEX_KERNEL_GENERIC_HASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The hash of len bytes at key, started from init.
uint32_t kgghash(const void* key, size_t len, uint32_t init);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_GENERIC_HASH_H
