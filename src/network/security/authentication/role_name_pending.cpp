// The role, logon, privilege, release and shared-memory questions of the
// role and name interface wait for the security toolkit's layer; until
// then each answers "not supported" (12630) after the same trace a
// connection without authentication gets, so callers fall back as they do
// for such a connection and nothing is changed.
#include "network/security/authentication/role_name_interface.h"
#include "network/security/authentication/role_name_internal.h"
#include "network/security/common/security_trace.h"
#include "network/security/services/services.h"

namespace {

int32_t nazs_pending(nactx *ctx, const char *op) {
  natrline(ctx != nullptr ? ctx->gd_nactx : nullptr, NA_TRC_AUTH, NAZS_FN, __LINE__,
           NA_TRL_DETAIL, NAZS_MSG_UNSUPPORTED, "%s: not supported\n", op);
  return NAE_NOT_SUPPORTED;
}

}  // namespace

extern "C" {

int32_t nazsfcr(nactx *ctx, const lxstp *, const lxstp *, naurolerec *) {
  return nazs_pending(ctx, "nazsfcr");
}
int32_t nazsfsr(nactx *ctx, void *, const lxstp *, naurolerec *) {
  return nazs_pending(ctx, "nazsfsr");
}
int32_t nazsfpr(nactx *ctx, void *, const lxstp *, naurolerec *) {
  return nazs_pending(ctx, "nazsfpr");
}
int32_t nazsrfc(nactx *ctx, naurfrec *) { return nazs_pending(ctx, "nazsrfc"); }
int32_t nazsrcf(nactx *ctx) { return nazs_pending(ctx, "nazsrcf"); }
int32_t nazslon(nactx *ctx, const lxstp *, const lxstp *, const lxstp *, int32_t *, int32_t) {
  return nazs_pending(ctx, "nazslon");
}
int32_t nazsrpc(nactx *ctx, const lxstp *, const lxstp *, const lxstp *) {
  return nazs_pending(ctx, "nazsrpc");
}
int32_t nazsprv(nactx *ctx, const lxstp *, int32_t, int32_t *) {
  return nazs_pending(ctx, "nazsprv");
}
int32_t nazsunprv(nactx *ctx, const lxstp *, const lxstp *, int32_t, int32_t *) {
  return nazs_pending(ctx, "nazsunprv");
}
int32_t nazsgat(nactx *ctx, const lxstp **) { return nazs_pending(ctx, "nazsgat"); }
int32_t nazsfreename(nactx *ctx, lxstp *) { return nazs_pending(ctx, "nazsfreename"); }
int32_t nazscrlf_client_roles_free(nactx *ctx, naurolerec *) {
  return nazs_pending(ctx, "nazscrlf_client_roles_free");
}
int32_t nazsorlf_other_roles_free(nactx *ctx, naurolerec *) {
  return nazs_pending(ctx, "nazsorlf_other_roles_free");
}
int32_t nazsgsms_get_shared_memory_size(nactx *ctx, uint32_t *) {
  return nazs_pending(ctx, "nazsgsms_get_shared_memory_size");
}
int32_t nazsfsm_fill_shared_memory(nactx *ctx, void *, uint32_t) {
  return nazs_pending(ctx, "nazsfsm_fill_shared_memory");
}
int32_t nazslsm_location_shared_memory(nactx *ctx, nlstdgd *, void *) {
  return nazs_pending(ctx, "nazslsm_location_shared_memory");
}

}  // extern "C"
