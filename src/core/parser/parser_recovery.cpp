// Error recovery: the set of terminals the stack can take, a look-ahead
// test of three tokens, and the insert, delete, replace and pop attempts.
// Runs only when the client turned recovery on.
#include <cstring>

#include "core/parser/parser_engine.h"

namespace {

bool pzinset(const pz5ctx *ctx, int32_t t) {
  return (ctx->expset_pz5ctx[t / 32] >> (t % 32) & 1u) != 0;
}

// A token of terminal t with an empty text, owned by the engine.
pz5tok *pzmktok(pz5ctx *ctx, int32_t t) {
  static const char kEmpty[] = "";
  const size_t size = sizeof(pz5tok) + (ctx->valsz_pz5ctx > sizeof(void *) ? ctx->valsz_pz5ctx : 0);
  auto *tok = static_cast<pz5tok *>(pzalloc(ctx, size));
  if (tok == nullptr) return nullptr;
  std::memset(tok, 0, size);
  tok->code_pz5tok = static_cast<uint16_t>(ctx->tabs_pz5ctx.tkno_pz5tabs[t]);
  tok->word_pz5tok = PZ5TOK_MADE;
  tok->val_pz5tok = const_cast<char *>(kEmpty);
  return tok;
}

// Whether tok and up to two following tokens parse from here: the stack is
// left as it was and every token read is given back.
bool pzwnp(pz5ctx *ctx, pz5tok *tok) {
  pzsave s;
  pzsstk(ctx, &s);
  ctx->status_pz5ctx = PZ5S_RUNNING;
  pz5tok *read[2] = {nullptr, nullptr};
  int nread = 0;
  bool ok = true;
  pz5tok *t = tok;
  for (int i = 0; i < 3; i++) {
    if (i > 0) {
      t = pzread(ctx);
      if (t == nullptr) {
        ok = false;
        break;
      }
      read[nread++] = t;
    }
    if (pzfake(ctx, pzterm(ctx, t->code_pz5tok)) != 1) {
      ok = false;
      break;
    }
    pzmove(ctx, t);
    if (ctx->status_pz5ctx == PZ5S_ACCEPTED) break;
    if (ctx->status_pz5ctx != PZ5S_RUNNING) {
      ok = false;
      break;
    }
  }
  pzrstk(ctx, &s);
  while (nread > 0) pzback(ctx, read[--nread]);
  return ok;
}

}  // namespace

extern "C" int32_t pzextm(pz5ctx *ctx) {
  std::memset(ctx->expset_pz5ctx, 0, sizeof(uint32_t) * ctx->expwords_pz5ctx);
  bool any = false;
  for (int32_t t = 2; t <= ctx->hiterm_pz5ctx && t / 32 < ctx->expwords_pz5ctx; t++) {
    ctx->status_pz5ctx = PZ5S_RUNNING;
    if (pzfake(ctx, t) != 4) {
      ctx->expset_pz5ctx[t / 32] |= 1u << (t % 32);
      any = true;
    }
  }
  ctx->status_pz5ctx = PZ5S_RUNNING;
  return any ? 1 : 0;
}

// Tries each expected terminal as a token before the bad one; the message
// (0 none) is sent for the one that fits.
static int32_t pztryinsert(pz5ctx *ctx, pz5tok *bad, int32_t msg) {
  for (int32_t t = 2; t <= ctx->hiterm_pz5ctx; t++) {
    if (!pzinset(ctx, t)) continue;
    pz5tok *ins = pzmktok(ctx, t);
    if (ins == nullptr) return 0;
    if (pzwnp(ctx, ins)) {
      ins->refs_pz5tok = 1;
      pzmove(ctx, ins);
      if (msg != 0)
        pzerrmsg(ctx, msg, ins, PZ5ARG_MESSAGE, PZV(ctx->tokmsg_pz5ctx + t), PZ5ARG_MESSAGE,
                 PZV(ctx->tokmsg_pz5ctx + pzterm(ctx, bad->code_pz5tok)), -1);
      if (msg == 102) pzdbug(ctx, 11, PZ5ARG_MESSAGE, PZV(ctx->tokmsg_pz5ctx + t), -1);
      // Held by the stack once shifted; otherwise it goes now.
      pzunref(ctx, ins);
      return 1;
    }
    pzfree(ctx, ins);
  }
  return 0;
}

