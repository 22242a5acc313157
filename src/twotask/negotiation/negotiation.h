// Protocol and data-type negotiation: the exchanges of message types 1 and
// 2 before a connection's first call.
#ifndef MORVEX_TWOTASK_NEGOTIATION_NEGOTIATION_H
#define MORVEX_TWOTASK_NEGOTIATION_NEGOTIATION_H

#include <stdint.h>

#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// The protocol exchange (message 1) and the data-type exchange (message 2):
// send 1 sends this side's message, 0 reads the peer's; client 1 is the
// client form. 0 or an error; resumable through the state stack.
int32_t ttcpro(hstdef *hst, int32_t send, int32_t client);
int32_t ttcdty(hstdef *hst, int32_t send, int32_t client);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_NEGOTIATION_NEGOTIATION_H
