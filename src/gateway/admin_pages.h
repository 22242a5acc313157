// The administration pages through which the gateway edits its own
// configuration files, and the administrator test.
#ifndef MORVEX_GATEWAY_ADMIN_PAGES_H
#define MORVEX_GATEWAY_ADMIN_PAGES_H

#include <stdint.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Serves one administration request whose procedure text is a file path in
// the administration directory: 1 when served, 0 when the file is not an
// administration page (the caller answers with the 404 page).
int wwwahar_HandleAdminRequest(wwwctx *ctx, const char *path, int32_t mode);
// 1 when user may administer: administrators unset or "all" (any case), or
// one of its comma-separated entries equals user (any case).
int wwwaidu_IsAdminUser(wwwctx *ctx, const char *user);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_ADMIN_PAGES_H
