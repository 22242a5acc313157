// Error discipline and memory of the product manager: recording with a mark,
// folding what lower layers pushed under the operation's one mark,
// discarding when the meta context does not record errors, and the
// registry's allocations through the memory manager's descriptor.
#include <cstdarg>

#include "core/registry/product_registry.h"

extern "C" lpmpins *lpmpgins(const lslmc *meta) {
  if (meta == nullptr || meta->pd_lslmc == nullptr) return nullptr;
  return static_cast<lpmpins *>(meta->pd_lslmc->ctx_lslpd);
}

extern "C" lpmpcx *lpmpgpm(const lslmc *meta) {
  lpmpins *inst = lpmpgins(meta);
  return inst != nullptr ? inst->pmctx_lpmpins : nullptr;
}

extern "C" void lpmprec(lslmc *meta, lwemfa *fac, uint8_t *errflag,
                        int32_t msgno, int32_t icode, ...) {
  if (meta == nullptr || meta->excrec_lslmc == 0) return;
  va_list ap;
  va_start(ap, icode);
  const int32_t rc = lwemrev(meta->comstk_lslmc, fac, msgno, nullptr, icode,
                             LWEMSVRCD, ap);
  va_end(ap);
  if (rc == 0 && errflag != nullptr && *errflag != 1) {
    *errflag = 1;
    lwemmrk(meta->comstk_lslmc);
  }
}

extern "C" void lpmpchex(lslmc *meta, uint32_t before, uint8_t *errflag) {
  if (meta == nullptr || meta->excrec_lslmc != 1) return;
  lwemictx *stk = meta->comstk_lslmc;
  const uint32_t depth = lwemged(stk);
  if (depth <= before) return;
  // Positions 1 .. added are the new entries; the oldest is at `added`.
  const uint32_t added = depth - before;
  if (lwemimk(stk, added) != 1) lwemnmk(stk, added);
  for (uint32_t pos = added - 1; pos >= 1; pos--)
    if (lwemimk(stk, pos) == 1) lwemcmk(stk);
  if (errflag != nullptr && *errflag == 1) lwemcmk(stk);
  if (errflag != nullptr) *errflag = 1;
}

extern "C" void lpmpce(lslmc *meta, uint32_t before) {
  if (meta == nullptr || meta->excrec_lslmc != 0) return;
  lwemictx *stk = meta->comstk_lslmc;
  // Entry by entry, so that a group without a mark cannot take older
  // entries with it.
  for (uint32_t depth = lwemged(stk); depth > before;) {
    lwemdec(stk, 1);
    const uint32_t now = lwemged(stk);
    if (now >= depth) break;
    depth = now;
  }
}

namespace {

// The process memory manager and the heap of the private instance.
bool lpmpmm(lpmpcx *pm, lmmctx **mc, lmmhp **heap, lslpd **mpd) {
  if (pm == nullptr || pm->meta_lpmpcx == nullptr) return false;
  *mpd = pm->meta_lpmpcx->basic_lslmc[LSLMC_SLOT_MEM];
  lslpd *pd = pm->sys_lpmpcx.pd_slpmpcx;
  if (*mpd == nullptr || pd == nullptr || pd->ctx_lslpd == nullptr)
    return false;
  *mc = static_cast<lmmctx *>((*mpd)->ctx_lslpd);
  *heap = static_cast<lpmpins *>(pd->ctx_lslpd)->heap_lpmpins;
  return true;
}

}  // namespace

extern "C" void *lpmpmalloc(lslmc *meta, lpmpcx *pm, size_t size,
                            const char *file, int32_t line, const char *text,
                            uint8_t *errflag) {
  lmmctx *mc = nullptr;
  lmmhp *heap = nullptr;
  lslpd *mpd = nullptr;
  if (!lpmpmm(pm, &mc, &heap, &mpd)) return nullptr;
  const uint32_t before = meta != nullptr ? lwemged(meta->comstk_lslmc) : 0;
  const uint32_t flags =
      errflag != nullptr && *errflag == 1 ? LMM_FNOMARK : 0u;
  auto mal = reinterpret_cast<lmmgmallocfn>(
      mpd->hdr_lslpd.funcs_lslpdh[LMMPMALLOC]);
  void *p = mal(mc, heap, size, flags, file, line);
  if (p == nullptr) {
    lpmpchex(meta, before, errflag);
    if (text != nullptr)
      lpmprec(meta, pm->fac_lpmpcx, errflag, LPMERR_NOMEM, 0,
              static_cast<int>(lwsfttxp), text, 0);
  }
  return p;
}

extern "C" int32_t lpmpfree(lpmpcx *pm, void *block, uint8_t *errflag) {
  lmmctx *mc = nullptr;
  lmmhp *heap = nullptr;
  lslpd *mpd = nullptr;
  if (block == nullptr) return 0;
  if (!lpmpmm(pm, &mc, &heap, &mpd)) return -1;
  const uint32_t flags =
      errflag != nullptr && *errflag == 1 ? LMM_FNOMARK : 0u;
  auto fre =
      reinterpret_cast<lmmgfreefn>(mpd->hdr_lslpd.funcs_lslpdh[LMMPFREE]);
  return fre(mc, heap, block, flags) == 0 ? 0 : -1;
}
