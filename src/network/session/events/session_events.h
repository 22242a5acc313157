// Which events a connection can deliver.
#ifndef MORVEX_NETWORK_SESSION_EVENTS_SESSION_EVENTS_H
#define MORVEX_NETWORK_SESSION_EVENTS_SESSION_EVENTS_H

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NSEV_ATTENTION = 0x04,      // attention (urgent data)
  NSEV_CALL_COMPLETE = 0x20,  // outgoing call complete
};

// 1 when the event can be delivered on this connection.
int nsevok(nscxd *cxd, int32_t event);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_EVENTS_SESSION_EVENTS_H
