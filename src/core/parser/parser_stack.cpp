// The engine's memory, its stack with the save area of trial parses, and
// the table lookups.
#include <cstddef>
#include <cstring>

#include "core/memory/memory_manager.h"
#include "core/parser/parser_engine.h"

namespace {

// Supplies the parser's memory, its state stack and the lookups in its packed tables. Memory comes
// from the client's callbacks or else from the memory manager, and a failure is recorded in the
// context and raised by pzfail. pzfake runs a trial: pzsstk opens it, pzact and pzfkrd advance the
// stack, pz5spus copies real entries aside before overwriting them, and pzrstk puts everything
// back. The recorded action list survives the restore, which is how pzmove can replay it.
lslpd *pzmm(pz5ctx *ctx) {
  return ctx->meta_pz5ctx != nullptr ? ctx->meta_pz5ctx->basic_lslmc[LSLMC_SLOT_MEM] : nullptr;
}

// Gives null when the manager lacks the operation; the allocation calls then pass that null on.
lmmhp *pztop(lslpd *mm) {
  lslpdfn f = lslpdop(mm, LMMPTOPHP);
  return f != nullptr ? reinterpret_cast<lmmgtophpfn>(f)(static_cast<lmmctx *>(mm->ctx_lslpd))
                      : nullptr;
}

// The largest capacity the 16-bit indexes can address.
constexpr uint32_t kMaxCap = INT16_MAX;

}  // namespace

extern "C" size_t pz5entsz(uint32_t valsz) {
  // Rounds up to the strictest alignment, so that entries laid end to end stay aligned. With an
  // alignment of 16, 44 bytes become (44 + 15) / 16 * 16 = 48.
  const size_t a = alignof(std::max_align_t);
  return (sizeof(pz5ent) + valsz + a - 1) / a * a;
}

// Marks the failure and raises it to the client's frame.
extern "C" void pzfail(pz5ctx *ctx) {
  // Both marks are set before the raise, which may not return. Without an error frame pzfail does
  // return, so callers must still check their result.
  ctx->memfail_pz5ctx = -1;
  ctx->status_pz5ctx = PZ5S_ERROR;
  if (ctx->lem_pz5ctx != nullptr && ctx->fac_pz5ctx != nullptr)
    lempsec(ctx->lem_pz5ctx, ctx->fac_pz5ctx, PZ5ERR_FAIL, LWEMSVSGN, 0);
}

extern "C" void *pzalloc(pz5ctx *ctx, size_t size) {
  void *b = nullptr;
  // With neither a callback nor a memory manager b stays null, which counts as a failed
  // allocation.
  if (ctx->cb_pz5ctx.alloc_pz5cb != nullptr) {
    b = ctx->cb_pz5ctx.alloc_pz5cb(ctx->uctx_pz5ctx, size);
  } else if (lslpd *mm = pzmm(ctx); mm != nullptr) {
    auto f = reinterpret_cast<lmmgmallocfn>(lslpdop(mm, LMMPMALLOC));
    b = f(static_cast<lmmctx *>(mm->ctx_lslpd), pztop(mm), size, 0, "pz.c", 348);
  }
  if (b == nullptr) pzfail(ctx);
  return b;
}

extern "C" void *pzrealloc(pz5ctx *ctx, void *blk, size_t size) {
  // Lets pzstkalloc use one path for the first allocation and for later growth.
  if (blk == nullptr) return pzalloc(ctx, size);
  void *b = nullptr;
  if (ctx->cb_pz5ctx.realloc_pz5cb != nullptr) {
    b = ctx->cb_pz5ctx.realloc_pz5cb(ctx->uctx_pz5ctx, blk, size);
  } else if (lslpd *mm = pzmm(ctx); mm != nullptr) {
    auto f = reinterpret_cast<lmmgreallocfn>(lslpdop(mm, LMMPREALLOC));
    b = f(static_cast<lmmctx *>(mm->ctx_lslpd), pztop(mm), blk, size, 0, LMM_FCOPYALL);
  }
  if (b == nullptr) pzfail(ctx);
  return b;
}

