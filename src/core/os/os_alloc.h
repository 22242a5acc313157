// Memory of the operating-system services (process caches, large scratch
// buffers) comes from the C allocator through slalloc, so that tests can make
// a chosen call fail and exercise the out-of-memory paths.
#ifndef MORVEX_CORE_OS_ALLOC_H
#define MORVEX_CORE_OS_ALLOC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// malloc, or null with errno = ENOMEM when the armed failure is due.
void* slalloc(size_t size);
// Arms a failure: the n-th slalloc call from now fails (1 = the next one);
// 0 disarms. For tests.
void slallocfailnth(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_OS_ALLOC_H
