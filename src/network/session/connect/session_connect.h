// The connect handshake: one connect-phase packet sent or read at a time,
// the negotiation of version, options and unit sizes, and the client call.
#ifndef MORVEX_NETWORK_SESSION_CONNECT_SESSION_CONNECT_H
#define MORVEX_NETWORK_SESSION_CONNECT_SESSION_CONNECT_H

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// What bytes of a handshake operation.
enum {
  NSWHAT_DATA = 1,
  NSWHAT_CONNECT = 8,
  NSWHAT_ACCEPT = 9,
  NSWHAT_REFUSE = 10,
  NSWHAT_REDIRECT = 11,
  NSWHAT_RESEND = 13,
};

// Flags of nscon.
enum {
  NSCON_DISCARD = 0x2000,  // connect data that does not fit is discarded
  NSCON_MOVE = 0x4000,     // the data engine moves connect data
};

// Context states of the handshake.
enum {
  NSSTATE_PENDING = 14,    // open, handshake pending
  NSSTATE_HANDSHAKE = 2,   // handshake in progress
  NSSTATE_REFUSED = 3,     // refused or redirected
};

// Largest connect data that travels inside a CONNECT, ACCEPT, REFUSE or
// REDIRECT packet.
enum { NSCON_INLINE_MAX = 230 };

// Operation 67 sends the packet named by *what with *length bytes of data;
// operation 68 reads the next connect-phase packet into data (room *length
// in, data length out; *what 8 or 9 in, the packet's what out). 0 or -1.
int nscon(nscxd *cxd, int op, uint8_t *data, uint32_t *length, uint8_t *what, uint32_t flags);
// Negotiation from a received CONNECT (type 1) or ACCEPT (type 2): 0 or -1.
int nsconneg(nsctx *ctx, int type, nsbfs *bfs);
// The state a newly established connection enters.
int32_t nsconist(nsctx *ctx);
// After establishment: dead-connection timer, broken-connection notice.
void nsconbrok(nsctx *ctx);

// The client call: open, CONNECT, answer; follows RESEND and REDIRECT.
int nscall(nsgbu *gbu, nscxd *cxd, nscnd *address, nscnd *data, nscnd *answer, nsinf *inf,
           nsres *res);
int nscall1(nscxd *cxd, nscnd *address, nsinf *inf, nsres *res);
int nscall2(nscxd *cxd, nscnd *data);
int nscall3(nscxd *cxd, nscnd *answer, uint8_t *redirect, uint32_t *redirect_length);
// Copies data into a descriptor; -1 (length 0) when it does not fit.
int nsgeti(nscnd *desc, const uint8_t *data, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_CONNECT_SESSION_CONNECT_H
