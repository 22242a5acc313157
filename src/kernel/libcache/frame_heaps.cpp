// Frame heaps: the shared part with one frame pool per child latch, lending
// frames to pins and taking them back, freeing all frames of an object and
// the repair of a frame operation that a dead process left half done. The
// heap manager's reclaim of a free frame is kglffre (the memory callback,
// in libcache_callbacks.cpp).
#include "kernel/libcache/frame_heaps.h"
#include "kernel/libcache/frame_heaps_internal.h"

namespace {

constexpr uint32_t kPoolFlags = KGH_CLEAR | KGH_FREEABLE;
static_assert(kPoolFlags == 0x1002000u);
// A frame chunk holds the record and, aligned behind it, a heap descriptor
// with one bucket.
static_assert(KGLFD_HDSOFF % alignof(kghds) == 0 && KGLFD_HDSOFF >= sizeof(kglfd));

// Steps back from the link to the frame that holds it, so a list head must not be passed; callers
// test for an empty list first.
kglfd* frame_of(kgglk* l) { return reinterpret_cast<kglfd*>(reinterpret_cast<char*>(l) - offsetof(kglfd, kglfdlnk)); }

// Puts a frame back on its object's free list after a half-done get or
// release: out of the in-use list, at the front of the free list unless
// already there; a started heap is handed to the client and unpinned.
void settle(kgsmp* ctx, kglfch* hdr, kglfd* f, int32_t latch, bool prot) {
  // Both list tests let the repair start from whatever step was reached: the frame may be in use,
  // already free or on neither list.
  if (kggchk(ctx, &hdr->kglfchuse, &f->kglfdlnk) != 0) kgllstrm(&f->kglfdlnk);
  if (kggchk(ctx, &hdr->kglfchfre, &f->kglfdlnk) == 0) kgllstfr(&hdr->kglfchfre, &f->kglfdlnk);
  // A KGLFD_NEW frame has no started heap, so there is nothing to hand over or unpin.
  if (f->kglfdsta != KGLFD_NEW) {
    kglfscl(ctx, f->kglfdobj, f);
    kglfunpin(ctx, f, kgllatp(ctx, latch), prot);
  }
}

}  // namespace

// The index is used as it stands and must lie between 0 and kglfsgnlt - 1.
kglfle* kglfent(kgsmp* ctx, int32_t latch) {
  kglfsg* fs = kglfsgp(ctx);
  if (fs == nullptr) kgesinw(ctx, "kglfsgi", 0);
  return &fs->kglfsgent[latch];
}

// True when frame heaps are to be page protected: the level lies in 11 to 9999 (10 is turned
// down), kgsfsg is set, the protection check exists and returns 0, and the background check is
// absent or returns 0.
bool kglfprm(kgsmp* ctx, int32_t level) {
  if (level < 11 || level > 9999 || ctx->kgsmsp->kgsfsg == 0) return false;
  const kgsfchkfn check = kgsfslot(ctx, KGSF_PROTCHK)->kgsfvchk;
  if (check == nullptr || check(ctx) != 0) return false;
  const kgsfhokfn background = kgsfslot(ctx, KGSF_BGCHK)->kgsfvhok;
  return background == nullptr || background(ctx, ctx->kgsupg[0]) == 0;
}

int32_t kglflvl(kgsmp* ctx) {
  const int32_t event = static_cast<int32_t>(KGLSF(ctx, kglsfprt));
  return event != 0 ? kgsevlvl(ctx, event) : 0;
}

// The descriptor lies in the frame's own chunk, so both come and go together. The state turns
// KGLFD_READY last, so a heap whose start was cut short does not count as started.
void kglfstart(kgsmp* ctx, kglfd* f, bool prot) {
  f->kglfdhds = reinterpret_cast<kghds*>(reinterpret_cast<char*>(f) + KGLFD_HDSOFF);
  kghini(ctx, f->kglfdhds, KGLF_EXTSIZE, kgsshp(ctx), KGSMV_NONE, KGSMV_KGLFFR, KGSMV_NONE, 1, nullptr,
         nullptr, prot ? KGHINI_PAGEEXT : 0, "KGLF Frame Heap");
  f->kglfdsta = KGLFD_READY;
}

// Tests the heap's own flag, not the current protection setting, because the setting may have
// changed since kglfstart made the heap.
void kglfopen(kgsmp* ctx, kglfd* f, void* latch) {
  if ((f->kglfdhds->kghdsflg & KGHDS_PAGEEXT) != 0) kghprh(ctx, f->kglfdhds, KGSF_PROT_RW, latch);
}

