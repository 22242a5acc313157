// How the session layer records a failure (its result record and the
// process's network error stack), the control operation with its numbered
// requests, and the wrappers through which the layer calls an adapter's
// read and write operations.
#ifndef MORVEX_NETWORK_SESSION_CONTROL_SESSION_CONTROL_H
#define MORVEX_NETWORK_SESSION_CONTROL_SESSION_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Facility and kinds of the entries pushed on the network error stack.
enum {
  NSERR_FACILITY = 4,
  NSERR_KIND_SECONDARY = 2,
  NSERR_KIND_PRIMARY = 4,
  NSERR_SOURCE_TRANSPORT = 4,  // nlepesemfi of an adapter's OS error
};

// --- Recording (session_errors.cpp) ---
// Records into res: error 0 becomes 12561; the adapter triple is copied
// (and the adapter result cleared) when either error is 12560. Also copies
// the result into the network error stack.
void nserror(nsres *res, int32_t error, int32_t secondary, ntres *adapter, nsgbd *gbd);
// Record into the context's (handle's) result record; both return -1.
int nserrbc(nsctx *ctx, int32_t op, int32_t error, int32_t secondary);
int nserrbd(nscxd *cxd, int32_t op, int32_t error, int32_t secondary);
// Records without adapter result; returns -1.
int nserrbr(nsres *res, int32_t op, int32_t error, int32_t secondary, nsgbd *gbd);
// Records an adapter failure (adapter error + 12030, or 12560); returns -1.
int nserrbnt(nsres *res, ntres *adapter, nsgbd *gbd);
// Copies a result into the network error stack of the network global.
void nserr2pe(const nsres *res, nlstdgd *gd);

// --- Control (session_control.cpp, nonblocking.cpp) ---
enum {
  NSCTL_LOCAL_GET = 1,
  NSCTL_LOCAL_ON = 2,
  NSCTL_LOCAL_OFF = 3,
  NSCTL_GLOBAL_GET = 4,
  NSCTL_CONNINFO = 5,
  NSCTL_TURN = 6,
  NSCTL_ADAPTER7 = 7,
  NSCTL_USERNAME = 8,
  NSCTL_CANCEL = 9,
  NSCTL_VNRELOAD = 10,
  NSCTL_POOL_TIMEOUT = 11,
  NSCTL_NOOP12 = 12,
  NSCTL_ADVERTISE = 13,
  NSCTL_NOOP14 = 14,
  NSCTL_PEER_ADDRESS = 15,
  NSCTL_REMOTE_TIMEOUT = 16,
  NSCTL_LOCAL_TIMEOUT = 17,
  NSCTL_ADVERTISED_ADDRESS = 18,
  NSCTL_PIN = 19,
  NSCTL_UNPIN = 20,
  NSCTL_POOL_RELEASE = 21,
  NSCTL_ADAPTER_FIRST = 1000,
  NSCTL_ADAPTER_LAST = 1999,
};

// Text argument of requests 15 and 18: the caller's buffer.
typedef struct nsctltxt {
  char *nsctltxtbuf;     // buffer
  size_t nsctltxtsize;   // its size
  size_t nsctltxtlen;    // out: length stored (the text is NUL-terminated)
} nsctltxt;

int nscontrol(nscxd *cxd, int32_t request, void *argument);
int nsnoblock(nsctx *ctx, int on);

// --- Transport calls (transport_calls.cpp) ---
int nsntwrn(ntvec *vec, ntcxd *cxd, const uint8_t *buf, size_t *length, size_t chunk);
int nsntrdn(ntvec *vec, ntcxd *cxd, uint8_t *buf, size_t *length, size_t chunk, int nowait);
int nsntrdt(ntvec *vec, ntcxd *cxd, uint8_t *buf, size_t *length, int32_t seconds);
int nsntrnt(ntvec *vec, ntcxd *cxd, uint8_t *buf, size_t *length, size_t chunk,
            int32_t seconds);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_CONTROL_SESSION_CONTROL_H
