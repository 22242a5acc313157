// The standard memory model: small requests from five size classes of
// blocks carved out of chunks, larger ones from large blocks that are split
// on allocation and merged with free neighbours on release, found through
// 1024 size buckets indexed by a two-level bitmap. Large blocks and chunks
// live in segments that the root top heap takes from the operating system
// and every other heap from its parent heap.
//
// Every user pointer is preceded by a block tail (lmmsttl): the tag byte and
// one word whose meaning depends on the kind. Header sizes are derived from
// the records so that every user pointer is LMM_ALIGN-aligned.
#ifndef MORVEX_CORE_MEMORY_STANDARD_H
#define MORVEX_CORE_MEMORY_STANDARD_H

#include <stddef.h>
#include <stdint.h>

#include "core/memory/memory_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LMMST_NCLASS 5       // small-block classes
#define LMMST_NBUCKET 1024   // large-block buckets below LMMST_BKTLIMIT
#define LMMST_NBMWORD 32     // bitmap words of 32 bits
#define LMMST_BKTWIDTH 64    // bucket k: sizes s with s / 64 = k
#define LMMST_BKTLIMIT 65536 // sizes from here on go to the overflow bucket
#define LMMST_SMALLMAX 251   // largest request served by a small class
#define LMMST_CHUNKSZ 8192   // chunk cut from a bigger block
#define LMMST_CHUNKWHOLE 16384  // a block up to this size becomes one chunk
#define LMMST_CHUNKMIN 2048  // smallest free block taken for a chunk
#define LMMST_CUTMIN 256     // smallest size a block is cut at
#define LMMST_LRGROUND 64    // large requests are rounded up to this

// Tag byte: bits 0-2 the kind, bit 3 in use.
#define LMMST_TKIND 0x07u
#define LMMST_TINUSE 0x08u
#define LMMST_KBAD 5u        // invalid kind
#define LMMST_KALIGNED 6u    // aligned block inside a large block
#define LMMST_KLARGE 7u      // large block

// Link record a free block keeps in its first user bytes.
typedef struct lmmstln {
  struct lmmstln *prev_lmmstln;  // previous (the head's: the last)
  struct lmmstln *next_lmmstln;  // next (null for the last)
} lmmstln;

typedef struct lmmstck lmmstck;

// Block tail, immediately before every user pointer.
typedef struct alignas(LMM_ALIGN) lmmsttl {
  uint8_t tag_lmmsttl;  // kind | LMMST_TINUSE
  union {
    lmmstck *chunk;     // small block: its chunk
    lmmstln **bucket;   // large block: the bucket slot its size maps to
    size_t offset;      // aligned block: back to the containing user pointer
  } w_lmmsttl;
} lmmsttl;

// Large-block header.
typedef struct lmmstlb {
  struct lmmstlb *prev_lmmstlb;  // physically previous block, or null
  struct lmmstlb *next_lmmstlb;  // physically next block, or null
  size_t size_lmmstlb;           // usable bytes
  lmmsttl tl_lmmstlb;            // tag and bucket slot
} lmmstlb;

// Chunk header, at the start of a large block's user area; small blocks are
// carved after LMMST_CHKHDR bytes.
struct lmmstck {
  lmmstck *next_lmmstck;   // next chunk (null for the last)
  lmmstck *prev_lmmstck;   // previous chunk (the head's: the last)
  size_t free_lmmstck;     // bytes not yet carved
  size_t inuse_lmmstck;    // blocks in use
  uint8_t *pos_lmmstck;    // next carving position
};

// Segment trailer, in the last bytes of a segment.
typedef struct lmmstsg {
  void *start_lmmstsg;            // segment start
  struct lmmstsg *prev_lmmstsg;   // previous trailer (the head's: the last)
  struct lmmstsg *next_lmmstsg;   // next trailer
  size_t size_lmmstsg;            // segment bytes, trailer included
} lmmstsg;

// A cached free segment keeps these in its first words.
typedef struct lmmstfs {
  struct lmmstfs *prev_lmmstfs;
  struct lmmstfs *next_lmmstfs;
  size_t size_lmmstfs;
} lmmstfs;

// The model's heap context. All of it is zero in a new context.
typedef struct lmmstctx {
  lmmstck *chunks_lmmstctx;                  // chunk list
  lmmstsg *inuse_lmmstctx;                   // in-use segment trailers
  lmmstfs *freeseg_lmmstctx;                 // cached free segments
  uint32_t summary_lmmstctx;                 // bit j: bitmap word j non-zero
  uint32_t bitmap_lmmstctx[LMMST_NBMWORD];   // bit k: bucket k non-empty
  lmmstln *small_lmmstctx[LMMST_NCLASS];     // free small blocks per class
  lmmstln *bucket_lmmstctx[LMMST_NBUCKET];   // free large blocks by size
  lmmstln *overflow_lmmstctx;                // free large blocks >= 65536
} lmmstctx;

// Header sizes, derived from the records.
#define LMMST_SMLHDR sizeof(lmmsttl)     // before a small block's user bytes
#define LMMST_LRGHDR sizeof(lmmstlb)     // before a large block's user bytes
#define LMMST_ALNHDR sizeof(lmmsttl)     // before an aligned block
#define LMMST_TRAILER sizeof(lmmstsg)    // at the end of a segment
#define LMMST_CHKHDR \
  ((sizeof(lmmstck) + LMM_ALIGN - 1) / LMM_ALIGN * LMM_ALIGN)
// A cut leaves the split-off block at least LMMST_CUTMIN usable bytes.
#define LMMST_CUTSLACK (LMMST_CUTMIN + LMMST_LRGHDR)
// A segment's one large block: size - header - trailer.
#define LMMST_SEGOVERHEAD (LMMST_LRGHDR + LMMST_TRAILER)

// Usable bytes of each class (a request goes to the first class not below it).
extern const uint32_t lmmstszsm[LMMST_NCLASS];
// Bytes one block of a class occupies in its chunk (tail + class, aligned).
size_t lmmstclsz(uint32_t cls);

// Model operations (the rows of lmmstmfp).
int32_t lmmsthinit(lmmctx *ctx, lmmhp *heap, void **mctx, uint32_t flags,
                   int32_t *marked);
int32_t lmmsthfree(lmmctx *ctx, lmmhp *heap, uint32_t flags, int32_t *marked);
void *lmmstmalloc(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags,
                  int32_t *marked);
int32_t lmmstfree(lmmctx *ctx, lmmhp *heap, void *block, uint32_t flags,
                  int32_t *marked);
void *lmmstcalloc(lmmctx *ctx, lmmhp *heap, size_t count, size_t size,
                  uint32_t flags, int32_t *marked);
void *lmmstrealloc(lmmctx *ctx, lmmhp *heap, void *block, size_t newsize,
                   size_t keep, uint32_t flags, int32_t *marked);
void *lmmstvalloc(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags,
                  int32_t *marked);
int32_t lmmstbinfo(lmmhp *heap, void *block, size_t *usable,
                   int32_t *aligned);

// Gives the cached free segments of a heap back to the operating system
// (root top heap) or to its parent; 0 or -1.
int32_t lmmstfrsg(lmmctx *ctx, lmmhp *heap, uint32_t flags, int32_t *marked);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_MEMORY_STANDARD_H
