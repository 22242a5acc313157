// Inside the parameter manager: the private context, the value store, the
// parse state with its tokens and value cells, and the operations its
// files share.
#ifndef MORVEX_CORE_PARAM_INTERNAL_H
#define MORVEX_CORE_PARAM_INTERNAL_H

#include <sys/types.h>

#include "core/files/file_manager.h"
#include "core/files/file_objects.h"
#include "core/filenames/file_names.h"
#include "core/params/param_manager.h"
#include "core/parser/parser_engine.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// One value occurrence of a parameter.
typedef struct lrmpocc {
  char *qual_lrmpocc;          // qualifier, or null
  char *file_lrmpocc;          // source-file name, or null
  uint32_t filelen_lrmpocc;    // its length
  void *value_lrmpocc;         // 4-byte integer, 1-byte boolean or NUL-terminated text
  struct lrmpocc *next_lrmpocc;
  struct lrmpocc *prev_lrmpocc;// the first occurrence's points to the last
  uint8_t origin_lrmpocc;      // LRMO_*
  uint8_t type_lrmpocc;        // the descriptor's type
} lrmpocc;

// A parameter that has values.
typedef struct lrmprec {
  char *name_lrmprec;
  lrmpocc *first_lrmprec;
} lrmprec;

// A hash entry; tail_lrmphe is kept in a chain's first entry only.
typedef struct lrmphe {
  char *name_lrmphe;
  lrmprec *data_lrmphe;
  struct lrmphe *tail_lrmphe;
  struct lrmphe *next_lrmphe;
} lrmphe;

typedef struct lrmph {
  uint32_t nbuckets_lrmph;  // 2053
  lrmphe **buckets_lrmph;
} lrmph;

#define LRMPH_NBUCKETS 2053u

// A cell of the list of parameter records, newest first.
typedef struct lrmprl {
  lrmprec *rec_lrmprl;
  struct lrmprl *next_lrmprl;
} lrmprl;

// A parameter file being read: the chain that refuses a file including
// itself, directly or through others.
typedef struct lrmpinc {
  dev_t dev_lrmpinc;
  ino_t ino_lrmpinc;
  struct lrmpinc *outer_lrmpinc;
} lrmpinc;

// The private context.
struct lrmpctx {
  lslmc *meta_lrmpctx;
  lwemfa *fac_lrmpctx;          // facility "LRM"
  lslpd *mm_lrmpctx;            // memory-manager descriptor; blocks from its top heap
  lemctx *lem_lrmpctx;
  lxhnd hnd_lrmpctx;            // filled when no handle is given
  lxhnd *lang_lrmpctx;          // the handle in use
  lxglo glo_lrmpctx;
  uint32_t resv_lrmpctx;
  uint32_t nested_lrmpctx;      // 1 while a parameter file named by a value is read
  uint32_t stop_lrmpctx;        // a special keyword was handled
  uint32_t valid_lrmpctx;
  lrmmsgfn msg_lrmpctx;
  void *mctx_lrmpctx;
  const lrmcb *cb_lrmpctx;
  void *cbcx_lrmpctx;
  lrmph *hash_lrmpctx;
  lrmprl *recs_lrmpctx;
  lrmpinc *files_lrmpctx;       // parameter files being read, innermost first
  const char *inckey_lrmpctx;   // the parameter whose value names the file read next, or null
  lxhnd langcopy_lrmpctx;       // a given handle, copied
};

// A token of the lexer: the engine's record, the text as its value.
typedef pz5tok lrmptok;

// A value cell.
typedef struct lrmavl {
  char *text_lrmavl;
  struct lrmavl *next_lrmavl;
  uint16_t group_lrmavl;
} lrmavl;

#define LRMP_KEYMAX 99
#define LRMP_TOKTEXT 16
#define LRMP_READBUF 2048

// Source kinds.
enum { LRMS_STRING = 1, LRMS_FILE = 2, LRMS_ARGV = 3 };

// The parse state.
typedef struct lrmpst_state {
  lxhnd *lang_lrmps;
  const lrmbeh *beh_lrmps;
  const lrmpd *table_lrmps;
  lslpd *mm_lrmps;
  lmmhp *heap_lrmps;            // parse heap (fast model)
  lemctx *lem_lrmps;
  lrmctx *ctx_lrmps;
  lxglo glo_lrmps;
  int32_t err_lrmps;            // error number the parse ends with
  const char *file_lrmps;       // source-file name of a file source
  char lastkey_lrmps[LRMP_KEYMAX];
  uint8_t lastkeylen_lrmps;
  uint16_t groups_lrmps;        // top-level groups closed so far
  uint8_t depth_lrmps;          // parenthesis depth (saturates at 255)
  uint8_t source_lrmps;         // LRMS_*
  uint8_t stop_lrmps;
  uint8_t curlen_lrmps;
  uint8_t prevlen_lrmps;
  uint8_t synrep_lrmps;         // a syntax error was reported
  char cur_lrmps[LRMP_TOKTEXT];
  char prev_lrmps[LRMP_TOKTEXT];
  lrmptok *back_lrmps;          // push-back list
  const char *text_lrmps;       // string source, or the read buffer
  char *const *argv_lrmps;
  uint32_t argc_lrmps;
  uint32_t argi_lrmps;
  lfictx *lfi_lrmps;
  lfil *fo_lrmps;
  lfino *no_lrmps;
  lxstp cur_cursor_lrmps;       // reading cursor outside single-byte mode
  uint16_t count_lrmps;         // bytes in the read buffer
  uint16_t pos_lrmps;           // reading position
  uint8_t keyexp_lrmps;         // a "-" was just read
  uint8_t end_lrmps;            // 0 reading, 1 unusable source, 2 end of input
  char *buf_lrmps;              // the file read buffer
} lrmpstate;

