// Servers, sessions and service contexts of the handle call interface:
// attaching a server handle's connection and detaching it, ending a
// session, the one-call logon and logoff, the readiness check of a service
// context, the session's language settings from the server's key/value
// pairs, the server's version text and the break.
//
// The calls return 0 for success, -1 with the error recorded in the error
// handle, -2 for an invalid handle, and -3123 when a call in non-blocking
// mode has not finished (call again with the same arguments).
#ifndef MORVEX_CALLIF_SERVER_SERVER_H
#define MORVEX_CALLIF_SERVER_SERVER_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// The result of a non-blocking call that has not finished.
#define KPU_STILL_EXECUTING (-3123)

// Errors of these calls.
enum {
  KPU_E_SESSNOTBEGUN = 1012,   // the session is not begun
  KPU_E_NOHOSTEXT = 1041,      // the connection has no host extension
  KPU_E_ATTACHED = 24309,      // the server is attached already
  KPU_E_NULLSTRING = 24310,    // a null connect string with a length
  KPU_E_SVCNOTREADY = 24324,   // the service context lacks its server or session
};

// Bits of the server's Flags_kpdGH beyond KPU_SRV_ATTACHED and
// KPU_SRV_NONBLOCK.
#define KPU_SRV_RESUME 0x08u       // an attach would block and is to be resumed

// Bits of the service context's Flags_kpdGH beyond the shared ones.
#define KPU_SVC_ENDBLOCKED 0x100u  // a session end would block


// Attaches the server's connection to the connect string (mode 0 or 4);
// callback and its context replace the network interface's connect.
int32_t kpuatch(kpdSrv *srvhp, kpdErr *errhp, const char *dblink, int32_t dblinkl, uint32_t mode,
                hstcfpf callback, void *callbackctx);
// Detaches it (mode 0); with skip non-zero the connection is not told.
int32_t kpudtch(kpdSrv *srvhp, kpdErr *errhp, uint32_t mode, int32_t skip);
// Detaches the server's connection (when attached) without recording
// anything: for a caller that gives back a connection it made, whose own
// error is the one to report.
void kpusrvclose(kpdSrv *srvhp);
// 1 when the server's connection is lost: the handle is attached, but the
// connection ended under it (a call found its peer gone); else 0.
int32_t kpusrvlost(const kpdSrv *srvhp);
// One-call logon: a new service context (into *svchpp), session and
// server, attached and begun with the user name and password. A logon
// that fails gives back all it made: the connection, the three handles,
// and *svchpp is null.
int32_t kpulon(kpdEnv *envhp, kpdErr *errhp, kpdSvc **svchpp, const char *user, uint32_t userl,
               const char *password, uint32_t passwordl, const char *dblink, uint32_t dblinkl);
// One-call logoff: ends the session, detaches and frees the three handles.
// A connection that is lost cannot end its session on the server: the
// session ends on this side, and the handles are freed all the same.
int32_t kpuloff(kpdSvc *svchp, kpdErr *errhp, uint32_t mode, uint32_t flag);
// Ends the session on the service context's connection; flag non-zero
// marks an end made for failover.
int32_t kputac(kpdSvc *svchp, kpdErr *errhp, kpdUsr *usrhp, uint32_t mode, uint32_t flag);
// 0 when the service context is ready for a call, else -1 with the error.
int32_t kpuValidateSvc(kpdSvc *svchp, kpdErr *errhp);
// The readiness check without recording: 0 or the error number.
int32_t kpusvcready(const kpdSvc *svchp);
// Applies count key/value pairs (the two-task record kpdkv: key, text
// value or else binary value) to the session's language settings; 0 or the
// first error.
int32_t kpuskv(kpdSvc *svchp, void *unused, const kpdkv *pairs, uint32_t count);
// The server's version text into buffer (room size), through a server
// (type 8) or a service context (type 3).
int32_t kpuvers(void *hndlp, kpdErr *errhp, char *buffer, uint32_t size, uint32_t type);
// Sends a break on the connection of a service context or a server.
int32_t kpubreak(void *hndlp, kpdErr *errhp);
// 1 when the two sessions are the same handle, else 0.
int32_t kpueq_auth(const kpdUsr *a, const kpdUsr *b);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_SERVER_SERVER_H
