// The role and name interface: the authentication service's face towards
// the session layer's security entry points. Each operation takes the
// connection's security context, checks that authentication runs on it
// (else 12630, "not supported"), calls the matching request and normalises
// the answer: an internal error (2501 to 3500) leaves as 12699 unless an
// operation says otherwise.
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_ROLE_NAME_INTERFACE_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_ROLE_NAME_INTERFACE_H

#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/security/authentication/authentication_service.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Names: 0, 12661 (the transport authenticated the connection: ask it),
// 12675, 12630, or another error number.
int32_t nazsgunm(nactx *ctx, nlstrret *buf);
int32_t nazsgsnm(nactx *ctx, lxstp *name);
int32_t nazsgpnm(nactx *ctx, lxstp *name);
int32_t nazsgcnm(nactx *ctx, lxstp *first, lxstp *second);

// Roles.
int32_t nazsfcr(nactx *ctx, const lxstp *client, const lxstp *database, naurolerec *rec);
int32_t nazsfsr(nactx *ctx, void *unused, const lxstp *database, naurolerec *rec);
int32_t nazsfpr(nactx *ctx, void *unused, const lxstp *database, naurolerec *rec);
int32_t nazsrfc(nactx *ctx, naurfrec *rec);
int32_t nazsrcf(nactx *ctx);

// Logon, role password, privileges, service name.
int32_t nazslon(nactx *ctx, const lxstp *first, const lxstp *second, const lxstp *third,
                int32_t *flag, int32_t arg);
int32_t nazsrpc(nactx *ctx, const lxstp *database, const lxstp *role, const lxstp *password);
int32_t nazsprv(nactx *ctx, const lxstp *first, int32_t kind, int32_t *out);
int32_t nazsunprv(nactx *ctx, const lxstp *user, const lxstp *first, int32_t kind,
                  int32_t *out);
int32_t nazsgat(nactx *ctx, const lxstp **out);

// Releases.
int32_t nazsfreename(nactx *ctx, lxstp *name);
int32_t nazscrlf_client_roles_free(nactx *ctx, naurolerec *rec);
int32_t nazsorlf_other_roles_free(nactx *ctx, naurolerec *rec);

// Shared memory.
int32_t nazsgsms_get_shared_memory_size(nactx *ctx, uint32_t *size);
int32_t nazsfsm_fill_shared_memory(nactx *ctx, void *buf, uint32_t len);
int32_t nazslsm_location_shared_memory(nactx *ctx, nlstdgd *gd, void *location);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_ROLE_NAME_INTERFACE_H