// The top heap of a memory-manager descriptor.
lmmhp *lrmtop(lslpd *mm);
// Memory of the context's top heap.
void *lrmpalloc(lrmpctx *p, size_t size, const char *tag, int32_t line);
void lrmpfree(lrmpctx *p, void *block);
char *lrmpstrdup(lrmpctx *p, const char *text, size_t len, const char *tag, int32_t line);
// Memory of the parse heap.
void *lrmphalloc(lrmpstate *st, size_t size, const char *tag, int32_t line);
void lrmphfree(lrmpstate *st, void *block);

// True in single-byte mode.
int lrmsingle(const lrmpctx *p);
// Name comparisons: exact, or ignoring case (0 when equal).
int lrmpcmp(lrmpctx *p, const char *a, const char *b, int exact);
int lrmpncmp(lrmpctx *p, const char *a, size_t alen, const char *b, size_t blen, int exact);

// Reports with typed arguments (type code, value ..., 0).
int32_t lrmperr(lrmctx *ctx, int32_t number, ...);
// Reports a number with a value and a name (102 to 105).
void lrmpervn(lrmctx *ctx, int32_t number, const char *value, const char *name);
// Reports a number with one text (size, text).
void lrmpert(lrmctx *ctx, int32_t number, const char *text, size_t len);

// Store (Part of the value store).
int32_t lrmppcr(lrmctx *ctx);
int32_t lrmppde(lrmctx *ctx);
uint32_t lrmphhv(const char *name, uint32_t nbuckets, int32_t *status);
int32_t lrmphcr(lrmctx *ctx, uint32_t n);
int32_t lrmphde(lrmctx *ctx);
int32_t lrmphin(lrmctx *ctx, const char *name, lrmprec *data);
int32_t lrmphse(lrmctx *ctx, const char *name, lrmprec **data);
int32_t lrmphcv(lrmctx *ctx, const char *name, lrmprec *data);
int32_t lrmppin(lrmctx *ctx, char *qual, uint8_t origin, const char *file, uint32_t filelen,
                void *value, const lrmpd *pd, const lrmbeh *beh, int32_t cont);
lrmpocc *lrmpgvo(lrmctx *ctx, const char *qual, const char *name, uint32_t index,
                 int32_t *status);
int32_t lrmpsvp(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table, const lrmpd *pd,
                void *chain);
void lrmpfocc(lrmpctx *p, lrmpocc *o);

// Parse set-up, engine and lexer.
// One character of parameter text: its value, and its bytes in the
// source (n is 0 at the end of the input).
struct lrmch {
  uint32_t c;
  const char *bytes;
  uint32_t n;
};
// The next character in single-byte mode (a byte) and in multi-byte mode
// (a whole character of the handle's set, as its wide value); consume 0
// only looks, 1 also moves past it. Both return the value, 0 at the end.
uint32_t lrmpgcs(lrmpstate *st, int consume, lrmch *ch);
uint32_t lrmpgcm(lrmpstate *st, int consume, lrmch *ch);
pz5cb *lrmpgpi(lrmctx *ctx, lrmpstate *st, pz5cb *cb, const lrmbeh *beh, const lrmpd *table);
int8_t lrmpzpparse(lrmpstate *st, pz5cb *cb, uint16_t subst, int32_t debug);
pz5tok *lrmplex(void *st, int32_t req, pz5tok *tok);
void lrmpstv(lrmpstate *st, const char *text, size_t len);
lrmavl *lrmavlc(lrmpstate *st, char *text);
lrmavl *lrmavla(lrmpstate *st, lrmavl *rest, lrmavl *value);
// Raises the state's error number through the context's facility to the
// parse's frame; every parse runs under one.
[[noreturn]] void lrmpraise(lrmpstate *st);

// Items.
int32_t lrmaikv(lrmpstate *st, char *key, lrmavl *list);
int32_t lrmaivv(lrmpstate *st, char *qual, lrmavl *list, const lrmpd *pd, int32_t cont,
                int32_t release);
int32_t lrmaipp(lrmpstate *st, lrmavl *list);
int32_t lrmailp(lrmpstate *st, lrmavl *list);
// Runs a prepared parse under the entry's frame and gives the entry's result.
int32_t lrmprun(lrmpstate *st, pz5cb *cb);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_PARAM_INTERNAL_H
