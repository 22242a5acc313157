// Contexts: a file table and the FIBs registered in it. A private context
// is a chunk of the process heap; a shared one is an item of the shared
// pool, taken and returned with the pool's latch held, and may be a state
// object linked under a parent.
#include <string.h>

#include "kernel/fileio/file_framework_internal.h"

namespace {

const char* const kCtxName = "KGFF context";
const char* const kHeapName = "KGFF heap";

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

kgsms* shared_part(kgsmp* ctx) { return ctx->kgsmsp; }

// The pool latch through the service vector, with the location word of the
// path that takes it.
void latch_get(kgsmp* ctx, uintptr_t* location) {
  const kgsflgtfn get = kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt;
  if (get != nullptr) get(ctx, shared_part(ctx)->kgffla, 1, nullptr, location);
}
void latch_free(kgsmp* ctx) {
  const kgsflfrfn fre = kgsfslot(ctx, KGSF_LATFRE)->kgsfvlfr;
  if (fre != nullptr) fre(ctx, shared_part(ctx)->kgffla);
}

void init_heap(kgsmp* ctx, kgffcx* cx, kghds* parent) {
  const size_t sizes[1] = {0};
  const uint32_t classes[1] = {0};
  kghini(ctx, &cx->kgffcxhp, KGFF_EXTSIZE, parent, KGSMV_NONE, KGSMV_NONE, KGSMV_NONE, 1, sizes, classes, 0,
         kHeapName);
}

// The fields shared by both kinds; the slot is reserved last.
void fill(kgsmp* ctx, kgffcx* cx, kgkcx* table, uint32_t options) {
  cx->kgffcxopt = options;
  cx->kgffcxtab = table;
  kgglkini(&cx->kgffcxfre);
  cx->kgffcxslot = kgkrsvslot(ctx, table);
  cx->kgffcxchk = KGFF_CX_CHECK;
}

// Returns a shared context's item to the pool under the latch.
void release_item(kgsmp* ctx, kgffcx* cx, uintptr_t* location) {
  kgffsga* sga = kgffsgap(ctx);
  latch_get(ctx, location);
  sga->kgffsgitem = cx;
  sga->kgffsgrcv = 1;
  cx->kgffcxso.kgssoflg &= static_cast<uint8_t>(~KGSSO_INIT);
  if (cx->kgffcxso.kgssoown != nullptr) kgssrm(ctx, &cx->kgffcxso);
  void* cell = cx;
  kghxfr(ctx, sga->kgffsgpool, &cell, KGHXF_TAG);
  sga->kgffsgrcv = 0;
  sga->kgffsgitem = nullptr;
  latch_free(ctx);
}

// Takes an item of the shared pool under the latch, cleared and owned by
// this process.
kgffcx* take_item(kgsmp* ctx) {
  kgffsga* sga = kgffsgap(ctx);
  void* cell = nullptr;
  latch_get(ctx, &shared_part(ctx)->kgffl1);
  sga->kgffsgrcv = 1;
  kgffcx* cx = static_cast<kgffcx*>(kghxal(ctx, sga->kgffsgpool, &cell, KGHXF_TAG));
  sga->kgffsgitem = cx;
  memset(cx, 0, sizeof *cx);
  kgglkini(&cx->kgffcxso.kgssolnk);
  cx->kgffcxown = kgffownw(ctx);
  sga->kgffsgrcv = 0;
  sga->kgffsgitem = nullptr;
  latch_free(ctx);
  return cx;
}

// Completes a new context inside an error frame: its heap, its fields, its
// slot and (shared, with a parent) its link under the parent. A failure
// gives back heap and context before the error passes on.
kgffcx* complete(kgsmp* ctx, kgffcx* cx, kgkcx* table, uint32_t options, kgsso* parent) {
  const bool shared = (options & KGFF_CX_SHARED) != 0;
  volatile bool heap_ready = false;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    init_heap(ctx, cx, shared ? shared_part(ctx)->kgsmsg : ctx->kgsmpg);
    heap_ready = true;
    fill(ctx, cx, table, options);
    if (shared && parent != nullptr) {
      kgssad(ctx, static_cast<uint8_t>(shared_part(ctx)->kgffi), &cx->kgffcxso, parent);
      cx->kgffcxso.kgssoflg |= KGSSO_INIT;
    }
    kgefrpop(ctx, &fr);
    return cx;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  if (heap_ready) kghfrh(ctx, &cx->kgffcxhp);
  cx->kgffcxchk = 0;
  if (shared) {
    release_item(ctx, cx, &shared_part(ctx)->kgffl2);
  } else {
    kghfrf(ctx, ctx->kgsmpg, cx, kCtxName);
  }
  kgebapop(ctx, &ba);
  kgerse(ctx);
}

// The state-object type record of a context, or null.
const kgssd* type_of(kgsmp* ctx, const kgsso* so) {
  const kgssd* table = static_cast<const kgssd*>(kgsfslot(ctx, KGSF_SOTYPES)->kgsfvptr);
  return table != nullptr ? &table[so->kgssotyp] : nullptr;
}

// The per-type operations, which the state-object layer calls without the
// generic context: the delete's argument is the context when kgffdes
// calls it, else the context of this process is used.
int iop_delete(kgsso* obj, void* arg) {
  kgsmp* ctx = arg != nullptr ? static_cast<kgsmp*>(arg) : kgffpctx();
  return ctx != nullptr ? kgffidel(ctx, reinterpret_cast<kgffcx*>(obj)) : 0;
}
void iop_dump(kgsso* obj, int32_t level) {
  kgsmp* ctx = kgffpctx();
  if (ctx != nullptr) kgffidmp(ctx, reinterpret_cast<kgffcx*>(obj), level);
}

// Is item on the pool's free list (linked through the items' first word)?
bool on_free_list(const kghxf* pool, const void* item) {
  for (const void* p = pool->kghxffre; p != nullptr; p = *static_cast<void* const*>(p)) {
    if (p == item) return true;
  }
  return false;
}

}  // namespace