void kglfempty(kgsmp* ctx, kglfd* f, void* latch) {
  kglfopen(ctx, f, latch);
  kghfrh(ctx, f->kglfdhds);
}

// Makes the heap writable before unpinning, since a repair may find it already set to read-only.
void kglfunpin(kgsmp* ctx, kglfd* f, void* latch, bool prot) {
  kglfopen(ctx, f, latch);
  kghuph(ctx, f->kglfdhds, f, latch);
  if (prot && (f->kglfdhds->kghdsflg & KGHDS_PAGEEXT) != 0) kghprh(ctx, f->kglfdhds, KGSF_PROT_RO, latch);
}

// The low four bits of the namespace choose the client's callback: 0x12 picks entry 2. A null
// entry means the client wants no call.
void kglfscl(kgsmp* ctx, kglob* ob, kglfd* f) {
  const kglsfsclfn scl = KGLSFI(ctx, kglsfscl, ob->kglobhdl->kglhdnsp & 0x0f);
  if (scl != nullptr) scl(ctx, ob, f);
}

// Can be run again after a death part way: the frame is recorded first, it is unlinked only if
// still listed, and the free count is taken afresh from the list instead of being lowered. The
// record's second operand also serves as the pool's cell.
void kglfdrop(kgsmp* ctx, kglfle* e, kglfrc* rc, kglfch* hdr, kglfd* f, void* latch) {
  rc->kglfrcop2 = f;
  if (f->kglfdsta != KGLFD_NEW) kglfempty(ctx, f, latch);
  if (kggchk(ctx, &hdr->kglfchfre, &f->kglfdlnk) != 0) kgllstrm(&f->kglfdlnk);
  hdr->kglfchnfr = kgllstcnt(&hdr->kglfchfre);
  kghxfr(ctx, e->kglflepol, &rc->kglfrcop2, KGHXF_TAG);
}

