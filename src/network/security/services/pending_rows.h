// Operations of the encryption and checksum rows until those services are
// wired into the table: a connection never uses them, and what would need
// them fails with 12630 (operation not supported).
#ifndef MORVEX_NETWORK_SECURITY_PENDING_ROWS_H
#define MORVEX_NETWORK_SECURITY_PENDING_ROWS_H

#include <stdarg.h>
#include <stdint.h>

#include "network/security/common/service_table.h"

// Neither wanted nor required; 0.
int32_t na_pending_init(nactx *ctx, uint32_t *wanted, uint32_t *required);
// No release; 0.
int32_t na_pending_info(nactx *ctx, naversion *ver);
// 12630.
int32_t na_pending_connect(nactx *ctx, uint32_t *done);
int32_t na_pending_control(nactx *ctx, int32_t request, va_list args);
// Nothing to release; 0.
int32_t na_pending_disconnect(nactx *ctx);

#endif  // MORVEX_NETWORK_SECURITY_PENDING_ROWS_H
