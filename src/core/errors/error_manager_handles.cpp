// The process's table of open message handles: one entry per facility and
// language (and message directory), opened on first use, the last entry
// recycled when all 24 are taken, and closed with the private context.
#include <cstring>

#include "core/errors/error_manager.h"
#include "core/errors/error_manager_internal.h"
#include "core/messages/message_files.h"

namespace {

// A copy of name in buf, reallocated when it is too small.
bool lemsetname(const lemmem &m, char **buf, const char *name) {
  const size_t need = std::strlen(name) + 1;
  if (*buf != nullptr && std::strlen(*buf) + 1 >= need) {
    std::memcpy(*buf, name, need);
    return true;
  }
  lemfree(m, *buf);
  *buf = static_cast<char *>(lemalloc(m, need, __LINE__));
  if (*buf == nullptr) return false;
  std::memcpy(*buf, name, need);
  return true;
}

// Frees an entry's handle, cache and names and clears it.
void lemdropentry(const lemmem &m, lemmh *e) {
  lemfree(m, e->cache_lemmh);
  lemfree(m, e->msghandle_lemmh);
  lemfree(m, e->product_lemmh);
  lemfree(m, e->facility_lemmh);
  *e = lemmh{};
}

// Opens a facility's file into an entry: a free one, or the last when all
// are taken. Null (the entry given back) when no file can be opened.
lemmh *lemopenentry(lemctx *ctx, const char *fac, const char *prod, const char *dir,
                    const char code[4], const char *op, int32_t *marked) {
  lempoctx *o = ctx->octx_lemctx;
  lemprctx *pr = ctx->primary_lemctx;
  lemmem m;
  m.meta = pr->meta_lemprctx;
  m.heap = pr->tophp_lemprctx;
  lemmh *e = nullptr;
  if (pr->openmhs_lemprctx == LEM_NMSGHANDLES) {
    // All taken: the last entry serves the new facility.
    e = &pr->lmscache_lemprctx[LEM_NMSGHANDLES - 1];
    lmsatrm(e->msghandle_lemmh);
    lemfree(m, e->cache_lemmh);
    e->cache_lemmh = nullptr;
  } else {
    e = &pr->lmscache_lemprctx[pr->openmhs_lemprctx++];
    *e = lemmh{};
    e->msghandle_lemmh = static_cast<lmshd *>(lemalloc(m, sizeof(lmshd), __LINE__));
  }
  if (e->msghandle_lemmh == nullptr || !lemsetname(m, &e->facility_lemmh, fac) ||
      !lemsetname(m, &e->product_lemmh, prod)) {
    lemdropentry(m, e);
    pr->openmhs_lemprctx--;
    lemintern(ctx, LEMIC_CALLEE, op, "lmserr", marked);
    return nullptr;
  }
  std::memcpy(e->lang_lemmh, code, 4);
  e->mesgdir_lemmh = dir;
  uint32_t size = 0;
  if (dir != nullptr) {
    lmsaid(e->msghandle_lemmh, dir, e->product_lemmh, e->facility_lemmh, 0, o->hnd_lempoctx,
           &o->glo_lempoctx, &size);
  } else {
    lmsaip(e->msghandle_lemmh, e->product_lemmh, e->facility_lemmh, 0, o->hnd_lempoctx,
           &o->glo_lempoctx, &size);
  }
  if (e->msghandle_lemmh->lmshderr == LMSE_NOFILE) {
    lmsatrm(e->msghandle_lemmh);
    lemdropentry(m, e);
    pr->openmhs_lemprctx--;
    lemintern(ctx, LEMIC_CALLEE, op, "lmserr", marked);
    return nullptr;
  }
  if (o->cachesz_lempoctx != 0) {
    e->cache_lemmh = lemalloc(m, o->cachesz_lempoctx, __LINE__);
    if (e->cache_lemmh != nullptr) {
      lmsacin(e->cache_lemmh, o->cachesz_lempoctx, 1);
      lmsacbn(e->msghandle_lemmh, e->cache_lemmh,
              (o->flags_lempoctx & LEMPO_PRELOAD) != 0 ? 1 : 0);
    }
  }
  return e;
}

// The entry of a facility in the stack's language and the given directory
// (null: the default place), opened on first use.
lemmh *lemhandle(lemctx *ctx, const char *fac, const char *prod, const char *dir,
                 const char *op) {
  if (lemstk(ctx) == nullptr) return nullptr;
  int32_t marked = 0;
  const uint32_t before = lempged(ctx);
  lemmh *found = nullptr;
  {
    lemlocks locks(ctx);
    lempoctx *o = ctx->octx_lemctx;
    lemprctx *pr = ctx->primary_lemctx;
    if (fac == nullptr || prod == nullptr) {
      lemintern(ctx, LEMIC_ARG, fac == nullptr ? "fac" : "prod", op, &marked);
    } else if (lwemglm(o->stk_lempoctx) == nullptr) {
      lemintern(ctx, LEMIC_NOCTX, "lxmeta", op, &marked);
    } else {
      lxinitc(&o->glo_lempoctx, static_cast<void **>(lwemglm(o->stk_lempoctx)), nullptr, 0);
      char code[4] = {};
      lwemgin(o->stk_lempoctx, code, sizeof code);
      for (uint32_t i = 0; i < pr->openmhs_lemprctx && found == nullptr; i++) {
        lemmh &e = pr->lmscache_lemprctx[i];
        const bool samedir = dir == nullptr ? e.mesgdir_lemmh == nullptr
                                            : e.mesgdir_lemmh != nullptr &&
                                                  std::strcmp(e.mesgdir_lemmh, dir) == 0;
        if (samedir && std::memcmp(e.lang_lemmh, code, 4) == 0 &&
            std::strcmp(e.facility_lemmh, fac) == 0)
          found = &e;
      }
      if (found == nullptr) found = lemopenentry(ctx, fac, prod, dir, code, op, &marked);
    }
  }
  lemcloseup(ctx, before);
  return found;
}

}  // namespace

extern "C" lemmh *lempgmh(lemctx *ctx, const char *fac, int32_t, const char *prod, int32_t) {
  return lemhandle(ctx, fac, prod, nullptr, "lempgmh");
}

extern "C" lemmh *lempgsh(lemctx *ctx, const char *fac, int32_t, const char *prod, int32_t) {
  return lemhandle(ctx, fac, prod, ctx != nullptr ? ctx->mesgdir_lemctx : nullptr, "lempgsh");
}

extern "C" void lempcmhs(lemctx *, lemprctx *pr) {
  if (pr == nullptr) return;
  lemmem m;
  m.meta = pr->meta_lemprctx;
  m.heap = pr->tophp_lemprctx;
  // Entries in use form a prefix of the table; the newest goes first.
  while (pr->openmhs_lemprctx > 0) {
    lemmh &e = pr->lmscache_lemprctx[pr->openmhs_lemprctx - 1];
    lmsatrm(e.msghandle_lemmh);
    lemdropentry(m, &e);
    pr->openmhs_lemprctx--;
  }
}