extern "C" int32_t pzrcov(pz5ctx *ctx, pz5tok *bad) {
  if (ctx->recov_pz5ctx == 0 || bad == nullptr) return 0;
  ctx->status_pz5ctx = PZ5S_RUNNING;
  const int32_t badterm = pzterm(ctx, bad->code_pz5tok);
  // 1. The expected set, and the bad token back to the source.
  if (pzextm(ctx) != 0) {
    // The bad token's name, then every expected terminal's.
    uintptr_t v[16] = {};
    int n = 0;
    for (int32_t t = 2; t <= ctx->hiterm_pz5ctx && n < 16; t++)
      if (pzinset(ctx, t)) v[n++] = ctx->tokmsg_pz5ctx + t;
    const uintptr_t b = ctx->tokmsg_pz5ctx + badterm;
    const int M = PZ5ARG_MESSAGE;
    // Up to sixteen expected names: enough for the grammars in use.
#define PZE(i) M, (i < n ? v[i] : 0)
    if (n == 0) pzerrmsg(ctx, 101, bad, M, b, -1);
    else pzerrmsg(ctx, 101, bad, M, b, PZE(0), n > 1 ? M : -1, v[1], n > 2 ? M : -1, v[2],
                  n > 3 ? M : -1, v[3], n > 4 ? M : -1, v[4], n > 5 ? M : -1, v[5],
                  n > 6 ? M : -1, v[6], n > 7 ? M : -1, v[7], n > 8 ? M : -1, v[8],
                  n > 9 ? M : -1, v[9], n > 10 ? M : -1, v[10], -1);
#undef PZE
  }
  pzdbug(ctx, 10, -1);
  pzdbug(ctx, 26, -1);
  bad->refs_pz5tok = 0;
  pzback(ctx, bad);
  // 2. Insert a terminal.
  if (pztryinsert(ctx, bad, 102) != 0) return 1;
  // 3. Insert a nonterminal.
  pz5tok *again = pzread(ctx);
  if (again == nullptr) return 0;
  const int32_t top = pz5entry(ctx, ctx->top_pz5ctx)->state_pz5ent;
  for (int32_t n = 1; n < ctx->nnonterm_pz5ctx; n++) {
    const int32_t to = pz5goto(ctx, top, n);
    if (to < 0) continue;
    pz5spus(ctx, to, n, nullptr, nullptr);
    if (pzwnp(ctx, again)) {
      again->refs_pz5tok = 1;
      pzmove(ctx, again);
      pzdbug(ctx, 14, -1);
      if (ctx->status_pz5ctx != PZ5S_ACCEPTED && pz5entry(ctx, ctx->top_pz5ctx)->tok_pz5ent != again)
        pzunref(ctx, again);
      return 1;
    }
    ctx->top_pz5ctx--;
    pzdbug(ctx, 15, -1);
  }
  // 4. Delete the bad token.
  pz5tok *next = pzread(ctx);
  if (next != nullptr && pzwnp(ctx, next)) {
    pzerrmsg(ctx, 103, again, PZ5ARG_MESSAGE, PZV(ctx->tokmsg_pz5ctx + badterm), -1);
    again->refs_pz5tok = 1;
    pzunref(ctx, again);
    next->refs_pz5tok = 1;
    pzmove(ctx, next);
    if (pz5entry(ctx, ctx->top_pz5ctx)->tok_pz5ent != next) pzunref(ctx, next);
    return 1;
  }
  // 5. Replace it.
  pzback(ctx, next);
  if (pztryinsert(ctx, again, 104) != 0) {
    again->refs_pz5tok = 1;
    pzunref(ctx, again);
    return 1;
  }
  // 6. Pop one entry and insert what then fits.
  pzback(ctx, again);
  if (ctx->top_pz5ctx > 0) {
    ctx->top_pz5ctx--;
    if (pzextm(ctx) != 0 && pztryinsert(ctx, again, 0) != 0) return 1;
  }
  // 7. Nothing worked.
  ctx->status_pz5ctx = PZ5S_ERROR;
  pzdbug(ctx, 23, -1);
  return 0;
}
