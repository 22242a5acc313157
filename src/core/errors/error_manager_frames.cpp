// Protected frames of error-manager contexts and the operations that raise
// to them. A caller sets a frame (filling its jump buffer with slgset),
// runs the protected code and removes the frame; raising records the error
// on the stack, removes the newest frame and returns control through its
// jump buffer with the error number. A fatal error unwinds to the
// outermost frame.
//
// The raising functions hold no object with a destructor when they
// transfer control: every lock and argument list they use is released
// before the jump.
#include <cstdarg>

#include "core/errors/error_manager.h"
#include "core/errors/error_manager_internal.h"
#include "core/errors/error_stack_records.h"

namespace {

lemctx *lemfdctx(const lemfrd *fd) { return fd != nullptr ? fd->lemcx_lemfrd : nullptr; }

// Records an internal error through slot 20 of the context's descriptor
// (the context's own operation when it has none), with two texts.
void lemricslot(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev, const char *a,
                const char *b) {
  using ricfn = void (*)(lemctx *, lwemfa *, int32_t, int32_t, ...);
  lslpdfn f = lslpdop(ctx->prdsc_lemctx, LEMRIC);
  const ricfn ric = f != nullptr ? reinterpret_cast<ricfn>(f) : lempric;
  ric(ctx, fac, icode, sev, lemty(lwsfttxp), a, lemty(lwsfttxp), b, 0);
}

// Removes the newest frame.
lemfr *lempop(lemfrd *fd) {
  lemfr *f = fd->topfr_lemfrd;
  if (f == nullptr) return nullptr;
  fd->topfr_lemfrd = f->prev_lemfr;
  fd->topfrdepth_lemfrd--;
  return f;
}

// Records a numbered error with a severity and typed arguments; what a
// non-recording meta context left goes again.
void lemrecev(lemctx *ctx, lwemfa *fac, int32_t number, int32_t sev, va_list ap) {
  const uint32_t before = lempged(ctx);
  lemprev(ctx, fac, number, sev, ap);
  lemcloseup(ctx, before);
}

// Checks of the internal-code forms: false (with internal error 30
// recorded) for a 0 internal code or, when asked, a 0 severity.
bool lemcodeok(lemctx *ctx, int32_t icode, int32_t sev, bool check_sev, const char *op) {
  int32_t marked = 0;
  if (icode == 0) {
    lemintern(ctx, LEMIC_ARG, "ec", op, &marked);
    return false;
  }
  if (check_sev && sev == 0) {
    lemintern(ctx, LEMIC_ARG, "sv", op, &marked);
    return false;
  }
  return true;
}

// Unwinds to the outermost frame and raises the facility's fatal-error
// number there.
void lemunwind(lemfrd *fd, lwemfa *fac) {
  lemctx *ctx = lemfdctx(fd);
  while (fd->topfrdepth_lemfrd > 1 && fd->topfr_lemfrd != nullptr) lempop(fd);
  int32_t marked = 0;
  lemptpo(fd, fac, lwemgfe(lemstk(ctx), fac), &marked);
}

// Records an operating-system error record; 0, or -1 when nothing was
// recorded.
int32_t lemrecose(lemfrd *fd, lwemfa *fac, const slerc *ose, const char *op) {
  lemctx *ctx = lemfdctx(fd);
  if (lemstk(ctx) == nullptr || fac == nullptr) return -1;
  int32_t marked = 0;
  const uint32_t before = lempged(ctx);
  int32_t rc = -1;
  if (ose == nullptr) {
    lemintern(ctx, LEMIC_ARG, "se", op, &marked);
  } else if (lempilx(ctx, &marked) != 0) {
    lemintern(ctx, LEMIC_CALLEE, op, "lempilx", &marked);
  } else if (ose->slercoer != 0) {
    rc = lwemade(lemstk(ctx), fac, ose->slercoer, ose, 0, LWEMSVRCD, nullptr);
  }
  if (rc != 0) lemcloseup(ctx, before);
  return rc;
}

}  // namespace

extern "C" void lempfri(lemctx *ctx, lemfrd *fd) {
  if (fd == nullptr) {
    int32_t marked = 0;
    lemintern(ctx, LEMIC_ARG, "frdptr", "lempfri", &marked);
    return;
  }
  fd->topfr_lemfrd = nullptr;
  fd->topfrdepth_lemfrd = 0;
  fd->lemcx_lemfrd = ctx;
}