extern "C" void pzfree(pz5ctx *ctx, void *blk) {
  if (blk == nullptr) return;
  // The choice mirrors pzalloc, so the callbacks must not change between allocating a block and
  // freeing it.
  if (ctx->cb_pz5ctx.free_pz5cb != nullptr) {
    ctx->cb_pz5ctx.free_pz5cb(ctx->uctx_pz5ctx, blk);
  } else if (lslpd *mm = pzmm(ctx); mm != nullptr) {
    auto f = reinterpret_cast<lmmgfreefn>(lslpdop(mm, LMMPFREE));
    f(static_cast<lmmctx *>(mm->ctx_lslpd), pztop(mm), blk, 0);
  }
}

// Grows the stack, the save area and the action buffer by more entries (or
// up to what 16-bit indexes reach): 0, or -1 (raised) when memory fails or
// the capacity is already the largest.
extern "C" int32_t pzstkalloc(pz5ctx *ctx, uint32_t more) {
  uint32_t cap = static_cast<uint32_t>(ctx->cap_pz5ctx) + more;
  // Growing 20000 by 20000 gives 40000, cut to 32767. At 32767 the cut leaves no gain, and the
  // next test reports failure.
  if (cap > kMaxCap) cap = kMaxCap;
  if (cap <= ctx->cap_pz5ctx) {
    pzfail(ctx);
    return -1;
  }
  const size_t ent = ctx->stksz_pz5ctx;
  auto *stk = static_cast<uint8_t *>(pzrealloc(ctx, ctx->stack_pz5ctx, cap * ent));
  if (stk == nullptr) return -1;
  // Each pointer is stored as soon as it is known, since the old block may be gone even if a later
  // step fails.
  ctx->stack_pz5ctx = stk;
  auto *sav = static_cast<uint8_t *>(pzrealloc(ctx, ctx->save_pz5ctx, cap * ent));
  if (sav == nullptr) return -1;
  ctx->save_pz5ctx = sav;
  auto *act = static_cast<pz5act *>(pzrealloc(ctx, ctx->acts_pz5ctx, cap * sizeof(pz5act)));
  if (act == nullptr) return -1;
  ctx->acts_pz5ctx = act;
  // Written only after all three blocks have grown, so the capacity never exceeds what any of them
  // holds.
  ctx->cap_pz5ctx = static_cast<uint16_t>(cap);
  return 0;
}

extern "C" void pz5spus(pz5ctx *ctx, int32_t state, int32_t sym, const void *value,
                        pz5tok *tok) {
  // With a capacity of 150 and top at 149 the stack is full and doubles to 300. Growing may move
  // the stack, so pointers from pz5entry do not outlast a push.
  if (ctx->top_pz5ctx + 1 >= static_cast<int32_t>(ctx->cap_pz5ctx) &&
      pzstkalloc(ctx, ctx->cap_pz5ctx != 0 ? ctx->cap_pz5ctx : 150) != 0)
    return;
  ctx->top_pz5ctx++;
  pz5ent *e = pz5entry(ctx, ctx->top_pz5ctx);
  // Entries up to trialb_pz5ctx belong to the real stack. If a trial starts at top 5 and a rule of
  // length 2 pops to 3, the push overwrites entry 4, which must be saved first; entry 6 would need
  // no copy.
  if (ctx->trial_pz5ctx != 0 && ctx->top_pz5ctx <= ctx->trialb_pz5ctx) {
    if (e->saved_pz5ent != ctx->gen_pz5ctx) {
      auto *copy = reinterpret_cast<pz5ent *>(ctx->save_pz5ctx +
                                              size_t{ctx->nsave_pz5ctx} * ctx->stksz_pz5ctx);
      ctx->cent_pz5ctx(copy, e, ctx->stksz_pz5ctx);
      copy->origin_pz5ent = ctx->top_pz5ctx;
      ctx->nsave_pz5ctx++;
      // Marked after the copy, so that restoring brings back the old mark. pzrstk also sets the
      // generation back, and a mark left behind would make the next trial skip the save.
      e->saved_pz5ent = ctx->gen_pz5ctx;
    }
  } else {
    e->saved_pz5ent = 0;
  }
  e->state_pz5ent = static_cast<int16_t>(state);
  e->sym_pz5ent = static_cast<int16_t>(sym);
  // The entry takes over the caller's reference; the count is not raised.
  e->tok_pz5ent = ctx->errseen_pz5ctx != 0 ? nullptr : tok;
  e->origin_pz5ent = 0;
  if (value != nullptr)
    ctx->cval_pz5ctx(pz5value(e), value, ctx->valsz_pz5ctx);
  else
    std::memset(pz5value(e), 0, ctx->valsz_pz5ctx);
}

