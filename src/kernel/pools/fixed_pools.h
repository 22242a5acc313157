// Fixed-size pools: items of one size handed out from a free list that is
// refilled in batches from a heap. A pool whose items can be given back
// registers a recreatable chunk of type KGSMV_FIXED on its heap; kghxcb is
// that type's discard callback, so that the LRU discard of the heap
// releases the pool's free items. Pools live in a registry in the shared
// part of the generic context (kghxsg_), whose capacity is the process word
// kghxrf_.
//
// Heap-descriptor pools hand out sub-heap descriptors made from a
// template heap.
//
// Items are linked through their first word, a pointer; with option 1 that
// word is saved in the item's last pointer-sized word while it is free.
// Item sizes are whole grains of the heap, so every item is aligned for
// any type.
#ifndef MORVEX_KERNEL_FIXED_POOLS_H
#define MORVEX_KERNEL_FIXED_POOLS_H

#include <stdint.h>

#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// A pool: one entry of the registry.
typedef struct kghxf {
  kghds* kghxfdsc;               // heap the items come from
  uint32_t kghxfsiz;             // item size (whole grains; option 1 adds a saved word)
  uint32_t kghxfflg;             // allocation flags: class, clearing, recreatable type
  void* kghxflat;                // latch word
  char kghxfcom[16];             // comment, at most 14 characters
  void* kghxffre;                // free list, linked through the items' first word
  uint32_t kghxfrfl;             // KGHXF_* options
  uint32_t kghxfpsz;             // operation tag of the item operation in progress
  void** kghxfcpt;               // the caller's cell of that operation
  void* kghxfhed;                // item in transit
  void* kghxfahd;                // out pointer of the batch allocation in progress
  void* kghxfcbk;                // callback chunk (holds the pool's address), or null
} kghxf;

// Registration options.
#define KGHXF_SAVEFIRST 0x1      // the first word is kept in the last word while free
#define KGHXF_HEAPS 0x2          // items are heap descriptors, freed as heaps

// Bytes of heap memory a batch of items is sized to.
#define KGHXF_BATCH 4236
// Largest item that a freeable pool serves from permanent batches.
#define KGHXF_SMALL 250
// The operation tag of pool operations.
#define KGHXF_TAG 0x70000u
// Flags of the callback chunk: recreatable class, type KGSMV_FIXED; freed
// with the journal tag.
#define KGHXF_CBKFLAGS 0x3014u
#define KGHXF_CBKFREE 0x13014u

// Internal error codes.
enum {
  KGHXE_CELL = 17157,            // the caller's cell is not empty; option 1 without clearing
  KGHXE_OVERWRITTEN = 17159,     // a free item was written to
  KGHXE_FULL = 17300,            // the registry is full
  KGHXE_RESERVE = 17301,         // reservation after the first registration
  KGHXE_OUTSTANDING = 17302,     // heap descriptors not given back
  KGHXE_EXTENTS = 17303,         // a heap descriptor given back with extents
};

// Heap-descriptor pool.
typedef struct kghxe {
  struct kghxe* kghxenxt;        // free-list link
  kghds kghxehds;                // the descriptor handed out (its buckets follow)
} kghxe;

typedef struct kghxh {
  kghds* kghxhhds;               // heap that supplies the items
  kghds* kghxhphp;               // template heap
  uint32_t kghxhsiz;             // descriptor size, buckets included
  uint16_t kghxhalo;             // items created
  const char* kghxhcom;          // comment
  kghxe* kghxhfre;               // free items
} kghxh;

// The registry.
void kghxrsvfl(kgsmp* ctx, uint32_t count);
kghxf* kghxrg(kgsmp* ctx, kghds* heap, uint32_t size, uint32_t flags, void* latch,
              const char* comment, uint32_t options);

// Items.
void* kghxal(kgsmp* ctx, kghxf* pool, void** cell, uint32_t tag);
void kghxfr(kgsmp* ctx, kghxf* pool, void** cell, uint32_t tag);

// Trimming and clean-up.
int kghxcb(kgsmp* ctx, kghds* heap, void* area);
void kghxcu(kgsmp* ctx, void* unused, void* latch);
void kghxur(kgsmp* ctx, kghxf* pool);

// Heap-descriptor pools.
kghxh* kghxhrg(kgsmp* ctx, kghds* heap, kghds* templ, uint32_t size, const char* comment);
kghds* kghxhal(kgsmp* ctx, kghxh* pool);
void kghxhfr(kgsmp* ctx, kghxh* pool, kghds* desc);
void kghxhdr(kgsmp* ctx, kghxh* pool);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_FIXED_POOLS_H
