// Allocation: freeable chunks (the fast path), permanent memory carved from
// permanent chunks, and the general allocation of every class with its
// minimum size, page-aligned and guard-page modes.
#include <string.h>

#include <algorithm>

#include "kernel/heap/heap_internal.h"

namespace {

// Requests are clamped here before any header or page is added, so that no
// sum can wrap; the size cap and the minimum test then decide.
constexpr size_t kClamp = 0x7fffffff;

// Plain division, so unit need not be a power of two, but it must not be zero. With a unit of
// 4096, 4097 becomes 8192 and 4096 stays.
size_t round_up_to(size_t v, size_t unit) { return (v + unit - 1) / unit * unit; }

// Writes the header of a newly allocated chunk of a class.
void set_header(kghhd* c, uint32_t cls, uint32_t flags, const char* comment) {
  // The size and the old word must be read first, because each case overwrites the word they come
  // from.
  const uint32_t keep = c->kghhdszf;
  const size_t size = kghsize(c);
  switch (cls) {
    case KGH_RECR: {
      auto* r = reinterpret_cast<kghrc*>(c);
      r->kghrchdr.kghhdszf = kghword(KGHCL_RECR, size, keep);
      // A null kghlknxt tells check_extent that the chunk is not on the LRU, so it is left out of
      // the LRU counts.
      r->kghrclru.kghlkprv = r->kghrclru.kghlknxt = nullptr;
      r->kghrclat = nullptr;
      r->kghrcabv = 0;
      r->kghrctyp = static_cast<uint16_t>(flags & KGH_TYPEBITS);
      r->kghrcflg = KGHRC_PINNED;
      // The future extent header of a chunk that will hold an extent.
      if (r->kghrctyp == KGH_TYPE_EXTENT) memset(r + 1, 0, sizeof(void*));
      break;
    }
    case KGH_MARK: {
      auto* m = reinterpret_cast<kghfm*>(c);
      m->kghfmhdr.kghhdszf = kghword(KGHCL_MARK, size, keep);
      m->kghfmlnk.kghlkprv = m->kghfmlnk.kghlknxt = nullptr;
      break;
    }
    default: {
      auto* f = reinterpret_cast<kghfc*>(c);
      memset(kghat(f, sizeof(kghhd)), 0, sizeof(kghfc) - sizeof(kghhd));
      f->kghfchdr.kghhdszf = kghword(KGHCL_FREEABLE, size, keep);
      f->kghfccom = comment;
      break;
    }
  }
}

// Cuts an unlinked free chunk so that the user area, behind `lead` bytes,
// starts on a page boundary (page-aligned mode), or so that a page-aligned
// guard page follows the user area (guard mode). The parts in front and
// behind go back to the free lists. Returns the chunk and its usable size.
kghhd* carve_paged(kgsmp* ctx, kghds* h, kghhd* c, size_t hdr, size_t lead, size_t user,
                   bool guard, size_t* usable) {
  // The caller must have unlinked c, and c must hold the extra two pages that kghalo adds to the
  // request, otherwise the subtraction for room would wrap.
  const size_t page = ctx->kghpga.kghpgpsz;
  const uintptr_t from = reinterpret_cast<uintptr_t>(c);
  const uintptr_t to = from + kghsize(c);
  uintptr_t at = from;
  uintptr_t end;
  if (guard) {
    // The user area as large as fits with its guard page.
    const size_t room = kghsize(c) - hdr - page;
    user = std::min(user, room);
    // The first page boundary behind the user area. With 4096-byte pages, from 0x10000, hdr 0x20
    // and user 0x100, g is 0x11000 and end 0x12000.
    uintptr_t g = round_up_to(at + hdr + user, page);
    // When rounding up leaves no full page before the chunk's end, the last whole page inside is
    // taken: to 0x13800 gives g 0x12000.
    if (g + page > to) g = (to - page) / page * page;
    end = g + page;
  } else {
    // The header and lead sit just in front of the boundary. From 0x10100 with hdr 0x20 and no
    // lead, the user area starts at 0x11000 and the chunk at 0x10fe0.
    at = round_up_to(from + hdr + lead, page) - hdr - lead;
    // A front piece below KGH_MINCHUNK could not stand as a chunk of its own, so the start moves
    // one page on. The second extra page requested by kghalo pays for this.
    if (at != from && at - from < KGH_MINCHUNK) at += page;
    end = round_up_to(at + hdr + lead + user, page);
    if (end > to) end = to;
  }
  if (to - end <= KGH_MINCHUNK) end = to;

  // The parts in front and behind stay free.
  if (at != from) {
    // The division comes before the filing, since kghfile must see the front piece at its reduced
    // size. The back part becomes the chunk being allocated.
    kghhd* n = kghdivide(c, at - from);
    kghfile(h, c);
    c = n;
  }
  if (end != to) kghfile(h, kghdivide(c, end - at));
  *usable = kghsize(c) - hdr;
  // The guard page belongs to the chunk but not to the usable size. kghalo fills exactly the
  // usable bytes afterwards, and by then the page may already be read-only.
  if (guard) {
    *usable -= page;
    const kgsfprtfn prot = kgsfslot(ctx, KGSF_PROT)->kgsfvprt;
    if (prot != nullptr) prot(ctx, reinterpret_cast<void*>(end - page), page, KGSF_PROT_RO);
    // From now on check_extent no longer compares the chunk sizes with the extent's space, for
    // this heap and for heaps directly below it.
    h->kghdsflg |= KGHDS_GUARDS;
  }
  return c;
}

}  // namespace

