// The parser engine over the parameter grammar's tables with a scripted
// token source: acceptance, a syntax error without recovery, recovery by
// inserting a token, debug events, argument lists outliving the context,
// and a stack that must grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/params/param_tables.h"
#include "core/parser/parser_engine.h"
#include "core/format/formatter.h"
#include "core/registry/meta_process.h"
#include "core/registry/packages.h"

namespace {

// Token codes of the grammar.
constexpr uint16_t END = 0, ID = 263, STR = 262, EQ = 61, OPEN = 40, CLOSE = 41;

// The script of one run and the record of what the engine did with it. The engine passes a pointer
// to it to each callback, so one object ties the lexer, the error and debug callbacks and the rule
// action together. After the context is released, live must be 0 again.
struct Source {
  std::vector<uint16_t> codes;
  size_t next = 0;
  std::vector<pz5tok *> back;
  int live = 0;  // tokens handed out and not released
  std::vector<int32_t> errors;
  // Runs parallel to errors: entry i holds the arguments of message i.
  std::vector<std::vector<int32_t>> errargs;
  std::vector<int32_t> events;
  std::vector<int32_t> rules;
  std::vector<pz5arl *> kept;  // lists released later
  bool keep = false;
};

// Answers the engine's three requests. A token handed back is given out again before the script
// goes on, the last one first, and is not counted a second time because it was never released.
// When the script runs out, each further request yields END.
pz5tok *lex(void *u, int32_t req, pz5tok *tok) {
  auto *s = static_cast<Source *>(u);
  if (req == PZ5REQ_NEXT) {
    if (!s->back.empty()) {
      pz5tok *t = s->back.back();
      s->back.pop_back();
      return t;
    }
    auto *t = new pz5tok{};
    t->code_pz5tok = s->next < s->codes.size() ? s->codes[s->next++] : END;
    // The text is a literal shared by all tokens, so releasing a token deletes only the token
    // itself.
    t->val_pz5tok = const_cast<char *>("t");
    s->live++;
    return t;
  }
  if (req == PZ5REQ_BACK) s->back.push_back(tok);
  if (req == PZ5REQ_FREE) {
    s->live--;
    delete tok;
  }
  return nullptr;
}

// The callback owns the list it receives: it must either release it or store it for the test to
// release later. Text arguments are recorded as 0, since only numbers are copied out of the
// buffer.
void onerror(void *u, int32_t msg, int32_t, pz5tok *, pz5arl *list) {
  auto *s = static_cast<Source *>(u);
  s->errors.push_back(msg);
  std::vector<int32_t> args;
  for (int32_t i = 0; i < pz5arlgc(list); i++) {
    int32_t type = -1, len = 0, v = 0;
    char buf[64];
    ASSERT_EQ(pz5arlge(list, i, &type, &len, buf, sizeof buf), 0);
    if (type != PZ5ARG_TEXT) std::memcpy(&v, buf, sizeof v);
    args.push_back(v);
  }
  s->errargs.push_back(args);
  if (s->keep)
    s->kept.push_back(list);
  else
    pz5arlfr(list);
}

void ondebug(void *u, int32_t ev, int32_t, int32_t, pz5arl *list) {
  static_cast<Source *>(u)->events.push_back(ev);
  pz5arlfr(list);
}

// Pops the rule's entries and pushes its goto state, recording the rule.
void action(pz5ctx *ctx, int32_t rule, pz5tok *) {
  static_cast<Source *>(ctx->uctx_pz5ctx)->rules.push_back(rule);
  const int32_t len = lrmpzprhsc[rule];
  // The first entry of the right-hand side passes its token on to the result. With len 3 and top 5
  // the rule covers entries 3 to 5: the token of 3 is kept and those of 4 and 5 are released.
  pz5tok *keep = len > 0 ? pz5entry(ctx, ctx->top_pz5ctx - len + 1)->tok_pz5ent : nullptr;
  for (int32_t i = ctx->top_pz5ctx - len + 2; i <= ctx->top_pz5ctx; i++) {
    pz5tok *t = pz5entry(ctx, i)->tok_pz5ent;
    // The entry is cleared before its token loses a reference, so that no entry points to a token
    // that may be gone.
    pz5entry(ctx, i)->tok_pz5ent = nullptr;
    pzunref(ctx, t);
  }
  // An empty rule has no entry of its own and borrows the token on top of the stack. Two entries
  // then hold that token, hence the extra reference.
  if (len == 0) {
    keep = pz5entry(ctx, ctx->top_pz5ctx)->tok_pz5ent;
    if (keep != nullptr) keep->refs_pz5tok++;
  }
  ctx->top_pz5ctx = static_cast<int16_t>(ctx->top_pz5ctx - len);
  // The goto state depends on the state that is uncovered once the right-hand side is gone, so it
  // can be read only after the top has been lowered.
  const int32_t below = pz5entry(ctx, ctx->top_pz5ctx)->state_pz5ent;
  pz5spus(ctx, pz5goto(ctx, below, lrmpzplhsn[rule]), lrmpzplhsn[rule], nullptr, keep);
}

void copy(void *d, const void *s, size_t n) { std::memcpy(d, s, n); }

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    meta_ = lpminit();
    ASSERT_NE(meta_, nullptr);
    lem_ = static_cast<lemctx *>(meta_->basic_lslmc[LSLMC_SLOT_ERR]->ctx_lslpd);
  }
  void TearDown() override { EXPECT_EQ(lpmterm(meta_), 0); }

  // A configured context over the parameter grammar.
  pz5ctx *make(Source *src, bool recover = false, bool debug = false) {
    // calloc zeroes the context, so the fields not set below start out as 0 or null.
    auto *ctx = static_cast<pz5ctx *>(std::calloc(1, sizeof(pz5ctx)));
    ctx->meta_pz5ctx = meta_;
    ctx->lem_pz5ctx = lem_;
    ctx->fac_pz5ctx = lempfaa(lem_, nullptr, "lrmpzp", "par", 10000, 10000);
    ctx->valid_pz5ctx = 1;
    ctx->uctx_pz5ctx = src;
    // -1 means an empty stack, as the first entry has index 0.
    ctx->top_pz5ctx = -1;
    // The base of the token numbers in messages. A token appears as this plus its own number, so
    // ")" with number 11 is reported as 121.
    ctx->tokmsg_pz5ctx = 110;
    ctx->valsz_pz5ctx = sizeof(void *);
    ctx->stksz_pz5ctx = static_cast<uint16_t>(pz5entsz(ctx->valsz_pz5ctx));
    ctx->nnonterm_pz5ctx = LRMPZP_NNONTERM;
    ctx->hiterm_pz5ctx = LRMPZP_NTERM - 1;
    ctx->hitab_pz5ctx = static_cast<uint16_t>(lrmpzp_tablen);
    ctx->expwords_pz5ctx = 1;
    ctx->recov_pz5ctx = recover ? 1 : 0;
    ctx->debug_pz5ctx = debug ? 1 : 0;
    ctx->status_pz5ctx = PZ5S_RUNNING;
    ctx->gen_pz5ctx = 1;
    ctx->tabs_pz5ctx = pz5tabs{lrmpzpdact, lrmpzpdgoto, lrmpzpact,  lrmpzpgoto, lrmpzpatabl,
                               lrmpzpchek, lrmpzplhsn,  lrmpzprhsc, lrmpzpmap,  LRMPZP_NMAP,
                               lrmpzptkno, lrmpzpyddb,  lrmpzptmdb};
    ctx->action_pz5ctx = action;
    ctx->cval_pz5ctx = copy;
    ctx->cent_pz5ctx = copy;
    ctx->expset_pz5ctx = static_cast<uint32_t *>(pzalloc(ctx, sizeof(uint32_t)));
    pz5cb cb{};
    cb.lex_pz5cb = lex;
    cb.error_pz5cb = onerror;
    cb.debug_pz5cb = ondebug;
    pz5ckcallb(ctx, &cb);
    return ctx;
  }
  // pz5ctxfr frees the context with the memory manager: hand it one.
  pz5ctx *made(Source *src, bool recover = false, bool debug = false) {
    pz5ctx *tmp = make(src, recover, debug);
    // The structure is copied whole, so the pointers in it, such as the expected set, now belong
    // to the copy. The first shell came from calloc and goes back through free, without releasing
    // what it points to.
    auto *ctx = static_cast<pz5ctx *>(pzalloc(tmp, sizeof(pz5ctx)));
    *ctx = *tmp;
    std::free(tmp);
    return ctx;
  }
  // Starts from -1, which no test expects, so a run that never sets the flag is noticed. 0 means
  // accepted and 1 that an error was reported, even if recovery repaired it.
  int32_t run(pz5ctx *ctx, Source *src) {
    int32_t flag = -1;
    pz5strt(ctx, src, &flag, 0, nullptr, 4);
    return flag;
  }

  lslmc *meta_ = nullptr;
  lemctx *lem_ = nullptr;
};

