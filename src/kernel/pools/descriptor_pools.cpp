// Pools of heap descriptors: sub-heap descriptors made from a template
// heap, kept on a free list when given back and never freed.
#include <stddef.h>

#include "kernel/heap/heap_internal.h"
#include "kernel/pools/fixed_pools.h"

// Callers hold the address just past an item's link word, so taking and giving back convert
// between item and descriptor by a fixed offset. The pool counts the items it creates, and the
// closing check compares that count with the free list's length.
static_assert(offsetof(kghxe, kghxehds) == sizeof(void*), "the descriptor follows one pointer");

extern "C" kghxh* kghxhrg(kgsmp* ctx, kghds* heap, kghds* templ, uint32_t size, const char* comment) {
  auto* pool = static_cast<kghxh*>(kghalp(ctx, heap, sizeof(kghxh), 1, nullptr, comment));
  pool->kghxhhds = heap;
  pool->kghxhphp = templ;
  // A descriptor always has room for the template's buckets.
  const size_t need = KGHDS_SIZE(templ->kghdsfrn);
  pool->kghxhsiz = size < need ? static_cast<uint32_t>(need) : size;
  pool->kghxhalo = 0;
  pool->kghxhcom = comment;
  pool->kghxhfre = nullptr;
  return pool;
}

extern "C" kghds* kghxhal(kgsmp* ctx, kghxh* pool) {
  kghxe* item = pool->kghxhfre;
  if (item != nullptr) {
    pool->kghxhfre = item->kghxenxt;
  } else {
    item = static_cast<kghxe*>(
        kghalp(ctx, pool->kghxhhds, offsetof(kghxe, kghxehds) + pool->kghxhsiz, 0, nullptr, pool->kghxhcom));
    // Reuse leaves this count alone, so it stays the total that kghxhdr measures against.
    pool->kghxhalo++;
  }
  item->kghxenxt = nullptr;
  kghinf(ctx, &item->kghxehds, pool->kghxhphp, pool->kghxhhds);
  return &item->kghxehds;
}

extern "C" void kghxhfr(kgsmp* ctx, kghxh* pool, kghds* desc) {
  // The next kghxhal runs kghinf over this descriptor again, so one whose kghdsfst is still set is
  // refused before it reaches the list.
  if (desc->kghdsfst != nullptr) kgesicu(ctx, ctx->kgefac, KGHXE_EXTENTS, 1, KGENUM(desc));
  kghxe* item = reinterpret_cast<kghxe*>(reinterpret_cast<char*>(desc) - offsetof(kghxe, kghxehds));
  item->kghxenxt = pool->kghxhfre;
  pool->kghxhfre = item;
}

extern "C" void kghxhdr(kgsmp* ctx, kghxh* pool) {
  if (pool->kghxhfre != nullptr && pool->kghxhalo == 0) kgesin(ctx, ctx->kgefac, "kghxhdr1", 0);
  int32_t left = pool->kghxhalo;
  // With 5 items created and 3 on the list, left ends at 2, the number still out, and is raised.
  for (kghxe* e = pool->kghxhfre; e != nullptr; e = e->kghxenxt) left--;
  if (left != 0) kgesic1(ctx, ctx->kgefac, KGHXE_OUTSTANDING, KGENUM(left));
}
