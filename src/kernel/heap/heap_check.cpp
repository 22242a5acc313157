// Consistency checks of a heap: the full check of every extent, list, the
// LRU, the permanent chain and the marks; the quick check of one chunk;
// and the checks each operation runs at its check level.
#include "kernel/heap/heap_internal.h"

namespace {

// What the walk of the extents met, for comparing with the lists.
struct walked {
  uint32_t nfree = 0;
  size_t sumfree = 0;
  // An xor of addresses does not depend on order, so the extent walk and a list in another order
  // agree if they hold the same chunks: 0x1000 and 0x2000 give 0x3000 either way.
  uintptr_t xorfree = 0;
  // Only chunks linked into the LRU are counted here, split by the low bit of kghrcabv.
  uint32_t nrcr = 0, ntrn = 0;
  uintptr_t xorlru = 0;
  uint32_t nperm = 0;
  uintptr_t xorperm = 0;
};

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Walks one extent from its first chunk to the one flagged last, and adds what it meets to w for
// the later comparisons.
void check_extent(kgsmp* ctx, kghds* h, kghex* e, int recurse, walked* w) {
  if (e->kghexdsc != h) kgherror(ctx, h, KGHE_EXTDS, e);
  // Such a heap's extents lie inside chunks of its parent, so the parent chunk gives an end to
  // measure against. For other heaps only the last-chunk flag ends the walk.
  const bool sub = h->kghdsalt == KGSMV_NONE && h->kghdsprt != nullptr;
  char* end = nullptr;
  size_t usable = 0;
  if (sub) {
    kghhd* pc = kghxchunk(e);
    if (!kghvalid(pc->kghhdszf)) kgherror(ctx, h, KGHE_BADHDR, pc);
    end = kghat(pc, kghsize(pc));
    usable = static_cast<size_t>(end - reinterpret_cast<char*>(e));
  }
  if ((h->kghdsflg & KGHDS_PAGEEXT) != 0 && ctx->kghpga.kghpgpsz != 0) {
    // The extent at the end of the list is tested at its first chunk, the others at their extent
    // header.
    const void* start = e->kghexnxt == nullptr ? static_cast<void*>(kghfirst(e)) : static_cast<void*>(e);
    if (addr(start) % ctx->kghpga.kghpgpsz != 0) kgherror(ctx, h, KGHE_EXTALIGN, e);
  }
  kghhd* prev = nullptr;
  bool inrsv = false;
  size_t total = 0;
  for (kghhd* c = kghfirst(e);; c = kghnext(c)) {
    if (c->kghhdprv != prev) kgherror(ctx, h, prev == nullptr ? KGHE_FIRSTPRV : KGHE_CHKPRV, c);
    // The word must prove valid before its size is used, since that size leads to the next chunk.
    if (!kghvalid(c->kghhdszf)) kgherror(ctx, h, KGHE_CHKHDR, c);
    if (kghsize(c) < KGH_MINCHUNK) kgherror(ctx, h, KGHE_CHKSIZE, c);
    if (sub && kghat(c, kghsize(c)) > end) kgherror(ctx, h, KGHE_EXTEND, c);
    total += kghsize(c);
    const int cls = kghclass(c);
    switch (cls) {
      case KGHCL_FREE:
        // Two free neighbours break the rule that adjacent free space forms one chunk.
        if (prev != nullptr && kghisfree(prev)) kgherror(ctx, h, KGHE_ADJFREE, c);
        w->nfree++;
        w->sumfree += kghsize(c);
        w->xorfree ^= addr(c);
        break;
      case KGHCL_RECR: {
        auto* rc = reinterpret_cast<kghrc*>(c);
        if (rc->kghrclru.kghlknxt != nullptr) {
          if ((rc->kghrcabv & 1u) != 0) {
            w->nrcr++;
          } else {
            w->ntrn++;
          }
          w->xorlru ^= addr(c);
        }
        // This chunk holds an extent of another heap. A null kghexdsc, as set_header leaves it,
        // means the extent is not set up yet; otherwise the extent must be on that heap's own
        // list, unless the heap is being freed.
        if (rc->kghrctyp == KGH_TYPE_EXTENT) {
          auto* held = reinterpret_cast<kghex*>(kghat(c, sizeof(kghrc)));
          kghds* s = held->kghexdsc;
          if (s != nullptr && s->kghdsopc != KGHOP_FREEHEAP) {
            bool listed = false;
            for (kghex* x = s->kghdsfst; x != nullptr && !listed; x = x->kghexnxt) listed = x == held;
            if (!listed) kgherror(ctx, h, KGHE_CHKSUBEXT, c);
            if (recurse != 0) kghichk(ctx, s, recurse);
          }
        }
        break;
      }
      case KGHCL_PERM:
        w->nperm++;
        w->xorperm ^= addr(c);
        break;
      case KGHCL_FREEABLE:
      case KGHCL_MARK:
        break;
      default:
        kgherror(ctx, h, KGHE_CHKCLASS, c);
    }
    // Reserve stoppers open and close regions of reserved space.
    const bool reserved = (c->kghhdszf & KGHHD_RESERVED) != 0;
    // Each stopper flips the state and is itself exempt. Stopper, reserved chunk, stopper passes;
    // a reserved chunk before the first stopper or an ordinary one between the two does not.
    if (kghisstp(c)) {
      inrsv = !inrsv;
    } else if (reserved && !inrsv) {
      kgherror(ctx, h, KGHE_RSVOUT, c);
    } else if (!reserved && inrsv) {
      kgherror(ctx, h, KGHE_RSVIN, c);
    }
    prev = c;
    // In a heap inside a parent chunk, the last flag and the parent chunk's end must fall on the
    // same chunk.
    const bool at_end = sub && kghat(c, kghsize(c)) == end;
    if (kghislast(c)) {
      if (sub && !at_end) kgherror(ctx, h, KGHE_TWOLAST, c);
      break;
    }
    if (at_end) kgherror(ctx, h, KGHE_NOLAST, c);
  }
  if (inrsv) kgherror(ctx, h, KGHE_RSVOPEN, prev);
  const bool guards = (h->kghdsflg & KGHDS_GUARDS) != 0 ||
                      (sub && (h->kghdsprt->kghdsflg & KGHDS_GUARDS) != 0);
  // The chunks and the extent header must fill the space exactly: 4096 bytes from e to the end
  // leave 4096 minus KGH_EXT_HDR for chunks. Guard pages and a running release suspend the rule.
  if (sub && !guards && h->kghdsopc != KGHOP_RELEASE && total + KGH_EXT_HDR != usable) {
    kgherror(ctx, h, KGHE_EXTSUM, e);
  }
}

// Needs the finished walk of all extents in w. Ordinary and reserved free chunks go into one
// count, because the walk did not tell them apart.
void check_lists(kgsmp* ctx, kghds* h, const walked& w) {
  kghbk* bk = kghbkts(h);
  // A single bucket has to accept all sizes, so its lower bound must be zero.
  if (h->kghdsfrn == 1 && bk[0].kghbksiz != 0) kgherror(ctx, h, KGHE_SINGLEBKT, h);
  uint32_t n = 0;
  size_t sum = 0;
  uintptr_t x = 0;
  auto count = [&](kghhd* c) {
    // More chunks listed than free ones walked: a list runs in circles.
    if (++n > w.nfree) kgherror(ctx, h, KGHE_FREECOUNT, c);
    sum += kghsize(c);
    x ^= addr(c);
  };
  for (int b = 0; b < h->kghdsfrn; b++) {
    kghlk* head = &bk[b].kghbkfre;
    for (kghlk* l = head->kghlknxt; l != head; l = l->kghlknxt) {
      kghhd* c = &kghfrof(l)->kghfrhdr;
      if (!kghvalid(c->kghhdszf)) kgherror(ctx, h, KGHE_LISTHDR, c);
      if (!kghisfree(c)) kgherror(ctx, h, KGHE_LISTFREE, c);
      if ((c->kghhdszf & KGHHD_RESERVED) != 0) kgherror(ctx, h, KGHE_LISTRSV, c);
      // A bucket holds sizes from its own bound up to, but not including, the next one. With
      // bounds 64 and 128, a chunk of 100 belongs to the first and one of 128 to the second.
      // Bucket 0 has no lower test and the last bucket no upper one.
      if (b > 0 && kghsize(c) < static_cast<uint32_t>(bk[b].kghbksiz)) kgherror(ctx, h, KGHE_LISTLOW, c);
      if (b + 1 < h->kghdsfrn && kghsize(c) >= static_cast<uint32_t>(bk[b + 1].kghbksiz)) {
        kgherror(ctx, h, KGHE_LISTHIGH, c);
      }
      count(c);
    }
  }
  if (h->kghdslru != nullptr) {
    kghlk* head = &h->kghdslru->kghlursv.kghbkfre;
    for (kghlk* l = head->kghlknxt; l != head; l = l->kghlknxt) {
      kghhd* c = &kghfrof(l)->kghfrhdr;
      if (!kghvalid(c->kghhdszf)) kgherror(ctx, h, KGHE_LISTHDR, c);
      if (!kghisfree(c)) kgherror(ctx, h, KGHE_LISTFREE, c);
      if ((c->kghhdszf & KGHHD_RESERVED) == 0) kgherror(ctx, h, KGHE_RSVLIST, c);
      count(c);
    }
  }
  if (n != w.nfree) kgherror(ctx, h, KGHE_FREECOUNT, h);
  if (sum != w.sumfree) kgherror(ctx, h, KGHE_FREESIZE, h);
  if (x != w.xorfree) kgherror(ctx, h, KGHE_FREEXOR, h);
}

void check_lru(kgsmp* ctx, kghds* h, const walked& w) {
  kghlu* lu = h->kghdslru;
  if (lu == nullptr) return;
  // The heap's own counters are compared with the walk first, then the list itself is counted
  // below.
  if (lu->kghlurcr != w.nrcr || lu->kghlutrn != w.ntrn) kgherror(ctx, h, KGHE_LRUCOUNT, lu);
  uint32_t trn = 0, rcr = 0;
  uintptr_t x = 0;
  bool recurrent = false;
  kghlk* head = &lu->kghlulru;
  for (kghlk* l = head->kghlknxt; l != head; l = l->kghlknxt) {
    // The separator is a bare link inside kghlu, not part of a chunk, so it must be skipped before
    // kghrcof is applied. Chunks behind it count as recurrent, those before it as transient.
    if (l == &lu->kghlusep) {
      recurrent = true;
      continue;
    }
    kghrc* rc = kghrcof(l);
    if (!kghvalid(rc->kghrchdr.kghhdszf)) kgherror(ctx, h, KGHE_LRUHDR, rc);
    if (!kghisrc(rc->kghrchdr.kghhdszf)) kgherror(ctx, h, KGHE_LRUCLASS, rc);
    if (recurrent) {
      rcr++;
    } else {
      trn++;
    }
    // Stops a list that runs in circles, which would otherwise never get back to its head.
    if (rcr + trn > w.nrcr + w.ntrn) kgherror(ctx, h, KGHE_LRUPART, rc);
    x ^= addr(rc);
  }
  // Catches a chunk on the wrong side of the separator, which the total and the xor would miss: 2
  // and 3 expected but 1 and 4 found still add up to 5.
  if (rcr != w.nrcr || trn != w.ntrn) kgherror(ctx, h, KGHE_LRUPART, lu);
  if (x != w.xorlru) kgherror(ctx, h, KGHE_LRUXOR, lu);
}

void check_perm(kgsmp* ctx, kghds* h, const walked& w) {
  uint32_t n = 0;
  uintptr_t x = 0;
  for (kghhd* p = h->kghdsprm; p != nullptr; p = reinterpret_cast<kghpm*>(p)->kghpmprv) {
    if (!kghvalid(p->kghhdszf)) kgherror(ctx, h, KGHE_PERMHDR, p);
    if (kghclass(p) != KGHCL_PERM) kgherror(ctx, h, KGHE_PERMCLASS, p);
    // As an unsigned value a negative kghpmalo becomes huge and fails the size test. The lower
    // limit is the header, which kghpmalo includes.
    const auto alo = static_cast<uint32_t>(reinterpret_cast<kghpm*>(p)->kghpmalo);
    if (alo > kghsize(p)) kgherror(ctx, h, KGHE_PERMALO, p);
    if (alo < sizeof(kghpm)) kgherror(ctx, h, KGHE_PERMSMALL, p);
    if (++n > w.nperm) kgherror(ctx, h, KGHE_PERMCOUNT, p);
    x ^= addr(p);
  }
  if (n != w.nperm) kgherror(ctx, h, KGHE_PERMCOUNT, h);
  if (x != w.xorperm) kgherror(ctx, h, KGHE_PERMXOR, h);
  // Marks are chained through kghhdprv and carry a magic number in place of a chunk word. Each
  // must lie wholly within the part of its permanent chunk already handed out.
  for (kghhd* m = h->kghdsmrk; m != nullptr; m = m->kghhdprv) {
    if (m->kghhdszf != KGHMK_MAGIC) kgherror(ctx, h, KGHE_MKMAGIC, m);
    kghhd* p = reinterpret_cast<kghmk*>(m)->kghmkprm;
    if (p == nullptr || !kghvalid(p->kghhdszf)) kgherror(ctx, h, KGHE_MKPERMHDR, m);
    if (kghclass(p) != KGHCL_PERM) kgherror(ctx, h, KGHE_MKPERMCLASS, m);
    char* from = kghat(p, sizeof(kghpm));
    char* to = kghat(p, static_cast<size_t>(reinterpret_cast<kghpm*>(p)->kghpmalo));
    char* at = reinterpret_cast<char*>(m);
    if (at < from || at + sizeof(kghmk) > to) kgherror(ctx, h, KGHE_MKPLACE, m);
  }
}

}  // namespace

