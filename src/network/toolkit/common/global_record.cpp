// The process-wide toolkit record: made by the first context of a process,
// kept in the network global context's nz_nlstdgd and shared by later
// contexts while its use count is above 0.
//
// It outlives the context that made it, so it (and what hangs from it)
// comes from the system allocator, never from a context's memory
// callbacks. Joining and leaving it are serialised by a lock of its own,
// and the global context's common mutex is marked held meanwhile.
#include <string.h>

#include <mutex>

#include "network/common/messages/message_context.h"
#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/data/security_params.h"

namespace {

std::mutex nzgbl_lock;

// Marks the global context's common mutex held, for threaded use.
struct nzgbl_mark {
  nlstdgd *gd;
  explicit nzgbl_mark(nlstdgd *g) : gd(g) {
    if (gd->nlctx_nlstdgd != nullptr) sltsmda(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  }
  ~nzgbl_mark() {
    if (gd->nlctx_nlstdgd != nullptr) sltsmdr(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  }
};

}  // namespace

extern "C" {

nzerror nzgblinitialize(nzctx *ctx, void *) {
  nzutr_entry(ctx, NZFN_GBLINITIALIZE);
  if (ctx == nullptr || ctx->gd_nzctx == nullptr)
    return nzutr_exit(ctx, NZFN_GBLINITIALIZE, NZERROR_GENERIC);
  nlstdgd *gd = ctx->gd_nzctx;
  std::lock_guard<std::mutex> hold(nzgbl_lock);
  nzgbl_mark mark(gd);
  if (gd->nz_nlstdgd != nullptr) {
    auto *rec = static_cast<nzgblctx *>(gd->nz_nlstdgd);
    rec->shmloc_nzgblctx = nullptr;
    ++rec->usecnt_nzgblctx;
    ctx->gbl_nzctx = rec;
    return nzutr_exit(ctx, NZFN_GBLINITIALIZE, NZERROR_OK);
  }
  nzctx sys = nzumsystem(ctx);
  nzerror st = NZERROR_OK;
  auto *rec = static_cast<nzgblctx *>(nzumalloc(&sys, sizeof(nzgblctx), &st));
  if (rec == nullptr) return nzutr_exit(ctx, NZFN_GBLINITIALIZE, st);
  memset(rec, 0, sizeof *rec);
  if (nlemcx *mc = gd->nlsgdnec) {
    rec->langhnd_nzgblctx = mc->nlemcxl.nlemlahptr;
    rec->boot_nzgblctx = mc->nlemcxl.boot_nlemla;
    rec->handle_nzgblctx = &mc->nlemcxl.nlemlahandle;
    rec->glo_nzgblctx = &mc->nlemcxl.nlsglo_nlemla;
  }
  rec->gd_nzgblctx = gd;
  st = nzdcpig_init_global(ctx, rec);
  if (st != NZERROR_OK) {
    nzumfree(&sys, reinterpret_cast<void **>(&rec));
    return nzutr_exit(ctx, NZFN_GBLINITIALIZE, st);
  }
  rec->usecnt_nzgblctx = 1;
  rec->shmloc_nzgblctx = nullptr;
  gd->nz_nlstdgd = rec;
  ctx->gbl_nzctx = rec;
  return nzutr_exit(ctx, NZFN_GBLINITIALIZE, NZERROR_OK);
}

nzerror nzgblterminate(nzctx *ctx) {
  nzutr_entry(ctx, NZFN_GBLTERMINATE);
  if (ctx == nullptr || ctx->gbl_nzctx == nullptr)
    return nzutr_exit(ctx, NZFN_GBLTERMINATE, NZERROR_OK);
  nzgblctx *rec = ctx->gbl_nzctx;
  nlstdgd *gd = rec->gd_nzgblctx;
  {
    std::lock_guard<std::mutex> hold(nzgbl_lock);
    nzgbl_mark mark(gd);
    if (rec->usecnt_nzgblctx > 0) --rec->usecnt_nzgblctx;
    if (rec->usecnt_nzgblctx == 0) {
      nzctx sys = nzumsystem(ctx);
      nzdcptg_term_global(&sys, rec);
      if (gd->nz_nlstdgd == rec) gd->nz_nlstdgd = nullptr;
      nzumfree(&sys, reinterpret_cast<void **>(&rec));
    }
  }
  ctx->gbl_nzctx = nullptr;
  return nzutr_exit(ctx, NZFN_GBLTERMINATE, NZERROR_OK);
}

nzerror nzgbllsm_location_shared_memory(nzctx *ctx, void *location) {
  if (ctx == nullptr || ctx->gbl_nzctx == nullptr) return NZERROR_AUTH_SHARED_MEMORY;
  ctx->gbl_nzctx->shmloc_nzgblctx = location;
  return NZERROR_OK;
}

}  // extern "C"
