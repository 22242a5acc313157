// What the native-service files share: the steps of the connect exchange,
// the connection information filled at start, and the trace numbers.
#ifndef MORVEX_NETWORK_SESSION_NATIVE_NATIVE_INTERNAL_H
#define MORVEX_NETWORK_SESSION_NATIVE_NATIVE_INTERNAL_H

#include "network/security/services/services.h"
#include "network/session/native/native_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// Trace function numbers (message numbers of the functions' names).
enum {
  NSNA_FN_INIT = 3300,
  NSNA_FN_CONN = 3301,
  NSNA_FN_DISC = 3302,
  NSNA_FN_CTL = 3303,
  NSNA_FN_OSVINFO = 3304,
  NSNA_FN_SEND = 3305,
  NSNA_FN_RECEIVE = 3306,
  NSNA_FN_TRACEINFO = 3307,
  NSNA_FN_INCONN = 3308,
  NSNA_FN_FINISH = 3309,
};

// Local option of the open parameters: native services not in use (the
// flag bytes are left as the caller set them).
enum { NSNA_LCL_UNUSED = 0x0100 };

// The connection's context, or null.
nsctx *nsnactx(nscxd *cxd);
// The security context of the connection: nscxdnap[0], else the copy saved
// after the exchange.
nactx *nsnasec(nscxd *cxd);

// The proxy kind of the connection (0, 1 or 2) with the proxy context and
// flag filled into info; 0 or -1 (12673 recorded in res).
int nsnadct(nscxd *cxd, const nsinf *inf, naconinfo *info, uint32_t *kind, nsres *res);
// The rest of the connection information (lcl: the local options in
// force; answer: non-zero for an answered connection).
void nsnasvnainfo(nscxd *cxd, const nsinf *inf, uint16_t lcl, int answer, const ntinfo *tinfo,
                  const void *cha, naconinfo *info);
// The decision after the handshake: 1 continue, 0 do not, -1 failed
// (error recorded). info is cleared and filled when it continues.
int nsnainconn(nscxd *cxd, nsinf *inf, naconinfo *info);
// Runs one pass of the exchange, finishing it when it completes: 0 or -1.
int nsnadoconn(nscxd *cxd, nsinf *inf, naconinfo *info);
// The end of a completed exchange: state, authentication, per-packet
// overhead off the buffers, the saved words. 0 or -1.
int nsnafinishconn(nscxd *cxd);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_NATIVE_NATIVE_INTERNAL_H
