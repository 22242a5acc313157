// Fixed-size pools: the registry, taking and giving back items.
//
// Every item operation records its tag, the caller's cell and the item in
// the pool before it changes the free list, and clears the record when it
// is done, so that kghxcu can finish the operation of a process that died
// in the middle of it.
#include <string.h>

#include "kernel/heap/heap_internal.h"
#include "kernel/pools/fixed_pools.h"
#include "kernel/pools/fixed_pools_internal.h"

namespace {

// Item sizes are whole grains; a 16-byte item stays 16 bytes, so a batch
// of 4 236 bytes still holds 264 of them.
static_assert(KGH_GRAIN <= 16 && 16 % KGH_GRAIN == 0 && KGHXF_BATCH / 16 == 264);
// The callback chunk holds the pool's address.
static_assert(sizeof(kghxf*) == sizeof(void*));

// Registry entries added to the capacity at the first registration.
constexpr uint32_t kRegistrySpare = 8;

// Requested size rounded as callers of the pools see it (to 4 bytes), the
// measure of a "small" pool.
uint32_t caller_size(uint32_t size) { return (size + 3u) & ~3u; }

// Takes a batch from the heap and pushes its items on the free list.
void refill(kgsmp* ctx, kghxf* pool) {
  const uint32_t siz = pool->kghxfsiz;
  const uint32_t count = pool->kghxfcbk != nullptr ? 1 : (KGHXF_BATCH / siz > 0 ? KGHXF_BATCH / siz : 1);
  int32_t got = 0;
  char* batch = static_cast<char*>(kghalo(ctx, pool->kghxfdsc, static_cast<size_t>(count) * siz,
                                          KGH_MINISSIZE, &got, &pool->kghxfahd, kghxftag(pool->kghxfflg),
                                          pool->kghxflat, pool->kghxfcom));
  const bool fill = kghxflvl(ctx) > 1 && (pool->kghxfrfl & KGHXF_SAVEFIRST) == 0;
  for (uint32_t i = 0; i < count; i++) {
    char* item = batch + static_cast<size_t>(i) * siz;
    if (fill) kghxffill(pool, item);
    *reinterpret_cast<void**>(item) = pool->kghxffre;
    pool->kghxffre = item;
  }
  pool->kghxfahd = nullptr;
}

void clear_record(kghxf* pool) {
  pool->kghxfpsz = 0;
  pool->kghxfcpt = nullptr;
  pool->kghxfhed = nullptr;
}

}  // namespace

void kghxffill(const kghxf* pool, void* item) {
  memset(static_cast<char*>(item) + sizeof(void*), KGH_FILL, pool->kghxfsiz - sizeof(void*));
}

bool kghxffilled(const kghxf* pool, const void* item) {
  const unsigned char* p = static_cast<const unsigned char*>(item);
  for (size_t i = sizeof(void*); i < pool->kghxfsiz; i++) {
    if (p[i] != KGH_FILL) return false;
  }
  return true;
}

extern "C" void kghxrsvfl(kgsmp* ctx, uint32_t count) {
  kghxsgt* reg = &ctx->kgsmsp->kghxsg;
  if (reg->kghxsgcnt != 0 || reg->kghxsgreg != nullptr) {
    kgesicu(ctx, ctx->kgefac, KGHXE_RESERVE, 3, KGENUM(reg->kghxsgcnt), KGENUM(reg->kghxsgreg),
            KGENUM(ctx->kghxrf));
  }
  ctx->kghxrf += count;
}

