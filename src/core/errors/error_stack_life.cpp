// Creation and destruction of error stacks, and facility records.
#include <cstring>

#include "core/errors/error_stack.h"
#include "core/errors/error_stack_records.h"

namespace {

// Frees what lwemmake allocated so far (null pointers are skipped).
void lwemunmake(sltsctx *ctx, lwempictx *h, lwempstk *stk, lwemsnt *snt) {
  if (snt != nullptr) {
    if (snt->bot_lwemsnt != nullptr) slwmmputmem(ctx, snt->bot_lwemsnt, 0);
    if (snt->top_lwemsnt != nullptr) slwmmputmem(ctx, snt->top_lwemsnt, 0);
    slwmmputmem(ctx, snt, 0);
  }
  if (stk != nullptr) {
    if (stk->lname_lwempstk != nullptr)
      slwmmputmem(ctx, stk->lname_lwempstk, 0);
    slwmmputmem(ctx, stk, 0);
  }
  if (h != nullptr) slwmmputmem(ctx, h, 0);
  // Comes last because the releases above still work through ctx.
  sltster(ctx);
}

template <typename T>
T *lwemzalloc(sltsctx *ctx) {
  // No constructor runs, so T must be a type for which all-zero bytes are a valid start. Callers
  // rely on the zeroed pointers to tell what has been allocated.
  void *p = slwmmgetmem(ctx, sizeof(T), 0);
  if (p != nullptr) std::memset(p, 0, sizeof(T));
  return static_cast<T *>(p);
}

lwemictx *lwemmake(const char *lname, const lwemgops *gops) {
  sltsctx *ctx = sltsini();
  if (ctx == nullptr) return nullptr;
  auto *h = lwemzalloc<lwempictx>(ctx);
  // A null stk stands for either allocation failing, so one test covers both; lwemunmake skips h
  // if it is null too.
  auto *stk = h != nullptr ? lwemzalloc<lwempstk>(ctx) : nullptr;
  if (stk == nullptr) {
    lwemunmake(ctx, h, nullptr, nullptr);
    return nullptr;
  }
  // Without a name the field stays null, and the language is later taken from the process
  // environment.
  if (lname != nullptr) {
    const size_t n = std::strlen(lname) + 1;
    stk->lname_lwempstk = static_cast<char *>(slwmmgetmem(ctx, n, 0));
    if (stk->lname_lwempstk == nullptr) {
      lwemunmake(ctx, h, stk, nullptr);
      return nullptr;
    }
    std::memcpy(stk->lname_lwempstk, lname, n);
  }
  auto *snt = lwemzalloc<lwemsnt>(ctx);
  if (snt != nullptr) {
    snt->bot_lwemsnt = lwemzalloc<lwement>(ctx);
    snt->top_lwemsnt = lwemzalloc<lwement>(ctx);
  }
  if (snt == nullptr || snt->bot_lwemsnt == nullptr ||
      snt->top_lwemsnt == nullptr) {
    lwemunmake(ctx, h, stk, snt);
    return nullptr;
  }
  // An empty chain is the two sentinels linked to each other. Entries sit between them, so the
  // newest entry of all threads is the top sentinel's older neighbour.
  snt->bot_lwemsnt->newer_lwement = snt->top_lwemsnt;
  snt->top_lwemsnt->older_lwement = snt->bot_lwemsnt;
  stk->snt_lwempstk = snt;
  // The guard is set up last because lwemunmake does not finish a guard; any allocation added
  // after this point would need its own call to fini on failure.
  if (gops->init(ctx, &stk->grd_lwempstk) != 0) {
    lwemunmake(ctx, h, stk, snt);
    return nullptr;
  }
  h->ctx_lwempictx = ctx;
  h->stk_lwempictx = stk;
  // The same table later serves the guards of this stack's facilities, so both always use one kind
  // of guard.
  h->gops_lwempictx = gops;
  return h;
}

}  // namespace

extern "C" lwemictx *lwemist(const char *lname) {
  return lwemmake(lname, &lwemgopsst);
}

extern "C" lwemictx *lwemistt(const char *lname) {
  return lwemmake(lname, &lwemgopsmt);
}

