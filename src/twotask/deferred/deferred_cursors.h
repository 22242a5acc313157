// Deferred cursor contexts: for every open cursor of the current session a
// client-side context (kpucx) that holds the statement of the deferred
// parse, one bind record per placeholder the lexer found and one define
// record per defined position (kpuuc), kept until an execute, fetch or
// describe needs the server. The contexts hang off the host extension in a
// 7-bucket table by cursor number; closed contexts wait on a free chain for
// reuse; cursors returned as column values are linked under their parent.
//
// Every operation takes the host context first (null: the default host),
// except the record finders, which take a context. Where an operation
// records a code it stores it in the host's status record.
#ifndef MORVEX_TWOTASK_DEFERRED_DEFERRED_CURSORS_H
#define MORVEX_TWOTASK_DEFERRED_DEFERRED_CURSORS_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"
#include "twotask/callbacks/callbacks.h"
#include "twotask/column/cursor_context.h"
#include "twotask/deferred/access_descriptors.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Nested-cursor links of a context that has nested cursors or is one.
typedef struct kpucc {
  kpucx *kpuccchl;   // first child
  kpucx *kpuccpar;   // parent
  kpucx *kpuccprv;   // previous sibling
  kpucx *kpuccnxt;   // next sibling
} kpucc;


// Sizes the blocks keep whatever the platform: the value copy of a bind
// by value and the two name blocks.
#define KPU_VALUE_BLOCK 4004u
#define KPU_SHORT_NAME 8u
#define KPU_LONG_NAME 31u

// Bits of kpucxflg.
enum {
  KPUCX_F_PARSE = 0x0001u,    // parse pending
  KPUCX_F_BINDS = 0x0008u,    // a bind description was made or changed
  KPUCX_F_DEFINES = 0x0010u,  // a define description was made or changed
  KPUCX_F_CLOSED = 0x4000u,   // on the free chain: executes and describes fail
};

// Bit of kpucxlfl: long bind values are sent apart; descriptions are not
// compared.
#define KPUCX_L_LONGAPART 0x40u

// kpucxtyp after the deferred parse.
enum {
  KPUCX_T_BLOCK = 1,
  KPUCX_T_SQL = 2,
  KPUCX_T_QUERY = 3,
  KPUCX_T_OTHER = 4,
};

// Kinds of kpuasav and kpusnchr.
enum {
  KPU_KIND_BIND = 4,
  KPU_KIND_DEFINE = 8,
};

// Errors.
enum {
  KPUCX_E_NOEXT = 606,         // the connection has no host extension
  KPUCX_E_NOCURSOR = 1001,     // no context of that number in the session
  KPUCX_E_NOMEM = 1019,
  KPUCX_E_NOCONTEXT = 1023,    // no context of that cursor number
  KPUCX_E_LEFT = 1042,         // the session still has cursor contexts
  KPUCX_E_SKIP = 1084,         // a negative skip
  KPUCX_E_TYPEOBJ = 21710,     // the type descriptor is not a valid type object
  KPUCX_E_RECORD = 24308,      // record number beyond the list
  KPUCX_E_NOTOBJECT = 24318,   // the record's type is not an object, REF or named type
  KPUCX_E_NOTDO = 24323,       // a named type without a type descriptor
  KPUCX_E_NOMAX = 24362,       // a length in characters without a maximum
  KPUCX_E_NOWIDTH = 24363,     // a character set with no width
};

int32_t kpugml(void);
kpucx *kpugc(hstdef *hst, int32_t cursor);
int32_t kpuic(hstdef *hst, int32_t cursor);
int32_t kpuicx(hstdef *hst, kpucx *cx);
kpucx *kpuucf(hstdef *hst, int32_t cursor);
int32_t kpudc(hstdef *hst, int32_t cursor);
int32_t kpudcx(hstdef *hst, kpucx *cx, int32_t free_it);
int32_t kpuach(hstdef *hst, kpucx *parent, kpucx *child);
int32_t kpumcf(hstdef *hst, int32_t cursor);
int32_t kpusdl(hstdef *hst, int32_t all);
int32_t kpusdt(hstdef *hst);
int32_t kpudex(hstdef *hst);
int32_t kpulsc(hstdef *hst, kpucx *cx, const char *text, int32_t length, int32_t *type);
// The placeholder callback of the deferred parse (the lexer's kpuscncb).
int32_t kpusc(int32_t block, const char *name, int32_t namel, int32_t number, const char *ind,
              int32_t indl, int32_t indnum, void *state);
kpuuc *kpugbncx(kpucx *cx, int32_t number);
kpuuc *kpugbccx(kpucx *cx, const char *name, int32_t length, hstex1 *ext);
kpuuc *kpugdcx(kpucx *cx, int32_t position);
void kpudbcx(kpuuc *rec);
int32_t kpusvar(hstdef *hst, kpucx *cx, kpuuc *rec, int32_t kind, void *value, int32_t length,
                int32_t type, void *ind, void *aln, void *rcp, int32_t pvs, int32_t inds,
                int32_t lens, int32_t rcs, void *cal, uint32_t mal, const char *format,
                int32_t formatl);
int32_t kpuasav(hstdef *hst, int32_t cursor, int32_t recno, int32_t kind, void *tdo,
                void **objects, uint32_t *sizes, void **inds, uint32_t *indsizes);
int32_t kpusnchr(hstdef *hst, int32_t cursor, int32_t recno, int32_t kind, uint16_t csid,
                 uint8_t csfrm, uint32_t maxchars, int32_t chars);
int32_t kpucer(hstdef *hst);

#ifdef __cplusplus
}

// An unquoted placeholder name of len bytes upper-cased in the set of lang
// into work (room for KPU_LONG_NAME bytes), as the bind finder compares
// names: the length written, or -1 when it is longer than a name or holds
// a broken character. With `shortcut`, a name of ASCII characters in a
// multi-byte set without shift states is upper-cased from the set's tables
// without stepping the cursor, which must answer alike (for tests).
int32_t kpu_upper_name(const char *name, size_t len, const lxhnd *lang, lxglo *glo, char *work,
                       bool shortcut);

// The links block is allocated at the size of a bind record and uses its
// start.
static_assert(sizeof(kpucc) <= sizeof(kpuuc), "the nested links fit their block");
#endif

#endif  // MORVEX_TWOTASK_DEFERRED_DEFERRED_CURSORS_H
