// Size queries: a chunk's usable size, a sub-heap's extents, the space a
// heap uses, and whether a heap descends from the process heap.
#include "core/signals/signal_registry.h"
#include "kernel/heap/heap_internal.h"

namespace {

kghhd* checked_chunk(kgsmp* ctx, kghds* h, const void* area, uint32_t cls, size_t* hdr) {
  cls &= KGH_CLASSBITS;
  *hdr = (cls >> 12) < 8 ? kghacsiz[cls >> 12] : 0;
  kghhd* c = kghhdof(const_cast<void*>(area), *hdr);
  if (!kghvalid(c->kghhdszf)) kgherror(ctx, h, KGHE_BADHDR, area);
  return c;
}

// Calls f for every chunk of every extent.
template <typename F>
void walk(kghds* h, F f) {
  for (kghex* e = h->kghdsfst; e != nullptr; e = e->kghexnxt) {
    for (kghhd* c = kghfirst(e);; c = kghnext(c)) {
      if (!f(c) || kghislast(c)) break;
    }
  }
}

}  // namespace

extern "C" size_t kghlen(kgsmp* ctx, kghds* h, const void* area, uint32_t cls) {
  size_t hdr;
  const kghhd* c = checked_chunk(ctx, h, area, cls, &hdr);
  return kghsize(c) - hdr;
}

// A guard page counts as usable unless it really cannot be read.
extern "C" size_t kghwrlen(kgsmp* ctx, kghds* h, const void* area, uint32_t cls) {
  size_t hdr;
  kghhd* c = checked_chunk(ctx, h, area, cls, &hdr);
  size_t len = kghsize(c) - hdr;
  const size_t page = ctx->kghpga.kghpgpsz;
  const uintptr_t end = reinterpret_cast<uintptr_t>(c) + kghsize(c);
  if ((h->kghdsflg & KGHDS_GUARDS) != 0 && page != 0 && len > page && end % page == 0 &&
      slrac(reinterpret_cast<const void*>(end - page), static_cast<uint32_t>(page)) != 0) {
    len -= page;
  }
  return len;
}

extern "C" size_t kghghs(kgsmp* ctx, kghds* h, int latch) {
  if ((h->kghdsflg & KGHDS_INIT) == 0) return 0;
  if (h->kghdsalt != KGSMV_NONE) kgherror(ctx, h, KGHE_GHSNOTSUB, h);
  if (latch != 0) kghlget(ctx, h, ctx->kgsmsp != nullptr ? &ctx->kgsmsp->kghla05 : nullptr);
  size_t total = 0;
  for (kghex* e = h->kghdsfst; e != nullptr; e = e->kghexnxt) {
    // The oldest extent is a recreatable chunk of the parent, the others freeable.
    const size_t hdr = e->kghexnxt == nullptr ? sizeof(kghrc) : sizeof(kghfc);
    total += kghsize(kghhdof(e, hdr));
  }
  if (latch != 0) kghlfre(ctx, h);
  return total;
}

extern "C" size_t kghasp(kgsmp*, kghds* h) {
  size_t total = 0;
  walk(h, [&](kghhd* c) {
    if (kghclass(c) == KGHCL_PERM) {
      total += static_cast<size_t>(reinterpret_cast<kghpm*>(c)->kghpmalo);
    } else if (!kghisfree(c)) {
      total += kghsize(c);
    }
    return true;
  });
  return total;
}

extern "C" size_t kghnsp(kgsmp* ctx, kghds* h) {
  size_t total = 0;
  walk(h, [&](kghhd* c) {
    if (kghsize(c) == 0) kgherror(ctx, h, KGHE_ZEROCHUNK, c);
    if (!kghisfree(c) && kghclass(c) != KGHCL_PERM && !kghisstp(c)) total += kghsize(c);
    return true;
  });
  return total;
}

extern "C" int kghispga(kgsmp* ctx, const kghds* h) {
  for (const kghds* p = h; p != nullptr; p = p->kghdsalt == KGSMV_NONE ? p->kghdsprt : nullptr) {
    if (p == ctx->kgsmpg) return 1;
  }
  return 0;
}
