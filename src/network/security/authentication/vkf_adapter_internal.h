// What the security-server adapter's files share: its trace lines, the
// way to its context, the lazily made user-info records and the
// operations the vector names from the control file.
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_VKF_ADAPTER_INTERNAL_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_VKF_ADAPTER_INTERNAL_H

#include <stdint.h>

#include "network/security/authentication/vkf_adapter.h"
#include "network/security/common/security_trace.h"

// Function id of the adapter's trace lines and the message of a failed
// step ("%s: %s\n": the step, then the toolkit call or the missing part).
enum : uint32_t {
  NAUZA_FN = 3321,
  NAUZA_MSG_FAILED = 3320,
};

// The text of a failed guarded verification.
inline constexpr char nauza_not_authenticated[] = "VKF repository is not authenticated";

inline nauzactx *nauza_actx(const nauctx *ctx) {
  return ctx != nullptr ? static_cast<nauzactx *>(ctx->adctx_nauctx) : nullptr;
}

// A failure line: the step and what failed in it.
inline void nauza_trace(const nauctx *ctx, const char *step, const char *what) {
  natrline(ctx != nullptr ? ctx->gd_nauctx : nullptr, NA_TRC_AUTH, NAUZA_FN, 0, NA_TRL_FAIL,
           static_cast<int32_t>(NAUZA_MSG_FAILED), "%s: %s\n", step, what);
}

// The user-info record of a certificate, made on first use into *ui:
// 0, or the toolkit's status.
nzerror nauza_userinfo(nzctx *tk, nzcertctx *cert, nzuserinfo **ui);

// The control operation (slot 6), user name (10), privilege check (14).
int32_t nauzacontrol(nauctx *ctx, int32_t request, void *arg);
int32_t nauzagun(nauctx *ctx, nlstrret *buf);
int32_t nauzacpv(nauctx *ctx, const lxstp *first, const lxstp *client, int32_t value,
                 int32_t *out);

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_VKF_ADAPTER_INTERNAL_H
