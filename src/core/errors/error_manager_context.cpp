// Error-manager contexts: creation over a meta context (sharing the
// registered context's private context when there is one), and release of
// what a context owns.
#include "core/errors/error_manager.h"
#include "core/errors/error_manager_internal.h"
#include "core/registry/product_registry.h"

// Builds and tears down the error-manager context through which errors are recorded and raised.
// lempini goes through lempint, which allocates the context's own state, then attaches a callback
// record, a private context, an error stack, thread services and a frame descriptor. Each of the
// first three may be borrowed, and ownership flags record which ones this context made. Both
// lemundo, on a failed build, and lempfre, at the end of use, release by those flags.
struct lsfctx;  // the formatter's handle (core/format/formatter.h)

namespace {

// Releases what lempint allocated so far.
void lemundo(const lemmem &m, lemctx *ctx, lempoctx *o) {
  // Each flag is set only once its pointer is stored, so this works after a failure at any step
  // and leaves a borrowed stack, callback record or private context alone.
  if (o != nullptr) {
    if ((o->flags_lempoctx & LEMPO_OWNSTK) != 0) lwemdst(o->stk_lempoctx);
    if ((o->flags_lempoctx & LEMPO_OWNCB) != 0)
      lemfree(m, ctx->callbacks_lemctx);
    if ((o->flags_lempoctx & LEMPO_OWNPR) != 0) lemfree(m, ctx->primary_lemctx);
    if (o->ts_lempoctx != nullptr) sltster(o->ts_lempoctx);
  }
  lemfree(m, ctx->fdsc_lemctx);
  lemfree(m, o);
  // A zeroed context has no own state, so a later lempfre on it returns at once.
  std::memset(ctx, 0, sizeof(lemctx));
}

}  // namespace

extern "C" lemprctx *lempin(lemprctx *pr, lslmc *meta) {
  if (pr == nullptr || meta == nullptr) return nullptr;
  // Needed only to initialise the primary lock, and ended again before returning.
  sltsctx *ts = sltsini();
  if (ts == nullptr) return nullptr;
  lslpd *mpd = meta->basic_lslmc[LSLMC_SLOT_MEM];
  pr->meta_lemprctx = meta;
  // Without a memory-manager descriptor in the meta context the top heap stays null.
  pr->tophp_lemprctx =
      mpd != nullptr
          ? reinterpret_cast<lmmgtophpfn>(
                mpd->hdr_lslpd.funcs_lslpdh[LMMPTOPHP])(lmmgctx(meta))
          : nullptr;
  pr->lsfpd_lemprctx = nullptr;
  pr->openmhs_lemprctx = 0;
  for (lemmh &e : pr->lmscache_lemprctx) e = lemmh{};
  lwemmxi(ts, &pr->mutex_lemprctx, &pr->tid_lemprctx);
  sltster(ts);
  return pr;
}

