// Pieces of the handshake shared by its files.
#ifndef MORVEX_NETWORK_SESSION_CONNECT_CONNECT_INTERNAL_H
#define MORVEX_NETWORK_SESSION_CONNECT_CONNECT_INTERNAL_H

#include "network/session/global/session.h"

enum {
  NSFN_CON = 3210,
  NSFN_CONNEG = 3211,
  NSFN_CONBROK = 3212,
  NSFN_CALL = 3213,
  NSFN_CONEST = 3214,
};

// The secondary error of a failed negotiation, or 0. type 1 CONNECT, 2
// ACCEPT; the packet was checked by its parser.
int32_t nsconnegx(nsctx *ctx, int type, const nsbfs *bfs);
// Marks the connection established: 0 or -1 (error recorded).
int nsconest(nsctx *ctx);
// Sends a REFUSE with the given system reason (a session error, 0 for
// none) and user reason, and data: 0 or -1.
int nsconrf(nscxd *cxd, nsctx *ctx, int32_t error, uint8_t user, const uint8_t *data,
            uint32_t length);

// The two halves of nscon.
int nscon_send(nscxd *cxd, nsctx *ctx, const uint8_t *data, uint32_t length, uint8_t what);
int nscon_receive(nscxd *cxd, nsctx *ctx, uint8_t *data, uint32_t *length, uint8_t *what,
                  uint32_t flags);

#endif  // MORVEX_NETWORK_SESSION_CONNECT_CONNECT_INTERNAL_H