// Takes no latch. The extents must come first, because the other three checks compare against what
// that walk collected. A heap being freed is skipped, as its structures may be half gone.
extern "C" void kghichk(kgsmp* ctx, kghds* h, int recurse) {
  if ((h->kghdsflg & KGHDS_INIT) == 0) kgherror(ctx, h, KGHE_CHKINIT, h);
  if (h->kghdsopc == KGHOP_FREEHEAP) return;
  walked w;
  for (kghex* e = h->kghdsfst; e != nullptr; e = e->kghexnxt) check_extent(ctx, h, e, recurse, &w);
  check_lists(ctx, h, w);
  check_lru(ctx, h, w);
  check_perm(ctx, h, w);
}

extern "C" void kghchk(kgsmp* ctx, kghds* h) {
  // The level is switched off while the check runs and comes back even
  // when the check raises.
  volatile uint32_t lvl = ctx->kghpga.kghpghch;
  ctx->kghpga.kghpghch = 0;
  kgefr fr;
  // An error raised in the check comes back here with a nonzero result; that branch restores the
  // level and passes the error on with kgerse.
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    kghichk(ctx, h, 1);
    kgefrpop(ctx, &fr);
    ctx->kghpga.kghpghch = lvl;
  } else {
    ctx->kghpga.kghpghch = lvl;
    kgerse(ctx);
  }
}