extern "C" lemctx *lempint(lemctx *ctx, lslmc *meta, lwemsf *callbacks,
                           uint32_t client, const char *lname,
                           lwemictx *stack) {
  if (ctx == nullptr || meta == nullptr) return nullptr;
  std::memset(ctx, 0, sizeof(lemctx));
  lemmem m;
  if (!lemmemof(meta, &m)) return nullptr;

  auto *o = static_cast<lempoctx *>(lemalloc(m, sizeof(lempoctx), __LINE__));
  if (o == nullptr) return nullptr;
  ctx->octx_lemctx = o;

  if (callbacks != nullptr) {
    ctx->callbacks_lemctx = callbacks;
  } else {
    ctx->callbacks_lemctx =
        static_cast<lwemsf *>(lemalloc(m, sizeof(lwemsf), __LINE__));
    if (ctx->callbacks_lemctx == nullptr) {
      lemundo(m, ctx, o);
      return nullptr;
    }
    o->flags_lempoctx |= LEMPO_OWNCB;
  }

  // A context already registered in the error slot lends its private context. No ownership flag is
  // set then, so the context that made it must outlive the borrowers: its lempfre frees the record
  // they point to.
  lslpd *reg = meta->basic_lslmc[LSLMC_SLOT_ERR];
  if (reg != nullptr && reg->ctx_lslpd != nullptr) {
    ctx->primary_lemctx = static_cast<lemctx *>(reg->ctx_lslpd)->primary_lemctx;
  } else {
    auto *pr = static_cast<lemprctx *>(lemalloc(m, sizeof(lemprctx), __LINE__));
    if (pr == nullptr) {
      lemundo(m, ctx, o);
      return nullptr;
    }
    ctx->primary_lemctx = pr;
    // Set before lempin runs, so that lemundo also frees the record when lempin fails.
    o->flags_lempoctx |= LEMPO_OWNPR;
    if (lempin(pr, meta) == nullptr) {
      lemundo(m, ctx, o);
      return nullptr;
    }
  }

  ctx->prdsc_lemctx = reg;
  o->meta_lempoctx = meta;
  o->client_lempoctx = client;
  o->lsfctx_lempoctx = nullptr;
  o->hnd_lempoctx = nullptr;

  // A stack passed in stays the caller's, and lname is then unused.
  if (stack != nullptr) {
    o->stk_lempoctx = stack;
  } else {
    o->stk_lempoctx = lwemist(lname);
    if (o->stk_lempoctx == nullptr) {
      lemundo(m, ctx, o);
      return nullptr;
    }
    o->flags_lempoctx |= LEMPO_OWNSTK;
  }

  // The context keeps its thread-services context until it is freed.
  o->ts_lempoctx = sltsini();
  if (o->ts_lempoctx == nullptr) {
    lemundo(m, ctx, o);
    return nullptr;
  }
  lwemmxi(o->ts_lempoctx, &o->mx_lempoctx, &o->tid_lempoctx);
  ctx->fdsc_lemctx =
      static_cast<lemfrd *>(lemalloc(m, sizeof(lemfrd), __LINE__));
  if (ctx->fdsc_lemctx == nullptr) {
    lemundo(m, ctx, o);
    return nullptr;
  }
  // Starts with no frames and stores the link back to ctx, which the raising functions need to
  // find the context from a descriptor.
  lempfri(ctx, ctx->fdsc_lemctx);
  return ctx;
}

extern "C" lemctx *lempini(lemctx *ctx, lslmc *meta, lwemsf *callbacks,
                           uint32_t client, const char *lname) {
  if (ctx == nullptr || meta == nullptr) return nullptr;
  return lempint(ctx, meta, callbacks, client, lname, nullptr);
}

extern "C" void lempfre(lemctx *ctx) {
  if (ctx == nullptr || ctx->octx_lemctx == nullptr) return;
  lempoctx *o = ctx->octx_lemctx;
  lemprctx *pr = ctx->primary_lemctx;
  lemmem m;
  // The memory access is fetched while the context is whole, because it serves the frees down to
  // the last one.
  if (!lemmemctx(ctx, &m)) return;

  // The formatter handle goes first, while the stack and the formatter package's descriptor still
  // exist.
  if (o->lsfctx_lempoctx != nullptr) {
    lwemces(o->stk_lempoctx);
    lslpd *fpd = pr != nullptr ? pr->lsfpd_lemprctx : nullptr;
    // The formatter's third operation destroys one of its handles.
    constexpr uint32_t kFormatterClean = 2;
    lslpdfn cln = lslpdop(fpd, kFormatterClean);
    // Called through its own type, void lsf3cln(lsfctx *): a call through
    // another function type is undefined.
    if (cln != nullptr)
      reinterpret_cast<void (*)(lsfctx *)>(cln)(static_cast<lsfctx *>(o->lsfctx_lempoctx));
    o->lsfctx_lempoctx = nullptr;
  }
  if ((o->flags_lempoctx & LEMPO_OWNSTK) != 0) lwemdst(o->stk_lempoctx);
  o->stk_lempoctx = nullptr;
  lemfree(m, o->hnd_lempoctx);
  if ((o->flags_lempoctx & LEMPO_OWNCB) != 0) lemfree(m, ctx->callbacks_lemctx);
  // Only the maker closes the shared message handles and deletes the formatter package, both
  // before the record that lists them is freed.
  if ((o->flags_lempoctx & LEMPO_OWNPR) != 0 && pr != nullptr) {
    lempcmhs(ctx, pr);
    if (pr->lsfpd_lemprctx != nullptr) {
      lslmc *pmeta = pr->meta_lemprctx;
      lslpdfn del = lslpdop(pmeta->pd_lslmc, LPMDELETE);
      if (del != nullptr) reinterpret_cast<lpmpdeletefn>(del)(pmeta, "lsf");
      pr->lsfpd_lemprctx = nullptr;
    }
    lemfree(m, pr);
  }
  sltster(o->ts_lempoctx);
  lemfree(m, o);
  lemfree(m, ctx->fdsc_lemctx);
  std::memset(ctx, 0, sizeof(lemctx));
}