extern "C" int32_t pzterm(const pz5ctx *ctx, uint32_t code) {
  const pz5tabs &t = ctx->tabs_pz5ctx;
  // Codes beyond the map all become terminal 2, which keeps the lookup in bounds.
  return code < t.nmap_pz5tabs ? t.map_pz5tabs[code] : 2;
}

extern "C" const char *pzlktm(const pz5ctx *ctx, uint32_t code) {
  return ctx->tabs_pz5ctx.tmdb_pz5tabs[pzterm(ctx, code)];
}

extern "C" pz5act pzact(pz5ctx *ctx, int32_t state, int32_t term) {
  const pz5tabs &t = ctx->tabs_pz5ctx;
  const int32_t base = t.act_pz5tabs[state];
  if (base != PZ5NONE) {
    const int32_t i = term + base;
    // Rows overlap in one table, so a slot counts only if its check entry names this terminal.
    // With base 40 and terminal 7, slot 47 is used if its check entry is 7; an entry of 12 shifts
    // to state 12, and -5 reduces by rule 5.
    if (i >= 0 && i <= ctx->hitab_pz5ctx && t.chek_pz5tabs[i] == term) {
      const int32_t e = t.tabl_pz5tabs[i];
      if (e > 0) return pz5act{PZ5A_SHIFT, static_cast<int16_t>(e)};
      return pz5act{PZ5A_REDUCE, static_cast<int16_t>(-e)};
    }
  }
  // The default reduction is taken without looking at the terminal, so an error may only show
  // after some reductions.
  const int32_t d = t.dact_pz5tabs[state];
  if (d > 0) return pz5act{PZ5A_REDUCE, static_cast<int16_t>(d)};
  return pz5act{PZ5A_ERROR, 0};
}

extern "C" int32_t pz5goto(pz5ctx *ctx, int32_t state, int32_t nonterm) {
  const pz5tabs &t = ctx->tabs_pz5ctx;
  // Here the row belongs to the nonterminal and the state is the offset, so the check entry holds
  // a state.
  const int32_t base = t.goto_pz5tabs[nonterm];
  if (base != PZ5NONE) {
    const int32_t i = state + base;
    if (i >= 0 && i <= ctx->hitab_pz5ctx && t.chek_pz5tabs[i] == state) return t.tabl_pz5tabs[i];
  }
  return t.dgoto_pz5tabs[nonterm];
}

extern "C" int32_t pzolk(pz5ctx *ctx, pz5act *out) {
  const pz5tabs &t = ctx->tabs_pz5ctx;
  const int32_t s = pz5entry(ctx, ctx->top_pz5ctx)->state_pz5ent;
  const int32_t d = t.dact_pz5tabs[s];
  // Only a state with no action row and a default rule can act without a lookahead.
  if (t.act_pz5tabs[s] != PZ5NONE || d == 0) return 0;
  if (t.lhsn_pz5tabs[d] == ctx->accept_pz5ctx) {
    ctx->status_pz5ctx = PZ5S_ACCEPTED;
    *out = pz5act{PZ5A_ACCEPT, static_cast<int16_t>(d)};
  } else {
    *out = pz5act{PZ5A_REDUCE, static_cast<int16_t>(d)};
  }
  return 1;
}

