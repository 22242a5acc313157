// Error recording of the file manager: one entry of the facility "LFI" on
// the meta context's error stack, the first of a call marked.
#include <cstdarg>

#include "core/files/file_manager.h"

extern "C" void lfirec(lfictx *ctx, uint8_t *mark, int32_t msgno, int32_t icode,
                       ...) {
  if (ctx == nullptr || ctx->meta_lfictx == nullptr ||
      ctx->prcxp_lfictx == nullptr ||
      ctx->prcxp_lfictx->oprcxp_lfiprctx == nullptr)
    return;
  lslmc *meta = ctx->meta_lfictx;
  if (meta->excrec_lslmc == 0) return;
  va_list ap;
  va_start(ap, icode);
  const int32_t rc = lwemrev(meta->comstk_lslmc,
                             ctx->prcxp_lfictx->oprcxp_lfiprctx->fac_lfioprctx,
                             msgno, nullptr, icode, LWEMSVRCD, ap);
  va_end(ap);
  if (rc == 0 && mark != nullptr && *mark == 0) {
    *mark = 1;
    lwemmrk(meta->comstk_lslmc);
  }
}
