// Frame descriptors of error-manager contexts: the chain of protected
// frames that raised errors return to.
#include "core/errors/error_manager.h"
#include "core/errors/error_manager_internal.h"

extern "C" void lempfri(lemctx *ctx, lemfrd *fd) {
  if (fd == nullptr) {
    int32_t marked = 0;
    lemprc(ctx, lemfac(ctx), LEMERR_INTERNAL, LEMIC_ARG, nullptr, &marked,
           static_cast<int>(lwsfttxp), "frdptr", static_cast<int>(lwsfttxp),
           "lempfri", 0);
    return;
  }
  fd->topfr_lemfrd = nullptr;
  fd->topfrdepth_lemfrd = 0;
  fd->lemcx_lemfrd = ctx;
}
