// The supervisor service: the first row of the service table. It opens
// every negotiation: the client sends a connection id and its service list
// with their levels; the server compares that list with its own, replies
// with a status and the client's list marked with the services it lacks,
// and records the connection id.
#ifndef MORVEX_NETWORK_SECURITY_SUPERVISOR_H
#define MORVEX_NETWORK_SECURITY_SUPERVISOR_H

#include <stdint.h>

#include "network/security/services/services.h"

#ifdef __cplusplus
extern "C" {
#endif

// Markers of a service-list entry's level word during comparison.
enum : uint16_t {
  NAS_NEEDED = 0x5F,         // must be present at the peer
  NAS_NEEDED_ABSENT = 0x6F,  // such an entry found absent
  NAS_ABSENT = 0x7F,         // an entry found absent at the peer
};

// Statuses of the server's reply.
enum {
  NAS_STATUS_OK = 31,            // the lists agree (the marked list follows)
  NAS_STATUS_CLIENT_NEEDS = 47,  // the client needs a service the server lacks
  NAS_STATUS_SERVER_NEEDS = 63,  // the server needs a service the client lacks
};

// Error numbers of the supervisor.
enum {
  NAE_BAD_STATE = 2509,          // client connect in a state other than 0 or 1
  NAE_SERVER_LACKS = 12663,      // the client needs a service the server does not have
  NAE_CLIENT_LACKS = 12664,      // the server needs a service the client does not have
};

// The operations of the supervisor's row.
int32_t nas_init(nactx *ctx, uint32_t *wanted, uint32_t *required);
int32_t nas_info(nactx *ctx, naversion *ver);
int32_t nas_ccn(nactx *ctx, uint32_t *done);
int32_t nas_scn(nactx *ctx, uint32_t *done);
// Frees the state; 1.
int32_t nas_dis(nactx *ctx);

// Compares the client's list in the received packet with the context's
// and adds the reply to the outgoing packet.
int32_t nas_sval(nactx *ctx);
// Records the rows of the entries of the context's service list marked
// absent at the peer, from the first entry on while they are marked.
int32_t nas_gusl(nactx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_SUPERVISOR_H