TEST_F(Engine, TheEmptyInputIsAccepted) {
  Source src;
  pz5ctx *ctx = made(&src);
  EXPECT_EQ(run(ctx, &src), 0);
  EXPECT_TRUE(src.errors.empty());
  pz5ctxfr(ctx);
  // The END token was handed out as well, so the count returns to 0 only if the engine releases
  // that one too.
  EXPECT_EQ(src.live, 0);
}

TEST_F(Engine, AKeywordWithNestedValues) {
  Source src;
  src.codes = {ID, EQ, OPEN, STR, OPEN, STR, CLOSE, CLOSE, STR, END};
  pz5ctx *ctx = made(&src);
  EXPECT_EQ(run(ctx, &src), 0);
  // The empty positional list first; values reduce as soon as they are
  // shifted, lists join when they end.
  const std::vector<int32_t> want = {4, 18, 18, 17, 20, 17, 16, 20, 18, 17, 16, 10, 9, 5, 2};
  EXPECT_EQ(src.rules, want);
  pz5ctxfr(ctx);
  EXPECT_EQ(src.live, 0);
}

TEST_F(Engine, ASyntaxErrorWithoutRecoveryNamesTheToken) {
  Source src;
  src.codes = {ID, CLOSE, STR, END};
  pz5ctx *ctx = made(&src);
  EXPECT_EQ(run(ctx, &src), 1);
  ASSERT_EQ(src.errors.size(), 1u);
  // Without recovery the error comes as message 109 with the offending token as its only argument.
  // The recovery test gets 101 and 102 instead.
  EXPECT_EQ(src.errors[0], 109);
  EXPECT_EQ(src.errargs[0], std::vector<int32_t>{110 + 11});  // ")"
  // The empty positional list before the error; nothing after it.
  EXPECT_EQ(src.rules, std::vector<int32_t>{4});
  pz5ctxfr(ctx);
  EXPECT_EQ(src.live, 0);
}

