// Keeps, marks, scans and lock-holder posts of the library cache.
//
// A keep holds a handle's data blocks in memory with no pin; a keep taken
// by a pin with the keep option makes the handle kept pinned, and such a
// handle refuses the plain keep and unkeep (its keep goes with the pin or
// through kglupkp). Scans walk every handle under the whole-cache latch
// and let a callback invalidate or purge it; bit 0x100 of the callback's
// answer ends the walk after that handle.
#include "kernel/libcache/libcache_internal.h"

namespace {

constexpr int8_t kValid = 1;
constexpr int8_t kInvalid = 5;
constexpr int32_t kStopScan = 0x100;


bool kept_pinned(const kglhd* hd) { return (hd->kglhdflg & KGLHD_PKP) != 0; }

__attribute__((noreturn)) void refuse_kept_pinned(kgsmp* ctx, kglhd* hd) {
  kgllatfre(ctx, hd->kglhdlat);
  kgesec0(ctx, ctx->kgefac, static_cast<int32_t>(KGLSF(ctx, kglsfpkp)));
}

// Calls fn for the handle of every child slot of the object, empty slots
// skipped.
template <typename Fn>
void each_child(const kglhd* hd, Fn fn) {
  const kglob* ob = hd->kglhdobj;
  if (ob == nullptr || ob->kglobtab == nullptr) return;
  const kgltb* tb = &ob->kglobtab->kgltactb;
  for (uint32_t i = 0; i < tb->kgltbsiz && tb->kgltbtab != nullptr; i++) {
    void** block = static_cast<void**>(tb->kgltbtab[i / KGLTB_BLOCK]);
    const kglrf* rf = block != nullptr ? static_cast<const kglrf*>(block[i % KGLTB_BLOCK]) : nullptr;
    if (rf != nullptr && rf->kglrfhdl != nullptr) fn(rf->kglrfhdl);
  }
}

// Calls fn for every handle of the hash table, or of the anonymous lists;
// fn answers whether to stop.
template <typename Fn>
void each_named(kglsg* sg, Fn fn) {
  kglht* ht = sg->kglsghts;
  for (uint32_t p = 0; ht != nullptr && p < KGLHT_PAGES && ht->kglhttab[p] != nullptr; p++) {
    for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) {
      kgglk* bucket = &ht->kglhttab[p][b];
      for (kgglk* e = bucket->kgglknxt; e != bucket;) {
        kgglk* next = e->kgglknxt;
        if (fn(kglhdof(e))) return;
        e = next;
      }
    }
  }
}
template <typename Fn>
void each_anonymous(kglsg* sg, Fn fn) {
  for (int32_t i = 0; i < sg->kglsgnlt; i++) {
    kgglk* head = &sg->kglsgano[i];
    for (kgglk* e = head->kgglknxt; e != head;) {
      kgglk* next = e->kgglknxt;
      if (fn(kglhdof(e))) return;
      e = next;
    }
  }
}

bool known(const kglhd* hd) {
  return hd->kglhdobj != nullptr && (hd->kglhdobj->kglobflg & (KGLOB_EXS | KGLOB_NEX)) != 0;
}

}  // namespace

extern "C" {

void kglkep(kgsmp* ctx, kglhd* hd, uint16_t mask, int children) {
  if (hd == nullptr || hd->kglhdlmd == 0 || mask == 0) {
    kgesicu(ctx, ctx->kgefac, KGL_E_KEEPARGS, 2, KGENUM(hd), KGENUM(mask));
  }
  kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l01);
  if (kept_pinned(hd)) refuse_kept_pinned(ctx, hd);
  mask |= 1;
  if ((mask & ~hd->kglhdkmk) != 0) kglhdkp(ctx, hd, mask);
  if (children != 0) {
    each_child(hd, [&](kglhd* child) {
      if ((mask & ~child->kglhdkmk) != 0) kglhdkp(ctx, child, mask);
    });
  }
  kgllatfre(ctx, hd->kglhdlat);
}

void kglukp(kgsmp* ctx, kglhd* hd) {
  if (hd == nullptr || hd->kglhdlmd == 0) kgesicu(ctx, ctx->kgefac, KGL_E_UNKEEPARGS, 1, KGENUM(hd));
  kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l01);
  if (kept_pinned(hd)) refuse_kept_pinned(ctx, hd);
  if (hd->kglhdkmk != 0) kglhduk(ctx, hd, 0);
  each_child(hd, [&](kglhd* child) {
    if (child->kglhdkmk != 0) kglhduk(ctx, child, 0);
  });
  kgllatfre(ctx, hd->kglhdlat);
}

