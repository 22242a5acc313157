// Session events: one caller watches many connections of a global handle.
// A connection is registered for the events it wants (nsevreg, nsevrgs);
// a wait (nsevwait, nsevwtsg) tests the transports of all registered
// connections, or is driven by the signal the transport raises, and hands
// back the connections that have events. The same machinery advances
// non-blocking calls and answers, whose steps run when their transport is
// ready, and places events of a shared transport with the session the
// arriving packet belongs to.
//
// Per connection the state lives in the context's five event bytes
// (nsctxevt): [0] registered, [1] armed, [2] occurred and not yet taken
// (0x80 when registration failed), [3] enabled, [4] taken in this wait.
#ifndef MORVEX_NETWORK_SESSION_EVENTS_SESSION_EVENTS_H
#define MORVEX_NETWORK_SESSION_EVENTS_SESSION_EVENTS_H

#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Session event bits (nscxdevt asked, nscxdsel delivered).
enum {
  NSEV_INCOMING_CALL = 0x01,  // a connect request waits on a listening connection
  NSEV_INCOMING_SEND = 0x02,  // data can be received
  NSEV_ATTENTION = 0x04,      // attention (urgent data)
  NSEV_READY_SEND = 0x10,     // the transport accepts data
  NSEV_CALL_COMPLETE = 0x20,  // outgoing call complete (deferred call or answer)
  NSEV_ASYNC_ERROR = 0x40,    // an asynchronous error was posted
  NSEV_REG_FAILED = 0x80,     // registration failed; the error record says why
  NSEV_ALWAYS = 0xc0,         // always in the enabled mask
};

// Indexes of nsctxevt.
enum {
  NSEVT_REGISTERED = 0,
  NSEVT_ARMED = 1,
  NSEVT_POSTED = 2,
  NSEVT_ENABLED = 3,
  NSEVT_TAKEN = 4,
};

// nsctxevn: how a registered connection learns of its events.
enum { NSEVN_NONE = 0, NSEVN_POLLED = 1, NSEVN_SIGNAL = 2 };

// nsctxsgt: which signal of the transport notifies.
enum { NSEVS_DATA = 1, NSEVS_URGENT = 3 };

// Operation codes of the event layer's error records.
enum {
  NSOP_EVREG = 89,
  NSOP_EVWAIT = 90,
  NSOP_EVUNREG = 95,
  NSOP_EVMUTE = 96,
};

// Registration descriptor.
typedef struct nsevd {
  void *nsevdob1;     // not used
  void *nsevdob2;     // not used
  nsevf nsevdfun;     // must be null
  int32_t nsevdnrg;   // out: connections registered
  int32_t nsevdtim;   // non-zero: the new default wait time-out (s)
} nsevd;

// Registers the non-null connections of the list for the events in their
// nscxdevt (0: the default for the connection). A connection that cannot be
// registered gets 0x80 posted and its error in its own error record; the
// call still returns 0. -1 only for a bad handle (12562) or a busy one
// (12612), recorded in err.
int nsevreg(nsgbu *gbu, nscxd **cxds, int32_t count, nsevd *desc, nsres *err);
// Registers one connection with a zeroed descriptor: 0 or -1 (the
// connection's error record says why).
int nsevrgs(nsgbu *gbu, nscxd *cxd);
// Waits for events on every registered connection. With out given, the
// connections with events (their nscxdsel holds the events) come back in
// *out (null when none) and their number in *nout. poll non-zero: do not
// block. 0 or -1 (err, with operation 90).
int nsevwait(nsgbu *gbu, nscxd ***out, int32_t *nout, int poll, nsres *err);
// Waits on one registered connection; its events are left in nscxdsel.
int nsevwtsg(nsgbu *gbu, nscxd *cxd, int poll);
// Withdraws a connection: 0 (also when it was not registered) or -1.
int nsevunreg(nsgbu *gbu, nscxd *cxd);
// Silences (mute non-zero) or re-enables events of a registered
// connection; events 0 names all its registered events. 0 or -1.
int nsevmute(nscxd *cxd, int32_t events, int mute);
// Installs the handle's event callback, once: later calls change nothing.
// Registration calls it with no callback, so a callback must be installed
// before the first registration.
void nsevsig(nsgbu *gbu, nsevf callback, void *arg);
// 1 when the event can be delivered on this connection.
int nsevok(nscxd *cxd, int32_t event);

// The transport events (NTSEL_*) that the session events of a connection
// want, judged with the connection's deferred stage.
uint8_t nsev2nt(const nsctx *ctx, uint8_t events);
// The session events that occurred transport events give a connection: 0
// when they meet nothing its registered and enabled events want.
uint8_t nsevfnt(const nsctx *ctx, uint8_t tevents);
// Takes delivered events for a connection: the events left for the caller
// (a deferred step may turn 0x20 into 0 while it is not complete).
uint8_t nsevrec(nsgbu *gbu, nsctx *ctx, uint8_t events);
// Posts events on a registered connection (those it registered for), to be
// delivered by the next wait without blocking.
void nsevpost(nsctx *ctx, uint8_t events);

#ifdef __cplusplus
}

static_assert(sizeof(((nsctx *)nullptr)->nsctxevt) == 5, "five event bytes");
#endif

#endif  // MORVEX_NETWORK_SESSION_EVENTS_SESSION_EVENTS_H
