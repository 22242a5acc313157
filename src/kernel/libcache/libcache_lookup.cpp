// Lookup and lock, and lock release. A caller describes the handle it
// wants in a lookup descriptor (by name, by an entry of a parent's
// dependency tables, as a child, by address or as a new anonymous handle),
// and gets the handle back with a lock of the owner kind it names. An
// owner that already holds a lock on the handle gets that lock again with
// its use count raised, so that releases balance the lookups.
#include "kernel/libcache/libcache_internal.h"

namespace {

constexpr uint8_t kCgaLock = 0x10;
constexpr uint16_t kCountStuck = 0xfffe;  // counts from here on stay as they are
constexpr int32_t kPipeNamespace = 7;

// Creation flags of a handle from the request's option flags.
uint32_t creation_flags(uint32_t flg) {
  uint32_t c = 0;
  if ((flg & 0x1) != 0) c |= KGLHD_RON;
  if ((flg & 0x2) != 0) c |= KGLHD_REM;
  if ((flg & 0x4) != 0) c |= KGLHD_FIX;
  if ((flg & 0x2000000) != 0) c |= KGLHD_PN0;
  return c;
}

void raise_count(kgllk* lk, int by) {
  for (int i = 0; i < by; i++) {
    if (lk->kgllkcnt <= 0xfffd) lk->kgllkcnt++;
  }
}

// Drops one use of the lock (or, with all, every use); err is the internal
// error of a count that cannot be released.
void drop(kgsmp* ctx, kgllk** slot, bool all, int32_t err) {
  if (slot == nullptr || *slot == nullptr) return;
  kgllk* lk = *slot;
  const uint16_t n = lk->kgllkcnt;
  if (n == 0 || n == 0xffff) kgesicu(ctx, ctx->kgefac, err, 1, KGENUM(n));
  if ((lk->kgllkflg & kCgaLock) != 0) {
    lk->kgllkcnt = 0;
  } else if (n < kCountStuck) {
    if (all || n < 2) {
      kgllkdl(ctx, lk, 1);
    } else {
      lk->kgllkcnt = static_cast<uint16_t>(n - 1);
    }
  }
  *slot = nullptr;
}

}  // namespace