// Both callers hold the heap latch and have found the current chunk's tail too small. The result
// has at least minsz usable bytes and at most what alignment and size allow; null means no space,
// and raising is left to the caller.
void* kghpmnew(kgsmp* ctx, kghds* h, size_t size, size_t minsz, void* data, size_t* usable) {
  kghhd* cur = h->kghdsprm;
  if (cur != nullptr) {
    auto* pm = reinterpret_cast<kghpm*>(cur);
    const size_t used = static_cast<size_t>(pm->kghpmalo);
    // A free chunk behind the current one can extend it in place.
    if (!kghislast(cur) && kghisfree(kghnext(cur)) &&
        kghsize(cur) + kghsize(kghnext(cur)) - used >= minsz) {
      // The merged chunk takes over the flags in n's word, since n's end is now its end. The
      // header of n is wiped, and the chunk behind must point back to cur or the walk in
      // check_extent fails.
      kghhd* n = kghnext(cur);
      kghunfile(n);
      const size_t total = kghsize(cur) + kghsize(n);
      cur->kghhdszf = kghword(KGHCL_PERM, total, n->kghhdszf);
      n->kghhdszf = 0;
      if (!kghislast(cur)) kghnext(cur)->kghhdprv = cur;
      // With 4000 of 4096 bytes used and a free neighbour of 1024, 1120 bytes are left, so a
      // request for 2000 with a minimum of 500 gets 1120.
      const size_t take = std::min(size, total - used);
      pm->kghpmalo = static_cast<int32_t>(used + take);
      *usable = take;
      return kghat(cur, used);
    }
    // Otherwise its unused tail goes back to the free lists.
    if (kghsize(cur) - used > KGH_MINCHUNK) kghcuttail(ctx, h, cur, used);
  }
  // Asking for at least half of kghdsesz lets many small requests share one chunk. With 8192 and a
  // request for 200, 4096 bytes plus the header are wanted, but minsz plus the header will do.
  const size_t half = kghround(static_cast<size_t>(h->kghdsesz) / 2);
  kghhd* c = kghfnd(ctx, h, std::max(half, size) + sizeof(kghpm), minsz + sizeof(kghpm), data);
  if (c == nullptr) return nullptr;
  // Unlinking must come first, because the permanent header is then written over the free chunk's
  // fields.
  kghunfile(c);
  auto* pm = reinterpret_cast<kghpm*>(c);
  c->kghhdszf = kghword(KGHCL_PERM, kghsize(c), c->kghhdszf);
  pm->kghpmprv = h->kghdsprm;
  // kghpmalo counts from the start of the chunk, header included, so it is also the offset of the
  // next free byte. The minimum covers a chunk smaller than the full wish.
  pm->kghpmalo = static_cast<int32_t>(std::min(size + sizeof(kghpm), static_cast<size_t>(kghsize(c))));
  h->kghdsprm = c;
  *usable = static_cast<size_t>(pm->kghpmalo) - sizeof(kghpm);
  return kghat(c, sizeof(kghpm));
}

