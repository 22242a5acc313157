// Native network services (authentication, encryption, checksums) around a
// session connection: the glue between a connection and the network
// security layer. The open starts a security context when the connection
// asks for services, the connect handshake is followed by the services'
// own exchange over the session, and the close ends the context.
//
// The handle's four native-service words (nscxdnap):
//   [0] the security context (nactx *) of the connection, or null;
//   [1] the text "TRUE" once the security layer reports authentication done;
//   [2] the incoming handle (nscxd *) a proxy connection borrows from;
//   [3] cleared at start.
// The session context keeps a copy of them in naparray_nsctx after the
// exchange.
#ifndef MORVEX_NETWORK_SESSION_NATIVE_NATIVE_SERVICES_H
#define MORVEX_NETWORK_SESSION_NATIVE_NATIVE_SERVICES_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Slots of nscxdnap and naparray_nsctx.
enum {
  NSNA_CONTEXT = 0,   // the security context
  NSNA_AUTHDONE = 1,  // "TRUE" once authentication is done
  NSNA_INCOMING = 2,  // the incoming handle of a proxy connection
  NSNA_SPARE = 3,
};

// Native-service flag bytes nsinfflg[0] (OR of both sides) and nsinfflg[1]
// (AND of both sides), kept in nsctxinf too.
enum {
  NSNAF_WANTED = 0x01,      // native service(s) wanted
  NSNAF_CMAN = 0x02,        // a connection manager is involved
  NSNAF_DISABLED = 0x04,    // disabled remotely for this connection
  NSNAF_UNAVAIL = 0x08,     // unavailable on both processes: nothing to negotiate
  NSNAF_REQUIRED = 0x10,    // services required
};

// naflags_nsnainf bits of the open parameters' native-services request.
enum {
  NSNAI_PROXY_INCOMING = 0x01,  // proxy through the incoming connection's context
  NSNAI_PROXY_OTHER = 0x02,     // proxy of the second kind
  NSNAI_PROXY = 0x03,           // either proxy
  NSNAI_WANTED = 0x10,          // native services wanted
  NSNAI_EXCHANGE = 0x20,        // set while the exchange runs
  NSNAI_DISABLED = 0x40,        // native services disabled for this connection
};

// nscxdnaf: services wanted.
enum { NSNA_F_WANTED = 0x1 };

// Open kinds of nsnainit.
enum { NSNA_CALL = 1, NSNA_ANSWER = 3, NSNA_INHERIT = 5 };

// Peer versions: 306 and lower know no native services; 307 and lower an
// older exchange.
enum { NSNA_VSN_NONE = 306, NSNA_VSN_OLD = 307 };

// Service id addressing every service in nsnactl.
#define NSNA_ALL_SERVICES 0xFFFFu

// Starts native services for a new connection (kind NSNA_CALL, NSNA_ANSWER
// or NSNA_INHERIT; cha is the transport's characteristics record, or null
// for info's): 0 or -1 (error recorded in res).
int nsnainit(nscxd *cxd, int kind, nsinf *inf, ntinfo *info, void *cha, nsres *res);
// After the connect handshake (inf null: the connection's own parameters):
// decides whether the services' exchange runs and runs or continues it.
// 0 or -1 (error recorded).
int nsnaconn(nscxd *cxd, nsinf *inf);
// Ends native services; errors are recorded.
void nsnadisc(nscxd *cxd);
// A control request to one service or to all (NSNA_ALL_SERVICES); the
// further arguments go to the service. 0 or -1 (error recorded; 12534
// without a security context).
int nsnactl(nscxd *cxd, uint32_t service, int32_t op, ...);
int nsnavctl(nscxd *cxd, uint32_t service, int32_t op, va_list args);
// Prepares a proxy connection: user and password are pairs of words
// (buffer, length) or null; incoming, when given, is the connection whose
// security context the proxy uses. Returns 0.
int nsnaosvinfo(nscxd *cxd, nsinf *inf, nscxd *incoming, void *const *user,
                void *const *password);
// The security layer's transport over the session (handle: the nscxd):
// send returns the bytes sent, receive the bytes received; -1 on failure.
int32_t nsnasend(void *handle, const void *data, size_t len);
int32_t nsnareceive(void *handle, void *buffer, size_t max);
// Traces the two flag bytes ("or", "and") with their meaning, each line
// behind prefix (or nothing); inf null: the connection's own flags.
void nsnatraceinfo(const char *name, uint32_t function, const char *prefix, nscxd *cxd,
                   const nsinf *inf);

// Per-packet protection for the data engine: protects an outgoing DATA
// packet's data (bytes 10 to nsbfsdln) in place, lengthening nsbfsdln;
// checks and removes it from an incoming one (nsbfsgtn to nsbfsgtc),
// shortening nsbfsgtc: 0 or the security services' error. Both leave the
// packet alone unless the connection is established, its native services
// are on, and a service is in use.
void nsnaprotect(nsctx *ctx, nsbfs *bfs);
int32_t nsnaunprotect(nsctx *ctx, nsbfs *bfs);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_NATIVE_NATIVE_SERVICES_H
