// The authentication service's row operations. Until the service itself is
// built, a connection has no authentication context: init reports the
// service neither wanted nor required, info and adapter info report
// nothing, connect complete and disconnect have nothing to release, and
// the connect and user operations, which would need the service, fail
// with 12630 (operation not supported).
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_H

#include <stdint.h>

#include "network/security/common/service_table.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t nau_gin(nagbl *gbl);
int32_t nau_gtm(nagbl *gbl);
int32_t nau_ini(nactx *ctx, uint32_t *active, uint32_t *required);
int32_t nau_info(nactx *ctx, naversion *ver);
int32_t nau_adi(nactx *ctx, const char **name, uint32_t *namelen, naversion *ver);
int32_t nau_ccn(nactx *ctx, uint32_t *done);
int32_t nau_scn(nactx *ctx, uint32_t *done);
int32_t nau_cco(nactx *ctx);
int32_t nau_scx(nactx *ctx, naallocf alloc, nafreef release, void *data, nactx *saved,
                uint32_t *out_saved);
int32_t nau_fcx(nactx *ctx, nafreef release, void *data, nactx *saved);
int32_t nau_sui(nactx *ctx);
int32_t nau_sut(nactx *ctx);
int32_t nau_dis(nactx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_H
