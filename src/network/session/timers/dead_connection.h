// Dead-connection detection and the signals the session layer handles.
#ifndef MORVEX_NETWORK_SESSION_TIMERS_DEAD_CONNECTION_H
#define MORVEX_NETWORK_SESSION_TIMERS_DEAD_CONNECTION_H

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { NSSG_SIGIO = 1, NSSG_SIGPIPE = 2, NSSG_SIGURG = 3 };

// The signal number of a signal kind, or 0.
int snssgsig(int type);
// The current handler of the signal as the operating system reports it
// (cast to intptr_t), or -1 when it cannot be determined.
intptr_t snssggethdl(int sig);
// Withdraws the layer's handler; for SIGPIPE the signal is then ignored. 0.
int nssgign(int type, int sig);
// Starts dead-connection detection for an established connection: 0, or
// -1 when it cannot run (the caller goes on without it).
int nstimstart(nsgbu *gbu, nsctx *ctx);
// Cancels and frees the connection's timer (nothing without one).
void nstimclear(nsgbu *gbu, nsctx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_TIMERS_DEAD_CONNECTION_H
