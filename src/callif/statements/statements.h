// Statement handles: prepare, the placeholders it finds, their lookup by
// name, and the reset of a statement for reuse.
//
// Prepare sends nothing: it copies the text into the statement's heap,
// classifies the statement with the client-side statement lexer and keeps
// one placeholder record per placeholder, in order of appearance, for the
// binds to attach to. The text goes to the server with the first execute.
#ifndef MORVEX_CALLIF_STATEMENTS_STATEMENTS_H
#define MORVEX_CALLIF_STATEMENTS_STATEMENTS_H

#include <stddef.h>
#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "nls/handles/language_handles.h"
#include "twotask/column/cursor_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors of prepare.
enum {
  KPU_E_SVCBUSY = 3127,    // the statement's service context has a call in progress
  KPU_E_NOTEXT = 24373,    // text length 0
  KPU_E_NOLANG = 24375,    // language 0
};

// Statement flags beyond the handle's shared ones (Flags_kpdGH).
#define KPU_STM_ENDFETCH 0x40u      // end of fetch seen
#define KPU_STM_PIECEWAIT 0x80u     // a piecewise operation waits for the caller
#define KPU_STM_PIECECOPY 0x100u    // a piecewise copy of a prefetched value is in progress
#define KPU_STM_RETURNING 0x1000u   // UPDATE, DELETE or INSERT with a RETURNING clause
// The warning and fetch-error marks of execute and fetch.
#define KPU_STM_MARKS (0x8000u | 0x10000u | 0x20000u | 0x40000u)

// The room of the indicator name in a placeholder record, and how much of
// a name the record is meant to keep.
#define KPU_NMPSN_INDROOM 31
#define KPU_NMPSN_NAMEKEEP 30
// Room of a normalised name: the longest quoted identifier the lexer takes.
#define KPU_NMPSN_NORMROOM 128

// Bit of Flags_kpdNmPsn: the name occurred before in a SQL statement.
#define KPU_NMPSN_REPEAT 0x01u

// One placeholder of a prepared statement, from the statement's heap. The
// name lies in a block of its own whose length is the name's, so a long
// name is kept and compared whole.
typedef struct kpdNmPsn {
  uint8_t Flags_kpdNmPsn;                        // KPU_NMPSN_REPEAT
  char NameIndVar_kpdNmPsn[KPU_NMPSN_INDROOM];   // name of its indicator placeholder
  uint8_t LenIndVar_kpdNmPsn;                    // the bytes of it kept
  uint32_t Posn_kpdNmPsn;                        // 1-based, in order of appearance
  struct kpdBnd *BndHndl_kpdNmPsn;               // the bind attached later
  struct kpdNmPsn *Next_kpdNmPsn;
  kpuuc BndCtx_kpdNmPsn;                         // kpuucnam and kpuuclen hold the name
} kpdNmPsn;

// Prepares the statement (the mode is not used): 0, -1 with the error in
// the error handle, -2 for a bad statement or error handle.
int32_t kpureq(kpdStm *stmhp, kpdErr *errhp, const char *text, uint32_t textlen, uint32_t language,
               uint32_t mode);
// The lexer's callback of prepare: records one placeholder in the
// statement (the last argument). Always 0; a record that cannot be
// allocated is left out.
int32_t kpurscn(int32_t block, const char *name, int32_t namel, int32_t ignored1, const char *ind,
                int32_t indl, int32_t ignored2, void *stmhp);
// The placeholder of the list that starts at first whose name is name
// (namel bytes; -1: up to a zero byte), normalised: a leading ':' or '&'
// dropped, a quoted name taken as it stands inside its quotes, any other
// upper-cased in the language's character set. Null when none.
kpdNmPsn *kpurdup(kpdNmPsn *first, const char *name, int32_t namel, lxglo *glo, const lx_langid *lang);
// Resets the statement for reuse; with keep non-zero its text and
// placeholders stay. 0, or 1019 when its failover record cannot be made.
int32_t kpurclr(kpdStm *stmhp, int32_t keep);

#ifdef __cplusplus
}

static_assert(sizeof(((kpdNmPsn *)nullptr)->NameIndVar_kpdNmPsn) == 31,
              "the indicator name keeps its 31-byte field");
#endif

#endif  // MORVEX_CALLIF_STATEMENTS_STATEMENTS_H
