// What the session layer asks of a connection's security after the
// negotiation: control requests routed to the services, the outcome of the
// negotiation, and the session key.
#include <stdlib.h>
#include <string.h>

#include "network/security/common/security_errors.h"
#include "network/security/common/security_texts.h"
#include "network/security/services/services_internal.h"

namespace {

int32_t na_ctl1(nactx *ctx, const nasvc *row, int32_t request, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int32_t err = row->ctl_nasvc(ctx, request, copy);
  va_end(copy);
  return err;
}

}  // namespace

extern "C" {

int32_t nactl_internal(nactx *ctx, uint32_t svc, int32_t request, va_list args) {
  if (request < NA_CTL_FIRST || request > NA_CTL_LAST) return NAE_BAD_REQUEST;
  va_list rest;
  va_copy(rest, args);
  if (request == NA_CTL_HANDLE) {
    void *handle = va_arg(rest, void *);
    if (ctx->nacom_nactx != nullptr) ctx->nacom_nactx->handle_nacomctx = handle;
  }
  int32_t err = 0;
  if (svc == NA_SVC_ALL) {
    bool missing = false;
    for (uint32_t i = 0; i < ctx->active_count_nactx && err == 0; ++i) {
      const nasvc *row = ctx->active_nactx[i];
      if (row->ctl_nasvc == nullptr)
        missing = true;
      else
        err = na_ctl1(ctx, row, request, rest);
    }
    if (err == 0 && missing) err = NAE_NOT_SUPPORTED;
  } else {
    const nasvc *row = nullptr;
    for (uint32_t i = 0; i < ctx->active_count_nactx && row == nullptr; ++i)
      if (ctx->active_nactx[i]->id_nasvc == svc) row = ctx->active_nactx[i];
    if (row == nullptr)
      err = NAE_NO_SUCH_SERVICE;
    else if (row->ctl_nasvc == nullptr)
      err = NAE_NOT_SUPPORTED;
    else
      err = na_ctl1(ctx, row, request, rest);
  }
  va_end(rest);
  return err;
}

int32_t nacontrol(nactx *ctx, uint32_t svc, int32_t request, ...) {
  va_list args;
  va_start(args, request);
  int32_t err = nactl_internal(ctx, svc, request, args);
  va_end(args);
  // A service without control operation is an answer, not a failure.
  if (err != 0 && err != NAE_NOT_SUPPORTED)
    natrc(ctx->gd_nactx, NA_FN_CONTROL, __LINE__, NA_TRL_FAIL, NAMS_BASE + 22, nams022,
          static_cast<int>(err));
  return err;
}

int32_t nagetctxinfo(nactx *ctx, naconinfo *out) {
  *out = ctx->info_nactx;
  out->required_naconinfo = ctx->required_nactx;
  out->wanted_naconinfo = ctx->wanted_nactx;
  out->inuse_naconinfo = ctx->inuse_nactx;
  out->mode_naconinfo = ctx->mode_nactx;
  return 0;
}

int32_t nassky(nactx *ctx, const uint8_t *key, uint32_t len) {
  // Only what the caller gave is read: a shorter key leaves zeros in the
  // words it does not fill.
  if (len > 8 || (key == nullptr && len > 0)) return NAE_INTERNAL;
  uint8_t given[8] = {};
  if (len > 0) memcpy(given, key, len);
  const uint8_t swapped[8] = {given[3], given[2], given[1], given[0],
                              given[7], given[6], given[5], given[4]};
  uint8_t *dst = ctx->inline_key_nactx;
  if (len > sizeof ctx->inline_key_nactx) {
    void *heap = nullptr;
    if (int32_t e = nam_mal(ctx, len, &heap)) return e;
    dst = static_cast<uint8_t *>(heap);
  }
  if (ctx->key_nactx != nullptr && ctx->key_nactx != ctx->inline_key_nactx) free(ctx->key_nactx);
  memcpy(dst, swapped, len);
  ctx->key_nactx = dst;
  ctx->key_len_nactx = len;
  return 0;
}

}  // extern "C"
