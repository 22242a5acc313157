// The test adapter's entry, its two operation vectors and the operations
// that are not about roles: fixed credential texts exchanged in the
// negotiation, the built-in user's logon and name, server authentication,
// and the saved copies of its context.
//
// The built-in user and its password are fixtures of this adapter: only a
// caller that hands one of the test adapter tables to the security layer
// reaches them.
#include <stdlib.h>
#include <string.h>

#include "network/security/authentication/test_adapter.h"
#include "network/security/authentication/test_adapter_internal.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_errors.h"
#include "network/security/common/security_params.h"
#include "network/security/negotiation/negotiation.h"
#include "network/security/services/services.h"

namespace {

// The built-in user (one row): name and password.
constexpr char naut_user[] = "WWBN_XEXK";
constexpr char naut_password[] = "KAPPA_ZONE_VIRTUAL";

constexpr char naut_username_param[] = "wirlex.authentication_wwbn_xexk_name";
constexpr char naut_server_sa_param[] = "wirlex.test_server_sa_enabled";
constexpr char naut_client_sa_param[] = "wirlex.test_client_sa_enabled";

// Texts of the exchanges.
constexpr char naut_credentials[] = "TEST CREDENTIALS";
constexpr char naut_client_response[] = "CLIENT RESPONSE 1";
constexpr char naut_server_response[] = "SERVER RESPONSE 1";
constexpr char naut_sa_start[] = "LET'S DO SA!";
constexpr char naut_sa_send[] = "SENDING SA CREDENTIALS";
constexpr char naut_sa_request[] = "REQUESTING SA CREDENTIALS";
constexpr char naut_sa_ok[] = "SA CREDENTIALS OK";

int32_t naut_send(nauctx *ctx, uint16_t type, const char *text) {
  int32_t err = nacomsd(ctx->nacom_nauctx, NA_SVC_AUTHENTICATION, 0, type, text, strlen(text));
  return err != 0 ? err : 1;
}

// Reads the next value of the authentication block, of the given type.
int32_t naut_read(nauctx *ctx, uint16_t type) {
  const uint8_t *data = nullptr;
  uint16_t len = 0;
  int32_t err = nacomrp(ctx->nacom_nauctx, NA_SVC_AUTHENTICATION, type, &data, &len);
  return err != 0 ? err : 1;
}

// Whether server authentication is enabled on this side (absent: TRUE):
// 1 yes, 0 no, or a lookup error.
int32_t naut_sa_enabled(nauctx *ctx) {
  const char *name = ctx->role_nauctx == NA_ROLE_SERVER ? naut_server_sa_param : naut_client_sa_param;
  int32_t on = 1;
  int32_t err = nam_gbp(naut_gbl(ctx), name, strlen(name), &on);
  if (err == NAE_PARAM_NOT_FOUND) return 1;
  if (err != 0) return err;
  return on != 0 ? 1 : 0;
}

int32_t nautinit(nauctx *) { return 1; }

int32_t nautadinfo(nauctx *, uint32_t *version, uint32_t *info) {
  *version = NA_RELEASE;
  *info = 0;
  return 1;
}

// Client credentials: send the credentials, then answer the server.
int32_t nautget(nauctx *ctx, int32_t *done) {
  int32_t rc = 1;
  switch (ctx->calls_nauctx) {
    case 0:
      rc = naut_send(ctx, NACOM_RAW, naut_credentials);
      *done = 0;
      break;
    case 1:
      rc = naut_read(ctx, NACOM_STRING);
      if (rc == 1) rc = naut_send(ctx, NACOM_STRING, naut_client_response);
      *done = 1;
      break;
    default:
      break;
  }
  return rc;
}

// Server validation: take the credentials and answer, then take the reply.
int32_t nautvalidate(nauctx *ctx, int32_t *done) {
  int32_t rc = 1;
  if (ctx->calls_nauctx == 0) {
    rc = naut_read(ctx, NACOM_RAW);
    if (rc == 1) rc = naut_send(ctx, NACOM_STRING, naut_server_response);
    *done = 0;
  } else {
    rc = naut_read(ctx, NACOM_STRING);
    *done = 1;
  }
  return rc;
}

// Only request 6 (is server authentication supported) is known.
int32_t nautctl(nauctx *ctx, int32_t request, void *) {
  const nautctx *actx = naut_actx(ctx);
  if (actx->variant_nautctx == 0) return NAE_INTERNAL;
  if (request != NAU_CTL_SERVER_AUTH) return NAE_NOT_SUPPORTED;
  if (actx->variant_nautctx == 2) return 1;
  int32_t on = naut_sa_enabled(ctx);
  return on == 0 ? NAE_NOT_SUPPORTED : on;
}

int32_t nautdisconnect(nauctx *ctx) {
  nautctx *actx = naut_actx(ctx);
  if (actx != nullptr) {
    nautclosenls(actx);
    free(actx);
    ctx->adctx_nauctx = nullptr;
  }
  return 1;
}

// Logon of the built-in user: the user name comes from the requests'
// cache, the first name is the password.
int32_t nautlogon(nauctx *ctx, const lxstp *user, const lxstp *password, const lxstp *,
                  const lxstp *, int32_t *flag, int32_t, nlstrret *userbuf) {
  if (user == nullptr || user->lxstpsiz == 0 || user->lxstpbeg.lxstpcon == nullptr) return 0;
  const nautctx *actx = naut_actx(ctx);
  if (nam_nscmp(naut_gbl(ctx), user, &actx->user_nautctx) == 1) {
    *flag = nam_vpw(ctx->nactx_nauctx, password, &actx->password_nautctx);
    if (*flag == 1 && userbuf != nullptr)
      nlstreturn(reinterpret_cast<const char *>(user->lxstpbeg.lxstpcon), user->lxstpsiz,
                 userbuf);
  }
  return 1;
}

// The user name is a setting, so tests can give any length.
int32_t nautgun(nauctx *ctx, nlstrret *buf) {
  const char *text = nullptr;
  size_t len = 0;
  int32_t err =
      nam_gnsp(naut_gbl(ctx), naut_username_param, strlen(naut_username_param), 1, &text, &len);
  if (err != 0) return err;
  nlstreturn(text, static_cast<uint32_t>(len), buf);
  return 1;
}

int32_t nautcrprxbl(nauctx *, int32_t *present) {
  *present = 1;
  return 1;
}

// A saved copy's context starts afresh: no role table, position 0.
int32_t nautscontext(nauctx *, naallocf alloc, void *data, void **saved) {
  auto *copy = static_cast<nautctx *>(alloc(data, sizeof(nautctx)));
  if (copy == nullptr) return 0;
  memset(copy, 0, sizeof *copy);
  copy->rows_nautctx = NAUT_ROLE_ROWS;
  *saved = copy;
  return 1;
}

int32_t nautfcontext(nauctx *, nafreef release, void *data, void *saved) {
  if (saved == nullptr) return 1;
  nautclosenls(static_cast<nautctx *>(saved));
  release(data, saved);
  return 1;
}

int32_t nautsui(nauctx *ctx) {
  nautctx *actx = naut_actx(ctx);
  return actx != nullptr && nautcvusers(ctx, actx) == 0 ? 1 : 0;
}

int32_t nautsut(nauctx *) { return 1; }

// Server side of server authentication.
int32_t nautsaget(nauctx *ctx, int32_t *done) {
  int32_t rc = 1;
  *done = 0;
  switch (ctx->calls_nauctx) {
    case 0:
      rc = naut_send(ctx, NACOM_STRING, naut_sa_start);
      break;
    case 1:
      rc = naut_read(ctx, NACOM_STRING);
      if (rc == 1 && naut_actx(ctx)->variant_nautctx == 2) {
        int32_t on = naut_sa_enabled(ctx);
        rc = on == 0 ? NAE_SA_DISABLED : on;
      }
      if (rc == 1) rc = naut_send(ctx, NACOM_STRING, naut_sa_send);
      break;
    default:
      rc = naut_read(ctx, NACOM_STRING);
      *done = 1;
      break;
  }
  return rc;
}

// Client side of server authentication.
int32_t nautsavalidate(nauctx *ctx, int32_t *done) {
  int32_t rc = naut_read(ctx, NACOM_STRING);
  *done = 0;
  if (ctx->calls_nauctx == 0) {
    if (rc == 1) rc = naut_send(ctx, NACOM_STRING, naut_sa_request);
    return rc;
  }
  if (rc == 1 && naut_actx(ctx)->variant_nautctx == 2) {
    int32_t on = naut_sa_enabled(ctx);
    rc = on == 0 ? NAE_SA_DISABLED : on;
  }
  if (rc == 1) rc = naut_send(ctx, NACOM_STRING, naut_sa_ok);
  *done = 1;
  return rc;
}

}  // namespace

