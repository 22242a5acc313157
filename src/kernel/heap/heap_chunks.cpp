// Free chunks: the bucket lists, merging with neighbours, splitting, the
// permanent chunk's unused tail; and the small services every operation
// shares (latches, notifications, filling, the size guard).
#include <string.h>

#include "kernel/heap/heap_internal.h"

// Header size in front of the user area, indexed by the class bits shifted right by 12, as kghfre
// and kghfen do. kghfen raises KGHE_CLASS on a zero entry.
const uint32_t kghacsiz[8] = {0, 0, sizeof(kghfc), sizeof(kghrc), sizeof(kghfm), 0, 0, 0};

// Binary search that needs the bucket sizes in ascending order. With sizes 32, 64, 128 and a size
// of 100, mid 1 moves lo to 1, mid 2 moves hi to 1, and bucket 1 is returned.
int kghbkt(kghds* h, size_t size) {
  const kghbk* bk = kghbkts(h);
  int lo = 0, hi = h->kghdsfrn - 1;
  // The last bucket whose size is at most `size`; bucket 0 below bucket 1.
  while (lo < hi) {
    // Rounds up: with lo 0 and hi 1, rounding down would give mid 0 again and lo would never
    // advance.
    const int mid = (lo + hi + 1) / 2;
    if (static_cast<size_t>(bk[mid].kghbksiz) <= size) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

kghhd* kghscan(kghds* h, int from, int to, size_t minsz) {
  kghbk* bk = kghbkts(h);
  for (int b = from; b <= to; b++) {
    kghlk* head = &bk[b].kghbkfre;
    for (kghlk* l = head->kghlknxt; l != head; l = l->kghlknxt) {
      kghhd* c = &kghfrof(l)->kghfrhdr;
      if (kghsize(c) >= minsz) return c;
    }
  }
  return nullptr;
}

void kghfile(kghds* h, kghhd* c) {
  // Reserved space is only reached through its own list.
  if ((c->kghhdszf & KGHHD_RESERVED) != 0 && h->kghdslru != nullptr) {
    kghlkhead(&h->kghdslru->kghlursv.kghbkfre, &reinterpret_cast<kghfr*>(c)->kghfrfre);
    return;
  }
  kghbk* bk = kghbkts(h);
  kghlkhead(&bk[kghbkt(h, kghsize(c))].kghbkfre, &reinterpret_cast<kghfr*>(c)->kghfrfre);
}

// The chunk must not be on a free list, since only its neighbours are unfiled here. Callers go on
// with the returned header: 64 bytes in front, 96 in the chunk and 128 behind become one chunk of
// 288 at the front neighbour's address.
kghhd* kghfrmrg(kgsmp* ctx, kghds* h, kghhd* c) {
  kghhd* front = c->kghhdprv != nullptr && kghisfree(c->kghhdprv) ? c->kghhdprv : nullptr;
  kghhd* behind = !kghislast(c) && kghisfree(kghnext(c)) ? kghnext(c) : nullptr;
  // Reserved and ordinary space never merge; refuse before changing anything.
  if (front != nullptr && ((front->kghhdszf ^ c->kghhdszf) & KGHHD_RESERVED) != 0) {
    kgherror(ctx, h, KGHE_RSVMERGE, front);
  }
  if (behind != nullptr && ((behind->kghhdszf ^ c->kghhdszf) & KGHHD_RESERVED) != 0) {
    kgherror(ctx, h, KGHE_RSVMERGE, behind);
  }
  size_t size = kghsize(c);
  uint32_t keep = c->kghhdszf & (KGHHD_RESERVED | KGHHD_LAST);
  if (behind != nullptr) {
    kghunfile(behind);
    size += kghsize(behind);
    keep = (keep & ~KGHHD_LAST) | (behind->kghhdszf & KGHHD_LAST);
    // An absorbed header must never pass for a chunk again.
    behind->kghhdszf = 0;
  }
  if (front != nullptr) {
    kghunfile(front);
    size += kghsize(front);
    c->kghhdszf = 0;
    c = front;
  }
  c->kghhdszf = kghword(KGHCL_FREE, size, keep);
  // The chunk behind must point back at the merged header, or freeing it later would look for its
  // neighbour at an absorbed one.
  if (!kghislast(c)) kghnext(c)->kghhdprv = c;
  // No predecessor and last means the chunk fills its extent; kghgex tests this flag before it
  // calls kghfrempty.
  if (c->kghhdprv == nullptr && kghislast(c)) h->kghdsflg |= KGHDS_FREEEXT;
  kghfile(h, c);
  return c;
}

kghhd* kghdivide(kghhd* c, size_t at) {
  kghhd* n = reinterpret_cast<kghhd*>(kghat(c, at));
  // Size and flags come from the old word of c, so this must run before c is rewritten below. Only
  // the upper part can still be last.
  n->kghhdszf = kghword(KGHCL_FREE, kghsize(c) - at, c->kghhdszf);
  n->kghhdprv = c;
  if (!kghislast(n)) kghnext(n)->kghhdprv = n;
  c->kghhdszf = kghword(KGHCL_FREE, at, c->kghhdszf & KGHHD_RESERVED);
  return n;
}

// The chunk must already be off its list: the lower rest is filed again here, while the upper end
// is returned unfiled. A rest of KGH_MINCHUNK or less is not cut off, so the result can exceed the
// size asked for.
kghhd* kghsplit(kghds* h, kghhd* c, size_t size) {
  const size_t have = kghsize(c);
  if (have <= size + KGH_MINCHUNK) return c;
  kghhd* hi = kghdivide(c, have - size);
  kghfile(h, c);
  return hi;
}

void kghcuttail(kgsmp* ctx, kghds* h, kghhd* c, size_t at) {
  const int cls = kghclass(c);
  kghhd* t = kghdivide(c, at);
  // kghdivide left c marked free. Its class must be back before the merge, or kghfrmrg would
  // absorb c as a free front neighbour.
  c->kghhdszf = kghword(cls, at, c->kghhdszf);
  kghfrmrg(ctx, h, t);
}

kghhd* kghpmcut(kgsmp* ctx, kghds* h, size_t need) {
  kghhd* pm = h->kghdsprm;
  if (pm == nullptr) return nullptr;
  const size_t used = static_cast<size_t>(reinterpret_cast<kghpm*>(pm)->kghpmalo);
  const size_t tail = kghsize(pm) - used;
  if (tail < need || tail < KGH_MINCHUNK) return nullptr;
  size_t cut = tail;
  // A small request leaves half the tail to permanent memory: of a 4096-byte tail, a need of 100
  // cuts 2048, a need of 600 cuts everything.
  if (need < tail / 8) {
    cut = kghround(tail / 2);
    if (cut < KGH_MINCHUNK) cut = KGH_MINCHUNK;
  }
  kghcuttail(ctx, h, pm, kghsize(pm) - cut);
  // The cut part may have merged with a free chunk behind it.
  kghhd* f = kghnext(pm);
  return kghsize(f) >= need ? f : nullptr;
}

void kghlget(kgsmp* ctx, kghds* h, uintptr_t* loc) {
  if (!kghshared(h)) return;
  // Calls nest: only the outermost one takes the latch, and kghlfre gives it back when the count
  // returns to zero.
  if (ctx->kghpga.kghpghla++ == 0) {
    const kgsflgtfn get = kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt;
    void* latch = ctx->kgsmsp != nullptr ? ctx->kgsmsp->kghlat : nullptr;
    if (get != nullptr) get(ctx, latch, 1, nullptr, loc);
  }
}

void kghlfre(kgsmp* ctx, kghds* h) {
  if (!kghshared(h) || ctx->kghpga.kghpghla == 0) return;
  if (--ctx->kghpga.kghpghla == 0) {
    const kgsflfrfn fre = kgsfslot(ctx, KGSF_LATFRE)->kgsfvlfr;
    void* latch = ctx->kgsmsp != nullptr ? ctx->kgsmsp->kghlat : nullptr;
    if (fre != nullptr) fre(ctx, latch);
  }
}

void kghnotify(kgsmp* ctx, kghds* h, void* area, int allocated, size_t size, uint32_t cls,
               const char* comment) {
  if (h->kghdsstt == KGSMV_NONE) return;
  const kgsmve* e = kgsmvent(ctx, h->kghdsstt);
  if (e != nullptr && e->kgsmvstt != nullptr) e->kgsmvstt(ctx, h, area, allocated, size, cls, comment);
}

size_t kghguardx(kgsmp* ctx, const kghds* h) {
  const uint32_t lvl = kghlevel(ctx);
  const bool guard = (lvl & KGHCHK_GUARD) != 0 || ((lvl & KGHCHK_GUARDPGA) != 0 && kghispga(ctx, h));
  return guard ? 2 * static_cast<size_t>(ctx->kghpga.kghpgpsz) + KGH_GUARD_SLACK : 0;
}

void kghfillnew(kgsmp* ctx, void* area, size_t len, bool clear) {
  if (clear) {
    memset(area, 0, len);
  } else if ((kghlevel(ctx) & KGHCHK_LEVEL) > 1) {
    memset(area, KGH_FILL, len);
  }
}

void kghbigchk(kgsmp* ctx, kghds* h, size_t size, size_t hdr) {
  // Taking hdr off the limit, not adding it to size, keeps a huge size from wrapping around and
  // passing.
  if (size <= KGH_MAXCHUNKG - hdr) return;
  kgherror(ctx, h, kghlevel(ctx) != 0 ? KGHE_TOOBIG : KGHE_BIGEXTENT, nullptr);
}
