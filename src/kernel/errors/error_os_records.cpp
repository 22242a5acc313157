// Operating-system errors on the kernel error stack: copies of the core's
// error record, and the operating-system dependent description `slos`
// turned into numbered entries.
#include <string.h>

#include "kernel/errors/error_area_internal.h"

extern "C" void kgersc(kgsmp* ctx, const slerc* rec) { kgeaos(ctx, rec); }

namespace {

struct kgecxdctx {
  kgsmp* ctx;
  kgefa* fac;
};

}  // namespace

// Called once by slgei with the record's code: the numbered entry that
// follows the copy of the record.
static int32_t kgecxd(void* cbctx, int32_t errnum, int32_t) {
  auto* c = static_cast<kgecxdctx*>(cbctx);
  kgeitems it;
  kgeade(c->ctx, c->fac, errnum, &it);
  return 0;
}

extern "C" int32_t kgecrs(kgsmp* ctx, kgefa* fac, const slerc* rec) {
  if (rec == nullptr || rec->slercoer == 0) return 0;
  kgeaos(ctx, rec);
  kgecxdctx c{ctx, fac};
  slerc copy = *rec;
  slgei(&copy, kgecxd, &c);
  kgehook(ctx, rec->slercoer);
  return 1;
}

extern "C" void kgecss(kgsmp* ctx, kgefa* fac, const slerc* rec) {
  if (kgecrs(ctx, fac, rec) == 0) return;
  kgepop(ctx, fac, rec->slercoer);
}

extern "C" void kgerecoserr(kgsmp* ctx, kgefa* fac, const slos* rec) {
  const size_t other = strnlen(rec->otherinfo_slos, sizeof rec->otherinfo_slos);
  if (other != 0) kgerec1(ctx, fac, KGE_E_OSINFO, KGETXT(rec->otherinfo_slos, other));
  kgerec1(ctx, fac, KGE_E_OSLOCATION,
          KGETXT(rec->location_slos, strnlen(rec->location_slos, sizeof rec->location_slos)));
  if (rec->category_slos == -1) return;
  char msg[KGE_OSMSG_MAX + 1];
  if (slosDep2Mesg(rec->depinfo_slos, msg, sizeof msg) != 0) {
    kgerec1(ctx, fac, KGE_E_OSMESSAGE, KGETXT(msg, strnlen(msg, sizeof msg)));
  }
  char num[KGE_OSNUM_MAX + 1];
  slosDep2String(rec->depinfo_slos, num, sizeof num);
  kgerec2(ctx, fac, KGE_E_OSSTATUS,
          KGETXT(rec->opname_slos, strnlen(rec->opname_slos, sizeof rec->opname_slos)),
          KGETXT(num, strnlen(num, sizeof num)));
}
