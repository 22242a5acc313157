// Extents: the free-chunk search that grows a heap, new extents from the
// parent heap or the memory service vector, running out of space, and
// freeing all of a heap's extents.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "kernel/heap/heap_internal.h"

namespace {

// Class of the chunk that holds an extent in a parent heap: the first
// extent is recreatable (so that the whole heap can be unpinned), later
// ones freeable.
uint32_t extent_class(const kghds* h, bool first) {
  uint32_t cls = first ? KGH_RECR : KGH_FREEABLE;
  if ((h->kghdsflg & KGHDS_PAGEEXT) != 0) cls |= KGH_PAGEALIGN;
  return cls;
}

}  // namespace

// Frees the extent memory in *cell through the heap's source.
void kghxfree(kgsmp* ctx, kghds* h, void** cell, bool first) {
  if (*cell == nullptr) return;
  const uint32_t cls = extent_class(h, first);
  if (h->kghdsalt == KGSMV_NONE) {
    kghfre(ctx, h->kghdsprt, cell, (cls & KGH_CLASSBITS) | KGH_EXTTAG, h->kghdscom);
    return;
  }
  const kgsmve* e = kgsmvent(ctx, static_cast<int32_t>(h->kghdsalt + KGSMV_UNIT));
  if (e != nullptr && e->kgsmvxfr != nullptr) {
    e->kgsmvxfr(ctx, h->kghdsprt, cell, cls, h->kghdscom);
  }
  *cell = nullptr;
}

void kghxnote(kgsmp* ctx, kghds* h, void* ext, size_t size, int added) {
  if (h->kghdsest == KGSMV_NONE) return;
  const kgsmve* e = kgsmvent(ctx, h->kghdsest);
  if (e != nullptr && e->kgsmvest != nullptr) e->kgsmvest(ctx, h, ext, size, added);
}

void kghobjname(const kgsmp* ctx, char* out, size_t size, const char* none) {
  const char* name = ctx->kghpga.kghpghon;
  const size_t len = name != nullptr && ctx->kghpga.kghpghol > 0
                         ? strnlen(name, static_cast<size_t>(ctx->kghpga.kghpghol))
                         : 0;
  if (len == 0) {
    snprintf(out, size, "%s", none);
  } else if (len > 31) {
    snprintf(out, size, "%.28s...", name);
  } else {
    snprintf(out, size, "%.*s", static_cast<int>(len), name);
  }
}

kghhd* kghxadd(kgsmp* ctx, kghds* h, void* mem, size_t got) {
  const size_t csize = kghtrunc(got - KGH_EXT_HDR);
  auto* ext = static_cast<kghex*>(mem);
  kghxnote(ctx, h, ext, got, 1);
  ext->kghexdsc = h;
  ext->kghexnxt = h->kghdsfst;
  kghhd* c = kghfirst(ext);
  c->kghhdszf = kghword(KGHCL_FREE, csize, KGHHD_LAST);
  c->kghhdprv = nullptr;
  kghfile(h, c);
  h->kghdsfst = ext;
  return c;
}

kghhd* kghgex(kgsmp* ctx, kghds* h, size_t minsz, size_t size, void* data) {
  if ((h->kghdsflg & KGHDS_INIT) == 0) kgherror(ctx, h, KGHE_NOTINIT, h);
  const bool first = h->kghdsfst == nullptr;
  const size_t esz = static_cast<size_t>(h->kghdsesz);
  size_t want = size + KGH_EXT_HDR;
  size_t least = minsz + KGH_EXT_HDR;
  if (first) {
    want = std::max(esz - KGH_EXT_FIRSTLESS, want);
    least = std::max(least, KGH_EXT_MINFIRST);
  } else {
    want = std::max(esz, want);
    least = std::max(least, KGH_EXT_MINLATER);
  }
  want = kghround(std::max(want, least));
  least = kghround(least);
  if (least - KGH_EXT_HDR > KGH_MAXCHUNKG) kgherror(ctx, h, KGHE_BIGEXTENT, nullptr);
  want = std::min(want, KGH_MAXCHUNKG + KGH_EXT_HDR);

  // Completely free extents go back before a small heap asks for more.
  if (!kghshared(h) && esz < least && (h->kghdsflg & KGHDS_FREEEXT) != 0) kghfrempty(ctx, h);

  // The operation that asked for the extent goes on afterwards.
  const uint8_t opc = h->kghdsopc;
  h->kghdsopc = KGHOP_EXTENT;
  h->kghdsnex = nullptr;
  h->kghdsxsz = 0;
  const uint32_t cls = extent_class(h, first);
  if (h->kghdsalt == KGSMV_NONE) {
    if (h->kghdsprt != nullptr) {
      kghalo(ctx, h->kghdsprt, want, least, &h->kghdsxsz, &h->kghdsnex,
             cls | KGH_EXTTAG | KGH_NOERROR, data, h->kghdscom);
      // A later extent's chunk names the parent heap instead of a comment.
      if (h->kghdsnex != nullptr && !first) {
        reinterpret_cast<kghfc*>(kghhdof(h->kghdsnex, sizeof(kghfc)))->kghfcds = h->kghdsprt;
      }
    }
  } else {
    const kgsmve* e = kgsmvent(ctx, h->kghdsalt);
    if (e != nullptr && e->kgsmvxal != nullptr) {
      e->kgsmvxal(ctx, h->kghdsprt, want, least, &h->kghdsxsz, &h->kghdsnex, cls, data,
                  h->kghdscom);
    }
  }

  // Memory that cannot carry an extent goes back; the heap stays as it was.
  const size_t got = h->kghdsxsz > 0 ? static_cast<size_t>(h->kghdsxsz) : 0;
  const bool aligned = reinterpret_cast<uintptr_t>(h->kghdsnex) % KGH_GRAIN == 0;
  if (h->kghdsnex == nullptr || !aligned || got < KGH_EXT_HDR + KGH_MINCHUNK) {
    // The size the source reported stays: it tells which memory ran out.
    kghxfree(ctx, h, &h->kghdsnex, first);
    h->kghdsopc = opc;
    return nullptr;
  }
  const size_t csize = kghtrunc(got - KGH_EXT_HDR);
  if (csize > KGH_MAXCHUNKG) {
    kghxfree(ctx, h, &h->kghdsnex, first);
    kgherror(ctx, h, KGHE_BIGEXTENT, nullptr);
  }

  kghhd* c = kghxadd(ctx, h, h->kghdsnex, got);
  h->kghdsnex = nullptr;
  h->kghdsopc = opc;
  // A heap that its flush callback trims goes on its parent's LRU at once,
  // so that pressure on the parent can take back its free space.
  if (first && h->kghdshet == KGSMV_FLUSH && h->kghdsalt == KGSMV_NONE) {
    kghuph(ctx, h, h->kghdsown, nullptr);
  }
  return c;
}