int32_t nautcvusers(nauctx *ctx, nautctx *actx) {
  nagbl *gbl = naut_gbl(ctx);
  int32_t err = nam_ngcso(gbl, naut_user, static_cast<uint32_t>(strlen(naut_user)),
                          &actx->user_nautctx);
  if (err == 0)
    err = nam_ngcso(gbl, naut_password, static_cast<uint32_t>(strlen(naut_password)),
                    &actx->password_nautctx);
  return err;
}

extern "C" {

const naufuncvec naut1funcvec = {
    nautinit,       nautadinfo,   nullptr,      nullptr,        nautget,   nautvalidate,
    nullptr,        nullptr,      nautdisconnect, nautlogon,    nautgun,   nautrfc,
    nautrcf,        nautrpc,      nautcpv,      nautcrprxbl,    nautscontext, nautfcontext,
    nautsui,        nautsut,      nautsaget,    nautsavalidate,
};

const naufuncvec naut2funcvec = {
    nautinit,       nautadinfo,   nullptr,      nullptr,        nautget,   nautvalidate,
    nautctl,        nullptr,      nautdisconnect, nautlogon,    nautgun,   nautrfc,
    nautrcf,        nautrpc,      nautcpv,      nautcrprxbl,    nautscontext, nautfcontext,
    nautsui,        nautsut,      nautsaget,    nautsavalidate,
};

int32_t nautest(nauctx *ctx, const void *info, int32_t infolen) {
  int32_t variant = 0;
  if (infolen != static_cast<int32_t>(sizeof variant) || info == nullptr) return NAE_INTERNAL;
  memcpy(&variant, info, sizeof variant);
  if (variant < 0 || variant > 2) return NAE_INTERNAL;
  void *mem = nullptr;
  if (int32_t err = nam_mal(ctx->nactx_nauctx, sizeof(nautctx), &mem)) return err;
  auto *actx = static_cast<nautctx *>(mem);
  actx->rows_nautctx = NAUT_ROLE_ROWS;
  actx->variant_nautctx = variant;
  if (int32_t err = nautcvusers(ctx, actx)) {
    free(actx);
    return err;
  }
  ctx->adctx_nauctx = actx;
  ctx->ops_nauctx = variant == 0 ? &naut1funcvec : &naut2funcvec;
  return 1;
}

}  // extern "C"
