// Growing a freeable chunk (with or without a mark): in place into free
// neighbours when they offer the room, else into a new chunk.
#include <string.h>

#include "kernel/heap/heap_internal.h"

namespace {

// Puts a mark-list link where another one was (both lists keep their order).
void relink(kghlk* to, kghlk* prv, kghlk* nxt) {
  to->kghlkprv = prv;
  to->kghlknxt = nxt;
  if (prv != nullptr) {
    prv->kghlknxt = to;
    nxt->kghlkprv = to;
  }
}

// Takes a free neighbour off the lists and out of reach of other searches.
void hold(kghhd* c) {
  if (c == nullptr) return;
  kghunfile(c);
  c->kghhdszf = kghword(KGHCL_FREEABLE, kghsize(c), c->kghhdszf);
}

void release(kghds* h, kghhd* c) {
  if (c == nullptr) return;
  c->kghhdszf = kghword(KGHCL_FREE, kghsize(c), c->kghhdszf);
  kghfile(h, c);
}

}  // namespace

extern "C" void* kghgrw(kgsmp* ctx, kghds* h, void* area, uint32_t cls, size_t newsize, void* data,
                        const char* comment) {
  cls &= KGH_CLASSBITS;
  if (cls != KGH_FREEABLE && cls != KGH_MARK) kgherror(ctx, h, KGHE_GRWCLASS, area);
  if (kghshared(h)) kgherror(ctx, h, KGHE_GRWSHARED, h);
  const size_t hdr = kghacsiz[cls >> 12];
  kghhd* c = kghhdof(area, hdr);
  if (!kghvalid(c->kghhdszf) || kghisfree(c)) kgherror(ctx, h, KGHE_BADHDR, area);
  kghlvlchk(ctx, h, c);
  kghbigchk(ctx, h, newsize, hdr);
  const size_t need = kghround(newsize) + hdr;
  const size_t cur = kghsize(c);
  if (need <= cur) return area;
  const size_t missing = need - cur;

  // Free space may appear in front when a permanent chunk gives back its tail.
  if (c->kghhdprv != nullptr && c->kghhdprv == h->kghdsprm) kghpmcut(ctx, h, missing);
  kghhd* f = c->kghhdprv != nullptr && kghisfree(c->kghhdprv) ? c->kghhdprv : nullptr;
  if (f != nullptr && f->kghhdprv != nullptr && f->kghhdprv == h->kghdsprm && kghsize(f) < missing) {
    kghpmcut(ctx, h, missing - kghsize(f));
    f = c->kghhdprv;
  }
  kghhd* n = !kghislast(c) && kghisfree(kghnext(c)) ? kghnext(c) : nullptr;
  if (f != nullptr && ((f->kghhdszf ^ c->kghhdszf) & KGHHD_RESERVED) != 0) {
    kgherror(ctx, h, KGHE_RSVMERGE, f);
  }
  if (n != nullptr && ((n->kghhdszf ^ c->kghhdszf) & KGHHD_RESERVED) != 0) {
    kgherror(ctx, h, KGHE_RSVMERGE, n);
  }
  kghhd* start = f != nullptr ? f : c;
  const size_t region = cur + (f != nullptr ? kghsize(f) : 0) + (n != nullptr ? kghsize(n) : 0);
  const size_t olduser = cur - hdr;
  kghlk* mark = cls == KGH_MARK ? &reinterpret_cast<kghfm*>(c)->kghfmlnk : nullptr;

  if (region >= need) {
    kghlk* mprv = nullptr;
    kghlk* mnxt = nullptr;
    if (mark != nullptr && mark->kghlknxt != nullptr) {
      mprv = mark->kghlkprv;
      mnxt = mark->kghlknxt;
      kghlkrem(mark);
    }
    if (f != nullptr) kghunfile(f);
    if (n != nullptr) kghunfile(n);
    const uint32_t keep = (c->kghhdszf & KGHHD_RESERVED) |
                          ((n != nullptr ? n : c)->kghhdszf & KGHHD_LAST);
    kghhd* before = start->kghhdprv;
    char* end = kghat(start, region);
    // Too little would be left for a free chunk: take the whole region;
    // else the data goes to the high end and the front stays free.
    kghhd* nc = region - need < KGH_MINCHUNK ? start : reinterpret_cast<kghhd*>(end - need);
    if (n != nullptr) n->kghhdszf = 0;
    if (c != nc) c->kghhdszf = 0;
    memmove(kghat(nc, hdr), area, olduser);
    if (nc != start) {
      start->kghhdszf = kghword(KGHCL_FREE, static_cast<size_t>(reinterpret_cast<char*>(nc) -
                                                                reinterpret_cast<char*>(start)),
                                keep & KGHHD_RESERVED);
      start->kghhdprv = before;
      kghfile(h, start);
      nc->kghhdprv = start;
    } else {
      nc->kghhdprv = before;
    }
    nc->kghhdszf = kghword(cls == KGH_MARK ? KGHCL_MARK : KGHCL_FREEABLE,
                           static_cast<size_t>(end - reinterpret_cast<char*>(nc)), keep);
    if (!kghislast(nc)) kghnext(nc)->kghhdprv = nc;
    if (cls == KGH_MARK) {
      relink(&reinterpret_cast<kghfm*>(nc)->kghfmlnk, mprv, mnxt);
    } else {
      auto* fc = reinterpret_cast<kghfc*>(nc);
      memset(kghat(fc, sizeof(kghhd)), 0, sizeof(kghfc) - sizeof(kghhd));
      fc->kghfccom = comment;
    }
    return kghat(nc, hdr);
  }

  // Into a new chunk; the neighbours must not be handed out meanwhile.
  hold(f);
  hold(n);
  const char* outer = ctx->kghpga.kghpgcom;
  ctx->kghpga.kghpgcom = comment;
  void* p = nullptr;
  int32_t got = 0;
  kghalo(ctx, h, newsize, KGH_MINISSIZE, &got, &p, cls | KGH_NOERROR, data, comment);
  ctx->kghpga.kghpgcom = outer;
  release(h, f);
  release(h, n);
  if (p == nullptr) kghnospc(ctx, h, need, comment);
  memcpy(p, area, olduser);
  if (mark != nullptr && mark->kghlknxt != nullptr) {
    relink(&reinterpret_cast<kghfm*>(kghhdof(p, hdr))->kghfmlnk, mark->kghlkprv, mark->kghlknxt);
    mark->kghlkprv = mark->kghlknxt = nullptr;
  }
  kghfrmrg(ctx, h, c);
  kghnotify(ctx, h, p, 0, region, cls, comment);
  return p;
}
