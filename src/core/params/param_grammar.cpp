// One parse of parameter text: the parse state's set-up, the engine
// configured with the grammar's tables, the semantic actions that build
// value lists and hand finished items on, and the report of the first
// syntax error.
#include <cstdlib>
#include <cstring>

#include "core/params/param_internal.h"
#include "core/params/param_tables.h"
#include "core/registry/meta_process.h"

namespace {

// Installed below as cval_pz5ctx and cent_pz5ctx. They copy raw bytes, so a copied value still
// points to the same text or cell as the original.
void lrmpzpcval(void *dst, const void *src, size_t n) { std::memcpy(dst, src, n); }
void lrmpzpcste(void *dst, const void *src, size_t n) { std::memcpy(dst, src, n); }

int32_t lrmpkey(void *, int32_t) { return 0; }

// A semantic value lies in its stack entry as the raw bytes of one pointer (valsz_pz5ctx is
// sizeof(void *)); memcpy reads it without relying on the entry's alignment.
void *lrmval(pz5ctx *eng, int32_t i) {
  void *v;
  std::memcpy(&v, pz5value(pz5entry(eng, i)), sizeof v);
  return v;
}

}  // namespace

extern "C" void *lrmphalloc(lrmpstate *st, size_t size, const char *tag, int32_t line) {
  auto f = reinterpret_cast<lmmgmallocfn>(lslpdop(st->mm_lrmps, LMMPMALLOC));
  return f(static_cast<lmmctx *>(st->mm_lrmps->ctx_lslpd), st->heap_lrmps, size, 0, tag, line);
}

extern "C" void lrmphfree(lrmpstate *st, void *block) {
  if (block == nullptr) return;
  auto f = reinterpret_cast<lmmgfreefn>(lslpdop(st->mm_lrmps, LMMPFREE));
  f(static_cast<lmmctx *>(st->mm_lrmps->ctx_lslpd), st->heap_lrmps, block, 0);
}

// Set err_lrmps first, since it is the number raised, and release what the caller still owns:
// control leaves through the frame and nothing after the call runs.
extern "C" void lrmpraise(lrmpstate *st) {
  lrmpctx *p = st->ctx_lrmps->pcxp_lrmctx;
  lempsec(p->lem_lrmpctx, p->fac_lrmpctx, st->err_lrmps, LWEMSVSGN, 0);
  // Unreachable: every parse runs under its entry's frame.
  std::abort();
}

extern "C" lrmavl *lrmavlc(lrmpstate *st, char *text) {
  auto *cell = static_cast<lrmavl *>(lrmphalloc(st, sizeof(lrmavl), "lrmavl.c", 94));
  if (cell == nullptr) {
    st->err_lrmps = LRMERR_NOMEM;
    lrmperr(st->ctx_lrmps, LRMERR_NOMEM, 0);
    lrmpraise(st);
  }
  // The pointer is kept, not a copy, so text has to be a parse-heap block: lrmpfreelist later
  // frees it together with the cell.
  cell->text_lrmavl = text;
  cell->next_lrmavl = nullptr;
  // Group 0 marks a value outside parentheses. Inside, the number is one above the groups already
  // closed: after one closed group the next group's values all get 2, which lets lrmaipp keep
  // neighbouring groups apart.
  cell->group_lrmavl = st->depth_lrmps == 0 ? 0 : static_cast<uint16_t>(st->groups_lrmps + 1);
  return cell;
}

extern "C" lrmavl *lrmavla(lrmpstate *, lrmavl *rest, lrmavl *value) {
  if (value == nullptr) return rest;
  // value may itself be a list, so rest is hung on its last cell: a, b put before c gives a, b, c.
  lrmavl *last = value;
  while (last->next_lrmavl != nullptr) last = last->next_lrmavl;
  last->next_lrmavl = rest;
  return value;
}

