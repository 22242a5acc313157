// Geometry and memory helpers shared by the segmented-array files.
#ifndef MORVEX_KERNEL_SEGARRAY_INTERNAL_H
#define MORVEX_KERNEL_SEGARRAY_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/heap/heap_internal.h"
#include "kernel/segarray/segmented_array.h"

// The descriptor and pointer array share a chunk with option 0x10; the
// inline mode's items follow the one pointer, aligned for any type.
static_assert(sizeof(kghsseg) % alignof(void*) == 0, "the pointer array follows the descriptor");
constexpr size_t KGHSS_INLINE_ITEMS = (sizeof(kghsseg) + sizeof(void*) + KGH_GRAIN - 1) / KGH_GRAIN * KGH_GRAIN;

// Bytes of a segment.
inline uint64_t kghsssegb(const kghsseg* d) {
  return static_cast<uint64_t>(d->sgitems_kghsseg) * d->szitem_kghsseg;
}
// Pointers a page holds: a quarter of the segment size, whatever their width.
constexpr uint64_t kghssppp(uint64_t segbytes) { return segbytes / 4; }
// Bytes of a pointer page.
constexpr size_t kghsspageb(uint64_t segbytes) { return static_cast<size_t>(kghssppp(segbytes)) * sizeof(void*); }
// Bytes one leaf covers.
constexpr uint64_t kghssleafcap(uint64_t segbytes) { return kghssppp(segbytes) * segbytes; }
// 1 024-byte segments: 256 pointers a page, 256 KiB a leaf, 64 MiB in all.
static_assert(kghssppp(1024) == 256 && kghsspageb(1024) == 256 * sizeof(void*));
static_assert(kghssleafcap(1024) == 262144 && kghssppp(1024) * kghssleafcap(1024) == 67108864);

// Segments that hold the first n items.
inline uint32_t kghssnseg(const kghsseg* d, uint32_t n) {
  return static_cast<uint32_t>((static_cast<uint64_t>(n) + d->sgitems_kghsseg - 1) / d->sgitems_kghsseg);
}
// Items of segment k: sgitems, the last one the rest.
inline uint32_t kghssseglen(const kghsseg* d, uint32_t k) {
  const uint64_t start = static_cast<uint64_t>(k) * d->sgitems_kghsseg;
  const uint64_t left = d->nitems_kghsseg > start ? d->nitems_kghsseg - start : 0;
  return static_cast<uint32_t>(left < d->sgitems_kghsseg ? left : d->sgitems_kghsseg);
}
inline bool kghssinline(const kghsseg* d) { return (d->flags_kghsseg & KGHSSG_INLINE) != 0; }
inline bool kghsspaged(const kghsseg* d) { return (d->flags_kghsseg & KGHSSG_PAGEMODE) != 0; }
// Where an embedded descriptor's chunk keeps its pointer array.
inline void** kghssembp(kghsseg* d) { return reinterpret_cast<void**>(d + 1); }

// Memory of the array's kind from its heap: freeable (0x02) or permanent.
void* kghssalo(kgsmp* ctx, const kghsseg* d, size_t size, int clear, const char* comment);
// Gives back freeable memory of the array's heap; permanent memory stays.
void kghssfre(kgsmp* ctx, const kghsseg* d, void* mem, const char* comment);
// A page context over the array's heap (free routine only for freeable
// memory), or over a caller allocation callback (no free routine).
void kghssptx(kgsmp* ctx, const kghsseg* d, kghssalfn alloc, int32_t clear, const char* comment,
              kghsptx* ptx);
// Turns an inline array into a direct one whose single segment holds all
// its items, so that it can grow or be resized without addressing past
// its chunk.
void kghssinl2d(kgsmp* ctx, kghsseg* d);
// Items contiguous from an allocated position: to the end of its segment
// and no further than the array's end (inline: the allocated items).
uint32_t kghsscontig(const kghsseg* d, uint32_t pos);
// Makes the whole array allocated.
void kghssfull(kgsmp* ctx, kghsseg* d);

#endif  // MORVEX_KERNEL_SEGARRAY_INTERNAL_H
