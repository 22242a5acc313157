// Dead-connection detection. Each established connection with an expire
// time gets a timer of the timer service; every expiry sets the
// connection's idle mark, which every packet sent or received clears. An
// expiry that finds the mark still set (a whole period without a packet)
// probes the peer with an empty DATA packet, and a probe that fails is
// reported through the broken-connection callback of the caller handle.
//
// The timers live in the network global context's timer context: driven by
// SIGALRM in asynchronous mode, or polled (the owner calls ltmdrv on
// gd->ltmctx_nlstdgd) in synchronous mode. Times are centiseconds.
#ifndef MORVEX_NETWORK_SESSION_TIMERS_DEAD_CONNECTION_H
#define MORVEX_NETWORK_SESSION_TIMERS_DEAD_CONNECTION_H

#include <stdint.h>
#include <sys/types.h>

#include "core/timers/timers.h"
#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Centiseconds per minute of "WIRLEX.EXPIRE_TIME".
#define NSTIM_CS_PER_MINUTE 6000u

// Operating-system part of the timer global.
typedef struct snstimg {
  pid_t pid;  // process that started the timers
} snstimg;

// Timer global, one per global handle (nsgbuntm).
typedef struct nstimgbl {
  snstimg *osd_nstimgbl;    // operating-system part
  int32_t nldai_nstimgbl;   // 1: this layer started the date service and stops it
} nstimgbl;

// Per-connection timer (nsctxtim).
typedef struct nstimer {
  ltm *timer_nstimer;    // the timer service's timer
  uint32_t gid_nstimer;  // its timer group
} nstimer;

// 1 when the handle has a timer global, else 0.
int nstimena(nsgbu *gbu);
// Creates the timer global, starts the global context's timer service once
// (alarm-driven when async is nonzero, else polled) and the date service
// unless the global context has one. 0 or -1.
int nstimini(nsgbu *gbu, int async);
// Starts detection for an established connection: 0, or -1 when it cannot
// run (raw or half-duplex connection, or a failure; the caller goes on
// without detection).
int nstimstart(nsgbu *gbu, nsctx *ctx);
// Arms the connection's timer for nsctxexp minutes from now: 0 or -1.
int nstimset(nsgbu *gbu, nsctx *ctx);
// The expiry routine (an ltmfn; fctx is the connection context).
void nstimexp(ltmctx *ltc, void *fctx, ltm *timer, uint32_t now, uint32_t groupid);
// Cancels and frees the connection's timer: 0, or -1 when the cancel
// fails. Nothing to do without a timer.
int nstimclear(nsgbu *gbu, nsctx *ctx);
// 1 when the connection has a timer with time left, else 0.
int nstimarmed(nsgbu *gbu, nsctx *ctx);
// Stops the date service if this layer started it and frees the timer
// global; the timer service stays. 0.
int nstimdei(nsgbu *gbu);
// Stores the broken-connection callback and its argument in the caller
// handle: 0, or -1 when either handle is null.
int nstimsbf_SetBrokeFunction(nsgbu *gbu, nscxd *cxd, nstimerf callback, void *arg);
// "WIRLEX.EXPIRE_TIME" in minutes; 0 when missing, negative or unreadable.
uint16_t nstimgxt(nlstdgd *gd);
// "WIRLEX.<protocol>.EXPIRE_TIME", else the general value.
uint16_t nstimgp_GetexpiretimebyProtocol(nlstdgd *gd, const char *protocol);

// Operating-system part: record the process id (0 or -1), whether the
// current process is still the recorded one (1 or 0), free the record.
int snstimini(nstimgbl *tg);
int snstimsane(nstimgbl *tg);
void snstimdei(nstimgbl *tg);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_TIMERS_DEAD_CONNECTION_H