namespace {

// True when a frame operation has its frame; a null frame is internal
// error 30.
bool lemhasframe(lemfrd *fd, const lemfr *frame, const char *op) {
  if (fd == nullptr) return false;
  if (frame != nullptr) return true;
  int32_t marked = 0;
  lemintern(fd->lemcx_lemfrd, LEMIC_ARG, "fr", op, &marked);
  return false;
}

// A frame operation on a context's own descriptor, under the closing rule.
void lemonctx(lemctx *ctx, lemfr *frame, void (*op)(lemfrd *, lemfr *)) {
  if (lemstk(ctx) == nullptr) return;
  const uint32_t before = lempged(ctx);
  op(ctx->fdsc_lemctx, frame);
  lemcloseup(ctx, before);
}

}  // namespace

extern "C" void lemptfs(lemfrd *fd, lemfr *frame) {
  if (!lemhasframe(fd, frame, "lemptfs")) return;
  frame->prev_lemfr = fd->topfr_lemfrd;
  fd->topfrdepth_lemfrd++;
  fd->topfr_lemfrd = frame;
}

extern "C" void lemptfr(lemfrd *fd, lemfr *frame) {
  if (!lemhasframe(fd, frame, "lemptfr")) return;
  fd->topfr_lemfrd = frame->prev_lemfr;
  fd->topfrdepth_lemfrd--;
}

extern "C" void lempfrs(lemctx *ctx, lemfr *frame) { lemonctx(ctx, frame, lemptfs); }

extern "C" void lempfrr(lemctx *ctx, lemfr *frame) { lemonctx(ctx, frame, lemptfr); }

extern "C" void lemptef(lemfrd *fd, lemfr *frame) {
  lemctx *ctx = lemfdctx(fd);
  if (ctx == nullptr || frame == nullptr || fd->topfr_lemfrd == frame->prev_lemfr) return;
  while (fd->topfr_lemfrd != nullptr && fd->topfr_lemfrd != frame->prev_lemfr) lempop(fd);
  // Raised through slot 56 of the context's own descriptor.
  using ticfn = void (*)(lemfrd *, lwemfa *, int32_t, int32_t, ...);
  lslpdfn f = lslpdop(ctx->prdsc_lemctx, LEMTIC);
  const ticfn tic = f != nullptr ? reinterpret_cast<ticfn>(f) : lemptic;
  tic(ctx->fdsc_lemctx, lemfac(ctx), LEMIC_FRAMEEND, LWEMSVSGN, lemty(lwsfttxp), "lemptef",
      lemty(lwsfttxp), "frame ended while it was not the newest", 0);
}

extern "C" void lemptpo(lemfrd *fd, lwemfa *fac, int32_t number, int32_t *) {
  lemctx *ctx = lemfdctx(fd);
  if (ctx == nullptr) return;
  if (fd->topfr_lemfrd == nullptr) {
    lemricslot(ctx, lemfac(ctx), LEMIC_NOFRAME, LWEMSVSGN, "lemptpo", "no frame to raise to");
    return;
  }
  // A parent record's fourth word, when set, is told of the raise.
  if (fac != nullptr && fac->parent_lwempfa != nullptr) {
    auto *words = static_cast<void **>(fac->parent_lwempfa);
    if (words[3] != nullptr) {
      reinterpret_cast<void (*)(uint32_t, uint32_t)>(words[3])(ctx->octx_lemctx->client_lempoctx,
                                                               fd->topfrdepth_lemfrd);
    }
  }
  lemfr *f = lempop(fd);
  slgjmp(&f->jumpbuf_lemfr, number);
}

extern "C" void lemptev(lemfrd *fd, lwemfa *fac, int32_t number, int32_t sev, va_list ap) {
  lemctx *ctx = lemfdctx(fd);
  if (ctx == nullptr || fac == nullptr) return;
  lemrecev(ctx, fac, number, sev, ap);
  int32_t marked = 0;
  lemptpo(fd, fac, number, &marked);
}

extern "C" void lemptec(lemfrd *fd, lwemfa *fac, int32_t number, int32_t sev, ...) {
  lemctx *ctx = lemfdctx(fd);
  if (ctx == nullptr || fac == nullptr) return;
  va_list ap;
  va_start(ap, sev);
  lemrecev(ctx, fac, number, sev, ap);
  va_end(ap);
  int32_t marked = 0;
  lemptpo(fd, fac, number, &marked);
}

