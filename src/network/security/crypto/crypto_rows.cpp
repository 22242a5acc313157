// The operations of the encryption and the crypto-checksumming rows of the
// service table: each is the shared service step for its kind.
#include <stdarg.h>

#include "network/security/crypto/crypto_internal.h"
#include "network/security/crypto/crypto_rows.h"

namespace {

// Control request 5 hands the service context out through the first
// argument; request 3 takes none.
int32_t control(const naekind *k, nactx *ctx, int32_t request, va_list args) {
  void **out = nullptr;
  if (request == NAE_CTL_CONTEXT) out = va_arg(args, void **);
  return naes_control(k, ctx, request, out);
}

}  // namespace

extern "C" {

int32_t naeeinit(nactx *ctx, uint32_t *wanted, uint32_t *required) {
  return naes_init(&naekenc, ctx, wanted, required);
}
int32_t naecinit(nactx *ctx, uint32_t *wanted, uint32_t *required) {
  return naes_init(&naekck, ctx, wanted, required);
}

int32_t naeeinf(nactx *, naversion *out) { return naes_info(out); }
int32_t naecinf(nactx *, naversion *out) { return naes_info(out); }

int32_t naeeain(nactx *ctx, const char **name, uint32_t *len, naversion *out) {
  return naes_adapter(&naekenc, ctx, name, len, out);
}
int32_t naecain(nactx *ctx, const char **name, uint32_t *len, naversion *out) {
  return naes_adapter(&naekck, ctx, name, len, out);
}

int32_t naeecn(nactx *ctx, uint32_t *done) { return naes_client(&naekenc, ctx, done); }
int32_t naeccn(nactx *ctx, uint32_t *done) { return naes_client(&naekck, ctx, done); }
int32_t naeesn(nactx *ctx, uint32_t *done) { return naes_server(&naekenc, ctx, done); }
int32_t naecsn(nactx *ctx, uint32_t *done) { return naes_server(&naekck, ctx, done); }

int32_t naeecom(nactx *ctx) { return naes_complete(&naekenc, ctx); }
int32_t naeccom(nactx *ctx) { return naes_complete(&naekck, ctx); }

int32_t naeectl(nactx *ctx, int32_t request, va_list args) {
  return control(&naekenc, ctx, request, args);
}
int32_t naecctl(nactx *ctx, int32_t request, va_list args) {
  return control(&naekck, ctx, request, args);
}

int32_t naeetrm(nactx *ctx) { return naes_disconnect(&naekenc, ctx); }
int32_t naectrm(nactx *ctx) { return naes_disconnect(&naekck, ctx); }

}  // extern "C"
