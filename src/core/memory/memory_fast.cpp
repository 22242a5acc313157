// Operations of the fast (bump) memory model.
#include "core/memory/memory_fast.h"

#include <algorithm>
#include <cstring>
#include <string_view>

// Carves blocks one after another from segments taken from the parent heap, and gives memory back
// only when the whole heap is destroyed. The model context holds a list of segments, and new
// blocks come from its head alone. An allocation rounds the size, puts a new segment at the head
// if too little room remains, steps past the latest entry and writes a header there. Calloc,
// valloc and a realloc that has to move its block all end in that same carving path. Nothing here
// locks: the generic layer calls these operations with the heap's mutex held.
const lmmmfp lmmfsmfp = {lmmfshinit,  lmmfshfree,   lmmfsmalloc, lmmfsfree,
                         lmmfscalloc, lmmfsrealloc, lmmfsvalloc, lmmfsbinfo};

// Two pointers and two 8-byte sizes make the 32 bytes; the two 4-byte fields of a block header are
// padded from 8 to 16 by its alignas.
static_assert(LMMFS_SEGHDR == 32 && LMMFS_BLKHDR == 16,
              "64-bit layout of the fast model");
static_assert(LMMFS_SEGHDR % LMM_ALIGN == 0 && LMMFS_BLKHDR % LMM_ALIGN == 0,
              "headers keep user pointers aligned");

namespace {

struct lmmfstext {
  int32_t sub;
  std::string_view text;
};

// Sub-codes of the model and their texts.
constexpr lmmfstext lmmfstexts[] = {
    {600, "In Fast hpinit: generic malloc fail."},
    {601, "In Fast hpinit: fast get vrt blk fail."},
    {605, "In Fast hpfree: generic free w/ vrt blk fail."},
    {606, "In Fast hpfree: generic free w/ realhp fail."},
    {610, "In Fast malloc: fast get vrt blk fail."},
    {615, "In Fast calloc: fast malloc fail."},
    {620, "In Fast realloc: fast memalign fail."},
    {621, "In Fast realloc: fast malloc fail."},
    {625, "In Fast memalign: fast get vrt blk fail."},
    {630, "In Fast getvrt: generic malloc fail."},
};

// The text is passed on as a plain C string, which works because each view in the table covers a
// whole literal, terminator included. A sub-code that is not in the table yields an empty text.
void lmmfsfail(lmmctx *ctx, int32_t subcode, uint32_t flags, int32_t *marked) {
  const char *text = "";
  for (const lmmfstext &t : lmmfstexts)
    if (t.sub == subcode) text = t.text.data();
  lmmorec(nullptr, nullptr, ctx, LMMERR_INTERNAL, subcode, 0, marked, flags,
          static_cast<int>(lwsfttxp), text, 0);
}

lmmfsctx *lmmfsctxof(lmmhp *heap) {
  return static_cast<lmmfsctx *>(heap->mctx_lmmhp);
}

lmmfsblk *lmmfshdr(void *user) {
  return reinterpret_cast<lmmfsblk *>(static_cast<uint8_t *>(user) -
                                      LMMFS_BLKHDR);
}

// Block sizes are kept in multiples of the alignment; a block is never
// empty, so that a block header is never mistaken for the zero word.
size_t lmmfsround(size_t n) {
  // For example, 0 and 1 become 16, 16 stays 16 and 17 becomes 32.
  n = std::max<size_t>(n, 1);
  return (n + LMM_ALIGN - 1) / LMM_ALIGN * LMM_ALIGN;
}

// Where the next entry of a segment starts.
uint8_t *lmmfsnext(const lmmfsseg *s) {
  if (s->count_lmmfsseg == 0) return s->pos_lmmfsseg;  // the zero word
  const auto *h = reinterpret_cast<const lmmfsblk *>(s->pos_lmmfsseg);
  // A gap's size includes its own header while a block's does not: an entry of -48 is stepped over
  // by 48 bytes, a block of 48 by 64.
  if (h->size_lmmfsblk < 0)
    return s->pos_lmmfsseg + static_cast<size_t>(-int64_t{h->size_lmmfsblk});
  return s->pos_lmmfsseg + LMMFS_BLKHDR + static_cast<size_t>(h->size_lmmfsblk);
}

// Bytes to skip at pos so that the user bytes of a block there are a
// multiple of align.
size_t lmmfsgap(const uint8_t *pos, size_t align) {
  // With pos at 0x1020 the user bytes would start at 0x1030; for an align of 0x1000 the gap is
  // 0x2000 - 0x1030 = 4048 bytes. An address that is already aligned gives 0.
  const uintptr_t user = reinterpret_cast<uintptr_t>(pos) + LMMFS_BLKHDR;
  return (user + align - 1) / align * align - user;
}

// A new current segment with n bytes of data.
lmmfsseg *lmmfsvrt(lmmctx *ctx, lmmhp *heap, size_t n, uint32_t flags,
                   int32_t *marked) {
  // The request goes through the parent's public malloc, so the parent's size limit covers the
  // data plus the 32-byte header. LMM_FNOREC is handed down to keep a quiet attempt quiet in the
  // parent too.
  auto *s = static_cast<lmmfsseg *>(lmmosubmalloc(
      ctx, heap->parent_lmmhp, n + LMMFS_SEGHDR,
      LMM_FINTERNAL | (flags & LMM_FNOREC), "lmmfsvr.c", __LINE__, marked));
  if (s == nullptr) {
    lmmfsfail(ctx, 630, flags, marked);
    return nullptr;
  }
  lmmfsctx *c = lmmfsctxof(heap);
  s->pos_lmmfsseg = reinterpret_cast<uint8_t *>(s) + LMMFS_SEGHDR;
  s->remain_lmmfsseg = n;
  s->count_lmmfsseg = 0;
  // A segment of 0 bytes has no data area, so writing the zero word would run past the allocation.
  if (n != 0) std::memset(s->pos_lmmfsseg, 0, sizeof(int32_t));
  // Becoming the head retires the previous segment: its uncarved bytes are not used again, but it
  // stays linked so that lmmfshfree can release it.
  s->next_lmmfsseg = c->segs_lmmfsctx;
  c->segs_lmmfsctx = s;
  return s;
}

// A replacement segment: first the generous size (quietly, since a refusal
// is not an error here), then exactly the minimum.
lmmfsseg *lmmfsgrow(lmmctx *ctx, lmmhp *heap, size_t generous, size_t exact,
                    uint32_t flags, int32_t *marked) {
  lmmfsseg *s = nullptr;
  if (generous <= LMMMAXSZ)
    s = lmmfsvrt(ctx, heap, generous, flags | LMM_FNOREC, marked);
  if (s == nullptr) s = lmmfsvrt(ctx, heap, exact, flags, marked);
  return s;
}

}  // namespace

