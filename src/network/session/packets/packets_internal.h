// What the packet routines share between their files: the trace helper,
// the function numbers of their trace lines and the transport's result.
#ifndef MORVEX_NETWORK_SESSION_PACKETS_PACKETS_INTERNAL_H
#define MORVEX_NETWORK_SESSION_PACKETS_PACKETS_INTERNAL_H

#include "network/common/trace/trace.h"
#include "network/session/packets/packets.h"

// Function numbers: the message numbers of the function names.
enum {
  NSPF_SEND = 3150,
  NSPF_RECV = 3151,
  NSPF_RECVT = 3152,
  NSPF_AHEAD = 3153,
  NSPF_ERR = 3154,
};


// The result record the transport's adapter writes.
ntres *nspntres(nsntx *ntx);
// Records a transport error of our own making (a read that must not wait).
void nspnterr(nsntx *ntx, int32_t op, int32_t error);

#endif  // MORVEX_NETWORK_SESSION_PACKETS_PACKETS_INTERNAL_H
