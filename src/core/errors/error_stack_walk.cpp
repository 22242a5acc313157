// Walks over one thread's entries of the error stack, and the unlinking and
// release of single entries.
#include "core/errors/error_stack.h"
#include "core/errors/error_stack_records.h"

lwement *lwemolder(lwempstk *stk, lwement *e, uintptr_t owner) {
  lwement *bottom = stk->snt_lwempstk->bot_lwemsnt;
  // The walk starts below e, so e itself is never returned. It stops at the bottom sentinel before
  // looking at that record's owner.
  for (lwement *o = e->older_lwement; o != nullptr && o != bottom;
       o = o->older_lwement) {
    if (o->owner_lwement == owner) return o;
  }
  return nullptr;
}

lwement *lwemnewest(lwempstk *stk, uintptr_t owner) {
  return lwemolder(stk, stk->snt_lwempstk->top_lwemsnt, owner);
}

lwement *lwemfind(lwempstk *stk, uintptr_t owner, uint32_t n,
                  uint32_t *walked) {
  *walked = 0;
  lwement *e = lwemnewest(stk, owner);
  // The newest entry holds the owner's current depth, and entries up to the previous base are
  // hidden. Depth 5 with previous base 2 leaves positions 1 to 3 visible.
  if (e == nullptr || n == 0 || e->pbase_lwement > e->depth_lwement ||
      n > e->depth_lwement - e->pbase_lwement) {
    return nullptr;
  }
  uint32_t pos = 1;
  while (e != nullptr) {
    ++*walked;
    if (pos == n) return e;
    e = lwemolder(stk, e, owner);
    ++pos;
  }
  return nullptr;
}

void lwemunlink(lwempstk *stk, lwement *e) {
  // The sentinels give every linked entry two neighbours, so neither needs a null test. The depths
  // of the owner's other entries are not adjusted here.
  e->older_lwement->newer_lwement = e->newer_lwement;
  e->newer_lwement->older_lwement = e->older_lwement;
  e->newer_lwement = e->older_lwement = nullptr;
  --stk->cnt_lwempstk;
}

void lwemfreeent(lwemictx *h, lwement *e, lwsfdenv *env) {
  sltsctx *ctx = h->ctx_lwempictx;
  // The body union holds an argument list only for this kind. Without env the list is left alone.
  if (e->kind_lwement == LWEMETF && e->body_lwement.fm.args_lwemfmsg != nullptr &&
      env != nullptr) {
    int32_t err = LWSFDE_NONE;
    lwsfdrm(env, e->body_lwement.fm.args_lwemfmsg, &err);
  }
  if (e->fac_lwement != nullptr) slwmmputmem(ctx, e->fac_lwement, 0);
  if (e->prod_lwement != nullptr) slwmmputmem(ctx, e->prod_lwement, 0);
  slwmmputmem(ctx, e, 0);
}