// The engine's error routine: the first syntax error of a parse is
// reported with the texts of the token where it was found and the one
// before.
static void lrmppeh(void *state, int32_t, int32_t, pz5tok *, pz5arl *list) {
  auto *st = static_cast<lrmpstate *>(state);
  if (st->synrep_lrmps == 0) {
    st->synrep_lrmps = 1;
    // One byte more than the token text can hold, so that a text of the full 16 bytes still gets
    // its terminator.
    char cur[LRMP_TOKTEXT + 1], prev[LRMP_TOKTEXT + 1];
    std::memcpy(cur, st->cur_lrmps, st->curlen_lrmps);
    cur[st->curlen_lrmps] = '\0';
    std::memcpy(prev, st->prev_lrmps, st->prevlen_lrmps);
    prev[st->prevlen_lrmps] = '\0';
    uint8_t cl = st->curlen_lrmps, pl = st->prevlen_lrmps;
    const int L = static_cast<int>(lwsftub1), T = static_cast<int>(lwsfttxp);
    // Both texts present: the error lies between two tokens. Only the previous one: the input
    // ended too early. Otherwise there is no previous token, and the current one, possibly empty,
    // is named alone.
    if (cl != 0 && pl != 0)
      lrmperr(st->ctx_lrmps, LRMERR_SYNBETWEEN, L, &cl, T, cur, L, &pl, T, prev, 0);
    else if (cl == 0 && pl != 0)
      lrmperr(st->ctx_lrmps, LRMERR_SYNEND, L, &pl, T, prev, 0);
    else
      lrmperr(st->ctx_lrmps, LRMERR_SYNFIRST, L, &cl, T, cur, 0);
  }
  // Done on each call, also when an earlier report has silenced this one.
  pz5arlfr(list);
}

// The semantic actions.
static void lrmpzax(pz5ctx *eng, int32_t rule, pz5tok *) {
  auto *st = static_cast<lrmpstate *>(eng->uctx_pz5ctx);
  const int32_t len = lrmpzprhsc[rule];
  // The rule's len entries must lie above one more entry, whose state picks the goto. With len 3,
  // a top of 2 means three entries and is refused; a top of 3 is enough.
  if (eng->top_pz5ctx + 1 < len + 1) {
    eng->status_pz5ctx = PZ5S_ERROR;
    return;
  }
  if (eng->status_pz5ctx != PZ5S_RUNNING || eng->errseen_pz5ctx != 0) return;
  // Index of the rule's leftmost symbol: top 5 and len 3 give 3, so v(0) to v(2) read entries 3 to
  // 5.
  const int32_t first = eng->top_pz5ctx - len + 1;
  auto v = [&](int32_t k) { return lrmval(eng, first + k); };
  // A rule without a case of its own passes on its first symbol's value, or null when its right
  // side is empty.
  void *result = len > 0 ? v(0) : nullptr;
  switch (rule) {
    // The item actions in this switch take over the list they are given. On failure they leave
    // through lrmpraise, so the stack below is not reduced.
    case 3: lrmaipp(st, static_cast<lrmavl *>(v(0))); break;
    case 8: lrmailp(st, static_cast<lrmavl *>(v(1))); break;
    case 10: lrmaikv(st, static_cast<char *>(v(0)), static_cast<lrmavl *>(v(2))); break;
    case 12: lrmaikv(st, static_cast<char *>(v(1)), nullptr); break;
    case 13: lrmaikv(st, static_cast<char *>(v(1)), static_cast<lrmavl *>(v(2))); break;
    case 14: case 15: case 17: result = v(len - 1); break;
    // The later values are already a list in v(1); putting v(0) before them keeps the order of the
    // source.
    case 16: result = lrmavla(st, static_cast<lrmavl *>(v(1)), static_cast<lrmavl *>(v(0))); break;
    case 18: case 19: result = lrmavlc(st, static_cast<char *>(v(0))); break;
    case 20: result = v(1); break;
    default: break;
  }
  std::memcpy(eng->result_pz5ctx, &result, sizeof result);
  pz5tok *keep;
  if (len > 0) {
    // The new entry inherits the first symbol's token together with its reference; the tokens of
    // the other symbols are given up. Each entry's pointer is cleared before the unref, so no
    // entry is left pointing to a released token.
    keep = pz5entry(eng, first)->tok_pz5ent;
    for (int32_t i = first + 1; i <= eng->top_pz5ctx; i++) {
      pz5ent *e = pz5entry(eng, i);
      pz5tok *t = e->tok_pz5ent;
      e->tok_pz5ent = nullptr;
      pzunref(eng, t);
    }
  } else {
    // An empty rule has no token of its own and shares the one on top of the stack. Two entries
    // then hold it, hence the extra reference.
    keep = pz5entry(eng, eng->top_pz5ctx)->tok_pz5ent;
    if (keep != nullptr) keep->refs_pz5tok++;
  }
  eng->top_pz5ctx = static_cast<int16_t>(eng->top_pz5ctx - len);
  // Read only after the pop: the goto depends on the state uncovered beneath the rule's symbols.
  const int32_t below = pz5entry(eng, eng->top_pz5ctx)->state_pz5ent;
  const int32_t lhs = lrmpzplhsn[rule];
  pz5spus(eng, pz5goto(eng, below, lhs), lhs, eng->result_pz5ctx, keep);
}