extern "C" int32_t lmmfshinit(lmmctx *ctx, lmmhp *heap, void **mctx,
                              uint32_t flags, int32_t *marked) {
  auto *c = static_cast<lmmfsctx *>(
      lmmosubmalloc(ctx, heap->parent_lmmhp, sizeof(lmmfsctx), LMM_FINTERNAL,
                    "lmmfshi.c", __LINE__, marked));
  if (c == nullptr) {
    lmmfsfail(ctx, 600, flags, marked);
    return -1;
  }
  c->segs_lmmfsctx = nullptr;
  *mctx = c;
  // lmmfsvrt finds the context through heap->mctx_lmmhp, the field the generic layer passes as
  // mctx, so the context must be stored before this call. The first segment holds 0 bytes, which
  // makes the first allocation fetch a real one.
  if (lmmfsvrt(ctx, heap, 0, flags, marked) == nullptr) {
    lmmfsfail(ctx, 601, flags, marked);
    *mctx = nullptr;
    lmmosubfree(ctx, heap->parent_lmmhp, c, LMM_FINTERNAL, marked);
    return -1;
  }
  return 0;
}

extern "C" int32_t lmmfshfree(lmmctx *ctx, lmmhp *heap, uint32_t flags,
                              int32_t *marked) {
  lmmfsctx *c = lmmfsctxof(heap);
  while (c->segs_lmmfsctx != nullptr) {
    lmmfsseg *s = c->segs_lmmfsctx;
    // The link is read before the segment is freed, since it lives inside that segment.
    c->segs_lmmfsctx = s->next_lmmfsseg;
    if (lmmosubfree(ctx, heap->parent_lmmhp, s, LMM_FINTERNAL, marked) != 0) {
      lmmfsfail(ctx, 605, flags, marked);
      return -1;
    }
  }
  heap->mctx_lmmhp = nullptr;
  if (lmmosubfree(ctx, heap->parent_lmmhp, c, LMM_FINTERNAL, marked) != 0) {
    lmmfsfail(ctx, 606, flags, marked);
    return -1;
  }
  return 0;
}