extern "C" kghxf* kghxrg(kgsmp* ctx, kghds* heap, uint32_t size, uint32_t flags, void* latch,
                         const char* comment, uint32_t options) {
  if ((options & KGHXF_SAVEFIRST) != 0 && (flags & KGH_CLEAR) == 0) {
    kgesicu(ctx, ctx->kgefac, KGHXE_CELL, 1, KGENUM(options));
  }
  kghxsgt* reg = &ctx->kgsmsp->kghxsg;
  if (reg->kghxsgreg == nullptr) {
    const size_t entries = static_cast<size_t>(ctx->kghxrf) + kRegistrySpare;
    reg->kghxsgreg = kghalp(ctx, kgsshp(ctx), entries * sizeof(kghxf), 1, nullptr, "kghx free lists");
    ctx->kghxrf += kRegistrySpare;
  } else if (reg->kghxsgcnt >= ctx->kghxrf) {
    kgesicu(ctx, ctx->kgefac, KGHXE_FULL, 0);
  }
  kghxf* pool = static_cast<kghxf*>(reg->kghxsgreg) + reg->kghxsgcnt;
  memset(pool, 0, sizeof *pool);
  pool->kghxfdsc = heap;
  const uint32_t save = (options & KGHXF_SAVEFIRST) != 0 ? sizeof(void*) : 0;
  pool->kghxfsiz = static_cast<uint32_t>(kghround(kghround(size < sizeof(void*) ? sizeof(void*) : size) + save));
  pool->kghxfflg = flags;
  pool->kghxflat = latch;
  if (comment != nullptr) strncpy(pool->kghxfcom, comment, KGHDS_NAMEMAX);
  reg->kghxsgcnt++;
  const uint32_t cls = flags & KGH_CLASSBITS;
  if (cls != KGH_FREEABLE || caller_size(size) + (save != 0 ? 4u : 0u) > KGHXF_SMALL ||
      (options & KGHXF_HEAPS) != 0) {
    int32_t got = 0;
    void* cbk = kghalo(ctx, heap, sizeof(kghxf*), KGH_MINISSIZE, &got, &pool->kghxfcbk, KGHXF_CBKFLAGS,
                       latch, "fixed allocation callback");
    *static_cast<kghxf**>(cbk) = pool;
    kghupr(ctx, heap, cbk, latch);
  } else {
    pool->kghxfflg = (flags & ~KGH_CLASSBITS) | KGH_PERM;
  }
  pool->kghxfrfl = options;
  return pool;
}

extern "C" void* kghxal(kgsmp* ctx, kghxf* pool, void** cell, uint32_t tag) {
  if (pool->kghxffre == nullptr) refill(ctx, pool);
  char* item = static_cast<char*>(pool->kghxffre);
  const bool save = (pool->kghxfrfl & KGHXF_SAVEFIRST) != 0;
  if (kghxflvl(ctx) > 1) {
    if (*cell != nullptr) kgesicu(ctx, ctx->kgefac, KGHXE_CELL, 1, KGENUM(cell));
    if (!save && !kghxffilled(pool, item)) kgesicu(ctx, ctx->kgefac, KGHXE_OVERWRITTEN, 1, KGENUM(item));
  }
  pool->kghxfpsz = tag;
  pool->kghxfcpt = cell;
  pool->kghxfhed = item;
  pool->kghxffre = *reinterpret_cast<void**>(item);
  if (save) {
    memcpy(item, kghxflast(pool, item), sizeof(void*));
  } else if ((pool->kghxfflg & KGH_CLEAR) != 0) {
    memset(item, 0, pool->kghxfsiz);
  }
  *cell = item;
  clear_record(pool);
  return item;
}

extern "C" void kghxfr(kgsmp* ctx, kghxf* pool, void** cell, uint32_t tag) {
  char* item = static_cast<char*>(*cell);
  if (item == nullptr) return;
  const bool save = (pool->kghxfrfl & KGHXF_SAVEFIRST) != 0;
  if (save) memcpy(kghxflast(pool, item), item, sizeof(void*));
  pool->kghxfpsz = tag;
  pool->kghxfcpt = cell;
  pool->kghxfhed = item;
  *cell = nullptr;
  if ((pool->kghxfflg & KGH_CLASSBITS) == KGH_RECR) kghpir(ctx, pool->kghxfdsc, item, KGHPIR_UNPINSTATE);
  if (kghxflvl(ctx) < 2 || save) {
    *reinterpret_cast<void**>(item) = pool->kghxffre;
    pool->kghxffre = item;
  } else {
    // Freed items go to the tail, so that a stale pointer to one is
    // caught by the fill check as late as possible.
    kghxffill(pool, item);
    *reinterpret_cast<void**>(item) = nullptr;
    void** tail = &pool->kghxffre;
    while (*tail != nullptr) tail = static_cast<void**>(*tail);
    *tail = item;
  }
  clear_record(pool);
}
