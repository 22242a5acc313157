// The role and name interface's opening check and its name questions. The
// names come from the authentication requests; a connection whose
// transport authenticated the peer answers 12661, which sends the caller
// to the transport instead.
#include "network/security/authentication/role_name_interface.h"

#include "network/security/authentication/requests.h"
#include "network/security/authentication/role_name_internal.h"
#include "network/security/common/security_texts.h"
#include "network/security/common/security_trace.h"
#include "network/security/services/services.h"

nauctx *nazs_open(nactx *ctx, const char *op) {
  nauctx *au = nau_ctx(ctx);
  if (au == nullptr)
    natrline(ctx != nullptr ? ctx->gd_nactx : nullptr, NA_TRC_AUTH, NAZS_FN, __LINE__,
             NA_TRL_DETAIL, NAZS_MSG_UNSUPPORTED, "%s: not supported\n", op);
  return au;
}

int32_t nazs_result(nactx *ctx, const char *op, int32_t err) {
  nlstdgd *gd = ctx != nullptr ? ctx->gd_nactx : nullptr;
  if (err == NAE_PROTOCOL_AUTHENTICATED) {
    natrline(gd, NA_TRC_AUTH, NAZS_FN, __LINE__, NA_TRL_DETAIL, NAZS_MSG_PROTAUTH,
             "%s: name not available under protocol authentication\n", op);
    return err;
  }
  if (err == 0 || err == NAE_NO_USER_NAME) return err;
  if (err >= NAE_INTERNAL_FIRST && err <= NAE_INTERNAL_LAST) err = NAE_INTERNAL;
  natrline(gd, NA_TRC_AUTH, NAZS_FN, __LINE__, NA_TRL_FAIL, NAMS_BASE + 22, nams022,
           static_cast<int>(err));
  return err;
}

extern "C" {

int32_t nazsgunm(nactx *ctx, nlstrret *buf) {
  nauctx *au = nazs_open(ctx, "nazsgunm");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  return nazs_result(ctx, "nazsgunm", nau_gnm(au, buf));
}

int32_t nazsgsnm(nactx *ctx, lxstp *name) {
  nauctx *au = nazs_open(ctx, "nazsgsnm");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  return nazs_result(ctx, "nazsgsnm", nau_genm(au, NAU_CTL_SERVER_NAME, nullptr, name));
}

int32_t nazsgpnm(nactx *ctx, lxstp *name) {
  nauctx *au = nazs_open(ctx, "nazsgpnm");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  return nazs_result(ctx, "nazsgpnm", nau_genm(au, NAU_CTL_PEER_NAME, nullptr, name));
}

// The request gives the client's second name first; callers of the
// interface get the client name first.
int32_t nazsgcnm(nactx *ctx, lxstp *first, lxstp *second) {
  nauctx *au = nazs_open(ctx, "nazsgcnm");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  return nazs_result(ctx, "nazsgcnm", nau_genm(au, NAU_CTL_CLIENT_NAMES, second, first));
}

}  // extern "C"