extern "C" void pzfkrd(pz5ctx *ctx, int32_t rule) {
  const pz5tabs &t = ctx->tabs_pz5ctx;
  const int32_t len = t.rhsc_pz5tabs[rule];
  // With top at 2, a rule of length 2 passes (3 < 3 is false) and leaves entry 0; a rule of length
  // 3 is refused.
  if (ctx->top_pz5ctx + 1 < len + 1) {  // the entry below must remain
    ctx->status_pz5ctx = PZ5S_ERROR;
    return;
  }
  if (ctx->status_pz5ctx != PZ5S_RUNNING) return;
  ctx->top_pz5ctx = static_cast<int16_t>(ctx->top_pz5ctx - len);
  const int32_t lhs = t.lhsn_pz5tabs[rule];
  // The state uncovered by the pop, not the one popped, selects the goto.
  const int32_t below = pz5entry(ctx, ctx->top_pz5ctx)->state_pz5ent;
  pz5spus(ctx, pz5goto(ctx, below, lhs), lhs, nullptr, nullptr);
}

extern "C" void pzsstk(pz5ctx *ctx, pzsave *s) {
  s->top = ctx->top_pz5ctx;
  s->trialb = ctx->trialb_pz5ctx;
  s->nsave = ctx->nsave_pz5ctx;
  s->gen = ctx->gen_pz5ctx;
  s->status = ctx->status_pz5ctx;
  s->trial = ctx->trial_pz5ctx;
  // A new generation: entries saved by an enclosing trial are saved again
  // before this one overwrites them.
  ctx->gen_pz5ctx = static_cast<uint16_t>(ctx->gen_pz5ctx + 1 == 0 ? 1 : ctx->gen_pz5ctx + 1);
  ctx->trialb_pz5ctx = ctx->top_pz5ctx;
  ctx->trial_pz5ctx = 1;
}

extern "C" void pzrstk(pz5ctx *ctx, const pzsave *s) {
  // Newest first, so that the oldest copy of an entry is the one left.
  while (ctx->nsave_pz5ctx > s->nsave) {
    ctx->nsave_pz5ctx--;
    auto *copy = reinterpret_cast<pz5ent *>(ctx->save_pz5ctx +
                                            size_t{ctx->nsave_pz5ctx} * ctx->stksz_pz5ctx);
    const int32_t at = copy->origin_pz5ent;
    ctx->cent_pz5ctx(pz5entry(ctx, at), copy, ctx->stksz_pz5ctx);
    pz5entry(ctx, at)->origin_pz5ent = 0;
  }
  // Entries above the old top need no repair, because a later push rewrites them.
  ctx->top_pz5ctx = s->top;
  ctx->trialb_pz5ctx = s->trialb;
  ctx->gen_pz5ctx = s->gen;
  ctx->status_pz5ctx = s->status;
  ctx->trial_pz5ctx = s->trial;
}

// Records an action, growing the buffer when a long chain of reductions
// fills it.
static int32_t pzrecord(pz5ctx *ctx, pz5act a) {
  // The buffer shares its capacity with the stack, so this growth may move the stack as well.
  if (ctx->nact_pz5ctx >= ctx->cap_pz5ctx && pzstkalloc(ctx, ctx->cap_pz5ctx) != 0) return -1;
  ctx->acts_pz5ctx[ctx->nact_pz5ctx++] = a;
  return 0;
}

// Returns 1 if the terminal can be shifted after any reductions, else 4; the shift itself is
// recorded but not performed.
extern "C" int32_t pzfake(pz5ctx *ctx, int32_t term) {
  pzsave s;
  pzsstk(ctx, &s);
  // Each trial starts a new list, so only the latest one can be replayed.
  ctx->nact_pz5ctx = 0;
  int32_t result;
  for (;;) {
    const pz5act a = pzact(ctx, pz5entry(ctx, ctx->top_pz5ctx)->state_pz5ent, term);
    if (pzrecord(ctx, a) != 0) {
      result = 4;
      break;
    }
    if (ctx->debug_pz5ctx != 0 && term != 0) pzdbact(ctx, &a, term);
    if (a.kind_pz5act == PZ5A_ERROR) {
      result = 4;
      break;
    }
    if (a.kind_pz5act == PZ5A_SHIFT) {
      result = 1;
      break;
    }
    pzfkrd(ctx, a.target_pz5act);
    if (ctx->status_pz5ctx == PZ5S_ERROR) {
      result = 4;
      break;
    }
  }
  pzrstk(ctx, &s);
  return result;
}
