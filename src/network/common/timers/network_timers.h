// Network timers: lists of one-shot timers kept in the global context's
// slot nlsgdnltm, and the alarm service that drives the first list from
// SIGALRM.
//
// A timer list is ordered by expiry: the driver runs the entries that are
// due, stops at the first that is not, and re-arms the process's real-time
// interval timer for it. Times are centiseconds on the clock of snltmgcs,
// compared by signed difference so that the clock may wrap.
//
// The driver runs in the alarm-signal handler. Code that changes a list
// outside the handler brackets the change with snltmti (enter, then leave)
// so that the handler cannot run in between; nltmins and nltmdvp do so
// themselves. The handler never allocates: a global context without timers
// is left alone.
//
// Failures are recorded under facility 1 on the global context's error
// stack: 800 no timer context, 802 memory exhausted, and operating-system
// entries for the system's refusals.
#ifndef MORVEX_NETWORK_COMMON_NETWORK_TIMERS_H
#define MORVEX_NETWORK_COMMON_NETWORK_TIMERS_H

#include <signal.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "network/common/context/global_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Codes (facility 1).
enum {
  NLTM_NOCONTEXT = 800,  // the global context has no timer context
  NLTM_NOMEM = 802,      // memory exhausted
};

// Codes left in the operating-system record by the alarm service.
enum {
  SNLTM_ARM = 54,      // the real-time interval timer could not be set (errno)
  SNLTM_SIGNAL = 55,   // the SIGALRM disposition could not be installed
  SNLTM_MASK = 56,     // the signal mask could not be changed (errno)
};

typedef struct nltm nltm;

// Called with the timer already unlinked; it may insert timers again,
// this one included.
typedef void (*nltmfn)(nlstdgd *gd, void *fctx, nltm *timer, uint32_t now, uint32_t groupid);

// flags_nltm bits.
#define NLTM_LINKED 0x1u

// One timer, owned by whoever arms it.
struct nltm {
  uint32_t expire_nltm;   // expiry on the centisecond clock
  uint32_t flags_nltm;    // NLTM_LINKED
  uint32_t groupid_nltm;  // handed to the callback
  void *ownblock_nltm;    // the block that owns the timer (the owner's business)
  nltm *prv_nltm;         // neighbours in the list
  nltm *nxt_nltm;
  nltmfn func_nltm;       // callback
  void *fctx_nltm;        // its context
};

// flags_nltmlst bits.
#define NLTMLST_NOARM 0x1u  // never touch the operating-system timer

// A timer list, allocated zero-filled.
typedef struct nltmlst {
  uint32_t flags_nltmlst;         // NLTMLST_NOARM
  nltm *head_nltmlst;             // the timer that expires first
  uint32_t group_nltmlst;         // the creator's group value
  struct nltmlst *next_nltmlst;   // next list
} nltmlst;

// The alarm service's signal state: the signal mask saved on entering the
// outermost critical section and the nesting depth. The mask is a whole
// sigset_t (128 bytes here), however wide the system makes it.
typedef struct snltmss {
  sigset_t mask_snltmss;
  int32_t depth_snltmss;
} snltmss;

// The timer context in nlsgdnltm, allocated zero-filled.
typedef struct nltmctx {
  nltmlst *first_nltmctx;   // the list the alarm drives
  nltmlst *last_nltmctx;    // tail of the chain of lists
  snltmss *state_nltmctx;   // the alarm service's state; null without it
} nltmctx;

// Creates the timer context with its first list (flags: NLTMLST_NOARM also
// leaves the alarm service unstarted). Later calls return 0 and change
// nothing. 0 or 802.
int32_t nltmini(nlstdgd *gd, uint32_t group, uint32_t flags);
// Appends a new list, creating the context first (group 10, flags 0) when
// there is none; *list receives it when list is not null. 0 or 802.
int32_t nltmnpl(nlstdgd *gd, uint32_t group, nltmlst **list);
// Creates the context when missing, then drives its first list.
int32_t nltmdrv(nlstdgd *gd, uint32_t *next, uint32_t *count);
// Runs the due timers of a list, in expiry order, and re-arms the
// operating-system timer for the next one (unless NLTMLST_NOARM). *next
// is the delay to the next timer, at least 1 while one remains, 0 when
// none does; *count the timers run. 0, 800, or the system's code.
int32_t nltmdvp(nlstdgd *gd, nltmlst *list, uint32_t *next, uint32_t *count);
// Unlinks a timer from its list.
void nltmrml(nltmlst *list, nltm *timer);
// Inserts a timer due `delay` centiseconds from now after every timer due
// no later (a timer already linked is moved), inside the alarm's critical
// section, and re-arms the operating-system timer when it became the first
// of a list that arms. 0, 800, or the system's code.
int32_t nltmins(nlstdgd *gd, nltmlst *list, nltm *timer, uint32_t delay);
// Records an operating-system entry (with a record) or the code (without)
// under facility 1 on the global context's error stack; returns code.
int32_t nltmper(nlstdgd *gd, int32_t code, slerc *err);

// The alarm service.

// Allocates the signal state (802 when it cannot), makes gd the context
// whose timers SIGALRM drives and installs snltmdf for SIGALRM.
int32_t snltmini(slerc *err, nlstdgd *gd, snltmss **state);
// Cancels any pending alarm, puts back the default SIGALRM action, frees
// the state and forgets the driven context.
int32_t snltmdei(slerc *err, void *ignored, snltmss *state);
// Arms the real-time interval timer once for cs centiseconds; 0 cancels.
// 0 or SNLTM_ARM.
int32_t snltmarm(slerc *err, nlstdgd *gd, void *ignored, uint32_t cs);
// The critical section against SIGALRM: leave 0 enters (the outermost
// entry blocks SIGALRM and saves the mask), leave 1 leaves (the outermost
// leave restores the mask). 0 or SNLTM_MASK.
int32_t snltmti(slerc *err, void *ignored, snltmss *state, int32_t leave);
// 1 when the alarm service drives a global context.
int32_t snltmena(void);
// The SIGALRM handler: drives the first list of snltmst, then the core
// timers when the context has them.
void snltmdf(int sig);

// The global context whose timers the alarm handler drives.
extern nlstdgd *volatile snltmst;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_NETWORK_TIMERS_H
