// The pickler context: creation with its allocators, language handle and
// conversion record, and destruction.
#include "objects/pickler/context/pickler_context.h"

#include <string.h>

#include "nls/handles/language_environment.h"
#include "objects/pickler/tds/tds_generator.h"

const kopfvd kopfvdef = {0, 4};

// Records that hold pointers take the platform's sizes; the capacities
// stay those of the format.
static_assert(sizeof(kopepat) == 2 * sizeof(void*), "a slot pair is two pointers");
static_assert(sizeof(kopesc::buff_kopesc) == 650, "the write cache holds 650 bytes");

extern "C" kopectx* kopeini(void* ltctx, kopealc ltalc, koperlc ltrlc, kopefre ltfre, void* stctx,
                            kopealc stalc, koperlc strlc, kopefre stfre, lxglo* gloptr) {
  if (ltalc == nullptr || ltfre == nullptr || stalc == nullptr || stfre == nullptr) return nullptr;
  kopectx* ctx = static_cast<kopectx*>(ltalc(ltctx, sizeof(kopectx)));
  if (ctx == nullptr) return nullptr;
  lxhnd* handle = static_cast<lxhnd*>(ltalc(ltctx, sizeof(lxhnd)));
  kopxf* xf = handle != nullptr ? static_cast<kopxf*>(ltalc(ltctx, sizeof(kopxf))) : nullptr;
  if (xf == nullptr) {
    if (handle != nullptr) ltfre(ltctx, handle);
    ltfre(ltctx, ctx);
    return nullptr;
  }
  // The whole record starts cleared: the run state is idle and no later
  // step reads a field it did not set.
  memset(ctx, 0, sizeof *ctx);
  memset(handle, 0, sizeof *handle);
  memset(xf, 0, sizeof *xf);
  ctx->ltmemctx_kopectx = ltctx;
  ctx->ltalc_kopectx = ltalc;
  ctx->ltrlc_kopectx = ltrlc;
  ctx->ltfre_kopectx = ltfre;
  ctx->stmemctx_kopectx = stctx;
  ctx->stalc_kopectx = stalc;
  ctx->strlc_kopectx = strlc;
  ctx->stfre_kopectx = stfre;
  ctx->tdscells_kopectx = nullptr;
  ctx->varraydf_kopectx = &kopfvdef;
  ctx->gloptr_kopectx = gloptr;
  ctx->lid_kopectx = gloptr != nullptr ? lxhcurrlangid(handle, gloptr) : nullptr;
  if (ctx->lid_kopectx == nullptr) {
    // No language could be built: the context has none, and the handle's
    // memory goes back at once.
    ltfre(ltctx, handle);
  }
  ctx->rs_kopectx.xfmt_koper = xf;
  ctx->rs_kopectx.nbrw_koper = 0;
  ctx->rs_kopectx.scnb_koper = 0;
  ctx->rs_kopectx.jval_koper = 0;
  return ctx;
}

extern "C" void kopedst(kopectx* ctx) {
  if (ctx == nullptr) return;
  koptreset(ctx);
  if (ctx->tdstmp_kopectx != nullptr) {
    ctx->stfre_kopectx(ctx->stmemctx_kopectx, ctx->tdstmp_kopectx);
    ctx->tdstmp_kopectx = nullptr;
  }
  void* const lt = ctx->ltmemctx_kopectx;
  const kopefre fre = ctx->ltfre_kopectx;
  if (ctx->lid_kopectx != nullptr) fre(lt, ctx->lid_kopectx);
  fre(lt, ctx->rs_kopectx.xfmt_koper);
  fre(lt, ctx);
}

extern "C" void koputildestraw(kopectx* ctx, void* value) {
  if (value == nullptr) return;
  // A raw value is handed out past its length word, which starts its
  // allocation.
  uint8_t* const block = static_cast<uint8_t*>(value) - ctx->varraydf_kopectx->cnt_kopfvd;
  ctx->ltfre_kopectx(ctx->ltmemctx_kopectx, block);
}
