// The failover context of a connection of the handle interface: what the
// attach read from the connect descriptor (type, method, the resolved
// descriptor), the network information of the connection in use and of
// its backup, the program's callback, and the state of a failover under
// way, so that one interrupted by a non-blocking connection goes on where
// it stopped. The server handle, its backup handle and, from session begin
// on, the service context point to the same context.
#ifndef MORVEX_TWOTASK_FAILOVER_FAILOVER_CONTEXT_H
#define MORVEX_TWOTASK_FAILOVER_FAILOVER_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "twotask/failover/failover_names.h"
#include "twotask/failover/failover_records.h"
#include "twotask/host/host_context.h"
#include "twotask/records/record_layouts.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kpdSvc;
struct kpdSrv;
struct kpdUsr;
struct kpdStm;
struct kpdErr;

// Check value of a failover context.
#define KWFCSCH_CHECK 17999

// The program's callback: service context, environment, its context, the
// failover type and the event. Its answer steers the failover (0: go on).
typedef int32_t (*kwfccbf)(void *svc, void *env, void *fo_ctx, uint32_t fo_type, uint32_t fo_event);

// The value of the server attribute that installs the callback: the
// callback and its context, two words.
typedef struct kwfccbk {
  kwfccbf kwfccbfn;
  void *kwfccbctx;
} kwfccbk;

// Events given to the callback.
enum {
  KWFC_EV_END = 1,       // the failover completed
  KWFC_EV_ABORT = 2,     // the instance turned out to be unchanged
  KWFC_EV_REAUTH = 4,    // a session was begun again after a re-authentication
  KWFC_EV_BEGIN = 8,     // a failover starts
  KWFC_EV_ERROR = 16,    // a step failed
};

// Results.
enum {
  KWFC_NOMEM_CONTEXT = 24312,  // no memory for the context at attach
  KWFC_REPLAYED = 25400,       // the query was replayed to the program's row
  KWFC_NOREPLAY = 25401,       // the query cannot be replayed
  KWFC_DONE_NOREDO = 25402,    // failover completed (instead of 25408)
  KWFC_NOERRHP = 25403,        // no error handle could be made
  KWFC_LOST = 25404,           // the instance changed or is lost
  KWFC_DONE = 25408,           // failover completed; make the call again
  KWFC_RETRY = 25410,          // the callback's answer to event 16: try again
  KWFC_KILLED = 28,            // the session was killed
};

// State flags.
enum {
  KWFC_ST_CALLBACK = 0x01,  // a callback is installed
  KWFC_ST_NOREDO = 0x02,    // the last failover ended with 25402
  KWFC_ST_UNDERWAY = 0x04,  // a failover (or re-authentication) is under way
  KWFC_ST_REPORTED = 0x08,  // the mode has been reported to the server
  KWFC_ST_FAILED = 0x10,    // the last failover ended with a code other than 25408
  KWFC_ST_KNOWN = 0x20,     // the instance information of the first session is known
};

// Call flags, cleared at the end of each set-up call.
enum {
  KWFC_CL_BACKUP = 0x01,    // backup attached in this call
  KWFC_CL_NOPRE = 0x02,     // do not pre-attach
  KWFC_CL_BATTACH = 0x04,   // backup attach under way
  KWFC_CL_INFOONLY = 0x08,  // stop after the information step
  KWFC_CL_INFO = 0x10,      // instance information fetched in this call
  KWFC_CL_STRINGS = 0x20,   // connect strings built in this call
};

// Progress word of a failover.
enum {
  KWFC_PG_STARTED = 0x4,
  KWFC_PG_BEGUN = 0x8,       // event 8 sent
  KWFC_PG_SWITCHED = 0x20,   // switched to the pre-attached backup
  KWFC_PG_LOST = 0x80,       // the failure was 25404
  KWFC_PG_TMPERR = 0x100,    // temporary error handle made
  KWFC_PG_NOREDO = 0x200,    // end with 25402
  KWFC_PG_DESC = 0x400,      // re-attach from the descriptor
  KWFC_PG_SAVED = 0x800,     // old network information saved
  KWFC_PG_ATTACHED = 0x1000,
  KWFC_PG_SESSION = 0x2000,
  KWFC_PG_EXTBACK = 0x4000,  // host extension moved back
  KWFC_PG_CHECKED = 0x8000,  // instance checked
  KWFC_PG_CHECKCUT = 0x10000,  // instance check interrupted by 3123
};

