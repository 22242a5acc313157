// Operations of the standard memory model.
#include "core/memory/memory_standard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/memory/memory_standard_blocks.h"

// Serves a heap's requests from two sorts of blocks: small ones in five size classes, carved from
// chunks, and large ones held in segments. A tail before the user bytes records a block's kind and
// whether it is in use; freeing and resizing check it through lmmstcheck before they change
// anything. Allocation tries free blocks before it asks for a new chunk or segment, and freeing
// joins large neighbours and gives up chunks and segments that become empty. A page-aligned block
// is a large block with a second tail inside it. State is kept in the heap's lmmstctx, and no lock
// is taken here.
const uint32_t lmmstszsm[LMMST_NCLASS] = {11, 27, 59, 123, 251};

const lmmmfp lmmstmfp = {lmmsthinit,  lmmsthfree,   lmmstmalloc, lmmstfree,
                         lmmstcalloc, lmmstrealloc, lmmstvalloc, lmmstbinfo};

namespace {

constexpr size_t lmmstround(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

// Bytes a block of each class occupies: its tail and its usable bytes,
// rounded so that the next block's user bytes stay aligned.
constexpr std::array<size_t, LMMST_NCLASS> lmmststride = {
    lmmstround(LMMST_SMLHDR + 11, LMM_ALIGN),
    lmmstround(LMMST_SMLHDR + 27, LMM_ALIGN),
    lmmstround(LMMST_SMLHDR + 59, LMM_ALIGN),
    lmmstround(LMMST_SMLHDR + 123, LMM_ALIGN),
    lmmstround(LMMST_SMLHDR + 251, LMM_ALIGN)};
static_assert(lmmststride[0] == 32 && lmmststride[1] == 48 &&
                  lmmststride[2] == 80 && lmmststride[3] == 144 &&
                  lmmststride[4] == 272,
              "class strides with a 16-byte tail");
// The links lie over the user bytes. The smallest class has 32 - 16 = 16 of them, room for two
// 8-byte pointers.
static_assert(lmmststride[0] - LMMST_SMLHDR >= sizeof(lmmstln),
              "a free small block holds its links");
static_assert(LMMST_SMLHDR == 16 && LMMST_LRGHDR == 48 &&
                  LMMST_TRAILER == 32 && LMMST_CHKHDR == 48 &&
                  LMMST_SEGOVERHEAD == 80 && LMMST_CUTSLACK == 304,
              "64-bit layout of the standard model");
// A child heap's segment is itself a block of its parent, so a block plus 80 bytes of overhead
// must stay within LMMMAXSZ. Rounding down here keeps the rounding up in lmmstlrg from passing
// that limit.
static_assert(LMMCHILDMAXSZ ==
                  (LMMMAXSZ - LMMST_SEGOVERHEAD) / LMMST_LRGROUND * LMMST_LRGROUND,
              "a child heap's largest block is one parent segment's room");

struct lmmsttext {
  int32_t sub;
  std::string_view text;
};

// Sub-codes of the model and their texts.
constexpr lmmsttext lmmsttexts[] = {
    {340, "Call to slwmmgetmem failed in lmmstvrt"},
    {350, "In Std hpinit: cannot allocate context."},
    {355, "In Std hpfree: free fail w/ inuse vrtblk"},
    {356, "In Std hpfree: free fail w/ free vrtblk"},
    {357, "In Std hpfree: free std ctx fail"},
    {360, "In Std malloc: Get small blk fail"},
    {361, "In Std malloc: Get large blk fail"},
    {365, "In Std calloc: cannot allocate memptr"},
    {372, "In Std realloc: call std valloc fail"},
    {373, "In Std realloc: merge lrg blks fail"},
    {374, "In Std realloc: cut large blocks fail"},
    {375, "In Std realloc: std malloc fail"},
    {376, "In Std realloc: std free fail."},
    {377, "In Std realloc: call std merge w/ 2 next blks fail"},
    {380, "In Std valloc: std malloc fail"},
    {388, "In Std free:std merge w/ prev lrg blk fail"},
    {389, "In Std free fail:std mrg w/ next lrg blk fail"},
    {390, "In Std free: std free vrt fail"},
    {391, "In Std free: std bit change fail"},
    {392, "In Std free: std free chunk fail"},
    {395, "In Std getchnk: remove large blk fail"},
    {396, "In Std getchnk: cut large block fail"},
    {397, "In Std getchnk: get virtual blk fail"},
    {400, "In Std freechnk: std free fail."},
    {405, "In Std freevrt: generic free fail"},
    {410, "In Std getlrg: std remove large blk fail."},
    {411, "In Std getlrg: std cut large blk fail."},
    {412, "In Std getlrg: std get vrt blk fail."},
    {415, "In Std merge: std remove lrg blk fail w/ block"},
    {416, "In Std merge: std rm lrg blk fail w/ nbor blk"},
    {420, "In Std rmlrg: std bit change fail"},
    {425, "In Std getsml: std get chunk fail."},
    {430, "In Std getvrt: generic malloc fail."},
    {435, "In Std cutlrg: std bit change fail."},
};

// Error 33 for a block this heap did not hand out or that is not in use.
void lmmstbad(lmmctx *ctx, const char *op, uint32_t flags, int32_t *marked) {
  lmmorec(nullptr, nullptr, ctx, LMMERR_BADARG, 0, 0, marked, flags,
          static_cast<int>(lwsfttxp), op, 0);
}

// Carves a small block of class cls from the last chunk.
void *lmmstsml(lmmctx *ctx, lmmhp *heap, uint32_t cls, uint32_t flags,
               int32_t *marked) {
  lmmstctx *c = lmmstctxof(heap);
  const size_t stride = lmmststride[cls];
  // The first chunk's prev link leads to the last chunk, the only one tried here.
  lmmstck *ck = c->chunks_lmmstctx != nullptr
                    ? c->chunks_lmmstctx->prev_lmmstck
                    : nullptr;
  if (ck == nullptr || ck->free_lmmstck < stride) {
    ck = lmmstchnk(ctx, heap, flags, marked);
    if (ck == nullptr) {
      lmmstfail(ctx, 425, flags, marked);
      return nullptr;
    }
  }
  // The tail goes at the carving position and the user bytes start 16 further on. For class 1 the
  // position moves by 48, which leaves 32 bytes before the next tail, 27 of them counted as
  // usable. The chunk pointer is how lmmstfree finds the count to lower.
  auto *tl = reinterpret_cast<lmmsttl *>(ck->pos_lmmstck);
  tl->tag_lmmsttl = static_cast<uint8_t>(cls | LMMST_TINUSE);
  tl->w_lmmsttl.chunk = ck;
  ck->pos_lmmstck += stride;
  ck->free_lmmstck -= stride;
  ck->inuse_lmmstck++;
  return reinterpret_cast<uint8_t *>(tl) + LMMST_SMLHDR;
}

// A large block of at least size bytes.
void *lmmstlrg(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags,
               int32_t *marked) {
  lmmstctx *c = lmmstctxof(heap);
  const size_t want = lmmstround(size, LMMST_LRGROUND);
  lmmstlb *b = nullptr;
  for (lmmstln *ln = *lmmstgslt(c, want); ln != nullptr; ln = ln->next_lmmstln) {
    if (lmmstlrghdr(ln)->size_lmmstlb >= want) {
      b = lmmstlrghdr(ln);
      break;
    }
  }
  if (b != nullptr) {
    lmmstrmlrg(c, b);
  } else {
    // The extra 80 bytes hold the 48-byte block header in front and the 32-byte segment trailer
    // behind.
    b = lmmstvrt(ctx, heap, want + LMMST_SEGOVERHEAD, flags, marked);
    if (b == nullptr) {
      lmmstfail(ctx, 412, flags, marked);
      return nullptr;
    }
  }
  b->tl_lmmstlb.tag_lmmsttl = LMMST_KLARGE | LMMST_TINUSE;
  lmmstcutlrg(c, b, want);
  return lmmstlrgusr(b);
}

// Checks that a pointer's tail describes a block of this model that is in
// use, following an aligned block back to its large block. Returns the
// block's user pointer, or null.
uint8_t *lmmstcheck(void *block) {
  auto *user = static_cast<uint8_t *>(block);
  lmmsttl *tl = lmmsttail(user);
  if ((tl->tag_lmmsttl & LMMST_TKIND) == LMMST_KALIGNED) {
    const size_t off = tl->w_lmmsttl.offset;
    if (off < LMMST_ALNHDR || off % LMM_ALIGN != 0) return nullptr;
    user -= off;
    tl = lmmsttail(user);
  }
  const uint32_t kind = tl->tag_lmmsttl & LMMST_TKIND;
  // After one step back the tail must be an ordinary one. A second aligned tail is refused, so the
  // walk takes at most one step.
  if ((tl->tag_lmmsttl & LMMST_TINUSE) == 0 || kind == LMMST_KBAD ||
      kind == LMMST_KALIGNED)
    return nullptr;
  if (kind == LMMST_KLARGE) {
    lmmstlb *b = lmmstlrghdr(user);
    if ((b->prev_lmmstlb != nullptr && b->prev_lmmstlb->next_lmmstlb != b) ||
        (b->next_lmmstlb != nullptr && b->next_lmmstlb->prev_lmmstlb != b))
      return nullptr;
    return user;
  }
  const lmmstck *ck = tl->w_lmmsttl.chunk;
  const uint8_t *first =
      reinterpret_cast<const uint8_t *>(ck) + LMMST_CHKHDR + LMMST_SMLHDR;
  // User bytes in a chunk begin 48 + 16 = 64 bytes from its start, and pos_lmmstck marks the end
  // of what has been carved so far.
  if (user < first || user >= ck->pos_lmmstck || ck->inuse_lmmstck == 0 ||
      static_cast<size_t>(user - first) % LMM_ALIGN != 0)
    return nullptr;
  return user;
}

// Usable bytes of a checked block (an aligned block: up to the end of its
// large block).
size_t lmmstusable(void *block) {
  auto *user = static_cast<uint8_t *>(block);
  lmmsttl *tl = lmmsttail(user);
  const uint32_t kind = tl->tag_lmmsttl & LMMST_TKIND;
  if (kind == LMMST_KALIGNED) {
    // lmmstvalloc asks for more than a page, beyond the small classes, so a large block lies
    // underneath. If that has 8192 usable bytes and the offset is 4048, 4144 remain.
    const size_t off = tl->w_lmmsttl.offset;
    return lmmstlrghdr(user - off)->size_lmmstlb - off;
  }
  if (kind == LMMST_KLARGE) return lmmstlrghdr(user)->size_lmmstlb;
  return lmmstszsm[kind];
}

// Moves a block's contents into a new block (aligned like the old one).
void *lmmstmove(lmmctx *ctx, lmmhp *heap, void *block, bool aligned,
                size_t newsize, size_t keep, uint32_t flags, int32_t *marked) {
  void *nb = aligned ? lmmstvalloc(ctx, heap, newsize, flags, marked)
                     : lmmstmalloc(ctx, heap, newsize, flags, marked);
  if (nb == nullptr) {
    lmmstfail(ctx, aligned ? 372 : 375, flags, marked);
    return nullptr;
  }
  // With 123 usable bytes, a newsize of 200 and a keep of 100, 100 bytes are copied; LMM_FCOPYALL
  // makes it 123.
  size_t count = std::min(lmmstusable(block), newsize);
  if ((flags & LMM_FCOPYALL) == 0) count = std::min(count, keep);
  std::memcpy(nb, block, count);
  // The old block is freed only after the copy. If that fails the new block is given up, since a
  // null result tells the caller that the data has not moved.
  if (lmmstfree(ctx, heap, block, flags, marked) != 0) {
    lmmstfail(ctx, 376, flags, marked);
    lmmstfree(ctx, heap, nb, flags, marked);
    return nullptr;
  }
  return nb;
}

}  // namespace

// Each level reports its own sub-code on the way out: when no chunk can be had, a small request
// passes 425 and then 360, and lmmstmove adds 375. An unknown sub-code gets an empty text.
void lmmstfail(lmmctx *ctx, int32_t subcode, uint32_t flags, int32_t *marked) {
  const char *text = "";
  for (const lmmsttext &t : lmmsttexts)
    if (t.sub == subcode) text = t.text.data();
  lmmorec(nullptr, nullptr, ctx, LMMERR_INTERNAL, subcode, 0, marked, flags,
          static_cast<int>(lwsfttxp), text, 0);
}

// Gives the stride, not the usable size: class 0 yields 32, not 11. A class outside the table
// yields 0.
extern "C" size_t lmmstclsz(uint32_t cls) {
  return cls < LMMST_NCLASS ? lmmststride[cls] : 0;
}

extern "C" int32_t lmmsthinit(lmmctx *ctx, lmmhp *heap, void **mctx,
                              uint32_t flags, int32_t *marked) {
  // Needs a parent heap. The root heap has none and gets its context from lmmorist0 instead.
  void *c = lmmosubmalloc(ctx, heap->parent_lmmhp, sizeof(lmmstctx),
                          LMM_FINTERNAL, "lmmsthi.c", __LINE__, marked);
  if (c == nullptr) {
    lmmstfail(ctx, 350, flags, marked);
    return -1;
  }
  std::memset(c, 0, sizeof(lmmstctx));
  *mctx = c;
  return 0;
}

// With LMM_FKEEPMEM nothing is released. Otherwise the segments in use go first, then the free
// ones, and last the context, because it holds both lists.
extern "C" int32_t lmmsthfree(lmmctx *ctx, lmmhp *heap, uint32_t flags,
                              int32_t *marked) {
  if ((flags & LMM_FKEEPMEM) != 0) return 0;
  lmmstctx *c = lmmstctxof(heap);
  sltsctx *ts = ctx->lmmoctxp_lmmctx->pctx_slmmoctx->tsctx_lmmpctx;
  // The root top heap's memory came from the operating system, any other
  // heap's from its parent.
  auto give_back = [&](void *mem) {
    return heap->parent_lmmhp == nullptr
               ? slwmmputmem(ts, mem, 0)
               : lmmosubfree(ctx, heap->parent_lmmhp, mem, LMM_FINTERNAL,
                             marked);
  };
  while (c->inuse_lmmstctx != nullptr) {
    lmmstsg *tr = c->inuse_lmmstctx;
    // The trailer lies inside the segment it describes, so it has to be unlinked before that
    // memory is given back.
    lmmstsgl::remove(&c->inuse_lmmstctx, tr);
    if (give_back(tr->start_lmmstsg) != 0) {
      lmmstfail(ctx, 355, flags, marked);
      return -1;
    }
  }
  while (c->freeseg_lmmstctx != nullptr) {
    lmmstfs *fs = c->freeseg_lmmstctx;
    lmmstfsl::remove(&c->freeseg_lmmstctx, fs);
    if (give_back(fs) != 0) {
      lmmstfail(ctx, 356, flags, marked);
      return -1;
    }
  }
  heap->mctx_lmmhp = nullptr;
  if (give_back(c) != 0) {
    lmmstfail(ctx, 357, flags, marked);
    return -1;
  }
  return 0;
}

extern "C" void *lmmstmalloc(lmmctx *ctx, lmmhp *heap, size_t size,
                             uint32_t flags, int32_t *marked) {
  if (size > LMMST_SMALLMAX) {
    void *p = lmmstlrg(ctx, heap, size, flags, marked);
    if (p == nullptr) lmmstfail(ctx, 361, flags, marked);
    return p;
  }
  // Picks the smallest class that holds size: 60 passes over 11, 27 and 59 and gets class 3 with
  // 123 bytes. A size of 0 gets class 0, so it still yields a block.
  uint32_t cls = 0;
  while (lmmstszsm[cls] < size) cls++;
  lmmstctx *c = lmmstctxof(heap);
  lmmstln *ln = c->small_lmmstctx[cls];
  if (ln != nullptr) {
    // The links are the user bytes, so ln is already the pointer to return. The chunk must count
    // the block again, or lmmstfree would reach zero while other blocks are still in use.
    lmmstlnl::remove(&c->small_lmmstctx[cls], ln);
    lmmsttl *tl = lmmsttail(ln);
    tl->w_lmmsttl.chunk->inuse_lmmstck++;
    tl->tag_lmmsttl = static_cast<uint8_t>(cls | LMMST_TINUSE);
    return ln;
  }
  void *p = lmmstsml(ctx, heap, cls, flags, marked);
  if (p == nullptr) lmmstfail(ctx, 360, flags, marked);
  return p;
}

extern "C" int32_t lmmstfree(lmmctx *ctx, lmmhp *heap, void *block,
                             uint32_t flags, int32_t *marked) {
  // A block of another kind, not in use (freed twice) or not handed out by
  // this model is refused before anything is changed.
  uint8_t *user = lmmstcheck(block);
  if (user == nullptr) {
    lmmstbad(ctx, "lmmfree", flags, marked);
    return -1;
  }
  lmmstctx *c = lmmstctxof(heap);
  lmmsttl *tl = lmmsttail(user);
  const uint32_t kind = tl->tag_lmmsttl & LMMST_TKIND;
  if (kind == LMMST_KLARGE) {
    lmmstlb *b = lmmstlrghdr(user);
    // Joining the previous block can move the start, so b is taken afresh from each call. The
    // neighbours are passed untested, which leaves null and in-use ones to lmmstmrg.
    b = lmmstmrg(c, b, b->prev_lmmstlb);
    b = lmmstmrg(c, b, b->next_lmmstlb);
    if (b->prev_lmmstlb == nullptr && b->next_lmmstlb == nullptr) {
      // The block spans its whole segment.
      auto *tr = reinterpret_cast<lmmstsg *>(lmmstlrgusr(b) + b->size_lmmstlb);
      b->tl_lmmstlb.tag_lmmsttl = LMMST_KLARGE;
      if (lmmstfvrt(ctx, heap, tr, flags, marked) != 0) {
        lmmstfail(ctx, 390, flags, marked);
        return -1;
      }
      return 0;
    }
    lmmstputlrg(c, b);
    return 0;
  }
  lmmstck *ck = tl->w_lmmsttl.chunk;
  // With three blocks in use, two frees lower the count to 1 and list their blocks. The third
  // gives up the whole chunk, so its block joins no list and keeps its in-use tag.
  if (--ck->inuse_lmmstck == 0) {
    if (lmmstfchnk(ctx, heap, ck, flags, marked) != 0) {
      lmmstfail(ctx, 392, flags, marked);
      return -1;
    }
    return 0;
  }
  // Dropping the in-use bit is what lets lmmstcheck refuse a second free. The bare kind doubles as
  // the class number that picks the list.
  tl->tag_lmmsttl = static_cast<uint8_t>(kind);
  lmmstlnl::append(&c->small_lmmstctx[kind], reinterpret_cast<lmmstln *>(user));
  return 0;
}

extern "C" void *lmmstcalloc(lmmctx *ctx, lmmhp *heap, size_t count,
                             size_t size, uint32_t flags, int32_t *marked) {
  size_t n = 0;
  // A product that overflows counts as a failed allocation, so no block shorter than the request
  // is handed out.
  void *p = __builtin_mul_overflow(count, size, &n)
                ? nullptr
                : lmmstmalloc(ctx, heap, n, flags, marked);
  if (p == nullptr) {
    lmmstfail(ctx, 365, flags, marked);
    return nullptr;
  }
  std::memset(p, 0, n);
  return p;
}

extern "C" void *lmmstrealloc(lmmctx *ctx, lmmhp *heap, void *block,
                              size_t newsize, size_t keep, uint32_t flags,
                              int32_t *marked) {
  if (lmmstcheck(block) == nullptr) {
    lmmstbad(ctx, "lmmrealloc", flags, marked);
    return nullptr;
  }
  lmmstctx *c = lmmstctxof(heap);
  const uint32_t kind = lmmsttail(block)->tag_lmmsttl & LMMST_TKIND;
  if (kind == LMMST_KALIGNED) {
    if (lmmstusable(block) >= newsize) return block;
    return lmmstmove(ctx, heap, block, true, newsize, keep, flags, marked);
  }
  if (kind != LMMST_KLARGE) {
    // A small block stays put while its class is big enough: one with 59 usable bytes serves a
    // newsize of 5, but 60 moves the data.
    if (lmmstszsm[kind] >= newsize) return block;
    return lmmstmove(ctx, heap, block, false, newsize, keep, flags, marked);
  }
  lmmstlb *b = lmmstlrghdr(block);
  const size_t want = lmmstround(newsize, LMMST_LRGROUND);
  if (b->size_lmmstlb == want) return block;
  if (b->size_lmmstlb < newsize) {
    // Grow in place only into a free physical successor that is big enough.
    lmmstlb *nx = b->next_lmmstlb;
    // Joining also gains the neighbour's 48-byte header. With 1024 bytes here and 512 in a free
    // successor there are 1584, so 1500 fits in place and 1600 moves.
    if (nx == nullptr || lmmstinuse(nx) ||
        nx->size_lmmstlb + b->size_lmmstlb + LMMST_LRGHDR < newsize)
      return lmmstmove(ctx, heap, block, false, newsize, keep, flags, marked);
    b = lmmstmrg(c, b, nx);
  }
  lmmstcutlrg(c, b, want);
  // A split-off block next to a free block joins it.
  lmmstlb *nx = b->next_lmmstlb;
  // Shrinking in front of a free block would otherwise leave two free blocks side by side, which
  // lmmstfree prevents by joining in both directions.
  if (nx != nullptr && !lmmstinuse(nx) && nx->next_lmmstlb != nullptr &&
      !lmmstinuse(nx->next_lmmstlb)) {
    lmmstputlrg(c, lmmstmrg(c, nx, nx->next_lmmstlb));
  }
  return block;
}

extern "C" void *lmmstvalloc(lmmctx *ctx, lmmhp *heap, size_t size,
                             uint32_t flags, int32_t *marked) {
  const size_t pg = lmmopgsz();
  // The aligned address lies at most LMMST_ALNHDR + pg - 1 bytes past p, so the enlarged request
  // leaves more than size bytes after it.
  auto *p = static_cast<uint8_t *>(lmmstmalloc(
      ctx, heap, size + pg + LMMST_ALNHDR, flags | LMM_FSTALIGN, marked));
  if (p == nullptr) {
    lmmstfail(ctx, 380, flags, marked);
    return nullptr;
  }
  const uintptr_t at = reinterpret_cast<uintptr_t>(p) + LMMST_ALNHDR;
  // Rounding starts LMMST_ALNHDR past p so that a second tail fits in the gap. If p is 48 bytes
  // past a 4096-byte page boundary, a is 4048 bytes on, provided LMMST_ALNHDR is no larger than
  // that. lmmstcheck subtracts this distance to return to the large block.
  uint8_t *a = p + (lmmstround(at, pg) - reinterpret_cast<uintptr_t>(p));
  lmmsttl *tl = lmmsttail(a);
  tl->tag_lmmsttl = LMMST_KALIGNED;
  tl->w_lmmsttl.offset = static_cast<size_t>(a - p);
  return a;
}

// Gives lmmoreallocblklist the size and alignment of a model block that is to move into the
// outsized list. A block that fails the check leaves both outputs untouched.
extern "C" int32_t lmmstbinfo(lmmhp *, void *block, size_t *usable,
                              int32_t *aligned) {
  if (lmmstcheck(block) == nullptr) return -1;
  *usable = lmmstusable(block);
  *aligned = (lmmsttail(block)->tag_lmmsttl & LMMST_TKIND) == LMMST_KALIGNED;
  return 0;
}
