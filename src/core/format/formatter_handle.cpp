// Formatter handles: creation in either locking build, the language of a
// handle, and destruction; the memory and globalization helpers every
// operation shares.
#include <cstring>

#include "core/format/formatter.h"
#include "core/format/formatter_internal.h"
#include "core/memory/memory_manager.h"
#include "nls/handles/language_environment.h"

namespace {

// Pushes a creation failure (no parameters), marked when the caller asked
// for recording; otherwise what the attempt left goes.
void lsfcreatefail(lwemictx *stk, lwemfa *fac, int32_t number, int32_t recerr,
                   uint32_t depth) {
  // Works on the stack and facility directly because lsfcreate has already freed the handle by
  // then, which rules out lsforec. The facility must therefore be released only after this call.
  if (recerr != 0) {
    if (lwemrec(stk, fac, number, nullptr, 0, LWEMSVRCD, 0) == 0) lwemmrk(stk);
  } else if (lwemged(stk) > depth) {
    lwemdtm(stk);
  }
}

// Ends the handle's use of the language data.
void lsfnlsterm(lsfoctx *oc) {
  // Clearing the pointer at the end makes a second call do nothing.
  if (oc->nls_lsfoctx == nullptr) return;
  lxglo glo{};
  lsfnls(oc, &glo);
  lxlterm(&glo);
  oc->nls_lsfoctx = nullptr;
}

// Builds the handle in steps, and each failure exit undoes the steps already done before returning
// null. A new step needs its undo in every later exit.
lsfctx *lsfcreate(lslpd *pd, const lxhnd *lang, int32_t tsafe, int32_t recerr,
                  const lsflkops *ops) {
  // The descriptor's context must be the primary context that lsfmai filled, whose first word is
  // the meta context.
  if (pd == nullptr || pd->ctx_lslpd == nullptr) return nullptr;
  void **creator = static_cast<void **>(pd->ctx_lslpd);
  auto *meta = static_cast<lslmc *>(creator[0]);
  if (meta == nullptr || meta->comstk_lslmc == nullptr) return nullptr;
  lwemictx *stk = meta->comstk_lslmc;
  const uint32_t depth = lwemged(stk);

  // Made first because recording any later failure needs it; if it fails itself, null is returned
  // with no entry of this facility.
  lwemfa *fac = lwemfaa(stk, nullptr, "DADOZID", "LSF", LSFERR_INTERNAL, LSFERR_FATAL);
  if (fac == nullptr) return nullptr;

  auto *h = static_cast<lsfctx *>(lsfalloc(meta, sizeof(lsfctx), __LINE__));
  auto *oc = h != nullptr ? static_cast<lsfoctx *>(lsfalloc(meta, sizeof(lsfoctx), __LINE__))
                          : nullptr;
  if (oc == nullptr) {
    lsffree(meta, h);
    if (recerr != 0) {
      // The handle's recording flag does not exist yet, so the caller's request is consulted, and
      // the unmarked entry that lsfolmmchk pushes is marked here.
      lsfolmmchk(meta, "lsf3xtsi()", lwemged(stk) - depth, fac);
      if (lwemged(stk) > depth) lwemmrk(stk);
    } else if (lwemged(stk) > depth) {
      lwemdtm(stk);
    }
    // The facility record is the handle's; without a handle it goes too.
    lwemfaf(stk, fac);
    return nullptr;
  }
  h->pd_lsfctx = pd;
  h->octx_lsfctx = oc;
  oc->creator_lsfoctx = creator;
  oc->lkops_lsfoctx = ops;

  uint32_t status = 0;
  // Must come before lsf3sli, which asks this language data for the current language when lang is
  // null.
  oc->nls_lsfoctx = lxlinit(nullptr, 1, &status);
  if (oc->nls_lsfoctx == nullptr) {
    lsffree(meta, oc);
    lsffree(meta, h);
    lsfcreatefail(stk, fac, LSFXNLS, recerr, depth);
    lwemfaf(stk, fac);
    return nullptr;
  }
  lsf3sli(h, lang);  // no lock yet: the thread-safe flag is still 0
  oc->fac_lsfoctx = fac;
  // Compared with 0 before narrowing, because a plain cast to a byte would turn 256 into 0 and
  // switch locking off.
  oc->tsafe_lsfoctx = static_cast<uint8_t>(tsafe != 0);

  oc->ts_lsfoctx = sltsini();
  // Thread services come before the lock, since the threaded build creates its mutex through them.
  if (oc->ts_lsfoctx == nullptr || ops->init(oc) != 0) {
    if (oc->ts_lsfoctx != nullptr) sltster(oc->ts_lsfoctx);
    lsfnlsterm(oc);
    lsffree(meta, oc);
    lsffree(meta, h);
    lsfcreatefail(stk, fac, LSFXTHREAD, recerr, depth);
    lwemfaf(stk, fac);
    return nullptr;
  }
  oc->recerr_lsfoctx = static_cast<uint8_t>(recerr != 0);
  return h;
}

}  // namespace

