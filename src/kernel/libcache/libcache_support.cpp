// The tests and small operations that objects, handles and locks share:
// idle handles and unpinnable object heaps, pinning of handle chunks and
// block-0 heaps, the current process and call heap, and the host's wait,
// post and check slots (each skipped when empty, as in client processes).
#include "kernel/libcache/libcache_internal.h"

namespace {

// Answers whether a handle or its heap may be released, and wraps the pinning, latch, wait and
// post calls the cache makes. Handles are pinned through the chunk header directly in front of
// them, except KGLHD_CGA handles, which the pin calls leave alone. Heaps are pinned only once they
// have a type and a first extent. Wakeups can be gathered in a kglposts batch and sent together by
// kglpostsend.
kghrc* chunk_of(const kglhd* hd) {
  return reinterpret_cast<kghrc*>(reinterpret_cast<char*>(const_cast<kglhd*>(hd)) - sizeof(kghrc));
}

// Objects marked KGLOB_XLATCH use the single kgllat; others use the child latch their handle is
// assigned to.
void* latch_of(kgsmp* ctx, const kglob* ob) {
  return (ob->kglobpad[0] & KGLOB_XLATCH) != 0 ? ctx->kgsmsp->kgllat : kgllatp(ctx, ob->kglobhdl->kglhdlat);
}

}  // namespace

bool kglidle(const kglhd* hd) {
  return hd->kglhdlmd == 0 && hd->kglhdpmd == 0 && kglempty(&hd->kglhdref) && kglempty(&hd->kglhdlwt) &&
         kglempty(&hd->kglhdltm) && kglempty(&hd->kglhdpwt) && kglempty(&hd->kglhdptm) &&
         (hd->kglhdflg & (KGLHD_USE | KGLHD_KEP)) == 0 && hd->kglhdkmk == 0;
}

// A KGLHD_PN0 handle has a stricter test: locks count as well as pins, so its heaps stay while a
// lock is held or kglhdltm has an entry.
bool kglunpinnable(const kglhd* hd) {
  return hd->kglhdobj != nullptr && hd->kglhdpmd == 0 &&
         ((hd->kglhdflg & KGLHD_PN0) == 0 || (hd->kglhdlmd == 0 && kglempty(&hd->kglhdltm))) &&
         hd->kglhdkmk == 0 && (hd->kglhdflg & KGLHD_KEP) == 0;
}

// KGLHD_CGA is tested first, so the chunk header in front of such a handle is never read.
bool kglhdpinned(const kglhd* hd) {
  if ((hd->kglhdflg & KGLHD_CGA) != 0) return true;
  return (chunk_of(hd)->kghrcflg & KGHRC_PINNED) != 0;
}

void kglhdpin(kgsmp* ctx, kglhd* hd, int mode) {
  if ((hd->kglhdflg & KGLHD_CGA) != 0) return;
  kghpir(ctx, kgsshp(ctx), hd, mode);
}

// The pinned test makes a repeated call do nothing instead of unpinning the chunk twice.
void kglhdrecr(kgsmp* ctx, kglhd* hd) {
  if ((hd->kglhdflg & KGLHD_CGA) != 0 || !kglhdpinned(hd)) return;
  kghupr(ctx, kgsshp(ctx), hd, kgllatp(ctx, hd->kglhdlat));
}

void kglpinheap(kgsmp* ctx, kghds* heap, int mode) {
  if (heap == nullptr || heap->kghdshet == KGSMV_NONE || heap->kghdsfst == nullptr) return;
  kghpih(ctx, heap, mode);
}

void kglunpheap(kgsmp* ctx, kghds* heap, void* owner, void* latch) {
  if (heap == nullptr || heap->kghdshet == KGSMV_NONE || heap->kghdsfst == nullptr) return;
  if (kghispih(ctx, heap) == 0) return;
  kghuph(ctx, heap, owner, latch);
}

// Indexes 0 to kglsgnlt - 1 are child latches and anything higher is kgllat, matching the order in
// which kglpgi fills its latch array.
void* kgllatw(kgsmp* ctx, int32_t i) {
  return i >= kglsgp(ctx)->kglsgnlt ? ctx->kgsmsp->kgllat : kgllatp(ctx, i);
}

void kglobpin0(kgsmp* ctx, kglob* ob) {
  kglda* d0 = ob->kglobdat[0];
  if (d0 != nullptr) kglpinheap(ctx, d0->kgldahds, 0);
}

void kglobunp0(kgsmp* ctx, kglob* ob) {
  kglda* d0 = ob->kglobdat[0];
  if (d0 != nullptr) kglunpheap(ctx, d0->kgldahds, ob, latch_of(ctx, ob));
}

// The first kgsupg entry is the address of a cell holding the process, hence the double step; a
// null entry gives null.
kgsso* kglcprc(kgsmp* ctx) {
  void* cell = ctx->kgsupg[0];
  return cell != nullptr ? *static_cast<kgsso**>(cell) : nullptr;
}

kghds* kglcheap(kgsmp* ctx) {
  kgsso* call = kglown(ctx, KGLOWN_CALL);
  if (call == nullptr) kgesinw(ctx, "kglcheap", 0);
  kghds* heap = nullptr;
  // The host's slot gives the byte offset of the heap pointer inside the call object, whose layout
  // is not known here.
  memcpy(&heap, reinterpret_cast<char*>(call) + kgsfslot(ctx, KGSF_CHPOFF)->kgsfvnum, sizeof heap);
  if (heap == nullptr) kgesinw(ctx, "kglcheap", 1, KGENUM(call));
  return heap;
}

bool kglbgproc(kgsmp* ctx, kgsso* process) {
  const kgsfhokfn bg = kgsfslot(ctx, KGSF_BGCHK)->kgsfvhok;
  return bg != nullptr && bg(ctx, process) != 0;
}

int32_t kglpendint(kgsmp* ctx) {
  const kgsfchkfn pend = kgsfslot(ctx, KGSF_PENDINT)->kgsfvchk;
  return pend != nullptr ? pend(ctx) : 0;
}

void kglwait(kgsmp* ctx, int32_t seconds, uintptr_t* event, void* object, void* lock, int32_t mode) {
  const kgsfwatfn wait = kgsfslot(ctx, KGSF_WAIT)->kgsfvwat;
  if (wait != nullptr) wait(ctx, seconds, event, object, lock, mode);
}

void kglpost(kgsmp* ctx, kgsso* process, uintptr_t* loc) {
  const kgsfpstfn post = kgsfslot(ctx, KGSF_POST)->kgsfvpst;
  if (post != nullptr) post(ctx, process, loc);
}

// The flag is set to 1 before the slot is looked at, so the caller finds it defined even when no
// check is installed.
bool kglownkeep(kgsmp* ctx, kgsso* owner, uint32_t* flag) {
  const kgsfochfn check = kgsfslot(ctx, KGSF_OWNCHK)->kgsfvoch;
  *flag = 1;
  return check != nullptr && check(ctx, owner, flag) != 0;
}

// The batch holds 32 processes; a 33rd is posted at once. loc is not stored, so kglpostsend must
// be given the same one.
void kglpostadd(kgsmp* ctx, kglposts* p, kgsso* process, uintptr_t* loc) {
  if (p->n < 32) {
    p->procs[p->n++] = process;
  } else {
    kglpost(ctx, process, loc);
  }
}

void kglpostsend(kgsmp* ctx, kglposts* p, uintptr_t* loc) {
  for (int i = 0; i < p->n; i++) kglpost(ctx, p->procs[i], loc);
  p->n = 0;
}
