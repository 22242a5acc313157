// Giving memory back in bulk: resetting a heap to empty extents, returning
// the free tail of extents and completely free extents to the parent, and
// applying such an operation to every sub-heap below a heap.
#include "kernel/heap/heap_internal.h"

namespace {

// The chunk in the parent that holds a sub-heap's extent; its header must
// be valid.
kghhd* parent_chunk(kgsmp* ctx, kghds* h, kghex* e) {
  kghhd* pc = kghxchunk(e);
  if (!kghvalid(pc->kghhdszf)) kgherror(ctx, h, KGHE_BADHDR, pc);
  return pc;
}

// Bytes of chunks an extent holds (the walk of its chunks).
size_t extent_bytes(kgsmp* ctx, kghds* h, kghex* e) {
  size_t total = 0;
  for (kghhd* c = kghfirst(e);; c = kghnext(c)) {
    if (!kghvalid(c->kghhdszf) || kghsize(c) < KGH_MINCHUNK) kgherror(ctx, h, KGHE_FRULAST, c);
    total += kghsize(c);
    if (kghislast(c)) return total;
  }
}

// Unlinks an extent from the heap's list.
void unlink_extent(kghds* h, kghex* e) {
  for (kghex** p = &h->kghdsfst; *p != nullptr; p = &(*p)->kghexnxt) {
    if (*p == e) {
      *p = e->kghexnxt;
      return;
    }
  }
}

size_t round_up(size_t v, size_t unit) { return (v + unit - 1) / unit * unit; }

}  // namespace

extern "C" void kghrst(kgsmp* ctx, kghds* h, int keeponlyoldest) {
  if (h->kghdsfst == nullptr) return;
  kghlvlchk(ctx, h, nullptr);
  h->kghdsopc = KGHOP_FREEHEAP;
  kghforget(h);

  // Extents that go are freed first, so that the kept ones are filed once.
  if (keeponlyoldest != 0) {
    kghex* e = h->kghdsfst;
    while (e != nullptr && e->kghexnxt != nullptr) {
      kghex* next = e->kghexnxt;
      if (h->kghdsalt == KGSMV_NONE) parent_chunk(ctx, h, e);
      unlink_extent(h, e);
      kghxnote(ctx, h, e, 0, 0);
      void* cell = e;
      kghxfree(ctx, h, &cell, false);
      e = next;
    }
  }
  const kgsfprtfn prot = kgsfslot(ctx, KGSF_PROT)->kgsfvprt;
  for (kghex* e = h->kghdsfst; e != nullptr; e = e->kghexnxt) {
    const size_t total = extent_bytes(ctx, h, e);
    kghhd* c = kghfirst(e);
    if ((h->kghdsflg & KGHDS_GUARDS) != 0 && prot != nullptr) {
      prot(ctx, c, total, KGSF_PROT_RW);
    }
    c->kghhdszf = kghword(KGHCL_FREE, total, KGHHD_LAST);
    c->kghhdprv = nullptr;
    kghfile(h, c);
    h->kghdsflg |= KGHDS_FREEEXT;
    // The heap as a whole is pinned again in its parent.
    if (e->kghexnxt == nullptr && h->kghdsalt == KGSMV_NONE && h->kghdsprt != nullptr) {
      kghhd* pc = parent_chunk(ctx, h, e);
      if (kghclass(pc) == KGHCL_RECR) reinterpret_cast<kghrc*>(pc)->kghrcflg = KGHRC_PINNED;
    }
  }
  h->kghdsflg &= static_cast<uint8_t>(~KGHDS_GUARDS);
  h->kghdsopc = KGHOP_NONE;
}