extern "C" pz5cb *lrmpgpi(lrmctx *ctx, lrmpstate *st, pz5cb *cb, const lrmbeh *beh,
                          const lrmpd *table) {
  lrmpctx *p = ctx->pcxp_lrmctx;
  // Wipes the whole state, so the source fields (kind, text, arguments, file) have to be filled in
  // after this call, not before.
  std::memset(st, 0, sizeof *st);
  st->lang_lrmps = p->lang_lrmpctx;
  st->beh_lrmps = beh;
  st->table_lrmps = table;
  st->mm_lrmps = p->mm_lrmpctx;
  auto init = reinterpret_cast<lmmghpinitfn>(lslpdop(p->mm_lrmpctx, LMMPHPINIT));
  lmmhp *heap = nullptr;
  // A failed init is not reported here; the state simply carries a null heap.
  if (init(static_cast<lmmctx *>(p->mm_lrmpctx->ctx_lslpd), &heap, lrmtop(p->mm_lrmpctx), 0,
           nullptr, "lrmpgpi.c", 70, &lmmfsmfp) != 0)
    heap = nullptr;
  st->heap_lrmps = heap;
  st->lem_lrmps = p->lem_lrmpctx;
  st->ctx_lrmps = ctx;
  st->glo_lrmps = p->glo_lrmpctx;
  st->err_lrmps = 0;
  // This leaves alloc_pz5cb null, so unless the caller sets it afterwards, lrmpzpparse takes the
  // engine context from the memory manager's top heap.
  std::memset(cb, 0, sizeof *cb);
  cb->lex_pz5cb = lrmplex;
  cb->error_pz5cb = lrmppeh;
  cb->key_pz5cb = lrmpkey;
  return cb;
}

// Configures the engine for this grammar.
static void lrmpzpk(lrmpstate *st, pz5ctx *eng, lslmc *meta, int16_t accept, uint16_t subst,
                    const pz5cb *cb, int32_t debug) {
  eng->valid_pz5ctx = 1;
  eng->meta_pz5ctx = meta;
  eng->uctx_pz5ctx = st;
  eng->top_pz5ctx = -1;
  eng->cap_pz5ctx = 0;
  eng->accept_pz5ctx = accept;
  eng->msgbase_pz5ctx = 0;
  eng->tokmsg_pz5ctx = 110;
  eng->valsz_pz5ctx = sizeof(void *);
  // Derived from valsz_pz5ctx, which therefore has to be set first.
  eng->stksz_pz5ctx = static_cast<uint16_t>(pz5entsz(eng->valsz_pz5ctx));
  eng->nnonterm_pz5ctx = LRMPZP_NNONTERM;
  eng->hiterm_pz5ctx = LRMPZP_NTERM - 1;
  eng->hitab_pz5ctx = static_cast<uint16_t>(lrmpzp_tablen);
  eng->expwords_pz5ctx = 1;
  eng->recov_pz5ctx = 0;
  // The comparison comes before the narrowing: a debug value of 256 cast directly to uint8_t would
  // become 0.
  eng->debug_pz5ctx = static_cast<uint8_t>(debug != 0);
  eng->subst_pz5ctx = subst;
  eng->errseen_pz5ctx = 0;
  eng->trial_pz5ctx = 0;
  eng->status_pz5ctx = PZ5S_RUNNING;
  eng->gen_pz5ctx = 1;
  eng->tabs_pz5ctx = pz5tabs{lrmpzpdact, lrmpzpdgoto, lrmpzpact,  lrmpzpgoto, lrmpzpatabl,
                             lrmpzpchek, lrmpzplhsn,  lrmpzprhsc, lrmpzpmap,  LRMPZP_NMAP,
                             lrmpzptkno, lrmpzpyddb,  lrmpzptmdb};
  eng->action_pz5ctx = lrmpzax;
  eng->cval_pz5ctx = lrmpzpcval;
  eng->cent_pz5ctx = lrmpzpcste;
  // One 32-bit word, matching expwords_pz5ctx; a grammar needing more words has to change both.
  eng->expset_pz5ctx = static_cast<uint32_t *>(pzalloc(eng, sizeof(uint32_t)));
  pz5ckcallb(eng, cb);
}