extern "C" void *lmmfsmalloc(lmmctx *ctx, lmmhp *heap, size_t size,
                             uint32_t flags, int32_t *marked) {
  const size_t sz = lmmfsround(size);
  const size_t need = sz + LMMFS_BLKHDR;
  lmmfsseg *s = lmmfsctxof(heap)->segs_lmmfsctx;
  // The header stores the size as a signed 32-bit value, so a larger block cannot be described.
  // Otherwise a new segment aims at five times the need: 100 bytes round to 112, need 128 and ask
  // for 640, raised to 8192.
  if (sz > INT32_MAX) s = nullptr;
  else if (s == nullptr || s->remain_lmmfsseg < need)
    s = lmmfsgrow(ctx, heap, std::max<size_t>(need * LMMFS_GROW, LMMFS_SEGMIN),
                  need, flags, marked);
  if (s == nullptr) {
    lmmfsfail(ctx, 610, flags, marked);
    return nullptr;
  }
  // The position follows from the old count and the old latest entry, so it has to be taken before
  // either is updated.
  uint8_t *pos = lmmfsnext(s);
  s->count_lmmfsseg++;
  s->remain_lmmfsseg -= need;
  s->pos_lmmfsseg = pos;
  auto *h = reinterpret_cast<lmmfsblk *>(pos);
  h->size_lmmfsblk = static_cast<int32_t>(sz);
  h->align_lmmfsblk = 0;
  return pos + LMMFS_BLKHDR;
}

// Success is reported without touching the block; its bytes stay occupied until lmmfshfree.
extern "C" int32_t lmmfsfree(lmmctx *, lmmhp *, void *, uint32_t, int32_t *) {
  return 0;
}

extern "C" void *lmmfscalloc(lmmctx *ctx, lmmhp *heap, size_t count,
                             size_t size, uint32_t flags, int32_t *marked) {
  size_t n = 0;
  // A product that overflows is treated like a failed allocation instead of yielding a block that
  // is too small.
  void *p = __builtin_mul_overflow(count, size, &n)
                ? nullptr
                : lmmfsmalloc(ctx, heap, n, flags, marked);
  if (p == nullptr) {
    lmmfsfail(ctx, 615, flags, marked);
    return nullptr;
  }
  std::memset(p, 0, n);
  return p;
}

extern "C" void *lmmfsmemalign(lmmctx *ctx, lmmhp *heap, size_t align,
                               size_t size, uint32_t flags, int32_t *marked) {
  align = std::max<size_t>(align, LMM_ALIGN);
  const size_t sz = lmmfsround(size);
  const size_t need = sz + LMMFS_BLKHDR;
  // The gap is always smaller than align, so align + need bytes hold the block wherever the new
  // segment happens to start.
  const size_t g = align + need;
  lmmfsseg *s = lmmfsctxof(heap)->segs_lmmfsctx;
  bool fresh = s == nullptr || s->remain_lmmfsseg < need;
  if (!fresh)
    fresh = s->remain_lmmfsseg < need + lmmfsgap(lmmfsnext(s), align);
  if (fresh) {
    s = lmmfsgrow(ctx, heap, std::max<size_t>(g * LMMFS_GROW, LMMFS_SEGMIN), g,
                  flags, marked);
    if (s == nullptr) {
      lmmfsfail(ctx, 625, flags, marked);
      return nullptr;
    }
  }
  uint8_t *pos = lmmfsnext(s);
  // Positions and align are multiples of 16 here, so a nonzero gap is at least 16 bytes and has
  // room for the header that describes it.
  const size_t gap = lmmfsgap(pos, align);
  if (gap != 0) {
    // A gap entry makes the next block start where its user bytes align.
    reinterpret_cast<lmmfsblk *>(pos)->size_lmmfsblk =
        -static_cast<int32_t>(gap);
    s->count_lmmfsseg++;
    s->remain_lmmfsseg -= gap;
    s->pos_lmmfsseg = pos;
  }
  // Room for need bytes was ensured above, so this carves right after the gap in the same segment;
  // a switch to another segment here would lose the alignment.
  void *p = lmmfsmalloc(ctx, heap, sz, flags, marked);
  if (p != nullptr) lmmfshdr(p)->align_lmmfsblk = static_cast<int32_t>(align);
  return p;
}

