// Requests on a negotiated connection: what the layers above may ask about
// the authenticated party (user name, names of client, server and peer,
// roles, logon as a role, privilege checks, adapter control). Each request
// forwards to the adapter's operation vector and turns its answer into an
// error number: an empty slot gives 12630, 0 the request's own failure
// number, 1 gives 0, anything else passes unchanged. What a request
// learns is cached in the authentication context.
//
// The framework reaches the save, free, set-user-info and set-user-type
// requests through the service table (authentication.h declares them).
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_REQUESTS_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_REQUESTS_H

#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/security/authentication/authentication_service.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Room for one fetched role name while a client role list is gathered.
#define NAU_FETCH_NAME_SIZE 1024u

// The service name in use into *out; 12630 when none was negotiated.
int32_t nau_gat(nauctx *ctx, const lxstp **out);
// Adapter control with one argument.
int32_t nau_ctl(nauctx *ctx, int32_t request, void *arg);
// Adapter conversion; 2505 without a context.
int32_t nau_cnv(nauctx *ctx, int32_t arg);
// The authenticated user name into buf (cached after the first answer).
int32_t nau_gnm(nauctx *ctx, nlstrret *buf);
// Names of kind 7 (client: first its second name, second the client
// name), 8 (peer) or 9 (server), as new name strings the caller frees.
int32_t nau_genm(nauctx *ctx, int32_t kind, lxstp *first, lxstp *second);
// A role list by control request 10, 11 or 12; client roles fall back to
// role fetch when the adapter's control does not know the request.
int32_t nau_frl(nauctx *ctx, int32_t request, naurolerec *rec);
// Next role of a role fetch: 0, 2501 at the end, 12652 when the name did
// not fit the record's buffer.
int32_t nau_rfc(nauctx *ctx, naurfrec *rec);
// Ends a role fetch.
int32_t nau_rcf(nauctx *ctx);
// Logon through the adapter, or as a role of the cached user.
int32_t nau_lon(nauctx *ctx, const lxstp *first, const lxstp *second, const lxstp *third,
                int32_t *out, int32_t arg);
// 0 when the cached user holds the role (password given or none), 12670
// when not.
int32_t nau_rpc(nauctx *ctx, const lxstp *database, const lxstp *role, const lxstp *password);
// Privilege check of the cached client name.
int32_t nau_cpv(nauctx *ctx, const lxstp *first, int32_t value, int32_t *out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_REQUESTS_H