// Releases the engine context.
static void lrmpzpz(pz5ctx *eng) { pz5ctxfr(eng); }

// Gives 0 for a clean parse, 1 for a syntax failure and -1 when the meta context or memory is
// lacking. Errors raised by the item actions do not come back as a result but go on to the
// caller's frame.
extern "C" int8_t lrmpzpparse(lrmpstate *st, pz5cb *cb, uint16_t subst, int32_t debug) {
  lslmc *meta = lpminit();
  if (meta == nullptr) return -1;
  lslpd *mm = meta->basic_lslmc[LSLMC_SLOT_MEM];
  pz5ctx *eng;
  if (cb->alloc_pz5cb != nullptr) {
    eng = static_cast<pz5ctx *>(cb->alloc_pz5cb(st, sizeof(pz5ctx)));
  } else {
    auto f = reinterpret_cast<lmmgmallocfn>(lslpdop(mm, LMMPMALLOC));
    eng = static_cast<pz5ctx *>(
        f(static_cast<lmmctx *>(mm->ctx_lslpd), lrmtop(mm), sizeof(pz5ctx), 0, "lrmpzp.c", 549));
  }
  if (eng == nullptr) return -1;
  std::memset(eng, 0, sizeof *eng);
  lemctx *lem = st->lem_lrmps;
  eng->lem_pz5ctx = lem;
  eng->meta_pz5ctx = meta;
  // Set before the frame exists, because the engine's allocations, the first of them in lrmpzpk,
  // already need these routines.
  eng->cb_pz5ctx = *cb;  // memory routines for the context itself
  eng->fac_pz5ctx = lempfaa(lem, nullptr, "lrmpzp", "par", 10000, 10000);
  eng->memfail_pz5ctx = 0;
  // Written after slgset and read after a possible jump back to it; without volatile its value
  // would then be indeterminate.
  volatile int8_t result = 0;
  lemfrd *fd = lem->fdsc_lemctx;
  lemfr fr{};
  if (slgset(&fr.jumpbuf_lemfr) == 0) {
    lemptfs(fd, &fr);
    lrmpzpk(st, eng, meta, 0, subst, cb, debug);
    int32_t errflag = 0;
    pz5strt(eng, st, &errflag, 0, nullptr, 4);
    // errflag 0 gives 0, 2 gives -1, and any other value, such as 1, gives 1.
    result = static_cast<int8_t>(errflag == 0 ? 0 : errflag == 2 ? -1 : 1);
    lemptfr(fd, &fr);
  } else {
    lempbas(lem);
    char prod[32] = {}, fac[32] = {};
    // The names of the raised error tell whose it is: "lrmpzp" and "par" are the pair given to
    // lempfaa above. The buffers start zeroed, so a name of up to 31 bytes is terminated.
    const int32_t pl = lempgpd(lem, 1, prod, sizeof prod);
    const int32_t fl = lempgef(lem, 1, fac, sizeof fac);
    // The memory-failure mark also tells the engine's own error when the
    // meta context records no errors.
    const bool named = pl > 0 && pl <= 31 && fl > 0 && fl <= 31 &&
                       std::strcmp(prod, "lrmpzp") == 0 && std::strcmp(fac, "par") == 0;
    const bool own = named || eng->memfail_pz5ctx != 0;
    if (own) {
      if (named) lempdec(lem, 1);
      if (eng->memfail_pz5ctx != 0) result = -1;
      lemptef(fd, &fr);
    } else {
      // Someone else's error, for instance one from lrmpraise. The engine context is released
      // first because lemprse does not return, and this frame is ended before it so that the error
      // reaches the outer one.
      lrmpzpz(eng);
      lempbar(lem);
      lemptef(fd, &fr);
      lemprse(lem);
      return -1;  // not reached: the entry's frame takes the error
    }
  }
  lrmpzpz(eng);
  return result;
}
