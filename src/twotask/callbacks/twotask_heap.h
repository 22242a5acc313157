// The small heap the two-task layer keeps for object images when no handle
// heap serves the connection: a kernel heap under a parent heap, or a heap
// of its own whose pages come from two page callbacks (with a generic
// context it makes for itself when the caller has none). Begin and end
// marks nest: everything allocated after a begin goes back at its end.
#ifndef MORVEX_TWOTASK_CALLBACKS_TWOTASK_HEAP_H
#define MORVEX_TWOTASK_CALLBACKS_TWOTASK_HEAP_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "kernel/segarray/segmented_array.h"

#ifdef __cplusplus
extern "C" {
#endif

// kpcchini refused: a generic context or parent heap is missing, and so is
// one of the page callbacks.
#define KPCCH_E_NOHEAP 9998

// Room of the name: 29 characters and the terminator.
#define KPCCH_NAMESIZE 30
// Free lists of the heap: powers of two from 256 to 8388608.
#define KPCCH_BUCKETS 16
// Extent size asked of the heap manager.
#define KPCCH_EXTSIZE 2048

// Page callbacks: (callbacks' context, size) -> memory; (context, memory).
typedef void *(*kpcchpgaf)(void *ctx, size_t size);
typedef void (*kpcchpgff)(void *ctx, void *memory);

// The two-task heap record. The heap descriptor lives inside the record;
// the generic context is the caller's or one the record made (and frees at
// kpcchterm).
typedef struct kpcchrec {
  kgsmp *ctx_kpcch;                 // generic context of the heap
  char name_kpcch[KPCCH_NAMESIZE];  // name, also the allocations' comment
  union {
    uint8_t bytes[KGHDS_SIZE(KPCCH_BUCKETS)];
    max_align_t align;
  } heap_kpcch;                     // heap descriptor with its 16 free lists
  kpcchpgaf pgal_kpcch;             // page allocation callback
  kpcchpgff pgfr_kpcch;             // page free callback
  void *pgctx_kpcch;                // the callbacks' context
  kghds *parent_kpcch;              // parent heap, or null
  uint32_t nest_kpcch;              // begin marks not yet ended
  // Kept beside the specified fields: the memory of a context the record
  // made (null when the caller gave one) and that context's trigger word.
  void *ownctx_kpcch;
  uint32_t trigger_kpcch;
} kpcchrec;

// Flags of kpcchalc.
#define KPCCH_CLEAR 0x01     // clear the memory
#define KPCCH_FREEABLE 0x02  // from the free-able part (else permanent)

// Sets the heap up: 0, or KPCCH_E_NOHEAP.
int32_t kpcchini(kpcchrec *rec, kgsmp *ctx, kghds *parent, const char *name, kpcchpgaf pgal,
                 kpcchpgff pgfr, void *pgctx);
// Sets a mark / returns the heap to the newest mark.
void kpcchbeg(kpcchrec *rec);
void kpcchend(kpcchrec *rec);
// Allocation (null when no memory can be had), resize, free.
void *kpcchalc(kpcchrec *rec, size_t size, uint32_t flags);
void *kpcchrlc(kpcchrec *rec, void *memory, size_t size);
void kpcchfr(kpcchrec *rec, void *memory);
void *kpcchalo(kpcchrec *rec, size_t size);
void kpcchfre(kpcchrec *rec, void *memory);
// A segmented array of size one-byte items in 1024-byte segments (null for
// size 0 or when no memory can be had), and its release.
kghsseg *kpcchasa(kpcchrec *rec, uint32_t size, const char *comment);
void kpcchfsa(kpcchrec *rec, kghsseg *array, const char *comment);
// Frees the whole heap (and the context the record made).
void kpcchterm(kpcchrec *rec);
// Dumps the heap through the context's trace output.
void kpcchdmp(kpcchrec *rec);
// The extent callbacks of a heap that has no parent: pages through the
// record's page callbacks (the record is found through the context).
void *kpcchapg(kgsmp *ctx, kghds *parent, size_t size, size_t minsz, int32_t *outsz,
               void **outptr, uint32_t flags, void *data, const char *name);
void kpcchfpg(kgsmp *ctx, kghds *parent, void **cell, uint32_t cls, const char *name);

// The record of the generic context's two-task heap, or null.
kpcchrec *kpcchof(const kgsmp *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_CALLBACKS_TWOTASK_HEAP_H
