// Memory of the file manager: every allocation and release of the manager
// goes to the heap of an allocation context through the memory manager's
// operation table.
#include "core/files/file_manager.h"

namespace {

// The memory manager's operations as the meta context's descriptor holds
// them, or null.
const lslpd *lfimmpd(const lslmc *meta) {
  // Every allocation and release below looks the descriptor up again, so nothing here caches the
  // operation table.
  return meta != nullptr ? meta->basic_lslmc[LSLMC_SLOT_MEM] : nullptr;
}

void *lfimmalloc(const lslmc *meta, lmmctx *mm, lmmhp *heap, size_t size,
                 uint32_t flags, const char *file, int32_t line) {
  const lslpd *mpd = lfimmpd(meta);
  if (mpd == nullptr) return nullptr;
  return reinterpret_cast<lmmgmallocfn>(
      mpd->hdr_lslpd.funcs_lslpdh[LMMPMALLOC])(mm, heap, size, flags, file,
                                               line);
}

int32_t lfimmfree(const lslmc *meta, lmmctx *mm, lmmhp *heap, void *block,
                  uint32_t flags) {
  const lslpd *mpd = lfimmpd(meta);
  // Without a descriptor nothing is released, and the nonzero result makes the callers report -2.
  if (mpd == nullptr) return -1;
  return reinterpret_cast<lmmgfreefn>(mpd->hdr_lslpd.funcs_lslpdh[LMMPFREE])(
      mm, heap, block, flags);
}

// Once the call's first error is marked, the memory manager is told to record without marking,
// which keeps one marked entry per call.
uint32_t lfimarkflags(const uint8_t *mark) {
  return mark != nullptr && *mark == 1 ? LFI_MMNOMARK : 0u;
}

}  // namespace

extern "C" lfioctx *lfiocc(lslmc *meta, uint8_t *mark) {
  lmmctx *mm = lmmgctx(meta);
  const lslpd *mpd = lfimmpd(meta);
  if (mm == nullptr || mpd == nullptr) return nullptr;
  lmmhp *heap = reinterpret_cast<lmmgtophpfn>(
      mpd->hdr_lslpd.funcs_lslpdh[LMMPTOPHP])(mm);
  // The record is allocated from the very heap it describes, so it carries all that its own
  // release needs.
  auto *ocx = static_cast<lfioctx *>(lfimmalloc(
      meta, mm, heap, sizeof(lfioctx), lfimarkflags(mark), "lfiocc.c", 119));
  if (ocx == nullptr) {
    // The memory manager was left to record this failure itself, so the flag is only set here to
    // stop later errors from marking again.
    if (mark != nullptr) *mark = 1;
    return nullptr;
  }
  ocx->mm_lfioctx = mm;
  ocx->heap_lfioctx = heap;
  return ocx;
}

extern "C" int32_t lfiocf(lslmc *meta, lfioctx *ocx, uint8_t *mark) {
  if (ocx == nullptr) return -2;
  // The manager and heap are read out of the block as arguments, before the call releases it. The
  // pointer must not be used afterwards.
  if (lfimmfree(meta, ocx->mm_lfioctx, ocx->heap_lfioctx, ocx,
                lfimarkflags(mark)) != 0) {
    if (mark != nullptr) *mark = 1;
    return -2;
  }
  return 0;
}

extern "C" void *lfipmalloc(lfictx *ctx, size_t size, uint8_t *mark) {
  if (ctx == nullptr || ctx->ocxp_lfictx == nullptr) return nullptr;
  const lfioctx *ocx = ctx->ocxp_lfictx;
  void *p = lfimmalloc(ctx->meta_lfictx, ocx->mm_lfioctx, ocx->heap_lfioctx,
                       size, lfimarkflags(mark), "lfip.c", 130);
  // Null for a request of zero bytes does not count as an error and leaves the flag alone.
  if (p == nullptr && size != 0 && mark != nullptr) *mark = 1;
  return p;
}

extern "C" int32_t lfipfree(lfictx *ctx, void *block, uint8_t *mark) {
  if (ctx == nullptr || ctx->ocxp_lfictx == nullptr) return -2;
  const lfioctx *ocx = ctx->ocxp_lfictx;
  if (lfimmfree(ctx->meta_lfictx, ocx->mm_lfioctx, ocx->heap_lfioctx, block,
                lfimarkflags(mark)) != 0) {
    if (mark != nullptr) *mark = 1;
    return -2;
  }
  return 0;
}

// Takes no mark flag and asks the memory manager to record nothing, which suits cleanup after an
// error that has already been reported.
extern "C" int32_t lfipnfr(lfictx *ctx, void *block) {
  if (ctx == nullptr || ctx->ocxp_lfictx == nullptr) return -2;
  const lfioctx *ocx = ctx->ocxp_lfictx;
  return lfimmfree(ctx->meta_lfictx, ocx->mm_lfioctx, ocx->heap_lfioctx, block,
                   LFI_MMNOREC) == 0
             ? 0
             : -2;
}

// Only the key is released. The value is ignored and stays the caller's business.
extern "C" int32_t lfipdest(void *ctx, void *key, void *) {
  return lfipnfr(static_cast<lfictx *>(ctx), key);
}
