// Closing a connection.
#ifndef MORVEX_NETWORK_SESSION_OPEN_SESSION_CLOSE_H
#define MORVEX_NETWORK_SESSION_OPEN_SESSION_CLOSE_H

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { NSCLOSE_ABORT = 0xC0 };  // close flags of an abort

// 0, or -1 with the reason in the handle's result record.
int nsclose(nscxd *cxd, int32_t flags);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_OPEN_SESSION_CLOSE_H
