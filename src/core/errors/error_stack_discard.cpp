// Marks, bases and removing entries of the calling thread.
#include "core/errors/error_stack.h"
#include "core/errors/error_stack_records.h"

namespace {

// Removes entry e of the calling thread; the thread's newest remaining
// entry then holds the depth one below e's. False (entry kept) when the
// entry's argument list cannot be released.
bool lwemremove(lwemictx *h, lwement *e) {
  lwempstk *stk = h->stk_lwempictx;
  lwsfdenv env{};
  lwsfdenv *envp = nullptr;
  if (e->kind_lwement == LWEMETF && e->body_lwement.fm.args_lwemfmsg != nullptr) {
    // The environment is fetched before anything is unlinked, so a failure here leaves the chain
    // untouched. lwemsll takes the stack guard again, which passes because the caller of
    // lwemremove already holds it.
    if (lwemsll(h, &env) != 0) return false;
    envp = &env;
  }
  // Both values are copied out now because e must not be read once lwemfreeent has run.
  const uint32_t depth = e->depth_lwement;
  const uintptr_t owner = e->owner_lwement;
  lwemunlink(stk, e);
  lwemfreeent(h, e, envp);
  if (stk->cnt_lwempstk > 0) {
    // The count covers the entries of every thread, so it can be above zero while this owner has
    // none left; hence the null test.
    lwement *t = lwemnewest(stk, owner);
    if (t != nullptr) t->depth_lwement = depth > 0 ? depth - 1 : 0;
  }
  return true;
}

// Removes all of the owner's entries, newest first.
void lwemremoveall(lwemictx *h, uintptr_t owner) {
  lwement *e;
  while ((e = lwemnewest(h->stk_lwempictx, owner)) != nullptr) {
    // An entry that could not be removed stays the newest, so going on would find it again
    // forever.
    if (!lwemremove(h, e)) return;
  }
}

}  // namespace

extern "C" void lwemnmk(lwemictx *h, uint32_t n) {
  if (!lwemok(h)) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *e = lwemgne(h, n, nullptr);
  // The mark is a flag, not a count: marking an entry twice is undone by a single clear.
  if (e != nullptr) e->mark_lwement = 1;
}

extern "C" void lwemmrk(lwemictx *h) { lwemnmk(h, 1); }

extern "C" int32_t lwemimk(lwemictx *h, uint32_t n) {
  if (!lwemok(h)) return -1;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *e = lwemgne(h, n, nullptr);
  if (e == nullptr) return -1;
  // Gives 1 for marked and 0 for unmarked; -1 is kept for a bad handle or a position without an
  // entry.
  return e->mark_lwement == 1 ? 1 : 0;
}

extern "C" void lwemcmk(lwemictx *h) {
  if (!lwemok(h)) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwempstk *stk = h->stk_lwempictx;
  const uintptr_t me = lwemself(h);
  uint32_t pos = 1;
  for (lwement *e = lwemnewest(stk, me); e != nullptr;
       e = lwemolder(stk, e, me), ++pos) {
    // The mark is tested before the base, so a mark on the newest entry is cleared even while a
    // base is open. One call clears at most one mark.
    if (e->mark_lwement == 1) {
      e->mark_lwement = 0;
      return;
    }
    // Marks below an open base belong to an outer caller.
    if (e->base_lwement != 0 && e->base_lwement >= pos) return;
  }
}

extern "C" void lwemdtm(lwemictx *h) {
  if (!lwemok(h)) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  const uintptr_t me = lwemself(h);
  lwement *e;
  while ((e = lwemnewest(h->stk_lwempictx, me)) != nullptr) {
    // Decided before the removal, which ends the life of e. The marked entry goes too: with C
    // newest, then B marked, then A, and no base open, C and B are removed and A stays.
    const bool last = e->base_lwement == e->depth_lwement || e->mark_lwement == 1;
    if (!lwemremove(h, e) || last) return;
  }
}

extern "C" void lwemdec(lwemictx *h, uint32_t n) {
  if (!lwemok(h)) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *e = lwemgne(h, n, nullptr);
  // Older entries move up one position afterwards, so repeating the call with the same n removes
  // the next older one.
  if (e != nullptr) lwemremove(h, e);
}

extern "C" void lwemces(lwemictx *h) {
  if (!lwemok(h)) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwemremoveall(h, lwemself(h));
}

extern "C" void lwembas(lwemictx *h) {
  if (!lwemok(h)) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *t = lwemnewest(h->stk_lwempictx, lwemself(h));
  if (t == nullptr) return;
  // The outer base is saved first so that lwembar can bring it back. An entry at depth 3 with base
  // 0 ends up with base 3 and previous base 0.
  t->pbase_lwement = t->base_lwement;
  t->base_lwement = t->depth_lwement;
}

extern "C" void lwembar(lwemictx *h) {
  if (!lwemok(h)) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwempstk *stk = h->stk_lwempictx;
  const uintptr_t me = lwemself(h);
  lwement *t = lwemnewest(stk, me);
  if (t == nullptr) return;
  const uint32_t closing = t->base_lwement;
  t->base_lwement = t->pbase_lwement;
  // Finds the nearest older entry outside the closing base and takes its previous base. With
  // (base, previous) pairs (5,2), (5,2), (2,0) from newest to oldest, the newest becomes (2,0).
  for (lwement *o = lwemolder(stk, t, me); o != nullptr;
       o = lwemolder(stk, o, me)) {
    if (o->base_lwement != closing) {
      t->pbase_lwement = o->pbase_lwement;
      break;
    }
  }
  // Gives the other entries of the closed base the same pair. This must follow the search above,
  // which recognizes them by their old base value.
  for (lwement *o = lwemolder(stk, t, me); o != nullptr;
       o = lwemolder(stk, o, me)) {
    if (o->base_lwement != closing) break;
    o->pbase_lwement = t->pbase_lwement;
    o->base_lwement = t->base_lwement;
  }
}

extern "C" void lwemres(lwemictx *h) {
  if (!lwemok(h)) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwempstk *stk = h->stk_lwempictx;
  const uintptr_t me = lwemself(h);
  lwement *t = lwemnewest(stk, me);
  if (t == nullptr) return;
  if (t->base_lwement == 0) {
    lwemremoveall(h, me);
    return;
  }
  // Removal runs until the newest entry belongs to the enclosing base. With pairs (5,2), (5,2),
  // (2,0), the first two go and the third, whose base equals 2, ends the loop.
  uint32_t prev = t->pbase_lwement;
  lwement *e;
  while ((e = lwemnewest(stk, me)) != nullptr) {
    if (e->base_lwement == prev) return;
    prev = e->pbase_lwement;
    if (!lwemremove(h, e)) return;
  }
}
