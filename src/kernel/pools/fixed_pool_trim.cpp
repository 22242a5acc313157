// Giving a pool's free items back to its heap: the LRU discard callback of
// the pool's callback chunk, the unregistration of that chunk, and the
// clean-up of item operations a process left unfinished.
#include "kernel/heap/heap_internal.h"
#include "kernel/pools/fixed_pools.h"
#include "kernel/pools/fixed_pools_internal.h"

namespace {

// Frees every free item; true when there was any. Each item is the item
// in transit while its chunk is freed.
bool free_items(kgsmp* ctx, kghxf* pool) {
  bool any = false;
  while (pool->kghxffre != nullptr) {
    void* item = pool->kghxffre;
    pool->kghxfpsz = KGHXF_TAG;
    pool->kghxfhed = item;
    pool->kghxffre = *static_cast<void**>(item);
    if ((pool->kghxfrfl & KGHXF_HEAPS) != 0) {
      if ((pool->kghxfrfl & KGHXF_SAVEFIRST) != 0) *static_cast<void**>(item) = *static_cast<void**>(kghxflast(pool, item));
      kghfrh(ctx, static_cast<kghds*>(item));
    }
    kghfre(ctx, pool->kghxfdsc, &pool->kghxfhed, kghxftag(pool->kghxfflg), pool->kghxfcom);
    pool->kghxfpsz = 0;
    any = true;
  }
  return any;
}

bool on_free_list(const kghxf* pool, const void* item) {
  for (void* p = pool->kghxffre; p != nullptr; p = *static_cast<void**>(p)) {
    if (p == item) return true;
  }
  return false;
}

}  // namespace

extern "C" int kghxcb(kgsmp* ctx, kghds*, void* area) {
  kghxf* pool = *static_cast<kghxf**>(area);
  if (!free_items(ctx, pool)) return 0;
  // The chunk stays and moves to the recently used end of the LRU.
  kghpir(ctx, pool->kghxfdsc, area, KGHPIR_PINAGAIN);
  kghupr(ctx, pool->kghxfdsc, area, pool->kghxflat);
  return 1;
}

extern "C" void kghxur(kgsmp* ctx, kghxf* pool) {
  if (pool->kghxfcbk == nullptr) return;
  free_items(ctx, pool);
  kghfre(ctx, pool->kghxfdsc, &pool->kghxfcbk, KGHXF_CBKFREE, "fixed allocation callback");
}

extern "C" void kghxcu(kgsmp* ctx, void*, void* latch) {
  kghxsgt* reg = &ctx->kgsmsp->kghxsg;
  kghxf* pools = static_cast<kghxf*>(reg->kghxsgreg);
  for (uintptr_t i = 0; i < reg->kghxsgcnt; i++) {
    kghxf* pool = &pools[i];
    if (pool->kghxflat != latch) continue;
    bool batch = false;
    if (pool->kghxfahd != nullptr) {
      pool->kghxfhed = pool->kghxfahd;
      pool->kghxfpsz = KGHXF_TAG;
      pool->kghxfahd = nullptr;
      batch = true;
    }
    char* item = static_cast<char*>(pool->kghxfhed);
    if (item != nullptr && (batch || pool->kghxfcpt != nullptr) &&
        (kghxflvl(ctx) == 0 || !on_free_list(pool, item))) {
      if ((pool->kghxfflg & KGH_CLASSBITS) == KGH_RECR) kghpir(ctx, pool->kghxfdsc, item, KGHPIR_UNPINSTATE);
      if ((pool->kghxfrfl & (KGHXF_HEAPS | KGHXF_SAVEFIRST)) == (KGHXF_HEAPS | KGHXF_SAVEFIRST) &&
          *reinterpret_cast<void**>(item) == *static_cast<void**>(kghxflast(pool, item))) {
        kghfrh(ctx, reinterpret_cast<kghds*>(item));
      }
      const bool save = (pool->kghxfrfl & KGHXF_SAVEFIRST) != 0;
      if (kghxflvl(ctx) > 1 && !save) kghxffill(pool, item);
      *reinterpret_cast<void**>(item) = pool->kghxffre;
      pool->kghxffre = item;
    }
    if (pool->kghxfcpt != nullptr) *pool->kghxfcpt = nullptr;
    pool->kghxfpsz = 0;
    pool->kghxfcpt = nullptr;
    pool->kghxfhed = nullptr;
    if (pool->kghxfcbk != nullptr) kghupr(ctx, pool->kghxfdsc, pool->kghxfcbk, latch);
  }
}