extern "C" {

kglhd* kglget(kgsmp* ctx, kglds* ds, int32_t mode, int32_t kind, kgllk** out) {
  kglsg* sg = kglsgp(ctx);
  const uint32_t flg = ds->kgldsflg;
  const int32_t way = ds->kgldsbyw;
  const int32_t ns = ds->kgldsnsp;
  if (mode != 1 && (mode < 1 || mode > 3 || ((flg & 0x1) != 0 && ns != kPipeNamespace))) {
    kgesicu(ctx, ctx->kgefac, KGL_E_LOCKMODE, 2, KGENUM(mode), KGENUM(flg));
  }
  kgsso* owner = kglown(ctx, kind);
  if (owner == nullptr) kgesicu(ctx, ctx->kgefac, KGL_E_NOOWNER, 1, KGENUM(kind));
  if ((way == 4 || (way == 2 && ds->kgldsnam == nullptr)) && (flg & 0x1) == 0) {
    kgesicu(ctx, ctx->kgefac, KGL_E_WAYRON, 2, KGENUM(way), KGENUM(ds->kgldsnam));
  }
  kglhd* parent = ds->kgldshdl;
  if (way == 2 && (((parent->kglhdflg & KGLHD_CGA) != 0) != ((flg & 0x8) != 0))) {
    kgesicu(ctx, ctx->kgefac, KGL_E_PRIVPARENT, 1, KGENUM(parent));
  }
  if ((flg & 0x8) != 0) {
    if ((flg & 0x1) == 0 || kind != KGLOWN_CALL || (way != 0 && way != 2 && way != 4)) {
      kgesicu(ctx, ctx->kgefac, KGL_E_PRIVWAY, 1, KGENUM(way));
    }
    kglhd* hd = kglhdac(ctx, ds->kgldsnam, ns, way == 2 ? parent->kglhdobj : nullptr, ds->kgldsnum);
    kgllk* lk = kgllkac(ctx, hd);
    ds->kgldssta = 0;
    lk->kgllkcnt = 1;
    *out = lk;
    return hd;
  }
  kglhd* hd = nullptr;
  kglrf* entry = nullptr;
  switch (way) {
    case 0:
      hd = kglhdgn(ctx, ds->kgldsnam, ns, creation_flags(flg), 3, 0, 0);
      break;
    case 1:
    case 5: {
      entry = kgldpent(parent->kglhdobj, ds->kgldsnum, way == 5);
      if (entry == nullptr || entry->kglrfhdl == nullptr) {
        if (entry != nullptr && (entry->kglrfflg & KGLRF_INV) != 0) {
          ds->kgldssta = 1;
          return nullptr;
        }
        kgesicu(ctx, ctx->kgefac, KGL_E_NOENTRY, 3, KGENUM(parent), KGENUM(ds->kgldsnum), KGENUM(way == 1 ? 1 : 2));
      }
      hd = entry->kglrfhdl;
      kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l01);
      break;
    }
    case 2: {
      uint32_t pos = ds->kgldsnum;
      hd = kglhdgc(ctx, parent->kglhdobj, &pos, ds->kgldsnam, ns, creation_flags(flg), (flg & 0x20) != 0 ? 1 : 0);
      if (hd->kglhdlat != parent->kglhdlat) {
        kgllatfre(ctx, parent->kglhdlat);
        kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l01);
      }
      break;
    }
    case 3:
      hd = kglhdgh(ctx, parent, ds->kgldshsh);
      if (hd == nullptr || (hd->kglhdflg & KGLHD_RON) == 0) {
        if (hd != nullptr) kgllatfre(ctx, hd->kglhdlat);
        ds->kgldssta = 2;
        return nullptr;
      }
      break;
    case 4:
      kgllatget(ctx, 0, &ctx->kgsmsp->kgl2l01);
      hd = kglhdal(ctx, nullptr, ns, KGLHD_RON | ((flg & 0x2000000) != 0 ? KGLHD_PN0 : 0), nullptr, 0, 0);
      break;
    default:
      kgesicu(ctx, ctx->kgefac, KGL_E_BADWAY, 1, KGENUM(way));
  }
  const int32_t l = hd->kglhdlat;
  ds->kgldssta = 0;
  kgllk* lk = nullptr;
  if ((flg & 0x10) == 0 && !(hd->kglhdlmd == 0 && mode != 1)) {
    if (hd->kglhdlmd == 3 && mode == 2 && (kind == KGLOWN_TRANSACTION || kind == KGLOWN_CALL) &&
        !kglempty(&hd->kglhdlow) && kgllkof(hd->kglhdlow.kgglknxt)->kgllkuse == kglown(ctx, KGLOWN_USER)) {
      mode = 1;
    }
    const kgssp* container = reinterpret_cast<const kgssp*>(owner);
    for (const kgglk* e = container->kgsspchl.kgglknxt; e != &container->kgsspchl && lk == nullptr;
         e = e->kgglknxt) {
      kgsso* so = reinterpret_cast<kgsso*>(reinterpret_cast<char*>(const_cast<kgglk*>(e)) - offsetof(kgsso, kgssolnk));
      if (so->kgssotyp != ctx->kgsmsp->kgllck) continue;
      kgllk* cand = reinterpret_cast<kgllk*>(so);
      if (cand->kgllkhdl != hd || cand->kgllkmod == 0) continue;
      if (cand->kgllkmod != mode && (mode == 1 || cand->kgllkmod == 1)) continue;
      if (kglmcv(cand->kgllkmod, mode) == 0) {
        if ((flg & 0x40) == 0) {
          kgllatfre(ctx, l);
          kgesicu(ctx, ctx->kgefac, KGL_E_WEAKLOCK, 4, KGENUM(mode), KGENUM(cand), KGENUM(hd), KGENUM(owner));
        }
        raise_count(cand, 1);
        ds->kgldssta = 9;
      }
      lk = cand;
    }
  }
  if (lk == nullptr) {
    if ((flg & 0x80) != 0) {
      kgllc* rc = kgllcp(sg, l, 0);
      if (rc->kgllcopr == KGLLC_HDALLOC) rc->kgllcopr = 0;
      kgllatfre(ctx, l);
      ds->kgldssta = 6;
      return nullptr;
    }
    lk = kgllkal(ctx, hd, mode, owner, (flg & 0x2000) != 0, (flg & 0x8000000) != 0);
    kgllatget(ctx, l, &ctx->kgsmsp->kgl2l01);
    if (way == 1 && (entry->kglrfflg & KGLRF_INV) != 0) {
      kgllatfre(ctx, l);
      kgllkdl(ctx, lk, 1);
      ds->kgldssta = 1;
      return nullptr;
    }
  }
  kgllatfre(ctx, l);
  raise_count(lk, 1);
  *out = lk;
  return hd;
}

void kglrls(kgsmp* ctx, kgllk** slot) { drop(ctx, slot, false, KGL_E_RLSCOUNT); }

void kglrel(kgsmp* ctx, kgllk** slot) { drop(ctx, slot, true, KGL_E_RELCOUNT); }

void kglrla(kgsmp* ctx, int32_t kind) {
  kglsoeach(kglown(ctx, kind), static_cast<uint8_t>(ctx->kgsmsp->kgllck),
            [ctx](kgsso* so) { kgllkdl(ctx, reinterpret_cast<kgllk*>(so), 1); });
}

}  // extern "C"
