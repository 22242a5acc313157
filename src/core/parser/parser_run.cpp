// Running a parse: installing the callbacks, taking each token through a
// trial and its replay, the main loop, and releasing the engine context.
#include <cstring>

#include "core/parser/parser_engine.h"

// Parses the token stream supplied by the client's callbacks with a table-driven shift-reduce
// parser. pz5ckcallb installs the callbacks; pz5strt then loops, fetching a token with pzread and
// passing it to pzmove, which tries it through pzfake and replays the recorded actions for real
// once a shift is certain. status_pz5ctx carries the outcome of each move back to the loop, and
// errseen_pz5ctx turns later reductions into dry ones. A token starts with one reference, which
// passes to the stack entry it is shifted into, and pz5ctxfr releases those still held.
extern "C" void pzunref(pz5ctx *ctx, pz5tok *tok) {
  if (tok == nullptr || tok->refs_pz5tok == 0) return;
  if (--tok->refs_pz5tok != 0) return;
  if (tok == ctx->cur_pz5ctx) ctx->cur_pz5ctx = nullptr;
  if (tok->word_pz5tok == PZ5TOK_MADE)
    pzfree(ctx, tok);
  else
    ctx->cb_pz5ctx.lex_pz5cb(ctx->uctx_pz5ctx, PZ5REQ_FREE, tok);
}

extern "C" pz5tok *pzread(pz5ctx *ctx) {
  return ctx->cb_pz5ctx.lex_pz5cb(ctx->uctx_pz5ctx, PZ5REQ_NEXT, nullptr);
}

// Gives a token back to the source; one the engine made is dropped.
extern "C" void pzback(pz5ctx *ctx, pz5tok *tok) {
  // Unlike pzunref, this ignores the reference count, so the caller must not use the token
  // afterwards.
  if (tok == nullptr) return;
  if (tok->word_pz5tok == PZ5TOK_MADE) {
    pzfree(ctx, tok);
    return;
  }
  ctx->cb_pz5ctx.lex_pz5cb(ctx->uctx_pz5ctx, PZ5REQ_BACK, tok);
}

extern "C" void pz5ckcallb(pz5ctx *ctx, const pz5cb *cb) {
  if (cb == nullptr || cb->error_pz5cb == nullptr) {
    pzfail(ctx);
    return;
  }
  // Copied before the remaining checks, because pzerrmsg is given only the context and not cb.
  ctx->cb_pz5ctx = *cb;
  if (cb->lex_pz5cb == nullptr) {
    pzerrmsg(ctx, 105, nullptr, -1);
    pzfail(ctx);
    return;
  }
  // The memory callbacks come as a set: a count of 0 leaves memory to the memory manager and 3
  // replaces it. Alloc and free without realloc count 2 and are refused, since a block could then
  // pass from one allocator to the other.
  const int given = (cb->alloc_pz5cb != nullptr) + (cb->realloc_pz5cb != nullptr) +
                    (cb->free_pz5cb != nullptr);
  if ((given != 0 && given != 3) || (ctx->debug_pz5ctx != 0 && cb->debug_pz5cb == nullptr)) {
    // Cleared before pzfail, which may raise and not return, so that pzalloc and pzfree fall back
    // to the memory manager together.
    ctx->cb_pz5ctx.alloc_pz5cb = nullptr;
    ctx->cb_pz5ctx.realloc_pz5cb = nullptr;
    ctx->cb_pz5ctx.free_pz5cb = nullptr;
    pzfail(ctx);
  }
}

// Runs one reduction for real, or as a dry one once an error was seen.
static void pzreduce(pz5ctx *ctx, int32_t rule, pz5tok *tok) {
  // A dry reduction still moves the stack to the right state, but gives the new entry a zero
  // value.
  if (ctx->errseen_pz5ctx != 0 || ctx->action_pz5ctx == nullptr)
    pzfkrd(ctx, rule);
  else
    ctx->action_pz5ctx(ctx, rule, tok);
}

