// Object state after a load, and errors that name an object: the owner,
// a "." when there is an owner, the object name, an "@" when there is a
// link, and the link, as five text arguments.
#include "kernel/libcache/libcache_internal.h"

namespace {

// Flattens a handle's name into pointers and lengths for the error calls, and records the result
// of a load in the handle's object. kglsec, kglrec and kglmem differ only in the kge routine that
// receives the arguments. kglini checks the load state, lets kglhdii run while the object still
// holds its old status, then stores the new flags and status. The timestamp in the name comes
// last, under the handle's latch unless KGLHD_RON is set.
constexpr int8_t kInvalid = 5;

// The five name arguments of a handle; empty without a name.
struct name_args {
  const uint8_t* own;
  size_t ownl;
  const char* dot;
  const uint8_t* obj;
  size_t objl;
  const char* at;
  const uint8_t* lnk;
  size_t lnkl;
};

// The text holds object, owner and link back to back without separators, so each piece needs its
// length: with lengths 3 and 5, the owner starts at t + 3 and the link at t + 8. The pointers
// refer to the handle's own name, not to a copy.
name_args args_of(const kglhd* hd) {
  static const uint8_t none[1] = {0};
  name_args a = {none, 0, "", none, 0, "", none, 0};
  kglna* na = hd != nullptr ? hd->kglhdnam : nullptr;
  if (na == nullptr) return a;
  uint8_t* t = kglnatxt(na);
  a.obj = t;
  a.objl = na->kglnaobl;
  a.own = t + na->kglnaobl;
  a.ownl = na->kglnaowl;
  a.dot = na->kglnaowl != 0 ? "." : "";
  a.lnk = a.own + na->kglnaowl;
  a.lnkl = na->kglnadll;
  a.at = na->kglnadll != 0 ? "@" : "";
  return a;
}

}  // namespace

#define KGL_NAMEARGS(a)                                                                           \
  KGETXT((a).own, (a).ownl), KGETXT((a).dot, strlen((a).dot)), KGETXT((a).obj, (a).objl), \
      KGETXT((a).at, strlen((a).at)), KGETXT((a).lnk, (a).lnkl)

extern "C" {

void kglsec(kgsmp* ctx, kglhd* hd, int32_t errnum) {
  const name_args a = args_of(hd);
  kgesec5(ctx, ctx->kgefac, errnum, KGL_NAMEARGS(a));
}

void kglrec(kgsmp* ctx, kglhd* hd, int32_t errnum) {
  const name_args a = args_of(hd);
  kgerec5(ctx, ctx->kgefac, errnum, KGL_NAMEARGS(a));
}

size_t kglmem(kgsmp* ctx, kglhd* hd, int32_t errnum, char* buf, size_t len) {
  const name_args a = args_of(hd);
  return kgemem5(ctx, buf, len, ctx->kgefac, errnum, KGL_NAMEARGS(a));
}

void kglini(kgsmp* ctx, kglhd* hd, uint16_t flags, int32_t status, int32_t type, const uint8_t* tim,
            int broadcast) {
  kglob* ob = hd->kglhdobj;
  // Mode 3 on either the object or the handle's pin is enough. The code below uses ob without
  // another check, so it relies on kgesicu not returning.
  if (ob == nullptr || (ob->kglobmod != 3 && hd->kglhdpmd != 3)) {
    kgesicu(ctx, ctx->kgefac, KGL_E_NOTLOADX, 1, KGENUM(hd));
  }
  // Mapped before the kglhdii call, so that call and the object both get 5 for an incoming 6.
  if (status == 6) status = kInvalid;
  const kglsg* sg = kglsgp(ctx);
  if ((broadcast != 0 || hd->kglhdiil.kgliimod != 0) && ctx->kgsmsp->kgsfmi != 0 &&
      (sg->kglsgflg & KGLSG_INVIL) != 0) {
    kglhdii(ctx, hd, status, tim, static_cast<uint32_t>(broadcast));
  }
  ob->kglobflg = flags;
  if ((flags & KGLOB_EXS) != 0) ob->kglobtyp = static_cast<int8_t>(type);
  ob->kglobsta = static_cast<int8_t>(status);
  kglna* na = hd->kglhdnam;
  if (na == nullptr) return;
  if ((hd->kglhdflg & KGLHD_RON) != 0) {
    if (tim != nullptr) {
      memcpy(na->kglnatim, tim, sizeof na->kglnatim);
      na->kglnaflg |= KGLNA_TIM;
    }
    return;
  }
  kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l10);
  const bool set = (na->kglnaflg & KGLNA_TIM) != 0;
  // A first timestamp does not count as a difference, so it is stored without kglhdbr. A null tim
  // against a stored one does, and clears KGLNA_TIM below.
  const bool differs = set ? tim == nullptr || memcmp(na->kglnatim, tim, sizeof na->kglnatim) != 0 : false;
  if (differs) kglhdbr(ctx, hd, 1, 0);
  if (!set || differs) {
    if (tim != nullptr) {
      memcpy(na->kglnatim, tim, sizeof na->kglnatim);
      na->kglnaflg |= KGLNA_TIM;
    } else {
      na->kglnaflg &= static_cast<uint8_t>(~KGLNA_TIM);
    }
  }
  kgllatfre(ctx, hd->kglhdlat);
}

}  // extern "C"
