// The security services framework: it owns the security context of a
// connection, drives the four services of the service table through their
// operation slots in table order, runs the negotiation exchange over the
// packet codec, routes control requests, keeps the session key, and holds
// the process-wide security global the services share.
//
// A service is a row of nasvcs (common/service_table.h): its operations
// take the connection's nactx (common/security_records.h) and report 0 or
// an error number. The negotiation codec (negotiation/negotiation.h) is
// reached through ctx->nacom_nactx.
#ifndef MORVEX_NETWORK_SECURITY_SERVICES_H
#define MORVEX_NETWORK_SECURITY_SERVICES_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "network/security/common/security_records.h"
#include "network/security/common/service_table.h"
#include "network/security/negotiation/negotiation.h"

#ifdef __cplusplus
extern "C" {
#endif

// Connection modes of naconinfo and nactx.
enum : uint32_t {
  NA_MODE_SYNC = 0x8765u,
  NA_MODE_ASYNC = 0xDBEFu,
};

// Roles of nainit.
enum { NA_ROLE_CLIENT = 0, NA_ROLE_SERVER = 1 };

// Levels of a service-list entry.
enum {
  NA_LEVEL_AVAILABLE = 1,
  NA_LEVEL_WANTED = 2,
  NA_LEVEL_REQUIRED = 3,
};

// Control requests (nactl_internal): 1 to 5 are valid; 4 replaces the
// negotiation's transport handle; 3 and 5 are understood by encryption and
// checksumming. Service id NA_SVC_ALL sends a request to every active
// service.
enum { NA_CTL_FIRST = 1, NA_CTL_HANDLE = 4, NA_CTL_LAST = 5 };
#define NA_SVC_ALL 0xFFFFu

// Error numbers of the framework.
enum {
  NAE_BANNER_REFUSED = 2528,    // the banner register callback returned 0
  NAE_IN_PROGRESS = 2536,       // asynchronous mode: call naconnect again
  NAE_NOT_SUPPORTED = 12630,    // the service has no such operation (no control operation)
  NAE_SERVER_INTERNAL = 12643,  // the server reported an internal error
  NAE_CLIENT_INTERNAL = 12676,  // the client reported an internal error
  NAE_NO_SUCH_SERVICE = 12677,  // no active service has the id
  NAE_DISABLED_CONNECT = 12679, // disabled for the connection, a service required
  NAE_DISABLED_INIT = 12680,    // the same, found by nainit
  NAE_BAD_REQUEST = 12686,      // control request outside 1-5
  NAE_BAD_MODE = 12695,         // unknown connection mode
};

// Error numbers of the authentication service and its requests.
enum {
  NAE_NO_MORE_ROLES = 2501,       // role fetch: end of the list
  NAE_UNKNOWN_SA_VALUE = 2503,    // unknown "wirlex.server_authentication" value
  NAE_NO_CONTEXT = 2505,          // conversion without an authentication context
  NAE_AUTH_STATE = 2509,          // bad role or connect state
  NAE_BAD_CLIENT_STATUS = 2512,   // unknown status in the client's first block
  NAE_PRIVILEGE_FAILED = 2524,    // the adapter's privilege check failed
  NAE_PROXY_OTHER_ADAPTER = 2527, // proxy: the server chose another adapter
  NAE_SET_USER_INFO = 2529,
  NAE_SET_USER_TYPE = 2530,
  NAE_NO_USER_SOURCE = 2531,      // server adapter without user name and logon
  NAE_CREDENTIALS_REFUSED = 12631,
  NAE_ROLE_FETCH = 12632,
  NAE_NONE_CONFIGURED = 12633,    // required, but no configured service is available
  NAE_NO_CREDENTIALS = 12638,
  NAE_NO_COMMON_ADAPTER = 12639,  // required, but no adapter in common
  NAE_ENTRY_FAILED = 12640,
  NAE_ADAPTER_MISSING = 12641,    // no entry function, or the adapter's init failed
  NAE_REQUIRED_INACTIVE = 12647,
  NAE_BUFFER_SMALL = 12652,
  NAE_CONTROL_FAILED = 12653,
  NAE_CONVERSION_FAILED = 12654,
  NAE_ROLE_CHECK_FAILED = 12655,
  NAE_PROTOCOL_AUTHENTICATED = 12661,
  NAE_PROXY_FAILED = 12662,
  NAE_PROXY_NAME_DEDICATED = 12666,
  NAE_PROXY_NAME_SHARED = 12667,
  NAE_PROXY_FLAG_DEDICATED = 12668,
  NAE_PROXY_FLAG_SHARED = 12669,
  NAE_ROLE_NOT_GRANTED = 12670,
  NAE_SAVE_FAILED = 12671,
  NAE_LOGON_FAILED = 12672,
  NAE_NO_USER_NAME = 12675,
  NAE_ADAPTER_UNKNOWN = 12677,    // the adapter is not in the table
  NAE_REQUIRED_DISABLED = 12678,
  NAE_SA_MISMATCH = 12689,        // server authentication required on one side, off on the other
  NAE_SA_DISABLED = 12690,        // the test adapter found server authentication disabled
};

// The encryption and checksum contexts (ctx->encr_nactx, ctx->cksum_nactx)
// begin with these fields; the framework reads active to set the
// connection's in-use flag after a successful connect.
typedef struct naeactive {
  uint32_t eye_naeactive;      // 0xFEDABEDA
  uint32_t release_naeactive;  // NA_RELEASE
  uint8_t active_naeactive;    // 1 when an algorithm is in use
} naeactive;

// Zeroes an information record; 0.
int32_t nainfoini(naconinfo *info);

// Creates the security context of a connection: role 0 client, 1 server;
// proxy mode 0 standard, 1 or 2 outbound proxy; the transport handle and
// callbacks go to the negotiation codec. On failure *out is null. The
// context takes the information record's user-information buffers over
// (nadisc frees them): they must come from malloc.
int32_t nainit(uint32_t role, uint32_t proxy, void *handle, nacomsndf send, nacomrcvf receive,
               naconinfo *info, nactx **out);

// Runs (or, asynchronously, continues) the negotiation. 2536 in
// asynchronous mode leaves the context for the next call; any other
// failure, and a disabled connection that requires nothing, release it and
// null *ctx.
int32_t naconnect(nactx **ctx, naconinfo *info);

// Disconnects every service and frees the context; *ctx becomes null.
int32_t nadisc(nactx **ctx);

// Routes a control request to one active service, or to all of them with
// NA_SVC_ALL.
int32_t nactl_internal(nactx *ctx, uint32_t svc, int32_t request, va_list args);
// The same with the arguments given; traces a failure other than 12630.
int32_t nacontrol(nactx *ctx, uint32_t svc, int32_t request, ...);

// Copies the context's information record out, with required, wanted, in
// use and the connection mode in force; 0.
int32_t nagetctxinfo(nactx *ctx, naconinfo *out);

// Stores the session key (at most 8 bytes; each 4-byte word reversed).
int32_t nassky(nactx *ctx, const uint8_t *key, uint32_t len);

// A copy of the context in the caller's memory for the services that can
// be saved; *out stays null when no service saved anything.
int32_t nasvctx(nactx *ctx, naallocf alloc, nafreef release, void *data, nactx **out);
// Frees a saved copy; *saved becomes null.
int32_t nafrctx(nactx *ctx, nafreef release, void *data, nactx **saved);

// Banners: the most naba_register can register (twice the active rows).
int32_t nabagmn(nactx *ctx, uint32_t *count);
// Register callback: (data, text, length) -> a non-zero handle, 0 on failure.
typedef uint32_t (*nabaregf)(void *data, const char *text, size_t len);
// Registers one banner per active service but the first, and one per
// adapter a service names; handles must hold nabagmn's count.
int32_t naba_register(nactx *ctx, nabaregf reg, void *data, uint32_t *handles,
                      uint32_t *count);

// Creates or joins the process-wide security global in the global
// context's na_nlstdgd (and gives it to ctx when there is one).
int32_t nagblini(nlstdgd *gd, nactx *ctx);
// Drops a use of it; the last one terminates the services' global parts.
int32_t nagbltrm(nlstdgd *gd, nactx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_SERVICES_H
