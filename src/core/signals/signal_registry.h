// The signal-handler registry and the alarm clock.
//
// Several layers of the process may want the same signal. Each registers a
// handler function with a context; the registry installs one dispatcher per
// signal that calls them all, newest first, and lets a layer disable, hold
// and release its handler without touching the others.
//
// SIGALRM is shared differently: the registry multiplexes the real-time
// interval timer among many alarms, one per registered SIGALRM handler, and
// calls a handler only when its own alarm is due. The timers of the core
// (core/timers) own one such handler.
//
// `sslcsig` installs a plain disposition and is also used directly by layers
// that want a signal to themselves; `slrac` probes whether memory can be
// read.
//
// Every operation reports through the operating-system error record `slerc`.
// The registry is process-wide and takes no locks: a threaded program sets
// it up before it starts threads. What it guards against is the process's
// own signal handlers: a signal's handler list changes only with that signal
// blocked, and the alarm queue only with SIGALRM blocked. The SIGALRM path
// (the dispatcher, the alarm clock, hold and release) never calls the
// allocator, so handlers may set, move and cancel alarms from signal context.
#ifndef MORVEX_CORE_SIGNALS_SIGNAL_REGISTRY_H
#define MORVEX_CORE_SIGNALS_SIGNAL_REGISTRY_H

#include <signal.h>
#include <stdint.h>

#include "core/os/os_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// Signals the registry serves: 1 to SSLSS_MAXSIG.
#define SSLSS_MAXSIG 31

// A disposition as the system knows it: a handler of the signal number, or
// the default (0) or ignore (1) disposition. -1 reports a refusal.
typedef void (*sslsigfn)(int sig);
#define SSLSIG_DFL ((sslsigfn)0)
#define SSLSIG_IGN ((sslsigfn)1)
#define SSLSIG_ERR ((sslsigfn)-1)

// A registered handler, called with the signal number and its context.
typedef void (*sslssfn)(int32_t sig, void* ctx);

// Flags of sslssreghdlr.
#define SSLSS_PRIMARY 0x1u    // called last, after the others, with them blocked
#define SSLSS_EXCLUSIVE 0x2u  // nobody else may register for the signal

// Operations of sslssmodhdlr.
enum {
  SSLSS_DISABLE = 1,  // skip the handler; the signal is ignored when all are
  SSLSS_ENABLE = 2,   // call it again
  SSLSS_HOLD = 3,     // remember a signal that arrives instead of calling
  SSLSS_RELEASE = 4,  // call again; a remembered signal is delivered once now
};

// States of a handler node.
enum {
  SSLSS_ACTIVE = 0,
  SSLSS_DISABLED = 1,
  SSLSS_HELD = 3,
};

// Error numbers placed in slercoer.
enum {
  SLERC_SIG_BAD = 21110,        // signal outside 1 to 31 (signal, 31)
  SLERC_SIG_EXCLUSIVE = 21111,  // signal held exclusively (signal, function)
  SLERC_SIG_IN_USE = 21112,     // exclusive use asked but handlers exist
  SLERC_SIG_PRIMARY = 21113,    // second primary handler
  SLERC_SIG_NO_ID = 21114,      // no handler with this id
  SLERC_SIG_OP = 21115,         // operation number other than 1 to 4
  SLERC_SIG_TIMER = 21116,      // the system refused to set the interval timer
  SLERC_SIG_TWICE = 21117,      // function already registered for the signal
  SLERC_SIG_NOMEM = 21118,      // no memory for a handler node or alarm record
};

// One registered handler. The list of a signal runs between two sentinel
// nodes; a node is real when its next pointer is set.
typedef struct sslsshnd {
  sslssfn fn_sslsshnd;              // handler function
  void* ctx_sslsshnd;               // its context
  struct sslsshnd* next_sslsshnd;   // next node (null for the tail sentinel)
  struct sslsshnd* prev_sslsshnd;   // previous node
  int32_t id_sslsshnd;              // id, counted per signal, never reused
  volatile uint8_t state_sslsshnd;  // SSLSS_ACTIVE, SSLSS_DISABLED or SSLSS_HELD
  volatile uint8_t pend_sslsshnd;   // 1: the signal arrived while held
} sslsshnd;

