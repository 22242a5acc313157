// The session layer's signal service: one process-wide handler for the
// signals transports raise (data ready, urgent data, broken pipe), kept in
// the core signal registry, which calls the event callback of every global
// session handle. A signal is named by its kind (NSSG_*) or, when `sig` is
// nonzero, by its number.
#ifndef MORVEX_NETWORK_SESSION_SIGNALS_SESSION_SIGNALS_H
#define MORVEX_NETWORK_SESSION_SIGNALS_SESSION_SIGNALS_H

#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Signal kinds.
enum { NSSG_SIGIO = 1, NSSG_SIGPIPE = 2, NSSG_SIGURG = 3 };

// Highest signal number of the service's tables.
#define NSSG_MAXSIG 32

// Results of nssgset and nssghld.
enum {
  NSSG_NOSIG = 4,     // no signal number, or above NSSG_MAXSIG
  NSSG_INSTALL = 6,   // the handler could not be installed
  NSSG_HOLD = 7,      // the handler could not be held
};

// Function the operating-system handler calls with the signal number.
typedef void (*snssgfn)(int32_t sig);

// Installs the handler for the signal once: 0, 4 or 6.
int32_t nssgset(int32_t type, int32_t sig);
// Holds delivery of the handler (a signal that arrives meanwhile is made at
// the release): 0 or 7. A hold before installation covers the handler
// installed later; a second hold in a row does nothing.
int32_t nssghld(int32_t type, int32_t sig);
// Releases a hold: 0.
int32_t nssgrls(int32_t type, int32_t sig);
// Withdraws the handler and clears the installed count; for SIGPIPE the
// signal is then ignored. 0.
int32_t nssgign(int32_t type, int32_t sig);
// Remembers, once, the network global context whose list of global handles
// the handler walks. 0, or -1 without a handle or global context.
int32_t nssgicb(nsgbu *gbu);
// The handler the service installs: calls the event callback of every
// global handle of the remembered list.
void nssgint(int32_t sig);

// Operating-system part.
// The signal number of a kind, or 0.
int snssgsig(int type);
// Makes `function` the one the handler calls and registers the handler
// with the signal registry: the registry's key (0, 1, ...) or -1.
int32_t snssgins(int32_t sig, snssgfn function);
// snssgins's work: keeps the function and registers the session layer's
// handler for the signal. snssgins sits in a file of its own so that a
// program linking the static library can put its own variant in its place
// (linkcheck does); a variant ends by calling this.
int32_t snssgset(int32_t sig, snssgfn function);
// Hold, release and withdraw the handler registered under `key`: 0 or -1.
int32_t snssghld(int32_t sig, int32_t key);
int32_t snssgrls(int32_t sig, int32_t key);
int32_t snssgign(int32_t sig, int32_t key);
// The current handler of the signal as the operating system reports it
// (cast to intptr_t: 0 default, 1 ignore), or -1 when it cannot be read.
intptr_t snssggethdl(int sig);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_SIGNALS_SESSION_SIGNALS_H