// Takes no latch itself. Space is sought in the free lists, then in kghpmcut, and only then by
// growing the heap through kghgex.
extern "C" void* kghalf(kgsmp* ctx, kghds* h, size_t size, int clear, void* data,
                        const char* comment) {
  const uint32_t lvl = kghlevel(ctx);
  kghbigchk(ctx, h, size, sizeof(kghfc));
  size_t b = kghround(size + sizeof(kghfc));
  if (b < KGH_MINCHUNK) b = KGH_MINCHUNK;
  if (lvl != 0) {
    // Guard pages need the carving that only kghalo does, so the whole request moves there, with
    // the full size as its minimum.
    if ((lvl & KGHCHK_GUARD) != 0 || ((lvl & KGHCHK_GUARDPGA) != 0 && kghispga(ctx, h))) {
      void* p = nullptr;
      int32_t got = 0;
      return kghalo(ctx, h, size, KGH_MINISSIZE, &got, &p,
                    KGH_FREEABLE | (clear != 0 ? KGH_CLEAR : 0), data, comment);
    }
    if ((lvl & KGHCHK_ZEROSIZE) != 0 && size == 0) kgherror(ctx, h, KGHE_ZEROSIZE, nullptr);
    // Shared heaps are refused only below level 4, since from level 4 on kghalp sends its
    // permanent requests here for whatever heap it was given.
    if (kghshared(h) && (lvl & KGHCHK_LEVEL) < 4) kgherror(ctx, h, KGHE_ALFSHARED, h);
    if ((lvl & KGHCHK_HEAP) != 0) kghhchk(ctx, h);
    if (ctx->kghpga.kghpghla != 0) kgherror(ctx, h, KGHE_LATCHED, h);
  }
  // With no buckets set up there is nothing to scan. Otherwise the search runs from the bucket for
  // b up to the last one.
  kghhd* c = h->kghdsfrn != 0 ? kghscan(h, kghbkt(h, b), h->kghdsfrn - 1, b) : nullptr;
  if (c == nullptr) c = kghpmcut(ctx, h, b);
  if (c == nullptr) c = kghgex(ctx, h, b, b, data);
  if (c == nullptr) kghnospc(ctx, h, b, comment);
  kghunfile(c);
  c = kghsplit(h, c, b);
  set_header(c, KGH_FREEABLE, 0, comment);
  void* p = kghat(c, sizeof(kghfc));
  kghfillnew(ctx, p, kghsize(c) - sizeof(kghfc), clear != 0);
  kghnotify(ctx, h, p, 1, kghsize(c), KGH_FREEABLE, comment);
  return p;
}

// While the current permanent chunk has room, allocation only advances kghpmalo and takes no
// latch. From check level 4 on, the request becomes a freeable chunk instead.
extern "C" void* kghalp(kgsmp* ctx, kghds* h, size_t size, int clear, void* data,
                        const char* comment) {
  if ((kghlevel(ctx) & KGHCHK_LEVEL) > 3) {
    h->kghdsflg |= KGHDS_PERMFREE;
    return kghalf(ctx, h, size, clear, data, comment);
  }
  if (size > KGH_MAXCHUNKG - sizeof(kghpm)) kgherror(ctx, h, KGHE_BIGEXTENT, nullptr);
  size = kghround(size);
  auto* pm = reinterpret_cast<kghpm*>(h->kghdsprm);
  void* p;
  // The subtraction is unsigned and relies on kghpmalo never exceeding the chunk size, a rule that
  // check_perm verifies.
  if (pm != nullptr && kghsize(&pm->kghpmhdr) - static_cast<size_t>(pm->kghpmalo) >= size) {
    p = kghat(pm, static_cast<size_t>(pm->kghpmalo));
    pm->kghpmalo += static_cast<int32_t>(size);
  } else {
    kghlget(ctx, h, ctx->kgsmsp != nullptr ? &ctx->kgsmsp->kghla02 : nullptr);
    kghlvlchk(ctx, h, nullptr);
    const char* outer = ctx->kghpga.kghpgcom;
    ctx->kghpga.kghpgcom = comment;
    size_t usable = 0;
    p = kghpmnew(ctx, h, size, size, data, &usable);
    if (p == nullptr) kghnospc(ctx, h, size, comment);
    ctx->kghpga.kghpgcom = outer;
    kghlfre(ctx, h);
  }
  kghfillnew(ctx, p, size, clear != 0);
  kghnotify(ctx, h, p, 1, size, KGH_PERM, comment);
  return p;
}

