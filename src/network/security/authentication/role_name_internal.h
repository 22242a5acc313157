// What the role and name interface's files share: the trace ids, the
// opening check and the normalisation of a request's answer.
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_ROLE_NAME_INTERNAL_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_ROLE_NAME_INTERNAL_H

#include <stdint.h>

#include "network/security/authentication/authentication_service.h"

// Function id and message numbers of the interface's trace lines (texts in
// the trace facility's message file).
enum {
  NAZS_FN = 3317,
  NAZS_MSG_UNSUPPORTED = 3318,
  NAZS_MSG_PROTAUTH = 3319,
  NAZS_MSG_FAILED = 3320,
};

// The authentication context of ctx, or null after tracing that op is not
// supported on the connection.
nauctx *nazs_open(nactx *ctx, const char *op);
// A request's answer as the interface reports it: 12661 with a trace of
// its own, 0 and 12675 as they are, an internal error as 12699, and every
// error traced.
int32_t nazs_result(nactx *ctx, const char *op, int32_t err);

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_ROLE_NAME_INTERNAL_H