TEST_F(Engine, RecoveryInsertsAMissingToken) {
  Source src;
  src.codes = {ID, STR, END};
  pz5ctx *ctx = made(&src, true);
  // The run reaches its end after the repair but still reports 1, so a caller cannot take a
  // repaired input for a correct one.
  EXPECT_EQ(run(ctx, &src), 1);
  ASSERT_EQ(src.errors.size(), 2u);
  EXPECT_EQ(src.errors[0], 101);
  EXPECT_EQ(src.errargs[0], (std::vector<int32_t>{110 + 6, 110 + 8}));  // STRING; "=" expected
  EXPECT_EQ(src.errors[1], 102);
  EXPECT_EQ(src.errargs[1], (std::vector<int32_t>{110 + 8, 110 + 6}));  // "=" before STRING
  pz5ctxfr(ctx);
  EXPECT_EQ(src.live, 0);
}

TEST_F(Engine, DebugEventsFollowTheSteps) {
  Source src;
  src.codes = {STR, END};
  pz5ctx *ctx = made(&src, false, true);
  EXPECT_EQ(run(ctx, &src), 0);
  ASSERT_FALSE(src.events.empty());
  EXPECT_EQ(src.events.front(), 5);  // the first token
  EXPECT_EQ(src.events.back(), 2);   // accept
  EXPECT_NE(std::find(src.events.begin(), src.events.end(), 1), src.events.end());
  EXPECT_NE(std::find(src.events.begin(), src.events.end(), 0), src.events.end());
  pz5ctxfr(ctx);
}

TEST_F(Engine, AListKeptPastTheContextReleasesIt) {
  Source src;
  src.codes = {CLOSE, END};
  src.keep = true;
  pz5ctx *ctx = made(&src);
  EXPECT_EQ(run(ctx, &src), 1);
  ASSERT_EQ(src.kept.size(), 1u);
  // The context and the list may be released in either order. Here the context goes first, so the
  // list stays readable until its own release below.
  pz5ctxfr(ctx);  // the list is still out: the context waits for it
  pz5arl *list = src.kept[0];
  char buf[8];
  int32_t type = -1, len = 0;
  EXPECT_EQ(pz5arlge(list, 1, &type, &len, buf, sizeof buf), 1);  // index == count
  pz5arlfr(list);  // releases the context too (the leak checker would tell)
  EXPECT_EQ(src.live, 0);
}