extern "C" void pzmove(pz5ctx *ctx, pz5tok *tok) {
  if (ctx->debug_pz5ctx != 0) pzdbug(ctx, 5, PZ5ARG_MESSAGE, PZV(ctx->tokmsg_pz5ctx + pzterm(ctx, tok->code_pz5tok)), -1);
  // A result of 1 means the token can be shifted. On failure the trial has restored the stack, so
  // the substitute below is tried from the same state.
  if (pzfake(ctx, pzterm(ctx, tok->code_pz5tok)) != 1) {
    if (ctx->cb_pz5ctx.key_pz5cb == nullptr ||
        ctx->cb_pz5ctx.key_pz5cb(ctx->uctx_pz5ctx, tok->code_pz5tok) == 0) {
      ctx->status_pz5ctx = PZ5S_ERROR;
      return;
    }
    // The callback leaves the replacement code in the context; a nonzero return only says that
    // there is one.
    tok->code_pz5tok = ctx->subst_pz5ctx;
    if (ctx->debug_pz5ctx != 0) {
      pzdbug(ctx, 6, PZ5ARG_NUMBER, PZV(pz5entry(ctx, ctx->top_pz5ctx)->state_pz5ent), -1);
      pzdbug(ctx, 7, PZ5ARG_MESSAGE, PZV(ctx->tokmsg_pz5ctx + pzterm(ctx, tok->code_pz5tok)), -1);
    }
    if (pzfake(ctx, pzterm(ctx, tok->code_pz5tok)) != 1) {
      ctx->status_pz5ctx = PZ5S_ERROR;
      return;
    }
  }
  // Replay. The buffer is read by index: an action may grow it.
  const uint16_t n = ctx->nact_pz5ctx;
  // Recorded actions REDUCE 7, REDUCE 3, SHIFT 12 run rules 7 and 3 and then push state 12. The
  // shift comes last, because pzfake stops at the first one.
  for (uint16_t i = 0; i < n; i++) {
    const pz5act a = ctx->acts_pz5ctx[i];
    if (a.kind_pz5act == PZ5A_REDUCE) {
      pzreduce(ctx, a.target_pz5act, tok);
      if (ctx->status_pz5ctx == PZ5S_ERROR) return;
    } else if (a.kind_pz5act == PZ5A_SHIFT) {
      pz5spus(ctx, a.target_pz5act, tok->code_pz5tok, &tok->val_pz5tok, tok);
      pz5act f;
      // States that reduce whatever comes next are worked off now, so acceptance is noticed
      // without reading another token.
      while (ctx->status_pz5ctx == PZ5S_RUNNING && pzolk(ctx, &f) != 0) {
        if (ctx->debug_pz5ctx != 0) pzdbact(ctx, &f, 0);
        if (f.kind_pz5act == PZ5A_ACCEPT) break;
        pzreduce(ctx, f.target_pz5act, tok);
      }
      return;
    }
  }
}

// Every token the stack holds loses its reference; true when tok was one.
static bool pzdropstack(pz5ctx *ctx, const pz5tok *tok) {
  bool held = false;
  for (int32_t i = ctx->top_pz5ctx; i >= 0; i--) {
    pz5ent *e = pz5entry(ctx, i);
    if (e->tok_pz5ent == nullptr) continue;
    held = held || e->tok_pz5ent == tok;
    pz5tok *t = e->tok_pz5ent;
    // Cleared before the reference goes, so the entry never points to a released token.
    e->tok_pz5ent = nullptr;
    pzunref(ctx, t);
  }
  return held;
}

