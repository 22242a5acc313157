// The table-driven parser engine: runs an LALR(1) grammar given as
// compressed tables (the bison form: default rules and targets, base
// indexes into one packed table with a check column) over the tokens of a
// client's token source, calls the client's action routine at every
// reduction, and reports syntax errors and debug events as numbered
// messages with argument lists.
//
// Each token is decided by a trial parse that writes through the stack and
// saves the entries it overwrites, then restores them; the recorded steps
// are replayed for real, and reductions that need no look-ahead run at once.
// Recovery (insert, delete or replace a token) is optional.
//
// Memory comes from the client's three routines, or else from the memory
// manager's top heap. An allocation failure, a stack that would outgrow its
// 16-bit indexes, or a bad configuration sets the memory-failure mark and
// raises error 108 of the engine's facility, which the client registers.
#ifndef MORVEX_CORE_PARSER_ENGINE_H
#define MORVEX_CORE_PARSER_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "core/errors/error_manager.h"
#include "core/registry/meta_context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pz5ctx pz5ctx;

// The engine's error under its facility: memory, stack size, configuration.
#define PZ5ERR_FAIL 108

// Token-source requests.
enum { PZ5REQ_NEXT = 1, PZ5REQ_BACK = 2, PZ5REQ_FREE = 4 };

// A token. The client's token record starts with these fields; the
// semantic value is the last and holds the configured value size (a text
// pointer for the parameter manager: pointer width here, where the 32-bit
// layout had one word).
typedef struct pz5tok {
  uint16_t code_pz5tok;       // token code
  uint16_t word_pz5tok;       // 0; PZ5TOK_MADE for a token the engine made
  uint32_t w1_pz5tok;         // three words of the client
  uint32_t w2_pz5tok;
  uint32_t w3_pz5tok;
  struct pz5tok *link_pz5tok; // owned by the token source (push-back list)
  uint16_t refs_pz5tok;       // references held by the stack, kept by the engine
  void *val_pz5tok;           // the semantic value (value-size bytes from here)
} pz5tok;

// Marks a token made by recovery: the engine releases it itself.
#define PZ5TOK_MADE 0x5A5Au

// Argument types of a list.
enum { PZ5ARG_NUMBER = 0, PZ5ARG_TEXT = 1, PZ5ARG_MESSAGE = 2 };

// One argument: type, then the value at pointer width (texts are pointers).
typedef struct pz5arg {
  uint32_t type_pz5arg;
  uintptr_t value_pz5arg;
} pz5arg;

// An argument list handed to the error and debug routines; the receiver
// gives it back with pz5arlfr.
typedef struct pz5arl {
  pz5ctx *ctx_pz5arl;     // the engine context
  uint16_t msg_pz5arl;    // message number
  uint16_t count_pz5arl;  // number of arguments
  pz5arg args_pz5arl[1];  // count_pz5arl entries
} pz5arl;

// The client's callback record.
typedef struct pz5cb {
  pz5tok *(*lex_pz5cb)(void *uctx, int32_t req, pz5tok *tok);
  void *(*alloc_pz5cb)(void *uctx, size_t size);
  void *(*realloc_pz5cb)(void *uctx, void *blk, size_t size);
  void (*free_pz5cb)(void *uctx, void *blk);
  void (*debug_pz5cb)(void *uctx, int32_t event, int32_t, int32_t, pz5arl *args);
  void (*error_pz5cb)(void *uctx, int32_t msg, int32_t flags, pz5tok *tok, pz5arl *args);
  int32_t (*key_pz5cb)(void *uctx, int32_t code);
} pz5cb;

// The action routine: (engine context, rule, look-ahead token). It pops the
// rule's entries and pushes the left side's goto state (pz5spus).
typedef void (*pz5actfn)(pz5ctx *ctx, int32_t rule, pz5tok *tok);
// Copies one semantic value or one stack entry (count bytes).
typedef void (*pz5cpyfn)(void *dst, const void *src, size_t count);

