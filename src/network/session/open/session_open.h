// Opening a connection: the context, its transport state, the option words
// computed from the caller's wishes and the transport's abilities, and the
// public disconnect.
#ifndef MORVEX_NETWORK_SESSION_OPEN_SESSION_OPEN_H
#define MORVEX_NETWORK_SESSION_OPEN_SESSION_OPEN_H

#include "network/session/global/session.h"
#include "network/session/open/session_close.h"

#ifdef __cplusplus
extern "C" {
#endif

// Open types.
enum {
  NSOPEN_CALL = 1,     // this side initiates
  NSOPEN_LISTEN = 2,
  NSOPEN_ANSWER = 3,   // take an incoming connection from the listener in nscxdptr[1]
  NSOPEN_CALL4 = 4,    // call with context flag 0x20
  NSOPEN_INHERIT = 5,  // transport handed over from another process
  NSOPEN_INFO = 6,     // probe the transport, keep nothing
};

// Local option bits the open and the handshake act on.
enum {
  NSLCL_DONTCARE = 0x0001,
  NSLCL_ASYNC = 0x0002,
  NSLCL_RAW = 0x0004,
  NSLCL_UNRLBL = 0x0008,
  NSLCL_NONA = 0x0010,
  NSLCL_NORECVATTN = 0x0040,
  NSLCL_NOHANDOFF = 0x0080,  // a server taking a connection over redirects the client
  NSLCL_RELAY = 0x0100,
  NSLCL_KEEPOPEN = 0x0800,
  NSLCL_NOPORTREQ = 0x2000,
  NSLCL_NOHANDSHAKE = 0x4000,
  NSLCL_BLOCKIO = 0x8000,
};

// Global option bits.
enum {
  NSGBL_DONTCARE = 0x0001,
  NSGBL_HDX = 0x0002,
  NSGBL_FDX = 0x0004,
  NSGBL_BROKEN = 0x0020,
  NSGBL_SENDATTN = 0x0200,
  NSGBL_RECVATTN = 0x0400,
  NSGBL_RAW = 0x1000,
};

// Turns the handle into an open connection: 0, or -1 with the error in res
// (the listener's result record for type 3). A 12554 (connect in progress)
// returns -1 with the handle left open.
int nsopen(nscxd *cxd, int type, ntaddr *addr, nsinf *inf, nsres *res);
// Finds or creates the context's transport state for the open type.
int nsopenmplx(nscxd *cxd, nsctx *ctx, int type, ntaddr *addr, nsinf *inf);
// Computes the allowed and selected option words: 0 or -1 (error recorded).
int nsoptions(nsctx *ctx, nsinf *inf, int type);
// Closes; when that fails closes again as an abort. A null handle gives 12532.
int nsdisc(nscxd *cxd, int32_t flags);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_OPEN_SESSION_OPEN_H
