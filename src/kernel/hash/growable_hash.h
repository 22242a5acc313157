// A chained hash table whose bucket count is always an odd prime and which
// grows by a factor once its load passes a threshold. The table owns no
// memory of its own: the table record, its bucket arrays and its elements
// come from the caller's allocation callback and go back through the free
// callback. Keys are not copied; an element points at the caller's key.
// Deleted elements can be kept on a short free list for reuse.
//
// An element is the caller's record beginning with a kgghse header; the
// element size given at creation covers the header and the caller's part,
// so it is derived as sizeof(kgghse) plus what the caller keeps.
//
// One caller at a time: the table takes no locks. It raises nothing itself;
// whatever the callbacks raise passes through.
#ifndef MORVEX_KERNEL_GROWABLE_HASH_H
#define MORVEX_KERNEL_GROWABLE_HASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What an allocation or free callback is asked for.
#define KGGHST_KIND_TABLE 0    // the table record or a bucket array
#define KGGHST_KIND_ELEMENT 1  // an element

// The header every element begins with.
typedef struct kgghse {
  struct kgghse* kgghsenxt;  // next element in the bucket chain or the free list
  const void* kgghsekey;     // the caller's key
} kgghse;

// Key to hash value; null in the table: the key's first two bytes read as
// one native unsigned 16-bit number.
typedef uint32_t (*kgghsthfn_t)(const void* key);
// Non-zero when the key sought equals an element's key; null in the table:
// the first two bytes of both keys compared as 16-bit numbers.
typedef int (*kgghstcmp_t)(const void* sought, const void* key);
// Zero-filled memory of size bytes for the kind (KGGHST_KIND_*), or null.
typedef void* (*kgghstalc_t)(void* ctx, size_t size, int kind);
// Gives back memory that the allocation callback returned for that kind.
typedef void (*kgghstfre_t)(void* ctx, void* memory, int kind);
// Called by kgghstmap for every element.
typedef void (*kgghstmapfn_t)(kgghse* element, void* arg);

typedef struct kgghst {
  kgghse** kgghsttab;      // buckets, each the head of a chain (null when empty)
  int32_t kgghstsze;       // number of buckets, an odd prime
  int32_t kgghstcnt;       // elements in the table
  float kgghstgrw;         // growth factor applied to the bucket count
  float kgghstgtr;         // load (elements per bucket) above which the table grows
  kgghsthfn_t kgghsthfn;   // hash function, null for the default
  kgghstcmp_t kgghstcmp;   // compare function, null for the default
  kgghse* kgghstcach;      // free list of elements kept for reuse
  int32_t kgghstchnt;      // elements on the free list
  int32_t kgghstntoc;      // most elements the free list may hold
  uint32_t kgghstelsz;     // element size in bytes, header included
  kgghstalc_t kgghstalc;   // allocation callback
  kgghstfre_t kgghstfre;   // free callback
  void* kgghstctx;         // context passed first to both callbacks
} kgghst;

// A new table of at least size buckets (the smallest odd prime not below
// it; 3 for 2 or less). grow and threshold are kept as 32-bit floats.
// Returns null when an allocation fails or when elsz cannot hold an
// element header.
kgghst* kgghstcrt(int32_t size, double grow, double threshold, int32_t ntoc, uint32_t elsz,
                  kgghsthfn_t hfn, kgghstcmp_t cmp, kgghstalc_t alc, kgghstfre_t fre,
                  void* ctx);
// Frees the free list, every element in the table, the bucket array and the
// table record through the free callback.
void kgghstdestr(kgghst* table);
// A cleared element for the caller to fill and insert: from the free list
// when it holds one, else from the allocation callback (null when that
// fails).
kgghse* kgghstgnel(kgghst* table);
// Links element at the head of key's chain, so that among equal keys the
// latest inserted is found first, and grows the table when its load passes
// the threshold.
void kgghstine(kgghst* table, const void* key, kgghse* element);
// The latest inserted element whose key equals key, or null.
kgghse* kgghstfel(kgghst* table, const void* key);
// Unlinks the element kgghstfel would find and keeps it on the free list or
// frees it; 1 when one was found, else 0.
int kgghstdle(kgghst* table, const void* key);
// Calls fn(element, arg) for every element in the table, bucket by bucket
// and each chain from its head. fn may delete the element it is given
// (kgghstdle); it must not insert.
void kgghstmap(kgghst* table, kgghstmapfn_t fn, void* arg);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_GROWABLE_HASH_H
