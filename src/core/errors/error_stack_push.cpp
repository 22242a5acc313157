// Pushing entries on the error stack: from a built argument list (lwemade)
// or from argument pairs (lwemrec, lwemrev).
#include <cstring>

#include "core/errors/error_stack.h"
#include "core/errors/error_stack_records.h"

namespace {

// Copies a NUL-terminated name into the stack's memory; its size with the
// NUL goes to *size.
char *lwemdupname(sltsctx *ctx, const char *name, uint32_t *size) {
  const size_t n = std::strlen(name) + 1;
  auto *copy = static_cast<char *>(slwmmgetmem(ctx, n, 0));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, name, n);
  *size = static_cast<uint32_t>(n);
  return copy;
}

// True when a facility message may not be pushed: the internal-error
// number needs a nonzero internal code, any other number must be nonzero.
bool lwemrefused(const lwemfa *fa, int32_t msgno, int32_t icode) {
  return msgno == fa->interr_lwempfa ? icode == 0 : msgno == 0;
}

// A list holding only the internal code (for a push without a list).
lwsfdsc *lwemcodelist(lwsfdenv *env, int32_t *err, ...) {
  va_list ap;
  va_start(ap, err);
  lwsfdsc *list = lwsfdlv(env, err, ap);
  va_end(ap);
  return list;
}

// Gives the new entry of the owner its depth and bases, and carries the
// new depth to the owner's older entries.
void lwemsetdepth(lwempstk *stk, lwement *e, uintptr_t owner) {
  e->depth_lwement = 1;
  e->pbase_lwement = 0;
  e->base_lwement = 0;
  if (stk->cnt_lwempstk <= 1) return;
  lwement *prev = lwemolder(stk, e, owner);
  if (prev == nullptr) return;
  e->depth_lwement = prev->depth_lwement + 1;
  e->pbase_lwement = prev->pbase_lwement;
  e->base_lwement = prev->base_lwement;
  for (lwement *o = prev; o != nullptr; o = lwemolder(stk, o, owner))
    o->depth_lwement = e->depth_lwement;
}

}  // namespace

extern "C" int32_t lwemadp(lwemictx *h, lwement *e, int32_t icode,
                           lwsfdsc *args) {
  if (!lwemok(h) || e == nullptr) return -1;
  if (icode != 0) {
    lwsfdenv env{};
    if (lwemsll(h, &env) != 0) return -1;
    int32_t err = LWSFDE_NONE;
    if (args == nullptr) {
      args = lwemcodelist(&env, &err, static_cast<unsigned>(lwsftsb4), &icode,
                          static_cast<unsigned>(lwsftend));
    } else {
      args = lwsfdi(&env, args, 1, &err, static_cast<unsigned>(lwsftsb4),
                    &icode);
    }
    if (args == nullptr) return -1;
  }
  e->body_lwement.fm.args_lwemfmsg = args;
  return 0;
}

extern "C" int32_t lwemade(lwemictx *h, lwemfa *fa, int32_t msgno,
                           const slerc *ose, int32_t icode, int32_t sev,
                           lwsfdsc *args) {
  if (!lwemok(h) || fa == nullptr || sev == 0) return -1;
  lwemhold facility_guard(h, &fa->grd_lwempfa);
  lwemhold stack_guard(h, &h->stk_lwempictx->grd_lwempstk);
  lwempstk *stk = h->stk_lwempictx;
  sltsctx *ctx = h->ctx_lwempictx;

  if (ose == nullptr && lwemrefused(fa, msgno, icode)) {
    lwsfdenv env{};
    if (args != nullptr && lwemsll(h, &env) == 0) {
      int32_t err = LWSFDE_NONE;
      lwsfdrm(&env, args, &err);
    }
    return -1;
  }
  if (lwemilx(h) != 0) return -1;
  lwemlxrefresh(h);

  auto *e = static_cast<lwement *>(slwmmgetmem(ctx, sizeof(lwement), 0));
  if (e == nullptr) return -1;
  std::memset(e, 0, sizeof(lwement));
  lwement *top = stk->snt_lwempstk->top_lwemsnt;
  e->newer_lwement = top;
  e->older_lwement = top->older_lwement;
  top->older_lwement->newer_lwement = e;
  top->older_lwement = e;
  ++stk->cnt_lwempstk;

  e->fac_lwement = lwemdupname(ctx, fa->fac_lwempfa, &e->facsz_lwement);
  e->prod_lwement = lwemdupname(ctx, fa->prod_lwempfa, &e->prodsz_lwement);
  if (e->fac_lwement == nullptr || e->prod_lwement == nullptr) {
    lwemunlink(stk, e);
    lwemfreeent(h, e, nullptr);
    return -1;
  }
  if (ose != nullptr) {
    e->kind_lwement = LWEMETS;
    e->body_lwement.se = *ose;
    // A pushed list belongs to its entry, but a record entry keeps none:
    // release it instead of losing it.
    lwsfdenv env{};
    if (args != nullptr && lwemsll(h, &env) == 0) {
      int32_t err = LWSFDE_NONE;
      lwsfdrm(&env, args, &err);
    }
  } else {
    if (lwemadp(h, e, icode, args) != 0) {
      // The list was not taken over; it stays the caller's.
      lwemunlink(stk, e);
      lwemfreeent(h, e, nullptr);
      return -1;
    }
    e->kind_lwement = LWEMETF;
    e->sev_lwement = static_cast<uint32_t>(sev);
    e->body_lwement.fm.ec_lwemfmsg = msgno;
  }
  e->mark_lwement = 0;
  e->owner_lwement = lwemself(h);
  lwemsetdepth(stk, e, e->owner_lwement);
  return 0;
}

extern "C" int32_t lwemrev(lwemictx *h, lwemfa *fa, int32_t msgno,
                           const slerc *ose, int32_t icode, int32_t sev,
                           va_list ap) {
  if (!lwemok(h) || fa == nullptr) return -1;
  lwemhold facility_guard(h, &fa->grd_lwempfa);
  lwemhold stack_guard(h, &h->stk_lwempictx->grd_lwempstk);
  if (ose == nullptr && lwemrefused(fa, msgno, icode)) return -1;
  lwsfdenv env{};
  if (lwemsll(h, &env) != 0) return -1;
  int32_t err = LWSFDE_NONE;
  lwsfdsc *args = lwsfdlv(&env, &err, ap);
  if (args == nullptr) return -1;
  const int32_t rc = lwemade(h, fa, msgno, ose, icode, sev, args);
  if (rc != 0) lwsfdrm(&env, args, &err);
  return rc;
}

extern "C" int32_t lwemrec(lwemictx *h, lwemfa *fa, int32_t msgno,
                           const slerc *ose, int32_t icode, int32_t sev, ...) {
  va_list ap;
  va_start(ap, sev);
  const int32_t rc = lwemrev(h, fa, msgno, ose, icode, sev, ap);
  va_end(ap);
  return rc;
}