// Only h is checked under its latch. Depending on the level, the heaps in kgsmpg and kgsmsg
// follow, unless one of them is h and so already done.
extern "C" void kghhchk(kgsmp* ctx, kghds* h) {
  kghlget(ctx, h, ctx->kgsmsp != nullptr ? &ctx->kgsmsp->kghla06 : nullptr);
  kghichk(ctx, h, 0);
  kghlfre(ctx, h);
  const uint32_t lvl = kghlevel(ctx);
  kghds* pga = ctx->kgsmpg;
  kghds* sga = ctx->kgsmsp != nullptr ? ctx->kgsmsp->kgsmsg : nullptr;
  if ((lvl & 0x40) != 0 || (lvl & 0x30) != 0) {
    // Level bit 0x10 alone checks this heap without descending; 0x20 or 0x40 also takes in the
    // heaps whose extents it holds.
    if (pga != nullptr && pga != h) kghichk(ctx, pga, (lvl & 0x60) != 0);
    if (sga != nullptr && sga != h) kghichk(ctx, sga, 0);
  }
}

// Follows the back pointers to the extent's first chunk, so the cost grows with the number of
// chunks in front of c.
extern "C" void kghchchk(kgsmp* ctx, kghds* h, kghhd* c) {
  if (c == nullptr) return;
  kghhd* from = nullptr;
  for (;;) {
    if (!kghvalid(c->kghhdszf)) {
      // The second address is the chunk whose back pointer led to the bad header, or zero when c
      // itself is bad.
      kgsfslot(ctx, KGSF_WRF)->kgsfvwrf(ctx, "ERROR:Bad magic number or prv %lx %lx\n",
                                        static_cast<unsigned long>(addr(c)),
                                        static_cast<unsigned long>(addr(from)));
      kgherror(ctx, h, KGHE_CHUNKPRV, c);
      return;
    }
    if (c->kghhdprv == nullptr) break;
    from = c;
    c = c->kghhdprv;
  }
  // The first chunk has a null back pointer and lies directly behind the extent header, which
  // names the owning heap.
  auto* e = reinterpret_cast<kghex*>(reinterpret_cast<char*>(c) - KGH_EXT_HDR);
  if (e->kghexdsc != h) kgherror(ctx, h, KGHE_EXTHEAP, c);
}

// A null c skips the chunk check, as the allocation calls do. They already hold the latch, and
// kghhchk asks for it again.
void kghlvlchk(kgsmp* ctx, kghds* h, kghhd* c) {
  const uint32_t lvl = kghlevel(ctx);
  if (lvl == 0) return;
  if ((lvl & KGHCHK_LEVEL) > 2) kghchchk(ctx, h, c);
  if ((lvl & KGHCHK_HEAP) != 0) kghhchk(ctx, h);
}

// Stores the level in the same field that kghchk clears during a check, so a call in the middle of
// one would switch checking back on. With no event number set, the level is zero.
extern "C" uint32_t kghevt(kgsmp* ctx) {
  const int32_t event = static_cast<int32_t>(kgsfslot(ctx, KGSF_HCHKEVT)->kgsfvnum);
  ctx->kghpga.kghpghch = event != 0 ? static_cast<uint32_t>(kgsevlvl(ctx, event)) : 0;
  return ctx->kghpga.kghpghch;
}
