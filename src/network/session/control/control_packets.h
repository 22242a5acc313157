// CONTROL packets that the control requests send to the peer.
#ifndef MORVEX_NETWORK_SESSION_CONTROL_CONTROL_PACKETS_H
#define MORVEX_NETWORK_SESSION_CONTROL_CONTROL_PACKETS_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

// Command 2: this side's pool time-out. 0, or -1 with the failure recorded.
int nsclsendpto(nsctx *ctx, uint16_t timeout);
// Command 4: the advertised address text. 0 when sent, else -1.
int nsclsendaddr(nsctx *ctx, const char *text, size_t length);

#endif  // MORVEX_NETWORK_SESSION_CONTROL_CONTROL_PACKETS_H
