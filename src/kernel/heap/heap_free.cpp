// Freeing: freeable chunks (the fast path), chunks of any class, and the
// end of a chunk or of the permanent memory.
//
// A chunk whose header says free is refused at every check level: a second
// free of it would put it on the free lists twice. The other checks keep
// their check-level gating.
#include <string.h>

#include "kernel/heap/heap_internal.h"

namespace {

// Makes a guard page at the end of a chunk writable again before the chunk
// is reused.
void unguard(kgsmp* ctx, kghds* h, kghhd* c) {
  if ((h->kghdsflg & KGHDS_GUARDS) == 0) return;
  const kgsfprtfn prot = kgsfslot(ctx, KGSF_PROT)->kgsfvprt;
  const size_t page = ctx->kghpga.kghpgpsz;
  const uintptr_t end = reinterpret_cast<uintptr_t>(c) + kghsize(c);
  if (prot == nullptr || page == 0 || kghsize(c) <= page || end % page != 0) return;
  prot(ctx, reinterpret_cast<void*>(end - page), page, KGSF_PROT_RW);
}

// The chunk behind a chunk that is not last must have a valid header.
void check_behind(kgsmp* ctx, kghds* h, kghhd* c) {
  if (!kghislast(c) && !kghvalid(kghnext(c)->kghhdszf)) kgherror(ctx, h, KGHE_NEXTHDR, kghnext(c));
}

}  // namespace

extern "C" void kghfrf(kgsmp* ctx, kghds* h, void* area, const char* comment) {
  kghhd* c = kghhdof(area, sizeof(kghfc));
  if (!kghvalid(c->kghhdszf)) kgherror(ctx, h, KGHE_FRFHDR, area);
  if (kghisfree(c)) kgherror(ctx, h, KGHE_FRFCLASS, area);
  kghnotify(ctx, h, area, 0, kghsize(c), KGH_FREEABLE, comment);
  const uint32_t lvl = kghlevel(ctx);
  if (lvl != 0) {
    if (kghclass(c) != KGHCL_FREEABLE) kgherror(ctx, h, KGHE_FRFCLASS, area);
    if (kghshared(h)) kgherror(ctx, h, KGHE_FRFSHARED, h);
    check_behind(ctx, h, c);
    unguard(ctx, h, c);
    kghlvlchk(ctx, h, c);
    if ((lvl & KGHCHK_LEVEL) > 1) {
      memset(kghat(c, sizeof(kghfr)), KGH_FILL, kghsize(c) - sizeof(kghfr));
    }
  }
  kghfrmrg(ctx, h, c);
}

extern "C" void kghfre(kgsmp* ctx, kghds* h, void** areap, uint32_t flags, const char* comment) {
  if (areap == nullptr || *areap == nullptr) return;
  const uint32_t cls = flags & KGH_CLASSBITS;
  const size_t hdr = (cls >> 12) < 8 ? kghacsiz[cls >> 12] : 0;
  kghhd* c = kghhdof(*areap, hdr);
  if (!kghvalid(c->kghhdszf) || kghisfree(c)) kgherror(ctx, h, KGHE_FREHDR, *areap);
  kghlget(ctx, h, ctx->kgsmsp != nullptr ? &ctx->kgsmsp->kghla03 : nullptr);
  kghlvlchk(ctx, h, c);
  h->kghdsopc = KGHOP_FREE;
  const uint32_t lvl = kghlevel(ctx);
  if (lvl != 0 && (lvl & KGHCHK_NOFREEFILL) == 0) check_behind(ctx, h, c);

  // A recreatable chunk still on the LRU leaves it.
  if (kghclass(c) == KGHCL_RECR) kghlurem(h, reinterpret_cast<kghrc*>(c));
  // A chunk tied to a mark leaves the mark's list.
  if (kghclass(c) == KGHCL_MARK) {
    kghlk* l = &reinterpret_cast<kghfm*>(c)->kghfmlnk;
    if (l->kghlknxt != nullptr) kghlkrem(l);
  }
  const size_t size = kghsize(c);
  const bool fill = lvl != 0 && (lvl & KGHCHK_NOFREEFILL) == 0;
  if (fill) unguard(ctx, h, c);
  void* area = *areap;
  kghhd* merged = kghfrmrg(ctx, h, c);
  kghnotify(ctx, h, area, 0, size, cls, comment);
  *areap = nullptr;
  if (fill) {
    if ((lvl & KGHCHK_LEVEL) > 1) {
      // The free chunk's own record stays when the chunk became the free chunk.
      const size_t skip = merged == c ? sizeof(kghfr) : 0;
      memset(kghat(c, skip), KGH_FILL, size - skip);
    }
  }
  h->kghdsopc = KGHOP_NONE;
  kghlfre(ctx, h);
}

extern "C" void kghfen(kgsmp* ctx, kghds* h, void* area, uint32_t cls, void** endp,
                       const char* comment) {
  char* end = static_cast<char*>(*endp);
  char* user = static_cast<char*>(area);
  if (end < user) kgherror(ctx, h, KGHE_FENBEFORE, end);
  cls &= KGH_CLASSBITS;
  if (cls == KGH_PERM && (h->kghdsflg & KGHDS_PERMFREE) != 0) cls = KGH_FREEABLE;
  if (cls == KGH_PERM) {
    auto* pm = reinterpret_cast<kghpm*>(h->kghdsprm);
    char* first = pm != nullptr ? kghat(pm, sizeof(kghpm)) : nullptr;
    char* used = pm != nullptr ? kghat(pm, static_cast<size_t>(pm->kghpmalo)) : nullptr;
    if (pm == nullptr || end < first || end > used) kgherror(ctx, h, KGHE_FENPERM, end);
    if (end != used) {
      // The used count stays a whole number of grains, so that later
      // permanent memory stays aligned.
      const size_t keep = kghround(static_cast<size_t>(end - reinterpret_cast<char*>(pm)));
      kghnotify(ctx, h, area, 0, static_cast<size_t>(used - end), KGH_PERM, comment);
      pm->kghpmalo = static_cast<int32_t>(keep);
    }
    *endp = nullptr;
    return;
  }
  const size_t hdr = (cls >> 12) < 8 ? kghacsiz[cls >> 12] : 0;
  if (hdr == 0) kgherror(ctx, h, KGHE_CLASS, nullptr);
  kghhd* c = kghhdof(area, hdr);
  if (!kghvalid(c->kghhdszf) || kghisfree(c)) kgherror(ctx, h, KGHE_BADHDR, area);
  kghlvlchk(ctx, h, c);
  char* chunkend = kghat(c, kghsize(c));
  if (end > chunkend) kgherror(ctx, h, KGHE_FENBEYOND, end);
  if (end == chunkend) {
    *endp = nullptr;
    return;
  }
  if (end == user) {
    void* whole = area;
    kghfre(ctx, h, &whole, cls, comment);
    *endp = nullptr;
    return;
  }
  const size_t at = kghround(static_cast<size_t>(end - reinterpret_cast<char*>(c)));
  if (kghsize(c) > at && kghsize(c) - at > KGH_MINCHUNK) {
    const size_t released = kghsize(c) - at;
    kghcuttail(ctx, h, c, at);
    kghnotify(ctx, h, area, 0, released, cls, comment);
  }
  *endp = nullptr;
}