// An action: kind and target (a state or a rule).
enum { PZ5A_ERROR = 0, PZ5A_ACCEPT = 1, PZ5A_SHIFT = 2, PZ5A_REDUCE = 3 };
typedef struct pz5act {
  uint16_t kind_pz5act;
  int16_t target_pz5act;
} pz5act;

// A stack entry; the semantic value follows it, and entries are
// stksz_pz5ctx bytes apart. The save-area copy of an entry records the
// entry's index (an address would not survive the stack growing in a
// trial).
typedef struct pz5ent {
  int16_t state_pz5ent;
  int16_t sym_pz5ent;
  pz5tok *tok_pz5ent;
  uint16_t saved_pz5ent;   // trial generation that saved it; 0 none
  int32_t origin_pz5ent;   // in the save area: index of the entry copied
} pz5ent;

// Statuses.
enum {
  PZ5S_RUNNING = 1, PZ5S_ACCEPTED = 2, PZ5S_ERROR = 4, PZ5S_FINISHED = 32
};

// Tables (compressed LALR(1)).
typedef struct pz5tabs {
  const int16_t *dact_pz5tabs;   // default rule per state (0: error)
  const int16_t *dgoto_pz5tabs;  // default target per nonterminal
  const int16_t *act_pz5tabs;    // action base per state (PZ5NONE: none)
  const int16_t *goto_pz5tabs;   // goto base per nonterminal
  const int16_t *tabl_pz5tabs;   // packed table
  const int16_t *chek_pz5tabs;   // check column
  const int16_t *lhsn_pz5tabs;   // left side per rule
  const int16_t *rhsc_pz5tabs;   // right-side length per rule
  const int16_t *map_pz5tabs;    // token code -> terminal
  uint32_t nmap_pz5tabs;         // entries of the map
  const int16_t *tkno_pz5tabs;   // terminal -> token code
  const char *const *yddb_pz5tabs;  // rule texts
  const char *const *tmdb_pz5tabs;  // terminal names
} pz5tabs;
#define PZ5NONE (-32768)

// The engine context.
struct pz5ctx {
  uint32_t valid_pz5ctx;        // 1 when configured
  lslmc *meta_pz5ctx;
  lemctx *lem_pz5ctx;           // error manager
  lwemfa *fac_pz5ctx;           // the engine's facility (registered by the client)
  uint32_t resv_pz5ctx;
  void *uctx_pz5ctx;            // user context for every callback
  uint8_t *stack_pz5ctx;        // entries
  uint8_t *save_pz5ctx;         // save area
  pz5act *acts_pz5ctx;          // action buffer
  int16_t top_pz5ctx;           // top index, -1 when empty
  uint16_t nsave_pz5ctx;        // entries in the save area
  uint16_t nact_pz5ctx;         // recorded actions
  uint16_t cap_pz5ctx;          // capacity of stack, save area and actions
  int16_t accept_pz5ctx;        // accept nonterminal
  int16_t trialb_pz5ctx;        // top index when the current trial began
  uint16_t stksz_pz5ctx;        // bytes per stack entry
  uint16_t msgbase_pz5ctx;      // message base
  uint16_t tokmsg_pz5ctx;       // token-message base
  uint32_t valsz_pz5ctx;        // semantic value size
  uint16_t nnonterm_pz5ctx;     // nonterminals
  uint16_t hiterm_pz5ctx;       // highest terminal number
  uint32_t *expset_pz5ctx;      // expected-token set
  uint16_t hitab_pz5ctx;        // highest index of the packed table
  uint16_t expwords_pz5ctx;     // words of the set
  uint8_t recov_pz5ctx;         // recovery on
  uint8_t debug_pz5ctx;         // debug on
  uint8_t errseen_pz5ctx;       // 0 none, 1 a syntax error, 2 refused
  uint8_t trial_pz5ctx;         // trial mode
  uint8_t status_pz5ctx;        // PZ5S_*
  uint16_t subst_pz5ctx;        // substitute token code
  int16_t memfail_pz5ctx;       // -1 after an allocation or configuration failure
  uint16_t nargs_pz5ctx;        // argument lists handed out, not released
  pz5tok *cur_pz5ctx;           // the current token
  pz5tabs tabs_pz5ctx;
  pz5cb cb_pz5ctx;
  pz5actfn action_pz5ctx;
  void *result_pz5ctx;          // result cell
  void *scratch_pz5ctx;         // scratch cell
  pz5cpyfn cval_pz5ctx;         // value copy
  pz5cpyfn cent_pz5ctx;         // entry copy
  uint16_t gen_pz5ctx;          // generation of the current trial
  uint8_t freeing_pz5ctx;       // pz5ctxfr ran while lists were out
};

