// Recording through an error-manager context: numbered errors with a
// severity and typed arguments, internal errors of a facility under its
// internal-error number, operating-system error records, and the error
// manager's own internal errors.
#include "core/errors/error_manager.h"
#include "core/errors/error_manager_internal.h"

namespace {

// Pushes one numbered entry built from the argument pairs at ap. A list
// that cannot be built, or a push that fails, leaves nothing behind.
void lemrecord(lemctx *ctx, lwemfa *fac, int32_t number, int32_t icode,
               int32_t sev, va_list ap) {
  lwemictx *stk = lemstk(ctx);
  if (stk == nullptr || fac == nullptr) return;
  int32_t marked = 0;
  lwsfdenv env{};
  if (lempsll(ctx, &env, &marked) != 0) return;
  // A push the stack refuses would release the list itself; build none.
  const int32_t interr = lwemgie(stk, fac);
  if (number == interr ? icode == 0 : number == 0) return;
  int32_t err = LWSFDE_NONE;
  lwsfdsc *list = lwsfdlv(&env, &err, ap);
  if (list == nullptr) return;
  if (lwemade(stk, fac, number, nullptr, icode, sev, list) != 0)
    lwsfdrm(&env, list, &err);
}

}  // namespace

extern "C" int32_t lempsll(lemctx *ctx, lwsfdenv *env, int32_t *marked) {
  if (lemstk(ctx) == nullptr || env == nullptr || marked == nullptr) return -1;
  const uint32_t before = lempged(ctx);
  const int32_t made = lempilx(ctx, marked);
  lemchain(ctx, before, marked);
  lemcloseup(ctx, before);
  if (made != 0) return -1;
  lemlocks locks(ctx);
  lempoctx *o = ctx->octx_lemctx;
  lxinitc(&o->glo_lempoctx, static_cast<void **>(lwemglm(o->stk_lempoctx)),
          nullptr, 0);
  env->ctx_lwsfdenv = o->ts_lempoctx;
  env->hnd_lwsfdenv = o->hnd_lempoctx;
  env->glo_lwsfdenv = &o->glo_lempoctx;
  return 0;
}

extern "C" void lemprev(lemctx *ctx, lwemfa *fac, int32_t number, int32_t sev,
                        va_list ap) {
  lemrecord(ctx, fac, number, 0, sev, ap);
}

extern "C" void lemprec(lemctx *ctx, lwemfa *fac, int32_t number, int32_t sev,
                        ...) {
  va_list ap;
  va_start(ap, sev);
  lemrecord(ctx, fac, number, 0, sev, ap);
  va_end(ap);
}

extern "C" void lempriv(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev,
                        va_list ap) {
  lwemictx *stk = lemstk(ctx);
  if (stk == nullptr || fac == nullptr) return;
  lemrecord(ctx, fac, lwemgie(stk, fac), icode, sev, ap);
}

extern "C" void lempric(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev,
                        ...) {
  va_list ap;
  va_start(ap, sev);
  lempriv(ctx, fac, icode, sev, ap);
  va_end(ap);
}

extern "C" void lemprsc(lemctx *ctx, lwemfa *fac, const slerc *ose) {
  lwemictx *stk = lemstk(ctx);
  if (stk == nullptr || fac == nullptr || ose == nullptr) return;
  lwemade(stk, fac, 0, ose, 0, LWEMSVRCD, nullptr);
}

extern "C" void lemprc(lemctx *ctx, lwemfa *fac, int32_t number, int32_t icode,
                       const slerc *ose, int32_t *marked, ...) {
  lwemictx *stk = lemstk(ctx);
  const lslmc *meta =
      stk != nullptr ? ctx->octx_lemctx->meta_lempoctx : nullptr;
  if (meta == nullptr || meta->excrec_lslmc == 0 || marked == nullptr) return;
  va_list ap;
  va_start(ap, marked);
  const int32_t rc = lwemrev(stk, fac, number, ose, icode, LWEMSVRCD, ap);
  va_end(ap);
  if (rc == 0 && *marked == 0) {
    lwemmrk(stk);
    *marked = 1;
  }
}