extern "C" void lemptiv(lemfrd *fd, lwemfa *fac, int32_t icode, int32_t sev, va_list ap) {
  lemctx *ctx = lemfdctx(fd);
  if (ctx == nullptr || fac == nullptr || !lemcodeok(ctx, icode, sev, true, "lemptiv")) return;
  lempriv(ctx, fac, icode, sev, ap);
  int32_t marked = 0;
  lemptpo(fd, fac, icode, &marked);
}

extern "C" void lemptic(lemfrd *fd, lwemfa *fac, int32_t icode, int32_t sev, ...) {
  lemctx *ctx = lemfdctx(fd);
  if (ctx == nullptr || fac == nullptr || !lemcodeok(ctx, icode, sev, true, "lemptic")) return;
  va_list ap;
  va_start(ap, sev);
  lempriv(ctx, fac, icode, sev, ap);
  va_end(ap);
  int32_t marked = 0;
  lemptpo(fd, fac, icode, &marked);
}

extern "C" int32_t lemptcr(lemfrd *fd, lwemfa *fac, const slerc *ose) {
  return lemrecose(fd, fac, ose, "lemptcr");
}

extern "C" void lemptcs(lemfrd *fd, lwemfa *fac, const slerc *ose) {
  if (lemrecose(fd, fac, ose, "lemptcs") != 0) return;
  int32_t marked = 0;
  lemptpo(fd, fac, ose->slercoer, &marked);
}

extern "C" void lemptfe(lemfrd *fd, lwemfa *fac, int32_t number) {
  lemctx *ctx = lemfdctx(fd);
  if (ctx == nullptr || fac == nullptr) return;
  if (number != 0) lemprec(ctx, fac, number, LWEMSVFTL, 0);
  lemprec(ctx, fac, lwemgfe(lemstk(ctx), fac), LWEMSVFTL, 0);
  lemunwind(fd, fac);
}

extern "C" void lemptfi(lemfrd *fd, lwemfa *fac, int32_t icode) {
  lemctx *ctx = lemfdctx(fd);
  if (ctx == nullptr || fac == nullptr) return;
  if (icode != 0) lempric(ctx, fac, icode, LWEMSVRCD, 0);
  lemprec(ctx, fac, lwemgfe(lemstk(ctx), fac), LWEMSVFTL, 0);
  lemunwind(fd, fac);
}

extern "C" void lempmfe(lemfrd *fd, lwemfa *fac) {
  if (lemfdctx(fd) == nullptr || fac == nullptr) return;
  lemunwind(fd, fac);
}

extern "C" void lempmec(lemfrd *fd, lwemfa *fac, int32_t number) {
  int32_t marked = 0;
  lemptpo(fd, fac, number, &marked);
}

extern "C" void lempmic(lemfrd *fd, lwemfa *fac, int32_t number) {
  int32_t marked = 0;
  lemptpo(fd, fac, number, &marked);
}

extern "C" void lemptrs(lemfrd *fd) {
  lemctx *ctx = lemfdctx(fd);
  if (lemstk(ctx) == nullptr) return;
  int32_t number = LEMIC_EMPTY;
  if (lwemged(lemstk(ctx)) == 0) {
    lempric(ctx, lemfac(ctx), LEMIC_EMPTY, LWEMSVSGN, lemty(lwsfttxp), "lemptrs", lemty(lwsfttxp),
            "empty error stack", 0);
  } else {
    number = lwemgec(lemstk(ctx), 1);
  }
  int32_t marked = 0;
  lemptpo(fd, lemfac(ctx), number, &marked);
}

extern "C" void lemptav(lemfrd *fd, lwemfa *fac, int32_t icode, int32_t sev, va_list ap) {
  lemctx *ctx = lemfdctx(fd);
  if (ctx == nullptr || fac == nullptr || !lemcodeok(ctx, icode, sev, false, "lemptav")) return;
  switch (sev) {
    case LWEMSVFTL:
      lemptfi(fd, fac, icode);
      return;
    case LWEMSVSGN:
      lemptiv(fd, fac, icode, sev, ap);
      return;
    case LWEMSVRCD:
      lempriv(ctx, fac, icode, sev, ap);
      return;
    case LWEMSVPST:
    case LWEMSVNOP:
      return;
    default:
      lemptfi(fd, lemfac(ctx), LEMIC_SEVERITY);
      return;
  }
}