extern "C" int32_t lwemdst(lwemictx *h) {
  if (!lwemok(h)) return -1;
  // Clears only the calling thread's entries, and stops early if the language environment cannot
  // be had; the loop below picks up whatever remains. No guard is held during the teardown, so no
  // other thread may still be using the stack. Facility records are not released here, and lwemfaf
  // needs a live handle, so they have to be freed beforehand.
  lwemces(h);
  lwempstk *stk = h->stk_lwempictx;
  sltsctx *ctx = h->ctx_lwempictx;
  lwemsnt *snt = stk->snt_lwempstk;
  // Entries other threads left behind would otherwise be lost with the
  // chain; release them too.
  if (snt->top_lwemsnt->older_lwement != snt->bot_lwemsnt) {
    // Releasing a list needs only the memory context, so a language
    // failure here must not keep the lists alive.
    lwsfdenv env{};
    if (lwemsll(h, &env) != 0) env = lwsfdenv{ctx, nullptr, nullptr};
    while (snt->top_lwemsnt->older_lwement != snt->bot_lwemsnt) {
      lwement *e = snt->top_lwemsnt->older_lwement;
      lwemunlink(stk, e);
      lwemfreeent(h, e, &env);
    }
  }
  slwmmputmem(ctx, snt->bot_lwemsnt, 0);
  slwmmputmem(ctx, snt->top_lwemsnt, 0);
  slwmmputmem(ctx, snt, 0);
  // Reads both the handle and the stack record, so it must run before either is released.
  lwemlxrelease(h);
  // The guard lies inside the stack record and has to be finished before that memory goes.
  h->gops_lwempictx->fini(ctx, &stk->grd_lwempstk);
  if (stk->lname_lwempstk != nullptr) slwmmputmem(ctx, stk->lname_lwempstk, 0);
  slwmmputmem(ctx, stk, 0);
  slwmmputmem(ctx, h, 0);
  sltster(ctx);
  return 0;
}

extern "C" lwemfa *lwemfaa(lwemictx *h, void *parent, const char *product,
                           const char *facility, int32_t interr,
                           int32_t fatal) {
  if (!lwemok(h) || product == nullptr || facility == nullptr ||
      interr == 0 || fatal == 0) {
    return nullptr;
  }
  // Record and both names share one block, so a single release frees them all. For facility "ABC"
  // and product "XY" the lengths are 4 and 3 with terminators, and the product starts 4 bytes
  // after the facility.
  const size_t flen = std::strlen(facility) + 1;
  const size_t plen = std::strlen(product) + 1;
  sltsctx *ctx = h->ctx_lwempictx;
  auto *fa = static_cast<lwempfa *>(
      slwmmgetmem(ctx, sizeof(lwempfa) + flen + plen, 0));
  if (fa == nullptr) return nullptr;
  std::memset(fa, 0, sizeof(lwempfa));
  char *names = reinterpret_cast<char *>(fa + 1);
  std::memcpy(names, facility, flen);
  std::memcpy(names + flen, product, plen);
  fa->parent_lwempfa = parent;
  fa->fac_lwempfa = names;
  fa->prod_lwempfa = names + flen;
  fa->interr_lwempfa = interr;
  fa->fatal_lwempfa = fatal;
  if (h->gops_lwempictx->init(ctx, &fa->grd_lwempfa) != 0) {
    slwmmputmem(ctx, fa, 0);
    return nullptr;
  }
  return fa;
}

extern "C" int32_t lwemfaf(lwemictx *h, lwemfa *fa) {
  if (!lwemok(h) || fa == nullptr) return -1;
  // The guard is part of the block released next, so the order matters. The name pointers inside
  // the record end with it.
  h->gops_lwempictx->fini(h->ctx_lwempictx, &fa->grd_lwempfa);
  return slwmmputmem(h->ctx_lwempictx, fa, 0) == 0 ? 0 : -1;
}

extern "C" int32_t lwemgie(lwemictx *h, lwemfa *fa) {
  if (!lwemok(h) || fa == nullptr) return -1;
  // Takes the facility's own guard, not the stack's, so reading a facility does not wait for work
  // on the entries.
  lwemhold hold(h, &fa->grd_lwempfa);
  return fa->interr_lwempfa;
}

extern "C" int32_t lwemgfe(lwemictx *h, lwemfa *fa) {
  if (!lwemok(h) || fa == nullptr) return -1;
  lwemhold hold(h, &fa->grd_lwempfa);
  return fa->fatal_lwempfa;
}