extern "C" void pz5strt(pz5ctx *ctx, void *uctx, int32_t *errflag, int32_t single,
                        void *result, int32_t word) {
  (void)word;
  if (ctx == nullptr || ctx->valid_pz5ctx != 1) {
    if (errflag != nullptr) *errflag = 2;
    if (ctx != nullptr) ctx->errseen_pz5ctx = 2;
    return;
  }
  ctx->uctx_pz5ctx = uctx;
  // Also sizes the save area and the action buffer, which share this capacity.
  if (ctx->cap_pz5ctx < 150 && pzstkalloc(ctx, 150 - ctx->cap_pz5ctx) != 0) return;
  ctx->result_pz5ctx = pzalloc(ctx, ctx->valsz_pz5ctx);
  if (ctx->result_pz5ctx == nullptr) return;
  ctx->scratch_pz5ctx = pzalloc(ctx, ctx->valsz_pz5ctx);
  if (ctx->scratch_pz5ctx == nullptr) return;
  std::memset(ctx->result_pz5ctx, 0, ctx->valsz_pz5ctx);
  ctx->top_pz5ctx = -1;
  ctx->errseen_pz5ctx = 0;
  ctx->nsave_pz5ctx = 0;
  ctx->trial_pz5ctx = 0;
  ctx->status_pz5ctx = PZ5S_RUNNING;
  // The bottom entry, index 0 in state 0, is never popped; pzfkrd refuses a rule that would remove
  // it.
  pz5spus(ctx, 0, 0, nullptr, nullptr);
  *errflag = 0;
  pz5tok *tok = pzread(ctx);
  while (ctx->status_pz5ctx != PZ5S_FINISHED) {
    if (tok == nullptr) {  // a source that failed without raising
      *errflag = 1;
      break;
    }
    tok->refs_pz5tok = 1;
    ctx->cur_pz5ctx = tok;
    pzmove(ctx, tok);
    ctx->cur_pz5ctx = nullptr;
    if (ctx->status_pz5ctx == PZ5S_RUNNING) {
      // After an error pz5spus stores no token in the entry, so the reference is still held here
      // and must be dropped.
      if (ctx->errseen_pz5ctx != 0) pzunref(ctx, tok);
      if (single != 0) {
        *errflag = ctx->errseen_pz5ctx;
        break;
      }
      tok = pzread(ctx);
    } else if (ctx->status_pz5ctx == PZ5S_ACCEPTED) {
      *errflag = ctx->errseen_pz5ctx;
      pz5ent *top = pz5entry(ctx, ctx->top_pz5ctx);
      ctx->cval_pz5ctx(ctx->result_pz5ctx, pz5value(top), ctx->valsz_pz5ctx);
      if (result != nullptr) ctx->cval_pz5ctx(result, pz5value(top), ctx->valsz_pz5ctx);
      if (ctx->errseen_pz5ctx != 0) {
        // The entry may still point to this token; it is cleared so that pz5ctxfr does not release
        // it again.
        if (top->tok_pz5ent == tok) top->tok_pz5ent = nullptr;
        pzunref(ctx, tok);
      }
      break;
    } else {
      bool held = false;
      if (ctx->errseen_pz5ctx == 0) {
        // Done while errseen is still 0, at the first error only: later pushes store no tokens, so
        // there is nothing more to collect.
        held = pzdropstack(ctx, tok);
        ctx->errseen_pz5ctx = 1;
      }
      if (ctx->recov_pz5ctx != 0 && pzrcov(ctx, tok) != 0) {
        if (ctx->status_pz5ctx == PZ5S_ACCEPTED) {
          *errflag = ctx->errseen_pz5ctx;
          break;
        }
        // pzmove left the status at error, and pzfkrd does nothing unless it is running, so the
        // next trial would fail.
        ctx->status_pz5ctx = PZ5S_RUNNING;
        tok = pzread(ctx);
        continue;
      }
      pzerrmsg(ctx, 109, tok, PZ5ARG_MESSAGE, PZV(ctx->tokmsg_pz5ctx + pzterm(ctx, tok->code_pz5tok)), -1);
      *errflag = 1;
      if (!held && ctx->recov_pz5ctx == 0) pzunref(ctx, tok);
      break;
    }
  }
  ctx->status_pz5ctx = PZ5S_FINISHED;
}

extern "C" void pz5ctxfr(pz5ctx *ctx) {
  if (ctx == nullptr) return;
  if (ctx->stack_pz5ctx != nullptr) {
    pzdropstack(ctx, nullptr);
    // A token that is both current and on the stack is not released twice: when its last reference
    // goes in pzdropstack, pzunref clears cur_pz5ctx.
    if (ctx->cur_pz5ctx != nullptr) pzunref(ctx, ctx->cur_pz5ctx);
    pzfree(ctx, ctx->stack_pz5ctx);
    pzfree(ctx, ctx->save_pz5ctx);
    pzfree(ctx, ctx->acts_pz5ctx);
    ctx->stack_pz5ctx = nullptr;
    ctx->save_pz5ctx = nullptr;
    ctx->acts_pz5ctx = nullptr;
    ctx->top_pz5ctx = -1;
  }
  ctx->status_pz5ctx = PZ5S_FINISHED;
  pzfree(ctx, ctx->expset_pz5ctx);
  pzfree(ctx, ctx->result_pz5ctx);
  pzfree(ctx, ctx->scratch_pz5ctx);
  ctx->expset_pz5ctx = nullptr;
  ctx->result_pz5ctx = nullptr;
  ctx->scratch_pz5ctx = nullptr;
  if (ctx->nargs_pz5ctx != 0) {
    // The last list given back releases the context.
    ctx->freeing_pz5ctx = 1;
    return;
  }
  if (ctx->lem_pz5ctx != nullptr && ctx->fac_pz5ctx != nullptr) lempfaf(ctx->lem_pz5ctx, ctx->fac_pz5ctx);
  ctx->fac_pz5ctx = nullptr;
  ctx->valid_pz5ctx = 0;
  // Last, because pzfree reads the callbacks and the memory manager from the context itself.
  pzfree(ctx, ctx);
}
