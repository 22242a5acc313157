// Text environment of error-manager contexts and the process's table of
// open message handles.
//
// The language data is the stack's own (it boots it on first need). The
// context's language handle and globalization context are filled when
// message texts are rendered; recording needs neither, so the text
// environment here only makes sure the stack holds its language data.
#include "core/errors/error_manager.h"
#include "core/errors/error_manager_internal.h"

extern "C" int32_t lempilx(lemctx *ctx, int32_t *marked) {
  lwemictx *stk = lemstk(ctx);
  if (stk == nullptr || marked == nullptr) return -1;
  lemlocks locks(ctx);
  if (lwemglm(stk) != nullptr) return 0;
  if (lwemilx(stk) == 0 && lwemglm(stk) != nullptr) return 0;
  lemprc(ctx, lemfac(ctx), LEMERR_INTERNAL, 1, nullptr, marked,
         static_cast<int>(lwsfttxp), "Error encountered in lempilx()",
         static_cast<int>(lwsfttxp), "Null metacontext returned from lxlinit()",
         static_cast<int>(lwsfttxp), "", static_cast<int>(lwsfttxp), "",
         static_cast<int>(lwsfttxp), "", 0);
  return -1;
}

extern "C" void lempcmhs(lemctx *, lemprctx *pr) {
  if (pr == nullptr) return;
  lemmem m;
  m.meta = pr->meta_lemprctx;
  m.heap = pr->tophp_lemprctx;
  // Entries in use form a prefix of the table; the newest goes first. The
  // message-text operations that open an entry's file close it before this
  // releases the entry's memory.
  while (pr->openmhs_lemprctx > 0) {
    lemmh &e = pr->lmscache_lemprctx[pr->openmhs_lemprctx - 1];
    lemfree(m, e.cache_lemmh);
    lemfree(m, e.msghandle_lemmh);
    lemfree(m, e.product_lemmh);
    lemfree(m, e.facility_lemmh);
    e = lemmh{};
    pr->openmhs_lemprctx--;
  }
}
