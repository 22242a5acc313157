// Marks: a point in a heap's permanent memory back to which everything
// allocated later as permanent memory or tied to the mark is released in
// one step.
#include <string.h>

#include "kernel/heap/heap_internal.h"

namespace {

// Gives a chunk that is on no list back to the free lists.
void release_chunk(kgsmp* ctx, kghds* h, kghhd* c) {
  c->kghhdszf = kghword(KGHCL_FREE, kghsize(c), c->kghhdszf);
  kghfrmrg(ctx, h, c);
}

}  // namespace

extern "C" kghmk* kghmrk(kgsmp* ctx, kghds* h, void* data) {
  constexpr size_t need = sizeof(kghmk);
  auto* pm = reinterpret_cast<kghpm*>(h->kghdsprm);
  void* p;
  if (pm != nullptr && kghsize(&pm->kghpmhdr) - static_cast<size_t>(pm->kghpmalo) >= need) {
    p = kghat(pm, static_cast<size_t>(pm->kghpmalo));
    pm->kghpmalo += static_cast<int32_t>(need);
  } else {
    size_t usable = 0;
    p = kghpmnew(ctx, h, need, need, data, &usable);
    if (p == nullptr) kghnospc(ctx, h, need, "heap mark");
  }
  auto* m = static_cast<kghmk*>(p);
  m->kghmkhdr.kghhdszf = KGHMK_MAGIC;
  m->kghmkhdr.kghhdprv = h->kghdsmrk;
  m->kghmkprm = h->kghdsprm;
  kghlkinit(&m->kghmklnk);
  h->kghdsmrk = &m->kghmkhdr;
  return m;
}

extern "C" void kghmkf(kgsmp* ctx, kghds* h, kghmk* mark, void* area) {
  kghhd* c = kghhdof(area, sizeof(kghfm));
  if (!kghvalid(c->kghhdszf)) kgherror(ctx, h, KGHE_MKFHDR, area);
  if (kghlevel(ctx) != 0) {
    if (kghclass(c) != KGHCL_MARK) kgherror(ctx, h, KGHE_MKFCLASS, area);
    kghlvlchk(ctx, h, c);
  }
  kghlk* l = &reinterpret_cast<kghfm*>(c)->kghfmlnk;
  // A chunk is tied to one mark at a time.
  if (l->kghlknxt != nullptr) kghlkrem(l);
  kghlkhead(&mark->kghmklnk, l);
}

extern "C" void kghrsp(kgsmp* ctx, kghds* h, kghmk* mark) {
  const uint32_t lvl = kghlevel(ctx);
  if (lvl != 0) {
    if (kghshared(h)) kgherror(ctx, h, KGHE_RSPSHARED, h);
    if (mark->kghmkhdr.kghhdszf != KGHMK_MAGIC) kgherror(ctx, h, KGHE_MARKMAGIC, mark);
    kghlvlchk(ctx, h, nullptr);
  }
  if (h->kghdsmrk == nullptr) kgherror(ctx, h, KGHE_NOMARK, mark);
  for (;;) {
    auto* m = reinterpret_cast<kghmk*>(h->kghdsmrk);
    if (m == nullptr) kgherror(ctx, h, KGHE_NOMARK, mark);
    // Permanent chunks taken after the mark.
    while (h->kghdsprm != m->kghmkprm) {
      kghhd* c = h->kghdsprm;
      if (c == nullptr) kgherror(ctx, h, KGHE_PERMNULL, m);
      h->kghdsprm = reinterpret_cast<kghpm*>(c)->kghpmprv;
      release_chunk(ctx, h, c);
    }
    // Chunks tied to the mark.
    while (m->kghmklnk.kghlknxt != &m->kghmklnk) {
      kghlk* l = m->kghmklnk.kghlknxt;
      kghlkrem(l);
      kghhd* c = reinterpret_cast<kghhd*>(reinterpret_cast<char*>(l) - offsetof(kghfm, kghfmlnk));
      release_chunk(ctx, h, c);
    }
    h->kghdsmrk = m->kghmkhdr.kghhdprv;
    if (m == mark) break;
  }
  // The saved permanent chunk goes back to where the mark was set; the
  // mark's own bytes are released with it.
  auto* pm = reinterpret_cast<kghpm*>(mark->kghmkprm);
  const size_t at = static_cast<size_t>(reinterpret_cast<char*>(mark) - reinterpret_cast<char*>(pm));
  const size_t used = static_cast<size_t>(pm->kghpmalo);
  if ((lvl & KGHCHK_LEVEL) > 1 && used > at) memset(kghat(pm, at), KGH_FILL, used - at);
  pm->kghpmalo = static_cast<int32_t>(at);
}
