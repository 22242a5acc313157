// Helpers shared by the error manager's files: its memory, its locks and
// the chaining of the entries one call leaves.
#ifndef MORVEX_CORE_ERROR_MANAGER_INTERNAL_H
#define MORVEX_CORE_ERROR_MANAGER_INTERNAL_H

#include <cstring>

#include "core/errors/error_manager.h"

// Where the error manager's memory comes from: the memory manager of a meta
// context and a heap of it.
struct lemmem {
  lslmc *meta = nullptr;
  lmmhp *heap = nullptr;
};

// The memory of the registered error manager of meta (the primary
// context's top heap); for a meta context without one, its own memory
// manager's top heap. False when there is none.
inline bool lemmemof(lslmc *meta, lemmem *m) {
  if (meta == nullptr) return false;
  lslpd *pd = meta->basic_lslmc[LSLMC_SLOT_ERR];
  if (pd != nullptr && pd->ctx_lslpd != nullptr) {
    lemprctx *pr = static_cast<lemctx *>(pd->ctx_lslpd)->primary_lemctx;
    if (pr == nullptr) return false;
    m->meta = pr->meta_lemprctx;
    m->heap = pr->tophp_lemprctx;
  } else {
    lslpd *mpd = meta->basic_lslmc[LSLMC_SLOT_MEM];
    if (mpd == nullptr) return false;
    m->meta = meta;
    m->heap = reinterpret_cast<lmmgtophpfn>(
        mpd->hdr_lslpd.funcs_lslpdh[LMMPTOPHP])(lmmgctx(meta));
  }
  return m->heap != nullptr && lmmgctx(m->meta) != nullptr;
}

// The memory of a context: its primary context's top heap (for a context
// without one, as lemmemof gives). False when there is none.
inline bool lemmemctx(const lemctx *ctx, lemmem *m) {
  const lemprctx *pr = ctx->primary_lemctx;
  if (pr == nullptr) return lemmemof(ctx->octx_lemctx->meta_lempoctx, m);
  m->meta = pr->meta_lemprctx;
  m->heap = pr->tophp_lemprctx;
  return true;
}

// A zeroed block of size bytes, or null.
inline void *lemalloc(const lemmem &m, size_t size, int32_t line) {
  lslpd *mpd = m.meta->basic_lslmc[LSLMC_SLOT_MEM];
  void *p = reinterpret_cast<lmmgmallocfn>(
      mpd->hdr_lslpd.funcs_lslpdh[LMMPMALLOC])(lmmgctx(m.meta), m.heap, size,
                                               0, "lem.c", line);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

// 0, or -1 when the release failed; nothing for null.
inline int32_t lemfree(const lemmem &m, void *p) {
  if (p == nullptr) return 0;
  lslpd *mpd = m.meta->basic_lslmc[LSLMC_SLOT_MEM];
  return reinterpret_cast<lmmgfreefn>(mpd->hdr_lslpd.funcs_lslpdh[LMMPFREE])(
             lmmgctx(m.meta), m.heap, p, 0) == 0
             ? 0
             : -1;
}

// The stack of a context, or null.
inline lwemictx *lemstk(const lemctx *ctx) {
  return ctx != nullptr && ctx->octx_lemctx != nullptr
             ? ctx->octx_lemctx->stk_lempoctx
             : nullptr;
}

// The error manager's own facility record, or null.
inline lwemfa *lemfac(const lemctx *ctx) {
  return ctx != nullptr && ctx->primary_lemctx != nullptr
             ? ctx->primary_lemctx->fac_lemprctx
             : nullptr;
}

// After a call that may have pushed entries: the first group the call
// leaves keeps its mark, later ones lose theirs.
inline void lemchain(const lemctx *ctx, uint32_t before, int32_t *marked) {
  lwemictx *stk = lemstk(ctx);
  if (lwemged(stk) <= before) return;
  if (*marked == 0)
    *marked = 1;
  else
    lwemcmk(stk);
}

// End of a preparing or looking-up operation: what the call left goes when
// the meta context does not record errors.
inline void lemcloseup(const lemctx *ctx, uint32_t before) {
  lwemictx *stk = lemstk(ctx);
  const lslmc *meta = ctx->octx_lemctx->meta_lempoctx;
  if (lwemged(stk) > before && meta != nullptr && meta->excrec_lslmc == 0)
    lwemdtm(stk);
}

// A type code as the variadic pairs of a typed argument list pass it.
constexpr int lemty(lwsfty t) { return static_cast<int>(t); }

// Records internal error 900 of the error manager with an internal code
// and its two texts.
inline void lemintern(lemctx *ctx, int32_t code, const char *a, const char *b,
                      int32_t *marked) {
  lemprc(ctx, lemfac(ctx), LEMERR_INTERNAL, code, nullptr, marked,
         lemty(lwsfttxp), a, lemty(lwsfttxp), b, 0);
}

// The primary lock, then the context's lock, for one scope.
class lemlocks {
 public:
  explicit lemlocks(lemctx *ctx) : ctx_(ctx) {
    lempoctx *o = ctx_->octx_lemctx;
    lemprctx *pr = ctx_->primary_lemctx;
    if (pr != nullptr)
      ptaken_ = lwemmxa(o->ts_lempoctx, &pr->mutex_lemprctx, &pr->tid_lemprctx);
    ctaken_ = lwemmxa(o->ts_lempoctx, &o->mx_lempoctx, &o->tid_lempoctx);
  }
  ~lemlocks() {
    lempoctx *o = ctx_->octx_lemctx;
    lemprctx *pr = ctx_->primary_lemctx;
    lwemmxr(o->ts_lempoctx, &o->mx_lempoctx, &o->tid_lempoctx, ctaken_);
    if (pr != nullptr)
      lwemmxr(o->ts_lempoctx, &pr->mutex_lemprctx, &pr->tid_lemprctx, ptaken_);
  }
  lemlocks(const lemlocks &) = delete;
  lemlocks &operator=(const lemlocks &) = delete;

 private:
  lemctx *ctx_;
  int32_t ptaken_ = 0;
  int32_t ctaken_ = 0;
};

#endif  // MORVEX_CORE_ERROR_MANAGER_INTERNAL_H