extern "C" {

void kglfsgi(kgsmp* ctx, int32_t nlatches, uint8_t costper, int32_t limit, int32_t floor) {
  const size_t n = nlatches > 0 ? static_cast<size_t>(nlatches) : 0;
  if (ctx->kgsmsp->kghxsg.kghxsgreg == nullptr) kghxrsvfl(ctx, static_cast<uint32_t>(n));
  kglfsg* fs = static_cast<kglfsg*>(
      kghalp(ctx, kgsshp(ctx), sizeof(kglfsg) + n * sizeof(kglfle), 1, nullptr, "frame reuse"));
  fs->kglfsgnlt = nlatches;
  fs->kglfsgflo = floor;
  fs->kglfsglim = limit;
  fs->kglfsgcpf = costper;
  for (size_t i = 0; i < n; i++) {
    fs->kglfsgent[i].kglflepol = kghxrg(ctx, kgsshp(ctx), static_cast<uint32_t>(KGLFD_SIZE), kPoolFlags,
                                        kgllatp(ctx, static_cast<int32_t>(i)), "frame reuse", 0);
  }
  // Stored last, so kglfsgp gives null until every latch has its pool.
  ctx->kgsmsp->kglfsga = fs;
}

// Lends a frame through the slot, with the handle's child latch held. A free frame is reused
// first; a new one comes from the latch's pool if the cost allows it or insist is set. On
// KGLF_REFUSED the slot is left untouched.
int kglfget(kgsmp* ctx, kglob* ob, void** slot, int insist, int32_t level) {
  const int32_t l = ob->kglobhdl->kglhdlat;
  kgllatchk(ctx, l, "kglfget", ob);
  kglfsg* fs = kglfsgp(ctx);
  kglfle* e = kglfent(ctx, l);
  kglfrc* rc = &e->kglflerec[0];
  void* latch = kgllatp(ctx, l);
  const bool prot = kglfprm(ctx, level);
  if (ob->kglobfda == nullptr) {
    *rc = {KGLFRC_HEADER, ob, nullptr};
    kghds* heap = ob->kglobdat[0]->kgldahds;
    int32_t got = 0;
    kghalo(ctx, heap, sizeof(kglfch), KGH_MINISSIZE, &got, &ob->kglobfda, KGH_CLEAR | KGH_FREEABLE, latch,
           "KGLF control header");
    kglfch* hdr = static_cast<kglfch*>(ob->kglobfda);
    // An empty list head points to itself, which the cleared memory does not yet do.
    kgglkini(&hdr->kglfchfre);
    kgglkini(&hdr->kglfchuse);
    *rc = {0, nullptr, nullptr};
  }
  kglfch* hdr = static_cast<kglfch*>(ob->kglobfda);
  *rc = {KGLFRC_GET, ob, slot};
  kglfd* f;
  if (hdr->kglfchfre.kgglknxt != &hdr->kglfchfre) {
    f = frame_of(hdr->kglfchfre.kgglknxt);
    *slot = f;
    // The slot already names the frame, so kglflcu can still find it while it is on neither list.
    kgllstrm(&f->kglfdlnk);
    switch (f->kglfdsta) {
      case KGLFD_NEW:
        kglfstart(ctx, f, prot);
        break;
      case KGLFD_DIRTY:
        kglfempty(ctx, f, latch);
        f->kglfdptr = nullptr;
        f->kglfdsta = KGLFD_READY;
        break;
      default:
        kglfopen(ctx, f, latch);
        break;
    }
    kghpih(ctx, f->kglfdhds, KGHPIR_PIN);
    f->kglfdrct++;
    hdr->kglfchnru++;
    // Each reuse earns back one unit of cost, down to the floor: with a floor of 2, cost 5 becomes
    // 4 and cost 2 stays.
    if (hdr->kglfchcst > fs->kglfsgflo) hdr->kglfchcst--;
    hdr->kglfchnfr--;
  } else {
    // Refuses a frame that would take the cost over the limit. With limit 100 and 10 per frame,
    // cost 90 passes and ends at 100, while 91 is refused.
    if (insist == 0 && fs->kglfsglim - static_cast<int32_t>(fs->kglfsgcpf) < hdr->kglfchcst) {
      *rc = {0, nullptr, nullptr};
      return KGLF_REFUSED;
    }
    kghxal(ctx, e->kglflepol, slot, KGHXF_TAG);
    f = static_cast<kglfd*>(*slot);
    kglfstart(ctx, f, prot);
    // Set only after the heap is started; until then the null object tells kglflcu that the frame
    // is not yet set up.
    f->kglfdobj = ob;
    hdr->kglfchnal++;
    hdr->kglfchcst += fs->kglfsgcpf;
  }
  if (f->kglfdobj != ob) kgesicu(ctx, ctx->kgefac, KGL_E_FRAMEOBJ, 2, KGENUM(f), KGENUM(ob));
  kgllstfr(&hdr->kglfchuse, &f->kglfdlnk);
  hdr->kglfchnus++;
  *rc = {0, nullptr, nullptr};
  return KGLF_GOT;
}

// Does nothing without a control header or a frame in the slot. The frame goes to the front of the
// free list, where the next kglfget looks first.
void kglfrls(kgsmp* ctx, kglob* ob, void** slot, void* latch, int32_t level) {
  kglfch* hdr = static_cast<kglfch*>(ob->kglobfda);
  if (hdr == nullptr || *slot == nullptr) return;
  kglfd* f = static_cast<kglfd*>(*slot);
  const int32_t l = ob->kglobhdl->kglhdlat;
  kgllatchk(ctx, l, "kglfrls", ob);
  kglfrc* rc = &kglfent(ctx, l)->kglflerec[1];
  const bool prot = kglfprm(ctx, level);
  *rc = {KGLFRC_RELEASE, ob, slot};
  kgllstrm(&f->kglfdlnk);
  hdr->kglfchnus--;
  kgllstfr(&hdr->kglfchfre, &f->kglfdlnk);
  hdr->kglfchnfr++;
  // The client sees the frame while its heap is still pinned; once unpinned, the heap may be
  // reclaimed.
  kglfscl(ctx, ob, f);
  kghuph(ctx, f->kglfdhds, f, latch);
  if (prot && (f->kglfdhds->kghdsflg & KGHDS_PAGEEXT) != 0) kghprh(ctx, f->kglfdhds, KGSF_PROT_RO, latch);
  *slot = nullptr;
  *rc = {0, nullptr, nullptr};
}

void kglfall(kgsmp* ctx, kglob* ob) {
  kglfch* hdr = static_cast<kglfch*>(ob->kglobfda);
  if (hdr == nullptr) return;
  // Frames may be freed only when no pin holds one, so a frame still in use is reported as an
  // internal error.
  if (hdr->kglfchuse.kgglknxt != &hdr->kglfchuse) {
    kgesicu(ctx, ctx->kgefac, KGL_E_FRAMEUSE, 2, KGENUM(ob), KGENUM(kgllstcnt(&hdr->kglfchuse)));
  }
  const int32_t l = ob->kglobhdl->kglhdlat;
  kglfle* e = kglfent(ctx, l);
  kglfrc* rc = &e->kglflerec[1];
  *rc = {KGLFRC_FREEALL, ob, nullptr};
  while (hdr->kglfchfre.kgglknxt != &hdr->kglfchfre) {
    kglfdrop(ctx, e, rc, hdr, frame_of(hdr->kglfchfre.kgglknxt), kgllatp(ctx, l));
  }
  *rc = {0, nullptr, nullptr};
}

void kglflcu(kgsmp* ctx, int32_t latch, int32_t rec) {
  kglfsg* fs = kglfsgp(ctx);
  if (fs == nullptr || rec < 0 || rec > 1) return;
  int32_t l = latch;
  // A number beyond the child latches names no entry, so the first entry with an operation open in
  // this record is repaired. With 4 latches, 7 searches entries 0 to 3.
  if (latch >= fs->kglfsgnlt) {
    l = -1;
    for (int32_t i = 0; i < fs->kglfsgnlt && l < 0; i++) {
      if (fs->kglfsgent[i].kglflerec[rec].kglfrcopr != 0) l = i;
    }
    if (l < 0) return;
  }
  kglfle* e = &fs->kglfsgent[l];
  kglfrc* rc = &e->kglflerec[rec];
  kglob* ob = static_cast<kglob*>(rc->kglfrcop1);
  kglfch* hdr = ob != nullptr ? static_cast<kglfch*>(ob->kglobfda) : nullptr;
  const bool prot = kglfprm(ctx, kglflvl(ctx));
  switch (rc->kglfrcopr) {
    case KGLFRC_HEADER:
      if (hdr != nullptr) {
        kgglkini(&hdr->kglfchfre);
        kgglkini(&hdr->kglfchuse);
      }
      break;
    case KGLFRC_RELEASE:
    // Getting and giving back are repaired alike: the frame ends on the free list and the caller's
    // slot is emptied, so an unfinished get is undone and an unfinished release completed.
    case KGLFRC_GET: {
      void** slot = static_cast<void**>(rc->kglfrcop2);
      kglfd* f = slot != nullptr ? static_cast<kglfd*>(*slot) : nullptr;
      if (f != nullptr && hdr != nullptr) {
        if (f->kglfdobj != nullptr) {
          settle(ctx, hdr, f, l, prot);
        } else {
          f->kglfdobj = ob;
          // Marked new so that the next kglfget starts the heap from the beginning, however far
          // the first start came.
          f->kglfdsta = KGLFD_NEW;
          kgllstfr(&hdr->kglfchfre, &f->kglfdlnk);
        }
      }
      if (hdr != nullptr) {
        // Counted from the lists, because the holder may have died between moving the frame and
        // adjusting a counter.
        hdr->kglfchnfr = kgllstcnt(&hdr->kglfchfre);
        hdr->kglfchnus = kgllstcnt(&hdr->kglfchuse);
      }
      if (slot != nullptr) *slot = nullptr;
      break;
    }
    case KGLFRC_RECLAIM:
    case KGLFRC_FREEALL: {
      // Here the operand is the frame itself, not a slot; null means no frame was being dropped.
      kglfd* f = static_cast<kglfd*>(rc->kglfrcop2);
      if (f != nullptr && hdr != nullptr) kglfdrop(ctx, e, rc, hdr, f, kgllatp(ctx, l));
      if (rc->kglfrcopr == KGLFRC_FREEALL && hdr != nullptr) {
        while (hdr->kglfchfre.kgglknxt != &hdr->kglfchfre) {
          kglfdrop(ctx, e, rc, hdr, frame_of(hdr->kglfchfre.kgglknxt), kgllatp(ctx, l));
        }
        // Set here too because the loop may have had no frame to drop; kglfall begins only with
        // the in-use list empty, hence the second zero.
        hdr->kglfchnfr = 0;
        hdr->kglfchnus = 0;
      }
      break;
    }
    default:
      break;
  }
  *rc = {0, nullptr, nullptr};
}

}  // extern "C"
