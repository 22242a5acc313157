// Text environment of error-manager contexts and the process's table of
// open message handles.
//
// The language data is the stack's own (it boots it on first need). Over it
// each context keeps its own globalization context and, made on first need,
// its language handle: the handle of the stack's language name (of the
// language environment for a stack without one). Argument lists are built
// in that handle's character set, and message texts are rendered in it.
#include <cstring>

#include "core/errors/error_manager.h"
#include "core/errors/error_manager_internal.h"
#include "core/errors/error_stack_records.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_environment.h"
#include "nls/handles/language_handles.h"

namespace {

// Longest language name a context's handle is built from.
constexpr size_t kLanguageNameMax = 50;

// Records internal error 900 of the error manager with internal code icode
// and the reason after "Error encountered in lempilx()".
void lempilxerr(lemctx *ctx, int32_t icode, const char *reason, int32_t *marked) {
  lemprc(ctx, lemfac(ctx), LEMERR_INTERNAL, icode, nullptr, marked,
         static_cast<int>(lwsfttxp), "Error encountered in lempilx()",
         static_cast<int>(lwsfttxp), reason, static_cast<int>(lwsfttxp), "",
         static_cast<int>(lwsfttxp), "", static_cast<int>(lwsfttxp), "", 0);
}

// Builds the handle h of the stack's language (or of the environment),
// reading its language code into abbr. False when none can be built.
bool lempbuildhandle(lwemictx *stk, lxhnd *h, lxglo *glo, char abbr[4]) {
  char name[kLanguageNameMax + 1] = {};
  lwemgfl(stk, name, kLanguageNameMax);
  name[kLanguageNameMax] = '\0';
  const lxhnd *built = name[0] != '\0' ? lxhlntoid(name, std::strlen(name), h, glo)
                                       : lxhcurrlangid(h, glo);
  if (built == nullptr) return false;
  lxhlinfo(h, LXLABBR, abbr, 4, glo);
  return true;
}

}  // namespace

extern "C" int32_t lempilx(lemctx *ctx, int32_t *marked) {
  lwemictx *stk = lemstk(ctx);
  if (stk == nullptr || marked == nullptr) return -1;
  lemlocks locks(ctx);
  lempoctx *o = ctx->octx_lemctx;
  // 1. The stack's language data.
  bool started = false;
  if (lwemglm(stk) == nullptr) {
    if (lwemilx(stk) != 0 || lwemglm(stk) == nullptr) {
      lempilxerr(ctx, 1, "Null metacontext returned from lxlinit()", marked);
      return -1;
    }
    started = true;
  }
  // 2. The context's globalization context over it.
  lxinitc(&o->glo_lempoctx, static_cast<void **>(lwemglm(stk)), nullptr, 0);
  // 3. The context's language handle.
  if (o->hnd_lempoctx != nullptr) return 0;
  lemmem m;
  lxhnd *h = lemmemctx(ctx, &m)
                 ? static_cast<lxhnd *>(lemalloc(m, sizeof(lxhnd), __LINE__))
                 : nullptr;
  if (h == nullptr) {
    std::memset(&o->glo_lempoctx, 0, sizeof o->glo_lempoctx);
    if (started) lwemlxrelease(stk);
    lempilxerr(ctx, 2, "Errors returned from lemmalloc()", marked);
    return -1;
  }
  char abbr[4] = {};
  if (!lempbuildhandle(stk, h, &o->glo_lempoctx, abbr)) {
    // No handle for that language: texts go on without one (argument
    // lists then copy texts as single bytes), as the stack's own do.
    lemfree(m, h);
    return 0;
  }
  if (started) lwemcln(stk, abbr);
  o->hnd_lempoctx = h;
  return 0;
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