// The caller must pass *outptr as null. On success the area may be smaller than size but not below
// minsz; without space, KGH_NOERROR yields null and *outsz 0 instead of an error.
extern "C" void* kghalo(kgsmp* ctx, kghds* h, size_t size, size_t minsz, int32_t* outsz,
                        void** outptr, uint32_t flags, void* data, const char* comment) {
  if (*outptr != nullptr) kgherror(ctx, h, KGHE_OUTPTR, outptr);
  const uint32_t lvl = kghlevel(ctx);
  if (minsz == KGH_MINISSIZE) minsz = size;
  uint32_t cls = flags & KGH_CLASSBITS;
  if ((lvl & KGHCHK_LEVEL) > 3 && cls == KGH_PERM) {
    cls = KGH_FREEABLE;
    h->kghdsflg |= KGHDS_PERMFREE;
  }
  // KGH_NOERROR is a value of the type field, not a bit of its own, so the whole field is
  // compared.
  const bool noerror = (flags & KGH_TYPEBITS) == KGH_NOERROR;
  const bool pagealign = (flags & KGH_PAGEALIGN) != 0;
  const bool guard = !pagealign && lvl != 0 && cls != KGH_PERM && !noerror &&
                     ((lvl & KGHCHK_GUARD) != 0 || ((lvl & KGHCHK_GUARDPGA) != 0 && kghispga(ctx, h)));
  size = std::min(size, kClamp);
  minsz = std::min(minsz, kClamp);
  const size_t user = size;
  size_t lead = 0;
  if (pagealign || guard) {
    if (cls == KGH_PERM) kgherror(ctx, h, KGHE_GUARDPERM, nullptr);
    // An extent's header goes in front of the page boundary, so that the space behind the header
    // is what starts on the page.
    if (pagealign && cls == KGH_RECR && (flags & KGH_TYPEBITS) == KGH_TYPE_EXTENT) lead = KGH_EXT_HDR;
    // In guard mode one page is the guard and the other covers rounding; in page-aligned mode they
    // cover the shift to a boundary and the further step past a front piece that is too small.
    const size_t extra = 2 * static_cast<size_t>(ctx->kghpga.kghpgpsz) + KGH_GUARD_SLACK + lead;
    size += extra;
    minsz += extra;
  }
  size_t hdr = 0;
  if (cls == KGH_PERM) {
    size = kghround(size);
    minsz = kghround(minsz);
  } else {
    hdr = (cls >> 12) < 8 ? kghacsiz[cls >> 12] : 0;
    if (hdr == 0) kgherror(ctx, h, KGHE_CLASS, nullptr);
    size = kghround(size) + hdr;
    minsz = kghround(minsz) + hdr;
    // Raising the minimum must raise the size too, or a tiny valid request would fail the test of
    // minsz against size below.
    if (minsz < KGH_MINCHUNK) {
      minsz = KGH_MINCHUNK;
      size = std::max(size, static_cast<size_t>(KGH_MINCHUNK));
    }
  }
  size = std::min(size, KGH_MAXCHUNKG);
  if (minsz > size) kgherror(ctx, h, KGHE_MINSIZE, nullptr);

  const char* outer = ctx->kghpga.kghpgcom;
  if (!noerror) ctx->kghpga.kghpgcom = comment;
  kghlget(ctx, h, ctx->kgsmsp != nullptr ? &ctx->kgsmsp->kghla01 : nullptr);
  kghlvlchk(ctx, h, nullptr);
  h->kghdsopc = KGHOP_ALLOC;

  void* p = nullptr;
  size_t usable = 0, noted = 0;
  if (cls == KGH_PERM) {
    auto* pm = reinterpret_cast<kghpm*>(h->kghdsprm);
    const size_t unused = pm != nullptr ? kghsize(&pm->kghpmhdr) - static_cast<size_t>(pm->kghpmalo) : 0;
    if (pm != nullptr && unused >= minsz) {
      // With 300 bytes unused, a size of 1000 and a minimum of 200, the caller gets 300 and the
      // chunk is then full.
      usable = std::min(unused, size);
      p = kghat(pm, static_cast<size_t>(pm->kghpmalo));
      pm->kghpmalo += static_cast<int32_t>(usable);
    } else {
      p = kghpmnew(ctx, h, size, minsz, data, &usable);
    }
    noted = usable;
  } else {
    kghhd* c = kghfnd(ctx, h, size, minsz, data);
    if (c != nullptr) {
      kghunfile(c);
      if (pagealign || guard) {
        // The original request is passed, not the enlarged size, so the extra pages that were only
        // needed for placement can go back to the free lists.
        c = carve_paged(ctx, h, c, hdr, lead, kghround(user), guard, &usable);
      } else {
        c = kghsplit(h, c, size);
        usable = kghsize(c) - hdr;
      }
      set_header(c, cls, flags, comment);
      p = kghat(c, hdr);
      noted = kghsize(c);
    }
  }
  if (p == nullptr) {
    // Reset before kghnospc, because an error raised there would skip the reset at the end and
    // leave the heap marked as allocating.
    h->kghdsopc = KGHOP_NONE;
    if (!noerror) kghnospc(ctx, h, size, comment);
    kghlfre(ctx, h);
    ctx->kghpga.kghpgcom = outer;
    *outsz = 0;
    return nullptr;
  }
  kghfillnew(ctx, p, usable, (flags & KGH_CLEAR) != 0);
  kghnotify(ctx, h, p, 1, noted, cls, comment);
  *outptr = p;
  *outsz = static_cast<int32_t>(usable);
  h->kghdsopc = KGHOP_NONE;
  kghlfre(ctx, h);
  ctx->kghpga.kghpgcom = outer;
  return p;
}
