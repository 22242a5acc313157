// Registration of the error manager with the process meta context, and the
// descriptor copies of client instances.
#include "core/errors/error_manager.h"
#include "core/errors/error_manager_internal.h"

namespace {

// Works in stages: the two blocks, then lempint, then the meta context's slot, then the manager's
// own facility. A stage that fails undoes the ones before it and ends the thread context, so -1
// leaves no half-registered manager behind.
int32_t lemrist0(lslmc *meta) {
  sltsctx *ts = sltsini();
  if (ts == nullptr) return -1;
  lemmem m;
  if (!lemmemof(meta, &m)) {
    sltster(ts);
    return -1;
  }
  auto *ctx = static_cast<lemctx *>(lemalloc(m, sizeof(lemctx), __LINE__));
  auto *pd = ctx == nullptr ? nullptr
                            : static_cast<lslpd *>(lemalloc(
                                  m, lslpdsize(LEMARRSZ), __LINE__));
  // pd is also null when ctx could not be allocated; lemfree ignores a null block, so one branch
  // serves both failures.
  if (pd == nullptr) {
    lemfree(m, ctx);
    sltster(ts);
    return -1;
  }
  pd->cnt_lslpd = LEMARRSZ;
  for (uint32_t i = 0; i < LEMARRSZ; i++)
    pd->hdr_lslpd.funcs_lslpdh[i] = lemfun[i];
  if (lempint(ctx, meta, nullptr, 0, LWEM_DEFAULT_LANGUAGE,
              meta->comstk_lslmc) == nullptr) {
    lemfree(m, pd);
    lemfree(m, ctx);
    sltster(ts);
    return -1;
  }
  meta->basic_lslmc[LSLMC_SLOT_ERR] = pd;
  lemprctx *pr = ctx->primary_lemctx;
  pr->meta_lemprctx = meta;
  pr->pd_lemprctx = pd;
  ctx->prdsc_lemctx = pd;
  // Once this link is set, lemmemof answers for meta with the primary context's heap instead of
  // the memory manager's.
  pd->ctx_lslpd = ctx;
  pr->fac_lemprctx = lempfaa(ctx, nullptr, "DADOZID", "LEM", LEMERR_INTERNAL,
                             LEMERR_FATAL);
  if (pr->fac_lemprctx == nullptr) {
    lempfre(ctx);
    meta->basic_lslmc[LSLMC_SLOT_ERR] = nullptr;
    lemfree(m, pd);
    lemfree(m, ctx);
    sltster(ts);
    return -1;
  }
  sltster(ts);
  return 0;
}

int32_t lemrist1(lslmc *meta) {
  lslpd *pd = meta->basic_lslmc[LSLMC_SLOT_ERR];
  if (pd == nullptr || pd->ctx_lslpd == nullptr) return -1;
  auto *ctx = static_cast<lemctx *>(pd->ctx_lslpd);
  lemprctx *pr = ctx->primary_lemctx;
  lemmem m;
  // Copied out before lempfre, because ctx and pd are released after it and the primary context
  // can no longer be relied on then.
  m.meta = pr->meta_lemprctx;
  m.heap = pr->tophp_lemprctx;
  lempfaf(ctx, pr->fac_lemprctx);
  pr->fac_lemprctx = nullptr;
  lempfre(ctx);
  meta->basic_lslmc[LSLMC_SLOT_ERR] = nullptr;
  lemfree(m, ctx);
  lemfree(m, pd);
  return 0;
}

}  // namespace

extern "C" int32_t lemrist(lslmc *meta, void *, int32_t phase) {
  if (meta == nullptr) return -1;
  switch (phase) {
    case 0:
      return lemrist0(meta);
    case 1:
      return lemrist1(meta);
    default:
      return -1;
  }
}

// Gives the client's slot a descriptor of its own with the same operations, while the context
// behind it stays the registered one; out receives that shared context, not a new one.
extern "C" int32_t lempcis(lslmc *meta, lemctx **out, void *) {
  if (meta == nullptr) return -1;
  lslpd *reg = meta->basic_lslmc[LSLMC_SLOT_ERR];
  lemmem m;
  if (reg == nullptr || reg->ctx_lslpd == nullptr || !lemmemof(meta, &m))
    return -1;
  auto *regctx = static_cast<lemctx *>(reg->ctx_lslpd);
  auto *copy =
      static_cast<lslpd *>(lemalloc(m, lslpdsize(reg->cnt_lslpd), __LINE__));
  if (copy == nullptr) return -1;
  copy->cnt_lslpd = reg->cnt_lslpd;
  for (uint32_t i = 0; i < reg->cnt_lslpd && i < LSLPD_MAXFUNCS; i++)
    copy->hdr_lslpd.funcs_lslpdh[i] = reg->hdr_lslpd.funcs_lslpdh[i];
  copy->ctx_lslpd = regctx;
  meta->basic_lslmc[LSLMC_SLOT_ERR] = copy;
  if (out != nullptr) *out = regctx;
  return 0;
}

extern "C" int32_t lempcit(lslmc *meta, lemctx *ctx, void *) {
  if (meta == nullptr || ctx == nullptr) return -1;
  lslpd *copy = meta->basic_lslmc[LSLMC_SLOT_ERR];
  lemmem m;
  // Only a copy made by lempcis goes; the registered descriptor stays.
  if (copy == nullptr || ctx->primary_lemctx == nullptr ||
      copy == ctx->primary_lemctx->pd_lemprctx || !lemmemof(meta, &m))
    return -1;
  // The memory was looked up through the copy itself, so that had to happen before this release.
  // If the release fails, the slot keeps the copy.
  if (lemfree(m, copy) != 0) return -1;
  meta->basic_lslmc[LSLMC_SLOT_ERR] = nullptr;
  return 0;
}
