// Reserved space, kept for large requests of a heap with an LRU record, and
// page protection of chunks and extents.
#include "kernel/heap/heap_internal.h"

namespace {

// Bytes the two stoppers add to a piece, less the freeable header they overlay.
constexpr size_t kStopperCost = 2 * sizeof(kghstp) - sizeof(kghfc);

// The stopper is written as a freeable chunk of its own, so ordinary chunk walks can step over it.
// keep carries over header flags such as KGHHD_LAST. An opening stopper links to the opening one
// made before it, a closing stopper to its own opening one, which is how kghrsc finds the end of a
// region.
void make_stopper(kghstp* s, kghhd* prv, uint32_t keep, kghstp* link) {
  s->kghstphdr.kghhdszf = kghword(KGHCL_FREEABLE, sizeof(kghstp), keep | KGHHD_RESERVED);
  s->kghstphdr.kghhdprv = prv;
  s->kghstpcom = "reserved stopper";
  s->kghstplnk = link;
  s->kghstpmag = KGHSTP_MAGIC;
}

}  // namespace

extern "C" void kghrsv(kgsmp* ctx, kghds* h, size_t amount, size_t threshold) {
  kghlu* lu = h->kghdslru;
  if (lu == nullptr || amount == 0) return;
  if (kghshared(h)) kgherror(ctx, h, KGHE_RSVSHARED, h);
  kghlkinit(&lu->kghlursv.kghbkfre);
  while (amount > 0) {
    size_t piece = amount <= KGH_RSV_RAISE ? KGH_RSV_PIECE : amount;
    piece = kghround(piece);
    void* p = nullptr;
    int32_t got = 0;
    kghalo(ctx, h, piece + kStopperCost, KGH_MINISSIZE, &got, &p, KGH_FREEABLE, nullptr,
           "reserved stopper");
    kghhd* c = kghhdof(p, sizeof(kghfc));
    // Size, last flag and back pointer must be read before make_stopper overwrites this header.
    // The size is taken from here because the chunk may differ from the amount asked for.
    const size_t csize = kghsize(c);
    const uint32_t last = c->kghhdszf & KGHHD_LAST;
    kghhd* before = c->kghhdprv;

    // Opening stopper, reserved free chunk, closing stopper.
    auto* open = reinterpret_cast<kghstp*>(c);
    make_stopper(open, before, 0, lu->kghlustphd);
    lu->kghlustphd = open;
    kghhd* r = reinterpret_cast<kghhd*>(kghat(c, sizeof(kghstp)));
    const size_t rsize = csize - 2 * sizeof(kghstp);
    r->kghhdszf = kghword(KGHCL_FREE, rsize, KGHHD_RESERVED);
    r->kghhdprv = &open->kghstphdr;
    auto* close = reinterpret_cast<kghstp*>(kghat(c, csize - sizeof(kghstp)));
    make_stopper(close, r, last, open);
    // The following chunk's back pointer still names the start of the old chunk, but its neighbour
    // is now the closing stopper. The last chunk of an extent has no follower to correct.
    if (last == 0) kghnext(&close->kghstphdr)->kghhdprv = &close->kghstphdr;
    kghfile(h, r);
    kghnotify(ctx, h, r, 1, rsize, KGH_FREEABLE, "reserved stopper");
    // Clamped because amount is unsigned: with 100 left and an rsize of 4000, 100 is subtracted
    // and the loop ends instead of wrapping.
    amount -= amount < rsize ? amount : rsize;
  }
  lu->kghlumrsz = static_cast<uint32_t>(threshold);
}

extern "C" void kghprt(kgsmp* ctx, kghds* h, void* area, uint32_t cls, int32_t mode) {
  cls &= KGH_CLASSBITS;
  size_t hdr;
  switch (cls) {
    case KGH_FREEABLE:
      hdr = sizeof(kghfc);
      break;
    case KGH_RECR:
      hdr = sizeof(kghrc);
      break;
    case KGH_MARK:
      hdr = sizeof(kghfm);
      break;
    default:
      kgherror(ctx, h, KGHE_PRTCLASS, area);
      // kgherror returns when it is called during another report, and hdr would then be unset.
      return;
  }
  kghhd* c = kghhdof(area, hdr);
  char* start = static_cast<char*>(area);
  size_t len = kghsize(c) - hdr;
  // A chunk holding an extent keeps its extent header writable.
  if (cls == KGH_RECR && reinterpret_cast<kghrc*>(c)->kghrctyp == KGH_TYPE_EXTENT) {
    start += KGH_EXT_HDR;
    len -= KGH_EXT_HDR;
  }
  const size_t page = ctx->kghpga.kghpgpsz;
  if (page == 0 || reinterpret_cast<uintptr_t>(start) % page != 0) kgherror(ctx, h, KGHE_PRTPAGE, start);
  if (len % page != 0) kgherror(ctx, h, KGHE_PRTLEN, start);
  const kgsfprtfn prot = kgsfslot(ctx, KGSF_PROT)->kgsfvprt;
  if (prot != nullptr) prot(ctx, start, len, mode);
}

extern "C" void kghprh(kgsmp* ctx, kghds* h, int32_t mode, void*) {
  if ((h->kghdsflg & KGHDS_PAGEEXT) == 0) kgherror(ctx, h, KGHE_PRHPAGE, h);
  for (kghex* e = h->kghdsfst; e != nullptr; e = e->kghexnxt) {
    // Extents are chunks of the parent, hence its descriptor. The last in the list is the oldest
    // and sits in a recreatable chunk, the others in freeable ones.
    kghprt(ctx, h->kghdsprt, e, e->kghexnxt == nullptr ? KGH_RECR : KGH_FREEABLE, mode);
  }
}
