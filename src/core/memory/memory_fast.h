// The fast memory model: a bump allocator. Blocks are carved one after
// another from segments taken from the parent heap; freeing one block does
// nothing, and all memory goes back to the parent only when the heap is
// destroyed. It suits heaps whose contents die together.
//
// Header sizes are derived from the records so that every user pointer is
// LMM_ALIGN-aligned.
#ifndef MORVEX_CORE_MEMORY_FAST_H
#define MORVEX_CORE_MEMORY_FAST_H

#include <stddef.h>
#include <stdint.h>

#include "core/memory/memory_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LMMFS_SEGMIN 8192  // smallest replacement segment
#define LMMFS_GROW 5       // a new segment holds five times the request

// Segment header, followed by its data area.
typedef struct lmmfsseg {
  struct lmmfsseg *next_lmmfsseg;  // next (older) segment
  uint8_t *pos_lmmfsseg;     // header of the latest entry, or the zero word
  size_t remain_lmmfsseg;    // bytes not yet carved
  size_t count_lmmfsseg;     // entries carved (blocks and gaps)
} lmmfsseg;

// Block header, followed by the user bytes.
typedef struct alignas(LMM_ALIGN) lmmfsblk {
  int32_t size_lmmfsblk;   // user bytes (rounded); negative: a gap entry of
                           // that many bytes
  int32_t align_lmmfsblk;  // 0, or the alignment the block was made with
} lmmfsblk;

// The model's heap context.
typedef struct lmmfsctx {
  lmmfsseg *segs_lmmfsctx;  // segment list, the current segment first
} lmmfsctx;

#define LMMFS_SEGHDR sizeof(lmmfsseg)
#define LMMFS_BLKHDR sizeof(lmmfsblk)

// Model operations (the rows of lmmfsmfp).
int32_t lmmfshinit(lmmctx *ctx, lmmhp *heap, void **mctx, uint32_t flags,
                   int32_t *marked);
int32_t lmmfshfree(lmmctx *ctx, lmmhp *heap, uint32_t flags, int32_t *marked);
void *lmmfsmalloc(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags,
                  int32_t *marked);
int32_t lmmfsfree(lmmctx *ctx, lmmhp *heap, void *block, uint32_t flags,
                  int32_t *marked);
void *lmmfscalloc(lmmctx *ctx, lmmhp *heap, size_t count, size_t size,
                  uint32_t flags, int32_t *marked);
void *lmmfsrealloc(lmmctx *ctx, lmmhp *heap, void *block, size_t newsize,
                   size_t keep, uint32_t flags, int32_t *marked);
void *lmmfsvalloc(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags,
                  int32_t *marked);
int32_t lmmfsbinfo(lmmhp *heap, void *block, size_t *usable,
                   int32_t *aligned);
// A block of size bytes whose user pointer is a multiple of align (a power
// of two).
void *lmmfsmemalign(lmmctx *ctx, lmmhp *heap, size_t align, size_t size,
                    uint32_t flags, int32_t *marked);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_MEMORY_FAST_H