// Stack access.
static inline pz5ent *pz5entry(pz5ctx *ctx, int32_t i) {
  return (pz5ent *)(ctx->stack_pz5ctx + (size_t)i * ctx->stksz_pz5ctx);
}
static inline void *pz5value(pz5ent *e) { return (void *)(e + 1); }
// Bytes of a stack entry with its value, aligned for any value.
size_t pz5entsz(uint32_t valsz);

// Public operations.
void pz5ckcallb(pz5ctx *ctx, const pz5cb *cb);
void pz5strt(pz5ctx *ctx, void *uctx, int32_t *errflag, int32_t single,
             void *result, int32_t word);
void pz5ctxfr(pz5ctx *ctx);
int32_t pz5goto(pz5ctx *ctx, int32_t state, int32_t nonterm);
void pz5spus(pz5ctx *ctx, int32_t state, int32_t sym, const void *value,
             pz5tok *tok);

// Argument lists for receivers.
int32_t pz5arlgc(const pz5arl *list);
int32_t pz5arlge(const pz5arl *list, int32_t index, int32_t *type,
                 int32_t *len, void *buf, int32_t size);
struct lmshd;
struct lsfctx;
struct lsfdsc *pz5arlcl(const pz5arl *list, struct lmshd *msgs, struct lsfctx *fmt);
void pz5arlfr(pz5arl *list);

// Internal operations shared by the engine's files.
void *pzalloc(pz5ctx *ctx, size_t size);
void *pzrealloc(pz5ctx *ctx, void *blk, size_t size);
void pzfree(pz5ctx *ctx, void *blk);
int32_t pzstkalloc(pz5ctx *ctx, uint32_t more);
void pzfail(pz5ctx *ctx);
pz5act pzact(pz5ctx *ctx, int32_t state, int32_t term);
int32_t pzterm(const pz5ctx *ctx, uint32_t code);
const char *pzlktm(const pz5ctx *ctx, uint32_t code);
int32_t pzolk(pz5ctx *ctx, pz5act *out);
void pzfkrd(pz5ctx *ctx, int32_t rule);
int32_t pzfake(pz5ctx *ctx, int32_t term);
void pzmove(pz5ctx *ctx, pz5tok *tok);
void pzunref(pz5ctx *ctx, pz5tok *tok);
void pzback(pz5ctx *ctx, pz5tok *tok);
pz5tok *pzread(pz5ctx *ctx);
int32_t pzextm(pz5ctx *ctx);
int32_t pzrcov(pz5ctx *ctx, pz5tok *bad);
int32_t pzrterrno(const pz5act *a);

// Saved stack state of a look-ahead test.
typedef struct pzsave {
  int16_t top, trialb;
  uint16_t nsave, gen;
  uint8_t status, trial;
} pzsave;
void pzsstk(pz5ctx *ctx, pzsave *s);
void pzrstk(pz5ctx *ctx, const pzsave *s);

// Messages: error message num (plus the message base) and debug event ev,
// with (int type, uintptr_t value) pairs ended by the type -1; PZV makes
// a value of that width.
#define PZV(x) ((uintptr_t)(x))
void pzerrmsg(pz5ctx *ctx, int32_t num, pz5tok *tok, ...);
void pzdbug(pz5ctx *ctx, int32_t event, ...);
// The debug event of one action of terminal term, with its arguments.
void pzdbact(pz5ctx *ctx, const pz5act *a, int32_t term);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_PARSER_ENGINE_H