static_assert(offsetof(kgffcx, kgffcxso) == 0, "a context is a state object");

extern "C" const kgssx kgffiop = {iop_delete, iop_dump, nullptr};

extern "C" void kgffcre(kgsmp* ctx, kgffcx** out, kgkcx* table, uint32_t options, kgsso* parent,
                        kgsso** outso) {
  // A shared context needs the shared area and its pool (kgffsgi).
  if (out == nullptr || table == nullptr || ((options & KGFF_CX_SHARED) != 0 && kgffsgap(ctx) == nullptr)) {
    kgesicu(ctx, ctx->kgefac, KGFF_E_CREATE, 2, KGENUM(addr(out)), KGENUM(addr(table)));
  }
  if ((options & KGFF_CX_SHARED) == 0) {
    kgffcx* cx = static_cast<kgffcx*>(kghalf(ctx, ctx->kgsmpg, sizeof(kgffcx), 1, nullptr, kCtxName));
    *out = complete(ctx, cx, table, options, nullptr);
    return;
  }
  kgffcx* cx = complete(ctx, take_item(ctx), table, options, parent);
  *out = cx;
  if (outso != nullptr) *outso = &cx->kgffcxso;
}

extern "C" void kgffdes(kgsmp* ctx, kgffcx* cx) {
  if (!kgffcxlive(cx)) kgesicu(ctx, ctx->kgefac, KGFF_E_DESTROY, 1, KGENUM(addr(cx)));
  // No handle of any user may keep pointing at this context's FIBs.
  kgkhd* hd = kgkcon(ctx, cx->kgffcxtab);
  kgkclrslot(ctx, hd, cx->kgffcxslot);
  kgkdcn(ctx, hd);
  cx->kgffcxchk = 0;
  if ((cx->kgffcxopt & KGFF_CX_SHARED) == 0) {
    kghfrh(ctx, &cx->kgffcxhp);
    kghfrf(ctx, ctx->kgsmpg, cx, kCtxName);
    return;
  }
  kgsso* so = &cx->kgffcxso;
  if (so->kgssoown == nullptr) {
    kgffidel(ctx, cx);
    return;
  }
  const kgssd* type = type_of(ctx, so);
  if (type != nullptr && (type->kgssdflg & KGSSD_DESCEND) != 0 && (so->kgssoflg & KGSSO_INIT) != 0 &&
      kgssdh(ctx, so, ctx) == 0) {
    return;  // some children remain: the context stays
  }
  if (type != nullptr && type->kgssdops != nullptr && type->kgssdops->kgssxdel != nullptr) {
    type->kgssdops->kgssxdel(so, ctx);
  } else if (type != nullptr && type->kgssdgop != nullptr && type->kgssdgop->kgssgdel != nullptr) {
    type->kgssdgop->kgssgdel(ctx, so, ctx);
  } else {
    kgffiop.kgssxdel(so, ctx);
  }
}

extern "C" int kgffidel(kgsmp* ctx, kgffcx* cx) {
  kghfrh(ctx, &cx->kgffcxhp);
  release_item(ctx, cx, &shared_part(ctx)->kgffl2);
  return 1;
}

extern "C" void kgffidmp(kgsmp* ctx, kgffcx* cx, int32_t level) {
  kgssdc(ctx, &cx->kgffcxso, level);
  kgsfslot(ctx, KGSF_WRF)->kgsfvwrf(ctx, "KGFF INSTANCE: slot in FIB table=%d\n", static_cast<int>(cx->kgffcxslot));
}

extern "C" void kgfflcu(kgsmp* ctx, void* /*item*/) {
  kgffsga* sga = kgffsgap(ctx);
  if (sga == nullptr) return;
  kghxcu(ctx, nullptr, shared_part(ctx)->kgffla);
  kgffcx* cx = static_cast<kgffcx*>(sga->kgffsgitem);
  if (sga->kgffsgrcv == 1 && cx != nullptr) {
    // Finish the release the dead process was making, unless the pool's
    // own clean-up already took the item back.
    cx->kgffcxso.kgssoflg &= static_cast<uint8_t>(~KGSSO_INIT);
    if (cx->kgffcxso.kgssoown != nullptr) kgssrm(ctx, &cx->kgffcxso);
    if (!on_free_list(sga->kgffsgpool, cx)) {
      void* cell = cx;
      kghxfr(ctx, sga->kgffsgpool, &cell, KGHXF_TAG);
    }
    sga->kgffsgitem = nullptr;
  }
  sga->kgffsgrcv = 0;
}