// The answer buffer of the instance request: the text, its length and
// the three identification words, laid out as the 4112 bytes the request
// fills.
static_assert(sizeof(kwfnii) == 4112, "the instance answer keeps its layout");

typedef struct kwfcsch {
  int32_t chk_kwfcsch;          // KWFCSCH_CHECK
  struct kpdSrv *bsrv_kwfcsch;  // backup server handle
  char desc_kwfcsch[KWFN_TEXT]; // the resolved connect descriptor of the attach
  uint32_t descl_kwfcsch;
  kwfnrec cur_kwfcsch;          // network information of the connection in use
  kwfnrec alt_kwfcsch;          // of the backup
  kwfccbf cb_kwfcsch;           // program callback and its context
  void *cbctx_kwfcsch;
  uint32_t type_kwfcsch;        // KWFN_TYPE_*
  uint32_t method_kwfcsch;      // KWFN_METHOD_*
  uint32_t state_kwfcsch;       // KWFC_ST_*
  uint32_t call_kwfcsch;        // KWFC_CL_*
  uint32_t replay_kwfcsch;      // 0x01 replay under way, 0x02 its re-execute done
  kwfcstm stm_kwfcsch;          // saved record of the statement being replayed
  uint32_t skip_kwfcsch;        // rows still to be fetched by the replay
  kwfnrec *old_kwfcsch;         // copy of the current record at a failover's start
  kwfnrec *fresh_kwfcsch;       // record filled after the new session
  fgidef *fgi_kwfcsch;          // instance request
  kwfnii *ans_kwfcsch;          // its answer
  uint32_t rau_kwfcsch;         // 0x01 the host extension has been set aside
  hstex1 *savext_kwfcsch;       // the set-aside copy of the host extension
  uint32_t progress_kwfcsch;    // KWFC_PG_* of the failover in progress
  struct kpdErr *tmperr_kwfcsch;  // error handle made when the caller gave none
} kwfcsch;

// Pre-attaches the backup of the server's connection. 0, -3123 or the
// attach's failure.
int32_t kwfcbat(struct kpdSrv *srv, struct kpdErr *errhp, uint32_t mode);
// Asks the server for its instance information (serial: the session, -1
// the current one) and keeps it in rec. 0, -1 (no memory), -2, -3123, a
// protocol error for an answer longer than its buffer, or the round
// trip's error.
int32_t kwfcsii(struct kpdSvc *svc, kwfnrec *rec, struct kpdErr *errhp, uint32_t serial);
// Keeps an instance answer in rec, refusing a text longer than the
// answer's buffer: 0 or 3106.
int32_t kwfcsis(const kwfcsch *ctx, const kwfnii *answer, kwfnrec *rec);
// Exchanges primary and backup (flag 0x1: not when the backup is not
// attached): the network-information records, and with a server handle
// given the handles' roles (that handle becomes the context's backup; the
// caller's service context takes the former backup). 0 or 1.
int32_t kwfcsw(struct kpdSrv *srv, kwfcsch *ctx, uint32_t flag);
// Re-attach (flags 0x1 retry, 0x2 use the descriptor, 0x4 keep the old
// attachment) and session begin (0x1 retry, 0x2 keep the session handle)
// with retries.
int32_t kwfcrat(struct kpdSvc *svc, struct kpdErr *errhp, uint32_t mode, uint32_t flags);
int32_t kwfcrc(struct kpdSvc *svc, struct kpdUsr *usr, struct kpdErr *errhp, uint32_t mode, uint32_t flags);
// Prepares a session handle for a new session begin.
void kwfccuh(struct kpdUsr *usr);
// Clears bit 0x8 of *flags and detaches the service's server.
int32_t kwfcch(struct kpdSvc *svc, uint32_t *flags, struct kpdErr *errhp, uint32_t mode);
// Whether the instance is the one of the saved information: 0 or 25404.
int32_t kwfcdis(struct kpdSvc *svc, struct kpdErr *errhp);
// Fetch hook: chains len bytes of a fetched row into the record's hash.
void kwfcmfs(kwfcstm *rec, const void *data, size_t len);
// Chains the values of the first rows rows in the statement's define
// buffers into its failover record, when its connection's replay hook is
// on for it.
void kwfcfrw(struct kpdStm *stm, uint32_t rows);
// Installs the callback of the attribute value (and marks it installed),
// and reads it back: 0, or -1 when the reading finds none installed.
void kwfcscb(kwfcsch *ctx, const kwfccbk *value);
int32_t kwfcgcb(const kwfcsch *ctx, kwfccbk *value);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_FAILOVER_FAILOVER_CONTEXT_H