// What the registry keeps for one signal.
typedef struct sslsssig {
  sslsshnd head_sslsssig;        // head sentinel; head.next is the newest
  sslsshnd tail_sslsssig;        // tail sentinel
  int32_t primary_sslsssig;      // id of the primary handler + 1; 0 = none
  int32_t nextid_sslsssig;       // id of the next registration
  sslsigfn displaced_sslsssig;   // handler function that was in force when the
                                 // registry took the signal over (kept across
                                 // take-overs; called by the dispatcher)
  struct sigaction prior_sslsssig;  // the whole disposition (function, default
                                 // or ignore, with its flags) displaced by the
                                 // latest take-over, put back when the last
                                 // handler goes
  uint8_t exclusive_sslsssig;    // 1: one handler has the signal to itself
} sslsssig;

// One alarm of the alarm clock.
typedef struct sslsstmr {
  uint32_t exp_sslsstmr;          // expiry, centiseconds on sslssgettime's clock
  struct sslsstmr* next_sslsstmr;
  struct sslsstmr* prev_sslsstmr;
  sslsshnd* hnd_sslsstmr;         // the SIGALRM handler the alarm fires
  uint8_t primary_sslsstmr;       // 1: that handler was primary when set
} sslsstmr;

// A delay of the alarm clock.
typedef struct sslssdly {
  uint32_t sec_sslssdly;   // seconds
  uint32_t usec_sslssdly;  // microseconds
} sslssdly;

// Installs `handler` (or the default or ignore disposition) for `sig`, with
// SA_RESTART and every signal blocked while it runs except SIGILL, SIGFPE,
// SIGBUS, SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ and SIGABRT. Returns the
// displaced handler, or SSLSIG_ERR when the system refuses.
sslsigfn sslcsig(int32_t sig, sslsigfn handler);

// Registers fn(sig, ctx) for sig; returns its id (0, 1, 2, ... per signal)
// or -1 with the record filled. flags: SSLSS_PRIMARY, SSLSS_EXCLUSIVE.
int32_t sslssreghdlr(slerc* err, int32_t sig, sslssfn fn, void* ctx, uint32_t flags);
// Disables, enables, holds or releases a handler: 0 or -1.
int32_t sslssmodhdlr(slerc* err, int32_t sig, int32_t id, int32_t op);
// Removes a handler: 0 or -1. The last one gone puts back the disposition
// the registry displaced.
int32_t sslssunreghdlr(slerc* err, int32_t sig, int32_t id);
// Sets, moves (a handler has at most one alarm) or, with a zero delay,
// cancels the alarm of the SIGALRM handler `id`: 0 or -1.
int32_t sslssalck(slerc* err, int32_t id, const sslssdly* delay);

// 0 when the first and the last byte of [addr, addr + len) can be read, 1
// when reading one of them raises SIGBUS or SIGSEGV. Only the two end bytes
// are probed.
int32_t slrac(const void* addr, uint32_t len);

// For a SIGALRM handler that is called by a driver outside the registry's
// dispatcher (a layer that installed its own SIGALRM disposition with
// sslcsig and calls the handler itself): when SIGALRM handler `id` is held,
// the delivery is remembered so that its release makes it, and 1 is
// returned; otherwise 0 and the caller goes ahead.
int32_t sslssdefer(int32_t id);

// Internal to the registry, visible for the alarm clock and its tests.

// Dispatcher of every signal but SIGALRM, and of SIGALRM.
void sslsshandler(int sig);
void sslsstehdlr(int sig);
// Arms the real-time interval timer once for cs centiseconds; 0 disarms.
// Returns the system call's result.
int32_t sslssarm(uint32_t cs);
// Centiseconds since the whole second of the first call; 0 when the clock
// cannot be read.
uint32_t sslssgettime(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_SIGNALS_SIGNAL_REGISTRY_H
