// Argument lists of the formatter and the format operations built on
// them: each format call over variable arguments makes a list, formats
// through lsf3pd and removes the list again.
#include "core/format/formatter.h"
#include "core/format/formatter_internal.h"

namespace {

// Callers must have checked the handle with lsfok, as it is dereferenced here without a test.
uint32_t lsfdepth(lsfctx *h) { return lwemged(lsfstk(h->octx_lsfctx)); }

// Builds a list without taking the lock (the caller decides).
lsfdsc *lsfbuild(lsfctx *h, va_list ap) {
  // The list and its small wrapper are separate allocations; either both exist on return or
  // neither does.
  lsfoctx *oc = h->octx_lsfctx;
  lxglo glo{};
  lsfnls(oc, &glo);
  lwsfdenv env = lsfenv(oc, &glo);
  int32_t err = LWSFDE_NONE;
  lwsfdsc *list = lwsfdlv(&env, &err, ap);
  if (list == nullptr) {
    lsfohwf(h, err, 0, false);
    return nullptr;
  }
  lwemictx *stk = lsfstk(oc);
  // Read after the list is built, so only entries left by the wrapper's allocation count below.
  const uint32_t before = lwemged(stk);
  auto *d = static_cast<lsfdsc *>(lsfalloc(lsfmeta(oc), sizeof(lsfdsc), __LINE__));
  if (d == nullptr) {
    if (oc->recerr_lsfoctx != 0) {
      lsfolmmchk(lsfmeta(oc), "lsf3dlv", lwemged(stk) - before, oc->fac_lsfoctx);
      if (lwemged(stk) > before) lwemmrk(stk);
    }
    // Nobody else knows the list yet, so it must be removed here or it would leak. An error from
    // the removal is dropped, leaving the allocation failure as the reported one.
    int32_t ignored = LWSFDE_NONE;
    lwsfdrm(&env, list, &ignored);
    return nullptr;
  }
  d->dsc_lsfdsc = list;
  return d;
}

// Formats over variable arguments; the outer lock is the caller's choice.
int32_t lsfformatv(lsfctx *h, char *buf, int32_t size, const char *fmt, va_list ap) {
  // The hold covers only the building of the list. Under lsf3pv the caller already owns the lock,
  // so this hold takes nothing and releases nothing.
  lwemictx *stk = lsfstk(h->octx_lsfctx);
  lsfdsc *d = nullptr;
  {
    lsfhold hold(h->octx_lsfctx);
    d = lsfbuild(h, ap);
  }
  if (d == nullptr) return LSFEARGE;
  // The two depths tell formatting errors from removal errors. With 2 before and 3 after lsf3pd, a
  // removal that raises it to 4 has its entry dropped and the formatting error stays. If
  // formatting added nothing, the removal's entry is kept.
  const uint32_t d0 = lwemged(stk);
  const int32_t rc = lsf3pd(h, buf, size, fmt, d);
  const uint32_t d1 = lwemged(stk);
  // Runs whether or not formatting succeeded, and its result is ignored, so the caller gets the
  // byte count or code from lsf3pd.
  lsf3drm(h, d);
  // One call leaves one group of entries.
  if (d1 > d0 && lwemged(stk) > d1) lwemdtm(stk);
  return rc;
}

// A public format call over variable arguments, holding the lock around
// the whole call (LSFPV) or only around each step (LSFOLPV).
int32_t lsfformatcall(lsfctx *h, char *buf, int32_t size, const char *fmt, va_list ap,
                      bool outer_lock) {
  // An unusable handle gives -17, the same code as a list that could not be built, and records
  // nothing.
  if (!lsfok(h)) return LSFEARGE;
  const uint32_t depth = lsfdepth(h);
  int32_t rc = 0;
  if (outer_lock) {
    lsfhold hold(h->octx_lsfctx);
    rc = lsfformatv(h, buf, size, fmt, ap);
  } else {
    rc = lsfformatv(h, buf, size, fmt, ap);
  }
  // Uses the depth from before the list was built, so for a non-recording handle it covers
  // building, formatting and removal together.
  lsfocdtm(h, depth);
  return rc;
}

}  // namespace

// The caller owns the returned list and must give it to lsf3drm. Null means failure, with the
// reason on the stack only if the handle records.
extern "C" lsfdsc *lsf3dlv(lsfctx *h, va_list ap) {
  if (!lsfok(h)) return nullptr;
  const uint32_t depth = lsfdepth(h);
  lsfdsc *d = nullptr;
  {
    lsfhold hold(h->octx_lsfctx);
    d = lsfbuild(h, ap);
  }
  lsfocdtm(h, depth);
  return d;
}

extern "C" lsfdsc *lsf3dl(lsfctx *h, ...) {
  va_list ap;
  va_start(ap, h);
  lsfdsc *d = lsf3dlv(h, ap);
  va_end(ap);
  return d;
}