extern "C" void lemptas(lemfrd *fd, lwemfa *fac, int32_t icode, int32_t sev, ...) {
  lemctx *ctx = lemfdctx(fd);
  if (ctx == nullptr || fac == nullptr || !lemcodeok(ctx, icode, sev, false, "lemptas")) return;
  if (sev == LWEMSVRCD) {
    va_list ap;
    va_start(ap, sev);
    lempriv(ctx, fac, icode, sev, ap);
    va_end(ap);
    return;
  }
  if (sev == LWEMSVSGN) {
    va_list ap;
    va_start(ap, sev);
    lempriv(ctx, fac, icode, sev, ap);
    va_end(ap);
    int32_t marked = 0;
    lemptpo(fd, fac, icode, &marked);
    return;
  }
  if (sev == LWEMSVFTL) {
    lemptfi(fd, fac, icode);
  } else if (sev != LWEMSVPST && sev != LWEMSVNOP) {
    lemptfi(fd, lemfac(ctx), LEMIC_SEVERITY);
  }
}

// The forms on a context's own descriptor. A null context or facility
// makes them do nothing.

extern "C" void lempsev(lemctx *ctx, lwemfa *fac, int32_t number, int32_t sev, va_list ap) {
  if (lemstk(ctx) == nullptr || fac == nullptr) return;
  lemptev(ctx->fdsc_lemctx, fac, number, sev, ap);
}

extern "C" void lempsec(lemctx *ctx, lwemfa *fac, int32_t number, int32_t sev, ...) {
  if (lemstk(ctx) == nullptr || fac == nullptr) return;
  va_list ap;
  va_start(ap, sev);
  lemrecev(ctx, fac, number, sev, ap);
  va_end(ap);
  int32_t marked = 0;
  lemptpo(ctx->fdsc_lemctx, fac, number, &marked);
}

extern "C" void lempsiv(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev, va_list ap) {
  if (lemstk(ctx) == nullptr || fac == nullptr || !lemcodeok(ctx, icode, sev, true, "lempsiv"))
    return;
  lemptiv(ctx->fdsc_lemctx, fac, icode, sev, ap);
}

extern "C" void lempsic(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev, ...) {
  if (lemstk(ctx) == nullptr || fac == nullptr || !lemcodeok(ctx, icode, sev, true, "lempsic"))
    return;
  va_list ap;
  va_start(ap, sev);
  lempriv(ctx, fac, icode, sev, ap);
  va_end(ap);
  int32_t marked = 0;
  lemptpo(ctx->fdsc_lemctx, fac, icode, &marked);
}

extern "C" void lempasi(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev, ...) {
  if (lemstk(ctx) == nullptr || fac == nullptr || !lemcodeok(ctx, icode, sev, false, "lempasi"))
    return;
  if (sev == LWEMSVRCD || sev == LWEMSVSGN) {
    va_list ap;
    va_start(ap, sev);
    lempriv(ctx, fac, icode, sev, ap);
    va_end(ap);
    if (sev == LWEMSVSGN) {
      int32_t marked = 0;
      lemptpo(ctx->fdsc_lemctx, fac, icode, &marked);
    }
    return;
  }
  if (sev == LWEMSVFTL) {
    lemptfi(ctx->fdsc_lemctx, fac, icode);
  } else if (sev != LWEMSVPST && sev != LWEMSVNOP) {
    lemptfi(ctx->fdsc_lemctx, lemfac(ctx), LEMIC_SEVERITY);
  }
}

extern "C" int32_t lempcrs(lemctx *ctx, lwemfa *fac, const slerc *ose) {
  if (lemstk(ctx) == nullptr || fac == nullptr) return -1;
  return lemptcr(ctx->fdsc_lemctx, fac, ose);
}

extern "C" void lempcss(lemctx *ctx, lwemfa *fac, const slerc *ose) {
  if (lemstk(ctx) == nullptr || fac == nullptr) return;
  lemptcs(ctx->fdsc_lemctx, fac, ose);
}

extern "C" void lempfec(lemctx *ctx, lwemfa *fac, int32_t number) {
  if (lemstk(ctx) == nullptr || fac == nullptr) return;
  lemptfe(ctx->fdsc_lemctx, fac, number);
}

extern "C" void lempfic(lemctx *ctx, lwemfa *fac, int32_t icode) {
  if (lemstk(ctx) == nullptr || fac == nullptr) return;
  lemptfi(ctx->fdsc_lemctx, fac, icode);
}

extern "C" void lemprse(lemctx *ctx) {
  if (lemstk(ctx) == nullptr) return;
  lemptrs(ctx->fdsc_lemctx);
}
