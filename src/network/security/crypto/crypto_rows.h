// The operations of the encryption row (service id 2) and of the
// crypto-checksumming row (service id 3) of the service table.
#ifndef MORVEX_NETWORK_SECURITY_CRYPTO_ROWS_H
#define MORVEX_NETWORK_SECURITY_CRYPTO_ROWS_H

#include <stdarg.h>
#include <stdint.h>

#include "network/security/crypto/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

// init: level and list from the role's parameters; wanted when the driver
// table has an algorithm, required at level REQUIRED (12657 without one).
int32_t naeeinit(nactx *ctx, uint32_t *wanted, uint32_t *required);
int32_t naecinit(nactx *ctx, uint32_t *wanted, uint32_t *required);
// info: release 0x08005000, status 0.
int32_t naeeinf(nactx *ctx, naversion *out);
int32_t naecinf(nactx *ctx, naversion *out);
// adapter info: the chosen algorithm's name and its driver's version, or a
// name of length 0 when the service is not active.
int32_t naeeain(nactx *ctx, const char **name, uint32_t *len, naversion *out);
int32_t naecain(nactx *ctx, const char **name, uint32_t *len, naversion *out);
// client connect: round 0 offers the list, the next call takes the choice.
int32_t naeecn(nactx *ctx, uint32_t *done);
int32_t naeccn(nactx *ctx, uint32_t *done);
// server connect: chooses and answers; failures go into the packet, 0.
int32_t naeesn(nactx *ctx, uint32_t *done);
int32_t naecsn(nactx *ctx, uint32_t *done);
// connect complete: self-test and key of the chosen algorithm.
int32_t naeecom(nactx *ctx);
int32_t naeccom(nactx *ctx);
// control: request 3 re-keys with the next packet, request 5 hands out the
// service context (void ** argument); others 12630.
int32_t naeectl(nactx *ctx, int32_t request, va_list args);
int32_t naecctl(nactx *ctx, int32_t request, va_list args);
// disconnect: always 0.
int32_t naeetrm(nactx *ctx);
int32_t naectrm(nactx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_CRYPTO_ROWS_H