// Returns the same list pointer on success and null on failure. A failed insert does not free the
// list, so the caller still has to remove it.
extern "C" lsfdsc *lsf3div(lsfctx *h, lsfdsc *d, int32_t pos, va_list ap) {
  if (!lsfok(h)) return nullptr;
  const uint32_t depth = lsfdepth(h);
  lsfdsc *res = nullptr;
  if (d == nullptr) {
    lsforec(h, LSFXNULLDSC, 0, 0);
  } else {
    lsfoctx *oc = h->octx_lsfctx;
    lsfhold hold(oc);
    lxglo glo{};
    lsfnls(oc, &glo);
    lwsfdenv env = lsfenv(oc, &glo);
    int32_t err = LWSFDE_NONE;
    if (lwsfdiv(&env, d->dsc_lsfdsc, pos, &err, ap) == nullptr) {
      // The position is reported only for a bad position; other list errors are recorded without
      // it.
      lsfohwf(h, err, pos, err == LWSFDE_BADPOS);
    } else {
      res = d;
    }
  }
  lsfocdtm(h, depth);
  return res;
}

extern "C" lsfdsc *lsf3di(lsfctx *h, lsfdsc *d, int32_t pos, ...) {
  va_list ap;
  va_start(ap, pos);
  lsfdsc *res = lsf3div(h, d, pos, ap);
  va_end(ap);
  return res;
}

// The wrapper is freed even when removing the list reports an error, so the pointer must not be
// used again after any result. This call does not take the handle's lock itself.
extern "C" int32_t lsf3drm(lsfctx *h, lsfdsc *d) {
  if (!lsfok(h)) return LSFEARGE;
  const uint32_t depth = lsfdepth(h);
  int32_t rc = LSFEARGE;
  if (d == nullptr) {
    lsforec(h, LSFXNULLDSC, 0, 0);
  } else {
    lsfoctx *oc = h->octx_lsfctx;
    lxglo glo{};
    lsfnls(oc, &glo);
    lwsfdenv env = lsfenv(oc, &glo);
    int32_t err = LWSFDE_NONE;
    rc = lwsfdrm(&env, d->dsc_lsfdsc, &err);
    lsffree(lsfmeta(oc), d);
    if (err != LWSFDE_NONE) lsfohwf(h, err, 0, false);
  }
  lsfocdtm(h, depth);
  return rc;
}

// Returns -1 for an unusable handle or a null list, which keeps an empty list's 0 distinct; only
// the null list is recorded.
extern "C" int32_t lsf3dcnt(lsfctx *h, lsfdsc *d) {
  if (!lsfok(h)) return -1;
  const uint32_t depth = lsfdepth(h);
  int32_t n = -1;
  if (d == nullptr) {
    lsforec(h, LSFXNULLDSC, 0, 0);
  } else {
    n = static_cast<int32_t>(lwsfdcnt(d->dsc_lsfdsc));
  }
  lsfocdtm(h, depth);
  return n;
}

// Goes through the list and the thread services, not the handle's lock. Null arguments give null
// and record nothing; lsf3drl is the matching release.
extern "C" sltsmx *lsf3dal(lsfctx *h, lsfdsc *d) {
  if (!lsfok(h) || d == nullptr) return nullptr;
  return lwsfdal(h->octx_lsfctx->ts_lsfoctx, d->dsc_lsfdsc, nullptr);
}

extern "C" sltsmx *lsf3drl(lsfctx *h, lsfdsc *d) {
  if (!lsfok(h) || d == nullptr) return nullptr;
  return lwsfdrl(h->octx_lsfctx->ts_lsfoctx, d->dsc_lsfdsc, nullptr);
}

// One hold spans building, formatting and removal, so on a thread-safe handle no other thread's
// locked call comes between them.
extern "C" int32_t lsf3pv(lsfctx *h, char *buf, int32_t size, const char *fmt, va_list ap) {
  return lsfformatcall(h, buf, size, fmt, ap, true);
}

extern "C" int32_t lsf3p(lsfctx *h, char *buf, int32_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int32_t rc = lsf3pv(h, buf, size, fmt, ap);
  va_end(ap);
  return rc;
}

// Without the outer hold, another thread may use the handle between the steps, for instance to
// change its language after the list is built.
extern "C" int32_t lsf3olv(lsfctx *h, char *buf, int32_t size, const char *fmt, va_list ap) {
  return lsfformatcall(h, buf, size, fmt, ap, false);
}

extern "C" int32_t lsf3olp(lsfctx *h, char *buf, int32_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int32_t rc = lsf3olv(h, buf, size, fmt, ap);
  va_end(ap);
  return rc;
}

// A null list gives -17 here without an entry on the stack, unlike lsf3drm, which records one.
extern "C" int32_t lsf3old(lsfctx *h, char *buf, int32_t size, const char *fmt, lsfdsc *d) {
  if (d == nullptr) return LSFEARGE;
  return lsf3pd(h, buf, size, fmt, d);
}