TEST_F(Engine, TextArgumentsNeedRoomForTheirNul) {
  // This list is built by hand on the stack and has no context, so it is only read and never
  // passed to pz5arlfr.
  pz5arl list{};
  list.count_pz5arl = 1;
  list.args_pz5arl[0] = pz5arg{PZ5ARG_TEXT, reinterpret_cast<uintptr_t>("abc")};
  char buf[8];
  int32_t type = -1, len = 0;
  EXPECT_EQ(pz5arlge(&list, 0, &type, &len, buf, 3), 1);
  EXPECT_EQ(pz5arlge(&list, 0, &type, &len, buf, 4), 0);
  EXPECT_STREQ(buf, "abc");
  // The length leaves out the NUL, although the buffer needs room for it: 3 bytes are refused
  // above and 4 are enough.
  EXPECT_EQ(len, 3);
  EXPECT_EQ(type, PZ5ARG_TEXT);
}

TEST_F(Engine, AnUnconfiguredContextIsRefused) {
  pz5ctx ctx{};
  int32_t flag = -1;
  pz5strt(&ctx, nullptr, &flag, 0, nullptr, 4);
  // The context is all zeros, so it is not marked valid. The refusal shows as 2 both in the flag
  // and in the context itself.
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(ctx.errseen_pz5ctx, 2);
}

}  // namespace

namespace {

// An argument list becomes a formatter list: texts, numbers, and at most 29
// arguments followed by "..." when there are more than 30.
TEST_F(Engine, ArgumentListsBecomeFormatterLists) {
  lslpd *pd = lpmploadpkg(meta_, "lsf");
  ASSERT_NE(pd, nullptr);
  lsfctx *fmt = lsf3ini(pd, nullptr);
  ASSERT_NE(fmt, nullptr);
  Source src;
  pz5ctx *ctx = made(&src);
  // Must be set before the message is raised, because otherwise onerror would release the list
  // before the test can convert it.
  src.keep = true;
  // The arguments come in pairs of type and value, and a single -1 in the place of a type ends
  // them.
  pzerrmsg(ctx, 109, nullptr, PZ5ARG_TEXT, PZV("word"), PZ5ARG_NUMBER, PZV(42), -1);
  ASSERT_EQ(src.kept.size(), 1u);
  lsfdsc *d = pz5arlcl(src.kept[0], nullptr, fmt);
  ASSERT_NE(d, nullptr);
  char buf[64] = {};
  EXPECT_GT(lsf3pd(fmt, buf, sizeof buf, "%s %d", d), 0);
  EXPECT_STREQ(buf, "word 42");
  lsf3drm(fmt, d);
  pz5arlfr(src.kept[0]);
  // Forgets the list just released, so that the next message is again the only entry.
  src.kept.clear();
  // 31 numbers: 29 are taken, then "...".
  pzerrmsg(ctx, 109, nullptr, 0, PZV(1), 0, PZV(2), 0, PZV(3), 0, PZV(4), 0, PZV(5), 0, PZV(6), 0,
           PZV(7), 0, PZV(8), 0, PZV(9), 0, PZV(10), 0, PZV(11), 0, PZV(12), 0, PZV(13), 0, PZV(14),
           0, PZV(15), 0, PZV(16), 0, PZV(17), 0, PZV(18), 0, PZV(19), 0, PZV(20), 0, PZV(21), 0,
           PZV(22), 0, PZV(23), 0, PZV(24), 0, PZV(25), 0, PZV(26), 0, PZV(27), 0, PZV(28), 0,
           PZV(29), 0, PZV(30), 0, PZV(31), -1);
  ASSERT_EQ(src.kept.size(), 1u);
  d = pz5arlcl(src.kept[0], nullptr, fmt);
  ASSERT_NE(d, nullptr);
  // The numbers in parentheses pick arguments by position: the 29th is still the number 29, and
  // the 30th is the text that stands for the rest.
  EXPECT_GT(lsf3pd(fmt, buf, sizeof buf, "%(29)d %(30)s", d), 0);
  EXPECT_STREQ(buf, "29 ...");
  lsf3drm(fmt, d);
  pz5arlfr(src.kept[0]);
  pz5ctxfr(ctx);
  // The formatter was made from the package's descriptor, so it is closed before the package is
  // deleted.
  lsf3cln(fmt);
  lpmpdelete(meta_, "lsf");
}

}  // namespace
