// Creating and ending toolkit contexts.
#include <string.h>

#include <initializer_list>

#include "network/common/startup/standard_start.h"
#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/data/method_contexts.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/engine/engine.h"
#include "network/toolkit/storage/repository.h"

namespace {

// Size of the error text buffer of the network open.
constexpr size_t kNzOpenErrSize = 256;

}  // namespace

extern "C" {

nzerror nzdsngi_nl_global_init(nlstdgd **out) {
  if (out == nullptr) return NZERROR_DATA_SOURCE_INIT_FAILED;
  nlstdatt att;
  memset(&att, 0, sizeof att);
  char err[kNzOpenErrSize];
  size_t errlen = 0;
  return nlstdgg(out, &att, err, sizeof err, &errlen) == 0 ? NZERROR_OK
                                                          : NZERROR_DATA_SOURCE_INIT_FAILED;
}

nzerror nz_init(nzctx **out, nlstdgd *gd, uint32_t trclevel, nztrcb_fn trccb, void *trcctx,
                nzmalloc_fn alloc, nzrealloc_fn realloc_fn, nzfree_fn free_fn, void *memctx) {
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  nzctx image;
  memset(&image, 0, sizeof image);
  image.gd_nzctx = gd;
  image.trclevel_nzctx = trclevel;
  image.trccb_nzctx = trccb;
  image.trcctx_nzctx = trcctx;
  image.malloc_nzctx = alloc;
  image.realloc_nzctx = realloc_fn;
  image.free_nzctx = free_fn;
  image.memctx_nzctx = memctx;
  // Missing message texts never fail an operation: a facility that cannot
  // be registered only leaves the stand-in texts.
  (void)nzutrcinit(&image);
  nzerror st = nzgblinitialize(&image, nullptr);
  if (st != NZERROR_OK) return st;
  auto *ctx = static_cast<nzctx *>(nzumalloc(&image, sizeof(nzctx), &st));
  if (ctx == nullptr) {
    nzgblterminate(&image);
    return st;
  }
  *ctx = image;
  *out = ctx;
  return NZERROR_OK;
}

nzerror nz_term(nzctx **ctx) {
  if (ctx == nullptr || *ctx == nullptr) return NZERROR_OK;
  nzgblterminate(*ctx);
  // The context is freed through its own callbacks, read from a copy.
  nzctx image = **ctx;
  return nzumfree(&image, reinterpret_cast<void **>(ctx));
}

nzerror nzdsi_initialize(nzctx **out, const nzinitparams *params) {
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  nzinitparams none;
  memset(&none, 0, sizeof none);
  if (params == nullptr) params = &none;
  nlstdgd *gd = nullptr;
  char err[kNzOpenErrSize];
  size_t errlen = 0;
  if (nlstdgo(&gd, err, sizeof err, &errlen) != 0) return NZERROR_DATA_SOURCE_INIT_FAILED;
  nzerror st = nz_init(out, gd, params->trclevel_nzinitparams, params->trccb_nzinitparams,
                       params->trcctx_nzinitparams, params->malloc_nzinitparams,
                       params->realloc_nzinitparams, params->free_nzinitparams,
                       params->memctx_nzinitparams);
  if (st != NZERROR_OK) {
    nlstdstp(gd);
    return st;
  }
  nzctx *ctx = *out;
  nzutr_entry(ctx, NZFN_DSI_INITIALIZE);
  auto *ds = static_cast<nzdsctx *>(nzumalloc(ctx, sizeof(nzdsctx), &st));
  if (ds != nullptr) {
    memset(ds, 0, sizeof *ds);
    ctx->ds_nzctx = ds;
    st = nzdplinit_list(ctx, &ds->mclist_nzdsctx);
  }
  if (st == NZERROR_OK) st = nztysi0_init(ctx);
  if (st == NZERROR_OK) st = nzddri_init(ctx);
  return nzutr_exit(ctx, NZFN_DSI_INITIALIZE, st);
}

nzerror nzdst_terminate(nzctx **ctxp) {
  if (ctxp == nullptr || *ctxp == nullptr) return NZERROR_TERMINATE_FAIL;
  nzctx *ctx = *ctxp;
  nlstdgd *gd = ctx->gd_nzctx;
  nzerror st = NZERROR_OK;
  nzerror dsfree = NZERROR_OK;
  if (ctx->ds_nzctx == nullptr) {
    st = NZERROR_TERMINATE_FAIL;
    nztyst0_term(ctx);
  } else {
    // Handles kept open for the context's lifetime hold open files or
    // connections through the method contexts: they go before the list.
    nzdsctx *ds = ctx->ds_nzctx;
    for (nzirhdl **h : {&ds->keystore_nzdsctx, &ds->certstore_nzdsctx, &ds->attrstore_nzdsctx})
      if (*h != nullptr) nzirclose(ctx, h);
    nzdplds_list(ctx, &ctx->ds_nzctx->mclist_nzdsctx);
    nzddrdi_deinit(ctx);
    nztyst0_term(ctx);
    dsfree = nzumfree(ctx, reinterpret_cast<void **>(&ctx->ds_nzctx));
  }
  // The process-wide record hangs in the network global context, so it is
  // left before the reference on that context is dropped.
  const nzerror term = nz_term(ctxp);
  nlstdstp(gd);
  if (st != NZERROR_OK) return st;
  return dsfree != NZERROR_OK ? dsfree : term;
}

}  // extern "C"
