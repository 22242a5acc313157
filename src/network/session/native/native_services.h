// Native network services (authentication, encryption, checksums) around a
// session connection.
#ifndef MORVEX_NETWORK_SESSION_NATIVE_NATIVE_SERVICES_H
#define MORVEX_NETWORK_SESSION_NATIVE_NATIVE_SERVICES_H

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Starts native services for a new connection (kind 1 call, 3 answer, 5
// inherit): 0 or -1 (error recorded in res).
int nsnainit(nscxd *cxd, int kind, nsinf *inf, ntinfo *info, void *cha, nsres *res);
// After the connect handshake: 0 or -1.
int nsnaconn(nscxd *cxd, nsinf *inf);
// Ends native services.
void nsnadisc(nscxd *cxd);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_NATIVE_NATIVE_SERVICES_H