// Calls the memory manager through its operation table and returns null when that package or its
// top heap is unavailable. Zeroing matters to lsfcreate, which relies on the thread-safe and
// recording flags starting at 0.
void *lsfalloc(lslmc *meta, size_t size, int32_t line) {
  lslpd *mpd = meta != nullptr ? meta->basic_lslmc[LSLMC_SLOT_MEM] : nullptr;
  lmmctx *mctx = lmmgctx(meta);
  if (mpd == nullptr || mctx == nullptr) return nullptr;
  lmmhp *top = reinterpret_cast<lmmgtophpfn>(mpd->hdr_lslpd.funcs_lslpdh[LMMPTOPHP])(mctx);
  if (top == nullptr) return nullptr;
  void *p = reinterpret_cast<lmmgmallocfn>(mpd->hdr_lslpd.funcs_lslpdh[LMMPMALLOC])(
      mctx, top, size, 0, "lsf.c", line);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

// Accepts null, so lsfcreate can release a handle whose allocation failed without testing it. The
// block must come from lsfalloc, as the same top heap is used.
void lsffree(lslmc *meta, void *p) {
  if (p == nullptr || meta == nullptr) return;
  lslpd *mpd = meta->basic_lslmc[LSLMC_SLOT_MEM];
  lmmctx *mctx = lmmgctx(meta);
  if (mpd == nullptr || mctx == nullptr) return;
  lmmhp *top = reinterpret_cast<lmmgtophpfn>(mpd->hdr_lslpd.funcs_lslpdh[LMMPTOPHP])(mctx);
  reinterpret_cast<lmmgfreefn>(mpd->hdr_lslpd.funcs_lslpdh[LMMPFREE])(mctx, top, p, 0x10000);
}

// Needs the language data to be set. Callers keep the context on their own stack, so calls do not
// share one.
void lsfnls(lsfoctx *oc, lxglo *glo) {
  std::memset(glo, 0, sizeof *glo);
  lxinitc(glo, oc->nls_lsfoctx, nullptr, 0);
}

// The environment points at the handle's language and at the caller's context, so both must
// outlive it.
lwsfdenv lsfenv(lsfoctx *oc, lxglo *glo) {
  lwsfdenv env{};
  env.ctx_lwsfdenv = oc->ts_lsfoctx;
  env.hnd_lwsfdenv = &oc->hnd_lsfoctx;
  env.glo_lwsfdenv = glo;
  return env;
}

extern "C" lsfctx *lsf3xtsi(lslpd *pd, const lxhnd *lang, int32_t tsafe,
                            int32_t recerr) {
  return lsfcreate(pd, lang, tsafe, recerr, &lsflkopsst);
}

extern "C" lsfctx *lsf3xtsit(lslpd *pd, const lxhnd *lang, int32_t tsafe,
                             int32_t recerr) {
  return lsfcreate(pd, lang, tsafe, recerr, &lsflkopsmt);
}

// Thread-safe but not recording, so failures show only in the results.
extern "C" lsfctx *lsf3ini(lslpd *pd, const lxhnd *lang) {
  return lsf3xtsi(pd, lang, 1, 0);
}

// A given language is copied into the handle. With null the current language is taken, and if that
// cannot be read the previous one stays.
extern "C" void lsf3sli(lsfctx *h, const lxhnd *lang) {
  if (!lsfok(h)) return;
  lsfoctx *oc = h->octx_lsfctx;
  lsfhold hold(oc);
  if (lang != nullptr) {
    oc->hnd_lsfoctx = *lang;
    return;
  }
  lxglo glo{};
  lsfnls(oc, &glo);
  lxhnd cur{};
  if (lxhcurrlangid(&cur, &glo) != nullptr) oc->hnd_lsfoctx = cur;
}

// Takes no lock, so no other call may be using the handle. Argument lists must be removed earlier,
// because lsf3drm needs the handle. The lock is ended before the thread services it depends on,
// and the descriptor is left alone.
extern "C" void lsf3cln(lsfctx *h) {
  if (!lsfok(h)) return;
  lsfoctx *oc = h->octx_lsfctx;
  lslmc *meta = lsfmeta(oc);
  lwemfaf(meta->comstk_lslmc, oc->fac_lsfoctx);
  oc->lkops_lsfoctx->fini(oc);
  sltster(oc->ts_lsfoctx);
  lsfnlsterm(oc);
  lsffree(meta, oc);
  lsffree(meta, h);
}
