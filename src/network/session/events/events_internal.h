// What the event layer's files share: trace function numbers, the way from
// a handle to its context, and the test for data that is already buffered.
#ifndef MORVEX_NETWORK_SESSION_EVENTS_EVENTS_INTERNAL_H
#define MORVEX_NETWORK_SESSION_EVENTS_EVENTS_INTERNAL_H

#include "network/session/events/session_events.h"
#include "network/session/global/session_internal.h"

// Function names of the event layer's trace lines (nltus.msg).
enum {
  NSEVFN_REG = 3270,
  NSEVFN_RGS = 3271,
  NSEVFN_WAIT = 3272,
  NSEVFN_WTSG = 3273,
  NSEVFN_UNREG = 3274,
  NSEVFN_MUTE = 3275,
  NSEVFN_SIG = 3276,
  NSEVFN_REC = 3277,
  NSEVFN_VET = 3278,
  NSEVFN_TRC = 3279,
};

// Option bits the event layer looks at (local word 1 and global word 1).
enum {
  NSEVL_NOBLOCK = 0x0002,    // local "noblock"
  NSEVL_DIRECT = 0x0004,     // local "direct": raw transport, no packets
  NSEVL_CORVANE = 0x0100,    // local "corvane"
  NSEVL_NOPORTREQ = 0x2000,  // local "noportreq"
  NSEVL_CONONOPN = 0x4000,   // local "cononopn"
  NSEVG_RECVATTN = 0x0400,   // global "recvattn": attention arrives by signal
};

// nsctxrdm when the event registration (not the caller) made the transport
// non-blocking; unregistration undoes only that.
enum { NSEV_RDM_REGISTERED = 2 };

static inline nsctx *nsevctx(const nscxd *cxd) {
  return cxd != nullptr ? static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]) : nullptr;
}

static inline bool nsevmplx(const nsctx *ctx) { return (ctx->nsctxgbl[1] & NSOPT_MPLX) != 0; }

extern "C" {

// Sends what waits in the send buffer and answers 1 when received bytes
// are already buffered, so "INCOMING SEND" can be posted without waiting.
int nsevbuffered(nscxd *cxd, nsctx *ctx);
// Vets the events a connection asks for (its nscxdevt) and stores the
// result there: 0, or -1 with the error in the connection's record.
int nsevvet(nsgbu *gbu, nscxd *cxd, nsctx *ctx);
// Trace line of a connection's events ("NS" session or "NT" transport).
void nsevtrc(const nsctx *ctx, const char *kind, uint8_t events);
// Takes a transport's busy byte, waiting while it is taken: 1, or 0 when
// it stayed taken (the caller goes on without it).
int nsevntxlock(nsntx *ntx);
// A registration is over: the handle's bookkeeping is consistent again.
void nsevbookdone(nsgbu *gbu);

}  // extern "C"

#endif  // MORVEX_NETWORK_SESSION_EVENTS_EVENTS_INTERNAL_H