extern "C" void kghfru(kgsmp* ctx, kghds* h) {
  if (h->kghdsalt != KGSMV_NONE || h->kghdsprt == nullptr) kgherror(ctx, h, KGHE_FRUNOTSUB, h);
  if (kghshared(h) && h->kghdsopc != KGHOP_NONE) kgherror(ctx, h, KGHE_FRUPENDING, h);
  kghlvlchk(ctx, h, nullptr);
  const bool paged = (h->kghdsflg & KGHDS_PAGEEXT) != 0;
  const size_t page = ctx->kghpga.kghpgpsz;
  size_t threshold = paged ? page + KGH_MINCHUNK : 236;
  if (h->kghdshet == KGSMV_FLUSH && threshold < KGH_STP_FLAG) threshold = KGH_STP_FLAG;
  h->kghdsopc = KGHOP_RELEASE;

  // The permanent chunk's unused tail first, when it ends its extent.
  const size_t tailmin = paged ? page + KGH_MINCHUNK : 236;
  kghhd* pm = h->kghdsprm;
  if (pm != nullptr && kghislast(pm) &&
      kghsize(pm) - static_cast<size_t>(reinterpret_cast<kghpm*>(pm)->kghpmalo) >= tailmin) {
    kghpmcut(ctx, h, tailmin);
  }

  int32_t index = 0;
  kghex* e = h->kghdsfst;
  while (e != nullptr) {
    kghex* next = e->kghexnxt;
    kghhd* last = kghfirst(e);
    for (;;) {
      if (!kghvalid(last->kghhdszf) || kghsize(last) < KGH_MINCHUNK) {
        kgherror(ctx, h, KGHE_FRULAST, last);
      }
      if (kghislast(last)) break;
      last = kghnext(last);
    }
    // The oldest extent holds the heap in its parent: kept while it holds
    // a single chunk.
    if (next == nullptr && last->kghhdprv == nullptr) break;
    const bool small = kghsize(last) < threshold && last->kghhdprv != nullptr;
    if (!kghisfree(last) || small) {
      e = next;
      index++;
      continue;
    }
    parent_chunk(ctx, h, e);
    kghunfile(last);
    kghhd* cut = last;
    if (paged && page != 0) {
      // Only whole pages go back; what lies in front stays free.
      const uintptr_t from = reinterpret_cast<uintptr_t>(last);
      uintptr_t at = round_up(from, page);
      if (at != from && at - from < KGH_MINCHUNK) at += page;
      if (at >= from + kghsize(last) || from + kghsize(last) - at <= KGH_MINCHUNK) {
        kghfile(h, last);
        e = next;
        index++;
        continue;
      }
      if (at != from) {
        cut = kghdivide(last, at - from);
        last->kghhdszf |= KGHHD_LAST;
        kghfile(h, last);
      }
    }
    const size_t released = kghsize(cut);
    if (cut->kghhdprv == nullptr) {
      // The extent was that one free chunk: it goes whole.
      h->kghdsxsz = index | 0x100000;
      unlink_extent(h, e);
      kghxnote(ctx, h, e, released, 0);
      void* cell = e;
      kghxfree(ctx, h, &cell, next == nullptr);
    } else {
      h->kghdsxsz = index;
      kghhd* front = cut->kghhdprv;
      front->kghhdszf |= KGHHD_LAST;
      cut->kghhdszf = 0;
      kghxnote(ctx, h, e, released, 0);
      void* end = cut;
      kghfen(ctx, h->kghdsprt, e, (next == nullptr ? KGH_RECR : KGH_FREEABLE), &end, h->kghdscom);
      index++;
    }
    e = next;
  }
  h->kghdsxsz = 0;
  h->kghdsopc = KGHOP_NONE;
}

extern "C" void kghfrempty(kgsmp* ctx, kghds* h) {
  if ((h->kghdsflg & KGHDS_FREEEXT) == 0) return;
  if (kghshared(h)) kgherror(ctx, h, KGHE_EMPTYSHARED, h);
  kghex* e = h->kghdsfst;
  // The oldest extent is never freed here.
  while (e != nullptr && e->kghexnxt != nullptr) {
    kghex* next = e->kghexnxt;
    kghhd* c = kghfirst(e);
    if (kghisfree(c) && kghislast(c)) {
      kghunfile(c);
      unlink_extent(h, e);
      kghxnote(ctx, h, e, 0, 0);
      void* cell = e;
      kghxfree(ctx, h, &cell, false);
    }
    e = next;
  }
  h->kghdsflg &= static_cast<uint8_t>(~KGHDS_FREEEXT);
}

extern "C" void kghrcdepth(kgsmp* ctx, kghds* h, kghapfn fn) {
  for (kghex* e = h->kghdsfst; e != nullptr; e = e->kghexnxt) {
    for (kghhd* c = kghfirst(e);; c = kghnext(c)) {
      if (!kghvalid(c->kghhdszf) || kghsize(c) < KGH_MINCHUNK) kgherror(ctx, h, KGHE_CHKHDR, c);
      if (kghclass(c) == KGHCL_RECR && reinterpret_cast<kghrc*>(c)->kghrctyp == KGH_TYPE_EXTENT) {
        // The chunk holding a sub-heap's oldest extent stays while fn runs,
        // so the walk goes on from it.
        kghds* sub = reinterpret_cast<kghex*>(kghat(c, sizeof(kghrc)))->kghexdsc;
        if (sub != nullptr) {
          kghrcdepth(ctx, sub, fn);
          fn(ctx, sub);
        }
      }
      if (kghislast(c)) break;
    }
  }
}

extern "C" void kghrcappl(kgsmp* ctx, kghds* h, kghapfn fn, int includetop) {
  kghrcdepth(ctx, h, fn);
  if (includetop != 0) fn(ctx, h);
}

extern "C" void kghrcfrmt(kgsmp* ctx, kghds* h, int recurse) {
  if (recurse != 0) kghrcdepth(ctx, h, kghfrempty);
  kghfrempty(ctx, h);
}
