// What the handle call interface gives the kernel generic services: its
// service vector `kpgsfv` and memory service vector `kpgmsfv`, the extent
// callbacks of top-level heaps, and the set-up of a generic context with a
// heap outside any handle.
#ifndef MORVEX_CALLIF_KERNEL_SERVICES_H
#define MORVEX_CALLIF_KERNEL_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Heap initialisation without a context or a descriptor.
#define KPU_E_NOHEAP 24311

// The heap of kpummini: extent size, buckets and their class.
#define KPUMM_EXTSIZE 4096
#define KPUMM_BUCKETS 3
// Bytes of the descriptor that kpummini is given.
#define KPUMM_HEAPSIZE KGHDS_SIZE(KPUMM_BUCKETS)

// Entries of the memory service vector.
#define KPGMSFV_ENTRIES 11

extern const kgsfv kpgsfv;
extern const kgsmve kpgmsfv[KPGMSFV_ENTRIES];
extern const kgsmve* const kpgmsfp;

// Sets up a heap outside any handle; without a parent also the context
// (error area, service vector, switch word, heap manager). 0, or
// KPU_E_NOHEAP when the context or the descriptor is missing.
int32_t kpummini(kgsmp* ctx, kghds* heap, uint32_t* switchword, kghds* parent, const char* name);
// Extent allocate and free of top-level heaps (memory-vector offsets 32
// and 36): process memory through the program's memory callbacks, system
// memory when none are installed. An extent is freed through the callback
// that allocated it, and is aligned for any type.
void* kpummapg(kgsmp* ctx, kghds* parent, size_t size, size_t minsz, int32_t* outsz, void** outptr,
               uint32_t flags, void* data, const char* name);
void kpummfpg(kgsmp* ctx, kghds* parent, void** cell, uint32_t cls, const char* name);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_KERNEL_SERVICES_H
