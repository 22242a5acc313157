// Global transactions of the handle call interface: start, detach,
// commit, rollback, prepare and forget of the transaction handle on a
// service context, the polling of an undecided outcome, and the list of
// remote sites of a distributed transaction.
//
// Start and detach travel as function code 103 (xiddef), the others as
// 104 (txndef) and the site list as 117 (otcdef). A connection speaking
// protocol 4 commits and rolls back through the cursor layer (14, 15).
// The calls return 0, -1 (error in the error handle) or -2 (invalid
// handle); prepare and rollback also return 1 (see each).
#ifndef MORVEX_CALLIF_TRANSACTIONS_TRANSACTIONS_H
#define MORVEX_CALLIF_TRANSACTIONS_TRANSACTIONS_H

#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "twotask/records/record_layouts.h"

#ifdef __cplusplus
extern "C" {
#endif

// Function codes.
#define KPUTX_FC_XID 103u
#define KPUTX_FC_TXN 104u
#define KPUTX_FC_SITES 117u

// Bytes of one site id in the site list: the image of an xid_t.
#define KPUTX_SITE_ID 140u

// Opcodes of xiddef and txndef.
enum { KPUTX_XID_START = 1, KPUTX_XID_DETACH = 2 };
enum { KPUTX_COMMIT = 1, KPUTX_ROLLBACK = 2, KPUTX_PREPARE = 3, KPUTX_OUTCOME = 5 };

// Kinds of kputxrec.
enum { KPUTX_REC_COMMIT = 1, KPUTX_REC_ROLLBACK = 2, KPUTX_REC_FORGET = 4 };

// The outcome that is not decided yet.
#define KPUTX_UNDECIDED 7u

// Flag of kputxcmt: the two-phase commit form.
#define KPUTX_TWOPHASE 0x1000000u

// The transaction handle's flag word once started.
#define KPUTX_STARTED 1u
// The session's flag (Flags_kpdGH) while a global transaction is active.
#define KPU_USR_GLOBALTXN 0x20u

// Errors.
enum {
  KPUTX_E_NOTPOLLED = 24756,    // commit outcome 0 of an outcome request
  KPUTX_E_KIND = 24759,         // start kind out of range
  KPUTX_E_FLAGS = 24760,        // bits 0xff00 of the start flags out of range
  KPUTX_E_OUTCOME3 = 24761,     // commit or prepare received outcome 3
  KPUTX_E_UNEXPECTED = 24762,   // another unexpected outcome
  KPUTX_E_UNDECIDED = 24763,    // still undecided after all polls
  KPUTX_E_HEURMIX = 24764,      // outcome request answered 5
  KPUTX_E_HEURCOM = 24765,      // answered 4
  KPUTX_E_HEURRB = 24766,       // answered 6
  KPUTX_E_READONLY = 24767,     // prepare received outcome 4 (call returns 1)
  KPUTX_E_PREPARE = 24768,      // another prepare outcome
  KPUTX_E_FORGET = 24770,       // forget whose outcome request answered 2
  KPUTX_E_MODE = 24773,         // bits 0xf0000 of the start flags out of range
  KPUTX_E_FAILOVER = 25402,     // the transaction met a failover
  KPUTX_E_COMMITFO = 25405,     // a commit that met it
  KPUTX_E_ROLLBACKFO = 25425,   // a rollback that met it (call returns 1)
};

int32_t kputxst(kpdSvc *svchp, kpdErr *errhp, uint32_t timeout, uint32_t flags);
int32_t kputxdt(kpdSvc *svchp, kpdErr *errhp, uint32_t flags);
int32_t kputxcmt(kpdSvc *svchp, kpdErr *errhp, uint32_t flags);
int32_t kputxabt(kpdSvc *svchp, kpdErr *errhp);
int32_t kputxpre(kpdSvc *svchp, kpdErr *errhp);
int32_t kputxfgt(kpdSvc *svchp, kpdErr *errhp);
// The site list: nsites sites, each with an id, a terminated name and,
// when the arrays are given, terminated open and close strings. An id
// whose lengths are negative or together exceed its 128 data bytes is
// refused (24750) before anything is allocated or sent.
int32_t kputxcrs(kpdSvc *svchp, kpdErr *errhp, uint32_t action, uint32_t nsites, const xid_t *xids,
                 const char *const *names, const char *const *opens, const char *const *closes,
                 const char *comment, uint32_t commentl);
// Polls the outcome of the transaction described by txn (kind 1 commit, 2
// rollback, 4 forget) up to retries more times while it is undecided, then
// ends it on the cursor layer: 0 or an error number.
int32_t kputxrec(kpdSvc *svchp, txndef *txn, uint32_t kind, uint32_t retries);
// Maps a heuristic outcome to its error; *heuristic is set for the three
// heuristic outcomes (4, 5, 6).
int32_t kpuho2oc(uint32_t outcome, int32_t *heuristic);
// The object layer's work before commit or prepare (1) or before rollback
// (2): 0, or -1 with its error recorded. Nothing without object mode.
int32_t kpuflobj(kpdSvc *svchp, kpdErr *errhp, uint32_t which);

// The wait between two outcome requests, in milliseconds (1000); tests
// shorten it.
void kputxwait(uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_TRANSACTIONS_TRANSACTIONS_H