void kglupkp(kgsmp* ctx, kglhd* hd, uint16_t mask) {
  if (!kept_pinned(hd)) return;
  if ((mask & 1) != 0) kgesicu(ctx, ctx->kgefac, KGL_E_UNKEEPARGS, 1, KGENUM(hd));
  const int32_t l = hd->kglhdlat;
  kgllatget(ctx, l, &ctx->kgsmsp->kgl2l01);
  kgllc* rc = kgllcp(kglsgp(ctx), l, 0);
  kgllcset(ctx, rc, KGLLC_UNKEEP);
  rc->kgllcpt1 = hd;
  rc->kgllcmsk[0] = mask;
  hd->kglhdkmk &= static_cast<uint16_t>(~mask);
  kglob* ob = hd->kglhdobj;
  for (int i = 1; i < KGL_DATABLOCKS && ob != nullptr; i++) {
    kglda* da = ob->kglobdat[i];
    if ((mask & (1u << i)) == 0 || da == nullptr || da->kgldahds == nullptr || da->kgldacnt != 0) continue;
    if ((da->kgldaflg & (KGLDA_PGAHDS | KGLDA_PGA)) == 0) kglunpheap(ctx, da->kgldahds, ob, kgllatp(ctx, l));
  }
  rc->kgllcopr = 0;
  kgllatfre(ctx, l);
}

void kgluka(kgsmp* ctx) {
  kglsg* sg = kglsgp(ctx);
  kglwlget(ctx, &ctx->kgsmsp->kglla06);
  auto unkeep = [ctx](kglhd* hd) {
    hd->kglhdflg &= ~(KGLHD_KEP | KGLHD_PKP);
    kglhduk(ctx, hd, 1);
    return false;
  };
  each_anonymous(sg, unkeep);
  each_named(sg, unkeep);
  kglwlfre(ctx);
}

void kglmk0(kgsmp* ctx, kglhd* hd) {
  kglob* ob = hd->kglhdobj;
  if (ob == nullptr || (ob->kglobmod != 3 && hd->kglhdpmd != 3)) {
    kgesicu(ctx, ctx->kgefac, KGL_E_MARKNOTX, 4, KGENUM(hd), KGENUM(ob), KGENUM(ob != nullptr ? ob->kglobmod : 0),
            KGENUM(hd->kglhdpmd));
  }
  kghds* heap = ob->kglobdat[0]->kgldahds;
  kghfsh(ctx, heap);
  if (kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt != nullptr) heap->kghdsrec = KGHDS_SHARED;
  hd->kglhddmk |= 1;
  hd->kglhdlmk |= 1;
}

void kglscn(kgsmp* ctx, kglscnfn cb, void* arg) {
  kglsg* sg = kglsgp(ctx);
  kglwlget(ctx, &ctx->kgsmsp->kglla06);
  each_named(sg, [&](kglhd* hd) {
    if (!known(hd)) return false;
    const int r = cb(arg, hd);
    if ((r & 0xff) == 1) {
      if (hd->kglhdpmd != 0) {
        hd->kglhdflg |= KGLHD_OBS;
      } else {
        kglobpg(ctx, hd->kglhdobj);
      }
      kglhdiv(ctx, hd, 1);
    }
    return (r & kStopScan) != 0;
  });
  kglwlfre(ctx);
}

void kglsca(kgsmp* ctx, kglscnfn cb, void* arg) {
  kglsg* sg = kglsgp(ctx);
  kglwlget(ctx, &ctx->kgsmsp->kglla06);
  each_anonymous(sg, [&](kglhd* hd) {
    if (!known(hd)) return false;
    const int r = cb(arg, hd);
    kglob* ob = hd->kglhdobj;
    if ((r & 0xff) == 1) {
      if (ob->kglobsta == kValid) kglhdbr(ctx, hd, 0, 1);
      if (hd->kglhdpmd != 0) {
        ob->kglobsta = kInvalid;
      } else {
        kglobpg(ctx, ob);
      }
    } else if ((r & 0xff) == 2 && ob->kglobtab != nullptr) {
      ob->kglobtab->kgltaatb.kgltbcnt = 0;
      ob->kglobtab->kgltantb.kgltbcnt = 0;
    }
    return (r & kStopScan) != 0;
  });
  kglwlfre(ctx);
}

void kglpsl(kgsmp* ctx, kglhd* hd, int32_t mode) {
  if (hd->kglhdlmd == 0) kgesicu(ctx, ctx->kgefac, KGL_E_POSTNOLOCK, 1, KGENUM(hd));
  kgsms* sh = ctx->kgsmsp;
  const kgsfsprfn spr = kgsfslot(ctx, KGSF_SESPRC)->kgsfvspr;
  kglposts posts = {};
  kgllatget(ctx, hd->kglhdlat, &sh->kgl2l01);
  for (kgglk* e = hd->kglhdlow.kgglknxt; e != &hd->kglhdlow; e = e->kgglknxt) {
    kgllk* lk = kgllkof(e);
    if (lk->kgllkmod != mode) continue;
    kglpostadd(ctx, &posts, spr != nullptr && lk->kgllkses != nullptr ? spr(ctx, lk->kgllkses) : nullptr, &sh->kgl2p03);
  }
  kgllatfre(ctx, hd->kglhdlat);
  kglpostsend(ctx, &posts, &sh->kgl2p03);
}

}  // extern "C"