extern "C" void *lmmfsvalloc(lmmctx *ctx, lmmhp *heap, size_t size,
                             uint32_t flags, int32_t *marked) {
  return lmmfsmemalign(ctx, heap, lmmopgsz(), size, flags, marked);
}

extern "C" void *lmmfsrealloc(lmmctx *ctx, lmmhp *heap, void *block,
                              size_t newsize, size_t keep, uint32_t flags,
                              int32_t *marked) {
  lmmfsblk *h = lmmfshdr(block);
  const int32_t old = h->size_lmmfsblk;
  // Zero or a negative size cannot belong to a block, so the pointer is rejected before anything
  // is changed.
  if (old <= 0) {
    lmmorec(nullptr, nullptr, ctx, LMMERR_BADARG, 0, 0, marked, flags,
            static_cast<int>(lwsfttxp), "lmmrealloc", 0);
    return nullptr;
  }
  const size_t oldsz = static_cast<size_t>(old);
  const size_t ns = lmmfsround(newsize);
  if (ns == oldsz) return block;
  lmmfsseg *s = lmmfsctxof(heap)->segs_lmmfsctx;
  // Only the head segment's latest entry has free bytes directly behind it. With 100 bytes
  // remaining, a block of 64 can grow to 160, which leaves 4; pos stays put because the next
  // position is computed from the new size.
  if (s != nullptr && s->count_lmmfsseg != 0 &&
      s->pos_lmmfsseg == reinterpret_cast<uint8_t *>(h) &&
      s->remain_lmmfsseg + oldsz >= ns) {
    // The latest block of the current segment resizes in place.
    s->remain_lmmfsseg = s->remain_lmmfsseg + oldsz - ns;
    h->size_lmmfsblk = static_cast<int32_t>(ns);
    return block;
  }
  // Later entries or a retired segment prevent reuse of the tail, so shrinking merely lowers the
  // recorded size.
  if (ns < oldsz) {
    h->size_lmmfsblk = static_cast<int32_t>(ns);
    return block;
  }
  void *nb;
  // A block made with an alignment must keep it when it moves, so the recorded value is used
  // again.
  if (h->align_lmmfsblk != 0) {
    nb = lmmfsmemalign(ctx, heap, static_cast<size_t>(h->align_lmmfsblk), ns,
                       flags, marked);
    if (nb == nullptr) lmmfsfail(ctx, 620, flags, marked);
  } else {
    nb = lmmfsmalloc(ctx, heap, ns, flags, marked);
    if (nb == nullptr) lmmfsfail(ctx, 621, flags, marked);
  }
  if (nb == nullptr) return nullptr;
  // Only growth gets this far, so ns exceeds oldsz. For an old size of 64, a keep of 40 copies 40
  // bytes, while a keep of 100 or LMM_FCOPYALL copies all 64, never reading past the old block.
  const size_t count = ((flags & LMM_FCOPYALL) == 0 && oldsz >= keep)
                           ? std::min(ns, keep)
                           : std::min(ns, oldsz);
  std::memcpy(nb, block, count);
  return nb;
}

extern "C" int32_t lmmfsbinfo(lmmhp *, void *block, size_t *usable,
                              int32_t *aligned) {
  const lmmfsblk *h = lmmfshdr(block);
  if (h->size_lmmfsblk <= 0) return -1;
  *usable = static_cast<size_t>(h->size_lmmfsblk);
  *aligned = h->align_lmmfsblk != 0;
  return 0;
}
