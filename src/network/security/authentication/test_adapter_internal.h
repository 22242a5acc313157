// What the test adapter's files share: the way to the security global, its
// authentication part and the adapter's own context, the role table's
// building and the built-in user.
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_TEST_ADAPTER_INTERNAL_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_TEST_ADAPTER_INTERNAL_H

#include "network/security/authentication/authentication_service.h"
#include "network/security/authentication/test_adapter.h"

inline nagbl *naut_gbl(const nauctx *ctx) { return ctx->gbl_nauctx; }
inline const naugbl *naut_agbl(const nauctx *ctx) { return ctx->augbl_nauctx; }
inline nautctx *naut_actx(const nauctx *ctx) { return static_cast<nautctx *>(ctx->adctx_nauctx); }

// Builds the role table of the adapter's context once: 1, or 0 when the
// test database name is absent or makes a role name too long.
int32_t nautopennls(nauctx *ctx, nautctx *actx);
// Releases the built role table.
void nautclosenls(nautctx *actx);
// Converts the built-in user's name and password into the context: 0 or a
// name-string error.
int32_t nautcvusers(nauctx *ctx, nautctx *actx);

// The role operations of the vectors.
int32_t nautrfc(nauctx *ctx, naurfrec *rec);
int32_t nautrcf(nauctx *ctx);
int32_t nautrpc(nauctx *ctx, const lxstp *database, const lxstp *user, const lxstp *role,
                const lxstp *password, int32_t *granted);
int32_t nautcpv(nauctx *ctx, const lxstp *first, const lxstp *client, int32_t value,
                int32_t *out);

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_TEST_ADAPTER_INTERNAL_H
