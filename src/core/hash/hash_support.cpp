// Memory and error recording of the string tables: every allocation goes to
// the caller's routine or to a memory-manager heap, and every failure is
// pushed through the error manager of the table's meta context.
#include <cstdarg>

#include "core/hash/hash_internal.h"

namespace {

// Where allocations of the table records are traced.
constexpr const char *kTrace = "lhtqm.c";

}  // namespace

lemctx *lhtqlem(const lslmc *meta, uint32_t op, lslpdfn *fn) {
  const lslpd *pd = meta != nullptr ? meta->basic_lslmc[LSLMC_SLOT_ERR] : nullptr;
  *fn = lslpdop(pd, op);
  return pd != nullptr && *fn != nullptr ? static_cast<lemctx *>(pd->ctx_lslpd)
                                         : nullptr;
}

extern "C" {

void *LhtqmAlloc(LhtAllocFn alloc, void *rctx, const lslpd *mmpd, lmmhp *heap,
                 size_t size) {
  if (alloc != nullptr) return alloc(rctx, size);
  const lslpdfn fn = lslpdop(mmpd, LMMPMALLOC);
  if (fn == nullptr) return nullptr;
  // The memory manager records nothing itself: the table's own message
  // names the failure, once.
  return reinterpret_cast<lmmgmallocfn>(fn)(
      static_cast<lmmctx *>(mmpd->ctx_lslpd), heap, size, LMM_FNOREC, kTrace,
      __LINE__);
}

int32_t LhtqmFree(LhtFreeFn release, void *rctx, const lslpd *mmpd,
                  lmmhp *heap, void *mem) {
  if (release != nullptr) {
    const int32_t rc = release(rctx, mem);
    return rc >= 0 ? rc : -1;
  }
  const lslpdfn fn = lslpdop(mmpd, LMMPFREE);
  if (fn == nullptr) return -1;
  return reinterpret_cast<lmmgfreefn>(fn)(
             static_cast<lmmctx *>(mmpd->ctx_lslpd), heap, mem, LMM_FNOREC) == 0
             ? 1
             : -1;
}

void LhtqRec(lslmc *meta, lwemfa *fac, uint8_t *errflag, int32_t msgno,
             int32_t icode, ...) {
  if (meta == nullptr || meta->excrec_lslmc != 1 || errflag == nullptr ||
      *errflag == 1)
    return;
  const bool internal = msgno == LHTERR_INTERNAL;
  lslpdfn rec = nullptr;
  lemctx *lem = lhtqlem(meta, internal ? LEMRIV : LEMREV, &rec);
  lslpdfn mrk = nullptr;
  if (lem == nullptr || lhtqlem(meta, LEMMRK, &mrk) == nullptr) return;
  using recfn = void (*)(lemctx *, lwemfa *, int32_t, int32_t, va_list);
  va_list ap;
  va_start(ap, icode);
  reinterpret_cast<recfn>(rec)(lem, fac, internal ? icode : msgno, LWEMSVRCD,
                               ap);
  va_end(ap);
  *errflag = 1;
  reinterpret_cast<void (*)(lemctx *)>(mrk)(lem);
}

}  // extern "C"