kghhd* kghfnd(kgsmp* ctx, kghds* h, size_t size, size_t minsz, void* data) {
  if (h->kghdsfst == nullptr) return kghgex(ctx, h, minsz, size, data);
  const int b = kghbkt(h, size);
  kghhd* c = kghscan(h, b, b, minsz);
  if (c == nullptr) {
    int from;
    if (minsz == size) {
      from = b + 1 < h->kghdsfrn ? b + 1 : b;
    } else {
      from = kghbkt(h, minsz);
    }
    c = kghscan(h, from, h->kghdsfrn - 1, minsz);
  }
  if (c == nullptr) c = kghpmcut(ctx, h, minsz);
  if (c == nullptr) c = kghgex(ctx, h, minsz, size, data);
  if (c == nullptr && h->kghdslru != nullptr) c = kghlufnd(ctx, h, minsz, data);
  return c;
}

void kghnospc(kgsmp* ctx, kghds* h, size_t size, const char* comment) {
  const char* outer = ctx->kghpga.kghpgcom != nullptr ? ctx->kghpga.kghpgcom : h->kghdscom;
  if (comment == nullptr) comment = "";
  if (strcmp(comment, outer) == 0) outer = h->kghdscom;
  // The report copies both texts; nothing may point at them afterwards.
  ctx->kghpga.kghpgcom = nullptr;
  h->kghdsopc = KGHOP_NONE;
  if (kghshared(h) && ctx->kghpga.kghpghla > 0) {
    ctx->kghpga.kghpghla = 1;
    kghlfre(ctx, h);
  }
  if ((kghlevel(ctx) & KGHCHK_HEAP) != 0) kghhchk(ctx, h);
  const size_t clen = strlen(comment), olen = strlen(outer);
  if (kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt != nullptr && h->kghdsxsz != 0) {
    int32_t num = static_cast<int32_t>(kgsfslot(ctx, KGSF_NOSGA)->kgsfvnum);
    if (num == 0) num = KGH_E_NOSGA;
    bool shared_pool = false;
    for (const kghds* p = h; p != nullptr; p = p->kghdsalt == KGSMV_NONE ? p->kghdsprt : nullptr) {
      if (ctx->kgsmsp != nullptr && p == ctx->kgsmsp->kgsmsg) shared_pool = true;
    }
    const char* pool = shared_pool ? "shared pool" : "large pool";
    char object[32];
    kghobjname(ctx, object, sizeof object, "unknown object");
    kgesec5(ctx, ctx->kgefac, num, KGENUM(size), KGETXT(pool, strlen(pool)),
            KGETXT(object, strlen(object)), KGETXT(comment, clen), KGETXT(outer, olen));
  }
  int32_t num = static_cast<int32_t>(kgsfslot(ctx, KGSF_NOPGA)->kgsfvnum);
  if (num == 0) num = KGH_E_NOPGA;
  kgesec3(ctx, ctx->kgefac, num, KGENUM(size), KGETXT(comment, clen), KGETXT(outer, olen));
}

extern "C" void kghfrh(kgsmp* ctx, kghds* h) {
  if ((h->kghdsflg & KGHDS_INIT) == 0) return;
  kghlget(ctx, h, ctx->kgsmsp != nullptr ? &ctx->kgsmsp->kghla04 : nullptr);
  // An extent caught between its allocation and its adding goes first.
  if (h->kghdsnex != nullptr && h->kghdsnex != h->kghdsfst &&
      (h->kghdsopc == KGHOP_EXTENT || h->kghdsopc == KGHOP_FREEHEAP)) {
    kghxfree(ctx, h, &h->kghdsnex, h->kghdsfst == nullptr);
  }
  h->kghdsnex = nullptr;
  if (h->kghdsfst != nullptr) {
    const kgsfhokfn ok = kgsfslot(ctx, KGSF_HCHKOK)->kgsfvhok;
    if (kghlevel(ctx) != 0 && (ok == nullptr || ok(ctx, h) == 0)) kghichk(ctx, h, 0);
    h->kghdsopc = KGHOP_FREEHEAP;
    kghforget(h);
    while (h->kghdsfst != nullptr) {
      kghex* ext = h->kghdsfst;
      h->kghdsfst = ext->kghexnxt;
      kghxnote(ctx, h, ext, 0, 0);
      void* cell = ext;
      kghxfree(ctx, h, &cell, ext->kghexnxt == nullptr);
    }
  }
  h->kghdsflg &= static_cast<uint8_t>(~(KGHDS_FREEEXT | KGHDS_GUARDS));
  h->kghdsxsz = 0;
  h->kghdsopc = KGHOP_NONE;
  kghlfre(ctx, h);
}
